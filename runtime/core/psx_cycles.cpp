// psx_cycles.cpp - the guest clock and device stepping.
//
// Design notes
//  (1) psx_cycle_count only moves forward through the charge paths below, the
//      stepping loop and the resets; charges made while devices are being
//      stepped (psx_in_device_service) are added without a nested service.
//  (2) Devices are stepped in one fixed order -- serial port, CD-ROM, DMA,
//      root counters, interrupt counter, then the SPU sample event -- and only
//      from here. The cycle on which a device event falls is always stepped
//      alone, so an event sees the count at exactly its cycle.
//  (3) The deadline is never more than 0x4000 cycles ahead: a device without
//      events is still stepped at least every 16,384 cycles.
//  (4) A batch is open exactly when g_psx_cyc_batch_limit != 0 (or while a
//      generated function defers the check); every fold closes it.
//  (5) A batch stays open up to the service deadline: folding it earlier
//      would change nothing the guest sees, since the deadline alone decides
//      when devices are stepped. Whatever reads the clock reads it with the
//      open batch (psx_get_cycle_count, the devices' clocks) or after a fold
//      (every I/O access, the interrupt check, the state writers), so the
//      size of the batch never shows.
//  (6) Three schedules meet in the deadline: the devices' next event (with
//      the 0x4000 cap), the host check's next point and the profile's next
//      sample point. Only the first two need the devices stepped there: a
//      deadline that the sample point alone set is met by taking the sample
//      (sample_alone), and the devices step over the stretch at the next
//      service, as any split of the cycles steps them alike. A wait taken
//      ahead runs to the deadline without the sample points
//      (psx_cycle_wait_deadline), and the points it spans go into one sample
//      weighted by their number, as a long stretch without service does: the
//      guest stays where it waits, so that sample reads what each of them
//      would have read. When the wait lasts to the service and no device
//      event falls there, the wait holds them instead: the service takes
//      them with its own point, and a wait that only an interrupt ends
//      (s_wait_holds_to UINT64_MAX) goes on holding across such services.
//      Whatever is held is recorded before the devices step over an event
//      (which could change what a sample reads), at the first service of a
//      wait with an end, at a skip that cannot hold, or when a host check
//      ends the run (psx_cycle_release_wait_samples); a state load drops it.
//      So the profile's period moves neither a service nor a check, and a
//      wait costs one sample per device event.
// Sections: state, stepping, charging, folds, queries and resets, snapshot.
#include "psx_cycles.h"

#include <cstdlib>

#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_savestate.h"
#include "pst_bytes.h"

//---- state ---------------------------------------------------------------------------------------
uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t* g_psx_cyc_local_acc;
int32_t  g_psx_cyc_bb_defer;
uint32_t g_event_step_conservative;
uint64_t g_psx_cycle_fast_limit;

uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_cyc_plain = 1;
uint32_t g_psx_cyc_gen_limit;
uint32_t g_psx_gcs_frac;
uint32_t g_psx_gcs_batch;
uint32_t g_psx_guest_time_frozen;
uint32_t g_psx_render_pass_active;
uint32_t g_psx_cycle_replay_active;

uint32_t psx_cycle_sample_period;
PsxCycleSampleHook psx_cycle_sample_hook;
uint32_t psx_cycle_check_period;
PsxCycleCheckHook psx_cycle_check_hook;
uint32_t g_plp_cycle_diag;
uint64_t g_plp_svc_calls;

static uint64_t s_devices_synced_cycle;   // devices have been stepped up to here
static uint64_t s_next_cycle_sample;      // 0 = none scheduled
static uint64_t s_next_cycle_check;       // 0 = none scheduled
static uint64_t s_wait_deadline;          // the deadline without the sample point, see (6)
static uint64_t s_event_cycle;            // the devices' next event, as last computed
static uint64_t s_sample_deadline;        // the deadline when the sample point alone set it, else 0
static uint64_t s_wait_holds_to;          // a wait holds the sample points: it lasts through here; 0 none
static uint64_t s_next_watchdog;
static uint64_t s_next_pc_sample;

