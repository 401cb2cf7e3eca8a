// Catch-up, mixing order, CD audio, reverb, the output ring and a tone
// uploaded through DMA and checked for pitch.
#include <cmath>

#include "spu_test_util.h"

namespace {

using SpuMix = SpuTest;

TEST_F(SpuMix, CatchUpFrameCounts)
{
    enable();
    cycles(767);
    EXPECT_EQ(g_spu.render_frames, 0u);
    cycles(1);
    EXPECT_EQ(g_spu.render_frames, 1u);
    EXPECT_EQ(g_spu.clock, 768u);

    SetUp();
    enable();
    cycles(10000);
    EXPECT_EQ(g_spu.render_frames, 13u);
    EXPECT_EQ(g_test_cycles - g_spu.clock, 16u);
    cycles(752);
    EXPECT_EQ(g_spu.render_frames, 14u);
}

// The grid is the guest clock's multiples of 768, however the clock came to
// its value: a set-back restarts it on the multiple at or below the new count.
TEST_F(SpuMix, ClockGoingBackwardsRestartsTheGrid)
{
    enable();
    cycles(10000);
    ASSERT_EQ(g_spu.render_frames, 13u);
    g_test_cycles = 5000;
    spu_catch_up();
    EXPECT_EQ(g_spu.render_frames, 13u);
    EXPECT_EQ(g_spu.clock, 4608u);
    cycles(375);
    EXPECT_EQ(g_spu.render_frames, 13u);
    cycles(1);
    EXPECT_EQ(g_spu.render_frames, 14u);
}

// The first look at the SPU, at whatever cycle, does not start a grid of its
// own: a snapshot or a digest taken early must not move later frames.
TEST_F(SpuMix, FirstCatchUpJoinsTheClockGrid)
{
    for (uint64_t first : {0ull, 1ull, 767ull, 769ull, 100000ull}) {
        SCOPED_TRACE(first);
        SetUp();
        g_test_cycles = first;
        spu_catch_up();
        EXPECT_EQ(g_spu.clock % SPU_CYCLES_PER_FRAME, 0u);
        EXPECT_LE(g_spu.clock, first);
        enable();
        g_test_cycles = 200000;   // 260 multiples of 768 lie at or below it
        spu_catch_up();
        EXPECT_EQ(g_spu.clock, 260u * SPU_CYCLES_PER_FRAME);
    }
}

TEST_F(SpuMix, SpuOffBatchConsumesNothing)
{
    const int16_t cd[8] = {100, 200, 300, 400, 500, 600, 700, 800};
    spu_cd_audio_push(cd, 4);
    wr(0x1F801DAA, SPU_CTRL_CD_ON);   // CD on, SPU off
    frames(3);
    EXPECT_EQ(g_spu.render_frames, 3u);
    EXPECT_EQ(g_spu.cd_frame_count, 4u);
    EXPECT_EQ(g_spu.capture_pos, 0u);
    EXPECT_EQ(g_spu.noise_lfsr, 0u);
    EXPECT_EQ(g_spu.noise_timer, 0);
    EXPECT_EQ(spu_output_available(), 3u);

    enable(SPU_CTRL_CD_ON);
    frames(6);
    EXPECT_EQ(g_spu.cd_frame_count, 0u);
    EXPECT_EQ(g_spu.cd_underflow_frames, 2u);
    EXPECT_EQ(g_spu.capture_pos, 12u);
    // Raw CD samples land in the capture buffers.
    EXPECT_EQ(static_cast<int16_t>(g_spu_ram[0x000] | (g_spu_ram[0x001] << 8)), 100);
    EXPECT_EQ(static_cast<int16_t>(g_spu_ram[0x400] | (g_spu_ram[0x401] << 8)), 200);
    EXPECT_EQ(static_cast<int16_t>(g_spu_ram[0x006] | (g_spu_ram[0x007] << 8)), 700);
}

TEST_F(SpuMix, CdAudioReachesTheOutputAtItsVolume)
{
    const int16_t cd[4] = {16384, -16384, 8192, 0};
    spu_cd_audio_push(cd, 2);
    wr(0x1F801DB0, 0x4000);            // CD volume 0.5
    wr(0x1F801DB2, 0x7FFF);
    wr(0x1F801D80, 0x3FFF);            // main volume 0x7FFE
    wr(0x1F801D82, 0x3FFF);
    spu_output_flush();
    enable(SPU_CTRL_CD_ON);
    frames(2);
    int16_t out[4];
    ASSERT_EQ(spu_output_pop(out, 2), 2u);
    EXPECT_EQ(out[0], (8192 * 0x7FFE) >> 15);
    EXPECT_EQ(out[1], ((-16384 * 0x7FFF >> 15) * 0x7FFE) >> 15);
    EXPECT_EQ(out[2], (4096 * 0x7FFE) >> 15);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(audio_trace_tap_total(1), 2u);
}

TEST_F(SpuMix, NoiseGeneratorSteps)
{
    enable(0x0300 | (15u << 10));      // step 7, period 0x20000 >> 15 = 4
    frames(1);                         // timer 0 - 7 < 0: one shift, timer -3 + 4 = 1
    EXPECT_EQ(g_spu.noise_lfsr, 1u);   // feedback of all-zero bits is 1
    EXPECT_EQ(g_spu.noise_timer, 1);
    frames(1);                         // 1 - 7 = -6, +4, +4 = 2
    EXPECT_EQ(g_spu.noise_lfsr, 3u);
    EXPECT_EQ(g_spu.noise_timer, 2);
}

// A reverb work area at 0x10000 with every address register pointing into it.
void setup_reverb()
{
    spu_write(0x1F801DA2, 0x10000 / 8);
    for (uint32_t a = 0x1F801DD4; a <= 0x1F801DFA; a += 2) spu_write(a, 0x40 + ((a - 0x1F801DD4) & 0x3F));
    spu_write(0x1F801DC0, 0x10);
    spu_write(0x1F801DC2, 0x08);
    for (uint32_t a = 0x1F801DC4; a <= 0x1F801DD2; a += 2) spu_write(a, 0x4000);
    spu_write(0x1F801DFC, 0x7FFF);
    spu_write(0x1F801DFE, 0x7FFF);
    spu_write(0x1F801D84, 0x4000);
    spu_write(0x1F801D86, 0x4000);
}

TEST_F(SpuMix, ReverbHoldsThenComputesAndWritesOnlyWhenEnabled)
{
    const int16_t cd[8] = {20000, 20000, 20000, 20000, 20000, 20000, 20000, 20000};
    setup_reverb();
    spu_cd_audio_push(cd, 4);
    wr(0x1F801DB0, 0x7FFF);
    wr(0x1F801DB2, 0x7FFF);
    // Reverb writes off: the work area stays zero, but a read at the IRQ
    // address still raises the interrupt.
    const uint32_t rd_pos = 0x10000 + 0x40 * 8 - 2;   // [1DD4 - 2] of the first step
    wr(0x1F801DA4, rd_pos / 8);
    enable(SPU_CTRL_CD_ON | SPU_CTRL_CD_REVERB | SPU_CTRL_IRQ_ENABLE);
    frames(1);                                         // phase 0: sends held, nothing read
    EXPECT_EQ(g_spu.rev_phase, 1u);
    EXPECT_EQ(g_test_irq_count, 0u);
    frames(1);
    EXPECT_EQ(g_test_irq_count, 1u);
    for (uint32_t a = 0x10000; a < 0x10000 + 0x2000; a++) ASSERT_EQ(g_spu_ram[a], 0) << a;
    EXPECT_EQ(g_spu.rev_cur, 0x10002u);

    // Enabled: the same input now writes the reflections.
    SetUp();
    setup_reverb();
    spu_cd_audio_push(cd, 4);
    wr(0x1F801DB0, 0x7FFF);
    wr(0x1F801DB2, 0x7FFF);
    enable(SPU_CTRL_CD_ON | SPU_CTRL_CD_REVERB | SPU_CTRL_REVERB_ON);
    frames(1);
    EXPECT_EQ(g_spu.rev_out_l, 0);
    frames(1);
    int nonzero = 0;
    for (uint32_t a = 0x10000; a < 0x10000 + 0x2000; a++) nonzero += g_spu_ram[a] != 0;
    EXPECT_GT(nonzero, 0);
    // mLSAME = 0x40 -> 0x10200 receives p + ((0 + L - p) * vIIR >> 15) = L / 2.
    const int32_t L = (20000 * 0x7FFF) >> 15;   // the held and the new send averaged
    const int32_t in = spu_clamp16((((L) + (L)) >> 1));
    const int32_t lin = (in * 0x7FFF) >> 15;
    EXPECT_EQ(static_cast<int16_t>(g_spu_ram[0x10200] | (g_spu_ram[0x10201] << 8)), (lin * 0x4000) >> 15);
}

int g_gate_calls;
int gate_drop_second(uint64_t, uint64_t) { return ++g_gate_calls == 2; }

TEST_F(SpuMix, GateDropsExactlyOneCatchUp)
{
    g_gate_calls = 0;
    spu_set_output_gate(gate_drop_second);
    enable();
    frames(5);
    frames(7);   // dropped
    frames(3);
    EXPECT_EQ(spu_output_available(), 8u);
    EXPECT_EQ(g_spu.render_frames, 15u);
    spu_set_output_gate(nullptr);
}

TEST_F(SpuMix, OutputRingKeepsTheNewestFrames)
{
    const uint64_t drops0 = spu_output_overflow_drops();
    std::vector<int16_t> f(2 * 16385);
    for (size_t i = 0; i < 16385; i++) f[2 * i] = f[2 * i + 1] = static_cast<int16_t>(i);
    spu_output_push(f.data(), 16385);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops() - drops0, 1u);
    int16_t first[2];
    ASSERT_EQ(spu_output_pop(first, 1), 1u);
    EXPECT_EQ(first[0], 1);   // frame 0 was overwritten

