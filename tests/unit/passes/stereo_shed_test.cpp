// stereo_shed_test.cpp - the stereo shed policy: streaks, probes, the
// hysteresis band and the environment's limits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "psx_passes.h"

namespace {

// Builds a policy with a budget of 10 ms and a single pair noted at time 0, so the number passed
// in is the only measurement behind the average. 12 puts it over the budget, 9.5 does not.
StereoShedPolicy over_budget(double avg_ms)
{
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10);
    stereo_shed_policy_note_pair(&p, avg_ms, 0, 1);
    return p;
}

TEST(StereoShed, EightShedsThenAProbe)
{
    StereoShedPolicy p = over_budget(12);
    // The eight calls fall at 100 to 107 ms, far short of the 250 ms probe interval that
    // ProbeIntervalEndsAStreak checks, so it is the count of eight that ends this streak.
    for (int i = 0; i < 8; i++) EXPECT_EQ(stereo_shed_policy_should_shed(&p, 100 + i), 1) << i;
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 8u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 110), 0);
    // The average is still over the budget here. The refusal to shed is a probe, and a probe is
    // not added to the total, which stays at 8.
    EXPECT_EQ(p.probing, 1u);
    EXPECT_EQ(p.total_sheds, 8u);
}

TEST(StereoShed, ProbeWithinBudgetEndsTheEpisode)
{
    // With the budget at 10 and the default hysteresis of 0.9, the band runs from 9 to 10 ms. The
    // first case lands on its lower edge, the second is over the budget.
    const struct {
        const char* why;
        double probe_ms;
        uint32_t shedding_after;
        int32_t next;
    } cases[] = {{"9 ms fits: back to normal", 9, 0, 0}, {"11 ms: a new streak from the probe", 11, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StereoShedPolicy p = over_budget(12);
        // Uses up the whole streak at time 100. The call at 200 is then a probe because of the
        // count, since only 100 ms have gone by.
        for (int i = 0; i < 8; i++) stereo_shed_policy_should_shed(&p, 100);
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, 200), 0);   // the probe
        stereo_shed_policy_note_pair(&p, c.probe_ms, 210, 1);
        EXPECT_EQ(p.shedding, c.shedding_after);
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 220), c.next);
        if (c.next) {
            // Counting from the first streak at 100 would give 120, and from the note at 210 it
            // would give 10.
            EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 220), 20u);   // counted from the probe at 200
        }
    }
}

TEST(StereoShed, HysteresisBandKeepsAnEpisode)
{
    const struct {
        const char* why;
        double avg;
        int32_t sheds;
    } cases[] = {{"9.5 ms inside the band", 9.5, 1}, {"8.9 ms below it", 8.9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StereoShedPolicy p = over_budget(12);
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, 0), 1);
        // Written straight into the field, so the average is exactly the case's number and does
        // not depend on how a second noted pair would be combined with the first.
        p.avg_pair_ms = c.avg;
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), c.sheds);
        EXPECT_EQ(p.shedding, static_cast<uint32_t>(c.sheds));
    }
    StereoShedPolicy idle = over_budget(9.5);   // not shedding yet: the band does not start one
    EXPECT_EQ(stereo_shed_policy_should_shed(&idle, 0), 0);
}

TEST(StereoShed, ProbeIntervalEndsAStreak)
{
    // Two sheds leave the limit of eight far away, so time decides: 1249 is 249 ms into the streak
    // and still sheds, 1250 reaches the interval.
    StereoShedPolicy p = over_budget(12);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1249), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1250), 0);   // 250 ms: probe
}

TEST(StereoShed, DisabledNeverSheds)
{
    StereoShedPolicy p = over_budget(1000);
    p.enabled = 0;
    for (int i = 0; i < 20; i++) EXPECT_EQ(stereo_shed_policy_should_shed(&p, i), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 0), 0);
}

TEST(StereoShed, EnvironmentLimits)
{
    // The last four columns are the values after clamping: probe 10 to 5000 ms, streak 1 to 240,
    // hysteresis 0.5 to 1. A NaN probe ends at the lower limit of 10, not at the default of 250.
    const struct {
        const char* why;
        const char* enabled;
        const char* probe;
        const char* streak;
        const char* hysteresis;
        int32_t e;
        double probe_ms;
        uint32_t max_streak;
        double hyst;
    } cases[] = {
        {"streak 0 -> 1, probe 3 -> 10", "1", "3", "0", "0.2", 1, 10, 1, 0.5},
        {"streak 1000 -> 240, probe 9000 -> 5000", "yes", "9000", "1000", "2", 1, 5000, 240, 1},
        {"hexadecimal streak, NaN probe", "0", "nan", "0x10", "0.75", 0, 10, 16, 0.75},
        {"unparsable values leave the defaults", "", "fast", "many", "x", 0, 250, 8, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setenv("PSX_STEREO_SHED", c.enabled, 1);
        setenv("PSX_STEREO_SHED_PROBE_MS", c.probe, 1);
        setenv("PSX_STEREO_SHED_MAX_STREAK", c.streak, 1);
        setenv("PSX_STEREO_SHED_HYSTERESIS", c.hysteresis, 1);
        StereoShedPolicy p;
        // Must come before the environment is read, because a value that cannot be parsed leaves
        // the field as it was.
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(p.enabled, c.e);
        EXPECT_EQ(p.probe_ms, c.probe_ms);
        EXPECT_EQ(p.max_streak, c.max_streak);
        EXPECT_EQ(p.hysteresis, c.hyst);
    }
    // The environment belongs to the whole process, so the last case's values would otherwise
    // reach whatever reads these variables next.
    for (const char* n : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS", "PSX_STEREO_SHED_MAX_STREAK",
                          "PSX_STEREO_SHED_HYSTERESIS"})
        unsetenv(n);
}

}  // namespace
