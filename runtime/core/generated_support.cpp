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
//  (3) psx_gen_steps is the slow form of a run's steps: the fetches and
//      scoreboard steps exactly as the instructions would make them, one by
//      one, from the table the translation carries.
#include "psx_generated.h"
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

//---- steps ---------------------------------------------------------------------------------------
void psx_gen_steps(CPUState* ctx, const PsxGenStep* steps, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        g_psx_generated_insns += steps[i].count;
        if (steps[i].fetch_pc != 0) psx_icache_fetch(ctx, steps[i].fetch_pc);
        psx_cyc_step(ctx, steps[i].mask);
    }
}
