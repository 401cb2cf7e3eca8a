// Host timing spans and frame stamps: the 50 us rule, the ring's window,
// the thread flag and the stamp reader's bounds.
#include <gtest/gtest.h>

#include <thread>

#include "diag_test_util.h"
#include "psx_diag.h"

namespace {

TEST(HostSpans, ShortSpansTakeNoNumber)
{
    // The count is shared by the whole process and may not start at zero, so every check here is
    // relative to it.
    const uint64_t total = host_span_total();
    host_span_record(3, 1000, 49, 0);
    EXPECT_EQ(host_span_total(), total);
    host_span_record(3, 1000, 50, 7);
    ASSERT_EQ(host_span_total(), total + 1);
    PsxHostSpan s{};
    // Spans are numbered from zero, so the old total is the number of the span just recorded.
    ASSERT_EQ(host_span_get(total, &s), 1);
    EXPECT_EQ(s.start_us, 1000u);
    EXPECT_EQ(s.dur_us, 50u);
    EXPECT_EQ(s.arg, 7u);
    EXPECT_EQ(s.kind, 3u);
    EXPECT_EQ(host_span_get(total + 1, &s), 0);   // not written yet

    // A measured span: begin, then at least 60 us of the host clock.
    const uint64_t begin = host_span_begin();
    // Waiting for 60 us leaves a margin above the 50 us rule, so the span is sure to be kept.
    while (host_clock_us() - begin < 60) {
    }
    host_span_end(PSX_SPAN_DISC_READ, begin, 42);
    ASSERT_EQ(host_span_get(host_span_total() - 1, &s), 1);
    EXPECT_GE(s.dur_us, 60u);
    EXPECT_EQ(s.kind, 16u);
    // The begin lies a second ahead of the clock. A plain unsigned subtraction would wrap to a
    // huge duration, so such a span has to be dropped.
    host_span_end(1, host_clock_us() + 1000000, 0);   // the clock "went backwards": nothing
    EXPECT_EQ(host_span_total(), total + 2);

    EXPECT_STREQ(host_span_kind_name(16), "disc_read");
    EXPECT_STREQ(host_span_kind_name(0), "none");
    // 16 is the last named kind; a number beyond it gets a placeholder string.
    EXPECT_STREQ(host_span_kind_name(17), "?");
    EXPECT_EQ(host_sampler_supported(), 0);
    PsxHostSample sample;
    EXPECT_EQ(host_sampler_get(0, &sample), 0);
}

TEST(HostSpansDeathTest, RingHoldsTheNewest65536AndFlagsTheEmulationThread)
{
    // A fresh child starts its numbering at zero with no frame stamped. After 70,000 spans the
    // oldest one left is 70000 - 65536 = 4464. Stamping a frame is what marks the calling thread
    // as the emulation thread, so a span from another thread stays unflagged.
    DIAG_IN_CHILD({
        for (uint32_t i = 0; i < 70000; i++) host_span_record(14, i, 100, static_cast<int>(i));
        PsxHostSpan s{};
        EXPECT_EQ(host_span_get(0, &s), 0);
        EXPECT_EQ(host_span_get(4463, &s), 0);
        ASSERT_EQ(host_span_get(4464, &s), 1);
        EXPECT_EQ(s.arg, 4464u);
        ASSERT_EQ(host_span_get(69999, &s), 1);
        EXPECT_EQ(s.on_emu, 0u);   // no frame stamped yet

        host_frame_stamp(12, 34, 0);
        host_span_record(1, 5, 80, 0);
        ASSERT_EQ(host_span_get(host_span_total() - 1, &s), 1);
        EXPECT_EQ(s.on_emu, 1u);
        EXPECT_EQ(s.frame, 12u);
        std::thread([] { host_span_record(2, 5, 80, 0); }).join();
        ASSERT_EQ(host_span_get(host_span_total() - 1, &s), 1);
        EXPECT_EQ(s.on_emu, 0u);
        EXPECT_EQ(s.kind, 2u);
    });
}

TEST(HostFrameStamps, ReaderBounds)
{
    const uint64_t first = host_frame_stamp_total();
    host_frame_stamp(7, 99, 3);
    host_frame_stamp(8, 100, 0);
    const uint64_t total = host_frame_stamp_total();
    ASSERT_EQ(total, first + 2);
    // The total is one past the newest stamp, so reading there fails. The reads below pass null
    // for the values they do not need.
    EXPECT_EQ(host_frame_stamp_get(total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    uint32_t frame = 0, v1 = 0, v2 = 9, faults = 0, kib = 0;
    uint64_t wall_a = 0, wall_b = 0;
    ASSERT_EQ(host_frame_stamp_get(first, &frame, &wall_a, &v1, &v2, &faults, nullptr), 1);
    EXPECT_EQ(frame, 7u);
    EXPECT_EQ(v1, 99u);
    EXPECT_EQ(v2, 3u);
    EXPECT_GT(faults, 0u);   // a running process has faulted its pages in
    ASSERT_EQ(host_frame_stamp_get(first + 1, &frame, &wall_b, nullptr, nullptr, nullptr, &kib), 1);
    EXPECT_EQ(frame, 8u);
    EXPECT_GE(wall_b, wall_a);
}

}  // namespace
