/*
** plat_time.h -- host clocks and sleeps.
**
** Every clock here is monotonic: it never goes backwards and does not follow
** changes of the wall clock; only the local-time formatter reads the wall
** clock's calendar.  All functions can be called from any thread or fiber.
*/
#ifndef PLATFORM_PLAT_TIME_H
#define PLATFORM_PLAT_TIME_H

#include <cstddef>
#include <cstdint>

/* Nanoseconds on the monotonic clock, from an arbitrary origin. */
uint64_t plat_time_ns(void);

/* A high-resolution counter and its rate in counts per second (constant for
** the life of the process), for measuring intervals. */
uint64_t plat_perf_counter(void);
uint64_t plat_perf_frequency(void);

/* Milliseconds on the monotonic clock, from an arbitrary origin. */
uint64_t plat_tick_ms(void);

/* Sleeps at least ms milliseconds; 0 only yields the processor. */
void plat_sleep_ms(uint32_t ms);

/* Sleeps at least ns nanoseconds, against an absolute deadline so that
** interruptions do not add up to oversleeping; 0 returns at once. */
void plat_sleep_ns(uint64_t ns);

/* Sleeps until plat_time_ns() has reached deadline_ns; a deadline already
** passed returns at once. */
void plat_sleep_until_ns(uint64_t deadline_ns);

/* Writes the wall-clock time unix_s (seconds since 1970, UTC) as local time
** in strftime's format fmt into buf; returns the length, or 0 (buf empty
** when cap > 0) when the time cannot be converted or does not fit. */
size_t plat_format_local_time(int64_t unix_s, const char* fmt, char* buf, size_t cap);

#endif
