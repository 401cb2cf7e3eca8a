// mod_runtime_hooks.cpp - hook dispatch: the committed plan's plug-in
// callbacks at guest function entries, at single interpreted instructions
// and their load/store addresses, in place of whole guest functions, at
// every vertical blank and on every block of mixed SPU output; the game's own
// netplay entry hooks; and the override registrations plug-ins make.
//
// Design notes
//  (1) Every table is a contiguous vector sorted by physical address; a
//      dispatch is one lower_bound and a walk over the equal addresses, with
//      no allocation. The guest core calls in only while the matching
//      published count is non-zero.
//  (2) Every callback runs inside a hook context (plug-in, CPU state,
//      finish request) kept in the session record; each dispatch saves it,
//      sets it and restores it afterwards, so re-entered dispatches nest.
//  (3) A C++ exception must not leave a callback: it would unwind through
//      the interpreter, generated code and fiber switches. Each call site
//      catches, restores the context and the depths, and ends the run
//      through psx_fatal_halt. No object with a destructor lives in these
//      frames, since guest code called from a callback may longjmp past them.
//  (4) In own-view netplay mode outside a local-view render pass only
//      host-output plug-ins run, against a copy of the CPU state whose reads
//      are peeks and whose writes are dropped.
// Emulation thread only; no locks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "devices/spu.h"
#include "mods/mod_pc_lines.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_passes.h"

// Gathers the callbacks of the committed plan's plug-ins into address-sorted tables and runs them
// when the guest core reaches a matching address, a vertical blank falls due or the SPU mixes a
// block. A plug-in registration has no effect on dispatch until mod_runtime_build_hook_tables
// copies it into a table and publishes the table's size in the counters below. The game's own
// netplay hooks take another path: they enter their table at registration and survive a rebuild.
// Dispatchers share the session record's current plug-in, CPU pointer and finish flag, which
// psx_mod_finish_function sets and psx_mod_function_entry reads back.
uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
uint32_t g_psx_mod_guest_functions = 0;

