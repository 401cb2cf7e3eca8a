// psx_scheduler.cpp - the outermost loop of guest execution and its restart
// point.
//
// Design notes
//  (1) g_scheduler_jmpbuf is valid exactly while g_in_scheduler_run is set.
//      An escape stores its record in g_sched_escape and longjmps here; the
//      host frames of every nested dispatch level are thrown away, which is
//      why nothing in the execution core owns a destructor.
//  (2) After a longjmp only globals are trusted: the loop keeps its state in
//      file statics, never in locals that live across setjmp.
//  (3) Cycles still in the batch or the local accumulator at an escape are
//      dropped; the count itself is never rewound.
//  (4) While host code runs off the guest stack (s_defer_escapes) no escape
//      may longjmp: the lobby return and the host's resume request are
//      recorded and raised by the host from the guest stack, once.
// Sections: state, escapes, the loop, guest kernel thread state.
#include "psx_scheduler.h"

#include <cstdio>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_mods.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_threads.h"

//---- state ---------------------------------------------------------------------------------------
jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape;
uint32_t g_in_scheduler_run;
uint32_t g_return_to_lobby_req;
uint32_t g_sched_return_tcb;
uint32_t g_sched_top_level_resume;
uint32_t g_sched_restore_edge_check;
PsxSchedEscapeRecord g_sched_escape_ring[PSX_SCHED_ESCAPE_RING];
uint64_t g_sched_escape_seq;

static CPUState* s_sched_ctx;   // see (2)
static uint32_t s_defer_escapes;        // see (4)
static uint32_t s_deferred_resume_pc;   // a recorded resume, 0 when none
static uint32_t s_stop_pc;              // the pc the stop named, 0 when none

//---- escapes -------------------------------------------------------------------------------------
void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t pc)
{
    if (s_defer_escapes) {
        char msg[112];
        std::snprintf(msg, sizeof msg, "scheduler: escape %u raised while host code runs off the guest stack", code);
        trap_crash(msg);
    }
    if (!g_in_scheduler_run) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "scheduler: escape %u raised outside the scheduler", code);
        trap_crash(msg);
    }
    g_sched_escape.code = code;
    g_sched_escape.target_tcb = tcb;
    g_sched_escape.resume_pc = pc;
    psx_threads_escape_from_fiber();   // the restart point belongs to the emulation thread's fiber
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_sched_escape_ring_note(CPUState* ctx, uint32_t cur_tcb, uint32_t other_tcb)
{
    PsxSchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq % PSX_SCHED_ESCAPE_RING];
    r.seq_frame = (g_sched_escape_seq & 0xFFFFFFFFu) | (static_cast<uint64_t>(s_frame_count) << 32);
    r.kind = 1;
    r.cur_tcb = cur_tcb;
    r.other_tcb = other_tcb;
    r.pad = 0;
    r.pc_ra = ctx->pc | (static_cast<uint64_t>(ctx->gpr[PSX_REG_RA]) << 32);
    r.sp = ctx->gpr[PSX_REG_SP];
    ++g_sched_escape_seq;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

void psx_scheduler_resume_at(uint32_t pc)
{
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape(PSX_ESCAPE_RESUME_AT, 0, pc);
}

void psx_scheduler_note_stop_pc(uint32_t pc) { s_stop_pc = pc; }
uint32_t psx_scheduler_stop_pc(void) { return s_stop_pc; }

void psx_request_return_to_lobby(void)
{
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run && !s_defer_escapes) psx_scheduler_escape(PSX_ESCAPE_LOBBY, 0, 0);
}

void psx_scheduler_defer_escapes(int on) { s_defer_escapes = on != 0 ? 1 : 0; }
int psx_scheduler_escapes_deferred(void) { return s_defer_escapes != 0; }

void psx_scheduler_request_resume_at(uint32_t pc)
{
    if (!s_defer_escapes) psx_scheduler_resume_at(pc);
    s_deferred_resume_pc = pc;   // checked when it is raised
}

