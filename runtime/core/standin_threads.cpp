// standin_threads.cpp - guest thread context save and restore, and a
// ChangeThread that only takes the fallback path, until guest thread
// switching (the HLE scheduler and BIOS-thread fibers) exists.
//
// The fallback resumes the current thread from its TCB (or, with no TCB,
// returns from the exception as RFE would) without switching threads. The
// thread-switching module replaces this file.
#include <cstdio>

#include "psx_cpu.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_threads.h"

static uint64_t s_thread_ctx_seq;

static void sentinel_fatal(uint32_t tcb, const char* where)
{
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

uint64_t psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc)
{
    if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t r = 1; r < 32; r++)
        if (r != PSX_REG_K0) ctx->write32(tcb + PSX_TCB_REGS + 4 * r, ctx->gpr[r]);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->write32(tcb + PSX_TCB_PC, resume_pc);
    ctx->write32(tcb + PSX_TCB_HI, ctx->hi);
    ctx->write32(tcb + PSX_TCB_LO, ctx->lo);
    ctx->write32(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3C));
    ctx->write32(tcb + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
    return ++s_thread_ctx_seq;
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t pc) { psx_save_context_to_tcb(ctx, tcb, pc); }

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb)
{
    for (uint32_t r = 1; r < 32; r++)
        if (r != PSX_REG_K0) ctx->gpr[r] = ctx->read32(tcb + PSX_TCB_REGS + 4 * r);
    ctx->hi = ctx->read32(tcb + PSX_TCB_HI);
    ctx->lo = ctx->read32(tcb + PSX_TCB_LO);
    const uint32_t saved = ctx->read32(tcb + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (saved & ~0x3Fu) | ((saved >> 2) & 0x0F);
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + PSX_TCB_CAUSE);
    psx_irq_refresh_cause_ip2();
    const uint32_t pc = ctx->read32(tcb + PSX_TCB_PC);
    if (pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    ctx->gpr[PSX_REG_K0] = pc;
    ++s_thread_ctx_seq;
    return pc;
}

int psx_syscall_change_thread(CPUState* ctx)
{
    const uint32_t cur = psx_sched_current_tcb(ctx);
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    if (cur != 0) {
        for (uint32_t r = 1; r < 32; r++) ctx->gpr[r] = ctx->read32(cur + PSX_TCB_REGS + 4 * r);
        ctx->hi = ctx->read32(cur + PSX_TCB_HI);
        ctx->lo = ctx->read32(cur + PSX_TCB_LO);
        const uint32_t saved = ctx->read32(cur + PSX_TCB_SR);
        sr = (saved & ~0x3Fu) | ((saved >> 2) & 0x0F);
        ctx->pc = ctx->read32(cur + PSX_TCB_PC);
        return 1;
    }
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
    return 1;
}
