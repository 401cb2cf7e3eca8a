// interrupts.cpp - the interrupt controller (Cause IP2 from I_STAT & I_MASK),
// the controller's own scheduled events (vertical blank, SPU sample event)
// and the interrupt check point where generated code, the interpreter and the
// dispatcher let the machine catch up and the guest take an interrupt.
//
// Design notes
//  (1) The common outcomes of a check -- nothing pending, or pending but
//      masked by SR -- return after a fold and a few compares; the host polls
//      run on every full check but only every 16,384th fast one. Work that
//      waits for a safe point (a queued save or load, a due rewind capture or
//      load, the self-check's snapshot or reload) is polled at the entry of
//      every check outside an exception instead, so a guest that spends its
//      frames waiting inside a nested call still reaches one.
//  (2) The scheduled events never run inside a runtime-entered exception: a
//      vblank due there waits for the exit, so a handler never sees a second
//      frame begin under it.
//  (3) A memory-card exchange in progress holds the vblank while the serial
//      port keeps making progress; ten frames without progress release it.
//  (4) Delivery itself (entry, the handler, exit) is interrupts_exception.cpp.
//  (5) The quick check (psx_check_interrupts_quick) is the check's fast paths
//      with nothing left to decide: it counts exactly what they count and
//      makes the same polls on schedule (it declines when they are due, so
//      the full check makes them), but it leaves the open cycle batch open.
//      Folding the batch early changes neither the cycle count nor when the
//      devices are stepped (they are stepped when the count plus the batch
//      reaches the deadline, however the charges were folded), and the quick
//      check declines whenever folding would reach the deadline; keeping the
//      batch open spares the next charge the opening of a new one.
//      Inside an exception with interrupts off the check only counts its
//      entry (no poll, no scheduled event, no delivery), and so does the
//      quick check there.
//  (6) psx_irq_pump_quick_repeat_n is k rounds of quick checks at a loop's
//      transfer pcs, with nothing but the clock moving between them (a guest
//      loop that only waits): it counts what those passes count, and stops
//      before the polls come due and before a round that could find a pc
//      checked at that very cycle. The caller keeps the clock short of the
//      service deadline.
// Sections: state, services, controller, scheduled events, SPU sample event,
// next-event query, delivery test, the check point, latches, init and resync,
// diagnostics, snapshot.
#include "psx_counter.h"
#include "psx_interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts_internal.h"
#include "devices/psx_video_timing.h"
#include "gpu/gpu.h"
#include "pst_bytes.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"

//---- state ---------------------------------------------------------------------------------------
static uint32_t* s_cause_ptr;
static PsxMidframeAudioPump s_midframe_audio_pump;

static uint32_t cycles_since_vblank;
static uint32_t last_sio_seq_seen;
static uint64_t last_sio_progress_cycle;

static uint32_t s_compiled_interrupt_resume_pc;
static uint32_t s_last_interrupt_check_pc;

// The quick path's counters live in one exported record, so translated code
// can take the commonest quick pass inline (psx_gen_check); the names below
// are the ones this file has always used.
PsxIrqQuickPath g_psx_irq_quick_path = {~0ull, 0, 0, 0};
static uint64_t& s_last_interrupt_check_cycle = g_psx_irq_quick_path.last_check_cycle;
static uint64_t& s_irq_path_entry = g_psx_irq_quick_path.entries;
static uint64_t& s_irq_path_fast_none = g_psx_irq_quick_path.fast_none;
static uint32_t& s_fast_maintenance = g_psx_irq_quick_path.fast_maintenance;

static uint64_t total_checks;
static uint32_t dispatch_count;   // full checks since the last vblank

static uint64_t s_irq_path_fast_sr, s_irq_path_eval;
static uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;
static uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
static uint16_t s_last;          // last no-delivery reason
static uint32_t s_last_istat;    // I_STAT last written to the event ring

static int32_t s_spu_sample_mode = -1;   // PSX_SPU_SAMPLE_EVENTS, read once

uint32_t g_irq_defer_switch_pending, g_irq_defer_switch_from, g_irq_defer_switch_target;

uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count, g_vblank_raise_count;
uint64_t g_spu_sample_deadline_queries, g_spu_sample_enabled_queries, g_spu_sample_ctrl_rejects,
    g_spu_sample_pump_null_rejects, g_spu_sample_mode_rejects, g_spu_sample_service_checks,
    g_spu_sample_enabled_services, g_spu_sample_service_pumps, g_spu_sample_raw_boundaries,
    g_spu_sample_deferred_mismatches;
uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta, g_spu_sample_last_service_phase;

static constexpr uint32_t SPU_SAMPLE_CYCLES = 768;
static constexpr uint32_t POLL_EVERY_MASK = PSX_IRQ_POLL_EVERY_MASK;   // every 16,384th pass
static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;

//---- controller ----------------------------------------------------------------------------------
void psx_irq_refresh_cause_ip2(void)
{
    psx_irq_gen_gates_refresh();   // a pending interrupt is one of its gates
    if (s_cause_ptr == nullptr) return;
    if (i_stat & i_mask & 0x7FF) *s_cause_ptr |= 0x400;
    else *s_cause_ptr &= ~0x400u;
}

void psx_irq_set_cause_ptr(uint32_t* cause)
{
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_raise(uint32_t line, uint32_t detail)
{
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

void psx_set_midframe_audio_pump(PsxMidframeAudioPump pump) { s_midframe_audio_pump = pump; }

//---- scheduled events ----------------------------------------------------------------------------
// Remembers when the serial port last moved a byte (its sequence changed).
static void note_sio_progress(void)
{
    const uint32_t seq = sio_get_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

static void run_scheduled_events(void)
{
    const uint32_t frame = g_psx_vblank_cycles;
    if (frame == 0) return;
    while (cycles_since_vblank >= frame) {
        if (sio_card_protocol_active()) {                         // see (3)
            const uint64_t now = psx_get_cycle_count();
            const uint64_t since = now > last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
            if (since < 10ull * frame) return;
        }
        cycles_since_vblank -= frame;
        dispatch_count = 0;
        const uint64_t now = psx_get_cycle_count();
        event_ring_record_aux(PSX_EV_DEQ, 0, static_cast<int32_t>(now));            // the vblank fired
        event_ring_record_aux(PSX_EV_ENQ, 0, static_cast<int32_t>(now + frame));    // and the next one is due
        i_stat |= 1;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        ++g_vblank_raise_count;
        event_ring_record(PSX_EV_ISTAT_RAISE, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

void interrupts_advance_cycles(uint32_t cycles)
{
    cycles_since_vblank += cycles;
    note_sio_progress();
    if (!in_exception) run_scheduled_events();   // see (2)
}

void interrupts_service_scheduled_events(void)
{
    note_sio_progress();
    if (!in_exception) run_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank(void)
{
    return cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { cycles_since_vblank = cycles; }

//---- SPU sample event ----------------------------------------------------------------------------
int psx_spu_sample_events_parse(const char* value) { return (value != nullptr && std::strcmp(value, "0") == 0) ? 0 : 1; }

// Live when switched on, a pump is installed and the SPU is enabled (SPUCNT bit 6).
static bool spu_sample_live(void)
{
    if (s_spu_sample_mode < 0) s_spu_sample_mode = psx_spu_sample_events_parse(std::getenv("PSX_SPU_SAMPLE_EVENTS"));
    if (!s_spu_sample_mode) {
        ++g_spu_sample_mode_rejects;
        return false;
    }
    if (s_midframe_audio_pump == nullptr) {
        ++g_spu_sample_pump_null_rejects;
        return false;
    }
    if (!(spu_ctrl_read() & 0x40)) {
        ++g_spu_sample_ctrl_rejects;
        return false;
    }
    return true;
}

uint32_t psx_spu_sample_event_cycles_to_next(void)
{
    ++g_spu_sample_deadline_queries;
    if (!spu_sample_live()) return NO_EVENT;
    ++g_spu_sample_enabled_queries;
    const uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % SPU_SAMPLE_CYCLES);
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = SPU_SAMPLE_CYCLES - phase;
    return SPU_SAMPLE_CYCLES - phase;
}

void psx_spu_sample_event_service(void)
{
    ++g_spu_sample_service_checks;
    if (!spu_sample_live()) return;
    ++g_spu_sample_enabled_services;
    const uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % SPU_SAMPLE_CYCLES);
    g_spu_sample_last_service_phase = phase;
    if (phase != 0) {
        ++g_spu_sample_deferred_mismatches;   // stepped between boundaries: nothing due
        return;
    }
    ++g_spu_sample_raw_boundaries;
    ++g_spu_sample_service_pumps;
    s_midframe_audio_pump();
}

//---- next-event query ----------------------------------------------------------------------------
static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t cycles_to_next_event(void)
{
    const PsxDeviceOps* d = g_psx_devices;
    const uint32_t m = i_mask;
    uint32_t r = (m & 1) ? d->interrupts_cycles_to_vblank() : NO_EVENT;
    r = min_u32(r, d->timers_cycles_to_irq(m));
    r = min_u32(r, d->cdrom_cycles_to_irq(m));
    r = min_u32(r, dma_cycles_to_irq(m));
    r = min_u32(r, d->sio_cycles_to_irq(m));
    return r;
}

//---- delivery test -------------------------------------------------------------------------------
static inline uint32_t sr_of(const CPUState* ctx) { return ctx->cop0[PSX_COP0_SR]; }
static inline uint32_t soft_pending(const CPUState* ctx) { return ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300; }

bool psx_interrupt_delivery_needed(CPUState* ctx)
{
    if (g_psx_guest_time_frozen) return false;
    if (g_irq_defer_switch_pending) {
        ++s_need_defer;
        return true;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_skip_none;
        return false;
    }
    if ((sr_of(ctx) & 0x401) != 0x401) {
        ++s_skip_sr;
        return false;
    }
    if (psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return false;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++s_skip_nested;
        return false;
    }
    ++s_need_irq;
    return true;
}

//---- the check point -----------------------------------------------------------------------------
uint32_t irq_current_resume_pc(void) { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }

static void set_reason(uint16_t reason)
{
    if (reason != s_last && reason >= 513 && reason <= 516) event_ring_record(PSX_EV_IRQ_GATE, reason - 512);
    s_last = reason;
}

// The host polls (save states, netplay, self-check, rewind, debug server).
static void run_polls(CPUState* ctx, uint32_t pc)
{
    savestate_poll(ctx, pc);
    psx_netplay_poll_snap(ctx, pc);
    psx_selfcheck_poll(ctx, pc);
    psx_rewind_poll(ctx, pc);
    debug_server_poll();
}

// Fast-path bookkeeping: the polls every 16,384th pass or with a save queued.
static void fast_maintenance(CPUState* ctx)
{
    const uint32_t prev = s_fast_maintenance++;
    if ((prev & POLL_EVERY_MASK) == POLL_EVERY_MASK || (g_psx_savestate_pending != 0))
        run_polls(ctx, s_compiled_interrupt_resume_pc);
}

// The polls of work waiting for a safe point, at the entry of a check outside
// an exception, with the resume PC of the check, see (1).
static void entry_polls(CPUState* ctx)
{
    const uint32_t pc = irq_current_resume_pc();
    if (g_psx_savestate_pending != 0) savestate_poll(ctx, pc);
    if ((g_psx_state_poll_due & PSX_STATE_POLL_SELFCHECK) != 0) psx_selfcheck_poll(ctx, pc);
    if ((g_psx_state_poll_due & PSX_STATE_POLL_REWIND) != 0) psx_rewind_poll(ctx, pc);
}

static void note_check(uint32_t pc)
{
    s_last_interrupt_check_pc = pc;
    s_last_interrupt_check_cycle = psx_get_cycle_count();
    ++g_ls_suppress_record;
    psx_irq_gen_gates_refresh();
    psx_counter_add(total_checks, uint64_t{1});
}

// A deferred thread switch, performed at a full check outside an exception.
static void try_deferred_switch(CPUState* ctx)
{
    if (!g_irq_defer_switch_pending || !psx_hle_scheduler_enabled()) return;
    const uint32_t from = g_irq_defer_switch_from, to = g_irq_defer_switch_target;
    if (from == 0 || to == 0) return;
    if (psx_sched_current_tcb(ctx) != from) {
        g_irq_defer_switch_pending = 0;   // the source is no longer running: drop it
        psx_irq_gen_gates_refresh();
        return;
    }
    const uint32_t pc = s_last_interrupt_check_pc;
    if (pc == 0 || (pc & 3) || !psx_is_dispatchable(pc) || g_cosim_dirty_pump_site != 0) return;
    if (overlay_loader_shadow_native_thread_switch_bail()) return;
    g_irq_defer_switch_pending = 0;
    psx_irq_gen_gates_refresh();
    psx_sched_save_context(ctx, from, pc);
    psx_sched_set_current_tcb(ctx, to);
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_escape(PSX_ESCAPE_THREAD_SWITCH, to, 0);
}

// The delivery decision (after a full check or on the direct path).
static void decide(CPUState* ctx)
{
    if (i_stat != s_last_istat) {
        event_ring_record_aux(PSX_EV_ISTAT_CHANGE, 0, static_cast<int32_t>(i_stat));
        s_last_istat = i_stat;
    }
    ++s_irq_path_eval;
    const uint32_t pending = i_stat & i_mask, sw = soft_pending(ctx);
    if (sw == 0 && pending == 0) {
        set_reason(0);
        return;
    }
    const uint32_t sr = sr_of(ctx);
    if (in_exception) {
        const bool depth = exception_nest_depth >= 2, rfe = g_rfe_escape_pending != 0, esc = g_exc_escape_reason != 0;
        if (depth || rfe || esc) {
            g_nestgate_depth += depth;
            g_nestgate_rfepend += rfe;
            g_nestgate_escreason += esc;
            psx_counter_add(exception_reentry_blocks, uint64_t{1});
            set_reason(513);
            return;
        }
        if (!(sr & 1)) {
            ++g_nestgate_iec;
            set_reason(513);
            return;
        }
    }
    if (post_exception_cooldown_until != 0) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            set_reason(514);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!(sr & 1)) {
        set_reason(515);
        return;
    }
    if (!((pending && (sr & 0x400)) || (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300))) {
        set_reason(516);
        return;
    }
    set_reason(256);
    exc_deliver(ctx);
}

static void full_check(CPUState* ctx)
{
    note_check(irq_current_resume_pc());
    if ((total_checks & POLL_EVERY_MASK) == 0) debug_server_poll();
    note_sio_progress();
    if (in_exception) {
        if ((i_stat & i_mask) == 0) psx_idle_note_check(ctx, s_last_interrupt_check_pc);
        decide(ctx);
        return;
    }
    run_scheduled_events();
    if ((i_stat & i_mask) == 0 && soft_pending(ctx) == 0) psx_idle_note_check(ctx, s_last_interrupt_check_pc);
    savestate_poll(ctx, s_last_interrupt_check_pc);
    psx_netplay_poll_snap(ctx, s_last_interrupt_check_pc);
    psx_selfcheck_poll(ctx, s_last_interrupt_check_pc);
    psx_rewind_poll(ctx, s_last_interrupt_check_pc);
    try_deferred_switch(ctx);
    psx_counter_add(dispatch_count, uint32_t{1});
    decide(ctx);
}

static void direct_delivery(CPUState* ctx)
{
    note_check(irq_current_resume_pc());
    if ((total_checks & POLL_EVERY_MASK) == 0 || (g_psx_savestate_pending != 0)) run_polls(ctx, s_last_interrupt_check_pc);
    decide(ctx);
}

static void check_body(CPUState* ctx)
{
    psx_cyc_batch_flush();
    if (!in_exception && (g_psx_savestate_pending | g_psx_state_poll_due) != 0) entry_polls(ctx);
    if (in_exception) {
        ++s_irq_path_entry;
        if (sr_of(ctx) & 1) full_check(ctx);
        return;
    }
    ++s_irq_path_entry;
    const uint32_t pending = i_stat & i_mask;
    if (!g_irq_defer_switch_pending && pending != 0 && (sr_of(ctx) & 0x401) != 0x401) {
        ++s_irq_path_fast_sr;                                      // pending but masked by SR
        fast_maintenance(ctx);
        return;
    }
    if (!g_irq_defer_switch_pending && soft_pending(ctx) == 0 && pending == 0) {
        if (psx_idle_skip_is_enabled()) {
            s_last_interrupt_check_pc = irq_current_resume_pc();
            s_last_interrupt_check_cycle = psx_get_cycle_count();
            psx_idle_note_check(ctx, s_last_interrupt_check_pc);
            if (g_irq_defer_switch_pending) return full_check(ctx);
            if (i_stat & i_mask) return direct_delivery(ctx);
        }
        ++s_irq_path_fast_none;                                    // nothing pending
        fast_maintenance(ctx);
        return;
    }
    if (g_irq_defer_switch_pending || pending == 0) full_check(ctx);
    else direct_delivery(ctx);
}

// A check made while lockstep records are suppressed uses one of them up.
static inline void ls_suppressed_check(void)
{
    if (g_ls_suppress_record > 0) {
        --g_ls_suppress_record;
        psx_irq_gen_gates_refresh();
    }
}

void psx_check_interrupts(CPUState* ctx)
{
    if (g_psx_guest_time_frozen) return;
    check_body(ctx);
    ls_suppressed_check();
}

// The check inside an exception with interrupts off, see (5): its entry is
// counted, as check_body counts it, and nothing else is done.
static inline bool quick_in_exception(CPUState* ctx)
{
    if (g_psx_cyc_local_acc != nullptr || (sr_of(ctx) & 1)) return false;
    if (g_psx_cyc_batch != 0 && psx_cycle_count + g_psx_cyc_batch >= psx_next_service_cycle) return false;
    ++s_irq_path_entry;
    ls_suppressed_check();
    return true;
}

// See (5).
bool psx_check_interrupts_quick(CPUState* ctx)
{
    if (g_psx_guest_time_frozen) return true;   // the check returns at once
    if (in_exception) return quick_in_exception(ctx);
    if (g_psx_savestate_pending | g_psx_state_poll_due | g_irq_defer_switch_pending) return false;
    if (g_psx_cyc_local_acc != nullptr) return false;
    if (g_psx_cyc_batch != 0 && psx_cycle_count + g_psx_cyc_batch >= psx_next_service_cycle) return false;
    if ((s_fast_maintenance & POLL_EVERY_MASK) == POLL_EVERY_MASK) return false;   // the polls are due
    const uint32_t pending = i_stat & i_mask, sr = sr_of(ctx);
    if (pending != 0) {
        if ((sr & 0x401) == 0x401) return false;   // deliverable: the full check
        ++s_irq_path_fast_sr;
    } else {
        if (soft_pending(ctx) != 0 || g_idle_skip_enabled != 0) return false;   // -1 (unread) included
        ++s_irq_path_fast_none;
    }
    ++s_irq_path_entry;
    ++s_fast_maintenance;
    ls_suppressed_check();
    return true;
}

uint32_t psx_irq_pump_quick_repeat_n(const CPUState* ctx, const uint32_t* pcs, uint32_t npcs, uint32_t step,
                                     uint32_t max)
{
    if (g_psx_guest_time_frozen || step == 0 || npcs == 0) return 0;
    if (g_psx_cyc_local_acc != nullptr) return 0;
    const uint32_t pending = i_stat & i_mask, sr = sr_of(ctx);
    uint64_t k = max;
    if (in_exception) {   // see (5): no polls, only the entries counted
        if (sr & 1) return 0;
    } else {
        if (g_psx_savestate_pending | g_psx_state_poll_due | g_irq_defer_switch_pending) return 0;
        if (pending != 0 ? (sr & 0x401) == 0x401 : (soft_pending(ctx) != 0 || g_idle_skip_enabled != 0)) return 0;
        // The polls come due after this many passes. (A waiting loop has one or
        // two check pcs and steps two cycles a round: those skip the divisions,
        // which took a third of this function's time.)
        const uint32_t to_polls = POLL_EVERY_MASK - (s_fast_maintenance & POLL_EVERY_MASK);
        const uint64_t due = npcs == 1 ? to_polls : npcs == 2 ? to_polls >> 1 : to_polls / npcs;
        if (due < k) k = due;
    }
    // A pass at the cycle of the last check for its pc takes the pump's
    // other path: stop short of the round that could meet it.
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    for (uint32_t i = 0; i < npcs; i++) {
        if (((pcs[i] ^ s_last_interrupt_check_pc) & 0x1FFFFFFF) == 0 && s_last_interrupt_check_cycle > now) {
            const uint64_t gap = s_last_interrupt_check_cycle - now - 1;
            const uint64_t before = step == 2 ? gap >> 1 : gap / step;
            if (before < k) k = before;
        }
    }
    if (k == 0) return 0;
    const uint64_t passes = k * npcs;
    s_irq_path_entry += passes;
    if (!in_exception) {
        if (pending != 0) s_irq_path_fast_sr += passes;
        else s_irq_path_fast_none += passes;
        s_fast_maintenance += static_cast<uint32_t>(passes);
    }
    if (g_ls_suppress_record > 0) {
        g_ls_suppress_record = static_cast<uint64_t>(g_ls_suppress_record) > passes
                                   ? g_ls_suppress_record - static_cast<int32_t>(passes)
                                   : 0;
        psx_irq_gen_gates_refresh();
    }
    return static_cast<uint32_t>(k);
}

bool psx_irq_pump_quick(CPUState* ctx, uint32_t pc)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;   // psx_get_cycle_count: no accumulator here
    if (g_psx_cyc_local_acc == nullptr && now == s_last_interrupt_check_cycle &&
        ((pc ^ s_last_interrupt_check_pc) & 0x1FFFFFFF) == 0)
        return true;   // checked at this cycle for this pc already
    return psx_check_interrupts_quick(ctx);
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc)
{
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    psx_check_interrupts(ctx);
    s_compiled_interrupt_resume_pc = saved;
}

bool psx_interrupts_checked_at_current_cycle(uint32_t pc)
{
    return psx_get_cycle_count() == s_last_interrupt_check_cycle &&
           (pc & 0x1FFFFFFF) == (s_last_interrupt_check_pc & 0x1FFFFFFF);
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc)
{
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

//---- latches -------------------------------------------------------------------------------------
void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    if (pc == 0 || (pc & 3)) return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

void psx_irq_clear_resume_latches(void)
{
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
}

uint32_t irq_compiled_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
void irq_set_compiled_resume_pc(uint32_t pc) { s_compiled_interrupt_resume_pc = pc; }
uint32_t irq_last_check_pc(void) { return s_last_interrupt_check_pc; }

void irq_latches_clear(void)
{
    psx_irq_clear_resume_latches();
    s_fast_maintenance = 0;
}

//---- init and resync -----------------------------------------------------------------------------
void interrupts_init(void)
{
    dispatch_count = 0;
    i_stat = 0;
    i_mask = 0;
    total_checks = 0;
    cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
    last_sio_seq_seen = sio_get_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
    g_irq_defer_switch_pending = g_irq_defer_switch_from = g_irq_defer_switch_target = 0;
    psx_irq_gen_gates_refresh();
    irq_latches_clear();
    g_dirty_safe_resume_pc = 0;
    s_last = 0;
    s_last_istat = 0;
    exc_state_reset();
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore(void)
{
    dispatch_count = 0;
    last_sio_seq_seen = sio_get_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
    g_irq_defer_switch_pending = g_irq_defer_switch_from = g_irq_defer_switch_target = 0;
    psx_irq_gen_gates_refresh();
    g_dirty_safe_resume_pc = 0;
    exc_state_reset();
    irq_latches_clear();
    total_checks = 0;
    g_ls_suppress_record = 0;
    psx_irq_gen_gates_refresh();
    gpu_vblank_clear_deferred_present();
    psx_irq_refresh_cause_ip2();
}

//---- diagnostics ---------------------------------------------------------------------------------
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return s_fast_maintenance; }
uint16_t psx_interrupt_last_reason(void) { return s_last; }

void psx_interrupt_nestgate_diag(uint64_t* depth, uint64_t* rfepend, uint64_t* escreason, uint64_t* iec)
{
    if (depth) *depth = g_nestgate_depth;
    if (rfepend) *rfepend = g_nestgate_rfepend;
    if (escreason) *escreason = g_nestgate_escreason;
    if (iec) *iec = g_nestgate_iec;
}

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint64_t* cooldown_left,
                         uint64_t* exc_entries, uint64_t* reentry_blocks)
{
    const uint64_t now = psx_get_cycle_count();
    if (checks) *checks = psx_counter_read(total_checks);
    if (dispatches) *dispatches = psx_counter_read(dispatch_count);
    if (in_exc) *in_exc = psx_counter_read(in_exception);
    if (cooldown_left) *cooldown_left = post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
    if (exc_entries) *exc_entries = psx_counter_read(exception_entries_total);
    if (reentry_blocks) *reentry_blocks = psx_counter_read(exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested)
{
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* eval, uint64_t* delivered)
{
    if (entry) *entry = s_irq_path_entry;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none;
    if (total) *total = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (delivered) *delivered = g_irq_deliver_count;
}

void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exc)
{
    if (since_vblank) *since_vblank = cycles_since_vblank;
    if (in_exc) *in_exc = in_exception;
}

static inline uint64_t fnv1a_bytes(uint64_t h, uint64_t v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

uint64_t interrupts_cosim_hash(uint64_t h)
{
    h = fnv1a_bytes(h, cycles_since_vblank, 4);
    h = fnv1a_bytes(h, last_sio_progress_cycle, 8);
    return fnv1a_bytes(h, in_exception & 0xFF, 1);
}

//---- snapshot ------------------------------------------------------------------------------------
int interrupts_snapshot_write(uint8_t* dst)
{
    PstWriter w = pst_writer(dst, PSX_INTERRUPTS_SNAPSHOT_BYTES);
    return pst_w_u32(&w, i_stat) && pst_w_u32(&w, i_mask) && pst_w_u32(&w, cycles_since_vblank);
}

// The vblank runs late only while a memory-card exchange holds it, see (3):
// ten frames without the serial port's progress release it, and one exchange
// takes less than a frame. A counter past 32 frames never came from this
// scheduler, and every frame of it would be raised back to back after a load.
static constexpr uint32_t IRQ_SINCE_VBLANK_LIMIT = 32 * PSX_PAL_CYCLES_PER_FRAME;

static int irq_parse(const uint8_t* src, uint32_t size, uint32_t* stat, uint32_t* mask, uint32_t* since, char* err,
                     size_t err_cap)
{
    if (src == nullptr || (size != PSX_INTERRUPTS_SNAPSHOT_BYTES && size != 8)) {
        if (err != nullptr && err_cap > 0)
            std::snprintf(err, err_cap, "length %u, want 8 or %u", size, PSX_INTERRUPTS_SNAPSHOT_BYTES);
        return 0;
    }
    PstReader r = pst_reader(src, size);
    *since = 0;
    pst_r_u32(&r, stat);
    pst_r_u32(&r, mask);
    if (size == PSX_INTERRUPTS_SNAPSHOT_BYTES) pst_r_u32(&r, since);
    if (*since > IRQ_SINCE_VBLANK_LIMIT) {
        if (err != nullptr && err_cap > 0)
            std::snprintf(err, err_cap, "cycles since the vblank %u, want at most %u", *since, IRQ_SINCE_VBLANK_LIMIT);
        return 0;
    }
    return 1;
}

int interrupts_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap)
{
    uint32_t stat, mask, since;
    return irq_parse(src, size, &stat, &mask, &since, err, err_cap);
}

int interrupts_snapshot_read(const uint8_t* src, uint32_t size)
{
    uint32_t stat, mask, since;
    if (!irq_parse(src, size, &stat, &mask, &since, nullptr, 0)) return 0;
    i_stat = stat;
    i_mask = mask;
    cycles_since_vblank = since;
    psx_irq_refresh_cause_ip2();
    return 1;
}
