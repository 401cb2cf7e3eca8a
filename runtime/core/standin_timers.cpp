// standin_timers.cpp - neutral stand-in for the root counters until its module exists: no
// event is ever scheduled (every query answers all ones), reads give 0 and
// writes are dropped. The real module replaces this file.
#include "psx_devices.h"

static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;

void timers_advance(uint32_t) {}
uint32_t timers_cycles_to_irq(uint32_t) { return NO_EVENT; }
uint32_t timers_read(uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}
