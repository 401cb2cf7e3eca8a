// mod_runtime_exe.cpp - the committed plan's executable writes: checked
// against their guard bytes at the first dispatch of the game's entry point
// and applied all together or not at all, then checked and applied again
// after every state load, when the plan's plug-ins are also told.
//
// Design notes
//  (1) A rejection at the entry point decides the session: the game runs
//      the executable as loaded. `exe_writes_rejected` remembers that, so a
//      later state load keeps the session unmodified instead of taking the
//      handled flag as "applied" and writing what the guard refused.
//  (2) Every state load checks the loaded RAM before writing: a guarded
//      byte passes when it holds the expected or the patched value (a state
//      saved with the writes in). RAM holding other code there is refused
//      and nothing is written, even when the writes went in earlier.
//  (3) A plan rejected at the entry point or at a sector read is shown to
//      the player by the name of the package whose guard failed and of every
//      package left out with it, once per committed plan and kind of change
//      (the features stay ticked on the Mods page, so the log alone would
//      leave the game looking unmodified for no reason); the Mods page of
//      later starts marks them. The entry point says "applied" only for a
//      plan nothing rejected, and such a plan ends those marks.
// Emulation thread only, between guest instructions; no locks.
#include <cstdio>
#include <map>

#include "mods/mod_runtime.h"
#include "psx_code_guards.h"
#include "psx_memory.h"
#include "psx_mods.h"

namespace VandroselV4 {

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

bool is_exe(const ModResolution::Write& w) { return w.target == ModPatchTarget::main_exe; }

uint32_t addr(uint64_t base, uint64_t i) { return static_cast<uint32_t>(base + i); }

// The first guarded byte that holds neither its expected byte nor (when
// `patched` is given) the byte the writes leave there, and its write; true
// when all pass.
bool guards_hold(const ModResolution& plan, const std::map<uint32_t, uint8_t>* patched, uint32_t* bad,
                 const ModResolution::Write** which)
{
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_exe(w)) continue;
        for (size_t i = 0; i < w.expected.size(); i++) {
            const uint32_t a = addr(w.offset, i);
            const uint8_t v = static_cast<uint8_t>(psx_read_byte(a));
            if (v == w.expected[i]) continue;
            if (patched != nullptr) {
                const auto it = patched->find(a);
                if (it != patched->end() && it->second == v) continue;
            }
            *bad = a;
            *which = &w;
            return false;
        }
    }
    return true;
}

// Guest address -> the byte the plan's writes leave there (a later write wins).
std::map<uint32_t, uint8_t> patched_image(const ModResolution& plan)
{
    std::map<uint32_t, uint8_t> image;
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_exe(w)) continue;
        if (w.fields.empty()) {
            for (size_t i = 0; i < w.replace.size(); i++) image[addr(w.offset, i)] = w.replace[i];
        } else {
            for (const ModResolution::Write::Field& f : w.fields)
                for (size_t i = 0; i < f.bytes.size(); i++) image[addr(w.offset + f.offset, i)] = f.bytes[i];
        }
    }
    return image;
}

// Applies every main_exe write; the number applied.
size_t apply_all(const ModResolution& plan)
{
    size_t n = 0;
    for (const ModResolution::Write& w : plan.writes)
        if (is_exe(w)) {
            apply_main_write(w);
            n++;
        }
    return n;
}

// Every plug-in of the plan hears of the load; the counter
// "mod.savestate.plugins_told" shows how many were told.
void tell_plugins(RuntimeMods& s)
{
    for (const ModResolution::Plugin& p : s.plan.plugins) {
        s.current_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        s.current_plugin = nullptr;
    }
    if (!s.plan.plugins.empty())
        psx_mod_counter_add("mod.savestate.plugins_told", static_cast<int64_t>(s.plan.plugins.size()));
}

}  // namespace

void tell_plan_rejected(RuntimeMods& s, const std::string& package_id, bool disc)
{
    bool& told = disc ? s.disc_rejection_told : s.rejection_told;   // see (3)
    if (told) return;
    told = true;
    const std::string text = left_out_notice(s, package_id, disc);
    if (g_notice_hook != nullptr) g_notice_hook(text.c_str());
}

void apply_main_write(const ModResolution::Write& w)
{
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); i++) psx_host_write_byte(addr(w.offset, i), w.replace[i]);
        dirty_ram_mark_executable_range(static_cast<uint32_t>(w.offset) & kPhysMask,
                                        static_cast<uint32_t>(w.replace.size()));
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) {
        const uint32_t start = addr(w.offset, f.offset);
        for (size_t i = 0; i < f.bytes.size(); i++) psx_host_write_byte(start + static_cast<uint32_t>(i), f.bytes[i]);
        dirty_ram_mark_executable_range(start & kPhysMask, static_cast<uint32_t>(f.bytes.size()));
    }
}

}  // namespace VandroselV4

using namespace VandroselV4;

void mod_runtime_on_dispatch(uint32_t pc)
{
    RuntimeMods& s = state();
    if (!s.initialized || s.exe_writes_handled || (pc & kPhysMask) != s.entry_pc) return;
    const ModResolution& plan = s.plan;
    uint32_t bad = 0;
    const ModResolution::Write* which = nullptr;
    if (!guards_hold(plan, nullptr, &bad, &which)) {
        std::fprintf(stderr, "vandrosel: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), bad);
        s.exe_writes_handled = true;
        s.exe_writes_rejected = true;   // see (1)
        tell_plan_rejected(s, which->package_id, false);
        return;
    }
    apply_all(plan);
    s.exe_writes_handled = true;
    if (!plan.writes.empty() && !s.disc_plan_rejected) {   // see (3)
        std::printf("vandrosel: applied mod plan %s\n", plan.fingerprint.c_str());
        left_out_forget(s);
    }
}

void mod_runtime_on_savestate_loaded(void)
{
    RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok || s.netplay_view_active) return;
    const ModResolution& plan = s.plan;
    if (s.exe_writes_rejected || plan.writes.empty()) {
        s.exe_writes_handled = true;
        tell_plugins(s);
        return;
    }
    const std::map<uint32_t, uint8_t> patched = patched_image(plan);   // see (2)
    uint32_t bad = 0;
    const ModResolution::Write* which = nullptr;
    if (!guards_hold(plan, &patched, &bad, &which)) {
        std::fprintf(stderr, "vandrosel: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     plan.fingerprint.c_str(), bad);
        return;
    }
    const size_t applied = apply_all(plan);
    s.exe_writes_handled = true;
    tell_plugins(s);
    if (applied != 0) std::printf("vandrosel: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}
