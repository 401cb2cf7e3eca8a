// freeze_bench.cpp - what the freeze watchdog costs: the CPU time of one tick
// (sample, classification and the heartbeat file), how long a stack capture
// holds the emulation thread (the longest gap a spinning target sees in its
// own clock readings while it is captured), and the time of a dump whose
// ring sections are empty. Prints one line per figure with its limit; exit
// code 1 when any figure passes its limit.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "diag/freeze.h"
#include "platform/plat_thread_capture.h"
#include "platform/plat_time.h"

namespace {

uint64_t thread_cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

bool report(const char* what, double value, double limit)
{
    std::printf("%s: %.3f ms (limit %.1f)\n", what, value, limit);
    return value <= limit;
}

}  // namespace

int main()
{
    char folder[] = "/tmp/vandrosel_freeze_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    freeze_set_folder(folder);

    for (int i = 0; i < 30; i++) freeze_heartbeat_tick();   // the ring full, the window classified
    const uint64_t c0 = thread_cpu_ns();
    for (int i = 0; i < 200; i++) freeze_heartbeat_tick();
    const double tick_ms = static_cast<double>(thread_cpu_ns() - c0) / 200 / 1e6;

    std::atomic<bool> stop{false}, ready{false};
    std::atomic<uint64_t> worst_gap_ns{0};
    std::atomic<bool> measuring{false};
    std::thread target([&] {
        plat_capture_register_current();
        ready = true;
        uint64_t last = plat_time_ns();
        while (!stop.load(std::memory_order_relaxed)) {
            const uint64_t now = plat_time_ns();
            if (measuring.load(std::memory_order_relaxed) && now - last > worst_gap_ns.load())
                worst_gap_ns.store(now - last);
            last = now;
        }
    });
    while (!ready.load()) plat_sleep_ms(1);
    uint64_t pcs[128];
    int frames = 0;
    uint64_t gap_sum = 0;
    for (int i = 0; i < 100; i++) {
        worst_gap_ns = 0;
        measuring = true;
        frames = plat_capture_stack(pcs, 128, 50);
        plat_sleep_ms(1);
        measuring = false;
        gap_sum += worst_gap_ns.load();
    }
    stop = true;
    target.join();
    const double hold_ms = static_cast<double>(gap_sum) / 100 / 1e6;

    FreezeTick t{};
    FreezeSample samples[64] = {};
    const uint64_t d0 = plat_time_ns();
    const int ok = freeze_dump_write(FREEZE_FATAL, &t, samples, 64, "psx-bench", true);
    const double dump_ms = static_cast<double>(plat_time_ns() - d0) / 1e6;

    bool pass = frames >= 3 && ok == 1;
    pass = report("watchdog tick, CPU", tick_ms, 1.0) && pass;
    pass = report("stack capture, time the target is held (mean of 100)", hold_ms, 0.5) && pass;
    pass = report("dump with empty ring sections", dump_ms, 20.0) && pass;
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "rm -rf %s", folder);
    if (std::system(cmd) != 0) return 2;
    return pass ? 0 : 1;
}
