// psx_generated.h - what code translated ahead of time by psx-recomp calls
// besides the per-instruction helpers of psx_insn.h: the interrupt check at a
// transfer's destination, the software-interrupt test after MTC0 and the
// count of translated instructions run. (PSX_FORCE_INTERP=1, read by the
// code guards, refuses every translation, so the same binary then runs on
// the interpreter alone.)
//
// Translated code checks for interrupts exactly where the interpreter's
// pumps do (at the destination of every branch, jump and trap, taken or not),
// never on sequential flow, so a run with and without translations takes
// every interrupt at the same instruction and cycle. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"

extern uint64_t g_psx_generated_insns;   // instructions run by translated code (the interpreter counts its own)

// The check after a transfer to d when the quick test declined: 1 when
// control must leave for ctx->pc (an interrupt moved it, or a call bail is
// pending), else 0 with ctx->pc = 0.
int psx_gen_check_full(CPUState* ctx, uint32_t d);

// The interrupt check at the destination d of a transfer, as the
// interpreter's pump makes it: 1 when control must leave for ctx->pc, else 0
// with ctx->pc = 0 (the code goes on at d).
static inline int psx_gen_check(CPUState* ctx, uint32_t d)
{
    ctx->pc = d;
    if (psx_irq_pump_quick(ctx, d)) {
        ctx->pc = 0;
        return 0;
    }
    return psx_gen_check_full(ctx, d);
}

// A transfer whose destination is in ctx->pc (a register jump, a trap's
// vector, a syscall's continuation): the check there, leaving the
// continuation in ctx->pc. A zero destination or a pending call bail leaves
// without a check, as the interpreter does.
static inline void psx_gen_transfer(CPUState* ctx)
{
    const uint32_t t = ctx->pc;
    if (g_psx_call_bail || t == 0) return;
    if (!psx_gen_check(ctx, t)) ctx->pc = t;
}

// After an MTC0 to SR or Cause at the instruction before next: a software
// interrupt now pending and enabled is taken before next runs. 1 when control
// must leave for ctx->pc, else 0 with ctx->pc = 0.
int psx_gen_soft_irq_after_mtc0(CPUState* ctx, uint32_t next);
