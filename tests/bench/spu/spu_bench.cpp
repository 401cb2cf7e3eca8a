// Cost of one second of SPU audio (44,100 frames) with all 24 console voices
// sounding through the reverb, the case the mixer must keep cheap, with the
// shadow mixer off (the default) and on.
#include <benchmark/benchmark.h>

#include "devices/spu_shadow.h"
#include "spu_test_util.h"

static void setup_busy_spu()
{
    g_test_cycles = 0;
    spu_init();
    audio_trace_init();
    spu_catch_up();
    spu_write(0x1F801DAA, 0x8000 | SPU_CTRL_REVERB_ON);
    // A looping block of noise-like ADPCM at 0x2000 for every voice.
    spu_write(0x1F801DA6, 0x2000 / 8);
    for (int i = 0; i < 16 * 4 / 4; i++) spu_dma_write(0x7A3C5E1Fu * (i + 3));
    spu_write(0x1F801DA6, 0x2000 / 8);
    spu_dma_write(0x00000426u);   // header 0x26, flags 4 (loop start)
    spu_write(0x1F801DA6, 0x2030 / 8);
    spu_dma_write(0x00000326u);   // loop end + repeat
    spu_write(0x1F801DA2, 0x40000 / 8);
    for (uint32_t a = 0x1F801DC0; a <= 0x1F801DFE; a += 2) spu_write(a, 0x0100 + (a & 0xFF));
    spu_write(0x1F801D84, 0x3000);
    spu_write(0x1F801D86, 0x3000);
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x3FFF);
    for (uint32_t v = 0; v < 24; v++) {
        spu_write(voice_reg(v, SPU_V_VOL_L), v & 1 ? (0x8000 | 0x45) : 0x2000);
        spu_write(voice_reg(v, SPU_V_VOL_R), 0x2000);
        spu_write(voice_reg(v, SPU_V_PITCH), 0x0800 + 0x123 * v);
        spu_write(voice_reg(v, SPU_V_START), 0x2000 / 8);
        spu_write(voice_reg(v, SPU_V_ADSR_LO), 0x000F);
        spu_write(voice_reg(v, SPU_V_ADSR_HI), 0x1FC0);
    }
    spu_write(0x1F801D98, 0xFFFF);
    spu_write(0x1F801D9A, 0x00FF);
    spu_write(0x1F801D88, 0xFFFF);
    spu_write(0x1F801D8A, 0x00FF);
}

static void BM_SpuOneSecond24VoicesReverb(benchmark::State& state)
{
    setup_busy_spu();
    int16_t sink[2 * 4096];
    for (auto _ : state) {
        for (int chunk = 0; chunk < 44100 / 2205; chunk++) {   // 20 catch-ups of 2,205 frames
            g_test_cycles += 2205ull * SPU_CYCLES_PER_FRAME;
            spu_catch_up();
            while (spu_output_pop(sink, 4096) > 0) {}
        }
        benchmark::DoNotOptimize(sink[0]);
    }
    if (spu_private_voice_active() != 0 || (g_spu.voices[0].active == 0)) state.SkipWithError("voices stopped");
    state.SetLabel("one second of audio per iteration");
}
BENCHMARK(BM_SpuOneSecond24VoicesReverb)->Unit(benchmark::kMillisecond);

// The same second with the shadow mixer on: every frame also fills its tap
// record and the shadow re-mixes and judges the batch.
static void BM_SpuOneSecond24VoicesReverbShadow(benchmark::State& state)
{
    spu_shadow_set_enabled(1);
    BM_SpuOneSecond24VoicesReverb(state);
    spu_shadow_set_enabled(0);
}
BENCHMARK(BM_SpuOneSecond24VoicesReverbShadow)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