static constexpr uint32_t CLOCK_DEADLINE_CAP = 0x4000;   // see (3)
static constexpr uint32_t CLOCK_BATCH_MAX = CLOCK_DEADLINE_CAP;   // see (5)
static constexpr uint32_t CLOCK_ACC_MAX = 0x0FFFFFFF;

//---- stepping ------------------------------------------------------------------------------------
static void advance_all(uint32_t n)
{
    const PsxDeviceOps* d = g_psx_devices;
    d->sio_advance(n);
    d->cdrom_advance(n);
    d->dma_advance(n);
    d->timers_advance(n);
    d->interrupts_advance_cycles(n);
    d->spu_sample_event_service();
}

static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Cycles to the nearest device event (any event: all-ones mask).
static uint32_t next_event_cycles(void)
{
    const PsxDeviceOps* d = g_psx_devices;
    uint32_t r = d->interrupts_cycles_to_vblank();
    r = min_u32(r, d->timers_cycles_to_irq(0xFFFFFFFF));
    r = min_u32(r, d->cdrom_cycles_to_irq(0xFFFFFFFF));
    r = min_u32(r, d->dma_cycles_to_internal_event());
    r = min_u32(r, d->sio_cycles_to_irq(0xFFFFFFFF));
    r = min_u32(r, d->spu_sample_event_cycles_to_next());
    return r;
}

static void frozen_deadline(void)
{
    psx_next_service_cycle = psx_cycle_count + CLOCK_DEADLINE_CAP;
    psx_cycle_freeze_deadline_hit();
}

static inline bool sampling(void) { return psx_cycle_sample_period != 0 && psx_cycle_sample_hook != nullptr; }

// The deadline after the devices' (s_wait_deadline) is known: the profile's
// next sample point when that comes first and no wait holds it, see (6).
static void sample_point_deadline(void)
{
    s_sample_deadline = 0;
    psx_next_service_cycle = s_wait_deadline;
    if (sampling() && s_wait_holds_to == 0 && s_next_cycle_sample > psx_cycle_count &&
        s_next_cycle_sample < s_wait_deadline)
        psx_next_service_cycle = s_sample_deadline = s_next_cycle_sample;
}

uint64_t psx_devices_recompute_deadline(void)
{
    const uint32_t event = next_event_cycles();
    uint32_t d = event == 0 ? 1 : event;
    if (d > CLOCK_DEADLINE_CAP) d = CLOCK_DEADLINE_CAP;
    if (psx_cycle_check_period && psx_cycle_check_hook && s_next_cycle_check > psx_cycle_count &&
        s_next_cycle_check - psx_cycle_count < d)
        d = static_cast<uint32_t>(s_next_cycle_check - psx_cycle_count);
    s_wait_deadline = psx_cycle_count + d;
    s_event_cycle = psx_cycle_count + event;
    sample_point_deadline();
    return psx_next_service_cycle;
}

uint32_t psx_cycle_sample_due(uint64_t period, uint64_t* next, uint64_t target, uint64_t* previous)
{
    if (period == 0) return 0;
    if (*next == 0 || *next > target + period) {   // none yet, or the count went back
        *next = target + period;
        return 0;
    }
    if (target < *next) return 0;
    const uint64_t k = (target - *next) / period + 1;
    if (previous != nullptr) *previous = *next;
    *next += k * period;
    return k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k);
}

static void sample_hook_at(uint64_t target)
{
    if (psx_cycle_sample_hook == nullptr) return;
    uint64_t previous = 0;
    const uint32_t k = psx_cycle_sample_due(psx_cycle_sample_period, &s_next_cycle_sample, target, &previous);
    if (k != 0) psx_cycle_sample_hook(target, k, previous);
}

