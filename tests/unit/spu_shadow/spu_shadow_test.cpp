// spu_shadow_test.cpp - the shadow mixer's switch, the verifier's window
// decisions (quiet, proving, doubling, calibration) and the batch path:
// replacement once proven, the revert with its message and the CD bypass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"

namespace {

// Drives the shadow mixer at three levels: its on/off switch, the verifier alone, and the batch
// path that swaps samples. feed_window hands the verifier one full decision window of synthetic
// canon and shadow levels, while SpuShadowBatch fills the global tap buffer and passes whole
// batches to spu_shadow_process. A window's verdict reads 0 for undecided, 1 for good and 2 for
// bad. Both feeders keep a running time across calls, so the level swells on without a jump
// between windows. The switch, the tap buffer and g_spu are process-wide, which is why the tests
// that switch the shadow on hold an EnvGuard.
constexpr int kWindowFrames = SHADOW_VERIFIER_POINTS * SHADOW_VERIFIER_DECIMATE;

// A slowly swelling level, so the envelopes have shape to correlate.
float level_at(long t) { return 0.3f + 0.2f * std::sin(static_cast<float>(t) * 6.2831853f / 20000.0f); }

// Feeds one window with the shadow at `scale` times the canon; returns the
// window's verdict (the only non-zero judge result inside it).
int feed_window(PsxAudioShadowVerifier* v, long* t, float canon_scale, float scale)
{
    int verdict = -1;
    for (int i = 0; i < kWindowFrames; i++, (*t)++) {
        const float c = level_at(*t) * canon_scale;
        // The right channel is the left one negated, so a level taken from the sum of both
        // channels would read zero here.
        const int r = shadow_verifier_judge(v, c, -c, c * scale, -c * scale);
        if (i < kWindowFrames - 1) EXPECT_EQ(r, 0) << "decision before the window was full";
        else verdict = r;
    }
    return verdict;
}

// The destructor removes the variable before it writes the host setting. The switch caches its
// decision until that setting is written, so the decision left for the next test is taken without
// an override.
struct EnvGuard {
    EnvGuard() { unsetenv("PSX_AUDIO_SHADOW"); }
    ~EnvGuard()
    {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }
};

TEST(SpuShadowSwitch, EnvironmentOverridesHostSetting)
{
    EnvGuard g;
    // Every row with a value pairs it with the host setting that would give the opposite answer,
    // so a value that was ignored would fail its row.
    struct Case { const char* env; int cfg; int want; } cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"yes", 0, 1}, {"0", 1, 0}, {"On", 0, 1}, {"true", 0, 1},
        {"n", 1, 0},     {"", 1, 0},      {"Y", 0, 1},   {"1", 0, 1},
    };
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else unsetenv("PSX_AUDIO_SHADOW");
        // Writing the host setting makes the switch look at the variable again, so this has to
        // follow the setenv or unsetenv above.
        spu_shadow_set_enabled(c.cfg);
        EXPECT_EQ(spu_shadow_enabled(), c.want) << (c.env ? c.env : "(unset)") << " cfg " << c.cfg;
    }
    // The decision is cached until the host setting changes again.
    setenv("PSX_AUDIO_SHADOW", "1", 1);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 1);
    setenv("PSX_AUDIO_SHADOW", "0", 1);
    EXPECT_EQ(spu_shadow_enabled(), 1);
}

TEST(SpuShadowVerifier, QuietWindowDecidesNothing)
{
    PsxAudioShadowVerifier v;
    shadow_verifier_init(&v);
    long t = 0;
    // level_at runs from 0.1 to 0.5, so at a scale of 0.003 the canon peaks at about 0.0015.
    EXPECT_EQ(feed_window(&v, &t, 0.003f, 1.0f), 0);   // mean envelope ~0.001
    EXPECT_EQ(feed_window(&v, &t, 0.003f, 0.0f), 0);   // a silent shadow is not held against it
    EXPECT_EQ(v.accepted, 0);
    EXPECT_EQ(v.good_windows, 0);
    EXPECT_EQ(v.degradations, 0u);
}

