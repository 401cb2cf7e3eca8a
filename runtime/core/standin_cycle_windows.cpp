// standin_cycle_windows.cpp - neutral stand-in for the frozen and uncharged
// time windows and the idle-loop skip: no window is ever opened (so no limit
// can be exceeded) and the idle detector keeps no state. Their module
// replaces this file.
#include "psx_cycles.h"

void psx_cycle_freeze_deadline_hit(void) {}
void psx_idle_skip_resync(uint64_t) {}
