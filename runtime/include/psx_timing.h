// psx_timing.h - per-instruction timing and the timed memory accesses shared
// by generated code and the interpreter.
//
// psx_cyc_step runs after every instruction: one issue cycle, unless a load
// still in flight absorbs it, then the scoreboard retires the pending load.
// The load helpers read guest memory for the instructions LW, LH, LB, LWC2,
// LWL and LWR; the store helpers do SWL and SWR. Both the interpreter and
// compiled code call these same functions, so they charge alike. Emulation
// thread only; unit: guest cycles.
#pragma once
#include <cstdint>
#include <cstring>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_disc_services.h"
#include "psx_lockstep.h"
#include "psx_memory.h"

extern int32_t g_psx_load_delay;    // -1 until decided, then 0 (off) or 1 (on)
int psx_load_delay_enabled(void);

// Scoreboard step after one instruction naming the registers in mask.
static inline void psx_cyc_step(CPUState* ctx, uint32_t mask)
{
    uint8_t* slot = &ctx->ld_slots[ctx->ld_cur];
    if (*slot > 0)
        --*slot;                               // issued in the shadow of an outstanding load
    else
        psx_cyc_charge(1);
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1)
        ctx->ld_slots[__builtin_ctz(m)] = 0;   // naming a register ends its overlap credit
    const uint8_t pending = ctx->ld_pending;
    ctx->ld_slots[pending] = static_cast<uint8_t>(ctx->ld_pending_stall);
    ctx->ld_cur = static_cast<uint8_t>(ctx->ld_cur | (pending & 31));
    ctx->ld_last = pending;
    ctx->ld_pending = 32;
}

// Full (slow) loads, the byte load, the timing-only word load and LWC2.
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
void     psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);

static inline int psx_cyc_load_is_plain_ram(uint32_t address)
{
    return g_ls_mode == 0 && (address & 0x1F800000) == 0 && g_ds_recording == 0;
}

// Fast word and halfword loads: plain RAM inline, everything else through the
// slow paths.
static inline uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (!psx_cyc_load_is_plain_ram(address)) return psx_cyc_load_word_slow(ctx, address, target, mask);
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFF), 4);
    return v;
}

static inline uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (!psx_cyc_load_is_plain_ram(address)) return psx_cyc_load_half_slow(ctx, address, target, mask);
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFF), 2);
    return v;
}

// Unaligned loads and stores (little-endian MIPS rules); k = address & 3,
// W the aligned word, R the register value.
static inline uint32_t psx_lwl_merge(uint32_t k, uint32_t w, uint32_t r)
{
    return k == 3 ? w : (r & (0x00FFFFFFu >> (8 * k))) | (w << (8 * (3 - k)));
}
static inline uint32_t psx_lwr_merge(uint32_t k, uint32_t w, uint32_t r)
{
    return k == 0 ? w : (r & (0xFFFFFFFFu << (8 * (4 - k)))) | (w >> (8 * k));
}
static inline uint32_t psx_swl_merge(uint32_t k, uint32_t w, uint32_t r)
{
    return k == 3 ? r : (w & (0xFFFFFFFFu << (8 * (k + 1)))) | (r >> (8 * (3 - k)));
}
static inline uint32_t psx_swr_merge(uint32_t k, uint32_t w, uint32_t r)
{
    return k == 0 ? r : (w & (0xFFFFFFFFu >> (8 * (4 - k)))) | (r << (8 * k));
}

static inline uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask)
{
    const uint32_t w = psx_cyc_load_word(ctx, address & ~3u, target, mask);
    return psx_lwl_merge(address & 3, w, old);
}
static inline uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask)
{
    const uint32_t w = psx_cyc_load_word(ctx, address & ~3u, target, mask);
    return psx_lwr_merge(address & 3, w, old);
}
static inline void psx_swl(CPUState* ctx, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    ctx->write32(a, psx_swl_merge(address & 3, ctx->read32(a), value));
}
static inline void psx_swr(CPUState* ctx, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    ctx->write32(a, psx_swr_merge(address & 3, ctx->read32(a), value));
}

//---- multiply, divide and GTE latency ------------------------------------------------------------
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint64_t psx_muldiv_set(CPUState* ctx, uint32_t latency);
void     psx_muldiv_stall(CPUState* ctx);
uint64_t psx_gte_set(CPUState* ctx, uint32_t latency);
void     psx_gte_stall(CPUState* ctx);
void     psx_gte_read(CPUState* ctx, uint32_t target);