TEST(SpuShadowVerifier, EachDegradationDoublesTheWindowsRequiredUpTo16)
{
    PsxAudioShadowVerifier v;
    shadow_verifier_init(&v);
    long t = 0;
    const int required[] = {1, 2, 4, 8, 16, 16};
    for (size_t round = 0; round < std::size(required); round++) {
        // For example, round 2 needs four good windows, and its three bad ones raise the
        // requirement to eight. The repeated 16 at the end shows that doubling stops there.
        ASSERT_EQ(v.windows_required, required[round]);
        for (int w = 0; w < required[round]; w++) {
            EXPECT_EQ(v.accepted, 0) << "round " << round << " accepted after " << w << " good windows";
            ASSERT_EQ(feed_window(&v, &t, 1.0f, 1.0f), 1);
        }
        EXPECT_EQ(v.accepted, 1) << "round " << round;
        EXPECT_GT(v.last_correlation, 0.95f);
        // Three bad windows (the shadow fell silent) degrade it.
        for (int s = 0; s < 3; s++) {
            // Checked before each bad window: two strikes leave the shadow accepted, and only the
            // third takes it away.
            EXPECT_EQ(v.accepted, 1);
            ASSERT_EQ(feed_window(&v, &t, 1.0f, 0.0f), 2);
        }
        EXPECT_EQ(v.accepted, 0);
        EXPECT_EQ(v.degradations, round + 1);
        EXPECT_NE(std::string(v.pending_reason).find("level ratio 0.00"), std::string::npos) << v.pending_reason;
    }
}

TEST(SpuShadowVerifier, GoodWindowsWorkOffStrikes)
{
    PsxAudioShadowVerifier v;
    shadow_verifier_init(&v);
    long t = 0;
    ASSERT_EQ(feed_window(&v, &t, 1.0f, 1.0f), 1);
    ASSERT_EQ(feed_window(&v, &t, 1.0f, 0.0f), 2);
    ASSERT_EQ(feed_window(&v, &t, 1.0f, 0.0f), 2);
    EXPECT_EQ(v.strikes, 2);
    // Two strikes less one leaves one, so the bad window that follows makes two again. Without the
    // reduction it would be the third strike and end acceptance.
    ASSERT_EQ(feed_window(&v, &t, 1.0f, 1.0f), 1);
    EXPECT_EQ(v.strikes, 1);
    ASSERT_EQ(feed_window(&v, &t, 1.0f, 0.0f), 2);
    EXPECT_EQ(v.accepted, 1) << "two strikes after one was worked off";
}

TEST(SpuShadowVerifier, SteadyLevelOffsetCalibratesTheGain)
{
    PsxAudioShadowVerifier v;
    shadow_verifier_init(&v);
    long t = 0;
    // The shadow runs at a steady half of the canon. Such windows count neither as good nor as
    // bad, and after the third the gain settles at 1 / 0.5 = 2, with the proof still to come.
    for (int i = 0; i < 3; i++) EXPECT_EQ(feed_window(&v, &t, 1.0f, 0.5f), 0) << "calibration sample " << i;
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 2.0f, 0.02f);
    EXPECT_EQ(v.accepted, 0);
}

TEST(SpuShadowVerifier, WildLevelIsBadEvenWhenShapesMatch)
{
    PsxAudioShadowVerifier v;
    shadow_verifier_init(&v);
    long t = 0;
    // A ratio of 8 is too far off to calibrate away, unlike the 0.5 above: the window is bad and
    // leaves no calibration sample.
    EXPECT_EQ(feed_window(&v, &t, 1.0f, 8.0f), 2);
    EXPECT_EQ(v.calib_count, 0);
}

//---- the batch path -----------------------------------------------------------------------------
class SpuShadowBatch : public ::testing::Test {
protected:
    // As a member it is built before SetUp runs, so the variable is already gone when SetUp
    // switches the shadow on.
    EnvGuard env_;
    void SetUp() override
    {
        spu_shadow_set_enabled(1);
        spu_init();   // resets the shadow
        g_spu.regs[SPU_R_CTRL] = SPU_CTRL_ENABLE;
    }
    // One batch: canon samples v, the tap's one voice mixing to v * scale.
    std::vector<int16_t> batch(float scale, int n = SPU_SHADOW_TAP_FRAMES)
    {
        std::vector<int16_t> out(2 * n);
        // One tap record per frame of the batch, as the mixer leaves them after a catch-up.
        spu_shadow_tap_count = n;
        for (int f = 0; f < n; f++, t_++) {
            // Lies between about 2000 and 10000, so 1.05 times the value still fits 16 bits.
            const int16_t v = static_cast<int16_t>(level_at(t_) * 20000.0f);
            out[2 * f] = out[2 * f + 1] = v;
            SpuShadowFrameTap& tap = spu_shadow_tap_buffer[f];
            // The buffer is shared and keeps earlier records, so each one is cleared first; all
            // voices but voice 0 stay inactive.
            tap = SpuShadowFrameTap{};
            tap.main_l = tap.main_r = 16384;
            tap.spu_enabled = 1;
            SpuShadowVoiceTap& vt = tap.voice[0];
            const int16_t s = static_cast<int16_t>(std::lround(v * scale));
            // With four equal source samples the result does not depend on the position between
            // them.
            vt.s[0] = vt.s[1] = vt.s[2] = vt.s[3] = s;
            vt.env = 32768;
            vt.vol_l = vt.vol_r = 16384;
            vt.active = 1;
        }
        return out;
    }
    // Runs batches until a whole window has been judged.
    std::vector<int16_t> run_window(float scale)
    {
        std::vector<int16_t> last;
        // The batches have to fill the window exactly, because a remainder lost in this division
        // would leave the window unjudged.
        for (int b = 0; b < kWindowFrames / SPU_SHADOW_TAP_FRAMES; b++) {
            last = batch(scale);
            spu_shadow_process(last.data(), static_cast<int>(last.size() / 2));
        }
        return last;
    }
    static PsxSpuShadowInfo info()
    {
        PsxSpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }
    long t_ = 0;
};

