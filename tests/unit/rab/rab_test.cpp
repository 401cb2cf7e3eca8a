// The rate-adaptive audio buffer on its own, with the host's configuration:
// start-up and priming, overflow, the controller's limits, starvation and
// its fades, sample conversion, the filter rows and the init codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/rab.h"

namespace {

// What the host opens with: 44,100 Hz in and out, 180 ms target.
RabConfig host_config()
{
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = 44100.0;
    return c;
}

std::vector<int16_t> constant(int frames, int16_t l, int16_t r)
{
    std::vector<int16_t> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) {
        v[2 * i] = l;
        v[2 * i + 1] = r;
    }
    return v;
}

class Rab : public testing::Test {
protected:
    void SetUp() override
    {
        const RabConfig c = host_config();
        ASSERT_EQ(rab_init(&s, &c), RAB_OK);
    }
    void TearDown() override { rab_free(&s); }

    void push(int frames, int16_t l, int16_t r)
    {
        const std::vector<int16_t> v = constant(frames, l, r);
        rab_push(&s, v.data(), frames);
    }
    std::vector<int16_t> pull(int frames)
    {
        std::vector<int16_t> out(2 * static_cast<size_t>(frames), 0x5555);
        EXPECT_EQ(rab_pull(&s, out.data(), frames), frames);
        return out;
    }
    // Primed, with the gain at 1 and plenty of input left.
    void prime_at_full_gain(int16_t l, int16_t r)
    {
        push(8200, l, r);
        pull(441);
    }

    RabState s;
};

}  // namespace

TEST_F(Rab, FreshBufferPullsSilenceWithoutUnderrunsOrMoving)
{
    const std::vector<int16_t> out = pull(512);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(s.underruns.load(), 0u);
    EXPECT_EQ(s.read_pos, 15.0);
    EXPECT_EQ(s.frames_pulled.load(), 512u);
    EXPECT_EQ(s.primed, 0);
}

TEST_F(Rab, HostValuesGiveTheRingLengthAndStartPosition)
{
    EXPECT_EQ(s.cap, 12382);
    EXPECT_EQ(s.half, 16);
    EXPECT_EQ(s.step, 1.0);
    EXPECT_EQ(s.target_ms.load(), 180.0);
}

// 7,938 frames are 180 ms; read_pos starts at 15, so write_pos must reach 7,953.
TEST_F(Rab, PrimesWhenTheFillFirstReachesTheTargetAndPlaysInThatPull)
{
    push(7952, 10000, -10000);
    std::vector<int16_t> out = pull(1);
    EXPECT_EQ(s.primed, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(s.read_pos, 15.0);

    push(1, 10000, -10000);
    out = pull(64);
    EXPECT_EQ(s.primed, 1);
    EXPECT_EQ(s.read_pos, 15.0 + 64);
    EXPECT_EQ(s.underruns.load(), 0u);
    // The gain rises from 0 by 1/132.3 per frame: the first frame is quiet,
    // each later one louder, and the right channel mirrors the left.
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[0], 200);
    for (int i = 1; i < 64; i++) {
        ASSERT_GT(out[2 * i], out[2 * i - 2]) << i;
        ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << i;
    }
}

// With read_pos at 15, frame 12,396 is the first to find the fill at
// cap - 1 = 12,381; every later frame overflows too, and the newest are kept.
TEST_F(Rab, OverflowDropsTheOldestFrame)
{
    push(12396, 1000, 1000);
    EXPECT_EQ(s.overflows.load(), 0u);
    push(13000 - 12396, 2000, 2000);
    EXPECT_EQ(s.overflows.load(), 604u);
    EXPECT_EQ(s.frames_pushed.load(), 13000u);
    EXPECT_EQ(s.write_pos - static_cast<uint64_t>(s.read_pos), 12381u);
    EXPECT_EQ(s.read_pos, 15.0 + 604);
}

