// standin_sio.cpp - neutral stand-in for the serial port until its module exists: no
// event is ever scheduled (every query answers all ones), reads give 0 and
// writes are dropped. The real module replaces this file.
#include "psx_devices.h"

static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;

void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return NO_EVENT; }
uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(int32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
uint32_t sio_get_seq(void) { return 0; }
bool sio_card_protocol_active(void) { return false; }
