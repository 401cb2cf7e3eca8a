// irq_gen_gates.cpp - the one word translated code reads in place of the
// rare gates of the interrupt pump's quick pass at a transfer.
//
// The inline pass (psx_gen_quick_pass) may decline anything: the pump then
// decides as it always does. So the word must never read 0 while one of
// its gates holds, and each gate's writers recompute it right after they
// write. A word that reads non-zero while nothing holds costs only the
// slower path.
#include "psx_interrupts.h"

#include "interrupts_internal.h"
#include "psx_cycles.h"
#include "psx_lockstep.h"
#include "psx_savestate.h"

uint32_t g_psx_irq_gen_gates = 1;   // the idle skip starts unread

void psx_irq_gen_gates_refresh(void)
{
    g_psx_irq_gen_gates = (g_psx_guest_time_frozen | in_exception | g_psx_savestate_pending | g_psx_state_poll_due |
                           g_irq_defer_switch_pending | (uint32_t)g_ls_suppress_record | (i_stat & i_mask)) != 0 ||
                          g_idle_skip_enabled != 0 || g_psx_cyc_local_acc != nullptr || g_psx_precise_slice != 0;
}
