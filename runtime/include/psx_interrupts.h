// psx_interrupts.h - the interrupt controller, the interrupt check point and
// exception entry/return, as the rest of the execution core calls them.
//
// I_STAT and I_MASK are held by the memory bus (it performs the guest's reads
// and writes); every change refreshes Cause bit 10 (IP2) through
// psx_irq_refresh_cause_ip2. The controller schedules two events of its own,
// the vertical blank (every g_psx_vblank_cycles) and the SPU sample event
// (every 768 cycles), and the guest clock steps them like a device.
// Generated code reaches the check point at loop heads, calls and returns;
// the dispatcher at every dispatch entry and at the end of a top-level chain.
// When the check point delivers an interrupt, the guest's handler runs as a
// nested dispatch level under the exception restart point (exception_jmpbuf);
// leaving it decides which registers the interrupted code sees again.
// Emulation thread only; diagnostics read the counters without locks.
#pragma once
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- controller ----------------------------------------------------------------------------------
extern uint32_t i_stat;   // bits 0-10: vblank, GPU, CD-ROM, DMA, timers 0-2, SIO, SIO2, SPU, PIO
extern uint32_t i_mask;

void psx_irq_raise(uint32_t line, uint32_t detail);   // I_STAT |= 1 << line, refresh IP2
void psx_irq_refresh_cause_ip2(void);                 // Cause bit 10 = (I_STAT & I_MASK & 0x7FF) != 0
void psx_irq_set_cause_ptr(uint32_t* cause);          // remember the Cause word and refresh it
void interrupts_init(void);
// After a snapshot load (I_STAT, I_MASK and the vblank counter came from it):
// clears exception nesting, deferred switches, latches, escapes and counters.
void interrupts_resync_after_restore(void);

// The mid-frame audio pump of the host, run after every vblank and on SPU
// sample boundaries while the SPU is on. Null removes it.
typedef void (*PsxMidframeAudioPump)(void);
void psx_set_midframe_audio_pump(PsxMidframeAudioPump pump);

//---- the controller's own events (stepped by the guest clock; see psx_devices.h) -----------------
uint32_t interrupts_get_cycles_since_vblank(void);
void     interrupts_set_cycles_since_vblank(uint32_t cycles);
// Minimum of the next events that can raise an interrupt under I_MASK; all
// ones when nothing is pending.
uint32_t cycles_to_next_event(void);

// PSX_SPU_SAMPLE_EVENTS: the event is on unless the value is exactly "0".
int      psx_spu_sample_events_parse(const char* value);

extern uint64_t g_spu_sample_deadline_queries, g_spu_sample_enabled_queries, g_spu_sample_ctrl_rejects,
    g_spu_sample_pump_null_rejects, g_spu_sample_mode_rejects, g_spu_sample_service_checks,
    g_spu_sample_enabled_services, g_spu_sample_service_pumps, g_spu_sample_raw_boundaries,
    g_spu_sample_deferred_mismatches;
extern uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta, g_spu_sample_last_service_phase;
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count, g_vblank_raise_count;

