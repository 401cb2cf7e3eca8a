// frame_pacer.cpp - the frame pacer, host time and the clock the host frame reads.
//
// Design notes
//  (1) The deadline lives on a grid of whole periods: a late frame only moves
//      it one period on, so the frames after it catch up and the average rate
//      stays exact. Only a stall of twelve periods or more (a pause, a
//      debugger) starts a new grid at now + period.
//  (2) Sleeping is coarse, so the pacer sleeps only while two or more whole
//      milliseconds remain, each time one millisecond short of the deadline
//      and never more than one period, then spins the rest on the counter.
//  (3) One sleep primitive serves every thread and fiber: clock_nanosleep on
//      CLOCK_MONOTONIC against an absolute deadline, resumed after EINTR
//      (plat_sleep_ns), so an interrupted sleep never oversleeps and no
//      per-fiber timer exists to leak.
//  (4) The real clock's counter is the same monotonic clock the sleeps wait
//      on, so a deadline computed from it and a sleep agree to the tick.
#include "frame/frame_pacer.h"

#include "platform/plat_time.h"

//---- the clock seam --------------------------------------------------------------------------------------
static void real_sleep_ms(uint32_t ms) { psx_host_sleep_ms(ms); }
static const HostFrameClock s_real_clock = {plat_perf_counter, plat_perf_frequency, real_sleep_ms};
static const HostFrameClock* s_clock = &s_real_clock;

void host_frame_set_clock(const HostFrameClock* clock) { s_clock = clock != nullptr ? clock : &s_real_clock; }
const HostFrameClock& host_frame_clock(void) { return *s_clock; }

//---- the pacer, see (1) and (2) -------------------------------------------------------------------------------
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t period)
{
    if (!(now < deadline) || freq == 0) return 0;
    uint64_t left = deadline - now;
    if (left > period) left = period;
    const uint64_t m = left * 1000 / freq;
    return m > 1 ? m - 1 : 0;
}

// Ticks in one period; a period too long for 63 bits converts through the unsigned path.
static uint64_t period_ticks(double period_ms, uint64_t freq)
{
    const double t = period_ms / 1000.0 * static_cast<double>(freq);
    if (!(t > 0.0)) return 0;
    if (t >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(t);
}

void frame_pacer_wait(uint64_t* deadline, double period_ms)
{
    const HostFrameClock& c = *s_clock;
    const uint64_t freq = c.frequency();
    const uint64_t period = period_ticks(period_ms, freq);
    const uint64_t now = c.counter();
    const uint64_t d = *deadline;
    const uint64_t resync_gap = period > UINT64_MAX / FRAME_PACER_RESYNC_PERIODS ? UINT64_MAX
                                                                                 : FRAME_PACER_RESYNC_PERIODS * period;
    if (d == 0 || (d <= UINT64_MAX - resync_gap && now >= d + resync_gap)) {
        *deadline = now + period;
        return;
    }
    if (now >= d) {   // late, still on the grid
        *deadline = d + period;
        return;
    }
    if (freq != 0) {
        for (;;) {
            const uint64_t t = c.counter();
            if (t >= *deadline) {
                if (c.counter() >= *deadline) {
                    *deadline += period;
                    return;
                }
                break;
            }
            uint64_t left = *deadline - t;
            if (left > period) left = period;
            const uint64_t m = left * 1000 / freq;
            if (m <= 1) break;
            c.sleep_ms(static_cast<uint32_t>(m - 1));
        }
    }
    while (c.counter() < *deadline) {
    }
    *deadline += period;
}

void frame_pacer_forgive_lateness(uint64_t* deadline)
{
    const uint64_t now = s_clock->counter();
    if (*deadline != 0 && now > *deadline) *deadline = now;
}

//---- host time, see (3) ---------------------------------------------------------------------------------------
uint64_t psx_host_mono_ms(void) { return plat_time_ns() / 1000000ull; }

void psx_host_sleep_ms(uint32_t ms)
{
    if (ms == 0) return;
    if (ms > HOST_SLEEP_MAX_MS) ms = HOST_SLEEP_MAX_MS;
    plat_sleep_ns(static_cast<uint64_t>(ms) * 1000000ull);
}

void psx_host_sleep_micros(uint32_t us)
{
    if (us == 0) return;
    plat_sleep_ns(static_cast<uint64_t>(us) * 1000ull);
}
