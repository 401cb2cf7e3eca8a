// The interpolation schedule and the flip tracker on a fake clock
// (1,000,000 ticks per second).
#include <gtest/gtest.h>

#include <vector>

#include "psx_frame_interp.h"

namespace {

// Drives the interpolation schedule and the flip tracker with made-up times, so no test waits or
// depends on a real clock. A schedule is begun with a time, a source rate and a present rate,
// gives out presents with a due time and a blend weight, and its end is where the next interval
// starts. The tracker is fed one vertical blank at a time and answers with the part of the
// interval to show. State is carried from call to call in both, so the order of the calls matters.
constexpr uint64_t kFreq = 1000000;

// due is an absolute time in ticks, not an offset from the start of the interval.
struct Present {
    uint64_t due;
    float    weight;
};

// Every present of one interval begun at now, taken as they fall due.
std::vector<Present> interval(FrameInterpSchedule* s, uint64_t now, double src, double dst, double lo = 0.0,
                              double hi = 1.0)
{
    // A refused begin gives an empty list. Otherwise the clock passed in moves to each due time in
    // turn and never falls before now, so no present is taken late and none is skipped.
    std::vector<Present> out;
    if (!frame_interpolation_schedule_begin_phase(s, now, kFreq, src, dst, lo, hi)) return out;
    uint64_t due = 0;
    float w = 0.0f;
    while (frame_interpolation_schedule_next(s, due > now ? due : now, &due, &w)) out.push_back({due, w});
    return out;
}

}  // namespace

TEST(InterpSchedule, TwoPresentsPerIntervalAt120From60)
{
    FrameInterpSchedule s{};
    uint64_t now = 5 * kFreq;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const auto p = interval(&s, now, 60.0, 120.0);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(p[0].weight, 0.5f, 1e-4);
        EXPECT_NEAR(p[1].weight, 1.0f, 1e-4);
        // One step is 8,333.33 ticks, while due times are whole ticks, hence the tolerance of 1.
        EXPECT_NEAR(static_cast<double>(p[1].due - p[0].due), kFreq / 120.0, 1.0);
        now = frame_interpolation_schedule_end(&s);   // the next guest frame arrives on time
    }
}

TEST(InterpSchedule, RefusalsAndRestart)
{
    const struct {
        const char* why;
        uint64_t    freq;
        double      src, dst;
    } refused[] = {{"source above the present rate", kFreq, 120.0, 60.0},
                   {"source below 1", kFreq, 0.5, 60.0},
                   {"present rate above 1000", kFreq, 60.0, 1200.0},
                   {"frequency 0", 0, 60.0, 120.0},
                   {"step below a tick", 500, 60.0, 600.0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        FrameInterpSchedule s{};
        // A nonzero step is planted first, so the check for 0 shows that a refusal clears the
        // schedule. In the last row a step would be 500 / 600, about 0.83 of a tick.
        s.step = 3.0;
        EXPECT_EQ(frame_interpolation_schedule_begin_phase(&s, kFreq, c.freq, c.src, c.dst, 0.0, 1.0), 0);
        EXPECT_EQ(s.step, 0.0);   // reset
    }
    // More than 4 source periods after the last end: a fresh interval at now.
    FrameInterpSchedule s{};
    interval(&s, kFreq, 60.0, 120.0);
    // Five source periods are 83,333 ticks, past the limit of four, 66,667.
    const uint64_t late = frame_interpolation_schedule_end(&s) + 5 * kFreq / 60;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kFreq, 60.0, 120.0), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, static_cast<double>(late));
    EXPECT_NEAR(s.next_due, late + kFreq / 120.0, 1e-6);
    // Within 4 periods the interval continues from the last end.
    const double end = s.interval_end;
    // The interval begun at late ends after late, so this call comes less than three periods,
    // 50,000 ticks, past that end.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late + 3 * kFreq / 60, kFreq, 60.0, 120.0), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, end);
}

