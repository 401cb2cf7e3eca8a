// gpu_regs_test.cpp - GP1 commands, GPUSTAT after reset and after each
// command, GP1 10 replies through GPUREAD, VRAM-to-CPU reads, the display
// base list, the 24-bit present hold, the GPUSTAT poll hack and the fatal
// unknown commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/psx_video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "gpu_regs_test_support.h"

namespace {

// The poll hack's switch is read once per process: on for every test here
// (each fresh start zeroes the poll count, so only the poll test reaches it).
const int k_pollhack_env = setenv("PSX_POLLHACK_VBLANK", "1", 1);

class GpuRegs : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_fresh_start(); }
    void TearDown() override { gpu_test_fresh_start(); }
};

TEST_F(GpuRegs, StatusAfterResetAndSoftResetMirror)
{
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_get_vram()[5] = 0x1234;
    gpu_write_gp1(0x03000000);   // display on
    gpu_write_gp1(0x04000002);   // DMA CPU-to-GPU
    gpu_write_gp1(0x08000029);   // 320 wide, PAL, interlaced
    EXPECT_NE(gpu_read_gpustat(), 0x14800000u);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    gpu_write_gp1(0x40000000);   // mirror of GP1 00
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    EXPECT_EQ(psx_video_timing_is_pal(), 0);   // a soft reset selects NTSC
    EXPECT_EQ(gpu_get_vram()[5], 0x1234);      // only the full reset clears VRAM
    gpu_init();
    EXPECT_EQ(gpu_get_vram()[5], 0);
}

TEST_F(GpuRegs, PowerOnModeSurvivesOnlyTheFullReset)
{
    gpu_set_power_on_video_mode(1);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 1u << 20);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
    gpu_init();
    EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 1u << 20);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
}

TEST_F(GpuRegs, ControlCommandsReachGpustat)
{
    struct Case {
        uint32_t word, mask, expect;
    };
    const Case cases[] = {
        {0x03000000, 1u << 23, 0},               // display on
        {0x03000001, 1u << 23, 1u << 23},        // display off
        {0x04000001, 0x7u << 29 | 1u << 25, 1u << 29 | 1u << 25},
        {0x04000003, 0x3u << 29 | 1u << 25, 3u << 29 | 1u << 25},
        {0x04000000, 0x3u << 29 | 1u << 25, 0},
        {0x08000001, 0x3u << 17, 1u << 17},      // hres1
        {0x08000040, 1u << 16, 1u << 16},        // hres2 (368)
        {0x08000004, 1u << 19, 1u << 19},        // vres
        {0x08000008, 1u << 20, 1u << 20},        // PAL
        {0x08000010, 1u << 21, 1u << 21},        // 24-bit
        {0x08000020, 1u << 22, 1u << 22},        // interlace
        {0x08000080, 1u << 14, 1u << 14},        // reverse flag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "GP1 0x" << std::hex << c.word);
        gpu_write_gp1(c.word);
        EXPECT_EQ(gpu_read_gpustat() & c.mask, c.expect);
    }
}

TEST_F(GpuRegs, DisplayAreaRangesAndModeRegisters)
{
    gpu_write_gp1(0x05000000 | (200u << 10) | 0x3FF | 0xF80000);   // stray high bits ignored
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.x, 0x3FFu);
    EXPECT_EQ(d.y, 200u);
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260);
    gpu_write_gp1(0x07000000 | (250u << 10) | 20 | 0xF00000);
    int32_t x1, x2, y1, y2, h1, h2;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    EXPECT_EQ(x1, 0x260);
    EXPECT_EQ(x2, 0xC60);
    EXPECT_EQ(y1, 20);
    EXPECT_EQ(y2, 250);
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // Leaving interlace clears the field bit; the vblank sets it while interlaced.
    gpu_write_gp1(0x08000020);
    gpu_vblank_tick();   // field = 1 - lcf
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 13));
    gpu_vblank_tick();
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 13));
    gpu_write_gp1(0x08000000);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 13));
    // GP1 02 acknowledges the GPU interrupt.
    g_gpu.irq1_flag = 1;
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 24));
    gpu_write_gp1(0x02000000);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 24));
}

