// psx_icache.h - the instruction-cache model: tags and refill timing.
//
// Generated code fetches at every block start and 16-byte line boundary, the
// interpreter before every instruction, the dispatcher for the vector
// trampolines it steps inline. A hit is free; a miss charges the refill.
// Stores made while the cache is isolated update the tags. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

void psx_icache_fetch(CPUState* ctx, uint32_t address);
void psx_icache_isc_store(uint32_t cache_ctrl_word, uint32_t address, uint32_t value);
void psx_icache_reset(void);
