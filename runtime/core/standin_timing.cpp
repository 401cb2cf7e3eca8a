// standin_timing.cpp - neutral stand-in for memory access timing and the
// multiply/divide/GTE latencies until the timing model exists.
//
// Loads read through the memory bus without charging cycles or touching the
// scoreboard (the behaviour of the model switched off); multiplies, divides
// and GTE commands are ready at once. The per-instruction step itself
// (psx_cyc_step) is already exact. The timing module replaces this file.
#include "psx_timing.h"

int32_t g_psx_load_delay = 0;

int psx_load_delay_enabled(void) { return g_psx_load_delay; }

uint32_t psx_cyc_load_word_slow(CPUState*, uint32_t address, uint32_t, uint32_t) { return psx_read_word(address); }
uint32_t psx_cyc_load_half_slow(CPUState*, uint32_t address, uint32_t, uint32_t) { return psx_read_half(address); }
uint32_t psx_cyc_load_byte(CPUState*, uint32_t address, uint32_t, uint32_t) { return psx_read_byte(address); }
void psx_cyc_load_word_timing_only(CPUState*, uint32_t, uint32_t, uint32_t) {}
uint32_t psx_cyc_lwc2_read(CPUState*, uint32_t address) { return psx_read_word(address); }

uint32_t psx_mult_latency_s(int32_t) { return 0; }
uint32_t psx_mult_latency_u(uint32_t) { return 0; }
uint64_t psx_muldiv_set(CPUState* ctx, uint32_t) { return ctx->muldiv_ready_cycle = psx_get_cycle_count(); }
void psx_muldiv_stall(CPUState*) {}
uint64_t psx_gte_set(CPUState* ctx, uint32_t) { return ctx->gte_ready_cycle = psx_get_cycle_count(); }
void psx_gte_stall(CPUState*) {}
void psx_gte_read(CPUState* ctx, uint32_t target)
{
    ctx->ld_pending_stall = 0;
    ctx->ld_pending = static_cast<uint8_t>(target);
}
