// ws_interp_bench.cpp - what the widescreen sites cost the interpreter.
//
// Runs the CPU-bound guest loop (tests/guest/bench/main.c, 8,000 rounds over a
// 512-word array) through the interpreter twice over: with widescreen off
// (no site configured, the interpreter's widescreen gate closed) and with
// 300 sites spread over guest RAM in eight site lists at 16:9 stretch (the
// gate open, so every ADDIU, ADDU, BNE, LW, SLTI and the rest of the loop
// asks the site tables). No site lies on the loop itself, which is the
// common case: a title's sites sit in a few cull functions. Rounds
// interleave the two configurations and the best of each is kept, so load
// that comes and goes on a shared machine reaches both alike.
//
//   bench_ws_interp <ws_bench.exe>
//
// Exit status 0 when the sites cost at most 10 %, 1 when they cost more or a
// run did not compute the loop's checksum (221).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../../unit/widescreen/ws_guest_machine.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"

namespace {

constexpr int ROUNDS = 9;
constexpr uint32_t CHECKSUM = 221;
constexpr double MAX_LOSS = 0.10;
constexpr int SITES = 300;

CPUState g_ctx;

void widescreen_off()
{
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// 300 word-aligned RAM addresses outside the program's image, the same every run.
std::vector<uint32_t> site_addresses(const WsGuestProgram& p)
{
    std::mt19937 rng(57);
    std::vector<uint32_t> out;
    const uint32_t lo = p.load & 0x1FFFFFFF, hi = lo + p.size;
    while (out.size() < SITES) {
        const uint32_t a = (rng() % (0x200000 / 4)) * 4;
        if (a >= lo && a < hi) continue;
        out.push_back(0x80000000u | a);
    }
    return out;
}

void widescreen_sites(const std::vector<uint32_t>& s)
{
    const uint32_t* a = s.data();
    // slti 60, bias 60, range 30, bltz 30, bgez 30, branch_keep 30, screen_x 30, depth 30.
    gpu_ws_set_explicit_cull_sites(a + 60, 60, a, 60, a + 120, 30);
    gpu_ws_set_branch_cull_sites(a + 150, 30, a + 180, 30, a + 210, 30);
    gpu_ws_set_cull_screen_x_sites(a + 240, 30);
    gpu_ws_set_depth_cull_sites(a + 270, 30);
    gpu_ws_configure(16, 9, 0, 0, 1);
}

// One run's wall time in seconds, or a negative value when it failed.
double timed_run(const WsGuestProgram& p)
{
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t result = 0;
    const bool ok = ws_guest_run(&g_ctx, p, &result);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (!ok || result != CHECKSUM) {
        std::fprintf(stderr, "bench_ws_interp: run %s (result %u, expected %u)\n", ok ? "computed the wrong sum" : "failed",
                     result, CHECKSUM);
        return -1.0;
    }
    return d.count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bench_ws_interp <ws_bench.exe>\n", stderr);
        return 1;
    }
    if (!ws_guest_machine_init(&g_ctx)) return 1;
    WsGuestProgram p;
    std::string err;
    if (!ws_guest_load(argv[1], &p, &err)) {
        std::fprintf(stderr, "bench_ws_interp: %s\n", err.c_str());
        return 1;
    }
    gpu_write_gp1(0x08000001);   // 320-pixel mode: the margin is 53 pixels at 16:9
    const std::vector<uint32_t> sites = site_addresses(p);

    double best_off = 1e30, best_on = 1e30;
    for (int r = 0; r < ROUNDS; r++) {
        widescreen_off();
        const double off = timed_run(p);
        widescreen_sites(sites);
        const double on = timed_run(p);
        if (off < 0 || on < 0) return 1;
        best_off = std::min(best_off, off);
        best_on = std::min(best_on, on);
    }
    widescreen_off();
    const double loss = best_on / best_off - 1.0;
    std::printf("%-34s %10s %8s\n", "interpreter, CPU-bound guest loop", "best s", "target");
    std::printf("%-34s %10.3f %8s\n", "widescreen off", best_off, "");
    std::printf("%-34s %10.3f %8s\n", "300 sites, 16:9 stretch", best_on, "");
    std::printf("%-34s %9.1f%% %7s%%\n", "cost of the sites", loss * 100.0, "<= 10");
    return loss <= MAX_LOSS ? 0 : 1;
}
