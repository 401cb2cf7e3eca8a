// spu_shadow_tap_test.cpp - the mixer's side of the shadow: the tap records
// it fills for every frame of a batch (what each voice plays, taken before
// the envelope and pitch move), and a steady tone played through the real
// mixer that the shadow proves and then stands in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/spu_shadow.h"
#include "spu_test_util.h"

namespace {

// A fresh SPU with the shadow switched as asked and the frame grid at cycle 0.
void reset_spu(bool shadow)
{
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(shadow ? 1 : 0);
    g_test_cycles = 0;
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
    spu_init();
    audio_trace_init();
    spu_catch_up();
}

class SpuShadowTap : public SpuTest {
protected:
    void SetUp() override { reset_spu(true); }
    void TearDown() override
    {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }
};

//---- tap records ------------------------------------------------------------------------------
// Nibbles of the looped block: adjacent samples all differ, so a wrongly
// clamped or shifted index shows.
int8_t block_nibble(int k) { return static_cast<int8_t>(((k * 5) % 16) - 8); }
int16_t block_sample(int k) { return static_cast<int16_t>((block_nibble(k) * 4096) >> 2); }   // shift 2, filter 0

// Two voices on one looped block (loop start + end + repeat, so it plays
// itself again): voice 2 below one sample per frame, voice 3 at three, which
// leaves whole steps in its counter at every block end. Voice 5 is silent
// with pitch 0, voice 7 silent but walking (pitch set, never keyed on).
void start_voices()
{
    spu_write(0x1F801DAA, SPU_CTRL_ENABLE);
    int8_t nib[28];
    for (int k = 0; k < 28; k++) nib[k] = block_nibble(k);
    const std::vector<uint8_t> blk = adpcm_block(0x02, 7, nib);
    spu_write(0x1F801DA6, 0x1000 / 8);
    for (size_t i = 0; i < blk.size(); i += 2) spu_write(0x1F801DA8, blk[i] | (blk[i + 1] << 8));
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x2000);
    spu_write(voice_reg(2, SPU_V_VOL_L), 0x3000);
    spu_write(voice_reg(2, SPU_V_VOL_R), 0x1001);
    spu_write(voice_reg(3, SPU_V_VOL_L), 0x0800);
    spu_write(voice_reg(3, SPU_V_VOL_R), 0x0800);
    spu_write(voice_reg(5, SPU_V_VOL_L), 0x1234);
    spu_write(voice_reg(5, SPU_V_VOL_R), 0x4000);   // -32768 live
    spu_write(voice_reg(7, SPU_V_VOL_L), 0x0100);
    spu_write(voice_reg(7, SPU_V_PITCH), 0x0400);
    key_on(2, 0x1000, 0x0C00, 0x2000, 0x1FC0);   // linear attack, 56 a frame: env moves every frame
    key_on(3, 0x1000, 0x3000, 0x2000, 0x1FC0);
}

struct Expected {
    int32_t  idx;    // sample_idx when the sample is taken
    uint32_t pc;     // pitch counter then
    uint16_t env;
};

// What a playing voice's entry holds for a frame it starts in `vc`.
Expected expect_from(const SpuVoice& vc)
{
    return {vc.sample_idx > 27 ? 0 : vc.sample_idx, vc.pitch_counter, vc.env};
}

void check_voice(const SpuShadowVoiceTap& t, const Expected& e, const char* what, int f)
{
    SCOPED_TRACE(testing::Message() << what << " frame " << f << " idx " << e.idx << " pc 0x" << std::hex << e.pc);
    for (int k = 0; k < 4; k++) {
        const int j = std::min(27, std::max(0, e.idx - 1 + k));
        EXPECT_EQ(t.s[k], block_sample(j)) << "sample " << k;
    }
    EXPECT_FLOAT_EQ(t.frac, static_cast<float>(e.pc & 0xFFF) / 4096.0f);
    EXPECT_GE(t.frac, 0.0f);
    EXPECT_LT(t.frac, 1.0f);
    EXPECT_EQ(t.env, e.env);
    EXPECT_EQ(t.active, 1);
}

