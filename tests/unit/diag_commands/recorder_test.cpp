// The frame recorder: its rings and counters, the read watch, the dirty
// break, the override queries and the capture mark.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../diag/diag_test_util.h"
#include "../diag/fakes/diag_fakes.h"
#include "diag/frame_recorder.h"
#include "psx_cpu.h"
#include "psx_diag.h"

namespace {

// Calls the frame recorder's entry points and then reads its rings, counters and state structs
// directly. The fixture resets the fakes, the rings and the recorder and registers one shared CPU
// state before each of its tests. Many cases set recorder fields by hand instead of going through
// a command, so a test has to set every field that the real arming step would set.
CPUState g_cpu;

class FrameRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        diag_fakes_reset();
        frame_recorder_rings();
        frame_recorder_reset_for_tests();
        debug_server_set_cpu(&g_cpu);
    }
};

// A plain TEST gets no fixture set-up, so each block runs the same set-up calls itself. That lets
// the second block set its environment variable ahead of any recorder call.
TEST(FrameRecorderDeathTest, HistoryAndDisplaySlotsWrap)
{
    // The display ring has 64 slots: 65 calls record frames 0 to 64, and 64 mod 64 is 0. Frame 65
    // then lands in slot 1. Its frame number is written even though valid is 0, so the slot no
    // longer passes for frame 1.
    DIAG_IN_CHILD({
        diag_fakes_reset();
        frame_recorder_rings();
        frame_recorder_reset_for_tests();
        debug_server_set_cpu(&g_cpu);
        for (int f = 0; f < 65; f++) debug_server_record_frame();
        EXPECT_EQ(s_disp_ring[0].frame, 64u);   // frame 64 reuses slot 0
        EXPECT_EQ(s_disp_ring[0].valid, 1u);
        g_fakes.display.display_disabled = 1;
        debug_server_record_frame();   // frame 65 into slot 1: left invalid
        EXPECT_EQ(s_disp_ring[1].frame, 65u);
        EXPECT_EQ(s_disp_ring[1].valid, 0u);
        g_fakes.display = GpuDisplayInfo{};   // zero-sized
        debug_server_record_frame();
        EXPECT_EQ(s_disp_ring[2].valid, 0u);
    });
    // The <= makes the loop run DBG_HISTORY + 1 times, one more than the ring holds. Lookup is by
    // frame number: frame 0 must give null and not the newer record in its slot, and frame 1 is
    // now the oldest one held.
    DIAG_IN_CHILD({
        setenv("PSX_DISPLAY_RING", "0", 1);   // 36,001 frames without the VRAM copies
        diag_fakes_reset();
        frame_recorder_rings();
        frame_recorder_reset_for_tests();
        debug_server_set_cpu(&g_cpu);
        for (uint32_t f = 0; f <= DBG_HISTORY; f++) {
            // The register carries the frame number, so the snapshot itself shows which frame it
            // was taken in.
            g_cpu.gpr[8] = f;
            debug_server_record_frame();
        }
        EXPECT_EQ(s_frame_history[0].frame, DBG_HISTORY);   // frame 36,000 overwrote frame 0
        EXPECT_EQ(s_frame_history[0].gpr[8], DBG_HISTORY);
        EXPECT_EQ(frame_history_get(0), nullptr);
        EXPECT_NE(frame_history_get(1), nullptr);
        EXPECT_EQ(s_disp_ring[0].valid, 0u);
    });
}

TEST_F(FrameRecorder, QuietFramesAndNoCpu)
{
    debug_server_set_fmv_quiet(1);
    debug_server_record_frame();
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 2u);
    EXPECT_EQ(s_history_count, 2u);
    EXPECT_EQ(s_fp_total, 0u);   // the rings untouched
    EXPECT_EQ(s_frame_history[0].frame, 0u);
    EXPECT_EQ(s_disp_ring[0].valid, 0u);
    // Quiet mode has to be off before the null CPU step, so that the missing context alone
    // explains the unchanged count.
    debug_server_set_fmv_quiet(0);
    debug_cpu_ptr = nullptr;   // no registered context: the frame is not counted
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 2u);
}

