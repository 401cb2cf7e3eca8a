// psx_timing.h - per-instruction timing and the timed memory accesses shared
// by generated code and the interpreter.
//
// psx_cyc_step runs after every instruction: one issue cycle, unless a load
// still in flight absorbs it, then the scoreboard retires the pending load.
// Loads charge an access cost by region and width and leave the cost as
// overlap credit, which the instructions after them use up one per issue.
// The load helpers read guest memory for the instructions LW, LH, LB, LWC2,
// LWL and LWR; the store helpers do SWL and SWR. Both the interpreter and
// compiled code call these same functions, so they charge alike. Emulation
// thread only; unit: guest cycles.
#pragma once
#include <stdint.h>
#include <string.h>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_disc_services.h"
#include "psx_lockstep.h"
#include "psx_memory.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

extern int32_t g_psx_load_delay;    // -1 until decided, then 0 (off) or 1 (on)
int psx_load_delay_enabled(void);   // PSX_LOAD_DELAY: on unless the value starts with "0"
// Non-zero unless a RAM load may take the model inline: the model decided
// on, no lockstep recording or replay, no data-shard recording. The one
// word translated code's inline loads read; every writer of the three calls
// psx_load_gates_refresh after it.
extern uint32_t g_psx_load_gates;
void psx_load_gates_refresh(void);

// Cached switches PSX_MMIO_WAIT and PSX_POLL_PROOF (and g_psx_load_delay) are
// forgotten, so the next use reads the environment again.
void psx_timing_switches_reset(void);
// The extra cycles PSX_POLL_PROOF charges a RAM load on the full paths (0: none).
uint32_t psx_poll_proof_cycles(void);

// Access cost S of a load by region and width (the scratchpad costs 0 and
// leaves no overlap credit).
PSX_ENUM_U32 { PSX_ACC_WORD = 0, PSX_ACC_HALF = 1, PSX_ACC_BYTE = 2, PSX_ACC_LWC2 = 3 };
uint32_t psx_access_cost(uint32_t address, uint32_t kind);

// Issue cycle: an instruction issued in the shadow of an outstanding load
// consumes one cycle of its credit instead of being charged.
PSX_HOT_INLINE void psx_cyc_issue(CPUState* ctx)
{
    uint8_t* slot = &ctx->ld_slots[ctx->ld_cur];
    if (*slot > 0)
        --*slot;
    else
        psx_cyc_charge(1);
}

// Scoreboard step after one instruction naming the registers in mask.
PSX_HOT_INLINE void psx_cyc_step(CPUState* ctx, uint32_t mask)
{
    psx_cyc_issue(ctx);
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1)
        ctx->ld_slots[PSX_CTZ32(m)] = 0;   // naming a register ends its overlap credit
    const uint8_t pending = ctx->ld_pending;
    ctx->ld_slots[pending] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_cur = (uint8_t)(ctx->ld_cur | (pending & 31));
    ctx->ld_last = pending;
    ctx->ld_pending = 32;
}

// Retires the load in flight G when a new load to target issues: its credit
// goes to its slot (slot 0 when G is the new target), the slot the next
// instruction would consult loses its credit, and the cursor returns to 0.
PSX_HOT_INLINE void psx_cyc_load_retire(CPUState* ctx, uint32_t target)
{
    const uint32_t g = ctx->ld_pending;
    const bool same = g == target;
    ctx->ld_slots[same ? 0 : g] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_last = (uint8_t)(same ? 0 : g);
    ctx->ld_pending = 32;
    ctx->ld_slots[same ? ctx->ld_cur : (ctx->ld_cur | (g & 31))] = 0;
    ctx->ld_cur = 0;
}

// Full (slow) loads, the byte load's full path, the timing-only word load and LWC2.
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_byte_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
void     psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);

PSX_HOT_INLINE int psx_cyc_load_is_plain_ram(uint32_t address)
{
    return g_ls_mode == 0 && (address & 0x1F800000) == 0 && g_ds_recording == 0;
}

// The model steps of a plain RAM load (issue, source clearing, retire, a
// charge of 7 when no load was in flight, else 5; credit 5), inline.
PSX_HOT_INLINE void psx_cyc_ram_load_model(CPUState* ctx, uint32_t target, uint32_t mask)
{
    int on = g_psx_load_delay;
    if (on < 0) on = psx_load_delay_enabled();
    if (!on) return;
    psx_cyc_issue(ctx);
    for (uint32_t m = mask; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
    const uint32_t g = ctx->ld_pending;
    psx_cyc_load_retire(ctx, target);
    psx_cyc_charge(g == 32 ? 7 : 5);
    ctx->ld_pending_stall = 5;
    ctx->ld_pending = (uint8_t)target;
}

// Fast word and halfword loads: plain RAM inline, everything else through the
// slow paths.
// Hosted code (psx_hosted.h) reads guest memory only through the slow
// paths, which take plain RAM with the same model steps.
PSX_HOT_INLINE uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
#ifdef PSX_HOSTED
    return psx_cyc_load_word_slow(ctx, address, target, mask);
#else
    if (!psx_cyc_load_is_plain_ram(address)) return psx_cyc_load_word_slow(ctx, address, target, mask);
    psx_cyc_ram_load_model(ctx, target, mask);
    uint32_t v;
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFF), 4);
    return v;
