// Voice engine: ADPCM decode, loop flags, interpolation, envelope limits.
#include "spu_test_util.h"

namespace {

using SpuVoiceEngine = SpuTest;

TEST_F(SpuVoiceEngine, HeaderAbove0x50DecodesWithShift12AndNoFilter)
{
    enable();
    int8_t nib[28];
    for (int i = 0; i < 28; i++) nib[i] = static_cast<int8_t>((i % 16) - 8);
    upload(0x1000, adpcm_block(0x5D, 0, nib));
    g_spu.voices[0].adpcm_prev1 = 0;
    key_on(0, 0x1000, 0, 0, 0);
    g_spu.voices[0].adpcm_prev1 = 30000;   // would leak into the output through a filter
    g_spu.voices[0].adpcm_prev2 = -30000;
    frames(1);
    for (int i = 0; i < 28; i++) EXPECT_EQ(g_spu.voices[0].window[3 + i], nib[i]) << i;   // (n << 12) >> 12

    // Filter 1 with shift 0 integrates: s = n*4096 + (prev1 * 60 + 32) >> 6.
    upload(0x2000, adpcm_block_fill(0x10, 0, 1));
    key_on(1, 0x2000, 0, 0, 0);
    frames(1);
    int32_t p = 0;
    for (int i = 0; i < 28; i++) {
        p = spu_clamp16(4096 + ((p * 60 + 32) >> 6));
        ASSERT_EQ(g_spu.voices[1].window[3 + i], p) << i;
    }
}

TEST_F(SpuVoiceEngine, LoopEndWithoutRepeatStopsTheVoice)
{
    enable();
    upload(0x1000, adpcm_block_fill(0, 1, 3));   // loop end, no repeat
    upload(0x1010, adpcm_block_fill(0, 0, 3));
    key_on(5, 0x1000, 0x1000, 0x0000, 0x1FC0);   // attack rate 0, sustain never moves
    wr(voice_reg(5, SPU_V_REPEAT), 0x1010 / 8);
    for (int f = 0; f < 28; f++) {
        frames(1);
        ASSERT_EQ(g_spu.voices[5].active, 1u) << f;
    }
    EXPECT_EQ(spu_event_total(), 1u);            // only the key-on so far
    EXPECT_GT(g_spu.voices[5].env, 0);
    frames(1);                                   // fetches the next block: END_STOP
    EXPECT_EQ(g_spu.voices[5].active, 0u);
    EXPECT_EQ(g_spu.voices[5].env, 0);
    EXPECT_EQ(g_spu.voices[5].env_phase, SPU_PHASE_RELEASE);
    PsxSpuEvent ev[2];
    ASSERT_EQ(spu_event_get(ev, 2), 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_END_STOP);
    EXPECT_EQ(ev[1].voice, 5);
    EXPECT_EQ(ev[1].value, 0x1010u);
    EXPECT_EQ(g_spu.voices[5].cur_addr, 0x1020u);
}

TEST_F(SpuVoiceEngine, LoopStartWritesTheRepeatRegisterBack)
{
    enable();
    upload(0x3000, adpcm_block_fill(0, 4, 0));   // loop start
    upload(0x3010, adpcm_block_fill(0, 3, 0));   // loop end + repeat
    key_on(2, 0x3000, 0x3FFF, 0, 0);
    frames(1);
    EXPECT_EQ(rd(voice_reg(2, SPU_V_REPEAT)), 0x3000u / 8);
    frames(20);
    PsxSpuEvent ev[4];
    const uint32_t n = spu_event_get(ev, 4);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_END_LOOP);
    EXPECT_EQ(ev[1].value, 0x3000u);
    EXPECT_EQ(g_spu.voices[2].active, 1u);
}

// Pitch 0x1000 steps one sample a frame at weights g = 0, so the sample is
// (4807 s[i-3] + 22963 s[i-2] + 4871 s[i-1] - s[i]) >> 15: two frames late.
// Voice 1's sample after the envelope lands in the capture buffer at 0x800.
TEST_F(SpuVoiceEngine, GaussianWeightsAtPitch0x1000)
{
    enable();
    int8_t nib[28];
    for (int i = 0; i < 28; i++) nib[i] = static_cast<int8_t>((i * 5) % 16 - 8);
    upload(0x4000, adpcm_block(0x00, 0, nib));
    upload(0x4010, adpcm_block(0x00, 0, nib));
    key_on(1, 0x4000, 0x1000, 0, 0);
    frames(1);
    g_spu.voices[1].env = 0x7FFF;                // hold the envelope at full scale
    g_spu.voices[1].env_phase = SPU_PHASE_SUSTAIN;
    wr(voice_reg(1, SPU_V_ADSR_HI), 0x1FC0);     // sustain rate 0x7F never moves
    std::vector<int32_t> s(3, 0);                // history of the first block is 0
    for (int i = 0; i < 28; i++) s.push_back(nib[i] * 4096);
    for (int i = 0; i < 28; i++) s.push_back(nib[i] * 4096);
    for (int f = 1; f < 40; f++) {
        const uint32_t pos = g_spu.capture_pos;
        frames(1);
        ASSERT_EQ(g_spu.voices[1].pitch_counter & 0xFFF, 0u);
        const int32_t i = f + 3;                 // s[] index of sample f
        const int32_t sum = 4807 * s[i - 3] + 22963 * s[i - 2] + 4871 * s[i - 1] - s[i];
        const int32_t y = static_cast<int16_t>(sum >> 15);
        const int32_t x = spu_clamp16((y * 0x7FFF) >> 15);
        const int16_t got = static_cast<int16_t>(g_spu_ram[0x800 + pos] | (g_spu_ram[0x801 + pos] << 8));
        ASSERT_EQ(got, x) << "frame " << f;
    }
}

