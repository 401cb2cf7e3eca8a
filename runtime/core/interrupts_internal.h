// interrupts_internal.h - what the check point (interrupts.cpp) and exception
// entry/exit (interrupts_exception.cpp) share. Not for other subsystems.
//
// Every field below belongs to the current exception level; entry saves what
// it changes and exit puts it back, so an outer level continues unchanged.
#pragma once
#include <cstdint>

struct CPUState;

//---- exception state shared with the check point -------------------------------------------------
extern uint32_t in_exception;                    // inside a runtime-entered exception
extern int32_t  exception_nest_depth;
extern uint64_t exception_entries_total;
extern uint64_t post_exception_cooldown_until;   // no delivery before this cycle
extern uint64_t exception_reentry_blocks;

// The deferred thread switch the check point performs later.
extern uint32_t g_irq_defer_switch_pending, g_irq_defer_switch_from, g_irq_defer_switch_target;

//---- check-point latches the exception code reads ------------------------------------------------
uint32_t irq_compiled_resume_pc(void);
void     irq_set_compiled_resume_pc(uint32_t pc);
uint32_t irq_last_check_pc(void);
void     irq_latches_clear(void);   // compiled resume pc, last check pc and cycle, fast maintenance

// The resume pc of the current check: the interpreter's safe pc when it
// published one, else the compiled resume pc.
uint32_t irq_current_resume_pc(void);

// Delivers an interrupt now (the check point decided): enters the guest's
// handler and returns when the exception level has been left.
void exc_deliver(CPUState* ctx);

// Clears everything exception entry may leave behind (start-up and resync).
void exc_state_reset(void);
