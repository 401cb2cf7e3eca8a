// stub_interpreter.cpp - the interactive-interpreter interface (single steps,
// breakpoints, an instruction trace). Nothing in this build calls it, so every
// entry is empty: the void ones do nothing, interp_break_add refuses with -1
// and the others answer 0.
#include "psx_dispatch.h"

void interp_init(void) {}
uint32_t interp_step(CPUState*) { return 0; }
uint32_t interp_run(CPUState*, uint32_t) { return 0; }
uint32_t interp_hit_breakpoint(void) { return 0; }
int32_t interp_break_add(uint32_t) { return -1; }
uint32_t interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
uint32_t interp_trace_count(void) { return 0; }
uint32_t interp_trace_get(uint32_t) { return 0; }