//---- the check point -----------------------------------------------------------------------------
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
// As _at unless a check already ran at this cycle for the same physical pc.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
bool psx_interrupts_checked_at_current_cycle(uint32_t pc);
// The check point for the common outcome, in one call: when a check now can
// only take a fast path (outside an exception, no save state or deferred
// switch queued, nothing pending, or pending but masked by SR, the polls not
// due, and folding the open batch would not reach the service deadline),
// does what psx_check_interrupts would, except that the open cycle batch
// stays open (which changes no cycle count and no device step), and returns
// true. Otherwise changes nothing and returns false; the caller then makes
// the full check.
bool psx_check_interrupts_quick(CPUState* ctx);
// The counters of the quick check's path, read and stepped inline by the
// quick pass of translated code (psx_gen_check) as psx_check_interrupts_quick
// steps them. The polls come due at the pass after the one that leaves the
// low bits of fast_maintenance all ones.
typedef struct PsxIrqQuickPath {
    uint64_t last_check_cycle;   // cycle of the last check (all ones: none since the clear)
    uint64_t entries;            // passes that took the quick path
    uint64_t fast_none;          // ... of them with nothing pending
    uint32_t fast_maintenance;   // quick passes so far, wrapping
} PsxIrqQuickPath;
extern PsxIrqQuickPath g_psx_irq_quick_path;
// The rare gates of that quick pass in one word, for translated code's
// inline pass at transfers: non-zero while guest time is frozen, an
// exception level is open, an interrupt is pending at the controller
// (I_STAT & I_MASK: psx_irq_refresh_cause_ip2, which every writer of the two
// calls, refreshes the word), lockstep recording is suppressed, a state save,
// load or poll is queued, a deferred
// thread switch waits, the idle skip is on or not yet read, a local cycle
// accumulator is armed, or precise block slicing is on (so a pass that
// found the word 0 also vouches that the next block needs no slice offer). Every writer of those globals calls
// psx_irq_gen_gates_refresh after it (the clock's through
// psx_cyc_plain_refresh); the pump itself reads the globals.
extern uint32_t g_psx_irq_gen_gates;
void psx_irq_gen_gates_refresh(void);
#ifdef __cplusplus
inline constexpr uint32_t PSX_IRQ_POLL_EVERY_MASK = 0x3FFF;
#else
#define PSX_IRQ_POLL_EVERY_MASK 0x3FFFu
#endif
// A pump's check at pc: true when nothing is left to do (checked at this
// cycle for this pc already, or the quick check did it).
bool psx_irq_pump_quick(CPUState* ctx, uint32_t pc);
// Up to max further rounds of pump checks, one at each of the npcs pcs in a
// round, the clock step cycles on between rounds and nothing else changing,
// that would all take the quick check's path: counts them as those checks
// would and returns how many rounds (0 when the next one would not). The
// caller keeps every such cycle below the service deadline and then charges
// the cycles.
uint32_t psx_irq_pump_quick_repeat_n(const CPUState* ctx, const uint32_t* pcs, uint32_t npcs, uint32_t step,
                                     uint32_t max);
// The cheap test: would a check now deliver (or perform a deferred switch)?
bool psx_interrupt_delivery_needed(CPUState* ctx);

// Resume latches: the pc compiled code resumes at after the current check.
void psx_irq_arm_compiled_resume_pc(uint32_t pc);    // non-zero, word-aligned pc only
void psx_irq_clear_resume_latches(void);             // nothing calls this in this build

//---- exceptions ----------------------------------------------------------------------------------
#ifdef __cplusplus
inline constexpr uint32_t PSX_EXC_REASON_NORMAL = 0;     // handler left through its normal path
inline constexpr uint32_t PSX_EXC_REASON_RFE = 1;        // left by an RFE escape
inline constexpr uint32_t PSX_EXC_REASON_SWITCH = 2;     // ChangeThread or a state restore inside
inline constexpr uint32_t PSX_EXC_REASON_SENTINEL = 3;   // entered with no valid resume address
#else
#define PSX_EXC_REASON_NORMAL 0u
#define PSX_EXC_REASON_RFE 1u
#define PSX_EXC_REASON_SWITCH 2u
#define PSX_EXC_REASON_SENTINEL 3u
#endif

extern jmp_buf  exception_jmpbuf;             // restart point of the current exception level
extern uint32_t g_exc_escape_reason;          // PSX_EXC_REASON_*
extern uint32_t g_rfe_escape_pending;
extern uint32_t g_exception_real_epc;         // the EPC chosen at entry
extern void*    g_exception_owner_fiber;      // host fiber that entered the current level
extern uint32_t g_pending_exception_longjmp;  // longjmp value parked for the owner fiber
extern uint64_t g_exc_setjmp_epoch;           // exception entries so far
extern uint64_t g_exc_exits_total, g_exc_cycles_total;
extern uint64_t g_exc_src_deliveries[12];     // by line pending at entry (11: none)
extern uint64_t g_exc_src_cycles[12];
extern uint64_t g_psx_bail_anomaly;           // call bails found pending at an exception entry

uint32_t psx_get_in_exception(void);                  // non-zero inside a runtime-entered exception
PSX_NORETURN void psx_exception_longjmp(void);        // leave the current exception level
void     psx_rfe_escape_check(CPUState* ctx);         // after every dispatch
uint32_t psx_rfe_mark_escape(void);                   // the BIOS's RFE sites; returns the in-exception flag
int      psx_restore_state_escape(void);              // 0 outside an exception; does not return inside