TEST_F(Rab, TrimIsLimitedAndSlewed)
{
    const struct {
        const char* why;
        int push_frames;     // before the first pull
        int top_up;          // pushed before each pull
        double limit;
    } cases[] = {
        {"a long surplus stops at +0.5 %", 12000, 460, 0.005},
        {"a long deficit stops at -0.5 %", 8000, 420, -0.005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rab_free(&s);
        const RabConfig cfg = host_config();
        ASSERT_EQ(rab_init(&s, &cfg), RAB_OK);
        push(c.push_frames, 100, 100);
        double prev = 0.0, reached = 0.0;
        for (int i = 0; i < 3000; i++) {   // 30 s of 10 ms pulls
            const double fill = static_cast<double>(s.write_pos) - s.read_pos;
            if (c.limit > 0 && fill < 11000) push(c.top_up, 100, 100);   // keep a surplus
            if (c.limit < 0 && fill < 6000) push(c.top_up, 100, 100);    // keep a deficit, not empty
            if (c.limit < 0 && fill >= 6000) push(400, 100, 100);
            pull(441);
            const double t = s.trim_out.load();
            ASSERT_LE(std::fabs(t - prev), 0.000075 + 1e-12) << i;
            ASSERT_LE(std::fabs(t), 0.005 + 1e-15) << i;
            prev = t;
            if (std::fabs(t) > std::fabs(reached)) reached = t;
        }
        EXPECT_DOUBLE_EQ(reached, c.limit);
        EXPECT_DOUBLE_EQ(s.step, 1.0 + c.limit);
    }
}

TEST_F(Rab, DeadBandIsOpen)
{
    // A 181 ms target with the 1 ms dead band: a fill of exactly 180 ms
    // (7,938 frames) is an error, one of 180.3 ms (7,950 frames) is not.
    const struct {
        const char* why;
        int frames;
        bool error;
    } cases[] = {{"at the band's edge", 7938, true}, {"inside the band", 7950, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rab_free(&s);
        RabConfig cfg = host_config();
        cfg.target_ms = 181.0;
        ASSERT_EQ(rab_init(&s, &cfg), RAB_OK);
        push(c.frames + 15, 0, 0);
        pull(1);
        EXPECT_EQ(s.err_smooth != 0.0, c.error) << s.fill_ms.load();
    }
}

// Primed and playing, then no usable input: the held value fades to 0 over
// 1 / (44,100 x 0.003) = 132.3 frames, every frame counts as an underrun,
// and the gain comes back over the same span when input resumes.
TEST_F(Rab, StarvationFadesTheHeldValueAndCountsEveryFrame)
{
    prime_at_full_gain(16000, 16000);
    // Play single frames until the first starved one: the input is used up.
    for (uint64_t u = s.underruns.load(); s.underruns.load() == u;) pull(1);
    const uint64_t under0 = s.underruns.load();
    const std::vector<int16_t> out = pull(200);
    EXPECT_EQ(s.underruns.load() - under0, 200u);
    const int16_t held = out[0];
    EXPECT_GT(held, 15000);
    int zero_at = -1;
    for (int i = 1; i < 200; i++) {
        ASSERT_LE(out[2 * i], out[2 * i - 2]) << i;
        if (zero_at < 0 && out[2 * i] == 0) zero_at = i;
    }
    EXPECT_GE(zero_at, 130);
    EXPECT_LE(zero_at, 134);
    for (int i = zero_at; i < 200; i++) ASSERT_EQ(out[2 * i], 0) << i;
    // The middle of the ramp is linear: half way down at about 66 frames.
    EXPECT_NEAR(out[2 * 66], held / 2, held / 50);

    push(2000, 16000, 16000);
    const std::vector<int16_t> back = pull(140);
    EXPECT_EQ(s.underruns.load() - under0, 200u);
    EXPECT_LT(back[0], 500);
    EXPECT_NEAR(back[2 * 133], 16000, 2);
}

TEST_F(Rab, FullScaleSamplesRoundTripAndOvershootSaturates)
{
    prime_at_full_gain(-32768, -32768);
    std::vector<int16_t> out = pull(200);
    for (int16_t v : out) ASSERT_EQ(v, -32768);

    // A step from -32768 to +32767 rings above full scale: it comes out as 32767.
    push(400, 32767, 32767);
    out = pull(static_cast<int>(8200 + 200 - s.read_pos));
    // From the step on every sample stays near full scale: an overshoot that
    // wrapped instead of saturating would come out negative.
    size_t from = 0;
    while (from < out.size() && out[from] < 30000) from++;
    ASSERT_LT(from + 200, out.size());
    int16_t top = 0;
    for (size_t i = from; i < out.size(); i++) {
        ASSERT_GE(out[i], 30000) << i;
        top = out[i] > top ? out[i] : top;
    }
    EXPECT_EQ(top, 32767);
}

TEST_F(Rab, EveryFilterRowHasUnityGainAtDc)
{
    for (int32_t p = 0; p < s.cfg.phases; p++) {
        double sum = 0.0;
        for (int32_t k = 0; k < s.cfg.taps; k++) sum += s.table[p * s.cfg.taps + k];
        ASSERT_NEAR(sum, 1.0, 1e-6) << p;
    }
    // Phase 0 is centred on tap half - 1: the largest coefficient.
    float best = 0;
    int at = -1;
    for (int32_t k = 0; k < s.cfg.taps; k++)
        if (s.table[k] > best) best = s.table[k], at = k;
    EXPECT_EQ(at, s.half - 1);
}

TEST(RabInit, RefusesBadConfigurationsWithoutTouchingTheState)
{
    const struct {
        const char* why;
        void (*change)(RabConfig*);
        int code;
    } cases[] = {
        {"three channels", [](RabConfig* c) { c->channels = 3; }, RAB_ERR_CHANNELS},
        {"31 taps", [](RabConfig* c) { c->taps = 31; }, RAB_ERR_TAPS},
        {"2 taps", [](RabConfig* c) { c->taps = 2; }, RAB_ERR_TAPS},
        {"8 phases", [](RabConfig* c) { c->phases = 8; }, RAB_ERR_PHASES},
        {"a zero input rate", [](RabConfig* c) { c->in_rate = 0; }, RAB_ERR_RATE},
        {"a NaN output rate", [](RabConfig* c) { c->out_rate = std::nan(""); }, RAB_ERR_RATE},
        {"taps checked before phases", [](RabConfig* c) { c->taps = 3, c->phases = 1; }, RAB_ERR_TAPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RabConfig cfg = host_config();
        c.change(&cfg);
        RabState st;
        st.write_pos = 1234;
        st.table = reinterpret_cast<float*>(0x10);
        EXPECT_EQ(rab_init(&st, &cfg), c.code);
        EXPECT_EQ(st.write_pos, 1234u);
        EXPECT_EQ(st.table, reinterpret_cast<float*>(0x10));
    }
    const RabConfig cfg = host_config();
    RabState st;
    EXPECT_EQ(rab_init(nullptr, &cfg), RAB_ERR_NULL);
    EXPECT_EQ(rab_init(&st, nullptr), RAB_ERR_NULL);
}

TEST(RabInit, SizesThatCannotBeAllocatedLeaveNothingAllocated)
{
    // A table of phases x taps floats past 1 GiB, and rings of 1e300 ms and
    // of a negative length: the table is freed again and both pointers stay null.
    const struct {
        const char* why;
        void (*change)(RabConfig*);
        int code;
    } cases[] = {
        {"table too large", [](RabConfig* c) { c->phases = 0x7FFFFFFF, c->taps = 0x7FFFFFFE; }, RAB_ERR_TABLE},
        {"ring too large", [](RabConfig* c) { c->target_ms = 1e300; }, RAB_ERR_RING},
        {"ring of a negative length", [](RabConfig* c) { c->target_ms = -1e6, c->min_ring_ms = -1e6; }, RAB_ERR_RING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RabConfig cfg = host_config();
        c.change(&cfg);
        RabState st;
        EXPECT_EQ(rab_init(&st, &cfg), c.code);
        EXPECT_EQ(st.table, nullptr);
        EXPECT_EQ(st.ring, nullptr);
        // Push and pull on such a state do nothing harmful.
        int16_t pcm[4] = {1, 2, 3, 4};
        rab_push(&st, pcm, 2);
        EXPECT_EQ(rab_pull(&st, pcm, 2), 2);
        EXPECT_EQ(pcm[0], 0);
    }
}

TEST(RabMono, OutputsOneSamplePerFrame)
{
    RabConfig cfg = host_config();
    cfg.channels = 1;
    RabState st;
    ASSERT_EQ(rab_init(&st, &cfg), RAB_OK);
    std::vector<int16_t> in(9000, 8000);
    rab_push(&st, in.data(), 9000);
    std::vector<int16_t> out(1001, 0x1234);
    rab_pull(&st, out.data(), 1000);
    EXPECT_EQ(out[1000], 0x1234);   // nothing written past the frames asked for
    EXPECT_NEAR(out[999], 8000, 2);
    EXPECT_EQ(st.last_r, 0.0f);
    rab_free(&st);
    EXPECT_EQ(st.table, nullptr);
    rab_free(nullptr);
}

TEST(RabStatsCopy, CopiesTheSixFields)
{
    RabConfig cfg = host_config();
    RabState st;
    ASSERT_EQ(rab_init(&st, &cfg), RAB_OK);
    std::vector<int16_t> in(2 * 13000, 1);
    rab_push(&st, in.data(), 13000);
    std::vector<int16_t> out(2 * 441);
    rab_pull(&st, out.data(), 441);
    RabStats r;
    rab_get_stats(&st, &r);
    EXPECT_EQ(r.frames_pushed, 13000u);
    EXPECT_EQ(r.frames_pulled, 441u);
    EXPECT_EQ(r.overflows, 604u);
    EXPECT_EQ(r.underruns, 0u);
    EXPECT_NEAR(r.fill_ms, 12381 * 1000.0 / 44100, 1e-9);
    EXPECT_GT(r.trim, 0.0);
    EXPECT_NEAR(rab_fill_ms(&st), (12381 - 441 * st.step) * 1000.0 / 44100, 0.1);
    rab_free(&st);
}
