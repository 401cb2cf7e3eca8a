// mod_immediate.cpp - instruction-immediate sites: at a site of the title's
// configuration the interpreter executes an I-type instruction with its
// 16-bit immediate replaced by one of the site's values, chosen by a
// selector group that a plug-in sets while it is being activated.
//
// Design notes
//  (1) The sites are installed once at start-up; the selectors live for one
//      session (every session begins with all 64 at 0) and only plug-in
//      activation may set them.
//  (2) The interpreter applies the sites only while g_psx_mod_immediate_live
//      is set: at least one site and at least one selector non-zero. The
//      sites' lines are published to the interpreter's pre-filter
//      (mod_pc_lines.h) exactly while it is set, so instructions elsewhere
//      never reach psx_mod_immediate_patch.
//  (3) Netplay: a non-zero selector in a netplay session is refused and
//      marks the session invalid; start-up then refuses the session.
// Emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mods/mod_pc_lines.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

uint32_t g_psx_mod_immediate_live = 0;

namespace {

constexpr int kMaxSites = 4096;
constexpr uint32_t kGroups = 64;

PsxModImmediateSite s_imm_sites[kMaxSites];
int s_imm_site_count = 0;
uint8_t s_selector[kGroups];
bool s_activating = false;
bool s_online = false;
bool s_rejected_online = false;

bool any_selector()
{
    for (uint32_t g = 0; g < kGroups; g++)
        if (s_selector[g] != 0) return true;
    return false;
}

void update_live()
{
    const bool live = s_imm_site_count > 0 && any_selector();
    g_psx_mod_immediate_live = live ? 1u : 0u;
    static_assert(sizeof(PsxModImmediateSite) % sizeof(uint32_t) == 0, "the records' addresses lie a whole word apart");
    VandroselV4::mod_pc_lines_publish(VandroselV4::MOD_PC_IMMEDIATE_SITES, live ? &s_imm_sites[0].address : nullptr,
                                      live ? static_cast<uint32_t>(s_imm_site_count) : 0,
                                      sizeof(PsxModImmediateSite) / sizeof(uint32_t));
}

void clear_session()
{
    s_rejected_online = false;
    s_activating = false;
    std::memset(s_selector, 0, sizeof s_selector);
    update_live();
}

}  // namespace

int psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int count)
{
    s_imm_site_count = 0;
    if (sites != nullptr && count > 0) {
        if (count > kMaxSites) {
            std::fprintf(stderr, "vandrosel: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                         kMaxSites);
            count = kMaxSites;
        }
        for (int i = 0; i < count; i++) {
            const PsxModImmediateSite& in = sites[i];
            if (in.group >= kGroups || in.value_count < 1 || in.value_count > 15) continue;
            PsxModImmediateSite& out = s_imm_sites[s_imm_site_count++];
            out = in;
            out.address = in.address & 0x1FFFFFFFu;
        }
        if (s_imm_site_count > 1)
            std::sort(s_imm_sites, s_imm_sites + s_imm_site_count, [](const PsxModImmediateSite& a, const PsxModImmediateSite& b) {
                return a.address != b.address ? a.address < b.address : a.expected < b.expected;
            });
    }
    update_live();
    return s_imm_site_count;
}

int psx_mod_immediate_site_count(void) { return s_imm_site_count; }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t value)
{
    if (group >= kGroups || value > 15 || !s_activating) return 0;
    if (s_online && value != 0) {
        s_rejected_online = true;
        return 0;
    }
    s_selector[group] = static_cast<uint8_t>(value);
    update_live();
    return s_imm_site_count > 0 ? 1 : 0;
}

uint8_t psx_mod_immediate_select(uint32_t group) { return group < kGroups ? s_selector[group] : 0; }
uint8_t psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const PsxModImmediateSite* end = s_imm_sites + s_imm_site_count;
    const PsxModImmediateSite* s = std::lower_bound(
        static_cast<const PsxModImmediateSite*>(s_imm_sites), end, phys, [](const PsxModImmediateSite& a, uint32_t p) { return a.address < p; });
    for (; s != end && s->address == phys; ++s) {
        if (s->expected != word) continue;
        const uint32_t n = s_selector[s->group];
        if (n == 0 || n > s->value_count) return word;
        return (word & 0xFFFF0000u) | s->values[n - 1];
    }
    return word;
}

void psx_mod_immediate_reset(void)
{
    clear_session();
    s_online = false;
}

int psx_mod_immediate_begin_session(int online)
{
    clear_session();
    s_online = online != 0;
    return s_online ? 1 : 0;
}

void psx_mod_immediate_begin_activation(void) { s_activating = true; }
void psx_mod_immediate_end_activation(void) { s_activating = false; }
int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }
