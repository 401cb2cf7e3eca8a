// generated_support.cpp - the runtime side of code translated ahead of time
// by psx-recomp: its interrupt checks and its instruction count (see
// psx_generated.h).
//
// Design notes
//  (1) The checks mirror the interpreter's pump (dirty_ram_interp_dispatch.cpp)
//      step for step: the same quick test, the same full check when it
//      declines, the same treatment of an asynchronous RFE that consumed the
//      resume point. Translated and interpreted runs therefore take every
//      interrupt at the same instruction and cycle.
//  (2) The software-interrupt test after MTC0 is the interpreter's own: the
//      check runs with the interpreter's safe resume pc set to the next
//      instruction, so the exception level sees the same latches.
//  (3) Waits are the interpreter's: a self-loop is skipped here with the
//      interpreter's rules; any other loop that may only wait is handed to
//      the interpreter (interp_run_wait_loop) once one iteration repeated
//      the one before it, so the one detection and skip of
//      dirty_ram_interp.cpp decide it. The watch here only spares the
//      hand-over to loops that do work.
#include "psx_generated.h"

#include <cstring>

#include "core/dirty_ram_interp_internal.h"
#include "psx_icache.h"
#include "psx_insn.h"
#include "psx_interp.h"
#include "psx_scheduler.h"

//---- state ---------------------------------------------------------------------------------------
uint64_t g_psx_generated_insns;

//---- checks --------------------------------------------------------------------------------------
int psx_gen_check_full(CPUState* ctx, uint32_t d)
{
    if (psx_interrupts_checked_at_current_cycle(d)) {
        ctx->pc = 0;
        return 0;
    }
    ctx->pc = d;
    psx_check_interrupts_at(ctx, d);
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0 && d != 0) {   // an asynchronous RFE consumed the resume point
        ++g_async_rfe_fire_count;
        ctx->pc = d;
    }
    if (((ctx->pc ^ d) & 0x1FFFFFFF) != 0) return 1;
    ctx->pc = 0;
    return 0;
}

int psx_gen_check_rest(CPUState* ctx, uint32_t d)
{
    ctx->pc = d;
    if (psx_irq_pump_quick(ctx, d)) {
        ctx->pc = 0;
        return 0;
    }
    return psx_gen_check_full(ctx, d);
}

int psx_gen_soft_irq_after_mtc0(CPUState* ctx, uint32_t next)
{
    if (!psx_insn_soft_irq_ready(ctx)) return 0;
    const uint32_t saved = g_dirty_safe_resume_pc;
    ctx->pc = next;
    g_dirty_safe_resume_pc = next;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved;
    if (ctx->pc != next) return 1;
    ctx->pc = 0;
    return 0;
}

//---- waits ---------------------------------------------------------------------------------------
int psx_gen_wait_self(CPUState* ctx, uint32_t pc)
{
    // Each iteration: both words' fetches hit, both steps charge one cycle
    // (no load in flight, no credit at the cursor), the check is the quick one.
    // After the iterations taken at once, the one that reaches the next
    // device event (or the pump's polls) is run here as the loop's own code
    // runs it: its two steps and the check at pc. While that check lets the
    // loop go on, the next stretch is taken the same way.
    for (;;) {
        if (!g_interp_wait_ahead_on || g_psx_call_bail || g_psx_precise_slice || pc >= 0xA0000000u) return 0;
        if (g_psx_icache_active <= 0 || g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc ||
            g_psx_icache_tv[((pc + 4) >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc + 4)
            return 0;
        if (ctx->ld_pending != 32 || ctx->ld_slots[ctx->ld_cur] != 0) return 0;
        if (g_psx_gcs_recip_q16 != 0x10000 || (g_ls_replay_active | g_event_step_conservative) ||
            psx_in_device_service || g_psx_cyc_local_acc != nullptr || g_psx_cyc_bb_defer > 0)
            return 0;
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
        const uint64_t deadline = psx_cycle_wait_deadline();
        if (deadline > now + 2) {
            uint64_t k = (deadline - 1 - now) / 2;
            if (k > 0xFFFFFFFFu) k = 0xFFFFFFFFu;
            k = psx_irq_pump_quick_repeat_n(ctx, &pc, 1, 2, static_cast<uint32_t>(k));
            if (k == 0) return 0;
            psx_cycle_wait_samples(now + k * 2, UINT64_MAX);   // only an interrupt ends it
            psx_advance_cycles(static_cast<uint32_t>(k * 2));
            g_psx_generated_insns += 2 * k;
        }
        // One cycle and one count at a time, as the loop's two steps make
        // them: a step that reaches the deadline steps the devices at its
        // own cycle, and a run stopped there has counted what ran before it.
        psx_advance_cycles(1);
        ++g_psx_generated_insns;
        psx_advance_cycles(1);
        ++g_psx_generated_insns;
        if (psx_gen_check(ctx, pc)) return 1;
    }
}

// The state at the last back edge of a loop psx_gen_wait_loop saw.
struct GenLoopWatch {
    uint32_t head;     // 0 none
    uint64_t insns;    // g_psx_generated_insns
    uint32_t gpr[32];
    uint32_t hi, lo;
};
static GenLoopWatch s_loop_watch;

int psx_gen_wait_loop(CPUState* ctx, uint32_t head, uint32_t end, uint32_t watched)
{
    if (!g_interp_wait_ahead_on || g_psx_call_bail || g_psx_precise_slice || interp_wait_loop_declined(head)) return 0;
    GenLoopWatch& w = s_loop_watch;
    bool same = w.head == head && g_psx_generated_insns - w.insns == (end - head) / 4 && w.hi == ctx->hi &&
                w.lo == ctx->lo;
    for (uint32_t m = watched; same && m != 0; m &= m - 1)
        same = w.gpr[__builtin_ctz(m)] == ctx->gpr[__builtin_ctz(m)];
    if (!same) {
        w.head = head;
        w.insns = g_psx_generated_insns;
        std::memcpy(w.gpr, ctx->gpr, sizeof w.gpr);
        w.hi = ctx->hi;
        w.lo = ctx->lo;
        return 0;
    }
    w.head = 0;
    if (interp_run_wait_loop(ctx, head, end)) return 1;
    ctx->pc = 0;
    return 0;
}

//---- steps ---------------------------------------------------------------------------------------
void psx_gen_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }

// The model with its charges one by one, in their places.
void psx_gen_ram_load_model_split(CPUState* ctx, uint32_t target, uint32_t mask)
{
    uint8_t* const slot = &ctx->ld_slots[ctx->ld_cur];
    if (*slot > 0) --*slot;
    else psx_gen_charge(1);
    for (uint32_t m = mask; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
    if (ctx->ld_pending == 32) {
        // psx_cyc_load_retire with nothing in flight, the usual case (the
        // load's own step retired it): the idle slot takes the credit.
        ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
        ctx->ld_last = 32;
        ctx->ld_slots[ctx->ld_cur] = 0;
        ctx->ld_cur = 0;
        psx_gen_charge(7);
    } else {
        psx_cyc_load_retire(ctx, target);
        psx_gen_charge(5);
    }
    ctx->ld_pending_stall = 5;
    ctx->ld_pending = (uint8_t)target;
}