// Records the points a wait holds, up to at, in one sample, see (6).
static void release_held(uint64_t at)
{
    if (s_wait_holds_to == 0) return;
    s_wait_holds_to = 0;
    if (s_next_cycle_sample != 0 && at >= s_next_cycle_sample) sample_hook_at(at);
}

static void check_hook_at(uint64_t target)
{
    if (psx_cycle_check_hook == nullptr) return;
    if (psx_cycle_sample_due(psx_cycle_check_period, &s_next_cycle_check, target, nullptr) != 0)
        psx_cycle_check_hook(target);
}

// True when the deadline the count reached was the profile's sample point
// alone: the sample is taken and the deadline moves on, the devices are left
// where they were stepped, see (6).
static bool sample_alone(void)
{
    if (s_sample_deadline == 0 || psx_next_service_cycle != s_sample_deadline ||
        psx_cycle_count >= s_wait_deadline || g_psx_guest_time_frozen)
        return false;
    sample_hook_at(psx_cycle_count);
    sample_point_deadline();
    return true;
}

// The count reached the service deadline (outside the service).
static void deadline_reached(void)
{
    if (!sample_alone()) psx_devices_service_to_now();
}

uint64_t psx_cycle_wait_deadline(void)
{
    return s_sample_deadline != 0 && psx_next_service_cycle == s_sample_deadline ? s_wait_deadline
                                                                                   : psx_next_service_cycle;
}

void psx_cycle_release_wait_samples(void) { release_held(psx_cycle_count); }

void psx_cycle_wait_samples(uint64_t end, uint64_t lasts_to)
{
    // Only a deadline the clock set itself: not one forced (0) or frozen.
    const bool own = psx_next_service_cycle == s_wait_deadline ||
                     (s_sample_deadline != 0 && psx_next_service_cycle == s_sample_deadline);
    if (!own || end >= s_wait_deadline || !sampling()) return;
    if (s_wait_deadline < s_event_cycle && lasts_to >= s_wait_deadline) {
        s_wait_holds_to = lasts_to;   // the service the wait lasts to records them, see (6)
    } else {
        s_wait_holds_to = 0;
        if (s_next_cycle_sample != 0 && end >= s_next_cycle_sample) sample_hook_at(end);
    }
    sample_point_deadline();
}

uint64_t psx_devices_service_to_now(void)
{
    if (g_psx_guest_time_frozen) {
        frozen_deadline();
        return psx_cycle_count;
    }
    if (psx_in_device_service) return psx_cycle_count;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;

    const uint64_t target = psx_cycle_count;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    g_psx_cyc_plain = 0;
    psx_cyc_gen_limit_refresh();
    const PsxDeviceOps* d = g_psx_devices;
    if (s_devices_synced_cycle < target) {
        // What a wait holds is read before a device event can change it, see (6).
        if (s_wait_holds_to != 0 && target >= s_event_cycle) release_held(s_event_cycle - 1);
        psx_cycle_count = s_devices_synced_cycle;
        d->service_scheduled_events();
        while (psx_cycle_count < target) {
            uint32_t r = next_event_cycles();
            if (r == 0) r = 1;
            const uint64_t left = target - psx_cycle_count;
            uint32_t t = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
            if (t == 0) t = 1;
            const uint32_t n = min_u32(r, t);
            if (n == 1 || t < r) {
                psx_cycle_count += n;
                advance_all(n);
            } else {                                   // the event cycle is stepped alone, see (2)
                psx_cycle_count += n - 1;
                advance_all(n - 1);
                psx_cycle_count += 1;
                advance_all(1);
            }
            d->service_scheduled_events();
        }
        s_devices_synced_cycle = target;
    }
    if (s_wait_holds_to == 0) sample_hook_at(target);
    else if (s_wait_holds_to != UINT64_MAX) release_held(target);
    check_hook_at(target);
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;
    psx_cyc_plain_refresh();

    if (target >= s_next_watchdog) {
        s_next_watchdog = target + 0x10000;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + 0x100000;
        starvation_ring_pc_sample();
    }
    return psx_cycle_count;
}

