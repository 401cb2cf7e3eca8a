// mods_interp_bench.cpp - what the plug-in hooks cost the interpreter.
//
// Runs the CPU-bound guest loop (tests/guest/bench/main.c, 8,000 rounds over a
// 512-word array) through the interpreter with nothing armed and with one
// instruction hook armed at an address the program never executes: every
// instruction then takes the plug-in steps (the hook lookup), and decoded
// blocks step aside. Rounds interleave the configurations and the best of
// each is kept, so load that comes and goes on a shared machine reaches all
// alike.
//
//   bench_mods_interp <mods_bench.exe> [--only-off]
//
// --only-off times the unarmed configuration alone (for comparing builds).
// Exit status 0 when the hook costs at most 5 %, 1 when it costs more or a run
// did not compute the loop's checksum (221).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../../unit/widescreen/ws_guest_machine.h"
#include "mods/mod_runtime.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

namespace {

constexpr int ROUNDS = 9;
constexpr uint32_t CHECKSUM = 221;
constexpr double MAX_HOOK_LOSS = 0.05;

CPUState g_ctx;

void never_runs(CPUState*, uint32_t) {}

// Commits a plan holding the plug-in "bench" (or nothing) and arms its hooks.
void arm(bool hook)
{
    VandroselV4::RuntimeMods& s = VandroselV4::state();
    s.plan = VandroselV4::ModResolution{};
    s.plan.ok = true;
    if (hook) {
        VandroselV4::ModResolution::Plugin p;
        p.id = "bench";
        p.package_id = "bench";
        s.plan.plugins.push_back(p);
    }
    s.initialized = true;
    VandroselV4::mod_runtime_build_hook_tables();
}

// One run's wall time in seconds, or a negative value when it failed.
double timed_run(const WsGuestProgram& p)
{
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t result = 0;
    const bool ok = ws_guest_run(&g_ctx, p, &result);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (!ok || result != CHECKSUM) {
        std::fprintf(stderr, "bench_mods_interp: run %s (result %u, expected %u)\n",
                     ok ? "computed the wrong sum" : "failed", result, CHECKSUM);
        return -1.0;
    }
    return d.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool only_off = argc == 3 && std::strcmp(argv[2], "--only-off") == 0;
    if (argc != 2 && !only_off) {
        std::fputs("usage: bench_mods_interp <mods_bench.exe> [--only-off]\n", stderr);
        return 1;
    }
    if (!ws_guest_machine_init(&g_ctx)) return 1;
    WsGuestProgram p;
    std::string err;
    if (!ws_guest_load(argv[1], &p, &err)) {
        std::fprintf(stderr, "bench_mods_interp: %s\n", err.c_str());
        return 1;
    }
    // The hook's address lies past the program's image, where nothing runs.
    const uint32_t never = (0x80000000u | ((p.load + p.size + 0x10000) & 0x1FFFFC));
    if (!only_off && psx_mod_register_instruction_plugin("bench", never, 0x24420001, never_runs) != 1) {
        std::fputs("bench_mods_interp: the instruction hook was refused\n", stderr);
        return 1;
    }

    double best_off = 1e30, best_hook = 1e30;
    for (int r = 0; r < ROUNDS; r++) {
        arm(false);
        const double off = timed_run(p);
        if (off < 0) return 1;
        best_off = std::min(best_off, off);
        if (only_off) continue;
        arm(true);
        const double hook = timed_run(p);
        if (hook < 0) return 1;
        best_hook = std::min(best_hook, hook);
    }
    arm(false);
    std::printf("%-44s %10s %8s\n", "interpreter, CPU-bound guest loop", "best s", "target");
    std::printf("%-44s %10.3f %8s\n", "nothing armed", best_off, "");
    if (only_off) return 0;
    const double loss = best_hook / best_off - 1.0;
    std::printf("%-44s %10.3f %8s\n", "one instruction hook, never reached", best_hook, "");
    std::printf("%-44s %9.1f%% %7s%%\n", "cost of the hook", loss * 100.0, "<= 5");
    return loss <= MAX_HOOK_LOSS ? 0 : 1;
}
