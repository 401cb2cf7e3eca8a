// psx_cycles.h - the guest clock: one 64-bit count of guest CPU cycles from
// which every device is stepped.
//
// Generated code and the interpreter charge cycles with psx_cyc_charge; they
// collect in a small batch and reach psx_cycle_count only when that cannot
// carry the count past the next service deadline unseen. Devices never run on
// their own: the clock steps them, event by event, when the count reaches
// psx_next_service_cycle (at most 0x4000 cycles ahead), at every I/O access
// (psx_devices_mmio_sync) and at interrupt checks. Emulation thread only;
// other threads may read psx_cycle_count for diagnostics (it lags by the
// open batch). Unit: guest CPU cycles.
#pragma once
#include <stdint.h>

#include "psx_lockstep.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- clock state (read and written directly by generated code) -----------------------------------
extern uint64_t psx_cycle_count;         // guest cycles since the boot reset
extern uint64_t psx_next_service_cycle;  // devices are stepped when the count reaches it; 0 forces it
extern uint32_t psx_in_device_service;   // non-zero while devices are being stepped
extern uint32_t g_psx_cyc_batch;         // charged cycles not yet in the count
extern uint32_t g_psx_cyc_batch_limit;   // batch folds when it would reach this; 0 = no batch open
extern uint32_t* g_psx_cyc_local_acc;    // optional local accumulator; null in this build
extern int32_t  g_psx_cyc_bb_defer;      // generated-function nesting; > 0 defers the limit check
extern uint32_t g_event_step_conservative; // step every device one cycle at a time
extern uint64_t g_psx_cycle_fast_limit;  // cleared at every service and freeze (load timing)

// Guest cycle scale: Q16 reciprocal of the live scale (0x10000 = 1:1), the
// carried fraction, and the batched-scaled switch (never set in this build).
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;
extern uint32_t g_psx_gcs_batch;

// Frozen guest time (render passes, uncharged host calls): charges still move
// the count but devices are never stepped.
extern uint32_t g_psx_guest_time_frozen;
extern uint32_t g_psx_render_pass_active;
// A cycle replay of the lockstep shadow is running (the count moves under replay).
extern uint32_t g_psx_cycle_replay_active;

// Cycle-sample hook of the guest-cycle profiler: called with the target cycle,
// the number of periods passed (at most 0xFFFFFFFF) and the previous sample cycle.
// A sample point that alone sets the service deadline (no device event, no
// host check due by then) is taken without stepping the devices, and the
// points a wait taken ahead spans are recorded together
// (psx_cycle_wait_samples), so the hook may see a target ahead of the count.
typedef void (*PsxCycleSampleHook)(uint64_t target, uint32_t periods, uint64_t previous);
extern uint32_t psx_cycle_sample_period;  // 0 = off
extern PsxCycleSampleHook psx_cycle_sample_hook;
// A host's check on its own grid (the harness's stop conditions): every
// psx_cycle_check_period cycles the devices are stepped to the count and the
// hook is called with it, after the sample hook when both are due, whatever
// the profile's period. The hook may leave through the scheduler's restart
// point. A period of 1 checks at every service and keeps the deadline one
// cycle ahead.
typedef void (*PsxCycleCheckHook)(uint64_t now);
extern uint32_t psx_cycle_check_period;   // 0 = off
extern PsxCycleCheckHook psx_cycle_check_hook;
// The sample rule on one schedule (the profile's or the host check's): the
// periods of `period` cycles target has passed since *next, with *next moved
// past target and *previous (may be null) given the point passed; 0 when not
// due. A *next of 0, or one more than a period ahead of target (the count
// went back), becomes target + period with no sample. A period of 0 is never
// due.
uint32_t psx_cycle_sample_due(uint64_t period, uint64_t* next, uint64_t target, uint64_t* previous);

// Waits taken ahead (a guest loop that only waits, its iterations charged at
// once). Such a skip stays below psx_cycle_wait_deadline: the service deadline
// without the profile's sample points, which fall inside the wait. Right
// before it charges the skipped cycles, the skipper calls
// psx_cycle_wait_samples with the cycle the skip ends at (below that
// deadline) and the cycle up to which the guest is known to go on waiting
// (UINT64_MAX when only an interrupt ends the wait). The sample points the
// wait spans go into one sample weighted by their number, since the guest
// stays where it waits: recorded then, or held for a later service that no
// device event reaches first (so a sample reads what the guest waits in), at
// the next device event at the latest. A host check that ends the run calls
// psx_cycle_release_wait_samples before it leaves through the restart point:
// what a wait holds is recorded at the count.
uint64_t psx_cycle_wait_deadline(void);
void     psx_cycle_wait_samples(uint64_t end, uint64_t lasts_to);
void     psx_cycle_release_wait_samples(void);

// Service-call diagnostics: counted while g_plp_cycle_diag is set.
extern uint32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