TEST_F(FrameRecorder, ReadWatchRangeFrameAndOverflow)
{
    // The window is half open, lo included and hi not. Reads are kept only while s_rec_frame is
    // the current frame, which is 0 after the reset.
    s_rwatch_lo = 0x100;
    s_rwatch_hi = 0x200;
    s_rec_frame = 0;
    debug_server_trace_ram_read_watch(0x200, 1);   // hi itself: out
    debug_server_trace_ram_read_watch(0x100, 2);   // lo: in
    ASSERT_EQ(s_rec_count, 1u);
    EXPECT_EQ(s_rec_buf[0].kind, 4u);
    EXPECT_EQ(s_rec_buf[0].value, 2u);
    // A full buffer drops the new record and does not wrap: the count stays put and the overflow
    // counter goes to 1.
    s_rec_count = DBG_REC_ENTRIES;   // full: the next read only counts
    debug_server_trace_ram_read_watch(0x104, 3);
    EXPECT_EQ(s_rec_count, DBG_REC_ENTRIES);
    EXPECT_EQ(s_rec_overflow, 1u);
    // The frame test comes before the overflow count, so a read in the wrong frame leaves the
    // counter at 1 although the buffer is still full.
    s_rec_frame = 5;   // another frame: nothing
    debug_server_trace_ram_read_watch(0x104, 3);
    EXPECT_EQ(s_rec_overflow, 1u);
}

TEST_F(FrameRecorder, DirtyBreakIsRawAndOneShot)
{
    s_dirty_break_lo = 0x80010000;
    s_dirty_break_hi = 0x80010100;
    s_dirty_break_active = 1;
    // The fields were set by hand, so the hook flag has to be recomputed here.
    dbg_dispatch_hook_refresh();
    EXPECT_EQ(g_debug_dispatch_hook, 1u);
    g_cpu.gpr[31] = 0x80012345;
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x00010000, &g_cpu), 0);   // no masking
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &g_cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &g_cpu), 0);   // once
    EXPECT_EQ(s_dirty_break_hits, 1u);
    EXPECT_EQ(s_dirty_break_ra, 0x80012345u);
    // The hit disarms the break and clears the flag on its own; no refresh was called in between.
    EXPECT_EQ(g_debug_dispatch_hook, 0u);
}

TEST_F(FrameRecorder, OverridesCountFramesAndRoutesFallBack)
{
    s_pad.p1 = 0xFFFE;
    // The countdown falls by one per query: two answers, then all ones for no override. Pad values
    // fit in 16 bits, so they cannot be mistaken for it.
    s_pad.p1_frames = 2;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFEu);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFEu);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFFFFFFu);

    s_pad.p1 = 0x7FFF;   // the fallback after the route, no expiry
    // A step is a number of queries and a pad value: three times 0xFFEF, once 0xFFDF, then the
    // route ends and p1 answers. Since the route is started by hand, remaining must be loaded with
    // the first step's 3.
    s_route.steps[0] = {3, 0xFFEF};
    s_route.steps[1] = {1, 0xFFDF};
    s_route.count = 2;
    s_route.index = 0;
    s_route.remaining = 3;
    s_route.active = 1;
    const uint32_t want[] = {0xFFEF, 0xFFEF, 0xFFEF, 0xFFDF, 0x7FFF, 0x7FFF};
    for (uint32_t w : want) EXPECT_EQ(debug_server_get_input_override(), w);
    EXPECT_EQ(s_route.active, 0);
    EXPECT_EQ(debug_server_get_pad_connected_override(2), -1);
    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
}

TEST_F(FrameRecorder, CaptureMarkOnce)
{
    EXPECT_EQ(debug_server_capture_mark(), 1);
    EXPECT_EQ(s_capture_mark_count, 1u);
    EXPECT_STREQ(s_capture_wide_path, "capture_mark_0_wide.png");
    EXPECT_EQ(present_image_ring_frozen(), 1);
    // Moving the frame counter makes a second mark visible: it would store 9, while the frozen one
    // keeps 0.
    s_frame_count = 9;
    EXPECT_EQ(debug_server_capture_mark(), 1);   // frozen: nothing changes
    EXPECT_EQ(s_capture_mark_count, 1u);
    EXPECT_EQ(s_capture_mark_frame, 0u);
    debug_server_capture_release();
    EXPECT_EQ(present_image_ring_frozen(), 0);
}

}  // namespace
