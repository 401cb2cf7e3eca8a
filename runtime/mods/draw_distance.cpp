// draw_distance.cpp - the draw-distance clamp: at a site of the title's
// configuration the interpreter limits one guest register to a maximum
// before the instruction runs, while a plug-in has switched the clamp on.
// The sites' lines are published to the interpreter's pre-filter
// (mod_pc_lines.h) exactly while g_psx_draw_distance_clamp_live is set.
// Emulation thread only.
#include <algorithm>
#include <cstdio>

#include "mods/mod_pc_lines.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

// Holds the switch alone and keeps its value while no sites are loaded; the live flag below also
// needs at least one site.
uint32_t g_psx_draw_distance_clamp = 0;
uint32_t g_psx_draw_distance_clamp_live = 0;

namespace {

constexpr int kMaxSites = 256;

PsxDrawDistanceClampSite s_sites[kMaxSites];
int s_site_count = 0;

// Must run after any change to the switch or the site list, as both decide what is published.
void update_live()
{
    const bool live = g_psx_draw_distance_clamp != 0 && s_site_count > 0;
    g_psx_draw_distance_clamp_live = live ? 1u : 0u;
    // The stride is passed in 32-bit words, so a record size that is not a multiple of 4 would be
    // rounded down by the division.
    static_assert(sizeof(PsxDrawDistanceClampSite) % sizeof(uint32_t) == 0, "the records' addresses lie a whole word apart");
    VandroselV4::mod_pc_lines_publish(VandroselV4::MOD_PC_CLAMP_SITES, live ? &s_sites[0].address : nullptr,
                                      live ? static_cast<uint32_t>(s_site_count) : 0,
                                      sizeof(PsxDrawDistanceClampSite) / sizeof(uint32_t));
}

}  // namespace

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count)
{
    // A null or empty list therefore clears the sites, and update_live then withdraws the
    // published lines.
    s_site_count = 0;
    if (sites != nullptr && count > 0) {
        if (count > kMaxSites) {
            std::fprintf(stderr, "vandrosel: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                         kMaxSites);
            count = kMaxSites;
        }
        for (int i = 0; i < count; i++) {
            s_sites[i] = sites[i];
            // Dropping the top three bits makes 0x80012340 and 0xA0012340 both 0x00012340, the
            // form the lookup compares.
            s_sites[i].address &= 0x1FFFFFFFu;
        }
        s_site_count = count;
        // The binary search in psx_draw_distance_clamp_find relies on ascending addresses.
        if (s_site_count > 1)
            std::sort(s_sites, s_sites + s_site_count, [](const PsxDrawDistanceClampSite& a, const PsxDrawDistanceClampSite& b) {
                return a.address < b.address;
            });
    }
    update_live();
    return s_site_count;
}

int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

int psx_mod_set_draw_distance_clamp(int on)
{
    g_psx_draw_distance_clamp = on != 0 ? 1u : 0u;
    update_live();
    // Reports whether sites exist, not the switch state: switching on with none returns 0, yet a
    // later site list goes live.
    return s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp != 0 ? 1 : 0; }

// The result points into s_sites, so the next psx_draw_distance_set_clamp_sites call can overwrite
// it.
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const PsxDrawDistanceClampSite* end = s_sites + s_site_count;
    const PsxDrawDistanceClampSite* s = std::lower_bound(
        static_cast<const PsxDrawDistanceClampSite*>(s_sites), end, phys, [](const PsxDrawDistanceClampSite& a, uint32_t p) { return a.address < p; });
    // Testing for end first avoids reading past the list; a different instruction word means no
    // clamp.
    if (s == end || s->address != phys || s->expected != word) return nullptr;
    return s;
}