void check_frame(const SpuShadowFrameTap& t, const Expected& e2, const Expected& e3, int f)
{
    check_voice(t.voice[2], e2, "voice 2", f);
    check_voice(t.voice[3], e3, "voice 3", f);
    EXPECT_EQ(t.voice[2].vol_l, 0x3000);
    EXPECT_EQ(t.voice[2].vol_r, 0x1001);
    EXPECT_EQ(t.voice[5].active, 0);
    EXPECT_EQ(t.voice[5].vol_l, 0x1234);
    EXPECT_EQ(t.voice[5].vol_r, -16384);
    EXPECT_EQ(t.voice[7].active, 0) << "a walking silent voice produces no sample";
    EXPECT_EQ(t.voice[7].vol_l, 0x0100);
    EXPECT_EQ(t.voice[30].active, 0);
    EXPECT_EQ(t.voice[30].vol_l, 0);
    EXPECT_EQ(t.main_l, 0x3FFF);
    EXPECT_EQ(t.main_r, 0x2000);
    EXPECT_EQ(t.spu_enabled, 1);
}

TEST_F(SpuShadowTap, EveryFrameOfABatchRecordsWhatEachVoicePlays)
{
    constexpr int kFrames = 100;   // several block ends for both voices
    start_voices();

    // Frame by frame, the voices' state before each frame says what its
    // record must hold; each one-frame catch-up taps exactly that frame.
    std::vector<Expected> e2, e3;
    int wrapped = 0;
    for (int f = 0; f < kFrames; f++) {
        e2.push_back(expect_from(g_spu.voices[2]));
        e3.push_back(expect_from(g_spu.voices[3]));
        wrapped += g_spu.voices[3].pitch_counter >= 0x1000;
        frames(1);
        ASSERT_EQ(spu_shadow_tap_count, 1);
        check_frame(spu_shadow_tap_buffer[0], e2[f], e3[f], f);
    }
    ASSERT_GT(wrapped, 0) << "voice 3 never carried whole steps into a new block";

    // The same notes in one catch-up: one record per frame, in order.
    reset_spu(true);
    start_voices();
    frames(kFrames);
    ASSERT_EQ(spu_shadow_tap_count, kFrames);
    for (int f = 0; f < kFrames; f++) check_frame(spu_shadow_tap_buffer[f], e2[f], e3[f], f);
}

TEST_F(SpuShadowTap, BatchesWithoutVoiceWorkStillTapEveryFrame)
{
    struct Case { uint16_t ctrl; int32_t enabled; } cases[] = {
        {0x8000, 1},   // enabled, nothing sounding: the silent path
        {0x0000, 0},   // SPU off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << c.ctrl);
        reset_spu(true);
        wr(0x1F801DAA, c.ctrl);
        wr(0x1F801D80, 0x3FFF);
        wr(voice_reg(5, SPU_V_VOL_L), 0x1234);
        std::memset(spu_shadow_tap_buffer, 0xA5, 40 * sizeof spu_shadow_tap_buffer[0]);
        frames(40);
        ASSERT_EQ(spu_shadow_tap_count, 40);
        for (int f = 0; f < 40; f++) {
            const SpuShadowFrameTap& t = spu_shadow_tap_buffer[f];
            EXPECT_EQ(t.spu_enabled, c.enabled) << f;
            EXPECT_EQ(t.main_l, 0x3FFF) << f;
            EXPECT_EQ(t.voice[5].vol_l, 0x1234) << f;
            for (int v = 0; v < SPU_SHADOW_TAP_VOICES; v++) ASSERT_EQ(t.voice[v].active, 0) << "frame " << f << " voice " << v;
        }
    }
}

TEST_F(SpuShadowTap, PlugInVoicesFillTheirOwnEntries)
{
    spu_write(0x1F801DAA, SPU_CTRL_ENABLE);
    int8_t nib[28];
    for (int k = 0; k < 28; k++) nib[k] = block_nibble(k);
    const std::vector<uint8_t> blk = adpcm_block(0x02, 7, nib);
    ASSERT_EQ(spu_register_sample_bank(1, blk.data(), static_cast<uint32_t>(blk.size())), 1);
    const uint16_t regs[8] = {0x2000, 0x0400, 0x1000, 0, 0x2000, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(6, 1, regs, 0), 1);   // record 30
    frames(4);
    ASSERT_EQ(spu_shadow_tap_count, 4);
    for (int f = 0; f < 4; f++) {
        // One sample per frame from a fresh block; the attack adds 56 a frame.
        check_voice(spu_shadow_tap_buffer[f].voice[30], Expected{f, 0, static_cast<uint16_t>(56 * f)}, "plug-in", f);
        EXPECT_EQ(spu_shadow_tap_buffer[f].voice[30].vol_l, 0x2000);
        EXPECT_EQ(spu_shadow_tap_buffer[f].voice[30].vol_r, 0x0400);
        EXPECT_EQ(spu_shadow_tap_buffer[f].voice[31].active, 0);
    }
}

