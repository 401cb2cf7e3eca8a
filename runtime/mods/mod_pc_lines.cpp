// mod_pc_lines.cpp - the published 256-byte lines of guest RAM where a
// plug-in step keyed by the instruction's address may act, see
// mod_pc_lines.h. Each source keeps its own bitmap so that one can change
// without the others; the published one is their union, and
// g_psx_mod_pc_armed says whether any source has an address at all.
#include "mods/mod_pc_lines.h"

#include <cstring>

#include "psx_mods.h"

uint32_t g_psx_mod_pc_armed = 0;
uint32_t g_psx_mod_pc_lines[PSX_MOD_PC_LINE_WORDS];

namespace VandroselV4 {
namespace {

uint32_t s_source_lines[MOD_PC_SOURCES][PSX_MOD_PC_LINE_WORDS];
uint32_t s_source_count[MOD_PC_SOURCES];

}  // namespace

void mod_pc_lines_publish(ModPcSource source, const uint32_t* addresses, uint32_t count, uint32_t stride)
{
    if (source >= MOD_PC_SOURCES) return;
    uint32_t* bits = s_source_lines[source];
    std::memset(bits, 0, sizeof s_source_lines[source]);
    uint32_t kept = 0;
    for (uint32_t i = 0; addresses != nullptr && i < count; i++) {
        const uint32_t phys = addresses[static_cast<size_t>(i) * stride] & 0x1FFFFFFFu;
        if (phys >= PSX_MOD_PC_WINDOW) continue;   // nothing is fetched from there through these steps
        bits[phys >> 13] |= 1u << ((phys >> 8) & 31);
        ++kept;
    }
    s_source_count[source] = kept;
    uint32_t armed = 0;
    for (uint32_t w = 0; w < PSX_MOD_PC_LINE_WORDS; w++) {
        uint32_t v = 0;
        for (uint32_t s = 0; s < MOD_PC_SOURCES; s++) v |= s_source_lines[s][w];
        g_psx_mod_pc_lines[w] = v;
    }
    for (uint32_t s = 0; s < MOD_PC_SOURCES; s++) armed |= s_source_count[s];
    g_psx_mod_pc_armed = armed != 0 ? 1u : 0u;
}

}  // namespace VandroselV4
