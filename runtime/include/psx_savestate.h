// psx_savestate.h - what the rest of the runtime needs of machine snapshots,
// save states, rewind, the determinism self-check and the netplay front: the
// polls the interrupt check point runs at safe points, the flags the clock
// resync and the idle-loop skip read, and the netplay queries.
//
// Until the snapshot module exists runtime/standin/standin_savestate.cpp
// answers for it: nothing is ever queued, saved or loaded, the self-check is
// off and there is no netplay transport. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

//---- snapshots and save states -------------------------------------------------------------------
// Set by the snapshot loader when the CPU-timing section was present; the
// clock resync reads and clears it.
extern uint32_t g_boot_state_cpu_timing_restored;
// A save or load is queued: the check point polls at once.
extern uint32_t g_psx_savestate_pending;
// Performs a queued save or load when resume_pc is a safe dispatchable point;
// a load resumes through psx_scheduler_resume_at and does not return.
void savestate_poll(CPUState* ctx, uint32_t resume_pc);
// At game start: writes a machine snapshot to the configured boot-capture path.
void boot_state_trigger_capture(CPUState* ctx);
// The disc a multi-disc save state belongs to (0: a single-disc title).
void savestate_set_disc_scope(int disc);

//---- rewind and the self-check --------------------------------------------------------------------
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc);
bool psx_selfcheck_enabled(void);
int  psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc);

//---- netplay front ----------------------------------------------------------------------------------
int32_t  psx_netplay_active(void);
void     psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
// The scheduler's last chance when the guest program ended: a pc to resume at.
bool     psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int      psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int      psx_netplay_is_resimulating(void);