void psx_devices_mmio_sync(void)
{
    psx_cyc_batch_flush();
    if (g_psx_guest_time_frozen) {
        frozen_deadline();
        return;
    }
    if (psx_cycle_count == s_devices_synced_cycle) psx_devices_recompute_deadline();
    else if (!psx_in_device_service) psx_devices_service_to_now();
}

//---- charging ------------------------------------------------------------------------------------
// Adds n to the count and steps the devices when that reaches the deadline.
static inline void add_and_service(uint64_t n)
{
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) deadline_reached();
}

void psx_advance_cycles_slow(uint32_t n)
{
    if (g_ls_replay_active) {
        if (g_psx_cycle_replay_active) psx_cycle_count += n;   // otherwise the charge is ignored
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) {
            g_psx_cycle_fast_limit = 0;
            frozen_deadline();
        }
        return;
    }
    if (g_event_step_conservative && !psx_in_device_service) {
        // Stepping devices from inside a device callback would re-enter them;
        // charges made there are only counted (the last branch).
        const PsxDeviceOps* d = g_psx_devices;
        psx_in_device_service = 1;
        g_psx_cyc_plain = 0;
        psx_cyc_gen_limit_refresh();
        d->service_scheduled_events();
        while (g_event_step_conservative && n > 1) {
            psx_cycle_count += 1;
            advance_all(1);
            d->service_scheduled_events();
            --n;
        }
        const uint32_t vb = d->interrupts_cycles_to_vblank();
        if (vb != 0 && vb < n) {
            psx_cycle_count += vb;
            advance_all(vb);
            d->service_scheduled_events();
            n -= vb;
        }
        psx_cycle_count += n;
        advance_all(n);
        d->service_scheduled_events();
        psx_in_device_service = 0;
        psx_cyc_plain_refresh();
        psx_next_service_cycle = 0;
        s_devices_synced_cycle = psx_cycle_count;
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) deadline_reached();
}

void psx_advance_cycles(uint32_t n)
{
    const uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    if (g_ls_replay_active || g_event_step_conservative) {
        if (b) psx_advance_cycles_slow(b);
        psx_advance_cycles_slow(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += static_cast<uint64_t>(b) + n;
        return;
    }
    if (b + n < b) {          // 32-bit overflow: the two parts one after the other
        add_and_service(b);
        add_and_service(n);
    } else {
        add_and_service(b + n);
    }
}

// Scaled charge: n x reciprocal + fraction, whole cycles charged, the
// fraction carried to the next charge.
static void charge_scaled(uint32_t n)
{
    const uint64_t sum = static_cast<uint64_t>(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = static_cast<uint32_t>(sum & 0xFFFF);
    const uint64_t cycles = sum >> 16;
    if (cycles == 0) return;
    psx_advance_cycles(cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles));
}

// Folds the accumulator's value and the batch into the count (servicing on
// crossing) and leaves the accumulator armed with `keep`.
static void fold_acc_and_batch(uint32_t keep)
{
    uint64_t pending = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    if (g_psx_cyc_local_acc) {
        pending += *g_psx_cyc_local_acc;
        *g_psx_cyc_local_acc = keep;
    }
    if (pending) add_and_service(pending);
}

void psx_cyc_charge_slow(uint32_t n)
{
    if (g_psx_gcs_recip_q16 != 0x10000) {
        charge_scaled(n);
        return;
    }
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (g_psx_cyc_local_acc) {
        const uint32_t v = *g_psx_cyc_local_acc;
        if (v + n >= v && v + n <= CLOCK_ACC_MAX) {
            *g_psx_cyc_local_acc = v + n;
        } else {
            fold_acc_and_batch(n);
        }
        return;
    }
    const uint32_t f = g_psx_cyc_batch + n;
    if (f < n) {              // 32-bit overflow: fold everything
        g_psx_cyc_batch = 0;
        psx_cyc_set_batch_limit(0);
        add_and_service(static_cast<uint64_t>(f) + 0x100000000ull);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = f;
        return;
    }
    if (g_psx_cyc_batch_limit == 0) {
        psx_cyc_set_batch_limit(psx_cycle_count < psx_next_service_cycle
                                    ? static_cast<uint32_t>(psx_next_service_cycle - psx_cycle_count < CLOCK_BATCH_MAX
                                                                ? psx_next_service_cycle - psx_cycle_count
                                                                : CLOCK_BATCH_MAX)
                                    : 1);
    }
    if (f < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = f;
        return;
    }
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    add_and_service(f);
}

//---- folds ---------------------------------------------------------------------------------------
void psx_cyc_fold_pending(void)
{
    fold_acc_and_batch(0);
}

//---- queries and resets --------------------------------------------------------------------------
uint64_t psx_devices_synced_cycle(void) { return s_devices_synced_cycle; }

uint64_t psx_devices_next_event_cycle(void)
{
    const uint32_t r = next_event_cycles();
    return r == 0xFFFFFFFFu ? UINT64_MAX : s_devices_synced_cycle + r;
}

uint64_t psx_get_cycle_count(void)
{
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0);
}

