// psx_savestate.h - what the execution core needs of machine snapshots and the
// netplay front: the netplay recovery the scheduler asks at the end of a run
// and the CPU-timing flag the clock resync reads.
#pragma once
#include <cstdint>

struct CPUState;

// Set by the snapshot loader when the CPU-timing section was present; the
// clock resync reads and clears it.
extern uint32_t g_boot_state_cpu_timing_restored;

// False in this build (no netplay transport).
bool psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