TEST_F(SpuShadowBatch, ProvenShadowReplacesTheBatchThenRevertsWithItsReason)
{
    EXPECT_EQ(info().spu_hq_enabled, 1);
    EXPECT_EQ(info().spu_hq_gain, 1.0f);
    // Five percent louder than the canon is near enough to be proven in one window without
    // calibration, yet lets replaced samples be told from canonical ones: 10000 becomes 10500.
    run_window(1.05f);
    ASSERT_EQ(info().spu_hq_proven, 1);

    std::vector<int16_t> b = batch(1.05f);
    const std::vector<int16_t> canon = b;
    spu_shadow_process(b.data(), static_cast<int>(b.size() / 2));
    int replaced = 0;
    for (size_t i = 0; i < b.size(); i++) {
        EXPECT_NEAR(b[i], canon[i] * 1.05, 2.0);
        replaced += b[i] != canon[i];
    }
    EXPECT_GT(replaced, 0);

    testing::internal::CaptureStderr();
    for (int w = 0; w < 3; w++) run_window(0.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    const PsxSpuShadowInfo i = info();
    EXPECT_EQ(i.spu_hq_proven, 0);
    EXPECT_EQ(i.spu_hq_reverts, 1u);
    EXPECT_STREQ(i.reason, "shadow/canon correlation 0.00, level ratio 0.00 (driver variant or unsupported feature)");
    EXPECT_NE(err.find("[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation 0.00"),
              std::string::npos)
        << err;

    // The tap is silent here, so a shadow still in use would turn the batch to zeros.
    b = batch(0.0f);
    const std::vector<int16_t> exact = b;
    spu_shadow_process(b.data(), static_cast<int>(b.size() / 2));
    EXPECT_EQ(b, exact) << "reverted shadow still replaced samples";
}

TEST_F(SpuShadowBatch, CdAudioKeepsTheExactMixAndResetsTheVerifier)
{
    run_window(1.05f);
    ASSERT_EQ(info().spu_hq_proven, 1);

    g_spu.regs[SPU_R_CTRL] = SPU_CTRL_ENABLE | SPU_CTRL_CD_ON;
    g_spu.cd_push_frames = 4000;
    g_spu.cd_frame_count = 1000;
    testing::internal::CaptureStderr();
    for (int k = 0; k < 3; k++) {
        std::vector<int16_t> b = batch(1.05f);
        const std::vector<int16_t> exact = b;
        spu_shadow_process(b.data(), static_cast<int>(b.size() / 2));
        EXPECT_EQ(b, exact) << "batch " << k;
        // The three batches see 1000, 700 and 400 frames, which leaves 100 for the step below with
        // the CD bit off.
        g_spu.cd_frame_count -= 300;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[spu_shadow] CD/XA input: canonical mix immediately\n") << "said once per stretch of CD audio";
    PsxSpuShadowInfo i = info();
    EXPECT_EQ(i.spu_hq_proven, 0);
    EXPECT_STREQ(i.reason, "CD/XA input uses the complete canonical mix");

    // CD audio flowing while the SPU does not mix it does not bypass.
    g_spu.regs[SPU_R_CTRL] = SPU_CTRL_ENABLE;
    g_spu.cd_frame_count -= 100;
    // A single window is enough, so the CD stretch did not count as a degradation, which would
    // have raised the requirement to two.
    run_window(1.05f);
    EXPECT_EQ(info().spu_hq_proven, 1) << "the verifier starts over after the CD stretch and proves again";
}

TEST_F(SpuShadowBatch, OffLeavesBatchesAlone)
{
    spu_shadow_set_enabled(0);
    spu_init();
    std::vector<int16_t> b = batch(0.0f);
    const std::vector<int16_t> exact = b;
    spu_shadow_process(b.data(), static_cast<int>(b.size() / 2));
    // With the shadow off, a null batch has to return without being touched, whatever its frame
    // count.
    spu_shadow_process(nullptr, 10);
    EXPECT_EQ(b, exact);
    EXPECT_EQ(info().spu_hq_enabled, 0);
}

}  // namespace
