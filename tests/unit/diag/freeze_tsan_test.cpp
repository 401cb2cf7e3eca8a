// The freeze watchdog under ThreadSanitizer: one thread advances the
// counters the watchdog samples as the emulation thread does (relaxed atomic
// stores), another runs watchdog ticks (heartbeat file included), and this
// thread asks for the fatal dump, which copies the sample ring while ticks
// write it. Any data race fails the run. The counter thread goes on until
// the ticks have run enough, however the machine schedules them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "diag/freeze.h"
#include "psx_counter.h"
#include "psx_cycles.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"

int main()
{
    char folder[] = "/tmp/vandrosel_freeze_tsan_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    freeze_set_folder(folder);
    std::atomic<bool> done{false};
    std::atomic<int> ticks{0};
    std::thread counters([&] {
        for (uint64_t i = 0; !done.load(std::memory_order_acquire); i++) {
            psx_counter_add(s_frame_count, uint64_t{1});
            psx_counter_add(g_dirty_ram_insns_run, uint64_t{3});
            psx_counter_set(psx_cycle_count, i * 100);
            psx_counter_set(g_debug_current_func_addr, static_cast<uint32_t>(0x80010000u + (i & 0xFF) * 4));
            psx_counter_set(g_debug_last_store_pc, static_cast<uint32_t>(i));
            psx_counter_set(i_stat, static_cast<uint32_t>(i & 0x7FF));
        }
    });
    std::thread watchdog([&] {
        while (!done.load(std::memory_order_acquire)) {
            freeze_heartbeat_tick();
            ticks.fetch_add(1);
        }
    });
    while (ticks.load() < 30) usleep(1000);
    freeze_heartbeat_fatal_dump("tsan");   // reads the ring while the watchdog writes it
    while (ticks.load() < 60) usleep(1000);
    done.store(true, std::memory_order_release);
    counters.join();
    watchdog.join();
    std::printf("ticks: %d\n", ticks.load());
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "rm -rf %s", folder);
    return std::system(cmd) == 0 ? 0 : 3;
}
