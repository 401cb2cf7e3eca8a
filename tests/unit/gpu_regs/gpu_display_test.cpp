// gpu_display_test.cpp - the displayed-area description (widths from the
// horizontal range and the resolution code, heights and 24-bit frame
// placement under NTSC and PAL), the vblank tick and the present hand-off.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu_regs_test_support.h"

namespace {

// Drives the GPU through raw GP1 words and the vblank entry points, then checks the derived
// display description, the GPUSTAT bits and the logs kept by the test support code. The geometry
// tests are tables whose rows go through one helper that programs mode and ranges before querying.
// The vblank tests follow a tick through interrupt, mod hook and present callback, including
// presents that are owed and delivered later. GPU state is global to the process, so the fixture
// starts it afresh before and after each test; the callback counters lie outside that reset, and
// tests that count presents zero them first.
class GpuDisplay : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_fresh_start(); }
    void TearDown() override { gpu_test_fresh_start(); }
};

// Rewrites the mode and both ranges on each call, so no table row inherits them from the row
// before. The end of a range is shifted above its start (12 bits horizontally, 10 vertically)
// without masking, so x1 must stay below 0x1000 and y1 below 0x400 or they spill into the end
// field.
GpuDisplayInfo info_for(uint32_t mode_word, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2)
{
    gpu_write_gp1(0x08000000 | mode_word);
    gpu_write_gp1(0x06000000 | (x2 << 12) | x1);
    gpu_write_gp1(0x07000000 | (y2 << 10) | y1);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d;
}

TEST_F(GpuDisplay, WidthFromRangeOrTable)
{
    struct Case {
        uint32_t mode, x1, x2, width;
    };
    // Width is the range divided by the mode's clocks per pixel, then rounded to a multiple of 4.
    // The last row gives 0xA00 / 5 = 512, which (512 + 2) & ~3 leaves unchanged.
    const Case cases[] = {
        {0x01, 0x260, 0xC60, 320},   // (0xA00 / 8 + 2) & ~3
        {0x01, 0x260, 0x260, 320},   // empty range: nominal
        {0x00, 0x100, 0x105, 4},     // 5 / 10 = 0 -> 4
        {0x40, 0x900, 0x100, 368},   // hres2 overrides the nominal width
        {0x40, 0x260, 0xC60, 364},   // divisor 7: (365 + 2) & ~3
        {0x03, 0x000, 0xFFF, 640},   // capped
        {0x02, 0x260, 0xC60, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " x1 0x" << c.x1 << " x2 0x" << c.x2);
        const GpuDisplayInfo d = info_for(c.mode, c.x1, c.x2, 16, 256);
        EXPECT_EQ(d.width, c.width);
    }
}

TEST_F(GpuDisplay, VerticalCases)
{
    struct Case {
        const char* what;
        uint32_t mode, y1, y2;
        uint32_t height, frame, top_pad, crop;
        int32_t centre;
    };
    // In 24-bit modes the frame keeps its full height and the picture is placed inside it: NTSC
    // 40..200 gives 200 - 40 = 160 lines, 40 - 16 = 24 lines of padding and a centre of (40 + 200
    // - 272) / 2 = -16. A start above the window is cropped instead, so 10..250 loses 16 - 10 = 6
    // lines and keeps 234. In 15-bit modes the frame equals the height. Rows with mode bit 0x04
    // double their line counts.
    const Case cases[] = {
        {"NTSC 16..256 progressive", 0x00, 16, 256, 240, 240, 0, 0, 0},
        {"NTSC 16..256 interlaced", 0x24, 16, 256, 480, 480, 0, 0, 0},
        {"PAL 20..308 interlaced capped", 0x2C, 20, 308, 512, 512, 0, 0, 2},   // (20 + 308 - 326) / 2 x 2
        {"NTSC 24-bit 40..200", 0x10, 40, 200, 160, 240, 24, 0, -16},
        {"NTSC 24-bit 10..250", 0x10, 10, 250, 234, 240, 0, 6, (16 + 250 - 272) / 2},
        {"NTSC 24-bit interlaced 40..200", 0x34, 40, 200, 320, 480, 48, 0, -32},
        {"NTSC y2 below window, 24-bit", 0x10, 2, 10, 0, 240, 0, 0, 0},
        {"NTSC y2 below window, 15-bit", 0x00, 2, 10, 0, 0, 0, 0, 0},
        {"PAL y2 below window, 24-bit interlaced", 0x3C, 2, 10, 0, 576, 0, 0, 0},
        {"empty range progressive (PAL too)", 0x08, 100, 100, 240, 240, 0, 0, 0},
        {"empty range interlaced", 0x04, 200, 100, 480, 480, 0, 0, 0},
        {"NTSC range past the limit", 0x00, 100, 400, 156, 156, 0, 0, (100 + 256 - 272) / 2},
        {"PAL 24-bit 300..308", 0x18, 300, 308, 8, 288, 280, 0, (300 + 308 - 326) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GpuDisplayInfo d = info_for(c.mode, 0x260, 0xC60, c.y1, c.y2);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.frame_height, c.frame);
        EXPECT_EQ(d.top_pad, c.top_pad);
        EXPECT_EQ(d.crop_top, c.crop);
        EXPECT_EQ(d.center_offset, c.centre);
        EXPECT_EQ(d.is_24bit, (c.mode >> 4) & 1);
        // No row sends GP1 03, so the display stays off as the reset left it, and the geometry is
        // still reported.
        EXPECT_EQ(d.display_disabled, 1u);
    }
}

