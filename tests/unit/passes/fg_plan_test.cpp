// fg_plan_test.cpp - frame generation planning: slots, counts, phases, the
// due clock, the breaker, the cost estimator, the ceiling and the pacing check.
#include <gtest/gtest.h>

#include "psx_framegen.h"

namespace {

TEST(FgPlan, SlotsPerGuestFrame)
{
    // A fraction of a slot rounds up: 144 / 30 = 4.8 gives 5 and 144 / 60 = 2.4 gives 3. A tiny
    // excess does not: 60 / 59.94 = 1.001 stays 1. The planned rate is slots / interval, so 5
    // slots in 1/30 s make 150 Hz. Without a valid interval or rate there are 0 slots and the rate
    // comes back as given. 64 slots is the cap.
    const struct {
        double interval, hz;
        int32_t slots;
        double plan_hz;
    } cases[] = {{1 / 60.0, 60, 1, 60},           {1 / 59.94, 60, 1, 59.94}, {1 / 30.0, 144, 5, 150},
                 {1 / 60.0, 144, 3, 180},         {0, 60, 0, 60},            {1 / 60.0, -1, 0, -1},
                 {1.0, 1000, 64, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " s at " << c.hz << " Hz");
        EXPECT_EQ(fg_slots(c.interval, c.hz), c.slots);
        EXPECT_NEAR(fg_plan_hz(c.interval, c.hz), c.plan_hz, 1e-9);
    }
}

TEST(FgPlan, FrameCountStaysWithinSlotsRequestAndBudget)
{
    // The budget is a x e, about 28.3 ms of the 33.3 ms interval. One of the five slots belongs to
    // the real frame, so at most four can be generated.
    const double a = 1 / 30.0, e = 0.85;   // 144 Hz display: five slots
    // A cost of budget / 2.5 fits two and a half times and is rounded down to 2. A cost of 0 means
    // unknown: with 40 % of the budget left one trial frame is allowed, with 20 % none.
    const struct {
        const char* why;
        double a, b, fixed, gen;
        int32_t requested, want;
    } cases[] = {
        {"one slot generates nothing", 1 / 60.0, 60, 0, 0.0001, 4, 0},
        {"limited by slots - 1", a, 144, 0, 0.0001, 10, 4},
        {"limited by the request", a, 144, 0, 0.0001, 2, 2},
        {"limited by the budget", a, 144, 0, a * e / 2.5, 10, 2},
        {"no cost known, a third of the budget left", a, 144, a * e * 0.6, 0, 10, 1},
        {"no cost known, less than a third left", a, 144, a * e * 0.8, 0, 10, 0},
        {"budget spent", a, 144, a, 0.0001, 10, 0},
        {"nothing requested", a, 144, 0, 0.0001, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(fg_plan(c.a, c.b, c.fixed, c.gen, e, c.requested), c.want);
    }
    // With a known display rate the step is one refresh, whatever the count. Without one, the
    // interval is split evenly among the generated frames and the real one: 3 + 1 = 4 parts.
    EXPECT_DOUBLE_EQ(fg_step_s(a, 144, 3), 1 / 144.0);
    EXPECT_DOUBLE_EQ(fg_step_s(a, 0, 3), a / 4);
    EXPECT_DOUBLE_EQ(fg_step_s(a, 0, 0), a);
}

TEST(FgPlan, PhaseAndDueClock)
{
    EXPECT_EQ(fg_clock_phase(985000000, 0, 1000000000), 0.0) << "0.985 is too close to the next real frame";
    // The first two arguments add up before the division: (900 + 80) / 1000 = 0.98, still
    // accepted, while 0.985 above falls back to 0. A period of 0 also gives 0.
    EXPECT_DOUBLE_EQ(fg_clock_phase(900000000, 80000000, 1000000000), 0.98);
    EXPECT_EQ(fg_clock_phase(5, 5, 0), 0.0);
    const uint64_t period = 1000;
    EXPECT_EQ(fg_next_due(0, 5000, period), 6000u) << "no due time: from now";
    EXPECT_EQ(fg_next_due(5000, 5499, period), 6000u) << "cadence kept";
    EXPECT_EQ(fg_next_due(5000, 5500, period), 6500u) << "half a period late restarts from now";
    // The result is now + period = 6000; keeping the cadence would have given 7000.
    EXPECT_EQ(fg_next_due(6000, 5000, period), 6000u) << "due in the future restarts from now";
}

TEST(FgPlan, BreakerBacksOffWithinItsWindow)
{
    FgBreaker b;
    // Base back-off 0.5 s, maximum 8 s, window 2 s. Open means that work may go on, so a new
    // breaker is open at any time.
    fg_breaker_init(&b, 0.5, 8, 2);
    EXPECT_TRUE(fg_breaker_open(&b, -1e20));
    fg_breaker_trip(&b, 10, "first");
    EXPECT_DOUBLE_EQ(b.reopen_s, 10.5);
    EXPECT_FALSE(fg_breaker_open(&b, 10.4));
    fg_breaker_trip(&b, 10.2, "held back");   // changes only the count and the reason
    EXPECT_DOUBLE_EQ(b.reopen_s, 10.5);
    EXPECT_DOUBLE_EQ(b.backoff_s, 0.5);
    EXPECT_EQ(b.trips, 2);
    EXPECT_STREQ(b.reason, "held back");
    // The window counts from the reopening, not from the last trip: 11 is 0.5 s after 10.5, so the
    // back-off doubles to 1 s and the breaker reopens at 12.
    fg_breaker_trip(&b, 11, "again");   // within 2 s of 10.5
    EXPECT_DOUBLE_EQ(b.backoff_s, 1);
    EXPECT_DOUBLE_EQ(b.reopen_s, 12);
    EXPECT_TRUE(fg_breaker_open(&b, 12));
    fg_breaker_trip(&b, 20, "later");
    EXPECT_DOUBLE_EQ(b.backoff_s, 0.5) << "outside the window: the base again";
    EXPECT_DOUBLE_EQ(b.reopen_s, 20.5);
    // Each trip comes just after the reopening, inside the window: 0.5 grows to 1, 2, 4 and 8, and
    // the remaining six trips stay at 8.
    for (int i = 0; i < 10; i++) fg_breaker_trip(&b, b.reopen_s + 0.01, "storm");
    EXPECT_DOUBLE_EQ(b.backoff_s, 8) << "capped at the maximum";
}

TEST(FgPlan, CostEstimatorClipsSkipsAndProbes)
{
    FgCost c;
    fg_cost_init(&c, 2, 16);
    EXPECT_EQ(fg_cost_estimate(&c, 0, 0.01), 0.0) << "no estimate yet";
    c.clip = 1;
    fg_cost_add(&c, 0.001, 0.01);
    fg_cost_add(&c, 0.010, 0.01);
    // 0.010 is clipped to 0.004 and enters with a weight of 0.2: 0.001 + 0.2 x 0.003 = 0.0016.
    EXPECT_NEAR(c.value_s, 0.0016, 1e-12) << "the sample is clipped to 4x the estimate";
    fg_cost_cold(&c, 2);
    fg_cost_add(&c, 0.5, 0.01);
    fg_cost_add(&c, 0.5, 0.01);
    EXPECT_NEAR(c.value_s, 0.0016, 1e-12) << "two cold samples skipped";
    EXPECT_EQ(c.skipped, 2);
    EXPECT_EQ(c.samples, 2);

    // Over budget for a whole pause: a probe (0), then a failed probe doubles the pause.
    const double budget = 0.001;
    // The first estimate above the budget starts the pause of 2 s, so the probe is due at 102. A
    // probe is signalled by 0, the value fg_plan takes as an unknown cost.
    EXPECT_NEAR(fg_cost_estimate(&c, 100, budget), 0.0016, 1e-12);
    EXPECT_NEAR(fg_cost_estimate(&c, 101, budget), 0.0016, 1e-12);
    EXPECT_EQ(fg_cost_estimate(&c, 102, budget), 0.0) << "probe now";
    EXPECT_EQ(c.pauses, 1);
    fg_cost_add(&c, 0.002, budget);
    EXPECT_DOUBLE_EQ(c.pause_s, 4);
    // The probe's sample replaces the estimate outright; the usual weighting would have given
    // 0.00168.
    EXPECT_DOUBLE_EQ(c.value_s, 0.002);
    fg_cost_estimate(&c, 103, budget);
    EXPECT_EQ(fg_cost_estimate(&c, 105.9, budget), 0.002) << "the doubled pause has not run out";
    // The doubled pause runs from the probe at 102, not from the call at 103: 102 + 4 = 106.
    EXPECT_EQ(fg_cost_estimate(&c, 106, budget), 0.0);
    fg_cost_add(&c, 0.0005, budget);   // the probe fits: back to the base pause
    EXPECT_DOUBLE_EQ(c.pause_s, 2);
    EXPECT_EQ(c.over_budget_since_s, -1);
}

TEST(FgPlan, CeilingDropsAndRecovers)
{
    // Both counts lead to a ceiling of 1: it drops to one below the failed count, but not below 1.
    for (int failed : {1, 2}) {
        SCOPED_TRACE(failed);
        FgCeiling c;
        fg_ceiling_init(&c, 15, 2);
        EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
        fg_ceiling_trip(&c, failed, 10);
        EXPECT_EQ(fg_ceiling_get(&c, 11.9), 1);
        EXPECT_EQ(fg_ceiling_get(&c, 12), 2);
        // Three full raise intervals of 2 s have passed since the trip at 10, so 1 + 3 = 4. The
        // starting value of 15 remains the upper bound.
        EXPECT_EQ(fg_ceiling_get(&c, 16.5), 4);
        EXPECT_EQ(fg_ceiling_get(&c, 1000), 15);
    }
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2);
    fg_ceiling_trip(&c, 0, 10);
    EXPECT_EQ(c.last_raise_s, -1e30) << "a count of 0 is ignored";
    fg_ceiling_trip(&c, 9, 10);
    EXPECT_EQ(fg_ceiling_get(&c, 10), 8);
}

TEST(FgPlan, PaceNoteFlagsOnlyLateBoundaries)
{
    FgPace p{};
    const double period = 1 / 60.0, tol = 2 / 60.0;
    // The first boundary has nothing to be compared with; it just sets the next one to 1.0 +
    // period.
    EXPECT_EQ(fg_pace_note(&p, 1.0, period, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + period + tol * 0.9, period, tol), 0);
    // Within the tolerance the schedule advances from the planned time, not from the late one, so
    // small delays do not add up.
    EXPECT_DOUBLE_EQ(p.next_s, 1.0 + 2 * period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 2 * period + tol * 1.1, period, tol), 1);
    EXPECT_DOUBLE_EQ(p.next_s, 1.0 + 3 * period + tol * 1.1) << "restarted from the late boundary";
    EXPECT_EQ(fg_pace_note(&p, 0.5, period, tol), 0) << "far early: restarts, not late";
    EXPECT_DOUBLE_EQ(p.next_s, 0.5 + period);
    EXPECT_EQ(fg_pace_note(&p, 5, 0, tol), 0);
}

}  // namespace
