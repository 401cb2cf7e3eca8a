// interrupts_exception.cpp - exception entry and return: the guest's
// interrupt handler run as a nested dispatch level under its own restart
// point, the exits that unwind to it, the register-restore policy that decides
// what the interrupted code sees afterwards, the resume latches snapshot code
// consults, and the host-call depth.
//
// Design notes
//  (1) exception_jmpbuf belongs to the current level. Entry saves the outer
//      level's buffer and every other piece of exception state it changes;
//      exit puts all of it back, so an outer level continues unchanged.
//  (2) The longjmp values are 1 (leave the exception) and 2 (dispatch again
//      at pc, after a state restore inside the handler). Only the fiber that
//      entered a level may unwind it; another fiber parks the value and
//      switches to the owner.
//  (3) After a longjmp only globals and the level record (written before the
//      restart point was set, never after) are trusted; nothing in these
//      frames owns a destructor.
//  (4) When no resume address is known the handler is entered with EPC =
//      the sentinel 0x80000048, whose word is made a NOP; dispatching the
//      sentinel inside the exception leaves it and the registers are restored.
// Sections: state, services, the restore policy, entry and exit, escapes,
// snapshot safety, host-call depth.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_counter.h"
#include "core/interrupts_internal.h"
#include "devices/dma.h"
#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"

//---- state ---------------------------------------------------------------------------------------
uint32_t in_exception;
int32_t  exception_nest_depth;
uint64_t exception_entries_total;
uint64_t post_exception_cooldown_until;
uint64_t exception_reentry_blocks;

jmp_buf  exception_jmpbuf;
uint32_t g_exc_escape_reason;
uint32_t g_rfe_escape_pending;
uint32_t g_exception_real_epc;
void*    g_exception_owner_fiber;
uint32_t g_pending_exception_longjmp;
uint64_t g_exc_setjmp_epoch;
uint64_t g_exc_exits_total, g_exc_cycles_total;
uint64_t g_exc_src_deliveries[12];
uint64_t g_exc_src_cycles[12];
uint64_t g_psx_bail_anomaly;
uint32_t g_exec_phase;

PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING];
uint64_t g_irqctx_seq;

static int32_t s_snapshot_host_call_depth;
static uint64_t s_exc_redispatches;

// Settings, read once.
static int32_t s_same_thread_restore = -2;   // PSX_SAME_THREAD_RESTORE: -1 .. 3 (-2 unread)
static int32_t s_clear_resume_latch = -1;    // PSX_EXC_CLEAR_RESUME_LATCH (-1 unread)
static int32_t s_defer_switch = -1;          // PSX_DEFER_SWITCH (-1 unread)

static int32_t env_int(const char* name, int32_t fallback)
{
    const char* e = std::getenv(name);
    if (e == nullptr || e[0] == '\0') return fallback;
    return static_cast<int32_t>(std::strtol(e, nullptr, 10));
}

int32_t psx_exc_restore_mode(void)
{
    if (s_same_thread_restore == -2) {
        const int32_t v = env_int("PSX_SAME_THREAD_RESTORE", -1);
        s_same_thread_restore = (v >= -1 && v <= 3) ? v : -1;
    }
    if (s_same_thread_restore >= 0) return s_same_thread_restore;
    return (psx_selfcheck_enabled() || psx_netplay_active() != 0) ? 3 : 1;
}

static bool clear_resume_latch_on(void)
{
    if (s_clear_resume_latch < 0) {
        const char* e = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_resume_latch = (e == nullptr || e[0] == '\0') ? 1 : static_cast<int32_t>(std::strtol(e, nullptr, 10));
        if (s_clear_resume_latch < 0) s_clear_resume_latch = 1;   // negative values keep the default
    }
    return s_clear_resume_latch != 0;
}

