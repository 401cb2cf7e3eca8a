// frame_pacer.h - the frame pacer, host time and the clock the host frame reads.
//
// The pacer holds the host frame to a wall-clock period: each call waits for
// a deadline kept in clock ticks and moves it one period on, so the average
// rate follows the period even when single frames are late. Every time the
// host frame and the pacer read goes through one clock (HostFrameClock) that
// tests replace; the real one is the platform's monotonic counter and the
// sleeps below. Host time is callable from any thread or fiber; a deadline
// belongs to its caller and is not shared between threads.
#pragma once
#include <cstdint>

//---- the clock seam --------------------------------------------------------------------------------------
struct HostFrameClock {
    uint64_t (*counter)(void);          // ticks, monotonic
    uint64_t (*frequency)(void);        // ticks per second; 0 makes the pacer spin
    void     (*sleep_ms)(uint32_t ms);  // sleeps about ms milliseconds
};
// Installs a clock (null: back to the real one). Emulation thread, between frames.
void host_frame_set_clock(const HostFrameClock* clock);
const HostFrameClock& host_frame_clock(void);
inline uint64_t host_clock_now(void) { return host_frame_clock().counter(); }
inline uint64_t host_clock_freq(void) { return host_frame_clock().frequency(); }

//---- the pacer ---------------------------------------------------------------------------------------------
inline constexpr uint64_t FRAME_PACER_RESYNC_PERIODS = 12;   // this late or more: a new grid
// Waits for *deadline and advances it one period (0 = none yet: now + period,
// no wait). Late by less than twelve periods it returns at once and keeps the
// grid; twelve or more it resynchronises to now + period.
void frame_pacer_wait(uint64_t* deadline, double period_ms);
// A deadline already past moves to now: the frames owed up to now are given
// up instead of caught up, the grid going on from here. A deadline still
// ahead (or none) is left as it is.
void frame_pacer_forgive_lateness(uint64_t* deadline);
// The milliseconds the pacer would sleep at now: 0 unless now < deadline and
// freq != 0; else m = min(deadline - now, period) x 1000 / freq, less one
// when m > 1, else 0.
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t period);

//---- host time ------------------------------------------------------------------------------------------------
uint64_t psx_host_mono_ms(void);           // milliseconds on the monotonic clock
void     psx_host_sleep_ms(uint32_t ms);   // 0 returns at once; clamped to 1,000,000 ms
void     psx_host_sleep_micros(uint32_t us);
inline constexpr uint32_t HOST_SLEEP_MAX_MS = 1000000;