void psx_scheduler_raise_deferred_escape(void)
{
    if (s_defer_escapes || !g_in_scheduler_run) return;
    const uint32_t pc = s_deferred_resume_pc;
    if (pc != 0) {
        s_deferred_resume_pc = 0;
        psx_scheduler_resume_at(pc);
    }
    if (g_return_to_lobby_req) psx_scheduler_escape(PSX_ESCAPE_LOBBY, 0, 0);
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req != 0; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }
int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume != 0; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

//---- the loop ------------------------------------------------------------------------------------
// Everything the dispatch levels left behind is reset on arrival by longjmp.
static void sched_after_escape(void)
{
    psx_snapshot_host_call_reset();
    mod_runtime_function_entry_context_restore(nullptr);
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_psx_call_level = PsxCallLevel{0, 0};
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_cyc_plain_refresh();
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);   // see (3)
}

// Picks the pc the next top-level dispatch starts at.
static void sched_choose_pc(CPUState* ctx)
{
    if (g_sched_escape.code == PSX_ESCAPE_RESUME_AT && g_sched_escape.resume_pc != 0) {
        g_sched_escape.code = PSX_ESCAPE_NONE;
        ctx->pc = g_sched_escape.resume_pc;
        psx_irq_arm_compiled_resume_pc(ctx->pc);
        if (g_sched_restore_edge_check) {
            g_sched_restore_edge_check = 0;
            psx_check_interrupts_dispatch_entry(ctx, ctx->pc);
        }
        return;
    }
    const uint32_t tcb = psx_sched_current_tcb(ctx);
    if (psx_sched_tcb_valid(ctx, tcb)) {
        const uint32_t pc = psx_restore_context_from_tcb(ctx, tcb);
        if (!psx_is_dispatchable(pc)) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
            trap_crash(msg);
        }
        ctx->pc = pc;
    }
    g_sched_escape.code = PSX_ESCAPE_NONE;
}

int psx_scheduler_run(CPUState* ctx)
{
    s_sched_ctx = ctx;
    s_stop_pc = 0;
    g_in_scheduler_run = 1;
    g_sched_escape.code = PSX_ESCAPE_NONE;
    for (;;) {
        if (setjmp(g_scheduler_jmpbuf) != 0) sched_after_escape();
        CPUState* const c = s_sched_ctx;
        const uint32_t code = g_sched_escape.code;
        if (code == PSX_ESCAPE_END || code == PSX_ESCAPE_LOBBY) {
            g_in_scheduler_run = 0;
            return static_cast<int>(code);
        }
        if (code == PSX_ESCAPE_FATAL) trap_crash("scheduler: structured FATAL escape");
        sched_choose_pc(c);

        psx_dispatch(c, c->pc);

        // The switched-to thread's chain ended: switch back to the thread
        // that handed over to it.
        const uint32_t back = g_sched_return_tcb;
        const uint32_t cur = psx_sched_current_tcb(c);
        if (psx_sched_tcb_valid(c, back) && back != cur) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(c, back);
            g_sched_escape.code = PSX_ESCAPE_THREAD_SWITCH;
            g_sched_escape.target_tcb = back;
            g_sched_escape.resume_pc = 0;
            psx_sched_escape_ring_note(c, cur, back);
            continue;
        }
        uint32_t recovered = 0;
        if (psx_netplay_rb_recover_null_pc(c, &recovered) && recovered != 0) {
            g_sched_escape.code = PSX_ESCAPE_RESUME_AT;
            g_sched_escape.target_tcb = 0;
            g_sched_escape.resume_pc = recovered;
            continue;
        }
        g_sched_escape.code = PSX_ESCAPE_END;
        g_in_scheduler_run = 0;
        return 0;
    }
}

//---- guest kernel thread state -------------------------------------------------------------------
uint32_t psx_sched_current_tcb(CPUState* ctx)
{
    const uint32_t pcb = ctx->read32(0x108);
    return pcb ? ctx->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb)
{
    const uint32_t pcb = ctx->read32(0x108);
    if (pcb) ctx->write32(pcb, tcb);
}

int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb)
{
    const uint32_t base = ctx->read32(0x110), size = ctx->read32(0x114);
    if (base == 0 || size == 0) return 0;
    const uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_BYTES == 0;
}