TEST(InterpSchedule, PhasesAreClampedAndOrdered)
{
    FrameInterpSchedule s{};
    // An upper phase below the lower one is raised to it: 0.7 and 0.2 become 0.7 and 0.7, an
    // interval of no length.
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kFreq, kFreq, 30.0, 60.0, 0.7, 0.2), 1);
    EXPECT_DOUBLE_EQ(s.phase_lo, 0.7);
    EXPECT_DOUBLE_EQ(s.phase_hi, 0.7);
    // Each phase is limited to 0 to 1, and a new begin replaces the phases of the previous one.
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kFreq, kFreq, 30.0, 60.0, -1.0, 3.0), 1);
    EXPECT_DOUBLE_EQ(s.phase_lo, 0.0);
    EXPECT_DOUBLE_EQ(s.phase_hi, 1.0);
}

TEST(InterpSchedule, DueSkipsOverduePresents)
{
    FrameInterpSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kFreq, kFreq, 10.0, 100.0), 1);
    uint64_t due = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, kFreq, kFreq * 2, &due), 0);   // the first is 10 ms ahead
    // Presents fall every 10,000 ticks. At 35,000 those at 10,000, 20,000 and 30,000 have passed,
    // and only the latest is returned, so a late caller does not show stale ones in a burst.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, kFreq + 35000, kFreq * 2, &due), 1);
    EXPECT_EQ(due, kFreq + 30000);
    frame_interpolation_schedule_consume(&s);
    // Once 30,000 is consumed, the next present is at 40,000, still ahead of the same clock.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, kFreq + 35000, kFreq * 2, &due), 0);
}

TEST(FlipTracker, CadenceTwoAfterTwoFlips)
{
    // The game flips every second vertical blank.
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    // The cadence changes only on a new frame and is the number of blanks since the last one. Row
    // 3 comes two blanks after row 1, so each blank then covers half the interval. A blank beyond
    // the cadence holds at 1.0, as in rows 2 and 7.
    const struct {
        int32_t  new_frame;
        double   lo, hi;
        uint32_t cadence;
    } vblanks[] = {{1, 0.0, 1.0, 1}, {0, 1.0, 1.0, 1}, {1, 0.0, 0.5, 2}, {0, 0.5, 1.0, 2},
                   {1, 0.0, 0.5, 2}, {0, 0.5, 1.0, 2}, {0, 1.0, 1.0, 2}};
    int i = 0;
    for (const auto& v : vblanks) {
        SCOPED_TRACE(i++);
        // Both start outside the 0 to 1 range, so a value the tracker failed to write would show.
        double lo = -1.0, hi = -1.0;
        frame_flip_tracker_vblank(&t, v.new_frame, &lo, &hi);
        EXPECT_DOUBLE_EQ(lo, v.lo);
        EXPECT_DOUBLE_EQ(hi, v.hi);
        EXPECT_EQ(t.cadence, v.cadence);
    }
    EXPECT_EQ(t.flips, 3u);
    // A long stall saturates the cadence at 4.
    for (int k = 0; k < 10; ++k) frame_flip_tracker_vblank(&t, 0, nullptr, nullptr);
    // This flip comes 13 blanks after the last one, in row 5 of the table. The range outputs may
    // be null.
    frame_flip_tracker_vblank(&t, 1, nullptr, nullptr);
    EXPECT_EQ(t.cadence, 4u);
}

TEST(FlipTracker, NewFrameRule)
{
    // The baseline; each call below changes a single argument from it, so each condition is shown
    // to be enough alone.
    EXPECT_EQ(frame_flip_is_new_frame(0, 2, 0, 0, 0, 0, 0), 0);     // same start, nothing drawn
    EXPECT_EQ(frame_flip_is_new_frame(0, 2, 0, 0, 0, 0, 240), 1);   // a moved display start
    EXPECT_EQ(frame_flip_is_new_frame(0, 2, 1, 0, 0, 0, 0), 1);     // drawn into
    EXPECT_EQ(frame_flip_is_new_frame(1, 2, 0, 0, 0, 0, 0), 1);     // geometry changed
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 0, 0, 0), 1);     // nothing captured yet
}