//---- end to end ----------------------------------------------------------------------------------
// A sine of 112 samples over four looped blocks (shift 1, filter 0), played
// at half a sample per frame (about 197 Hz) with a full, steady envelope.
constexpr uint16_t kTonePitch = 0x0800;
constexpr double kPi = 3.14159265358979323846;
constexpr int kToneLagFrames = 4;   // two source samples, see below

void start_tone()
{
    spu_write(0x1F801DAA, SPU_CTRL_ENABLE);
    spu_write(0x1F801DA6, 0x4000 / 8);
    for (int b = 0; b < 4; b++) {
        int8_t nib[28];
        for (int k = 0; k < 28; k++) {
            const long n = std::lround(6.5 * std::sin(2.0 * kPi * (b * 28 + k) / 112.0));
            nib[k] = static_cast<int8_t>(n);
        }
        const uint8_t flags = b == 0 ? 4 : (b == 3 ? 3 : 0);
        const std::vector<uint8_t> blk = adpcm_block(0x01, flags, nib);
        for (size_t i = 0; i < blk.size(); i += 2) spu_write(0x1F801DA8, blk[i] | (blk[i + 1] << 8));
    }
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x3FFF);
    spu_write(voice_reg(0, SPU_V_VOL_L), 0x3FFF);
    spu_write(voice_reg(0, SPU_V_VOL_R), 0x2000);
    key_on(0, 0x4000, kTonePitch, 0x00FF, 0x1FC0);   // instant attack, sustain near full, held
}

// Plays `seconds` of the tone and returns everything the SPU queued.
std::vector<int16_t> play(bool shadow, int seconds)
{
    reset_spu(shadow);
    start_tone();
    std::vector<int16_t> out;
    int16_t buf[2 * 4096];
    for (int chunk = 0; chunk < seconds * 20; chunk++) {   // catch-ups of 2,205 frames
        g_test_cycles += 2205ull * SPU_CYCLES_PER_FRAME;
        spu_catch_up();
        for (uint32_t n; (n = spu_output_pop(buf, 4096)) > 0;) out.insert(out.end(), buf, buf + 2 * n);
    }
    return out;
}

TEST_F(SpuShadowTap, SteadyToneIsProvenAndThenDiffersFromTheExactMixOnlyByInterpolation)
{
    constexpr int kSeconds = 3;   // the first window (about 1.5 s) proves it

    // Shadow off: the exact mix, and the tap is never written.
    std::memset(spu_shadow_tap_buffer, 0x5A, sizeof spu_shadow_tap_buffer[0]);
    std::vector<uint8_t> untouched(sizeof spu_shadow_tap_buffer[0], 0x5A);
    const std::vector<int16_t> exact = play(false, kSeconds);
    EXPECT_EQ(spu_shadow_tap_count, 0);
    EXPECT_EQ(std::memcmp(&spu_shadow_tap_buffer[0], untouched.data(), untouched.size()), 0);
    PsxSpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.spu_hq_enabled, 0);

    const std::vector<int16_t> hq = play(true, kSeconds);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.spu_hq_proven, 1) << "correlation " << info.spu_hq_correlation << " ratio "
                                     << info.spu_hq_level_ratio;
    EXPECT_EQ(info.spu_hq_reverts, 0u);
    ASSERT_EQ(hq.size(), exact.size());

    // The last second is the shadow's. Its four samples start one past the
    // console filter's, so it runs two source samples (four frames) ahead;
    // aligned for that, what is left is interpolation.
    const size_t frames_total = exact.size() / 2, from = frames_total - 44100;
    double err = 0.0, sig = 0.0;
    int32_t worst = 0, peak = 0;
    size_t differ = 0;
    for (size_t f = from; f + kToneLagFrames < frames_total; f++) {
        for (int c = 0; c < 2; c++) {
            const int32_t a = exact[2 * (f + kToneLagFrames) + c], b = hq[2 * f + c];
            differ += exact[2 * f + c] != b;
            err += static_cast<double>(a - b) * (a - b);
            sig += static_cast<double>(a) * a;
            worst = std::max(worst, std::abs(a - b));
            peak = std::max(peak, std::abs(a));
        }
    }
    EXPECT_GT(differ, 44100u) << "the shadow's samples are not in use";
    EXPECT_GT(peak, 4000);
    EXPECT_LT(std::sqrt(err / sig), 0.03) << "worst " << worst << " of peak " << peak;
    EXPECT_LT(worst, peak / 10);
}

}  // namespace
