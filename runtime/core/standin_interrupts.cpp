// standin_interrupts.cpp - neutral stand-in for the interrupt controller's
// scheduled events, the interrupt check point and exception entry, until the
// interrupt module exists.
//
// Cause IP2 follows I_STAT & I_MASK exactly; nothing schedules a vblank or an
// SPU sample event; the check point only folds pending cycles into the clock
// and never delivers, so the guest is never inside a runtime-entered
// exception. The interrupt module replaces this file.
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

static uint32_t* s_cause_ptr;
static uint32_t  s_cycles_since_vblank;
static uint32_t  s_compiled_interrupt_resume_pc;
static uint32_t  s_last_interrupt_check_pc;
static int32_t   s_snapshot_host_call_depth;
uint32_t g_exec_phase;

//---- controller ----------------------------------------------------------------------------------
void psx_irq_refresh_cause_ip2(void)
{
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

void interrupts_init(void)
{
    i_stat = 0;
    i_mask = 0;
    s_cycles_since_vblank = 0;
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
}

//---- the runtime's own events --------------------------------------------------------------------
void interrupts_advance_cycles(uint32_t cycles) { s_cycles_since_vblank += cycles; }
uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFF; }
void interrupts_service_scheduled_events(void) {}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFF; }
void psx_spu_sample_event_service(void) {}

//---- the check point -----------------------------------------------------------------------------
void psx_check_interrupts(CPUState*)
{
    if (g_psx_guest_time_frozen) return;
    psx_cyc_batch_flush();
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc)
{
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    psx_check_interrupts(ctx);
    s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }

void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    if (pc == 0 || (pc & 3)) return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

//---- exceptions ----------------------------------------------------------------------------------
uint32_t psx_get_in_exception(void) { return 0; }
void psx_exception_longjmp(void) { psx_fatal_halt("exception exit requested outside an exception"); }
void psx_rfe_escape_check(CPUState*) {}
uint32_t psx_rfe_mark_escape(void) { return 0; }
int psx_restore_state_escape(void) { return 0; }

void psx_snapshot_host_call_begin(void) { ++s_snapshot_host_call_depth; }
void psx_snapshot_host_call_end(void)
{
    if (s_snapshot_host_call_depth > 0) --s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }
int32_t psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(int32_t depth) { s_snapshot_host_call_depth = depth; }
