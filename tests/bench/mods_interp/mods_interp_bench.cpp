// mods_interp_bench.cpp - what the plug-in hooks cost the interpreter.
//
// Runs the CPU-bound guest loop (tests/guest/bench/main.c, 8,000 rounds over a
// 512-word array) through the interpreter with nothing armed; with one
// instruction hook armed at an address the program never executes; with
// 4,096 instruction-immediate sites installed and every selector 0; and with
// the same sites and one selector set. The hook and the sites lie outside
// the program, the common case (a title's sites sit in a few functions), so
// what is measured is the cost of having them armed. Rounds interleave the
// configurations and the best of each is kept, so load that comes and goes on
// a shared machine reaches all alike.
//
//   bench_mods_interp <mods_bench.exe> [--only-off]
//
// --only-off times the unarmed configuration alone (for comparing builds).
// Exit status 0 when the hook costs at most 5 %, the sites with a selector at
// most 10 % and the sites with every selector 0 at most 1 %; 1 when any costs
// more or a run did not compute the loop's checksum (221).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../unit/widescreen/ws_guest_machine.h"
#include "mods/mod_runtime.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

namespace {

constexpr int ROUNDS = 15;
constexpr uint32_t CHECKSUM = 221;
constexpr double MAX_HOOK_LOSS = 0.05;
constexpr double MAX_SITES_LOSS = 0.10;
constexpr double MAX_IDLE_SITES_LOSS = 0.01;
constexpr int SITES = 4096;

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

// 4,096 ADDIU sites at word addresses outside the program's image, the same
// every run, in 64 groups.
std::vector<PsxModImmediateSite> immediate_sites(const WsGuestProgram& p)
{
    std::vector<PsxModImmediateSite> out;
    const uint32_t lo = p.load & 0x1FFFFFFF, hi = lo + p.size;
    uint32_t a = 0x100000;
    while (out.size() < SITES) {
        a = (a + 0x1F4) & 0x1FFFFC;
        if (a >= lo && a < hi) continue;
        PsxModImmediateSite s{};
        s.address = 0x80000000u | a;
        s.expected = 0x24420010;   // addiu v0, v0, 16
        s.group = static_cast<uint32_t>(out.size() % 64);
        s.value_count = 2;
        s.values[0] = 1;
        s.values[1] = 2;
        out.push_back(s);
    }
    return out;
}

// Installs the sites (or none) and sets group 5's selector (or none).
void sites(const std::vector<PsxModImmediateSite>* list, bool select)
{
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_set_sites(list ? list->data() : nullptr, list ? static_cast<int>(list->size()) : 0);
    if (select) {
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(5, 1);
        psx_mod_immediate_end_activation();
    }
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

    const std::vector<PsxModImmediateSite> site_list = immediate_sites(p);
    double best_off = 1e30, best_hook = 1e30, best_idle = 1e30, best_sites = 1e30;
    for (int r = 0; r < ROUNDS; r++) {
        arm(false);
        sites(nullptr, false);
        const double off = timed_run(p);
        if (off < 0) return 1;
        best_off = std::min(best_off, off);
        if (only_off) continue;
        arm(true);
        const double hook = timed_run(p);
        arm(false);
        sites(&site_list, false);
        if (g_psx_mod_immediate_live != 0 || g_psx_mod_pc_armed != 0) {   // idle sites take the unarmed path
            std::fputs("bench_mods_interp: sites with every selector 0 armed the interpreter\n", stderr);
            return 1;
        }
        const double idle = timed_run(p);
        sites(&site_list, true);
        const double selected = timed_run(p);
        sites(nullptr, false);
        if (hook < 0 || idle < 0 || selected < 0) return 1;
        best_hook = std::min(best_hook, hook);
        best_idle = std::min(best_idle, idle);
        best_sites = std::min(best_sites, selected);
    }
    arm(false);
    std::printf("%-44s %10s %8s\n", "interpreter, CPU-bound guest loop", "best s", "target");
    std::printf("%-44s %10.3f %8s\n", "nothing armed", best_off, "");
    if (only_off) return 0;
    const double loss = best_hook / best_off - 1.0;
    const double idle_loss = best_idle / best_off - 1.0;
    const double sites_loss = best_sites / best_off - 1.0;
    std::printf("%-44s %10.3f %8s\n", "one instruction hook, never reached", best_hook, "");
    std::printf("%-44s %10.3f %8s\n", "4096 immediate sites, every selector 0", best_idle, "");
    std::printf("%-44s %10.3f %8s\n", "4096 immediate sites, one selector set", best_sites, "");
    std::printf("%-44s %9.1f%% %7s%%\n", "cost of the hook", loss * 100.0, "<= 5");
    std::printf("%-44s %9.1f%% %7s%%\n", "cost of the idle sites", idle_loss * 100.0, "<= 1");
    std::printf("%-44s %9.1f%% %7s%%\n", "cost of the selected sites", sites_loss * 100.0, "<= 10");
    return loss <= MAX_HOOK_LOSS && idle_loss <= MAX_IDLE_SITES_LOSS && sites_loss <= MAX_SITES_LOSS ? 0 : 1;
}
