// standin_lockstep.cpp - neutral stand-in for the lockstep shadow and the
// precise block slicer: never recording, never replaying, never slicing. The
// lockstep module replaces this file.
#include "psx_lockstep.h"

uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t  g_ls_suppress_record;
uint32_t g_psx_precise_slice;
uint32_t g_precise_mode;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t) { return 0; }
