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
#include <stdint.h>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

extern uint64_t g_psx_generated_insns;   // instructions run by translated code (the interpreter counts its own)

// The check after a transfer to d when the quick test declined: 1 when
// control must leave for ctx->pc (an interrupt moved it, or a call bail is
// pending), else 0 with ctx->pc = 0.
int psx_gen_check_full(CPUState* ctx, uint32_t d);

// The check point's gates, owned by the save-state poll and the exception
// code (C++ modules): declared here with their own linkage so that C and C++
// translation units reach the same objects.
#ifdef __cplusplus
#define PSX_GEN_CXX_OBJECT extern "C++"
#else
#define PSX_GEN_CXX_OBJECT extern
#endif
PSX_GEN_CXX_OBJECT uint32_t g_psx_savestate_pending;
PSX_GEN_CXX_OBJECT uint32_t g_psx_state_poll_due;
PSX_GEN_CXX_OBJECT uint32_t g_irq_defer_switch_pending;
PSX_GEN_CXX_OBJECT uint32_t in_exception;

// The commonest pass of the pump's quick check, inline: a check at a new
// cycle with nothing pending at the controller, no software interrupt, the
// polls not due, nothing queued for the check point and the open batch below
// the service deadline counts itself as psx_check_interrupts_quick counts
// it, and is done (1). Anything else (0) leaves the check to the pump, which
// then decides exactly as before: every case taken here is one the pump
// would take the same way.
static inline __attribute__((always_inline)) int psx_gen_quick_pass(const CPUState* ctx)
{
    PsxIrqQuickPath* const q = &g_psx_irq_quick_path;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if ((g_psx_guest_time_frozen | in_exception | g_psx_savestate_pending | g_psx_state_poll_due |
         g_irq_defer_switch_pending | (i_stat & i_mask) |
         (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) != 0 ||
        g_idle_skip_enabled != 0 || g_psx_cyc_local_acc != PSX_NULL || now >= psx_next_service_cycle ||
        now == q->last_check_cycle || (q->fast_maintenance & PSX_IRQ_POLL_EVERY_MASK) == PSX_IRQ_POLL_EVERY_MASK)
        return 0;
    ++q->fast_none;
    ++q->entries;
    ++q->fast_maintenance;
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
    return 1;
}

// The interrupt check at the destination d of a transfer, as the
// interpreter's pump makes it: 1 when control must leave for ctx->pc, else 0
// with ctx->pc = 0 (the code goes on at d).
static inline int psx_gen_check(CPUState* ctx, uint32_t d)
{
    if (psx_gen_quick_pass(ctx)) {
        ctx->pc = 0;
        return 0;
    }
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

// A loop that only waits (a branch or jump to itself with a NOP in its
// delay slot, at pc) has run one iteration and its transfer's check passed:
// the iterations that would each take the same course with nothing but the
// clock moving (two cycles and two instructions each) are taken at once, up
// to the next device event and the pump's polls, as the interpreter skips
// them. None when any rule could decide otherwise.
void psx_gen_wait_self(CPUState* ctx, uint32_t pc);

// A loop [head, end) that may only wait (registers, loads and branches that
// do not link, as psx-recomp found it) has branched back to head and the
// check there passed: when this iteration repeated the one before it (the
// same instruction count, and every register but the ones in moving, which
// the loop steps, as it was), the loop is handed to the interpreter, which
// takes the iterations a wait would repeat at once, up to the next device
// event, as it does for code it runs itself. 1 when the interpreter ran
// the loop (leave for ctx->pc, the continuation, its check made), else 0
// with ctx->pc = 0 (the code goes on at head).
int psx_gen_wait_loop(CPUState* ctx, uint32_t head, uint32_t end, uint32_t moving);

// After an MTC0 to SR or Cause at the instruction before next: a software
// interrupt now pending and enabled is taken before next runs. 1 when control
// must leave for ctx->pc, else 0 with ctx->pc = 0.
int psx_gen_soft_irq_after_mtc0(CPUState* ctx, uint32_t next);

// A run of register-only instructions (ALU, shifts, immediates, LUI,
// MTHI/MTLO: nothing that touches memory, the multiply/divide unit, COP0 or
// the GTE, and nothing the scoreboard steps read or write) may take its
// scoreboard steps at once. With no load in flight, a psx_cyc_step spends
// the cursor slot's credit or charges one cycle, clears the slots of the
// registers it names and leaves the cursor where it is (its pending part
// only rewrites the idle slot 32 and ld_last). So n such steps spend the
// credit until the first one that names the cursor's register (which ends
// it), charge every issue the credit did not serve, and clear the union of
// their registers. (A load in flight is retired by one real psx_cyc_step
// first.) Valid when the run's k charges keep the count and the batch below
// the service deadline: then no device is stepped inside the run, and
// charging one by one would differ only in where the batch is folded into
// the count, which changes neither the count (the two are always read as a
// sum) nor the instruction at which the next charge reaches the deadline.
static inline int psx_gen_run_fusable(uint32_t k)
{
    const uint32_t f = g_psx_cyc_batch + k;
    return g_psx_cyc_plain && f >= k && psx_cycle_count + f < psx_next_service_cycle;
}

// n steps of a fusable run with no load in flight: first[r] is the 1-based
// index of the first of them that names register r (0: none does). The
// caller clears the slots of the registers the n steps name.
static inline __attribute__((always_inline)) void psx_gen_run_fold(CPUState* ctx, const uint8_t* first, uint32_t n)
{
    const uint32_t cur = ctx->ld_cur;
    const uint32_t credit = ctx->ld_slots[cur], m = first[cur];
    const uint32_t reach = m != 0 ? m : n;                 // issues the credit may serve
    const uint32_t used = credit < reach ? credit : reach;
    ctx->ld_slots[cur] = (uint8_t)(m != 0 ? 0 : credit - used);
    ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_last = 32;
    g_psx_cyc_batch += n - used;
}

// psx_cyc_step out of line: the steps of the slow form of a run, which
// runs only when its steps cannot be folded (near a device event, off the
// plain clock), so the code of an inline step is not spent there.
void psx_gen_step(CPUState* ctx, uint32_t mask);

PSX_EXTERN_C_END