TEST_F(GpuDisplay, VblankWithoutCallbackRaisesIrqAndRunsModHook)
{
    EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
    gpu_vblank_tick();
    EXPECT_EQ(g_test_irq_lines, std::vector<uint32_t>{0});
    EXPECT_EQ(g_test_mod_vblanks, 1);
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u);
    // The largest int32 value restarts the minimum, so the next offset recorded can replace it.
    EXPECT_EQ(g_gpu.draw_offset_stat_min, 0x7FFFFFFF);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
}

int s_presents;
uint32_t s_irqs_seen_in_callback;
void count_present()
{
    ++s_presents;
    // Captures how many interrupts were already logged on entry, which lets the test prove the
    // order of interrupt and callback.
    s_irqs_seen_in_callback = static_cast<uint32_t>(g_test_irq_lines.size());
    // An interrupt check made from inside the callback does not re-enter the flush.
    gpu_vblank_flush_present();
}

TEST_F(GpuDisplay, CallbackRunsLastAndDeferredPresentsFlushOnce)
{
    s_presents = 0;
    gpu_set_vblank_callback(count_present);
    gpu_vblank_tick();
    EXPECT_EQ(s_presents, 1);
    EXPECT_EQ(s_irqs_seen_in_callback, 1u);   // IRQ 0 was raised before the callback
    EXPECT_EQ(gpu_vblank_flush_present(), 0);

    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    // Arming returns whether a present was already owed. The second call adds nothing, so the
    // later flush delivers one present for both.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    g_test_in_exception = 1;
    EXPECT_EQ(gpu_vblank_flush_present(), 1);   // held inside an exception
    EXPECT_EQ(s_presents, 1);
    g_test_in_exception = 0;
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(s_presents, 2);

    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();        // an owed present is discarded, not delivered
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(s_presents, 2);

    gpu_set_vblank_callback(nullptr);
    // Arming works without a callback, and the flush then clears the debt, so a callback installed
    // later does not receive a stale present.
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_flush_present(), 0);   // no callback: dropped
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuDisplay, FramesCountedAcrossSixtyNtscVblanks)
{
    s_presents = 0;
    gpu_set_vblank_callback(count_present);
    for (int i = 0; i < 60; i++) gpu_vblank_tick();
    EXPECT_EQ(s_presents, 60);
    EXPECT_EQ(g_test_irq_lines.size(), 60u);
    EXPECT_EQ(g_test_mod_vblanks, 60);
}

TEST_F(GpuDisplay, SplitAges)
{
    EXPECT_EQ(split_recent_left_age, 255);
    // The first two fields mark the left and right halves as seen. The tick moves this record to
    // the last one, clears it and sets the age of each seen half to 0.
    gpu_split_trace_this = GpuSplitTrace{1, 1, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(gpu_split_trace_last.width, 320);
    EXPECT_EQ(gpu_split_trace_this.width, 0);
    gpu_split_trace_this = GpuSplitTrace{1, 0, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 1);
    // The cleared record has width 0, yet this does not count as a new size: both ages just grow
    // by one.
    gpu_vblank_tick();   // nothing seen
    EXPECT_EQ(split_recent_left_age, 1);
    EXPECT_EQ(split_recent_right_age, 2);
    gpu_split_trace_this = GpuSplitTrace{0, 1, 256, 240};   // a new size starts the ages over
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 255);
    EXPECT_EQ(split_recent_right_age, 0);
    // 300 ticks exceed 255, so an age that wrapped at 8 bits would show here.
    for (int i = 0; i < 300; i++) gpu_vblank_tick();
    EXPECT_EQ(split_recent_right_age, 255);   // saturates
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(split_recent_left_age, 255);
}

}  // namespace
