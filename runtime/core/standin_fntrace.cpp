// standin_fntrace.cpp - neutral stand-in for the function-entry trace: no
// rings, no game-start detection; the game-started flag changes only through
// a snapshot load. The function-entry trace replaces this file.
#include "psx_fntrace.h"

static uint32_t s_game_started;

void fntrace_record(CPUState*, uint32_t) {}
int fntrace_is_game_started(void) { return s_game_started != 0; }
void fntrace_restore_game_started(uint32_t started) { s_game_started = started ? 1 : 0; }