static bool defer_switch_on(void)
{
    if (s_defer_switch < 0) {
        const char* e = std::getenv("PSX_DEFER_SWITCH");
        s_defer_switch = (e != nullptr && e[0] == '0') ? 0 : 1;
    }
    return s_defer_switch != 0;
}

//---- the restore policy --------------------------------------------------------------------------
static inline bool same_phys(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFF) == 0; }

PsxExcRestoreDecision psx_exc_restore_policy(const PsxExcRestoreInput* in)
{
    const uint32_t r = in->reason;
    const bool switched = r == PSX_EXC_REASON_RFE || r == PSX_EXC_REASON_SWITCH;
    const bool sentinel = in->epc == PSX_EXCEPTION_SENTINEL;
    uint8_t action = PSX_EXC_KEEP;
    if (r == PSX_EXC_REASON_SENTINEL) {
        action = PSX_EXC_RESTORE;
    } else {
        switch (in->mode) {
        case 0:
            if (sentinel && in->same && switched) action = PSX_EXC_LATCH;
            break;
        case 3:
            if (switched && in->same) action = sentinel ? PSX_EXC_LATCH : PSX_EXC_RESTORE;
            break;
        default: {   // 1 and 2
            if (in->epc != 0 && same_phys(in->pc, in->epc))
                action = (sentinel && in->same && switched) ? PSX_EXC_LATCH : PSX_EXC_RESTORE;
            else if (sentinel && in->same && switched)
                action = PSX_EXC_LATCH;
            if (in->mode == 2 && !in->same) action = PSX_EXC_KEEP;
            break;
        }
        }
    }
    PsxExcRestoreDecision d{action, 0};
    if (action != PSX_EXC_KEEP && in->mode == 1 && r == PSX_EXC_REASON_RFE && in->top_level && in->same && !sentinel &&
        in->pc == in->entry_resume && in->epc == in->entry_resume)
        d.keep_k0 = 1;
    return d;
}

//---- entry and exit ------------------------------------------------------------------------------
// One exception level: everything entry saved, written before the restart
// point is set and only read after it, see (3).
struct ExcLevel {
    uint32_t gpr[32], hi, lo, sr0;
    uint32_t t0;                  // current TCB at entry
    uint32_t epc, resume;
    uint32_t istat_entry, pending_entry;
    uint32_t outer_in_exception;
    uint64_t entry_cycle;
    uint64_t ring_index;
    void*    owner_fiber;
    uint32_t pending_longjmp;
    uint32_t dirty_interp_active;
    uint32_t dirty_safe_resume_pc;
    uint32_t cleared_latch;
    uint32_t exec_phase;
    uint32_t dispatch_depth;
    PsxCallLevel call_level;
    int32_t  host_call_depth;
    PsxModFunctionEntryContext mod_ctx;
    jmp_buf  outer_jmpbuf;
};

static bool in_rom(uint32_t a) { return (a & 0x1FFFFFFF) - 0x1FC00000u < PSX_BIOS_ROM_BYTES; }
static bool in_ram(uint32_t a) { return (a & 0x1F800000) == 0 && (a & 0x1FFFFFFF) < g_psx_ram_size; }
static bool resume_valid(uint32_t a) { return a != 0 && (a & 3) == 0 && ((in_rom(a) && psx_is_dispatchable(a)) || in_ram(a)); }

// The address the interrupted code resumes at, or the sentinel.
static uint32_t choose_resume(CPUState* ctx, uint32_t* reason)
{
    const uint32_t latched = irq_current_resume_pc();
    uint32_t r = latched;
    if (latched == 0 && psx_scheduler_top_level_resume_active()) r = ctx->pc;
    if (resume_valid(r)) {
        *reason = PSX_EXC_REASON_NORMAL;
        return r;
    }
    psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);   // the sentinel's word becomes a NOP, see (4)
    *reason = PSX_EXC_REASON_SENTINEL;
    return PSX_EXCEPTION_SENTINEL;
}

