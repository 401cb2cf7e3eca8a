// render_pass_bench.cpp - one render transaction on a 2 MiB machine: the full
// checkpoint, a short guest routine run through the interpreter (stores to
// RAM, the scratchpad and the SPU, a 50-step loop) and the restore. Targets:
// within 2 ms without verification (PSX_RENDER_PASS_VERIFY unset or 0),
// within 10 ms with it (two state hashes); the switch is read once per
// process, so each setting runs as its own process.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "render_pass/render_pass_fakes.h"

namespace {

using namespace interp_test;

CPUState g_ctx;

void machine(void)
{
    state_machine_build(&g_ctx);
    psx_bios_activate(&psx_interp_bios_backend);
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    g_fake = FakeRenderer{};
    render_pass_set_host_ops(nullptr);
    render_pass_reset_session();
    const uint32_t stop = rp_put_code({I(15, 0, 8, 0x8010), ADDIU(9, 0, 0x1234), I(43, 8, 9, 0x800),
                                       I(15, 0, 11, 0x1F80), I(43, 11, 9, 0), I(41, 11, 9, 0x1D80), ADDIU(10, 0, 50),
                                       ADDIU(10, 10, 0xFFFF), I(5, 10, 0, 0xFFFE), NOP});
    rp_set_span(RP_CODE, stop);
}

void BM_Transaction(benchmark::State& state)
{
    machine();
    const RenderPassDesc d{16, 0x8000, 0, 0, 320, 240};
    int64_t ok = 0;
    for (auto _ : state) ok += psx_mod_render_pass(&g_ctx, &d, rp_run_span_cb, nullptr);
    if (ok != static_cast<int64_t>(state.iterations())) state.SkipWithError("a transaction failed");
    state.SetLabel(render_pass_verification_enabled() ? "verified" : "not verified");
}
BENCHMARK(BM_Transaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