    spu_output_flush();
    spu_output_push(f.data(), 600);
    std::vector<int16_t> out(2000);
    EXPECT_EQ(spu_output_pop(out.data(), 1000), 600u);
    EXPECT_EQ(spu_output_available(), 0u);
    spu_output_push(f.data(), 10);
    spu_output_drop(4);
    ASSERT_EQ(spu_output_pop(out.data(), 10), 6u);
    EXPECT_EQ(out[0], 4);
}

TEST_F(SpuMix, CdRingOverflowDropsTheOldest)
{
    std::vector<int16_t> big(2 * 400000);
    for (size_t i = 0; i < 400000; i++) big[2 * i] = big[2 * i + 1] = static_cast<int16_t>(i & 0x7FFF);
    spu_cd_audio_push(big.data(), 400000);
    EXPECT_EQ(g_spu.cd_frame_count, 352800u);
    EXPECT_EQ(g_spu.cd_overflow_frames, 47200u);
    EXPECT_EQ(g_spu_cd_ring[g_spu.cd_read_pos * 2], static_cast<int16_t>(47200 & 0x7FFF));

    spu_cd_audio_reset();
    spu_cd_audio_push(big.data(), 352795);
    spu_cd_audio_push(big.data(), 10);
    EXPECT_EQ(g_spu.cd_frame_count, 352800u);
    EXPECT_EQ(g_spu.cd_overflow_frames, 5u);
    EXPECT_EQ(g_spu.cd_read_pos, 5u);
    EXPECT_EQ(g_spu.cd_push_frames, 352805u);

    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(big.data(), 0x80000000u);   // negative as signed: ignored
    EXPECT_EQ(g_spu.cd_push_frames, 352805u);
}

