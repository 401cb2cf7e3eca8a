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
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"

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

// A run of register-only instructions (ALU, shifts, immediates, LUI,
// MTHI/MTLO: nothing that touches memory, the multiply/divide unit, COP0 or
// the GTE, and nothing the scoreboard steps read or write) takes its steps in
// registers: the first step is psx_cyc_step itself (it retires a load in
// flight and may move the cursor); after it no load is in flight, so every
// further step only spends the cursor slot's credit or charges one cycle,
// clears the slots of the registers it names and leaves the cursor where it
// is. The caller keeps the cursor slot's credit in a local, the charges in
// another, and writes both back once. Valid when each of the run's k charges
// would only add to the open batch (the inline path of psx_cyc_charge: the
// batch stays below its limit, so no device is stepped inside the run).
static inline int psx_gen_run_fusable(uint32_t k)
{
    const uint32_t f = g_psx_cyc_batch + k;
    return g_psx_gcs_recip_q16 == 0x10000 && !(g_ls_replay_active | g_event_step_conservative) &&
           !psx_in_device_service && g_psx_cyc_local_acc == nullptr && f >= k &&
           (g_psx_cyc_bb_defer > 0 || (g_psx_cyc_batch_limit != 0 && f < g_psx_cyc_batch_limit));
}

// One further step of a fused run: the issue against the cursor slot's
// credit, then the clear of that slot when the instruction names it.
static inline __attribute__((always_inline)) void psx_gen_run_step(uint32_t mask, uint32_t cur, uint32_t* credit,
                                                                   uint32_t* charged)
{
    if (*credit > 0) --*credit;
    else ++*charged;
    if ((mask >> cur) & 1) *credit = 0;
}

// The end of a fused run, after the clears of the further steps' registers
// (which the caller makes, one store a register): the cursor slot's credit,
// the idle pending slot and the charges.
static inline __attribute__((always_inline)) void psx_gen_run_end(CPUState* ctx, uint32_t cur, uint32_t credit,
                                                                  uint32_t charged)
{
    ctx->ld_slots[cur] = static_cast<uint8_t>(credit);
    ctx->ld_slots[32] = static_cast<uint8_t>(ctx->ld_pending_stall);
    ctx->ld_last = 32;
    g_psx_cyc_batch += charged;
}

// The steps of a run taken one by one, when they cannot be kept in
// registers: for each, the instructions the interpreter has counted by then
// (its delay slot is counted before it runs, every other instruction after),
// the instruction-cache fetch of its line start (0 for none), then
// psx_cyc_step with its register mask. A run that ends inside a step (a
// device stepped there stops it) has counted what the interpreter counts.
struct PsxGenStep {
    uint32_t count;      // instructions to count before this step
    uint32_t fetch_pc;   // 0: no fetch before this step
    uint32_t mask;
};
void psx_gen_steps(CPUState* ctx, const PsxGenStep* steps, uint32_t count);