namespace VandroselV4 {
namespace {

// Drops the three segment bits, so the cached, uncached and user views of one location share a
// key: 0x80010000, 0xA0010000 and 0x00010000 all become 0x00010000. Table addresses and looked-up
// addresses must both be masked, or the lookups miss.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// One record type serves three tables: plug-in entry hooks, the game's netplay hooks and
// whole-function replacements (whose filter is null). The plugin pointer aims into the plan's
// plug-in vector, so the tables have to be rebuilt or cleared whenever that vector is replaced or
// resized.
struct ActiveFunctionEntryHook {
    uint32_t address;                      // physical
    ModEntryCallback entry;                // may be null
    ModFilterCallback filter;              // may be null
    const ModResolution::Plugin* plugin;   // owner; null for the game's netplay hooks
};

// Instruction and memory-address hooks share one sorted table; each dispatcher skips a record
// whose callback of its own kind is null. A record acts only on the exact instruction word it
// names, not on whatever code happens to occupy the address.
struct ActiveInstructionHook {
    uint32_t address;                      // physical
    uint32_t expected;                     // the instruction word the hook is bound to
    ModEntryCallback instruction;          // an instruction hook, or
    const ModResolution::Plugin* plugin;
    ModMemoryAddressCallback memory_address;   // a memory-address hook
};

struct PcmHook {
    ModPcmCallback callback;
    const ModResolution::Plugin* plugin;
};

// The hook context as the guest core and the render passes keep it.
struct ModFunctionEntryContext {
    int32_t depth;
    const ModResolution::Plugin* plugin;
    CPUState* cpu;
    int32_t finished;
};
// Save and restore copy between the two layouts with memcpy, so unequal sizes would overrun one of
// them. With 8-byte pointers the sum is 4 + 4 padding + 8 + 8 + 4 + 4 padding = 32.
static_assert(sizeof(ModFunctionEntryContext) == sizeof(PsxModFunctionEntryContext),
              "the function-entry context is 32 bytes on both sides");

// What a dispatch puts aside on its own stack frame. It is plain data without a destructor, as
// note (3) demands, and leaves out the two depth counters, which are kept separately.
struct HookContext {
    const ModResolution::Plugin* plugin;
    CPUState* cpu;
    bool finish;
};

std::vector<ActiveFunctionEntryHook>& entry_hooks()
{
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
// The function-local static is built on first use, so a registration made from another file's
// static initialiser finds a live vector. clear_function_entry_hooks leaves this table alone,
// since its records belong to the game and point at no plan.
std::vector<ActiveFunctionEntryHook>& game_hooks()
{
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
std::vector<ActiveFunctionEntryHook>& guest_functions()
{
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
std::vector<ActiveInstructionHook>& instruction_hooks()
{
    static std::vector<ActiveInstructionHook> v;
    return v;
}
std::vector<PcmHook>& pcm_hooks()
{
    static std::vector<PcmHook> v;
    return v;
}

// Counts the plug-in entry and filter callbacks now on the stack; psx_mod_function_entry_active
// reports it. Guest-function replacements, instruction hooks and host-output runs do not raise it.
int32_t function_entry_depth = 0;
// A count rather than a flag, so that a nested host-output run ending does not close the scope of
// the outer one.
int32_t s_host_output_depth = 0;

HookContext save_context()
{
    const RuntimeMods& s = state();
    return {s.current_plugin, s.current_cpu, s.finish_requested};
}
// Call save_context first: this overwrites all three fields. Clearing the finish flag keeps a
// request made by an outer callback from being taken for one made by the callback about to run;
// restore_context brings the outer request back.
void set_context(const ModResolution::Plugin* plugin, CPUState* cpu)
{
    RuntimeMods& s = state();
    s.current_plugin = plugin;
    s.current_cpu = cpu;
    s.finish_requested = false;
}
void restore_context(const HookContext& c)
{
    RuntimeMods& s = state();
    s.current_plugin = c.plugin;
    s.current_cpu = c.cpu;
    s.finish_requested = c.finish;
}

bool own_view_outside_local_view() { return state().netplay_view_active && psx_mod_local_view_scope() == 0; }

const char* plugin_name(const ModResolution::Plugin* p) { return p != nullptr ? p->id.c_str() : "game"; }

// A callback threw: put the context and depths back as the dispatch found
// them, then end the run with the plug-in's name and the reason.
[[noreturn]] void callback_failed(const ModResolution::Plugin* p, const HookContext& saved, int32_t entry_depth,
                                  int32_t host_depth, const char* what)
{
    restore_context(saved);
    function_entry_depth = entry_depth;
    s_host_output_depth = host_depth;
    // A fixed stack buffer keeps this path free of heap use, and snprintf cuts a reason that is
    // too long for it. The text is built while the handler is still running, because e.what()
    // belongs to the exception.
    char msg[512];
    std::snprintf(msg, sizeof msg, "vandrosel: plug-in %s failed: %s", plugin_name(p), what);
    psx_fatal_halt(msg);
}

// A macro, so that `call` can assign to the dispatcher's locals, as in `r = h.filter(...)`. The
// do/while wrapper makes it a single statement, which the unbraced ifs below rely on. The depths
// are read just before the call because an exception skips the decrements of any dispatches nested
// inside the callback.
#define HOOK_GUARDED(plugin, saved, call)                                                                  \
    do {                                                                                                   \
        const int32_t entry_depth_ = function_entry_depth, host_depth_ = s_host_output_depth;             \
        try {                                                                                              \
            call;                                                                                          \
        } catch (const std::exception& e_) {                                                               \
            callback_failed(plugin, saved, entry_depth_, host_depth_, e_.what());                          \
        } catch (...) {                                                                                    \
            callback_failed(plugin, saved, entry_depth_, host_depth_, "unknown exception");                \
        }                                                                                                  \
    } while (0)

// Index of the first record whose address is not below phys; the table must be sorted. With
// addresses 0x10, 0x20, 0x20, 0x30, a lookup of 0x20 gives 1 and the caller's walk covers 1 and 2;
// 0x25 gives 3, where the address differs, and 0x40 gives 4, the table's size. Callers therefore
// test both the bound and the address.
template <class T>
size_t first_at(const std::vector<T>& table, uint32_t phys)
{
    const auto it = std::lower_bound(table.begin(), table.end(), phys,
                                     [](const T& r, uint32_t a) { return r.address < a; });
    return static_cast<size_t>(it - table.begin());
}

// Stability decides the run order: hooks at one address keep the order in which they were pushed,
// which for plug-ins is plan order and then the order within each plug-in's list.
template <class T>
void stable_sort_by_address(std::vector<T>& table)
{
    std::stable_sort(table.begin(), table.end(), [](const T& a, const T& b) { return a.address < b.address; });
}

//---- host-output copy: reads are peeks, writes vanish ---------------------------------------------------
uint32_t ho_peek_word(uint32_t address)
{
    // An address that cannot be peeked reads as 0, so a host-output callback gets no sign of the
    // failure.
    uint32_t v = 0;
    return psx_peek_word(address & ~3u, &v) != 0 ? v : 0;
}
// Picks the half out of its aligned little-endian word. If the word at 0x1000 is 0x44332211,
// address 0x1002 shifts by 16 and gives 0x4433; the byte version at 0x1003 shifts by 24 and gives
// 0x44.
uint32_t ho_peek_half(uint32_t address) { return (ho_peek_word(address) >> ((address & 2u) * 8u)) & 0xFFFFu; }
uint32_t ho_peek_byte(uint32_t address) { return (ho_peek_word(address) >> ((address & 3u) * 8u)) & 0xFFu; }
// Empty functions instead of null pointers, because a plug-in may call the write members of its
// CPU state without testing them.
void ho_drop_word(uint32_t, uint32_t) {}
void ho_drop_half(uint32_t, uint32_t) {}
void ho_drop_byte(uint32_t, uint32_t) {}

// Runs entry callbacks only: a filter exists to replace the function, which a host-output plug-in
// may not do here. Nothing is returned, and a finish request is refused while the scope is open,
// so the guest's course does not depend on these plug-ins.
void run_host_output_hooks(CPUState* cpu, uint32_t address)
{
    const std::vector<ActiveFunctionEntryHook>& t = entry_hooks();
    const uint32_t phys = address & kPhysMask;
    for (size_t i = first_at(t, phys); i < t.size() && t[i].address == phys; i++) {
        const ActiveFunctionEntryHook h = t[i];
        if (h.plugin == nullptr || !h.plugin->host_output || h.entry == nullptr) continue;
        CPUState copy;
        // Copied afresh for each hook, so register changes made by one plug-in reach neither the
        // game nor the next plug-in.
        std::memcpy(&copy, cpu, sizeof copy);
        copy.read32 = ho_peek_word;
        copy.read16 = ho_peek_half;
        copy.read8 = ho_peek_byte;
        copy.write32 = ho_drop_word;
        copy.write16 = ho_drop_half;
        copy.write8 = ho_drop_byte;
        const HookContext saved = save_context();
        s_host_output_depth++;
        set_context(h.plugin, &copy);
        HOOK_GUARDED(h.plugin, saved, h.entry(&copy, address));
        s_host_output_depth--;
        restore_context(saved);
    }
}

// "1" lets the game's netplay hooks run offline; read once.
bool offline_probe()
{
    static const int probe = [] {
        const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        return v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
    }();
    return probe != 0;
}

// Runs each matching record's entry callback, then its filter. The first filter to return non-zero
// ends the walk: the program counter moves to the return address and 1 tells the caller that the
// function has been dealt with. Without a netplay session or the probe the hooks stay idle.
int game_netplay_function_entry(CPUState* cpu, uint32_t address)
{
    const std::vector<ActiveFunctionEntryHook>& t = game_hooks();
    if (t.empty()) return 0;
    if (psx_netplay_active() == 0 && !offline_probe()) return 0;
    const uint32_t phys = address & kPhysMask;
    const HookContext saved = save_context();   // for the failure path only: these calls set no context
    for (size_t i = first_at(t, phys); i < t.size() && t[i].address == phys; i++) {
        // The record is copied and the table indexed anew at each step, so a callback that
        // registers another hook, and so makes the vector reallocate, does not leave h or an
        // iterator dangling.
        const ActiveFunctionEntryHook h = t[i];
        if (h.entry != nullptr) HOOK_GUARDED(nullptr, saved, h.entry(cpu, address));
        if (h.filter != nullptr) {
            int32_t r = 0;
            HOOK_GUARDED(nullptr, saved, r = h.filter(cpu, address));
            if (r != 0) {
                cpu->pc = cpu->gpr[PSX_REG_RA];
                return 1;
            }
        }
    }
    return 0;
}

// The word at the instruction's address, read without side effects while a
// host-output scope is open.
uint32_t word_in_memory(uint32_t pc)
{
    if (psx_mod_host_output_scope() != 0) return ho_peek_word(pc);
    return psx_read_word(pc);
}

bool instruction_hooks_callable(const CPUState* cpu, uint32_t pc)
{
    // Addresses from 0xC0000000 up are turned away because masking would fold them onto unrelated
    // memory: 0xC0001000 would become 0x00001000 and match a hook placed in RAM.
    return g_psx_mod_instruction_hooks != 0 && cpu != nullptr && pc <= 0xBFFFFFFFu && !own_view_outside_local_view();
}

struct FunctionOverrideRegistrations {
    std::vector<FunctionOverridePlugin> list;
};
FunctionOverrideRegistrations& overrides()
{
    static FunctionOverrideRegistrations r;
    return r;
}

void mix_plugin_pcm(int16_t* samples, uint32_t frames)
{
    if (!state().plugins_activated) return;   // a plan installed since activation: its plug-ins have not started
    // Plug-ins run in plan order on the same buffer, so each one receives the samples as the
    // previous one left them. The context carries no CPU state, as a block of audio belongs to no
    // guest instruction.
    const std::vector<PcmHook>& t = pcm_hooks();
    for (size_t i = 0; i < t.size(); i++) {
        const PcmHook h = t[i];
        const HookContext saved = save_context();
        set_context(h.plugin, nullptr);
        HOOK_GUARDED(h.plugin, saved, h.callback(samples, frames));
        restore_context(saved);
    }
}

}  // namespace

//---- table maintenance ----------------------------------------------------------------------------------
void update_function_entry_count()
{
    // The sum of both tables, because psx_mod_function_entry serves both and returns at once on
    // zero. A session with netplay hooks but no plug-ins must still get through.
    g_psx_mod_function_entry_hooks = static_cast<uint32_t>(entry_hooks().size() + game_hooks().size());
}

// Withdraws the SPU callback before emptying the list it walks, and sets the published counts to
// match the empty tables so the guest core stops calling in. The netplay hooks stay and remain in
// the entry count.
void clear_function_entry_hooks()
{
    spu_set_pcm_overlay(nullptr);
    pcm_hooks().clear();
    entry_hooks().clear();
    guest_functions().clear();
    instruction_hooks().clear();
    update_function_entry_count();
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
    mod_pc_lines_publish(MOD_PC_INSTRUCTION_HOOKS, nullptr, 0, 1);
}

std::vector<FunctionOverridePlugin>& function_override_plugins() { return overrides().list; }

// Clearing comes first, so repeated calls do not pile up duplicates, and a missing or failed plan
// leaves the plug-in tables empty. Run it again after the plan changes.
void mod_runtime_build_hook_tables()
{
    clear_function_entry_hooks();
    const RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok) return;
    const std::vector<ModResolution::Plugin>& plugins = s.plan.plugins;
    // The loop variable has to be a reference: `&p` is stored in the records and must name the
    // element in the plan, not a copy that ends with the iteration.
    for (const ModResolution::Plugin& p : plugins)
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.id))
            entry_hooks().push_back({h.address & kPhysMask, h.entry, h.filter, &p});
    stable_sort_by_address(entry_hooks());
    update_function_entry_count();

