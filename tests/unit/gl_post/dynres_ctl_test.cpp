// The dynamic-resolution controllers fed by a fake clock: windows of samples
// at 60 Hz with a chosen load, late frames, intervals and waits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_gl.h"

namespace {

constexpr double kP = 1.0 / 60.0;

// One frame-time window (30 samples of 1/60 s) at the given load, every
// sample whose index is below `late` arriving 1.2 periods after the last.
int32_t ft_window(DynresController* c, double* t, double load, int late)
{
    int32_t level = c->level;
    for (int i = 0; i < 30; ++i) {
        const double f = i < late ? 1.2 * kP : kP;
        *t += f;
        const DynresSample s{kP, f, load * kP, 0};
        level = dynres_sample(c, *t, &s);
    }
    return level;
}

// One render-thread window (15 samples) with one frame each at cost
// load x period, intervals of `stretch` periods and `wait` seconds of
// producer wait per sample.
int32_t rt_window(DynrtController* c, double* t, double load, double stretch = 1.0, int32_t frames = 1,
                  double wait = 0.0)
{
    int32_t level = c->level;
    for (int i = 0; i < 15; ++i) {
        *t += stretch * kP;
        const DynrtSample s{kP, stretch * kP, frames, load * kP, wait, 0, 0.0};
        level = dynrt_sample(c, *t, &s);
    }
    return level;
}

DynrtParams rt_no_descent()
{
    DynrtParams p{};
    dynrt_default_params(&p);
    p.descent_arm_s = 0.0;
    return p;
}

}  // namespace

TEST(DynresControllers, DefaultsAndInitClamps)
{
    DynresParams ft{};
    dynres_default_params(&ft);
    EXPECT_DOUBLE_EQ(ft.window_s, 0.5);
    EXPECT_EQ(ft.busy_late, 2);
    EXPECT_DOUBLE_EQ(ft.area_share, 0.6);
    EXPECT_DOUBLE_EQ(ft.step_cost_s, 0.004);
    DynrtParams rt{};
    dynrt_default_params(&rt);
    EXPECT_DOUBLE_EQ(rt.window_s, 0.25);
    EXPECT_EQ(rt.over_windows, 2);
    EXPECT_DOUBLE_EQ(rt.descent_arm_s, 6.0);
    EXPECT_DOUBLE_EQ(rt.descent_load, 0.78);

    DynresController c{};
    EXPECT_STREQ(dynres_init(&c, nullptr, 0, 40, 50), "start");
    EXPECT_EQ(c.ceiling, 32);
    EXPECT_EQ(c.floor, 1);
    EXPECT_EQ(c.level, 32);
    EXPECT_DOUBLE_EQ(c.prev_load, -1.0);
    DynrtController r{};
    dynrt_init(&r, nullptr, 9, 4, 1);
    EXPECT_EQ(r.floor, 4);
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.descent_armed, 1);
    EXPECT_DOUBLE_EQ(dynres_note_step_cost(&c, 0.014), 0.004);
    EXPECT_NEAR(c.step_cost_s, 0.007, 1e-12);
    EXPECT_DOUBLE_EQ(dynres_note_step_cost(&c, 0.0), 0.007);   // no measure, no change
}

TEST(DynresControllers, PeriodZeroAndForcedLevelChangeNothing)
{
    DynresController c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    DynrtController r{};
    dynrt_init(&r, nullptr, 1, 4, 4);
    for (int i = 0; i < 200; ++i) {
        const DynresSample s{0.0, 0.5, 0.5, 0};
        const DynrtSample q{0.0, 0.5, 1, 0.5, 0.0, 0, 0.0};
        EXPECT_EQ(dynres_sample(&c, i * 0.1, &s), 4);
        EXPECT_EQ(dynrt_sample(&r, i * 0.1, &q), 4);
    }
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(c.windows, 0u);
    EXPECT_EQ(r.samples, 0);
    EXPECT_EQ(dynres_force(&c, 9), 4);   // clamped to the ceiling
    EXPECT_STREQ(c.last_reason, "forced");
    double t = 0.0;
    for (int w = 0; w < 10; ++w) ft_window(&c, &t, 0.99, 10);
    EXPECT_EQ(c.level, 4);
    EXPECT_EQ(dynres_force(&c, 0), 4);
    EXPECT_STREQ(c.last_reason, "force released");
}