//---- charging ------------------------------------------------------------------------------------
void psx_advance_cycles(uint32_t n);       // fold the batch and n into the count, service on crossing
void psx_advance_cycles_slow(uint32_t n);  // replay, conservative and frozen charging
void psx_cyc_charge_slow(uint32_t n);      // the out-of-line remainder of psx_cyc_charge

// 1 while a charge can be a plain add to the batch: the 1:1 guest cycle
// scale, no lockstep replay, not stepping conservatively, outside the device
// service and no local accumulator. Translated code reads this one word where
// psx_cyc_charge reads the five; every writer of those calls
// psx_cyc_plain_refresh after it, and the service clears the word while it
// runs.
extern uint32_t g_psx_cyc_plain;
void psx_cyc_plain_refresh(void);
// The open batch's limit while the clock is plain, else 0: the one word
// translated code's inline charge compares with. Every write of the limit
// goes through psx_cyc_set_batch_limit and every change of g_psx_cyc_plain
// through psx_cyc_plain_refresh (or psx_cyc_gen_limit_refresh), so it never
// admits an add that psx_cyc_charge would not make.
extern uint32_t g_psx_cyc_gen_limit;
static inline void psx_cyc_gen_limit_refresh(void) { g_psx_cyc_gen_limit = g_psx_cyc_plain ? g_psx_cyc_batch_limit : 0; }
static inline void psx_cyc_set_batch_limit(uint32_t limit)
{
    g_psx_cyc_batch_limit = limit;
    psx_cyc_gen_limit_refresh();
}
void psx_cyc_fold_pending(void);           // the out-of-line remainder of psx_cyc_batch_flush

// Charges n cycles. The common case (1:1 scale, an open batch below its
// limit) is one add, one compare and one store.
PSX_HOT_INLINE void psx_cyc_charge(uint32_t n)
{
#ifdef PSX_HOSTED
    psx_hosted_charge(n);   // hosted code keeps its charges until it calls out (psx_hosted.h)
#else
    if (g_psx_gcs_recip_q16 == 0x10000 && !(g_ls_replay_active | g_event_step_conservative) &&
        !psx_in_device_service && g_psx_cyc_local_acc == PSX_NULL) {
        const uint32_t f = g_psx_cyc_batch + n;
        if (f >= n) {                                  // no 32-bit wrap
            if (g_psx_cyc_bb_defer > 0 || (g_psx_cyc_batch_limit != 0 && f < g_psx_cyc_batch_limit)) {
                g_psx_cyc_batch = f;
                return;
            }
        }
    }
    psx_cyc_charge_slow(n);
#endif
}

// Folds the armed accumulator and the batch into the count, stepping the
// devices when that reaches the deadline.
static inline void psx_cyc_batch_flush(void)
{
    if (g_psx_cyc_batch == 0 && g_psx_cyc_local_acc == PSX_NULL) return;
    psx_cyc_fold_pending();
}