uint32_t psx_idle_cycles_to_next_observable_event(void)
{
    const PsxDeviceOps* d = g_psx_devices;
    uint32_t r = d->interrupts_cycles_to_vblank();
    r = min_u32(r, d->timers_cycles_to_irq(i_mask));
    r = min_u32(r, d->cdrom_cycles_to_irq(i_mask));
    r = min_u32(r, d->dma_cycles_to_deliverable_irq(i_mask));
    r = min_u32(r, d->sio_cycles_to_irq(i_mask));
    if (i_mask & 0x200) r = min_u32(r, d->spu_sample_event_cycles_to_next());
    return r == 0 ? 1 : r;
}

void psx_cycles_resync_after_restore(CPUState* ctx)
{
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    s_wait_holds_to = 0;   // the wait held belonged to the state replaced
    psx_cyc_plain_refresh();
    psx_idle_skip_resync(psx_cycle_count);
    if (ctx != nullptr && !g_boot_state_cpu_timing_restored) {
        for (uint8_t& s : ctx->ld_slots) s = 0;
        ctx->ld_cur = 0;
        ctx->ld_last = 32;
        ctx->ld_pending = 32;
        ctx->ld_pending_stall = 0;
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot(void)
{
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_cyc_plain_refresh();
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
    s_next_cycle_check = 0;
    s_wait_deadline = 0;
    s_event_cycle = 0;
    s_sample_deadline = 0;
    s_wait_holds_to = 0;
}

void psx_cyc_plain_refresh(void)
{
    g_psx_cyc_plain = g_psx_gcs_recip_q16 == 0x10000 && !(g_ls_replay_active | g_event_step_conservative) &&
                      !psx_in_device_service && g_psx_cyc_local_acc == nullptr;
    psx_cyc_gen_limit_refresh();
    psx_irq_gen_gates_refresh();
}

void psx_event_step_conservative_env_init(void)
{
    const char* e = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (e != nullptr && e[0] == '1') ? 1 : 0;
    psx_cyc_plain_refresh();
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

//---- snapshot ------------------------------------------------------------------------------------
int psx_cycles_snapshot_write(uint8_t* dst)
{
    PstWriter w = pst_writer(dst, PSX_CYCLES_SNAPSHOT_BYTES);
    return dst != nullptr && pst_w_u64(&w, psx_cycle_count);
}

int psx_cycles_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size != PSX_CYCLES_SNAPSHOT_BYTES) return 0;
    PstReader r = pst_reader(src, size);
    uint64_t v;
    if (!pst_r_u64(&r, &v) || v >= PSX_CYCLES_SNAPSHOT_LIMIT) return 0;
    psx_cycle_count = v;
    return 1;
}
