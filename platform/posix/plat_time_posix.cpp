/*
** plat_time_posix.cpp -- plat_time.h on CLOCK_MONOTONIC.
**
** The performance counter is the monotonic clock in nanoseconds: the kernel
** reads it through the vDSO without a system call, and a fixed rate of 1e9
** keeps interval arithmetic exact.
*/
#include "platform/plat_time.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

static constexpr uint64_t NS_PER_SEC = 1000000000ull;

uint64_t plat_time_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * NS_PER_SEC + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t plat_perf_counter(void) { return plat_time_ns(); }
uint64_t plat_perf_frequency(void) { return NS_PER_SEC; }
uint64_t plat_tick_ms(void) { return plat_time_ns() / 1000000ull; }

void plat_sleep_until_ns(uint64_t deadline_ns) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / NS_PER_SEC);
  ts.tv_nsec = static_cast<long>(deadline_ns % NS_PER_SEC);
  /* Absolute: a signal that interrupts the sleep restarts it against the same
  ** deadline instead of a fresh full interval. */
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void plat_sleep_ns(uint64_t ns) {
  if (ns == 0) return;
  uint64_t now = plat_time_ns();
  plat_sleep_until_ns(ns > UINT64_MAX - now ? UINT64_MAX : now + ns);
}

void plat_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  plat_sleep_ns(static_cast<uint64_t>(ms) * 1000000ull);
}

size_t plat_format_local_time(int64_t unix_s, const char* fmt, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  buf[0] = '\0';
  if (fmt == nullptr) return 0;
  const time_t t = static_cast<time_t>(unix_s);
  struct tm local;
  tzset();   /* localtime_r need not read TZ itself */
  if (localtime_r(&t, &local) == nullptr) return 0;
  const size_t n = strftime(buf, cap, fmt, &local);
  if (n == 0) buf[0] = '\0';
  return n;
}
