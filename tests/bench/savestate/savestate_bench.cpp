// savestate_bench.cpp - save-state slots of a 2 MiB machine whose RAM, VRAM
// and sound RAM hold noise (the hardest case for the deflater), each through
// a queued request and one safe-point poll, as the player's keys run them: a
// slot save (the compressed snapshot and the thumbnail written under
// temporary names and put in place) and a slot load (the file read and
// checked, the raw backup taken, the snapshot applied, the clocks resynced).
// Targets: a save at most 150 ms, a load at most 100 ms; the program exits
// with 1 when the best of the repeated means is above its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "savestate_fakes.h"

namespace {

constexpr uint32_t kHint = 0x80010040;
constexpr double TARGET_SAVE_MS = 150.0, TARGET_LOAD_MS = 100.0;

CPUState g_ctx;
double g_save_ms, g_load_ms;

// The machine, noise in RAM, a configured slot folder under dir and the
// poll's fakes (any pc is safe; the resume jumps back into poll_once).
void machine(const std::string& dir)
{
    g_fakes = SavestateFakes{};
    g_poll = PollFake{};
    state_machine_build(&g_ctx);
    std::mt19937 rng(0x5A7E);
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < memory_get_ram_bytes(); i++) ram[i] = static_cast<uint8_t>(rng() >> (i & 7));
    savestate_reset();
    install_poll_fake();
    psx_hle_scheduler_set_default(true);
    savestate_configure(dir.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, "scph1001", 0);
}

void BM_SlotSave(benchmark::State& st)
{
    CoreTempDir tmp;
    machine(tmp.path + "/states");
    for (auto _ : st) {
        g_fakes.notices.clear();
        if (savestate_request_save(2) != 1 || poll_once(&g_ctx, kHint) || savestate_take_save_failed() != 0 ||
            savestate_slot_exists(2) != 1) {
            st.SkipWithError("the slot save failed");
            break;
        }
    }
    savestate_reset();
}
BENCHMARK(BM_SlotSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SlotLoad(benchmark::State& st)
{
    CoreTempDir tmp;
    machine(tmp.path + "/states");
    if (savestate_request_save(2) != 1 || poll_once(&g_ctx, kHint) || savestate_take_save_failed() != 0) {
        st.SkipWithError("the slot save before the loads failed");
        return;
    }
    for (auto _ : st) {
        g_fakes.notices.clear();
        if (savestate_request_load(2) != 1 || !poll_once(&g_ctx, kHint) || g_poll.resumed_pc != kHint) {
            st.SkipWithError("the slot load failed");
            break;
        }
    }
    savestate_reset();
}
BENCHMARK(BM_SlotLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's best mean real time over its repetitions for the
// target check: on a shared machine the other runs measure the neighbours.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.iterations == 0 || r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double ms = r.GetAdjustedRealTime();   // in the benchmark's unit
            double* best = r.benchmark_name().rfind("BM_SlotSave", 0) == 0   ? &g_save_ms
                           : r.benchmark_name().rfind("BM_SlotLoad", 0) == 0 ? &g_load_ms
                                                                             : nullptr;
            if (best != nullptr && (*best <= 0.0 || ms < *best)) *best = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TargetReporter reporter;
    // Every save and load logs its line on standard error; the figures here
    // are the report, on standard output.
    const int saved_stderr = dup(2);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stderr);
    if (saved_stderr >= 0) dup2(saved_stderr, 2);
    if (g_save_ms <= 0.0 || g_load_ms <= 0.0) {
        std::fprintf(stderr, "bench_savestate: no measurement\n");
        return 1;
    }
    double load[3] = {};
    const int loads = getloadavg(load, 3);
    std::fprintf(stderr,
                 "bench_savestate: slot save %.1f ms (target %.0f), slot load %.1f ms (target %.0f); load average %.2f "
                 "on %ld CPUs\n",
                 g_save_ms, TARGET_SAVE_MS, g_load_ms, TARGET_LOAD_MS, loads > 0 ? load[0] : 0.0,
                 sysconf(_SC_NPROCESSORS_ONLN));
    return g_save_ms <= TARGET_SAVE_MS && g_load_ms <= TARGET_LOAD_MS ? 0 : 1;
}
