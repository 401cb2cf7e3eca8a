// psx_fiber.cpp - guest thread switching: TCB context save and restore, the
// ChangeThread system call under the HLE scheduler and under BIOS-thread
// fibers, the fiber start routine and the fallback that resumes the current
// thread.
//
// Design notes
//  (1) HLE scheduler: the caller's context goes into its TCB (its $ra is the
//      resume pc) and the switch is an escape to the scheduler's restart
//      point, which restores the target from its TCB. One host stack; the
//      nested dispatch frames of the caller are thrown away.
//  (2) Fibers: every guest thread runs on a host fiber of its own, so a
//      switch keeps the caller's nested dispatch frames suspended on its
//      fiber. The dispatch bookkeeping that lives in globals (dispatch depth,
//      innermost call level, call-unit depth, execution phase, interpreter
//      flag, cycle deferral) is
//      per fiber: it is put aside across the switch and put back when this
//      fiber runs again.
//  (3) A longjmp only targets a restart point taken on the running fiber. An
//      exception level left from another fiber parks its longjmp value and
//      switches here (interrupts_exception.cpp); this fiber performs it as
//      soon as it runs again. A scheduler escape raised on a thread fiber is
//      handed to the emulation thread's own fiber the same way: the
//      scheduler's restart point was taken there.
//  (4) A switch to a thread that is not ready never leaves the caller
//      resuming from a stale TCB: under either scheduler the caller's context
//      is saved first, so the fallback resumes it at its $ra.
//  (5) Nothing in these frames owns a destructor: the scheduler's and the
//      exception level's restart points unwind them.
//  (6) A fiber resumes its thread only while the TCB still holds what that
//      thread saved when it switched away (return pc and $sp). Another thread
//      may close the TCB and open it again for a new thread; the old fiber is
//      then discarded and the new thread starts at its entry on a fresh
//      fiber, as the HLE scheduler starts it from the TCB.
// Sections: state, services, context save and restore, scheduler choice,
// fiber primitives, fallback, HLE switch, fiber switch, the fiber start.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fiber.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_disc_services.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"
#include "psx_scheduler.h"
#include "psx_threads.h"

//---- state ---------------------------------------------------------------------------------------
PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_CTX_RING];
uint64_t g_thread_ctx_ring_seq;

static PsxHostThread s_host_threads[PSX_HOST_THREADS];
static void* s_main_fiber;
static uint32_t s_escape_parked;           // a scheduler escape waits for the main fiber

static int32_t s_mode = -1;                // PSX_HLE_SCHEDULER: -1 unread, 0 off, 1 on, 2 unset
static bool s_hle_sched_default;
static uint32_t s_fiber_stack_kb;          // 0 = unread

static constexpr uint32_t FIBER_STACK_DEFAULT_KB = 1024;
static constexpr uint32_t FIBER_STACK_MIN_KB = 256;

//---- context save and restore --------------------------------------------------------------------
static void ring_note(CPUState* ctx, uint32_t tcb, uint32_t pc, uint32_t restore)
{
    PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq % PSX_THREAD_CTX_RING];
    r.seq = g_thread_ctx_ring_seq;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.tcb = tcb;
    r.pc = pc;
    r.sp = ctx->gpr[PSX_REG_SP];
    r.ra = ctx->gpr[PSX_REG_RA];
    r.sr = ctx->cop0[PSX_COP0_SR];
    r.epc = ctx->cop0[PSX_COP0_EPC];
    r.restore = restore;
    ++g_thread_ctx_ring_seq;
}

[[noreturn]] static void sentinel_fatal(uint32_t tcb, const char* where)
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
    ctx->write32(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3C));   // as exception entry leaves it
    ctx->write32(tcb + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
    const uint64_t seq = g_thread_ctx_ring_seq;
    ring_note(ctx, tcb, resume_pc, 0);
    debug_server_log_thread_event(1);
    return seq;
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t pc) { psx_save_context_to_tcb(ctx, tcb, pc); }

static uint32_t restore_context(CPUState* ctx, uint32_t tcb, const char* where)
{
    for (uint32_t r = 1; r < 32; r++)
        if (r != PSX_REG_K0) ctx->gpr[r] = ctx->read32(tcb + PSX_TCB_REGS + 4 * r);
    ctx->hi = ctx->read32(tcb + PSX_TCB_HI);
    ctx->lo = ctx->read32(tcb + PSX_TCB_LO);
    const uint32_t saved = ctx->read32(tcb + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (saved & ~0x3Fu) | ((saved >> 2) & 0x0F);   // as RFE leaves it
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + PSX_TCB_CAUSE);
    psx_irq_refresh_cause_ip2();
    const uint32_t pc = ctx->read32(tcb + PSX_TCB_PC);
    ctx->gpr[PSX_REG_K0] = pc;
    if (pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, where);
    ring_note(ctx, tcb, pc, 1);
    debug_server_log_thread_event(2);
    return pc;
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb)
{
    return restore_context(ctx, tcb, "restore_context_from_tcb");
}

