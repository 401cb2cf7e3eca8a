// standin_savestate.cpp - neutral stand-in for machine snapshots and the
// netplay front as the execution core sees them: no snapshot is ever loaded
// and there is no netplay transport. The snapshot module replaces this file.
#include "psx_savestate.h"

uint32_t g_boot_state_cpu_timing_restored;

bool psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return false; }