// Exit bookkeeping of a generated function: one nesting level less; at 0 the
// batch is folded.
static inline void psx_cyc_bb_defer_end(void)
{
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

//---- device stepping -----------------------------------------------------------------------------
uint64_t psx_devices_service_to_now(void);     // step every device up to the count; returns the count
uint64_t psx_devices_recompute_deadline(void); // store and return the next service deadline
void     psx_devices_mmio_sync(void);          // fold pending cycles, bring devices to now (every I/O access)

//---- reading and resetting -----------------------------------------------------------------------
uint64_t psx_get_cycle_count(void);            // count + batch + armed accumulator
uint32_t psx_idle_cycles_to_next_observable_event(void);
void     psx_cycles_resync_after_restore(CPUState* ctx);
void     psx_cycles_reset_for_boot(void);
void     psx_event_step_conservative_env_init(void);  // PSX_EVENT_STEP_CONSERVATIVE starting with "1"
void     psx_cycles_watchdog_fire(void);
void     psx_cycles_pc_sample_fire(void);

// Called when the count reaches the deadline while guest time is frozen, after
// the deadline moved on by 0x4000: checks the open window's limit (a freeze's
// overrun callback, an uncharged window's thaw).
void psx_cycle_freeze_deadline_hit(void);

// Resets the idle-loop detector after a snapshot load (no loop pc, streak 0,
// last cycle = now).
void psx_idle_skip_resync(uint64_t now);

// The cycle up to which the devices have been stepped.
uint64_t psx_devices_synced_cycle(void);
// No device event falls before this cycle, from the devices' state as they
// were last stepped (UINT64_MAX: none scheduled).
uint64_t psx_devices_next_event_cycle(void);

//---- guest cycle scale ---------------------------------------------------------------------------
// The emulated CPU runs n times faster (each charged cycle counts 1/n),
// optionally only while a plug-in opens the gate (gated mode) and while every
// RAM predicate held at the last vblank. Whenever the live scale changes the
// reciprocal is recomputed and the fraction reset.
void     psx_guest_cycle_scale_set(uint32_t n);            // clamped to 1 .. 64 (0 counts as 1)
void     psx_guest_cycle_scale_set_gated(bool gated);
uint32_t psx_guest_cycle_scale_gate_open(bool open);       // the new reciprocal, or the unchanged live scale
uint32_t psx_mod_set_guest_cycle_scale_gate(bool open);    // plug-in API
typedef uint32_t (*PsxGuestRamReader)(uint32_t address, uint32_t size);
void     psx_guest_cycle_scale_set_ram_reader(PsxGuestRamReader reader);
// Refused (false) when 8 exist, size is not 1, 2 or 4, the address is not
// aligned to it or not in RAM. The gates count as unsatisfied until the next
// vblank evaluation.
bool     psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void     psx_guest_cycle_scale_ram_gate_clear(void);
void     psx_guest_cycle_scale_vblank(void);               // after every vblank
uint32_t psx_guest_cycle_scale(void);                      // the live scale
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
void     psx_guest_cycle_scale_reset(void);                // scale 1, not gated, no gates, no reader

typedef struct PsxCycleScaleSnapshot {   // snapshot section, 12 bytes
    uint32_t fraction, gate_open, ram_satisfied;
} PsxCycleScaleSnapshot;
PSX_STATIC_ASSERT(sizeof(PsxCycleScaleSnapshot) == 12, "the cycle-scale snapshot is 12 bytes");
void psx_guest_cycle_scale_snapshot(PsxCycleScaleSnapshot* out);
void psx_guest_cycle_scale_restore(const PsxCycleScaleSnapshot* in);

//---- frozen and uncharged time, cycle replay -----------------------------------------------------
// The clock as a window found it; owned by the caller.
typedef struct PsxCycleClockSave {
    uint64_t count, deadline, fast_limit;
    uint32_t batch, batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    uint32_t in_device_service;
    int32_t  bb_defer;
    uint32_t fraction, gate_open, ram_satisfied;
} PsxCycleClockSave;
PSX_STATIC_ASSERT(sizeof(PsxCycleClockSave) == 64, "the clock save is 64 bytes");
typedef void (*PsxFreezeOverrun)(void);

// The clock as it stands, and put back exactly (count, deadline, open batch,
// accumulator, service flag, deferral, scale fraction and gates): work that
// must leave no trace in the live clock, such as a lockstep replay.
void psx_cycle_clock_save(PsxCycleClockSave* save);
void psx_cycle_clock_restore(const PsxCycleClockSave* save);

// Frozen window (render passes): charges move the count but devices never
// step; past the limit the overrun callback runs once. The end restores the
// clock from the record exactly.
bool     psx_cycle_freeze_begin(PsxCycleClockSave* save, uint64_t limit, PsxFreezeOverrun overrun);
void     psx_cycle_freeze_end(PsxCycleClockSave* save);
// Uncharged window (host calls of guest code): past the limit time thaws and
// the consumed cycles stay charged; the end returns true when it did not thaw.
bool     psx_cycle_uncharged_begin(PsxCycleClockSave* save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
bool     psx_cycle_uncharged_end(PsxCycleClockSave* save);
// Cycle replay of the lockstep shadow: only while its replay is active.
bool     psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);

//---- idle-loop skip ------------------------------------------------------------------------------
// At the check point a loop that only counts down (a register by one, or a
// RAM word at a configured site) at a constant cost per iteration is skipped
// to just before the next event the guest could observe. Off unless
// PSX_IDLE_SKIP is "1".
extern int32_t  g_idle_skip_enabled;      // -1 until read
extern int32_t  g_idle_skip_ext;          // memory-countdown mode; -1 until read (PSX_IDLE_SKIP_EXT)
extern uint32_t g_idle_note_suppress;
extern uint32_t g_idle_skip_last_pc, g_idle_skip_last_quantum;
extern uint64_t g_idle_skip_count, g_idle_skip_cycles;
bool psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
typedef void (*PsxIdleHostWriter)(uint32_t address, uint32_t value);
void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer);
// The store path keeps *addr and *value while *enable is 1; null selects a private word.
void psx_idle_skip_set_store_tracker(int32_t* enable, uint32_t* addr, uint32_t* value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int32_t count);   // at most 16

// Snapshot section of the clock: psx_cycle_count, 8 bytes little-endian.
#ifdef __cplusplus
inline constexpr uint32_t PSX_CYCLES_SNAPSHOT_BYTES = 8;
#else
#define PSX_CYCLES_SNAPSHOT_BYTES 8u
#endif
// A clock at or past 2^62 cycles (some 4,000 years) is refused: adding a
// device's wait to it could wrap.
#ifdef __cplusplus
inline constexpr uint64_t PSX_CYCLES_SNAPSHOT_LIMIT = 1ull << 62;
#else
#define PSX_CYCLES_SNAPSHOT_LIMIT (1ull << 62)
#endif
int psx_cycles_snapshot_write(uint8_t* dst);
int psx_cycles_snapshot_read(const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