TEST(DynresControllers, FloorEqualToCeilingNeverMoves)
{
    DynresController c{};
    dynres_init(&c, nullptr, 3, 3, 3);
    DynrtController r{};
    dynrt_init(&r, nullptr, 3, 3, 3);
    double t = 0.0, u = 0.0;
    for (int w = 0; w < 40; ++w) {
        const double load = (w / 10) % 2 ? 0.1 : 1.3;
        EXPECT_EQ(ft_window(&c, &t, load, load > 1.0 ? 8 : 0), 3);
        EXPECT_EQ(rt_window(&r, &u, load), 3);
    }
    EXPECT_EQ(c.downs + c.ups + r.downs + r.ups, 0u);
}

TEST(DynresControllers, BusyWindowWithLateFramesStepsToPredictedLevel)
{
    // 0.95 x (9/16 x 0.6 + 0.4) = 0.70 at level 3, the highest level at or below 0.8.
    DynresController c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    double t = 10.0;
    EXPECT_EQ(ft_window(&c, &t, 0.95, 3), 3);
    EXPECT_STREQ(c.last_reason, "busy with late frames");
    EXPECT_EQ(c.downs, 1u);
    EXPECT_EQ(c.eval.active, 1);
    EXPECT_NEAR(c.eval.predicted, 0.95 * (9.0 / 16.0 * 0.6 + 0.4), 1e-9);
    // Busy without enough late frames waits for a second busy window.
    DynresController d{};
    dynres_init(&d, nullptr, 1, 4, 4);
    t = 10.0;
    EXPECT_EQ(ft_window(&d, &t, 0.95, 1), 4);
    EXPECT_EQ(ft_window(&d, &t, 0.95, 1), 3);
    EXPECT_STREQ(d.last_reason, "busy for two windows");
}

TEST(DynresControllers, UpStepWaitsForASampleWithSlack)
{
    DynresController c{};
    dynres_init(&c, nullptr, 1, 2, 1);
    double t = 10.0;
    for (int w = 0; w < 6; ++w) ft_window(&c, &t, 0.2, 0);   // 3 s of headroom
    ASSERT_EQ(c.up_armed, 1);
    ASSERT_EQ(c.level, 1);
    // A frame with less slack than the step cost does not step.
    t += kP;
    const DynresSample tight{kP, kP, kP - 0.001, 0};
    EXPECT_EQ(dynres_sample(&c, t, &tight), 1);
    t += kP;
    const DynresSample slack{kP, kP, 0.2 * kP, 0};
    EXPECT_EQ(dynres_sample(&c, t, &slack), 2);
    EXPECT_STREQ(c.last_reason, "headroom");
    EXPECT_EQ(c.ups, 1u);
}

TEST(DynresControllers, RelapseBlocksTheLevelForDoublingTimes)
{
    // Floor 2, ceiling 3: each up step into 3 is undone by a busy window
    // within a second, so the block on level 3 doubles up to 160 s.
    DynresController c{};
    dynres_init(&c, nullptr, 2, 3, 2);
    double t = 100.0;
    std::vector<double> blocks;
    for (int round = 0; round < 6; ++round) {
        while (c.level == 2 && t < 5000.0) ft_window(&c, &t, 0.3, 0);
        ASSERT_EQ(c.level, 3) << "round " << round;
        while (c.level == 3 && t < 5000.0) ft_window(&c, &t, 0.95, 3);
        ASSERT_EQ(c.level, 2);
        blocks.push_back(dynres_up_blocked_s(&c, 3, c.last_step_time));
    }
    const std::vector<double> want = {10, 20, 40, 80, 160, 160};
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-9) << i;
    EXPECT_EQ(c.relapses, 6u);
}

TEST(DynresControllers, FruitlessDownStepIsUndoneAndBlocksDownSteps)
{
    // The load stays at 0.95 after each down step: not resolution-bound.
    DynresController c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    double t = 100.0;
    std::vector<double> blocks;
    for (int round = 0; round < 6; ++round) {
        while (c.level == 4 && t < 5000.0) ft_window(&c, &t, 0.95, 3);
        ASSERT_EQ(c.level, 3) << "round " << round;
        while (c.undo_target == 0 && t < 5000.0) ft_window(&c, &t, 0.95, 3);
        ASSERT_STREQ(c.last_reason, "down step did not lower the load (not resolution-bound)");
        const double verdict = c.last_verdict_time;
        blocks.push_back(c.down_blocked_until - verdict);
        while (c.level == 3 && t < 5000.0) ft_window(&c, &t, 0.95, 3);
        ASSERT_EQ(c.level, 4);
        EXPECT_STREQ(c.last_reason, "undo");
        EXPECT_GE(t - verdict, 1.0);
        EXPECT_LT(t - verdict, 1.6);
    }
    // The sixth verdict comes 480 s after the fifth, past the 300 s that keep doubling: 30 again.
    const std::vector<double> want = {30, 60, 120, 240, 480, 30};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-9) << i;
    EXPECT_EQ(c.undos, 6u);
}