// Register-restore policy at exception exit. mode is PSX_SAME_THREAD_RESTORE
// (0-3); reason the escape reason; epc the EPC recorded at entry; pc the pc at
// exit; entry_resume the resume address chosen at entry; same: the current
// TCB is the one at entry (and non-zero); top_level: the outermost exception.
PSX_ENUM_U8 { PSX_EXC_KEEP = 0, PSX_EXC_RESTORE = 1, PSX_EXC_LATCH = 2 };
typedef struct PsxExcRestoreInput {
    int32_t  mode;
    uint32_t reason, epc, pc, entry_resume;
    bool     same, top_level;
} PsxExcRestoreInput;
typedef struct PsxExcRestoreDecision {
    uint8_t action;    // PSX_EXC_*
    uint8_t keep_k0;   // $k0 keeps the handler's value when registers are written back
} PsxExcRestoreDecision;
PsxExcRestoreDecision psx_exc_restore_policy(const PsxExcRestoreInput* in);
// The mode in force: PSX_SAME_THREAD_RESTORE when set to 0-3, else 3 with the
// self-check or netplay active and 1 otherwise.
int32_t psx_exc_restore_mode(void);

// Snapshot safety: may a snapshot be taken at pc now?
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
bool     psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
bool     psx_irq_resume_context_snapshot_safe(void);   // nothing calls this in this build

// Depth of host calls into guest code; snapshots are refused while positive.
void    psx_snapshot_host_call_begin(void);
void    psx_snapshot_host_call_end(void);
void    psx_snapshot_host_call_reset(void);
int32_t psx_snapshot_host_call_depth(void);
void    psx_snapshot_host_call_restore(int32_t depth);

// Execution phase for crash and freeze reports: 1 interpreter, 3 compiled game
// code called from the interpreter or nested, 4 a GP0 word in progress.
extern uint32_t g_exec_phase;

//---- diagnostics (no behaviour) ------------------------------------------------------------------
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_exception_setjmp_epoch(void);
uint16_t psx_interrupt_last_reason(void);   // 256 delivered, 513 nested, 514 cooldown, 515 IEc, 516 masked
void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count, uint32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* exc_entries, uint64_t* reentry_blocks);
// The nested-exception gate's counters: re-entries held back for nesting
// depth, a pending RFE escape, an escape reason, and a clear IEc.
void psx_interrupt_nestgate_diag(uint64_t* depth, uint64_t* rfepend, uint64_t* escreason, uint64_t* iec);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* eval, uint64_t* delivered);
void     interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exc);   // nothing calls this
uint64_t interrupts_cosim_hash(uint64_t h);                                         // nothing calls this
void     interrupts_log_last_vblank_irqctx(const char* label);

// One delivery as the diagnostics see it (a ring of 4,096, newest at
// g_irqctx_seq - 1).
typedef struct PsxIrqCtxRecord {
    uint64_t seq, entry_cycle, exit_cycle;
    uint32_t frame, istat, imask, sr, diag_word, cdrom_dma_active, dma_depth, vblank;
    uint32_t resume_pc, epc, sp, pump_site, redispatches;
    uint32_t exit_reason, exit_pc, restored, same_thread, v0_exit, v0_saved, v1_exit, v1_saved;
} PsxIrqCtxRecord;
#ifdef __cplusplus
inline constexpr uint32_t PSX_IRQCTX_RING = 4096;
#else
#define PSX_IRQCTX_RING 4096u
#endif
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING];
extern uint64_t g_irqctx_seq;

//---- snapshot (interrupt section) ----------------------------------------------------------------
// I_STAT, I_MASK, cycles since the last vblank as little-endian u32. The
// reader also takes the 8-byte form without the counter (which reads as 0)
// and refuses any other size, or a counter longer than a vblank can be held
// (32 frames of the longer standard), before it changes anything; the
// validator makes the same checks with a sentence in err. The writer with a
// null destination only measures.
#ifdef __cplusplus
inline constexpr uint32_t PSX_INTERRUPTS_SNAPSHOT_BYTES = 12;
#else
#define PSX_INTERRUPTS_SNAPSHOT_BYTES 12u
#endif
int interrupts_snapshot_write(uint8_t* dst);
int interrupts_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap);
int interrupts_snapshot_read(const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
