// rewind_bench.cpp - rewind on a 2 MiB machine whose RAM, VRAM and sound RAM
// hold noise: one capture as the check point takes it (raw snapshot with
// VRAM from the dirty-row mirror, 16 rows changed between captures, the
// thumbnail, the ring store evicting the oldest of 50), and one load of an
// entry (its backup, the apply, the clock resync). Counters: the bytes an
// entry holds and the MiB one second of history takes at the interval (60
// frames a second). Targets: capture 3 ms, load 5 ms; about 53 MiB/s at
// interval 4 and 14 MiB/s at interval 15.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

#include "state/rewind_internal.h"
#include "state/savestate_internal.h"
#include "state/snap_ring.h"
#include "psx_threads.h"
#include "state/state_test_machine.h"

namespace {

CPUState g_ctx;
jmp_buf s_jmp;
constexpr uint32_t kHint = 0x80010040;

void machine(const char* interval)
{
    state_machine_build(&g_ctx);
    gpu_vram_dirty_set_tracking(1);
    SavestatePollHooks h = *savestate_machine_poll_hooks();
    h.resume_site = [] { return 0u; };
    h.snapshot_safe_at = [](uint32_t) { return true; };
    h.resume_at = [](uint32_t) { longjmp(s_jmp, 1); };
    savestate_set_poll_hooks(&h);
    psx_hle_scheduler_set_default(true);   // loads resume through it
    rewind_reset();
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", interval, 1);
    setenv("PSX_REWIND_DEPTH", "50", 1);
    psx_rewind_configure(memory_get_bios_checksum(), STATE_TEST_ENTRY);
}

void capture(void)
{
    while (!rewind_capture_due()) psx_rewind_note_frame();
    state_gp0(0x02000000), state_gp0(100u << 16), state_gp0(64u | 16u << 16);   // 16 rows change
    psx_rewind_poll(&g_ctx, kHint);
}

void BM_RewindCapture(benchmark::State& st)
{
    const uint32_t interval = static_cast<uint32_t>(st.range(0));
    machine(std::to_string(interval).c_str());
    for (int i = 0; i < 50; i++) capture();   // a full ring: every capture now evicts
    for (auto _ : st) capture();
    size_t len = 0;
    rbe_snap_ring_peek(rewind_ring(), rewind_history_tick(rewind_history_count() - 1), &len);
    const double entry = static_cast<double>(len) + 4.0 * (1 + REWIND_THUMB_PIXELS);
    st.counters["entry_bytes"] = entry;
    st.counters["MiB_per_s_of_history"] = entry * (60.0 / interval) / (1024.0 * 1024.0);
    rewind_reset();
}
BENCHMARK(BM_RewindCapture)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond);

// Nothing with a destructor lives here: the load's resume jumps back into it.
bool load_once(uint32_t tick)
{
    if (setjmp(s_jmp) != 0) return true;
    rewind_choose_load(tick);
    psx_rewind_poll(&g_ctx, kHint);
    return false;
}

void BM_RewindLoad(benchmark::State& st)
{
    machine("4");
    for (int i = 0; i < 4; i++) capture();
    const uint32_t tick = rewind_history_tick(3);   // the newest: nothing is dropped, so it stays loadable
    for (auto _ : st)
        if (!load_once(tick)) st.SkipWithError("the rewind load failed");
    rewind_reset();
}
BENCHMARK(BM_RewindLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
