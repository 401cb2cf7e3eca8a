// launcher_boot_timing.cpp - the boot-timing marks: one line per named
// start-up stage with the time since the previous mark and since the first.
//
// Whether marks print is decided once per process, at the first mark, from
// PSX_LAUNCHER_BOOT_TIMING (else DOD_BOOT_TIMING): on when set, not empty and
// not starting with "0". The start time outlives launcher runs. Marks come
// from the main thread; the decision is taken under a once-flag so a mark
// from another thread sees it whole.
#include <cstdio>
#include <cstdlib>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_launcher.h"

//---- state ------------------------------------------------------------------------------------------------
static PlatOnce s_timing_once = PLAT_ONCE_INIT;
static bool     s_timing_on;          // decided by timing_decide
static uint64_t s_timing_freq;        // counts per second
static uint64_t s_timing_start;       // counter at the first mark
static uint64_t s_timing_prev;        // counter at the previous mark

static void timing_decide(void*)
{
    const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (v == nullptr || v[0] == '\0') v = std::getenv("DOD_BOOT_TIMING");
    if (v == nullptr || v[0] == '\0' || v[0] == '0') return;
    s_timing_freq = plat_perf_frequency();
    if (s_timing_freq == 0) return;
    s_timing_start = s_timing_prev = plat_perf_counter();
    s_timing_on = true;
}

void launcher_boot_timing_mark(const char* label)
{
    plat_once(&s_timing_once, timing_decide, nullptr);
    if (!s_timing_on) return;
    const uint64_t now = plat_perf_counter();
    const double since_prev_ms = static_cast<double>(now - s_timing_prev) * 1000.0 / static_cast<double>(s_timing_freq);
    const double total_ms = static_cast<double>(now - s_timing_start) * 1000.0 / static_cast<double>(s_timing_freq);
    s_timing_prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_prev_ms, total_ms,
                 label != nullptr && label[0] != '\0' ? label : "?");
    std::fflush(stderr);
}
