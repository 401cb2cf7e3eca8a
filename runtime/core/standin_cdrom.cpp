// standin_cdrom.cpp - neutral stand-in for the CD-ROM drive until its module exists: no
// event is ever scheduled (every query answers all ones), reads give 0 and
// writes are dropped. The real module replaces this file.
#include "psx_devices.h"

static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;

void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return NO_EVENT; }
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