TEST_F(SpuVoiceEngine, FastPitchStillPlaysSampleZeroOfEveryBlock)
{
    enable();
    for (uint32_t b = 0; b < 4; b++) upload(0x5000 + 16 * b, adpcm_block_fill(0, 0, 1));
    key_on(0, 0x5000, 0x3FFF, 0, 0);
    frames(1);
    EXPECT_EQ(g_spu.voices[0].sample_idx, 3);
    EXPECT_EQ(g_spu.voices[0].pitch_counter, 0xFFFu);
    int blocks_seen = 1;
    uint32_t addr = g_spu.voices[0].cur_addr;
    for (int f = 0; f < 30; f++) {
        const int32_t idx_before = g_spu.voices[0].sample_idx;
        frames(1);
        if (g_spu.voices[0].cur_addr != addr) {
            // The previous frame ended the block with whole steps left in the
            // counter; this frame evaluated sample 0 and then consumed them.
            ASSERT_EQ(idx_before, 28);
            EXPECT_LE(g_spu.voices[0].sample_idx, 8);
            addr = g_spu.voices[0].cur_addr;
            blocks_seen++;
        }
    }
    EXPECT_GE(blocks_seen, 4);
}

struct EnvCase {
    const char* name;
    uint16_t adsr_lo, adsr_hi;
    uint8_t  phase;       // forced after the first frame
    uint16_t level;       // forced after the first frame
    uint32_t frames;
    uint16_t expect;
};

TEST_F(SpuVoiceEngine, AttackAndReleaseRateLimits)
{
    const EnvCase cases[] = {
        {"attack 0x7F never rises", 0x7F00, 0x1FC0, SPU_PHASE_ATTACK, 0, 40000, 0},
        {"attack 0x7C steps by 7 every 0x8000 frames", 0x7C00, 0x1FC0, SPU_PHASE_ATTACK, 0, 0x8000, 7},
        {"attack 0x7E steps by 5", 0x7E00, 0x1FC0, SPU_PHASE_ATTACK, 0, 0x8000, 5},
        {"attack 0x7C one frame short", 0x7C00, 0x1FC0, SPU_PHASE_ATTACK, 0, 0x7FFF, 0},
        {"release shift 31 never falls", 0, 31, SPU_PHASE_RELEASE, 0x4000, 40000, 0x4000},
        {"release shift 30 falls by 8", 0, 30, SPU_PHASE_RELEASE, 0x4000, 0x8000, 0x4000 - 8},
        {"release shift 0 linear", 0, 0, SPU_PHASE_RELEASE, 0x4000, 1, 0x0000},
    };
    for (const EnvCase& c : cases) {
        SetUp();
        enable();
        upload(0x1000, adpcm_block_fill(0, 3, 0));
        wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
        key_on(0, 0x1000, 0, c.adsr_lo, c.adsr_hi);
        frames(1);   // fetch (env 0 -> first attack step for rate 0x7C.. is a counter tick)
        SpuVoice& vc = g_spu.voices[0];
        vc.env_phase = c.phase;
        vc.env = c.level;
        vc.env_counter = 0;
        frames(c.frames);
        EXPECT_EQ(vc.env, c.expect) << c.name;
    }
}

TEST_F(SpuVoiceEngine, AttackDecaySustainAndReleaseToSilence)
{
    enable();
    upload(0x1000, adpcm_block_fill(0, 3, 1));
    wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
    // Attack rate 0 (linear, +14336 a frame), decay shift 4, sustain level 7
    // (0x4000), sustain rate 0x7F (holds), release shift 0.
    key_on(0, 0x1000, 0x1000, 0x0047, 0x1FC0);
    frames(3);
    EXPECT_EQ(g_spu.voices[0].env, 0x7FFF);
    EXPECT_EQ(g_spu.voices[0].env_phase, SPU_PHASE_ATTACK);
    frames(1);   // attack ends, decay runs in the same frame
    EXPECT_EQ(g_spu.voices[0].env_phase, SPU_PHASE_DECAY);
    EXPECT_LT(g_spu.voices[0].env, 0x7FFF);
    frames(40);
    EXPECT_EQ(g_spu.voices[0].env_phase, SPU_PHASE_SUSTAIN);
    const uint16_t sustain = g_spu.voices[0].env;
    EXPECT_LT(sustain, 0x4000);
    frames(50);
    EXPECT_EQ(g_spu.voices[0].env, sustain);
    wr(0x1F801D8C, 1);
    frames(1);
    EXPECT_EQ(g_spu.voices[0].env, 0);       // shift 0: -16384 a frame from below 0x4000
    EXPECT_EQ(g_spu.voices[0].active, 0u);
}

}  // namespace
