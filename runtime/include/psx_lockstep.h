// psx_lockstep.h - what the execution core reads of the lockstep shadow
// comparison and the precise block slicer.
//
// The lockstep shadow records guest memory traffic of a span and later replays
// it against a second run. The clock, the bus and the store path only test
// these switches and call the hooks; the shadow itself lives elsewhere (its
// neutral stand-in never records or replays). Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern uint32_t g_ls_mode;             // 0 off, 1 recording, 2 replaying
extern uint32_t g_ls_replay_active;    // non-zero while a replay drives the clock
extern int32_t  g_ls_suppress_record;  // > 0 while the check point runs (nothing is recorded)
extern uint32_t g_psx_precise_slice;   // generated code offers each block to psx_slice_block_impl
extern uint32_t g_precise_mode;        // non-zero while a precise slice interprets the current block

// Recording: value is the loaded value. Replaying: returns the recorded value
// (memory is not touched).
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
// Recording: notes the store. Replaying: compares it with the record.
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
// Marks the trace being recorded as not replayable (a cache-isolated store).
void ls_shadow_record_unreplayable(void);

// Precise slicing: non-zero when the block at address (count instructions)
// was executed there.
int psx_slice_block_impl(CPUState* ctx, uint32_t address, uint32_t count);
