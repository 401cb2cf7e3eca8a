// gpu_display_color_test.cpp - display pixels through the screen colour
// model, 24-bit pixels and rows, the staged 24-bit frame with its trailing
// blank, and the present hold and upload span.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_internal.h"
#include "../gpu_regs/gpu_regs_test_support.h"

namespace {

class DisplayColor : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_SCREEN");
        gpu_test_fresh_start();
        gpu_set_screen_kind(SCREEN_RAW_FOR_TEST);
    }
    void TearDown() override
    {
        unsetenv("PSX_SCREEN");
        gpu_set_screen_kind(0);
    }
    static constexpr uint32_t SCREEN_RAW_FOR_TEST = 0;
    static uint16_t& vram(uint32_t x, uint32_t y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
    static void put_byte(uint32_t row, uint32_t k, uint8_t v)
    {
        uint16_t& p = vram(k / 2, row);
        p = static_cast<uint16_t>((k & 1) ? (p & 0x00FF) | v << 8 : (p & 0xFF00) | v);
    }
    static GpuDisplayInfo info15(uint32_t x, uint32_t y)
    {
        GpuDisplayInfo d{};
        d.x = x, d.y = y, d.width = 320, d.height = d.frame_height = 240;
        return d;
    }
};

TEST_F(DisplayColor, RawKindShiftsWithoutLowBitFillAndWraps)
{
    vram(0, 0) = 0x7FFF;
    vram(1023, 511) = 1 | 2 << 5 | 3 << 10;
    const GpuDisplayInfo d = info15(1023, 511);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 1, 1, &r, &g, &b);   // wraps to (0, 0)
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 248);
    EXPECT_EQ(b, 248);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF081018u);
    // A saved image is read instead of the live VRAM.
    std::vector<uint16_t> image(1024 * 512, 0);
    image[511 * 1024 + 1023] = 31;
    gpu_display_pixel_rgb_in(image.data(), &d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 0);
}

// A row at once gives what the pixels one by one give: raw and through a
// colour model, wrapping past column 1023 and row 511, and 24-bit.
TEST_F(DisplayColor, ARowIsItsPixels)
{
    for (uint32_t i = 0; i < 1024 * 512; i++) gpu_get_vram()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    struct Case {
        const char* why;
        uint32_t kind, x, y, row;
        bool is_24bit;
    } cases[] = {{"raw", 0, 0, 0, 7, false},
                 {"raw, wrapping", 0, 1000, 500, 20, false},
                 {"crt model", 1, 64, 16, 3, false},
                 {"24-bit", 0, 10, 0, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        gpu_set_screen_kind(c.kind);
        GpuDisplayInfo d = info15(c.x, c.y);
        d.is_24bit = c.is_24bit;
        std::vector<uint32_t> row(320);
        gpu_display_row_argb(&d, c.row, row.data(), 320);
        for (uint32_t px = 0; px < 320; px++) ASSERT_EQ(row[px], gpu_display_pixel_argb(&d, px, c.row)) << px;
    }
}

TEST_F(DisplayColor, KindChangesRebuildLazilyAndTheEnvironmentOverrides)
{
    const GpuDisplayInfo d = info15(0, 0);   // pixel 0 is black
    gpu_set_screen_kind(1);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF0D0D0Du);   // crt black: 13
    // Setting the same kind again keeps the table: the override is not consulted.
    setenv("PSX_SCREEN", "trinitron", 1);
    gpu_set_screen_kind(1);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0) & 0xFF, 13u);
    // A change rebuilds, and the override names the kind.
    gpu_set_screen_kind(2);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0) & 0xFF, 7u);
    // Upper case is not a kind name: the configured composite (29) applies.
    setenv("PSX_SCREEN", "CRT", 1);
    gpu_set_screen_kind(3);
    gpu_set_screen_kind(2);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0) & 0xFF, 29u);
    // Kinds above 3 select raw.
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(7);
    EXPECT_EQ(gpu_screen_kind(), 0u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u);
}