    for (const ModResolution::Plugin& p : plugins)
        for (const ModFunctionEntryHook& h : mod_guest_functions(p.id))
            guest_functions().push_back({h.address & kPhysMask, h.entry, nullptr, &p});
    std::sort(guest_functions().begin(), guest_functions().end(),
              [](const ActiveFunctionEntryHook& a, const ActiveFunctionEntryHook& b) { return a.address < b.address; });
    g_psx_mod_guest_functions = static_cast<uint32_t>(guest_functions().size());

    for (const ModResolution::Plugin& p : plugins)
        for (const ModInstructionHook& h : mod_instruction_hooks(p.id))
            instruction_hooks().push_back({h.address & kPhysMask, h.word, h.instruction, &p, h.memory_address});
    stable_sort_by_address(instruction_hooks());
    g_psx_mod_instruction_hooks = static_cast<uint32_t>(instruction_hooks().size());
    static_assert(sizeof(ActiveInstructionHook) % sizeof(uint32_t) == 0, "the records' addresses lie a whole word apart");
    // Publishes the addresses in place, as a pointer to the first one and a stride in 32-bit
    // words; a 32-byte record gives a stride of 8. This comes after the last push and the sort,
    // since a push could move the storage and the sort changes the order.
    mod_pc_lines_publish(MOD_PC_INSTRUCTION_HOOKS, instruction_hooks().empty() ? nullptr : &instruction_hooks()[0].address,
                         g_psx_mod_instruction_hooks, sizeof(ActiveInstructionHook) / sizeof(uint32_t));

