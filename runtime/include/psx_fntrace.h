// psx_fntrace.h - the function-entry trace: the per-dispatch hook of the BIOS
// dispatch loop and the game-started flag that separates BIOS boot from the
// game for every subsystem. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

void fntrace_record(CPUState* ctx, uint32_t address);   // every address the loop is about to run
int  fntrace_is_game_started(void);
void fntrace_restore_game_started(uint32_t started);    // snapshot load