TEST_F(DisplayColor, TwentyFourBitPixelsReadThreeBytesUpToTheRowEnd)
{
    GpuDisplayInfo d = info15(1000, 5);
    d.is_24bit = 1;
    // Pixel 15 of a display at x = 1000 starts at byte 2045, the last whole pixel.
    put_byte(5, 2045, 0x11);
    put_byte(5, 2046, 0x22);
    put_byte(5, 2047, 0x33);
    gpu_set_screen_kind(1);   // the colour model never applies to 24-bit pixels
    EXPECT_EQ(gpu_display_pixel_argb(&d, 15, 0), 0xFF112233u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 16, 0), 0xFF000000u);

    // Rows: the bytes of each pixel in order, black past the row's end.
    uint32_t row[20];
    gpu_depth24_present_row(&d, 0, row, 20);
    EXPECT_EQ(row[15], 0xFF112233u);
    for (int i = 16; i < 20; i++) EXPECT_EQ(row[i], 0xFF000000u) << i;
    GpuDisplayInfo edge = d;
    edge.x = 1023;
    for (uint32_t& p : row) p = 0x12345678;
    gpu_depth24_present_row(&edge, 0, row, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(row[i], 0xFF000000u);
}

TEST_F(DisplayColor, StagedFramePlacesThePictureAndBlanksTheTrailingMargin)
{
    for (uint32_t y = 0; y < 512; y++)
        for (uint32_t x = 0; x < 1024; x++) vram(x, y) = 0xFFFF;
    g_gpu.display_depth = 1;
    GpuDisplayInfo d{};
    d.width = 320, d.frame_height = 240, d.top_pad = 24, d.height = 160, d.is_24bit = 1;
    const uint32_t w = 320;
    std::vector<uint32_t> out(w * 240, 0x12345678);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), w, 8), 160u);
    auto at = [&](uint32_t x, uint32_t y) { return out[y * w + x]; };
    EXPECT_EQ(at(0, 23), 0xFF000000u);
    EXPECT_EQ(at(0, 24), 0xFFFFFFFFu);
    EXPECT_EQ(at(311, 183), 0xFFFFFFFFu);
    EXPECT_EQ(at(312, 24), 0xFF000000u);   // trailing margin 312..319
    EXPECT_EQ(at(319, 183), 0xFF000000u);
    EXPECT_EQ(at(0, 184), 0xFF000000u);    // 56 black lines below
    EXPECT_EQ(at(0, 239), 0xFF000000u);

    // An upload span ending inside the picture blanks from 2s/3 instead.
    g_gpu.d24_upload_x1 = 300;   // s = 300: columns 200 on
    gpu_depth24_stage_scanout(&d, out.data(), w, 8);
    EXPECT_EQ(at(199, 30), 0xFFFFFFFFu);
    EXPECT_EQ(at(200, 30), 0xFF000000u);
    // Nothing is written for an empty frame, and a top pad past the frame leaves it black.
    d.frame_height = 0;
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), w, 8), 0u);
    EXPECT_EQ(at(0, 30), 0xFFFFFFFFu);
    d.frame_height = 240, d.top_pad = 240;
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), w, 8), 0u);
    EXPECT_EQ(at(0, 30), 0xFF000000u);
}

TEST_F(DisplayColor, HoldSkipsPresentsAndSpanLimitsCount)
{
    // GP1 08 to 24-bit, a real range, then a height change arms a 3-vblank hold.
    gpu_write_gp1(0x08000010u);
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x07000000u | 200u << 10 | 40u);
    int skipped = 0;
    for (int i = 0; i < 5; i++) {
        gpu_vblank_tick();
        skipped += gpu_depth24_present_hold_tick();
    }
    EXPECT_EQ(skipped, 3);
    g_gpu.d24_present_hold = 2, g_gpu.d24_present_skip = 1;
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);

    g_gpu.d24_upload_x1 = 100;
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 500), 60u);    // 2 * 90 / 3
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 7), 7u);
    EXPECT_EQ(gpu_depth24_rgb_limit(99, 5), 0u);       // d = 2 is too little for a pixel
    EXPECT_EQ(gpu_depth24_rgb_limit(100, 5), 0u);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 5), 0u);
    gpu_write_gp1(0x08000000u);                        // 15-bit: everything counts
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 5), 5u);
    EXPECT_EQ(gpu_display_is_depth24(), 0);
}

}  // namespace
