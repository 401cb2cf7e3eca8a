// psx_interrupts.h - the interrupt controller, the interrupt check point and
// exception entry/return, as the rest of the execution core calls them.
//
// I_STAT and I_MASK are held by the memory bus (it performs the guest's reads
// and writes); every change refreshes Cause bit 10 (IP2) through
// psx_irq_refresh_cause_ip2. Generated code reaches the check point at loop
// heads, calls and returns; the dispatcher at every dispatch entry and at the
// end of a top-level chain. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

//---- controller ----------------------------------------------------------------------------------
extern uint32_t i_stat;   // bits 0-10: vblank, GPU, CD-ROM, DMA, timers 0-2, SIO, SIO2, SPU, PIO
extern uint32_t i_mask;

void psx_irq_raise(uint32_t line, uint32_t detail);   // I_STAT |= 1 << line, refresh IP2
void psx_irq_refresh_cause_ip2(void);                 // Cause bit 10 = (I_STAT & I_MASK & 0x7FF) != 0
void psx_irq_set_cause_ptr(uint32_t* cause);          // remember the Cause word and refresh it
void interrupts_init(void);

//---- the check point -----------------------------------------------------------------------------
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);    // non-zero, word-aligned pc only

//---- exceptions ----------------------------------------------------------------------------------
uint32_t psx_get_in_exception(void);                  // non-zero inside a runtime-entered exception
[[noreturn]] void psx_exception_longjmp(void);        // leave the current exception level
void     psx_rfe_escape_check(CPUState* ctx);         // after every dispatch
uint32_t psx_rfe_mark_escape(void);                   // the BIOS's RFE sites; returns the in-exception flag
int      psx_restore_state_escape(void);              // 0 outside an exception; does not return inside

// Depth of host calls into guest code; snapshots are refused while positive.
void    psx_snapshot_host_call_begin(void);
void    psx_snapshot_host_call_end(void);
void    psx_snapshot_host_call_reset(void);
int32_t psx_snapshot_host_call_depth(void);
void    psx_snapshot_host_call_restore(int32_t depth);

// Execution phase for crash and freeze reports: 1 interpreter, 3 compiled game
// code called from the interpreter or nested, 4 a GP0 word in progress.
extern uint32_t g_exec_phase;