//---- scheduler choice ----------------------------------------------------------------------------
bool psx_hle_scheduler_enabled(void)
{
    if (s_mode < 0) {
        const char* e = std::getenv("PSX_HLE_SCHEDULER");
        s_mode = (e == nullptr || e[0] == '\0') ? 2 : (e[0] == '0' ? 0 : 1);
    }
    return s_mode == 2 ? s_hle_sched_default : s_mode == 1;
}

void psx_hle_scheduler_set_default(bool on) { s_hle_sched_default = on; }

//---- fiber primitives ----------------------------------------------------------------------------
void* psx_fiber_convert_thread(void) { return plat_fiber_convert_thread(); }
void* psx_fiber_current(void) { return plat_fiber_current(); }
void* psx_fiber_create(uint32_t stack_kb, void (*start)(void*), void* parameter)
{
    return plat_fiber_create(stack_kb, start, parameter);
}
// The shard call a crash is blamed by belongs to the fiber that made it:
// the fiber switched to runs without it, and this one gets it back when it
// runs again.
void psx_fiber_switch(void* fiber)
{
    const PsxNativeCallRecord mine = psx_native_call_leave();
    plat_fiber_switch(static_cast<PlatFiber*>(fiber));
    psx_native_call_back(mine);
}
void psx_fiber_destroy(void* fiber)
{
    if (fiber) plat_fiber_delete(static_cast<PlatFiber*>(fiber));
}

uint32_t psx_fiber_stack_kb_parse(const char* value)
{
    if (value == nullptr || value[0] == '\0') return FIBER_STACK_DEFAULT_KB;
    char* end = nullptr;
    const unsigned long v = std::strtoul(value, &end, 10);
    if (end == value) return FIBER_STACK_DEFAULT_KB;   // not a number: the default
    if (v < FIBER_STACK_MIN_KB) return FIBER_STACK_MIN_KB;
    return v > 0x100000ul ? 0x100000u : static_cast<uint32_t>(v);   // at most 1 GiB
}

uint32_t psx_fiber_stack_kb(void)
{
    if (s_fiber_stack_kb == 0) s_fiber_stack_kb = psx_fiber_stack_kb_parse(std::getenv("PSX_FIBER_STACK_KB"));
    return s_fiber_stack_kb;
}

static PsxHostThread* thread_find(uint32_t tcb)
{
    for (PsxHostThread& t : s_host_threads)
        if (t.in_use && t.tcb == tcb) return &t;
    return nullptr;
}

static PsxHostThread* thread_alloc(void)
{
    for (PsxHostThread& t : s_host_threads)
        if (!t.in_use) {
            std::memset(&t, 0, sizeof t);
            t.in_use = 1;
            return &t;
        }
    trap_crash("BIOS thread fiber table full");
}

void psx_threads_reset(void)
{
    void* const self = psx_fiber_current();
    for (PsxHostThread& t : s_host_threads) {
        if (t.fiber && t.owns_fiber && t.fiber != self) psx_fiber_destroy(t.fiber);
        std::memset(&t, 0, sizeof t);
    }
}

uint32_t psx_threads_live_count(void)
{
    uint32_t n = 0;
    for (const PsxHostThread& t : s_host_threads) n += t.in_use ? 1 : 0;
    return n;
}

// The dispatch bookkeeping one fiber keeps while another runs, see (2).
struct FiberLocals {
    uint32_t dispatch_depth, call_unit_depth, exec_phase, interp_active;
    int32_t bb_defer;
    PsxCallLevel call_level;
};

static FiberLocals fiber_locals_take(void)
{
    return FiberLocals{g_psx_dispatch_depth, g_call_unit_depth, g_exec_phase, g_dirty_interp_active,
                       g_psx_cyc_bb_defer, g_psx_call_level};
}

static void fiber_locals_put(const FiberLocals& l)
{
    g_psx_dispatch_depth = l.dispatch_depth;
    g_psx_call_level = l.call_level;
    g_call_unit_depth = l.call_unit_depth;
    g_exec_phase = l.exec_phase;
    g_dirty_interp_active = l.interp_active;
    g_psx_cyc_bb_defer = l.bb_defer;
    psx_interp_note_left();   // the fiber goes on wherever it stood, interpreted or not
}

