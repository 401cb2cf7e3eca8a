// savestate_bench.cpp - save-state slots of a 2 MiB machine whose RAM, VRAM
// and sound RAM hold noise (the hardest case for the deflater), each through
// a queued request and one safe-point poll, as the player's keys run them: a
// slot save (the compressed snapshot and the thumbnail written under
// temporary names and put in place) and a slot load (the file read and
// checked, the raw backup taken, the snapshot applied, the clocks resynced).
// Targets: a save at most 150 ms, a load at most 100 ms; the program exits
// with 1 when the best of the repeated means is above its target.
//
// With --demo-harness=H --demo-bios=B --demo-exe=E it also measures a slot
// save of a running peer demo: H runs E through B and saves slot 2 at vblank
// 300; the save of that machine (the slot loaded here) must hold the guest
// at most 12 ms. H also runs E without saving and from the loaded slot, all
// three to the same cycle count, and the three must end in the same
// machine-state digests. Without the demo program the row is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "savestate_fakes.h"

namespace {

constexpr uint32_t kHint = 0x80010040;
constexpr double TARGET_SAVE_MS = 150.0, TARGET_LOAD_MS = 100.0, TARGET_DEMO_SAVE_MS = 12.0;
constexpr uint32_t kDemoSaveFrame = 300;
constexpr uint64_t kDemoCycles = 200000000;   // past vblank 354: every run stops at this count

CPUState g_ctx;
double g_save_ms, g_load_ms, g_demo_ms;

struct Demo {
    std::string harness, bios, exe;
    std::string slot;          // the slot file the saving run wrote
    uint32_t checksum = 0, entry = 0;
    std::string plain, saved, loaded;   // the runs' digests lines
};
Demo g_demo;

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

// The demo's machine, its slot loaded; a slot save of it per iteration.
void BM_SlotSaveDemo(benchmark::State& st)
{
    CoreTempDir tmp;
    g_fakes = SavestateFakes{};
    g_poll = PollFake{};
    state_machine_build(&g_ctx);
    savestate_reset();
    install_poll_fake();
    psx_hle_scheduler_set_default(true);
    if (!boot_state_load(g_demo.slot.c_str(), g_demo.checksum, g_demo.entry, &g_ctx)) {
        st.SkipWithError("the demo's slot does not load");
        return;
    }
    savestate_configure((tmp.path + "/states").c_str(), g_demo.checksum, g_demo.entry, "scph1001", 0);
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

// Runs the harness with args; its output (both streams) in *out, false when
// it could not start. No shell: the paths reach it as they are.
bool run_harness(const std::vector<std::string>& args, std::string* out)
{
    std::vector<const char*> argv{g_demo.harness.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PlatSpawnOptions opt{};
    opt.argv = argv.data();
    opt.output = PLAT_OUTPUT_PIPE;
    char err[256];
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    if (p == nullptr) {
        std::fprintf(stderr, "bench_savestate: %s\n", err);
        return false;
    }
    char buf[4096];
    long n;
    while ((n = plat_process_read(p, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    int code = 0;
    plat_process_wait(p, -1, &code);
    plat_process_close(p);
    return true;
}

std::string digests_line(const std::string& out)
{
    const size_t at = out.find("digests: ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// The three harness runs of the demo; false with a message when they cannot
// be made.
bool prepare_demo(const std::string& dir)
{
    const std::vector<std::string> base = {"--bios", g_demo.bios, "--exe", g_demo.exe, "--max-cycles",
                                           std::to_string(kDemoCycles), "--digests"};
    const std::string states = dir + "/states";
    auto with = [&base](std::initializer_list<std::string> more) {
        std::vector<std::string> v = base;
        v.insert(v.end(), more);
        return v;
    };
    std::string plain, saved, loaded;
    if (!run_harness(base, &plain) ||
        !run_harness(with({"--state-dir", states, "--save-slot", "2@" + std::to_string(kDemoSaveFrame)}), &saved))
        return false;
    if (!std::filesystem::is_directory(states)) {
        std::fprintf(stderr, "bench_savestate: the demo run saved no slot:\n%s\n", saved.c_str());
        return false;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(states)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "_slot02.pst") == 0) g_demo.slot = e.path().string();
    }
    if (g_demo.slot.empty()) {
        std::fprintf(stderr, "bench_savestate: the demo run saved no slot:\n%s\n", saved.c_str());
        return false;
    }
    if (!run_harness(with({"--state-dir", states, "--load-slot", "2"}), &loaded)) return false;
    g_demo.plain = digests_line(plain);
    g_demo.saved = digests_line(saved);
    g_demo.loaded = digests_line(loaded);
    const std::string head = read_file(g_demo.slot);
    if (head.size() < 16) return false;
    auto u32 = [&head](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(head[at])) | static_cast<uint32_t>(static_cast<uint8_t>(head[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(head[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(head[at + 3])) << 24;
    };
    g_demo.checksum = u32(8);   // the header: magic, version, BIOS checksum, entry pc
    g_demo.entry = u32(12);
    return true;
}

// Keeps each benchmark's best mean real time over its repetitions for the
// target check: on a shared machine the other runs measure the neighbours.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.iterations == 0 || r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double ms = r.GetAdjustedRealTime();   // in the benchmark's unit
            const std::string name = r.benchmark_name();
            double* best = name.rfind("BM_SlotSaveDemo", 0) == 0 ? &g_demo_ms
                           : name.rfind("BM_SlotSave", 0) == 0   ? &g_save_ms
                           : name.rfind("BM_SlotLoad", 0) == 0   ? &g_load_ms
                                                                 : nullptr;
            if (best != nullptr && (*best <= 0.0 || ms < *best)) *best = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Our own options first; the rest are the benchmark library's.
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto take = [&a](const char* key, std::string* v) {
            const std::string k = key;
            if (a.rfind(k, 0) != 0) return false;
            *v = a.substr(k.size());
            return true;
        };
        if (!take("--demo-harness=", &g_demo.harness) && !take("--demo-bios=", &g_demo.bios) &&
            !take("--demo-exe=", &g_demo.exe))
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    CoreTempDir demo_dir;
    bool demo = false;
    if (!g_demo.exe.empty()) {
        if (!std::filesystem::is_regular_file(g_demo.exe) || !std::filesystem::is_regular_file(g_demo.harness) ||
            !std::filesystem::is_regular_file(g_demo.bios)) {
            std::fprintf(stderr, "bench_savestate: SKIP: demo row: %s, %s or %s not found\n", g_demo.exe.c_str(),
                         g_demo.harness.c_str(), g_demo.bios.c_str());
        } else if (!prepare_demo(demo_dir.path)) {
            std::fprintf(stderr, "bench_savestate: the demo runs could not be made\n");
            return 1;
        } else {
            demo = true;
            benchmark::RegisterBenchmark("BM_SlotSaveDemo", BM_SlotSaveDemo)->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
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
    bool ok = g_save_ms <= TARGET_SAVE_MS && g_load_ms <= TARGET_LOAD_MS;
    if (demo) {
        const bool same_saved = !g_demo.plain.empty() && g_demo.saved == g_demo.plain;
        const bool same_loaded = !g_demo.plain.empty() && g_demo.loaded == g_demo.plain;
        std::fprintf(stderr,
                     "bench_savestate: demo %s: slot save holds the guest %.1f ms (target %.0f); the saving run ends "
                     "%s, the loading run %s the run that never saved\n",
                     std::filesystem::path(g_demo.exe).filename().c_str(), g_demo_ms, TARGET_DEMO_SAVE_MS,
                     same_saved ? "as" : "apart from", same_loaded ? "as" : "apart from");
        if (!same_saved || !same_loaded)
            std::fprintf(stderr, "  never saved: %s\n  saved:       %s\n  loaded:      %s\n", g_demo.plain.c_str(),
                         g_demo.saved.c_str(), g_demo.loaded.c_str());
        ok = ok && g_demo_ms > 0.0 && g_demo_ms <= TARGET_DEMO_SAVE_MS && same_saved && same_loaded;
    }
    return ok ? 0 : 1;
}
