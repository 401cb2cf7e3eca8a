// psx_scheduler.h - the outermost loop of guest execution, its restart point
// and escapes, and the guest traps that generated code raises.
//
// psx_scheduler_run dispatches the guest until the top-level chain ends.
// Thread switches, resumes at a pc (state loads, rewind, self-check) and a
// return to the lobby escape to g_scheduler_jmpbuf by longjmp, throwing away
// the host frames of every nested dispatch level; nothing in those frames may
// own a destructor. Fatal traps write their message to "psx_crash.txt" in the
// working directory and end the process through psx_fatal_halt. Emulation
// thread only.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- escapes -------------------------------------------------------------------------------------
PSX_ENUM_U32 {
    PSX_ESCAPE_NONE = 0,
    PSX_ESCAPE_THREAD_SWITCH = 1,   // restore the thread whose TCB is current
    PSX_ESCAPE_RESUME_AT = 2,       // pc = the record's resume pc
    PSX_ESCAPE_END = 3,
    PSX_ESCAPE_LOBBY = 4,
    PSX_ESCAPE_FATAL = 5,
};

typedef struct PsxSchedEscape {
    uint32_t code;
    uint32_t target_tcb;   // guest address
    uint32_t resume_pc;
} PsxSchedEscape;

extern jmp_buf g_scheduler_jmpbuf;       // valid while g_in_scheduler_run is set
extern PsxSchedEscape g_sched_escape;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_return_to_lobby_req;
extern uint32_t g_sched_return_tcb;      // TCB to switch back to when the switched-to thread ends
extern uint32_t g_sched_top_level_resume;
extern uint32_t g_sched_restore_edge_check;

// One thread-switch escape: sequence in the low half of seq_frame, frame count
// in the high half; pc_ra holds pc (low) and $ra (high).
typedef struct PsxSchedEscapeRecord {
    uint64_t seq_frame;
    uint32_t kind, cur_tcb, other_tcb, pad;
    uint64_t pc_ra;
    uint32_t sp;
} PsxSchedEscapeRecord;
#ifdef __cplusplus
inline constexpr uint32_t PSX_SCHED_ESCAPE_RING = 256;
#else
#define PSX_SCHED_ESCAPE_RING 256u
#endif
extern PsxSchedEscapeRecord g_sched_escape_ring[PSX_SCHED_ESCAPE_RING];
extern uint64_t g_sched_escape_seq;

// Returns 0 when the guest program ends and 4 after a return to the lobby.
int psx_scheduler_run(CPUState* ctx);

// Raises escape {code, tcb, pc} to the scheduler's restart point. Does not
// return; outside the scheduler it is a fatal error.
PSX_NORETURN void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t pc);
// Records a thread-switch escape in the escape ring.
void psx_sched_escape_ring_note(CPUState* ctx, uint32_t cur_tcb, uint32_t other_tcb);

PSX_NORETURN void psx_scheduler_resume_at(uint32_t pc);
// The guest pc a stop named, for the readers of the stopped guest: a fatal
// trap's (the instruction that faulted, or the address a jump found no code
// at), or the pc a host's stop rule found the guest at (the harness's idle
// and user-code stops); set just before the stop, cleared when a run starts,
// 0 when the stop named none. Tests set and clear it directly.
void     psx_scheduler_note_stop_pc(uint32_t pc);
uint32_t psx_scheduler_stop_pc(void);
void psx_request_return_to_lobby(void);   // inside the scheduler: escape 4, no return (but see below)

// Host code that runs off the guest stack (the host frame's body on its own
// fiber) may hold C++ objects and locks that a longjmp must not skip. While
// it runs, a return to the lobby is only recorded, and host code asks for a
// resume with psx_scheduler_request_resume_at, which records it too; the
// host raises what was recorded with psx_scheduler_raise_deferred_escape
// once it is back on the guest stack. Any other escape raised meanwhile is a
// fatal error. Outside such a span both requests escape at once.
void psx_scheduler_defer_escapes(int on);
int  psx_scheduler_escapes_deferred(void);
void psx_scheduler_request_resume_at(uint32_t pc);
// Raises the recorded escape (the resume first, else the lobby return) and
// does not return then; returns at once when nothing is recorded or the
// scheduler does not run.
void psx_scheduler_raise_deferred_escape(void);
int  psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
int  psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
int  psx_is_dispatchable(uint32_t pc);    // neither 0 nor the exception sentinel

//---- guest kernel thread state (through the read32/write32 slots) --------------------------------
#ifdef __cplusplus
inline constexpr uint32_t PSX_TCB_BYTES = 192;
#else
#define PSX_TCB_BYTES 192u
#endif
uint32_t psx_sched_current_tcb(CPUState* ctx);             // 0 when the word at 0x108 is 0
void     psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
int      psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);  // inside the TCB array, 192-byte step

//---- traps ---------------------------------------------------------------------------------------
int  psx_syscall(CPUState* ctx);   // 0: continue after the SYSCALL; 1: leave with pc
PSX_NORETURN void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
PSX_NORETURN void psx_arith_overflow(CPUState* ctx);
PSX_NORETURN void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
// An address-error exception (code 4 AdEL, 5 AdES) raised while the RAM
// exception vector holds no handler (its first word is 0): the trap report.
PSX_NORETURN void psx_address_error_no_handler(CPUState* ctx, uint32_t code, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t key);
PSX_NORETURN void trap_crash(const char* message);   // the trap report
uint32_t traps_parity_rw(CPUState* ctx, uint32_t address);

// ChangeThread ($a0 = 3, $a1 = target TCB): returns as psx_syscall does.
int psx_syscall_change_thread(CPUState* ctx);

//---- bail diagnostics ----------------------------------------------------------------------------
typedef struct PsxBailLedgerEntry {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t  used;
} PsxBailLedgerEntry;
#ifdef __cplusplus
inline constexpr uint32_t PSX_BAIL_LEDGER_ENTRIES = 1024;
#else
#define PSX_BAIL_LEDGER_ENTRIES 1024u
#endif
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
extern uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;

void psx_ra_tripwire(CPUState* ctx, uint32_t previous_ra, uint32_t pc, uint32_t site);
extern uint32_t g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp,
    g_ra_tw_latched;

// Exception-sentinel and asynchronous-RFE counters shared with the interpreter.
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;
extern uint32_t g_async_rfe_resume_pc;   // published by the interpreter
extern uint64_t g_async_rfe_fire_count;

PSX_EXTERN_C_END
