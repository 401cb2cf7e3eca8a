// timers_test.cpp - the root counters: mode writes and reads, target and wrap
// events in one-shot, repeat and toggle modes, the prescaled clock sources,
// the next-interrupt horizon, the snapshot section and the NTSC/PAL standard.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/psx_video_timing.h"
#include "devices/timers.h"
#include "timers_test_support.h"

namespace {

constexpr uint32_t kCount(uint32_t n) { return TIMERS_BASE + 0x10 * n; }
constexpr uint32_t kMode(uint32_t n) { return TIMERS_BASE + 0x10 * n + 4; }
constexpr uint32_t kTarget(uint32_t n) { return TIMERS_BASE + 0x10 * n + 8; }

uint32_t remainder_of(uint32_t n)
{
    uint16_t c[3], t[3];
    uint32_t m[3], g[3], r[3];
    timers_get_snapshot(c, m, t, g, r);
    return r[n];
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_video_timing_set_pal(0);
        timers_init();
        g_test_irqs.clear();
        g_test_events.clear();
    }
    void TearDown() override { psx_video_timing_set_pal(0); }

    // Target first, then the mode (a mode write zeroes the count).
    static void setup(uint32_t n, uint32_t mode, uint32_t target)
    {
        timers_write(kTarget(n), target);
        timers_write(kMode(n), mode);
    }
    static size_t irqs_on(uint32_t line)
    {
        size_t k = 0;
        for (const auto& i : g_test_irqs) k += i.line == line;
        return k;
    }
};

TEST_F(Timers, ModeWriteSetsIdleLineZeroesCountAndIsRecorded)
{
    timers_write(kCount(1), 0x1234);
    timers_write(kTarget(1), 0x777);
    timers_write(kMode(1), 0xFFFFFFFF);
    EXPECT_EQ(timers_read(kMode(1)), 0x3FFu | TIMER_MODE_IRQ_IDLE);
    EXPECT_EQ(timers_read(kCount(1)), 0u);
    EXPECT_EQ(timers_read(kTarget(1)), 0x777u);
    ASSERT_EQ(g_test_events.size(), 1u);
    EXPECT_EQ(g_test_events[0].kind, 9);
    EXPECT_EQ(g_test_events[0].source, 25);
    EXPECT_EQ(g_test_events[0].value, 0x777);
    // Count and target keep their low 16 bits; the KSEG1 mirror reaches the same register.
    timers_write(0xBF801100 + 0x10, 0x12345);
    EXPECT_EQ(timers_read(kCount(1)), 0x2345u);
}

TEST_F(Timers, UnmappedOffsetsReadZero)
{
    setup(0, 0x58, 100);
    EXPECT_EQ(timers_read(TIMERS_BASE + 0xC), 0u);
    EXPECT_EQ(timers_read(TIMERS_BASE + 0x30), 0u);
    EXPECT_EQ(timers_read(TIMERS_BASE - 4), 0u);
    timers_write(TIMERS_BASE + 0x30, 0x58);   // counter "3" does not exist: dropped
    timers_write(TIMERS_BASE + 0xC, 5);
    EXPECT_EQ(timers_read(kTarget(0)), 100u);
}

TEST_F(Timers, RepeatResetOnTargetFiresEachHitAndModeReadClearsReached)
{
    setup(0, 0x58, 100);
    timers_advance(250);
    EXPECT_EQ(irqs_on(4), 2u);
    EXPECT_EQ(g_test_irqs.size(), 2u);
    EXPECT_EQ(timers_read(kCount(0)), 50u);
    const uint32_t mode = timers_read(kMode(0));
    EXPECT_TRUE(mode & TIMER_MODE_REACHED_TGT);
    EXPECT_TRUE(mode & TIMER_MODE_IRQ_IDLE);   // pulse mode: line back to idle
    EXPECT_FALSE(timers_read(kMode(0)) & TIMER_MODE_REACHED_TGT);
    // Each interrupt is recorded with the count at the target.
    ASSERT_EQ(g_test_events.size(), 3u);
    EXPECT_EQ(g_test_events[1].kind, 10);
    EXPECT_EQ(g_test_events[1].source, 24);
    EXPECT_EQ(g_test_events[1].value, 100);
}

