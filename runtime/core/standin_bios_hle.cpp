// standin_bios_hle.cpp - neutral stand-in for the BIOS call emulation: no
// event emulation, no boot skip, so the dispatch loop's hook stays null. The
// BIOS call emulation replaces this file.
#include "psx_bios_hle.h"

int (*g_psx_bios_hle_hook)(CPUState*, uint32_t);

void psx_bios_hle_configure(int, int) { g_psx_bios_hle_hook = nullptr; }
