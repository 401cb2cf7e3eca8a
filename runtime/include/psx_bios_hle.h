// psx_bios_hle.h - the BIOS call emulation hook of the dispatch loop.
//
// When set, the hook sees every dispatched physical address first; non-zero
// means it emulated the call and the loop continues at $ra. Null while
// neither event emulation nor the boot skip is on. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern int (*g_psx_bios_hle_hook)(CPUState* ctx, uint32_t phys);

// Switches event-function emulation and the boot skip (BIOS activation turns both off).
void psx_bios_hle_configure(int event_hle, int boot_skip);