// Goertzel power of frequency f in x (sample rate 44,100).
double goertzel(const std::vector<double>& x, double f)
{
    const double w = 2.0 * M_PI * f / 44100.0, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// A sine of period 56 samples, 4 blocks long (2 periods), looped, encoded
// with filter 0 and shift 0 (coarse, but the pitch is exact).
std::vector<uint8_t> encode_tone()
{
    std::vector<uint8_t> out;
    for (int b = 0; b < 4; b++) {
        int8_t nib[28];
        for (int i = 0; i < 28; i++) {
            const double s = 7.0 * std::sin(2.0 * M_PI * (b * 28 + i) / 56.0);
            nib[i] = static_cast<int8_t>(std::lround(s));
        }
        const uint8_t flags = b == 0 ? 4 : (b == 3 ? 3 : 0);
        const auto blk = adpcm_block(0x00, flags, nib);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    return out;
}

TEST_F(SpuMix, DmaUploadedToneHasTheExpectedPitch)
{
    const uint16_t pitch = 0x0C00;                          // 0.75 samples a frame
    const double expect_hz = 44100.0 * (pitch / 4096.0) / 56.0;   // 590.625 Hz
    wr(0x1F801DAA, 0x8000 | 0x0020);                        // enabled, DMA write mode
    upload(0x2000, encode_tone());
    wr(voice_reg(7, SPU_V_VOL_L), 0x3FFF);
    wr(voice_reg(7, SPU_V_VOL_R), 0x3FFF);
    wr(voice_reg(7, SPU_V_PITCH), pitch);
    wr(voice_reg(7, SPU_V_START), 0x2000 / 8);
    wr(voice_reg(7, SPU_V_ADSR_LO), 0x000F);                // fast attack, sustain at full
    wr(voice_reg(7, SPU_V_ADSR_HI), 0x1FC0);                // sustain holds
    wr(0x1F801D80, 0x3FFF);
    wr(0x1F801D82, 0x3FFF);
    spu_output_flush();
    wr(0x1F801D88, 1u << 7);

    std::vector<double> left;
    int peak = 0;
    int16_t buf[2 * 4096];
    while (left.size() < 44100) {
        cycles(4096ull * SPU_CYCLES_PER_FRAME);
        uint32_t n;
        while ((n = spu_output_pop(buf, 4096)) > 0)
            for (uint32_t i = 0; i < n && left.size() < 44100; i++) {
                left.push_back(buf[2 * i]);
                peak = std::max(peak, std::abs(static_cast<int>(buf[2 * i])));
            }
    }
    EXPECT_GT(peak, 0);
    double best_f = 0, best_p = -1;
    for (double f = 50; f <= 5000; f += 5) {
        const double p = goertzel(left, f);
        if (p > best_p) { best_p = p; best_f = f; }
    }
    for (double f = best_f - 5; f <= best_f + 5; f += 0.25) {
        const double p = goertzel(left, f);
        if (p > best_p) { best_p = p; best_f = f; }
    }
    EXPECT_NEAR(best_f, expect_hz, expect_hz * 0.01);
    PsxSpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, g_spu.render_frames);
    EXPECT_GT(info.peak, 0);
    EXPECT_GT(info.nonzero_frames, 44000u);
}


// Batches mix exactly what frame-by-frame catch-ups mix: two voices on a
// looping tone, each with one sweeping volume, one released to silence in
// the middle of a batch, idle voices around them, reverb over a work area
// a few words long (its offsets wrap more than once). The output, sound RAM
// (the reverb's writes and the capture buffers) and every voice's state
// must agree.
TEST_F(SpuMix, BatchesMixWhatFrameByFrameCatchUpsMix)
{
    struct Result {
        std::vector<int16_t> out;
        std::vector<uint8_t> ram;
        std::vector<uint8_t> voices;
        int16_t sweep_l, sweep_r;
    };
    auto run = [this](uint64_t step) {
        SetUp();
        wr(0x1F801DAA, 0x8000 | 0x0020);
        upload(0x2000, encode_tone());
        for (uint32_t v : {2u, 9u}) {
            wr(voice_reg(v, SPU_V_PITCH), v == 2 ? 0x0C00 : 0x1800);
            wr(voice_reg(v, SPU_V_START), 0x2000 / 8);
            wr(voice_reg(v, SPU_V_ADSR_LO), 0x000F);
            wr(voice_reg(v, SPU_V_ADSR_HI), v == 2 ? 0x1FC0 : 0x1FC4);   // voice 9 releases fast
        }
        wr(voice_reg(2, SPU_V_VOL_L), 0x3FFF);
        wr(voice_reg(2, SPU_V_VOL_R), 0x8000 | 0x0030);   // the right volume sweeping up
        wr(voice_reg(9, SPU_V_VOL_L), 0x8000 | 0x0040);   // the left one, at another rate
        wr(voice_reg(9, SPU_V_VOL_R), 0x2000);
        wr(0x1F801D80, 0x3FFF);
        wr(0x1F801D82, 0x3FFF);
        wr(0x1F801DA2, 0x7FFF0 / 8);   // a work area of 16 bytes
        for (uint32_t a = 0x1F801DD4; a <= 0x1F801DFA; a += 2) spu_write(a, 0x30 + ((a - 0x1F801DD4) & 0x3F));
        for (uint32_t a = 0x1F801DC0; a <= 0x1F801DD2; a += 2) spu_write(a, 0x3000);
        wr(0x1F801DFC, 0x7FFF);       // the reverb's input volumes
        wr(0x1F801DFE, 0x7FFF);
        wr(0x1F801D98, 1u << 2);       // voice 2 into the reverb
        wr(0x1F801DAA, 0x8000 | SPU_CTRL_REVERB_ON);
        spu_output_flush();
        wr(0x1F801D88, (1u << 2) | (1u << 9));
        Result r;
        int16_t buf[2 * 4096];
        for (uint64_t done = 0; done < 3000; done += step) {
            if (done == 1000) wr(0x1F801D8C, 1u << 9);   // key off: voice 9 releases inside a batch
            frames(step);
            uint32_t n;
            while ((n = spu_output_pop(buf, 4096)) > 0) r.out.insert(r.out.end(), buf, buf + 2 * n);
        }
        r.sweep_l = g_spu.sweep_voice[9][0].level;
        r.sweep_r = g_spu.sweep_voice[2][1].level;
        r.ram.assign(g_spu_ram, g_spu_ram + 0x80000);
        const auto* vb = reinterpret_cast<const uint8_t*>(g_spu.voices);
        r.voices.assign(vb, vb + sizeof g_spu.voices);
        return r;
    };
    const Result batched = run(500), single = run(1);
    // The reverb stays inside its 16 bytes: nothing between the tone and the
    // work area, nor between the capture buffers and the tone, is written.
    const size_t tone_end = 0x2000 + encode_tone().size();
    for (size_t a = 0x1000; a < 0x7FFF0; a = a + 1 == 0x2000 ? tone_end : a + 1) ASSERT_EQ(single.ram[a], 0) << a;
    int work = 0;
    for (size_t a = 0x7FFF0; a < 0x80000; a++) work += single.ram[a] != 0;
    EXPECT_GT(work, 0) << "the reverb wrote its work area";
    ASSERT_EQ(batched.out.size(), single.out.size());
    EXPECT_TRUE(batched.out == single.out);
    EXPECT_TRUE(batched.ram == single.ram);
    EXPECT_TRUE(batched.voices == single.voices);
    EXPECT_FALSE(g_spu.voices[9].active) << "the released voice went idle";
    EXPECT_EQ(batched.sweep_l, single.sweep_l);
    EXPECT_EQ(batched.sweep_r, single.sweep_r);
    EXPECT_GT(single.sweep_l, 0) << "voice 9's left volume swept up";
    EXPECT_GT(single.sweep_r, 0) << "voice 2's right volume swept up";
    int nonzero = 0;
    for (int16_t x : single.out) nonzero += x != 0;
    EXPECT_GT(nonzero, 1000);
}

}  // namespace
