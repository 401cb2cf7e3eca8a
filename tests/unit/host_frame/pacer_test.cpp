// The frame pacer on a fake clock: deadlines, resynchronisation, the sleep-then-spin split.
#include <gtest/gtest.h>

#include <vector>

#include "frame/frame_pacer.h"

namespace {

// A microsecond clock that a sleep moves by its length. Reads are free until
// the first sleep, so the pacer decides on exactly the time left; after it
// every read moves the clock one tick, so the spin ends.
struct FakeClock {
    uint64_t now = 0;
    uint64_t freq = 1000000;
    uint64_t read_step = 0;
    std::vector<uint32_t> sleeps;
};
FakeClock g_fake;

uint64_t fake_counter() { return g_fake.now += g_fake.read_step; }
uint64_t fake_frequency() { return g_fake.freq; }
void fake_sleep(uint32_t ms)
{
    g_fake.sleeps.push_back(ms);
    g_fake.read_step = 1;
    g_fake.now += static_cast<uint64_t>(ms) * 1000;
}
const HostFrameClock k_fake = {fake_counter, fake_frequency, fake_sleep};

class PacerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake = FakeClock{};
        host_frame_set_clock(&k_fake);
    }
    void TearDown() override { host_frame_set_clock(nullptr); }
};

constexpr double k_period_ms = 16.683;
constexpr uint64_t k_period = 16683;   // ticks on the fake clock

}  // namespace

TEST_F(PacerTest, FirstCallTakesADeadlineOnePeriodAheadWithoutWaiting)
{
    g_fake.now = 500000;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, k_period_ms);
    EXPECT_EQ(deadline, 500000 + k_period);
    EXPECT_TRUE(g_fake.sleeps.empty());
}

TEST_F(PacerTest, LateFramesKeepTheGridUntilTwelvePeriods)
{
    struct Case { double late_periods; bool resync; } cases[] = {{0.0, false}, {11.5, false}, {12.0, true}, {40.0, true}};
    for (const Case& k : cases) {
        const uint64_t d = 1000000;
        g_fake.now = d + static_cast<uint64_t>(k.late_periods * static_cast<double>(k_period));
        const uint64_t now = g_fake.now;
        uint64_t deadline = d;
        frame_pacer_wait(&deadline, k_period_ms);
        EXPECT_EQ(deadline, k.resync ? now + k_period : d + k_period) << k.late_periods << " periods late";
        EXPECT_TRUE(g_fake.sleeps.empty());
    }
}

TEST_F(PacerTest, TenMillisecondsLeftSleepsNineThenSpins)
{
    g_fake.now = 2000000;
    uint64_t deadline = g_fake.now + 10000;
    const uint64_t target = deadline;
    frame_pacer_wait(&deadline, k_period_ms);
    ASSERT_EQ(g_fake.sleeps, std::vector<uint32_t>{9});
    EXPECT_GE(g_fake.now, target);          // the spin reached the deadline
    EXPECT_LT(g_fake.now, target + 10);     // and stopped right after it
    EXPECT_EQ(deadline, target + k_period);
}

TEST_F(PacerTest, NeverSleepsMoreThanOnePeriodAtATime)
{
    g_fake.now = 3000000;
    uint64_t deadline = g_fake.now + 5 * k_period;   // a deadline far ahead (a shortened period)
    frame_pacer_wait(&deadline, k_period_ms);
    ASSERT_FALSE(g_fake.sleeps.empty());
    for (uint32_t ms : g_fake.sleeps) EXPECT_LE(ms, 15u);
}

TEST_F(PacerTest, NoFrequencySpinsToTheDeadline)
{
    g_fake.freq = 0;
    g_fake.read_step = 1;
    g_fake.now = 100;
    uint64_t deadline = 150;
    frame_pacer_wait(&deadline, k_period_ms);
    EXPECT_TRUE(g_fake.sleeps.empty());
    EXPECT_GE(g_fake.now, 150u);
}

TEST(FramePacingSleepMs, Table)
{
    struct Case { uint64_t now, deadline, freq, period, ms; } cases[] = {
        {0, 1500, 1000000, 16000, 0},     // 1.5 ms left
        {0, 10000, 1000000, 16000, 9},    // 10 ms left, 16 ms period
        {0, 50000, 1000000, 16000, 15},   // capped at one period
        {10, 10, 1000000, 16000, 0},      // at the deadline
        {20, 10, 1000000, 16000, 0},      // past it
        {0, 10000, 0, 16000, 0},          // no frequency
    };
    for (const Case& k : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(k.now, k.deadline, k.freq, k.period), k.ms) << k.deadline - k.now;
}

TEST(HostTime, ZeroSleepsReturnAtOnceAndTheClockMoves)
{
    const uint64_t t0 = psx_host_mono_ms();
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(2);
    EXPECT_GE(psx_host_mono_ms(), t0 + 2);
}

// Forgiving lateness: a deadline in the past moves to now, so the next frame
// neither waits nor is owed any catching up; one ahead, or none, stays.
TEST_F(PacerTest, ForgivenLatenessIsNotCaughtUp)
{
    struct Case { uint64_t deadline, now, after; } cases[] = {
        {1000000, 1000000 + 5 * k_period, 1000000 + 5 * k_period},   // five frames behind
        {1000000, 1000000 - 300, 1000000},                           // still ahead
        {0, 1000000, 0},                                             // no deadline yet
    };
    for (const Case& k : cases) {
        g_fake.now = k.now;
        uint64_t deadline = k.deadline;
        frame_pacer_forgive_lateness(&deadline);
        EXPECT_EQ(deadline, k.after) << k.deadline << " at " << k.now;
    }
    g_fake.now = 1000000 + 5 * k_period;
    uint64_t deadline = 1000000;
    frame_pacer_forgive_lateness(&deadline);
    frame_pacer_wait(&deadline, k_period_ms);   // late by nothing: on to the next period, no wait
    EXPECT_EQ(deadline, g_fake.now + k_period);
    EXPECT_TRUE(g_fake.sleeps.empty());
}