    for (const ModResolution::Plugin& p : plugins)
        if (ModPcmCallback cb = mod_pcm_callback(p.id)) pcm_hooks().push_back({cb, &p});
    if (!pcm_hooks().empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

// Registering the same callbacks at the same physical address again succeeds without adding a
// record, so 0x80010000 followed by 0xA0010000 still runs the hook once. Sorting on every
// insertion keeps the table ready for lookup, as no build step follows.
int register_game_netplay_hook(uint32_t address, ModEntryCallback entry, ModFilterCallback filter)
{
    const uint32_t phys = address & kPhysMask;
    std::vector<ActiveFunctionEntryHook>& t = game_hooks();
    for (const ActiveFunctionEntryHook& h : t)
        if (h.address == phys && h.entry == entry && h.filter == filter) return 1;
    t.push_back({phys, entry, filter, nullptr});
    stable_sort_by_address(t);
    update_function_entry_count();
    return 1;
}

// Gives a function override the same context and exception handling as a hook. The `plugin`
// pointer must be a ModResolution::Plugin that is still alive. The callback's own result is
// returned unchanged; a finish request made inside it is dropped by the restore.
int invoke_package_override(CPUState* cpu, int (*fn)(CPUState*), void* plugin)
{
    const ModResolution::Plugin* p = static_cast<const ModResolution::Plugin*>(plugin);
    const HookContext saved = save_context();
    set_context(p, cpu);
    int r = 0;
    HOOK_GUARDED(p, saved, r = fn(cpu));
    restore_context(saved);
    return r;
}

}  // namespace VandroselV4

using namespace VandroselV4;

//---- dispatch entry points --------------------------------------------------------------------------------
int psx_mod_function_entry(CPUState* cpu, uint32_t address)
{
    // Returns 1 when a callback has taken the function's place, with the program counter already
    // at the return address, and 0 when the guest body should run. Plug-in hooks come before the
    // game's netplay hooks, so a plug-in that ends the function also keeps the later hooks and the
    // netplay hooks from running.
    if (g_psx_mod_function_entry_hooks == 0 || cpu == nullptr) return 0;
    if (own_view_outside_local_view()) {
        run_host_output_hooks(cpu, address);
        return game_netplay_function_entry(cpu, address);
    }
    const std::vector<ActiveFunctionEntryHook>& t = entry_hooks();
    const uint32_t phys = address & kPhysMask;
    for (size_t i = first_at(t, phys); i < t.size() && t[i].address == phys; i++) {
        const ActiveFunctionEntryHook h = t[i];
        const HookContext saved = save_context();
        RuntimeMods& s = state();
        s.finish_requested = false;
        function_entry_depth++;
        s.current_plugin = h.plugin;
        s.current_cpu = cpu;
        if (h.entry != nullptr) {
            HOOK_GUARDED(h.plugin, saved, h.entry(cpu, address));
            // The request is honoured only here, after the entry callback; the same record's
            // filter is then skipped. A filter ends the function through its non-zero result
            // instead.
            if (state().finish_requested) {
                function_entry_depth--;
                cpu->pc = cpu->gpr[PSX_REG_RA];
                restore_context(saved);
                return 1;
            }
        }
        int32_t r = 0;
        if (h.filter != nullptr) HOOK_GUARDED(h.plugin, saved, r = h.filter(cpu, address));
        function_entry_depth--;
        if (r != 0) {
            cpu->pc = cpu->gpr[PSX_REG_RA];
            restore_context(saved);
            return 1;
        }
        restore_context(saved);
    }
    return game_netplay_function_entry(cpu, address);
}

bool psx_mod_function_entry_active(void) { return function_entry_depth != 0 || func_override_active() != 0; }

// Accepts only the CPU state handed to the running callback. Instruction, vertical-blank and audio
// callbacks run with a null current CPU, so a request from them gets 0, as does one from a
// host-output scope.
int psx_mod_finish_function(CPUState* cpu)
{
    RuntimeMods& s = state();
    if (cpu == nullptr || cpu != s.current_cpu || s.current_plugin == nullptr || psx_mod_host_output_scope() != 0)
        return 0;
    s.finish_requested = true;
    return 1;
}

bool psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address)
{
    // Returning false leaves the guest's own function to run, which is also the outcome in own
    // view outside a render pass. Unlike the entry hooks, one record at most runs per call, and
    // the program counter goes to the return address without the callback asking.
    if (g_psx_mod_guest_functions == 0 || cpu == nullptr || address > 0xBFFFFFFFu) return false;
    if (own_view_outside_local_view()) return false;
    const std::vector<ActiveFunctionEntryHook>& t = guest_functions();
    const uint32_t phys = address & kPhysMask;
    const size_t i = first_at(t, phys);
    if (i >= t.size() || t[i].address != phys) return false;
    const ActiveFunctionEntryHook h = t[i];
    const HookContext saved = save_context();
    set_context(h.plugin, cpu);
    HOOK_GUARDED(h.plugin, saved, h.entry(cpu, address));
    cpu->pc = cpu->gpr[PSX_REG_RA];
    restore_context(saved);
    return true;
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word)
{
    if (!instruction_hooks_callable(cpu, pc)) return;
    const std::vector<ActiveInstructionHook>& t = instruction_hooks();
    const uint32_t phys = pc & kPhysMask;
    for (size_t i = first_at(t, phys); i < t.size() && t[i].address == phys; i++) {
        const ActiveInstructionHook h = t[i];
        // Both the word being executed and the word now in memory must match. The memory test is
        // repeated for each hook because an earlier callback may have rewritten the instruction.
        if (h.instruction == nullptr || h.expected != word || word_in_memory(pc) != word) continue;
        const HookContext saved = save_context();
        set_context(h.plugin, nullptr);
        const uint32_t pc_before = cpu->pc;
        HOOK_GUARDED(h.plugin, saved, h.instruction(cpu, pc));
        // A hook may change registers, but the instruction at pc is still the one being executed,
        // so a moved program counter ends the run with the plug-in named.
        if (cpu->pc != pc_before) {
            restore_context(saved);
            char msg[256];
            std::snprintf(msg, sizeof msg,
                          "vandrosel: plug-in %s changed the program counter in its instruction hook at 0x%08X",
                          plugin_name(h.plugin), pc);
            psx_fatal_halt(msg);
        }
        // Register 0 reads as zero on the MIPS CPU, but here it is an ordinary array slot that a
        // callback could have written.
        cpu->gpr[0] = 0;
        restore_context(saved);
    }
}

// Hooks form a chain: each receives the address the previous one produced, and the last accepted
// address is returned. With no matching hook the original address comes back.
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address)
{
    if (!instruction_hooks_callable(cpu, pc)) return address;
    const std::vector<ActiveInstructionHook>& t = instruction_hooks();
    const uint32_t phys = pc & kPhysMask;
    uint32_t current = address;
    for (size_t i = first_at(t, phys); i < t.size() && t[i].address == phys; i++) {
        const ActiveInstructionHook h = t[i];
        if (h.memory_address == nullptr || h.expected != word || word_in_memory(pc) != word) continue;
        const HookContext saved = save_context();
        set_context(h.plugin, nullptr);
        uint32_t next = current;
        HOOK_GUARDED(h.plugin, saved, next = h.memory_address(cpu, pc, word, current));
        restore_context(saved);
        // The two low bits must survive, so that an aligned access stays aligned. From 0x80100002
        // a move to 0x80200002 is accepted, as the XOR 0x00300000 has clear low bits; 0x80200004
        // is counted and ignored, and the next hook still gets 0x80100002.
        if (((next ^ current) & 3u) != 0) psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
        else current = next;
    }
    return current;
}

