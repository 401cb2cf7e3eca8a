// gte_bench.cpp - GTE commands per second on one core. The mix replays the
// 1,100 commands of the ps1-tests fuzz log (22 commands, 50 register files
// each) in log order; RTPT projects three vertices with a typical camera.
// Each iteration restores the command's input registers first, so the
// figures include one 256-byte copy per command. Commands are reported as
// items per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core_support/core_machine.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

struct Prepared {
    uint32_t words[64];   // gte_data then gte_ctrl, canonical
    uint32_t command;
};

CPUState g_ctx;

void machine()
{
    static bool ready = false;
    if (!ready) core_machine_reset(&g_ctx);
    ready = true;
}

std::string log_path()
{
    const char* env = std::getenv("VANDROSEL_TESTSUITES");
    const std::string base = env && *env ? env : std::string(VANDROSEL_SOURCE_DIR) + "/../shared/testsuites";
    return base + "/ps1-tests/gte-fuzz/gte_valid_0xc0ffee_50.log";
}

// The logged inputs, written through MTC2 and CTC2 as a program would.
std::vector<Prepared> fuzz_mix()
{
    std::vector<Prepared> out;
    std::ifstream f(log_path());
    uint32_t in[64] = {};
    for (std::string l; std::getline(f, l);) {
        unsigned reg, value, cmd, sf, lm, tx, vx, mx;
        char name[32];
        if (std::sscanf(l.c_str(), "> r[%u] = 0x%x", &reg, &value) == 2 && reg < 64) {
            in[reg] = value;
        } else if (std::sscanf(l.c_str(), "GTE 0x%x %31s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &cmd, name, &sf, &lm,
                               &tx, &vx, &mx) == 7) {
            CPUState c;
            std::memset(&c, 0, sizeof c);
            for (uint32_t r = 0; r < 32; r++) gte_write_data(&c, r, in[r]);
            for (uint32_t r = 0; r < 32; r++) gte_write_ctrl(&c, r, in[32 + r]);
            Prepared p;
            std::memcpy(p.words, c.gte_data, 128);
            std::memcpy(p.words + 32, c.gte_ctrl, 128);
            p.command = cmd | lm << 10 | tx << 13 | vx << 15 | mx << 17 | sf << 19;
            out.push_back(p);
        }
    }
    return out;
}

void run_all(benchmark::State& st, const std::vector<Prepared>& work)
{
    machine();
    size_t i = 0;
    for (auto _ : st) {
        const Prepared& p = work[i];
        std::memcpy(g_ctx.gte_data, p.words, 256);
        gte_execute(&g_ctx, p.command);
        benchmark::DoNotOptimize(g_ctx.gte_data[24]);
        if (++i == work.size()) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_FuzzVectorMix(benchmark::State& st)
{
    static const std::vector<Prepared> work = fuzz_mix();
    if (work.empty()) {
        st.SkipWithError(("GTE fuzz vectors not found at " + log_path() + " (set VANDROSEL_TESTSUITES)").c_str());
        return;
    }
    run_all(st, work);
}
BENCHMARK(BM_FuzzVectorMix);

// A model-view rotation of about 30 degrees, translation in front of the
// camera and three vertices of a small triangle: the common RTPT.
void BM_Rtpt(benchmark::State& st)
{
    CPUState c;
    std::memset(&c, 0, sizeof c);
    const uint32_t data[6] = {0x00400020, 0x00000100, 0xFFC00040, 0x00000120, 0x0010FFE0, 0x000000E0};
    for (uint32_t r = 0; r < 6; r++) gte_write_data(&c, r, data[r]);
    const uint32_t ctrl[] = {0xF8000DDB, 0x00000000, 0x0DDB0000, 0x08000000, 0x00000DDB, 0x00000040, 0xFFFFFFC0, 0x00000800};
    for (uint32_t r = 0; r < 8; r++) gte_write_ctrl(&c, r, ctrl[r]);
    gte_write_ctrl(&c, 24, 160 << 16);
    gte_write_ctrl(&c, 25, 120 << 16);
    gte_write_ctrl(&c, 26, 0x200);
    gte_write_ctrl(&c, 27, static_cast<uint32_t>(-0x100));
    gte_write_ctrl(&c, 28, 0x1400000);
    Prepared p;
    std::memcpy(p.words, c.gte_data, 128);
    std::memcpy(p.words + 32, c.gte_ctrl, 128);
    p.command = 0x30 | 1u << 19;
    run_all(st, std::vector<Prepared>{p});
}
BENCHMARK(BM_Rtpt);

}  // namespace

BENCHMARK_MAIN();
