// standin_icache.cpp - neutral stand-in for the instruction-cache model: every
// fetch hits (nothing is charged) and isolated stores change no tags, as with
// the model switched off. The instruction-cache module replaces this file.
#include "psx_icache.h"

void psx_icache_fetch(CPUState*, uint32_t) {}
void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
void psx_icache_reset(void) {}