#endif
}

PSX_HOT_INLINE uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
#ifdef PSX_HOSTED
    return psx_cyc_load_half_slow(ctx, address, target, mask);
#else
    if (!psx_cyc_load_is_plain_ram(address)) return psx_cyc_load_half_slow(ctx, address, target, mask);
    psx_cyc_ram_load_model(ctx, target, mask);
    uint16_t v;
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFF), 2);
    return v;
#endif
}

// What the byte load's inline case must also find clear: the DMA engine not
// moving a block, no RAM read watch, and the extra poll cycles decided and
// none (-1 until PSX_POLL_PROOF is read).
extern int32_t g_dma_exec_depth;
extern uint32_t g_ram_read_watch_active;
extern int32_t g_psx_poll_proof;

// The byte load. Its commonest case, a RAM byte with the model on, nothing
// watching or recording reads and the clock plain, is inline when its
// charges (the issue's unless the cursor slot's credit serves it, then 7
// with no load in flight, else 5) and the open batch fold below the service
// deadline: the model's steps in their order with the fold made as one add,
// since no charge could service a device there. Everything else takes the
// full path, which makes the steps one by one.
#ifdef PSX_HOSTED
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
#else
PSX_HOT_INLINE uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if ((g_psx_load_gates | (uint32_t)g_psx_poll_proof | (uint32_t)g_dma_exec_depth | g_ram_read_watch_active |
         (address & 0x1F800000u)) == 0 &&
        address <= 0xBFFFFFFFu && g_psx_cyc_plain) {
        uint8_t* const slot = &ctx->ld_slots[ctx->ld_cur];
        const uint32_t charge = (uint32_t)(*slot == 0) + (ctx->ld_pending == 32 ? 7u : 5u);
        const uint64_t to = psx_cycle_count + g_psx_cyc_batch + charge;
        if (to < psx_next_service_cycle) {
            if (*slot > 0) --*slot;
            for (uint32_t m = mask & ~1u; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
            psx_cyc_load_retire(ctx, target);
            ctx->ld_pending_stall = 5;   // a RAM byte's access cost
            psx_cycle_count = to;
            g_psx_cyc_batch = 0;
            psx_cyc_set_batch_limit(0);
            ctx->ld_pending = (uint8_t)target;
            return g_psx_ram[address & g_psx_ram_mask];
        }
    }
    return psx_cyc_load_byte_slow(ctx, address, target, mask);
}
#endif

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
// The multiply/divide unit and the GTE run beside the pipeline: starting an
// operation records when its result is ready (in CPUState), reading the result
// early charges the remaining wait.
extern const uint8_t PSX_MULT_TAB24[24];   // by leading zeros of the adjusted operand: 14, 10, 7
extern const uint8_t PSX_GTE_LAT_M1[64];   // GTE command latency minus one, by command number

// MULT/MULTU latency: 14 cycles for |operand| >= 2^20, 10 from 2^11, else 7
// (for negative operands the magnitude is -x - 1). Hosted code asks the
// runtime's own (slots 24 and 25).
#ifndef PSX_HOSTED
static inline uint32_t psx_mult_latency_u(uint32_t operand) { return PSX_MULT_TAB24[PSX_CLZ32(operand | 0x400)]; }
static inline uint32_t psx_mult_latency_s(int32_t operand)
{
    return psx_mult_latency_u((uint32_t)(operand ^ (operand >> 31)));
}
#endif
static inline uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 63]; }

uint64_t psx_muldiv_set(CPUState* ctx, uint32_t latency);   // returns the new ready cycle
void     psx_muldiv_stall(CPUState* ctx);                   // MFHI/MFLO
uint64_t psx_gte_set(CPUState* ctx, uint32_t latency);      // returns the new ready cycle
void     psx_gte_stall(CPUState* ctx);                      // before MTC2, CTC2, LWC2, SWC2
void     psx_gte_read(CPUState* ctx, uint32_t target);      // MFC2/CFC2: the wait becomes target's credit

//---- snapshot (CPU timing section) ---------------------------------------------------------------
// 48 bytes: u32 cycles until the GTE is ready, u32 until HI/LO are ready (0
// when reached), the 33 scoreboard slots, ld_cur, ld_last, ld_pending, i32
// ld_pending_stall. The validator refuses another size, a scoreboard index
// past slot 32, and any distance, stall or slot credit longer than the
// model's own longest wait (the divide, the slowest GTE command, the dearest
// access), with a sentence in err; the reader checks the same before it
// changes anything, rebases both ready cycles on the current count and marks
// the timing restored for the clock resync. A null destination only measures.
#ifdef __cplusplus
inline constexpr uint32_t PSX_CPU_TIMING_SNAPSHOT_BYTES = 48;
#else
#define PSX_CPU_TIMING_SNAPSHOT_BYTES 48u
#endif
int psx_cpu_timing_snapshot_write(const CPUState* ctx, uint8_t* dst);
int psx_cpu_timing_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap);
int psx_cpu_timing_snapshot_read(CPUState* ctx, const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