// The handler: the RAM vector's LUI/ADDIU pair decoded (and its register
// written, as the two instructions would), or the ROM vector with BEV set.
static uint32_t handler_address(CPUState* ctx, uint32_t sr0)
{
    if (sr0 & (1u << 22)) return 0xBFC00180;
    const uint32_t w0 = ctx->read32(0x80000080), w1 = ctx->read32(0x80000084);
    const uint32_t target = ((w0 & 0xFFFF) << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
    const uint32_t reg = (w1 >> 16) & 31;
    if (reg != 0) ctx->gpr[reg] = target;
    return target;
}

static void ring_fill_entry(CPUState* ctx, ExcLevel* lev)
{
    lev->ring_index = g_irqctx_seq++;
    PsxIrqCtxRecord& r = g_irqctx_ring[lev->ring_index & (PSX_IRQCTX_RING - 1)];
    r = PsxIrqCtxRecord{};
    r.seq = lev->ring_index;
    r.entry_cycle = lev->entry_cycle;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.istat = i_stat;
    r.imask = i_mask;
    r.sr = ctx->cop0[PSX_COP0_SR];
    r.diag_word = ctx->read32(0x80079D44);   // this title's frame-state word
    r.cdrom_dma_active = dma_cdrom_transfer_active() ? 1 : 0;
    r.dma_depth = static_cast<uint32_t>(g_dma_exec_depth);
    r.vblank = i_stat & i_mask & 1;
    r.resume_pc = irq_current_resume_pc();
    r.sp = ctx->gpr[PSX_REG_SP];
    r.pump_site = g_cosim_dirty_pump_site;
}

// Runs the handler under this level's restart point, see (2) and (3).
static void run_handler(CPUState* ctx, const ExcLevel* lev, uint32_t handler)
{
    CPUState* volatile c = ctx;
    const ExcLevel* volatile l = lev;
    volatile uint32_t target = handler;
    // The handler runs no shard's call of the interrupted code, and a jump
    // to the restart point leaves behind whatever record a call in the
    // handler had set: the one of the interrupted code is put back.
    const PsxNativeCallRecord interrupted = psx_native_call_leave();
    for (;;) {
        const int v = setjmp(exception_jmpbuf);
        if (v == 0) {
            psx_dispatch(c, target);
            psx_native_call_back(interrupted);
            return;
        }
        mod_runtime_function_entry_context_restore(&l->mod_ctx);
        psx_snapshot_host_call_restore(l->host_call_depth);
        g_psx_dispatch_depth = 0;
        psx_native_call_back(v == 2 ? PsxNativeCallRecord{nullptr, 0} : interrupted);
        if (v != 2) return;
        ++s_exc_redispatches;
        g_irqctx_ring[l->ring_index & (PSX_IRQCTX_RING - 1)].redispatches++;
        target = c->pc;
    }
}

static void restore_registers(CPUState* ctx, const ExcLevel* lev, bool keep_k0)
{
    const uint32_t k0 = ctx->gpr[PSX_REG_K0];
    std::memcpy(ctx->gpr, lev->gpr, sizeof ctx->gpr);
    ctx->hi = lev->hi;
    ctx->lo = lev->lo;
    if (keep_k0) ctx->gpr[PSX_REG_K0] = k0;
}

// A thread switch the handler made (top level, HLE scheduler): deferred to
// the check point when the interrupted code sits inside a dispatch level,
// otherwise performed now through the scheduler.
static void exit_thread_switch(CPUState* ctx, const ExcLevel* lev, uint32_t t1)
{
    if (overlay_loader_shadow_native_thread_switch_bail()) return;
    const uint32_t epc = lev->epc;
    const bool nested = g_psx_dispatch_depth != 0 || g_call_unit_depth != 0;
    if (defer_switch_on() && (epc & 0x1FFF0000) != 0 && nested && epc != 0 && (epc & 3) == 0 &&
        epc != PSX_EXCEPTION_SENTINEL && psx_is_dispatchable(epc)) {
        restore_registers(ctx, lev, false);
        ctx->cop0[PSX_COP0_SR] = lev->sr0;
        ctx->pc = epc;
        psx_sched_set_current_tcb(ctx, lev->t0);
        g_irq_defer_switch_pending = 1;
        psx_irq_gen_gates_refresh();
        g_irq_defer_switch_from = lev->t0;
        g_irq_defer_switch_target = t1;
        irq_set_compiled_resume_pc(0);
        return;
    }
    irq_set_compiled_resume_pc(0);
    g_dirty_interp_active = 0;
    psx_scheduler_escape(PSX_ESCAPE_THREAD_SWITCH, t1, 0);
}

static void exc_exit(CPUState* ctx, ExcLevel* lev)
{
    // Put back what entry saved.
    g_exception_owner_fiber = lev->owner_fiber;
    g_pending_exception_longjmp = lev->pending_longjmp;
    std::memcpy(exception_jmpbuf, lev->outer_jmpbuf, sizeof(jmp_buf));
    g_dirty_interp_active = lev->dirty_interp_active;
    if (lev->cleared_latch) g_dirty_safe_resume_pc = lev->dirty_safe_resume_pc;
    g_exec_phase = lev->exec_phase;
    g_psx_dispatch_depth = lev->dispatch_depth;
    g_psx_call_level = lev->call_level;

    // Which registers the interrupted code sees.
    const uint32_t t1 = psx_sched_current_tcb(ctx);
    const bool same = lev->t0 != 0 && t1 == lev->t0;
    const uint32_t reason = g_exc_escape_reason, exit_pc = ctx->pc;
    const uint32_t v0_exit = ctx->gpr[PSX_REG_V0], v1_exit = ctx->gpr[PSX_REG_V1];
    const PsxExcRestoreInput in{psx_exc_restore_mode(), reason, lev->epc, exit_pc, lev->resume, same,
                                lev->outer_in_exception == 0};
    const PsxExcRestoreDecision d = psx_exc_restore_policy(&in);
    if (d.action == PSX_EXC_LATCH) {
        if (psx_scheduler_top_level_resume_active()) {
            const uint32_t pc = irq_compiled_resume_pc() ? irq_compiled_resume_pc() : irq_last_check_pc();
            if (pc != 0) ctx->pc = pc;
        } else {
            ctx->pc = 0;
        }
    }
    if (d.action != PSX_EXC_KEEP) restore_registers(ctx, lev, d.keep_k0 != 0);

    // Statistics and the ring record's exit fields.
    const uint64_t now = psx_get_cycle_count();
    const uint64_t spent = now - lev->entry_cycle;
    ++g_exc_exits_total;
    g_exc_cycles_total += spent;
    if (lev->pending_entry & 0x7FF) {
        for (uint32_t m = lev->pending_entry & 0x7FF; m != 0; m &= m - 1) {
            const uint32_t line = static_cast<uint32_t>(__builtin_ctz(m));
            ++g_exc_src_deliveries[line];
            g_exc_src_cycles[line] += spent;
        }
    } else {
        ++g_exc_src_deliveries[11];
        g_exc_src_cycles[11] += spent;
    }
    PsxIrqCtxRecord& r = g_irqctx_ring[lev->ring_index & (PSX_IRQCTX_RING - 1)];
    r.exit_reason = reason;
    r.exit_pc = exit_pc;
    r.restored = d.action;
    r.same_thread = same;
    r.v0_exit = v0_exit;
    r.v1_exit = v1_exit;
    r.v0_saved = lev->gpr[PSX_REG_V0];
    r.v1_saved = lev->gpr[PSX_REG_V1];
    r.exit_cycle = now;

    // Leave the level; an RFE the handler did not execute is done here.
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    if (!(sr & 1)) sr = (sr & ~0x3Fu) | ((sr >> 2) & 0x0F);
    in_exception = lev->outer_in_exception;
    psx_irq_gen_gates_refresh();
    if (exception_nest_depth > 0) --exception_nest_depth;

    // Cooldown: a handler that acknowledged nothing gets 8,192 cycles
    //    before the next delivery; otherwise 128 unless the serial port's
    //    line was acknowledged or is pending and enabled again.
    const bool sio_acked = (lev->istat_entry & 0x80) && !(i_stat & 0x80);
    const bool sio_pending = (i_stat & i_mask & 0x80) != 0;
    if ((i_stat & i_mask) != 0 && i_stat == lev->istat_entry) post_exception_cooldown_until = now + 0x2000;
    else if (!sio_acked && !sio_pending) post_exception_cooldown_until = now + 0x80;
    else post_exception_cooldown_until = 0;

    // The check point that delivered raised the lockstep suppression.
    if (g_ls_suppress_record > 0) {
        --g_ls_suppress_record;
        psx_irq_gen_gates_refresh();
    }

    // A thread switch made inside the handler.
    if (lev->outer_in_exception == 0 && psx_hle_scheduler_enabled() && lev->t0 != 0 && t1 != 0 &&
        t1 != lev->t0 && ctx->read32(t1) == PSX_TCB_IN_USE)
        exit_thread_switch(ctx, lev, t1);
}

void exc_deliver(CPUState* ctx)
{
    ExcLevel lev;
    const uint32_t sr0 = ctx->cop0[PSX_COP0_SR];

    // Counters and the delivery record.
    lev.entry_cycle = psx_get_cycle_count();
    lev.istat_entry = i_stat;
    lev.pending_entry = i_stat & i_mask;
    event_ring_record_aux(PSX_EV_IRQ_DELIVER, 0, static_cast<int32_t>(irq_current_resume_pc()));
    ++g_irq_deliver_count;
    if (lev.pending_entry & 1) ++g_vblank_deliver_count;
    if (lev.pending_entry & 4) ++g_cdrom_deliver_count;
    ring_fill_entry(ctx, &lev);

    // Enter the level.
    ls_note_exception_entry();
    lev.outer_in_exception = in_exception;
    in_exception = 1;
    psx_irq_gen_gates_refresh();
    ++exception_nest_depth;
    psx_counter_add(exception_entries_total, uint64_t{1});

    // Cause code 0 (interrupt), IP2 fresh; push the SR mode stack.
    ctx->cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    ctx->cop0[PSX_COP0_SR] = (sr0 & ~0x3Fu) | ((sr0 << 2) & 0x3F);

    // Resume address, reason and EPC.
    uint32_t reason = 0;
    lev.resume = choose_resume(ctx, &reason);
    lev.epc = lev.resume;
    g_exc_escape_reason = reason;
    ctx->cop0[PSX_COP0_EPC] = lev.resume;
    g_exception_real_epc = lev.resume;
    PsxIrqCtxRecord& rec = g_irqctx_ring[lev.ring_index & (PSX_IRQCTX_RING - 1)];
    rec.resume_pc = lev.resume;
    rec.epc = lev.resume;

    // The interrupted registers and thread.
    std::memcpy(lev.gpr, ctx->gpr, sizeof lev.gpr);
    lev.hi = ctx->hi;
    lev.lo = ctx->lo;
    lev.sr0 = sr0;
    lev.t0 = psx_sched_current_tcb(ctx);

    // The handler.
    const uint32_t handler = handler_address(ctx, sr0);

    // This fiber owns the level.
    lev.owner_fiber = g_exception_owner_fiber;
    lev.pending_longjmp = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        ++g_psx_bail_anomaly;
    }

    // The interpreter's state and, by default, its safe resume latch.
    lev.dirty_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    lev.cleared_latch = clear_resume_latch_on() ? 1 : 0;
    lev.dirty_safe_resume_pc = g_dirty_safe_resume_pc;
    if (lev.cleared_latch) g_dirty_safe_resume_pc = 0;

    // The outer level's restart point and dispatch context.
    std::memcpy(lev.outer_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    lev.exec_phase = g_exec_phase;
    g_exec_phase = 3;
    lev.dispatch_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    lev.call_level = g_psx_call_level;
    g_psx_call_level = PsxCallLevel{0, 0};
    mod_runtime_function_entry_context_save(&lev.mod_ctx);
    lev.host_call_depth = s_snapshot_host_call_depth;
    ++g_exc_setjmp_epoch;

    // The handler, then the exit.
    run_handler(ctx, &lev, handler);
    exc_exit(ctx, &lev);
}

void exc_state_reset(void)
{
    in_exception = 0;
    psx_irq_gen_gates_refresh();
    exception_nest_depth = 0;
    post_exception_cooldown_until = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    g_exception_real_epc = 0;
}

//---- escapes -------------------------------------------------------------------------------------
uint32_t psx_get_in_exception(void) { return in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }

[[noreturn]] static void deferred_exception_longjmp(int value)
{
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch, 0);
    void* const self = psx_fiber_current();
    if (g_exception_owner_fiber != nullptr && self != g_exception_owner_fiber) {
        g_pending_exception_longjmp = static_cast<uint32_t>(value);   // the owner performs it, see (2)
        psx_fiber_switch(g_exception_owner_fiber);
    }
    longjmp(exception_jmpbuf, value);
}

