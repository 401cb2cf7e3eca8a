// psx_cycles_latency.cpp - multiply/divide and GTE latency: the latency
// tables and the start, stall and read operations over the two ready cycles
// of CPUState.
//
// Every operation first folds the cycles charged but not yet counted, so it
// compares against the true count (the fold steps the devices when it
// crosses the deadline). Latencies are scaled by the guest cycle scale when
// an operation starts; the waits charged later are already guest cycles.
#include "psx_timing.h"

// Entries 0-11: 14 cycles, 12-20: 10, 21-23: 7 (indexed by leading zeros).
const uint8_t PSX_MULT_TAB24[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
    10, 10, 10, 10, 10, 10, 10, 10, 10,
    7, 7, 7,
};

const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

static inline uint64_t now_folded(void)
{
    psx_cyc_batch_flush();
    return psx_get_cycle_count();
}

static inline uint32_t scaled(uint32_t latency)
{
    if (g_psx_gcs_recip_q16 == 0x10000) return latency;
    const uint64_t v = static_cast<uint64_t>(latency) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = static_cast<uint32_t>(v & 0xFFFF);
    return static_cast<uint32_t>(v >> 16);
}

static inline void wait_cycles(uint64_t w) { psx_advance_cycles(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w)); }

uint64_t psx_muldiv_set(CPUState* ctx, uint32_t latency)
{
    const uint64_t now = now_folded();
    ctx->muldiv_ready_cycle = now + scaled(latency);   // a running operation is simply replaced
    return ctx->muldiv_ready_cycle;
}

void psx_muldiv_stall(CPUState* ctx)
{
    const uint64_t now = now_folded();
    const uint64_t ready = ctx->muldiv_ready_cycle;
    if (ready <= now) return;
    if (ready == now + 1) {            // the last cycle overlaps the read itself
        ctx->muldiv_ready_cycle = now;
        return;
    }
    const uint64_t w = ready - now;
    uint8_t& credit = ctx->ld_slots[ctx->ld_cur];
    credit = w >= credit ? 0 : static_cast<uint8_t>(credit - w);
    wait_cycles(w);
}

uint64_t psx_gte_set(CPUState* ctx, uint32_t latency)
{
    uint64_t now = now_folded();
    if (ctx->gte_ready_cycle > now) {   // a new command waits for the previous one
        wait_cycles(ctx->gte_ready_cycle - now);
        now = psx_get_cycle_count();
    }
    ctx->gte_ready_cycle = now + scaled(latency);
    return ctx->gte_ready_cycle;
}

void psx_gte_stall(CPUState* ctx)
{
    const uint64_t now = now_folded();
    if (ctx->gte_ready_cycle > now) wait_cycles(ctx->gte_ready_cycle - now);
}

void psx_gte_read(CPUState* ctx, uint32_t target)
{
    const uint64_t now = now_folded();
    if (ctx->gte_ready_cycle > now) {
        const uint64_t w = ctx->gte_ready_cycle - now;
        ctx->ld_pending_stall = static_cast<int32_t>(w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
        wait_cycles(w);
    } else {
        ctx->ld_pending_stall = 0;
    }
    ctx->ld_pending = static_cast<uint8_t>(target);
}
