// mod_pc_lines.h - the interpreter's pre-filter for the plug-in steps keyed
// by an instruction's address (instruction and memory-address hooks,
// immediate sites, draw-distance clamp sites): each source publishes the
// addresses it acts on, and the guest core tests one bit per 256-byte line
// (psx_mod_pc_line_armed in psx_mods.h) before it looks anything up.
// Emulation thread only.
#pragma once
#include <cstdint>

namespace VandroselV4 {

enum ModPcSource : uint32_t {
    MOD_PC_INSTRUCTION_HOOKS = 0,   // instruction and memory-address hooks
    MOD_PC_IMMEDIATE_SITES = 1,     // live immediate sites
    MOD_PC_CLAMP_SITES = 2,         // live draw-distance clamp sites
    MOD_PC_SOURCES = 3
};

// Replaces the source's addresses by the count given at addresses[i * stride
// words] (count 0 withdraws the source) and republishes the combined lines.
void mod_pc_lines_publish(ModPcSource source, const uint32_t* addresses, uint32_t count, uint32_t stride);

}  // namespace VandroselV4