void psx_exception_longjmp(void)
{
    if (!in_exception) psx_fatal_halt("exception exit requested outside an exception");
    debug_server_log_restore_event(1);
    deferred_exception_longjmp(1);
}

int psx_restore_state_escape(void)
{
    if (!in_exception) return 0;
    debug_server_log_restore_event(2);
    deferred_exception_longjmp(2);
}

uint32_t psx_rfe_mark_escape(void)
{
    if (in_exception) {
        g_rfe_escape_pending = 1;
        if (g_exc_escape_reason != PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
    }
    return in_exception;
}

void psx_rfe_escape_check(CPUState* ctx)
{
    if (!g_rfe_escape_pending || !in_exception || ctx->pc == PSX_EXCEPTION_SENTINEL) return;
    if (psx_fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch, 0);
    longjmp(exception_jmpbuf, 1);
}

//---- snapshot safety -----------------------------------------------------------------------------
uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

bool psx_irq_resume_context_snapshot_safe_at(uint32_t pc)
{
    if (psx_mod_function_entry_active() || s_snapshot_host_call_depth > 0) return false;
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return true;
    if (g_psx_dispatch_depth > 1 || pc == 0) return false;
    if (in_exception || g_call_unit_depth != 0 || (pc & 3)) return false;
    return g_dirty_safe_resume_pc != 0 && same_phys(g_dirty_safe_resume_pc, pc) &&
           (site == 1 || site == 2 || site == 3 || site == 4 || site == 6);
}

bool psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }

//---- host-call depth -----------------------------------------------------------------------------
void psx_snapshot_host_call_begin(void) { ++s_snapshot_host_call_depth; }
void psx_snapshot_host_call_end(void)
{
    if (s_snapshot_host_call_depth > 0) --s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }
int32_t psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(int32_t depth) { s_snapshot_host_call_depth = depth; }

//---- diagnostics ---------------------------------------------------------------------------------
void interrupts_log_last_vblank_irqctx(const char* label)
{
    const uint64_t n = g_irqctx_seq < PSX_IRQCTX_RING ? g_irqctx_seq : PSX_IRQCTX_RING;
    for (uint64_t i = 1; i <= n; i++) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[(g_irqctx_seq - i) & (PSX_IRQCTX_RING - 1)];
        if (!r.vblank) continue;
        std::fprintf(stderr,
                     "vandrosel: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     label ? label : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.entry_cycle), r.restored, r.same_thread, r.exit_reason,
                     r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        return;
    }
}