TEST(DynresControllers, RenderThreadUndoesOnlyOnASecondMissWhileTheStrikeStands)
{
    // Within 2 s: 4 -> 3 misses (strike), 3 -> 2 misses: back to 4, the higher start.
    const DynrtParams p = rt_no_descent();
    DynrtController c{};
    dynrt_init(&c, &p, 1, 4, 4);
    double t = 100.0;
    EXPECT_EQ(rt_window(&c, &t, 1.2), 3);
    EXPECT_STREQ(c.last_reason, "render cost over the interval");
    rt_window(&c, &t, 1.2);                       // transitional
    EXPECT_EQ(rt_window(&c, &t, 1.2), 2);         // the miss strikes, the window steps again
    EXPECT_EQ(c.strike, 1);
    rt_window(&c, &t, 1.2);
    EXPECT_EQ(rt_window(&c, &t, 1.2), 4);
    EXPECT_STREQ(c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(c.undos, 1u);
    EXPECT_NEAR(c.down_blocked_until - t, 20.0, 1e-9);

    // A strike older than 2 s is gone: the second miss only strikes again.
    DynrtController d{};
    dynrt_init(&d, &p, 1, 4, 4);
    t = 100.0;
    EXPECT_EQ(rt_window(&d, &t, 1.2), 3);
    rt_window(&d, &t, 1.2);
    EXPECT_EQ(rt_window(&d, &t, 1.1, 1.25), 3);   // guest-bound: the strike, no step
    EXPECT_EQ(d.strike, 1);
    EXPECT_STREQ(d.last_reason, "guest-bound (no step)");
    for (int w = 0; w < 10; ++w) rt_window(&d, &t, 1.1, 1.25);
    EXPECT_EQ(d.strike, 0);
    EXPECT_EQ(rt_window(&d, &t, 1.2), 2);
    rt_window(&d, &t, 1.2);
    rt_window(&d, &t, 1.2);
    EXPECT_EQ(d.undos, 0u);
    EXPECT_EQ(d.strike, 1);   // a fresh strike; the same window stepped down again
}

TEST(DynresControllers, RenderThreadThinWindowNeverSteps)
{
    DynrtController c{};
    dynrt_init(&c, nullptr, 1, 4, 4);
    double t = 100.0;
    for (int w = 0; w < 20; ++w) EXPECT_EQ(rt_window(&c, &t, 3.0, 1.0, 0, 0.01), 4);   // no frames measured
    EXPECT_EQ(c.thin_windows, 20u);
    EXPECT_EQ(c.downs, 0u);
}

TEST(DynresControllers, RenderThreadFastDescentJumpsToThePredictedLevel)
{
    // Load 3.0 at level 8: the first level whose i^2/64 x 3 is at most 0.78 is 4.
    DynrtController c{};
    dynrt_init(&c, nullptr, 1, 8, 8);
    double t = 100.0;
    EXPECT_EQ(rt_window(&c, &t, 3.0), 4);
    EXPECT_STREQ(c.last_reason, "fast descent (predicted from area)");
    EXPECT_EQ(c.fast_downs, 1u);
    EXPECT_EQ(dynrt_descent_target(&c, 3.0, 8), 4);
    EXPECT_EQ(dynrt_descent_target(&c, 100.0, 8), 1);   // none found: the floor
}

TEST(DynresControllers, HoldDropsTheWindowAndWaits)
{
    DynresController c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    double t = 10.0;
    for (int i = 0; i < 10; ++i) {
        t += kP;
        const DynresSample s{kP, kP, 0.99 * kP, 0};
        dynres_sample(&c, t, &s);
    }
    dynres_hold(&c, t, 2.0);
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(c.held_windows, 1u);
    const double until = t + 2.0;
    while (t < until - 0.01) ft_window(&c, &t, 0.99, 10);
    EXPECT_EQ(c.windows, 0u);
    EXPECT_EQ(c.level, 4);
    // A gap holds for a second with its reason.
    t = until + 1.0;
    const DynresSample gap{kP, 5 * kP, 0.0, 0};
    dynres_sample(&c, t, &gap);
    EXPECT_STREQ(c.last_reason, "gap");
    EXPECT_NEAR(c.hold_until, t + 1.0, 1e-12);
}