TEST_F(Timers, OneShotFiresOnceThenOnlyFlagsReached)
{
    setup(2, 0x18, 10);   // reset on target, IRQ on target, one shot
    timers_advance(10);
    EXPECT_EQ(irqs_on(6), 1u);
    EXPECT_FALSE(timers_read(kMode(2)) & TIMER_MODE_IRQ_TGT);
    timers_advance(35);
    EXPECT_EQ(g_test_irqs.size(), 1u);
    EXPECT_TRUE(timers_read(kMode(2)) & TIMER_MODE_REACHED_TGT);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
    // A mode write re-arms it.
    setup(2, 0x18, 10);
    timers_advance(10);
    EXPECT_EQ(irqs_on(6), 2u);
}

TEST_F(Timers, ToggleModeRaisesOnOddHits)
{
    setup(1, 0xD0, 100);   // toggle, repeat, IRQ on target, no reset: hits every 0x10000 ticks
    timers_advance(100);
    EXPECT_EQ(irqs_on(5), 1u);
    EXPECT_FALSE(timers_read(kMode(1)) & TIMER_MODE_IRQ_IDLE);   // requesting
    timers_advance(0x10000);
    EXPECT_EQ(irqs_on(5), 1u);
    EXPECT_TRUE(timers_read(kMode(1)) & TIMER_MODE_IRQ_IDLE);
    timers_advance(0x10000);
    EXPECT_EQ(irqs_on(5), 2u);
    timers_advance(0x20000);
    EXPECT_EQ(irqs_on(5), 3u);
    uint64_t fired = 0;
    timers_get_debug(1, nullptr, nullptr, nullptr, &fired);
    EXPECT_GE(fired, 5u);
}

TEST_F(Timers, TargetZeroFiresTargetThenWrapAtTheWrap)
{
    setup(0, 0x70, 0);   // IRQ on target and wrap, repeat
    timers_write(kCount(0), 0xFFF0);
    timers_advance(0x10);
    EXPECT_EQ(irqs_on(4), 2u);
    const uint32_t mode = timers_read(kMode(0));
    EXPECT_TRUE(mode & TIMER_MODE_REACHED_TGT);
    EXPECT_TRUE(mode & TIMER_MODE_REACHED_WRAP);
    EXPECT_EQ(timers_read(kCount(0)), 0u);
    // Without reset-on-target a non-zero target does not stop the count at the wrap.
    setup(0, 0x60, 0x8000);   // IRQ on wrap only
    timers_advance(0x10000 + 5);
    EXPECT_EQ(irqs_on(4), 3u);
    EXPECT_EQ(timers_read(kCount(0)), 5u);
}

TEST_F(Timers, DotClockKeepsRemainder)
{
    setup(0, TIMER_MODE_CLK01, 0);
    timers_advance(12);
    EXPECT_EQ(timers_read(kCount(0)), 2u);
    EXPECT_EQ(remainder_of(0), 2u);
    timers_advance(3);
    EXPECT_EQ(timers_read(kCount(0)), 3u);
    EXPECT_EQ(remainder_of(0), 0u);
    // Bit 9 means nothing to counter 0, bit 8 nothing to counter 2.
    setup(0, TIMER_MODE_CLK2, 0);
    setup(2, TIMER_MODE_CLK01, 0);
    timers_advance(12);
    EXPECT_EQ(timers_read(kCount(0)), 12u);
    EXPECT_EQ(timers_read(kCount(2)), 12u);
}

TEST_F(Timers, HblankSourceFollowsTheVideoStandard)
{
    setup(1, TIMER_MODE_CLK01, 0);
    timers_advance(PSX_NTSC_CYCLES_PER_LINE * 3 - 1);
    EXPECT_EQ(timers_read(kCount(1)), 2u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kCount(1)), 3u);

    psx_video_timing_set_pal(1);
    setup(1, TIMER_MODE_CLK01, 0);
    timers_advance(2156);
    EXPECT_EQ(timers_read(kCount(1)), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kCount(1)), 1u);
    timers_advance(2157 * 10);
    EXPECT_EQ(timers_read(kCount(1)), 11u);
}

TEST_F(Timers, CyclesToIrqHorizon)
{
    setup(2, 0x210, 10);
    EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(timers_cycles_to_irq(0x30), 0xFFFFFFFFu);   // counter 2's line not asked for
    timers_advance(3);
    EXPECT_EQ(remainder_of(2), 3u);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 77u);
    timers_advance(76);
    EXPECT_TRUE(g_test_irqs.empty());
    EXPECT_EQ(timers_cycles_to_irq(0x40), 1u);
    timers_advance(1);
    EXPECT_EQ(irqs_on(6), 1u);
    // A counter without IRQ bits is never a horizon, whatever its target.
    setup(2, 0x208, 10);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
}

