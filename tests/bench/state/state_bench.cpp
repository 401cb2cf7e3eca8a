// state_bench.cpp - machine snapshots of a 2 MiB machine whose RAM, VRAM and
// sound RAM hold noise (the hardest case for the deflater): a raw save
// (dirty-row map on, so VRAM comes from the mirror, as rewind takes it; and
// off, a full read-back), a raw load, a compressed save and load, and every
// machine-state digest once. Times are per operation; loads include the
// clock resync their callers run. Targets: raw save and load 5 ms each,
// compressed save 100 ms, compressed load 60 ms, all digests 4 ms.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "state/state_test_machine.h"

namespace {

CPUState g_ctx;

// noisy: all of RAM is noise; otherwise the test machine's half-megabyte of
// 4-bit noise, which deflates well and is the harder case for the inflater.
void machine(bool vram_tracking, bool noisy = true)
{
    state_machine_build(&g_ctx);
    std::mt19937 rng(0xBE7C);
    uint8_t* ram = memory_get_ram_ptr();
    if (noisy)
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i++) ram[i] = static_cast<uint8_t>(rng() >> (i & 7));
    gpu_vram_dirty_set_tracking(vram_tracking ? 1 : 0);
}

void BM_RawSave(benchmark::State& st)
{
    machine(st.range(0) != 0);
    for (auto _ : st) {
        uint8_t* buf = nullptr;
        size_t len = 0;
        if (!boot_state_save_buffer_raw(&g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, &buf, &len))
            st.SkipWithError("the raw save failed");
        benchmark::DoNotOptimize(buf);
        st.counters["bytes"] = static_cast<double>(len);
        std::free(buf);
        state_gp0(0x02000000), state_gp0(100u << 16), state_gp0(64u | 16u << 16);   // 16 rows change between saves
    }
    st.SetLabel(st.range(0) ? "VRAM from the dirty-row mirror" : "VRAM read back whole");
}
BENCHMARK(BM_RawSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& st)
{
    machine(true, st.range(0) != 2);
    const Bytes snap = state_save(&g_ctx, st.range(0) == 1);
    for (auto _ : st) {
        if (!state_load(&g_ctx, snap)) st.SkipWithError("the snapshot did not load");
    }
    st.SetLabel(st.range(0) == 1 ? "raw" : st.range(0) == 0 ? "compressed, noise" : "compressed, deflated well");
    st.counters["bytes"] = static_cast<double>(snap.size());
}
BENCHMARK(BM_Load)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CompressedSave(benchmark::State& st)
{
    machine(true);
    size_t bytes = 0;
    for (auto _ : st) {
        uint8_t* buf = nullptr;
        if (!boot_state_save_buffer(&g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, &buf, &bytes))
            st.SkipWithError("the compressed save failed");
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompressedSave)->Unit(benchmark::kMillisecond);

void BM_AllDigests(benchmark::State& st)
{
    machine(true);
    for (auto _ : st) {
        NetplayCoreDigests d;
        netplay_core_digest_parts(&g_ctx, &d);
        uint32_t parts[5];
        const uint32_t all[] = {d.core, netplay_av_digest(), netplay_spu_digest(), netplay_spu_regs_digest(),
                                netplay_mdec_digest(), netplay_aux_digest(), netplay_cdrom_digest(),
                                netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(),
                                netplay_sio_digest_parts(parts), netplay_baseline_ext_digest(),
                                netplay_master_digest(&g_ctx)};
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(BM_AllDigests)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Every load logs its timing line; the figures here are the report.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