uint32_t psx_mod_host_output_scope(void)
{
    return s_host_output_depth > 0 && state().netplay_view_active ? 1u : 0u;
}

void mod_runtime_on_vblank(void)
{
    // Counted before the checks, so the number advances even without a plan, before activation and
    // in own view.
    g_mod_vblanks++;
    const RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok || !s.plugins_activated || s.netplay_view_active) return;
    const std::vector<ModResolution::Plugin>& plugins = s.plan.plugins;
    for (size_t i = 0; i < plugins.size(); i++) {
        const ModResolution::Plugin* p = &plugins[i];
        const HookContext saved = save_context();
        set_context(p, nullptr);
        HOOK_GUARDED(p, saved, mod_invoke_vblank_plugin(p->id));
        restore_context(saved);
    }
}

// Unlike HookContext, this record includes the entry depth. Code that jumps past dispatch frames
// skips their decrements and restores, and putting a saved record back undoes that.
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out)
{
    if (out == nullptr) return;
    const RuntimeMods& s = state();
    ModFunctionEntryContext c{};
    c.depth = function_entry_depth;
    c.plugin = s.current_plugin;
    c.cpu = s.current_cpu;
    c.finished = s.finish_requested ? 1 : 0;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, &c, sizeof c);
}

void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in)
{
    // A null `in` leaves the zeroed record in force, which resets the state to no callback
    // running: depth 0, no plug-in, no CPU state and no finish request.
    ModFunctionEntryContext c{};
    if (in != nullptr) std::memcpy(&c, in, sizeof c);
    RuntimeMods& s = state();
    function_entry_depth = c.depth;
    s.current_plugin = c.plugin;
    s.current_cpu = c.cpu;
    s.finish_requested = c.finished != 0;
}