TEST_F(GpuRegs, InfoQueriesReadBackThroughGpuread)
{
    g_gpu.texture_window_value = 0xABCDE;
    g_gpu.draw_area_left = 17;
    g_gpu.draw_area_top = 33;
    g_gpu.draw_area_right = 1000;
    g_gpu.draw_area_bottom = 500;
    g_gpu.draw_offset_x = -3;
    g_gpu.draw_offset_y = -2;
    struct Case {
        uint32_t word, expect;
    };
    const Case cases[] = {
        {0x10000007, 2},
        {0x10000002, 0xABCDE},
        {0x10000003, (33u << 10) | 17},
        {0x10000004, (500u << 10) | 1000},
        {0x10000005, ((static_cast<uint32_t>(-2) << 11) & 0x3FF800u) | (static_cast<uint32_t>(-3) & 0x7FF)},
        {0x10000000, ((static_cast<uint32_t>(-2) << 11) & 0x3FF800u) | (static_cast<uint32_t>(-3) & 0x7FF)},  // kept
        {0x1F000017, 2},         // 0x1F and bits 4-23 mirror: sub-command 7
        {0x10000008, 0},
        {0x1000000F, 0},         // no reply: latch kept
        {0x50000007, 2},         // 0x50 mirrors 0x10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "GP1 0x" << std::hex << c.word);
        gpu_write_gp1(c.word);
        EXPECT_EQ(gpu_read_gpuread(), c.expect);
        EXPECT_EQ(gpu_read_gpuread(), c.expect);   // repeatable without a transfer
    }
}

TEST_F(GpuRegs, GpureadStreamsVramAndEndsTheTransfer)
{
    uint16_t* v = gpu_get_vram();
    v[10 * 1024 + 20] = 0x7C1F;
    g_gpu.vram_read_x = 20;
    g_gpu.vram_read_y = 10;
    g_gpu.vram_read_w = 1;
    g_gpu.vram_read_h = 1;
    g_gpu.vram_read_active = 1;
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x7C1Fu);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x7C1Fu);   // the latch afterwards

    // A 3 x 2 read at the right and bottom edges wraps to column 0 and row 0.
    v[511 * 1024 + 1022] = 1;
    v[511 * 1024 + 1023] = 2;
    v[511 * 1024 + 0] = 3;
    v[0 * 1024 + 1022] = 4;
    v[0 * 1024 + 1023] = 5;
    v[0 * 1024 + 0] = 6;
    g_gpu.vram_read_x = 1022;
    g_gpu.vram_read_y = 511;
    g_gpu.vram_read_w = 3;
    g_gpu.vram_read_h = 2;
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 1;
    EXPECT_EQ(gpu_read_gpuread(), 0x00020001u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00040003u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00060005u);
    EXPECT_EQ(g_gpu.vram_read_active, 0u);
}

TEST_F(GpuRegs, VramPeekOutsideVramSkipsTheBackend)
{
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
    gpu_reset_state(1);
    gpu_get_vram()[3 * 1024 + 2] = 0x4321;
    gr_rec_reset();
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
    EXPECT_EQ(gpu_vram_peek(0xFFFFFFFF, 0), 0);
    EXPECT_EQ(gr_rec_count(), 0u);
    EXPECT_EQ(gpu_vram_peek(2, 3), 0x4321);
    EXPECT_EQ(gr_rec_count_slot(27), 1u);
    int32_t area[6];
    g_gpu.draw_offset_x = -5;
    gpu_get_draw_area(area);
    EXPECT_EQ(area[4], -5);
}

TEST_F(GpuRegs, DisplayBaseListKeepsLastFourDistinct)
{
    const uint32_t xs[] = {0, 320, 0, 640, 320, 100, 200};
    for (uint32_t x : xs) gpu_write_gp1(0x05000000 | x);
    ASSERT_EQ(ws_fb_n, 4u);
    EXPECT_EQ(ws_fb_base[0], 320u);   // 0 was the oldest of four when 200 arrived
    EXPECT_EQ(ws_fb_base[1], 640u);
    EXPECT_EQ(ws_fb_base[2], 100u);
    EXPECT_EQ(ws_fb_base[3], 200u);
    gpu_write_gp1(0x00000000);        // resets leave the list alone
    EXPECT_EQ(ws_fb_n, 4u);
}