//---- fallback ------------------------------------------------------------------------------------
// Resumes the current thread from its TCB; with none, returns from the
// exception as RFE would.
static int change_thread_fallback(CPUState* ctx)
{
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    const uint32_t cur = psx_sched_current_tcb(ctx);
    if (cur != 0) {
        for (uint32_t r = 1; r < 32; r++) ctx->gpr[r] = ctx->read32(cur + PSX_TCB_REGS + 4 * r);
        ctx->hi = ctx->read32(cur + PSX_TCB_HI);
        ctx->lo = ctx->read32(cur + PSX_TCB_LO);
        const uint32_t saved = ctx->read32(cur + PSX_TCB_SR);
        sr = (saved & ~0x3Fu) | ((saved >> 2) & 0x0F);
        ctx->pc = ctx->read32(cur + PSX_TCB_PC);
        if (psx_get_in_exception()) {
            g_exc_escape_reason = PSX_EXC_REASON_SWITCH;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
        return 1;
    }
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
    return 1;
}

static inline bool saves_into(uint32_t status) { return status == PSX_TCB_IN_USE || status == PSX_TCB_FREE; }

//---- HLE switch ----------------------------------------------------------------------------------
static int change_thread_hle(CPUState* ctx, uint32_t s, uint32_t t)
{
    debug_server_log_thread_event(3);
    if (!psx_sched_tcb_valid(ctx, s) || !psx_sched_tcb_valid(ctx, t)) {
        debug_server_log_thread_event(4);
        return change_thread_fallback(ctx);
    }
    if (t == s) {
        debug_server_log_thread_event(5);
        ctx->pc = 0;
        return 0;
    }
    const uint32_t s_status = ctx->read32(s + PSX_TCB_STATUS);
    if (ctx->read32(t + PSX_TCB_STATUS) != PSX_TCB_IN_USE) {
        debug_server_log_thread_event(7);
        if (saves_into(s_status)) psx_save_context_to_tcb(ctx, s, ctx->gpr[PSX_REG_RA]);   // see (4)
        return change_thread_fallback(ctx);
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (saves_into(s_status)) psx_save_context_to_tcb(ctx, s, ctx->gpr[PSX_REG_RA]);
    psx_sched_set_current_tcb(ctx, t);
    g_sched_return_tcb = s;
    psx_sched_escape_ring_note(ctx, s, t);
    debug_server_log_thread_event(8);
    psx_scheduler_escape(PSX_ESCAPE_THREAD_SWITCH, t, 0);   // restores t, see (1)
}

//---- fiber switch --------------------------------------------------------------------------------
static void fiber_start(void* parameter) { psx_thread_fiber_entry(static_cast<PsxHostThread*>(parameter)); }

// Performs an exception longjmp another fiber parked for this one, see (3).
static void perform_parked_exception_longjmp(void)
{
    if (g_pending_exception_longjmp == 0 || g_exception_owner_fiber != psx_fiber_current()) return;
    const int value = static_cast<int>(g_pending_exception_longjmp);
    g_pending_exception_longjmp = 0;
    longjmp(exception_jmpbuf, value);
}

static int change_thread_fiber(CPUState* ctx, uint32_t s, uint32_t t)
{
    ds_note_thread_switch();
    debug_server_log_thread_event(3);
    if (!psx_sched_tcb_valid(ctx, s) || !psx_sched_tcb_valid(ctx, t)) {
        debug_server_log_thread_event(4);
        return change_thread_fallback(ctx);
    }
    if (t == s) {
        debug_server_log_thread_event(5);
        g_pc0_reason = 1;
        ctx->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (s_main_fiber == nullptr) {
        s_main_fiber = psx_fiber_convert_thread();
        if (s_main_fiber == nullptr) trap_crash("psx_fiber_convert_thread failed");
    }
    void* const self = psx_fiber_current();

    PsxHostThread* rs = thread_find(s);
    if (rs == nullptr) rs = thread_alloc();
    rs->fiber = self;
    rs->tcb = s;
    rs->ctx = ctx;
    rs->owns_fiber = self != s_main_fiber;
    rs->finished = 0;

    const uint32_t s_status = ctx->read32(s + PSX_TCB_STATUS);
    if (saves_into(s_status)) psx_save_context_to_tcb(ctx, s, ctx->gpr[PSX_REG_RA]);   // see (4)
    rs->saved_pc = ctx->read32(s + PSX_TCB_PC);
    rs->saved_sp = ctx->read32(s + PSX_TCB_REGS + 4 * PSX_REG_SP);
    const bool s_live = s_status == PSX_TCB_IN_USE;
    if (!s_live) {
        debug_server_log_thread_event(6);
        if (s_status == PSX_TCB_FREE) rs->finished = 1;
    }
    if (ctx->read32(t + PSX_TCB_STATUS) != PSX_TCB_IN_USE) {
        debug_server_log_thread_event(7);
        return change_thread_fallback(ctx);
    }

    PsxHostThread* rt = thread_find(t);
    if (rt != nullptr && !rt->finished && rt->fiber != nullptr &&
        (ctx->read32(t + PSX_TCB_PC) != rt->saved_pc ||
         ctx->read32(t + PSX_TCB_REGS + 4 * PSX_REG_SP) != rt->saved_sp))
        rt->finished = 1;   // the slot was reopened for a new thread, see (6)
    if (rt != nullptr && rt->finished) {
        if (rt->fiber && rt->owns_fiber && rt->fiber != self) psx_fiber_destroy(rt->fiber);
        rt->fiber = nullptr;
    }
    if (rt == nullptr) rt = thread_alloc();
    if (rt->fiber == nullptr) {
        rt->tcb = t;
        rt->ctx = ctx;
        rt->return_fiber = nullptr;
        rt->return_tcb = 0;
        rt->owns_fiber = 1;
        rt->finished = 0;
        rt->fiber = psx_fiber_create(psx_fiber_stack_kb(), fiber_start, rt);
        if (rt->fiber == nullptr) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    rt->return_tcb = s;
    rt->return_fiber = rs->fiber;
    psx_sched_set_current_tcb(ctx, t);
    psx_restore_context_from_tcb(ctx, t);
    debug_server_log_thread_event(8);

    const FiberLocals mine = fiber_locals_take();   // see (2)
    psx_fiber_switch(rt->fiber);
    fiber_locals_put(mine);
    if (s_escape_parked && self == s_main_fiber) {   // see (3)
        s_escape_parked = 0;
        longjmp(g_scheduler_jmpbuf, 1);
    }

    // This fiber runs again: its thread is current once more.
    if (s_live && psx_sched_tcb_valid(ctx, s)) {
        psx_sched_set_current_tcb(ctx, s);
        psx_restore_context_from_tcb(ctx, s);
    }
    perform_parked_exception_longjmp();
    debug_server_log_thread_event(9);
    g_pc0_reason = 2;
    ctx->pc = 0;
    return 0;
}

void psx_threads_escape_from_fiber(void)
{
    if (s_main_fiber == nullptr || psx_fiber_current() == s_main_fiber) return;
    s_escape_parked = 1;
    psx_fiber_switch(s_main_fiber);
    trap_crash("scheduler escape came back to a BIOS thread fiber");
}

//---- the fiber start -----------------------------------------------------------------------------
void psx_thread_fiber_entry(PsxHostThread* thread)
{
    CPUState* const ctx = thread->ctx;
    debug_server_log_thread_event(10);
    psx_sched_set_current_tcb(ctx, thread->tcb);
    const uint32_t pc = restore_context(ctx, thread->tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    fiber_locals_put(FiberLocals{0, 0, 0, 0, 0, PsxCallLevel{0, 0}});   // a fresh fiber starts outside every dispatch level
    if (pc != 0) psx_dispatch(ctx, pc);

    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13);
    debug_server_log_thread_event(11);
    thread->finished = 1;
    if (thread->return_fiber != nullptr) {
        if (psx_sched_tcb_valid(ctx, thread->return_tcb)) {
            psx_sched_set_current_tcb(ctx, thread->return_tcb);
            psx_restore_context_from_tcb(ctx, thread->return_tcb);
        }
        debug_server_log_thread_event(12);
        psx_fiber_switch(thread->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

//---- ChangeThread --------------------------------------------------------------------------------
int psx_syscall_change_thread(CPUState* ctx)
{
    const bool in_exc = psx_get_in_exception() != 0;
    debug_server_log_thread_event(in_exc ? 24 : 20);
    if (in_exc) return change_thread_fallback(ctx);   // a runtime-entered exception never switches
    const uint32_t s = psx_sched_current_tcb(ctx), t = ctx->gpr[5];
    return psx_hle_scheduler_enabled() ? change_thread_hle(ctx, s, t) : change_thread_fiber(ctx, s, t);
}