int psx_mod_game_started(void) { return fntrace_is_game_started() != 0 ? 1 : 0; }

//---- the flat registration interface ----------------------------------------------------------------------
extern "C" {

int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryFn fn)
{
    // Null is caught before std::string is constructed from id, which would be undefined
    // behaviour.
    if (id == nullptr || address == 0 || fn == nullptr) return 0;
    return mod_register_function_entry_plugin(std::string(id), address, fn) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn)
{
    if (id == nullptr || address == 0 || fn == nullptr) return 0;
    return mod_register_function_filter_plugin(std::string(id), address, fn) ? 1 : 0;
}
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryFn fn)
{
    if (id == nullptr) return 0;
    return mod_register_guest_function_plugin(std::string(id), address, fn) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected, PsxModEntryFn fn)
{
    if (id == nullptr) return 0;
    return mod_register_instruction_plugin(std::string(id), address, expected, fn) ? 1 : 0;
}
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t expected,
                                           PsxModMemoryAddressFn fn)
{
    if (id == nullptr) return 0;
    return mod_register_memory_address_plugin(std::string(id), address, expected, fn) ? 1 : 0;
}

int psx_mod_register_function_override(const char* name, uint32_t address, PsxModOverrideFn fn,
                                       const uint32_t* expected, uint32_t expected_count, int32_t cycles)
{
    // A physical address of 0 is refused in every segment, so 0x80000000 fails just like 0. The
    // address must be word-aligned, a guard may have up to four words and needs an array when its
    // count is non-zero, and -1 is the lowest cycle value accepted.
    if (name == nullptr || name[0] == '\0' || (address & kPhysMask) == 0 || (address & 3u) != 0 || fn == nullptr ||
        expected_count > 4 || (expected_count > 0 && expected == nullptr) || cycles < -1)
        return 0;
    const std::string full(name);
    const size_t colon = full.find(':');
    if (colon != std::string::npos && (colon == 0 || colon + 1 == full.size())) return 0;
    // The part before the first colon names the plug-in, which lets one plug-in register several
    // overrides: "pad:fast" and "pad:slow" both belong to "pad", and a plain "pad" is its own id.
    // ":fast" and "pad:" were refused above because one side is empty.
    const std::string id = colon == std::string::npos ? full : full.substr(0, colon);
    std::vector<FunctionOverridePlugin>& list = function_override_plugins();
    for (const FunctionOverridePlugin& r : list)
        if (r.name == full && r.address == address) return 0;
    FunctionOverridePlugin r;
    r.name = full;
    r.plugin_id = id;
    r.address = address;
    r.function = fn;
    // The guard words are copied, so the caller's array need not outlive the call; the function
    // pointer is kept and has to stay valid.
    for (uint32_t i = 0; i < expected_count; i++) r.expected[i] = expected[i];
    r.expected_count = expected_count;
    r.cycles = cycles;
    list.push_back(std::move(r));
    mod_register_function_override_marker(id);
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryFn fn)
{
    // The entry and filter forms add separate records, so a game that registers both at one
    // address has them run in the order of registration.
    if (address == 0 || fn == nullptr) return 0;
    return register_game_netplay_hook(address, fn, nullptr);
}
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterFn fn)
{
    if (address == 0 || fn == nullptr) return 0;
    return register_game_netplay_hook(address, nullptr, fn);
}

}  // extern "C"