// For each mode and source: the horizon is exact (one cycle short raises
// nothing, the horizon itself raises the interrupt).
TEST_F(Timers, CyclesToIrqMatchesAdvance)
{
    struct Case {
        uint32_t n, mode, target, count, pre, pal;
    };
    const Case cases[] = {
        {0, 0x58, 100, 0, 0, 0},             // system clock, target
        {0, 0x158, 7, 0, 3, 0},              // dot clock with a remainder
        {1, 0x158, 3, 0, 100, 0},            // hblank NTSC
        {1, 0x158, 3, 0, 100, 1},            // hblank PAL
        {2, 0x258, 1000, 0, 5, 0},           // clock / 8
        {0, 0x60, 0, 0xFF00, 0, 0},          // wrap only
        {0, 0x70, 0xF000, 0xEFFF, 0, 0},     // target before wrap
        {0, 0x70, 0x0010, 0xFFF0, 0, 0},     // wrap before target
        {1, 0x50, 0x20, 0x20, 0, 0},         // standing on the target: full period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode 0x" << std::hex << c.mode);
        SetUp();
        psx_video_timing_set_pal(static_cast<int32_t>(c.pal));
        setup(c.n, c.mode, c.target);
        timers_advance(c.pre);   // leaves a remainder
        timers_write(kCount(c.n), c.count);
        g_test_irqs.clear();
        const uint32_t h = timers_cycles_to_irq(1u << (4 + c.n));
        ASSERT_NE(h, 0xFFFFFFFFu);
        ASSERT_GT(h, 0u);
        timers_advance(h - 1);
        EXPECT_EQ(irqs_on(4 + c.n), 0u);
        timers_advance(1);
        EXPECT_EQ(irqs_on(4 + c.n), 1u);
    }
}

TEST_F(Timers, LongAdvanceWalksEventToEvent)
{
    setup(0, 0x58, 100);
    timers_advance(1000000);
    EXPECT_EQ(irqs_on(4), 10000u);
    EXPECT_EQ(timers_read(kCount(0)), 0u);
}

TEST_F(Timers, SnapshotRoundTripAndRejectsWrongSize)
{
    setup(0, 0x158, 7);
    setup(2, 0x2D0, 0x1234);
    timers_advance(1003);
    uint8_t a[PSX_TIMERS_SNAPSHOT_BYTES];
    ASSERT_EQ(timers_snapshot_write(a), 1);
    // Layout: counts at 0, modes at 6, targets at 18, toggles at 24, remainders at 36.
    EXPECT_EQ(a[18 + 4] | (a[18 + 5] << 8), 0x1234);
    EXPECT_EQ(a[6 + 8] | (a[6 + 9] << 8), 0x6D0);   // mode word of counter 2 with bit 10

    const uint16_t count0 = static_cast<uint16_t>(timers_read(kCount(0)));
    timers_init();
    EXPECT_EQ(timers_snapshot_read(a, PSX_TIMERS_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(timers_read(kCount(0)), 0u);   // untouched by the rejected read
    ASSERT_EQ(timers_snapshot_read(a, PSX_TIMERS_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(timers_read(kCount(0)), count0);
    uint8_t b[PSX_TIMERS_SNAPSHOT_BYTES];
    ASSERT_EQ(timers_snapshot_write(b), 1);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

    uint16_t dc = 0, dt = 0;
    uint32_t dm = 0;
    timers_get_debug(2, &dc, &dt, &dm, nullptr);
    EXPECT_EQ(dt, 0x1234);
    EXPECT_EQ(dm & 0x3FF, 0x2D0u);
    timers_get_debug(3, &dc, &dt, &dm, nullptr);   // writes nothing
    EXPECT_EQ(dt, 0x1234);
}

TEST(VideoTiming, SwitchesTheStandardOnce)
{
    psx_video_timing_set_pal(0);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
    EXPECT_EQ(g_psx_hblank_cycles, 2146u);
    EXPECT_EQ(g_psx_lines_per_frame, 263u);
    const uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_set_pal(7), 0);   // any non-zero value is PAL
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
}

}  // namespace