TEST_F(GpuRegs, Depth24RangeChangeArmsThePresentHold)
{
    gpu_write_gp1(0x08000010);                       // 24-bit
    gpu_write_gp1(0x07000000 | (256u << 10) | 16);   // a real range: remembered, no hold
    EXPECT_EQ(g_gpu.d24_present_hold, 0u);
    EXPECT_EQ(g_gpu.d24_prev_disp_h, 240u);
    gpu_write_gp1(0x07000000 | (100u << 10) | 100);  // y1 = y2
    EXPECT_EQ(g_gpu.d24_present_hold, 3u);
    EXPECT_EQ(g_gpu.d24_prev_disp_h, 240u);
    for (int i = 0; i < 3; i++) {
        gpu_vblank_tick();
        EXPECT_EQ(g_gpu.d24_present_skip, 1u);
    }
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.d24_present_skip, 0u);
    // A different height arms it; the same height does not.
    gpu_write_gp1(0x07000000 | (216u << 10) | 16);
    EXPECT_EQ(g_gpu.d24_present_hold, 3u);
    g_gpu.d24_present_hold = 0;
    gpu_write_gp1(0x07000000 | (226u << 10) | 26);
    EXPECT_EQ(g_gpu.d24_present_hold, 0u);
    // In 15-bit mode nothing is armed.
    gpu_write_gp1(0x08000000);
    gpu_write_gp1(0x07000000 | (100u << 10) | 100);
    EXPECT_EQ(g_gpu.d24_present_hold, 0u);
}

TEST_F(GpuRegs, PollHackFakesOneVblankPerThousandReads)
{
    ASSERT_EQ(k_pollhack_env, 0);
    const uint64_t before = g_pollhack_vblank_count;
    for (int i = 0; i < 999; i++) gpu_read_gpustat();
    EXPECT_TRUE(g_test_irq_lines.empty());
    const uint32_t st = gpu_read_gpustat();   // the 1000th: lcf toggles before the word is composed
    EXPECT_TRUE(st & (1u << 31));
    ASSERT_EQ(g_test_irq_lines.size(), 1u);
    EXPECT_EQ(g_test_irq_lines[0], 0u);
    EXPECT_EQ(g_pollhack_vblank_count, before + 1);
    for (int i = 0; i < 500; i++) gpu_read_gpustat();
    gpu_vblank_tick();                        // a vblank restarts the count
    g_test_irq_lines.clear();
    for (int i = 0; i < 999; i++) gpu_read_gpustat();
    EXPECT_TRUE(g_test_irq_lines.empty());
}

TEST_F(GpuRegs, CommandBufferResetClosesAnOpenUpload)
{
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_OPENGL);
    g_gpu.gp0_state = 2;
    g_gpu.vram_write_remaining = 77;
    gr_rec_reset();
    gpu_write_gp1(0x01000000);
    ASSERT_EQ(gr_rec_count_slot(43), 1u);
    EXPECT_EQ(gr_rec_last_slot(43)->a[0], 0);
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(g_gpu.vram_write_remaining, 0u);
    gpu_write_gp1(0x01000000);   // nothing open: no slot call
    EXPECT_EQ(gr_rec_count_slot(43), 1u);
}

TEST_F(GpuRegs, ResetRebindsVramToTheHdLayerFirst)
{
    g_test_hd_active = 1;
    gpu_write_gp1(0x00000000);
    ASSERT_FALSE(g_test_hd_calls.empty());
    EXPECT_EQ(g_test_hd_calls[0].what, "set_vram");
    EXPECT_EQ(g_test_hd_calls[0].ptr, gpu_get_vram());
}

using GpuRegsDeathTest = GpuRegs;

TEST_F(GpuRegsDeathTest, UnknownCommandsHaltWithTheWord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(gpu_write_gp1(0x09000000), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x09000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0x0F123456), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x0F \\(word 0x0F123456\\)");
    EXPECT_EXIT(gpu_write_gp1(0x20000000), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x20 \\(word 0x20000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0xFF00ABCD), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x3F \\(word 0xFF00ABCD\\)");
}

}  // namespace
