// gpu_wide_test.cpp - wide surfaces of the software rasteriser.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../gpu_sw/gpu_sw_test_support.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_wide.h"

// The widescreen layer's backdrop switches and answer, steered here.
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
static int32_t s_in_backdrop;
static int32_t s_backdrop_queries;
int32_t psx_ws_prim_in_backdrop(void)
{
    ++s_backdrop_queries;
    return s_in_backdrop;
}

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

class Wide : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        s_in_backdrop = 0;
        s_backdrop_queries = 0;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_stretch_pct = 0;
    }
    void TearDown() override
    {
        sw_wide_configure(0, 0);
        sw_set_semi_transparency(0, 0);
        sw_set_mask_bits(0, 0);
        SwTest::TearDown();
    }
    // The whole surface of a key as 32-bit pixels (empty when it has none).
    static std::vector<uint32_t> dump(int32_t key, int32_t* w_out = nullptr)
    {
        std::vector<uint32_t> out(static_cast<size_t>(4096) * 2048);
        int32_t w = 0, h = 0;
        const int32_t n = sw_wide_dump_full(out.data(), static_cast<int32_t>(out.size()), &w, &h, key);
        out.resize(static_cast<size_t>(n));
        if (w_out) *w_out = w;
        return out;
    }
    // Columns [first, last] of a surface row that hold the given value, as a run count.
    static int count_row(const std::vector<uint32_t>& s, int32_t w, int32_t row, uint32_t v)
    {
        int n = 0;
        for (int32_t c = 0; c < w; c++) n += s[static_cast<size_t>(row) * w + c] == v;
        return n;
    }
};

TEST_F(Wide, VramXMapsOntoTheSurfaceBesideTheView)
{
    sw_wide_configure(428, 54);
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    sw_draw_flat_rect(0, 5, 1, 1, 0x7FFF);
    sw_draw_flat_rect(-54, 6, 1, 1, 0x7FFF);   // clipped out of VRAM, lands in the margin
    int32_t w = 0;
    const std::vector<uint32_t> s = dump(0, &w);
    ASSERT_EQ(w, 428);
    ASSERT_EQ(s.size(), 428u * 512);
    EXPECT_EQ(s[5 * 428 + 54], kWhite);
    EXPECT_EQ(count_row(s, w, 5, kWhite), 1);
    EXPECT_EQ(s[6 * 428 + 0], kWhite);
    EXPECT_EQ(px(0, 5), 0x7FFF);
    EXPECT_EQ(px(0, 6), 0);   // the second rectangle reached no VRAM pixel

    // Lines and triangles use the same mapping; the view shift moves everything.
    sw_wide_set_view(1, 10, 0, 0);
    sw_draw_line(0, 20, 3, 20, 0x7FFF);
    sw_draw_flat_triangle(0, 30, 4, 30, 0, 34, 0x7FFF);
    const std::vector<uint32_t> t = dump(0);
    EXPECT_EQ(count_row(t, 428, 20, kWhite), 4);
    EXPECT_EQ(t[20 * 428 + 64], kWhite);
    EXPECT_EQ(t[30 * 428 + 64], kWhite);
    EXPECT_EQ(t[30 * 428 + 63], kBlack);
}

TEST_F(Wide, FullWidthRectanglesAndPads)
{
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 10, 320, 2, 0x7FFF);   // covers the whole 320-wide view
    sw_draw_flat_rect(0, 20, 319, 1, 0x7FFF);
    std::vector<uint32_t> s = dump(0);
    EXPECT_EQ(count_row(s, 428, 10, kWhite), 428);
    EXPECT_EQ(count_row(s, 428, 11, kWhite), 428);
    EXPECT_EQ(count_row(s, 428, 20, kWhite), 319);
    EXPECT_EQ(s[20 * 428 + 53], kBlack);
    EXPECT_EQ(s[20 * 428 + 54], kWhite);
    EXPECT_EQ(s[20 * 428 + 372], kWhite);
    EXPECT_EQ(s[20 * 428 + 373], kBlack);

    sw_wide_set_view(1, 0, 10, 0);
    sw_draw_flat_rect(0, 30, 320, 1, 0x7FFF);
    s = dump(0);
    EXPECT_EQ(s[30 * 428 + 9], kBlack);
    EXPECT_EQ(s[30 * 428 + 10], kWhite);
    EXPECT_EQ(count_row(s, 428, 30, kWhite), 418);
    // Disabling the view drops shift and pads.
    EXPECT_EQ(sw_wide_set_view(0, 7, 10, 10), 0);
}

TEST_F(Wide, ReconfigureKeepsOrDiscardsAndScaleFrees)
{
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 0, 1, 1, 0x7FFF);
    sw_wide_configure(428, 40);   // same width: surfaces and target stay
    sw_draw_flat_rect(1, 0, 1, 1, 0x7FFF);
    std::vector<uint32_t> s = dump(0);
    EXPECT_EQ(s[54], kWhite);
    EXPECT_EQ(s[41], kWhite);
    sw_wide_configure(400, 40);   // new width: everything discarded
    EXPECT_TRUE(dump(0).empty());
    sw_draw_flat_rect(0, 0, 1, 1, 0x7FFF);   // no target any more
    EXPECT_TRUE(dump(0).empty());
    sw_wide_set_target(0);
    s = dump(0);
    ASSERT_EQ(s.size(), 400u * 512);
    EXPECT_EQ(count_row(s, 400, 0, kWhite), 0);

    // A scale change frees the surfaces; new ones are sized by the scale.
    gr_set_scale(2);
    EXPECT_TRUE(dump(0).empty());
    sw_wide_set_target(0);
    int32_t w = 0;
    s = dump(0, &w);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(s.size(), 800u * 1024);
    sw_draw_flat_rect(1, 1, 1, 1, 0x7FFF);   // (1 + 40) * 2, rows 2..3
    s = dump(0);
    EXPECT_EQ(s[2 * 800 + 82], kWhite);
    EXPECT_EQ(s[3 * 800 + 83], kWhite);
    EXPECT_EQ(count_row(s, 800, 2, kWhite), 2);
    sw_wide_configure(0, 0);
    EXPECT_TRUE(dump(0).empty());
}

TEST_F(Wide, FifthKeyGetsNoSurface)
{
    sw_wide_configure(428, 54);
    for (int32_t key : {0, 320, 640, 960}) EXPECT_NE(sw_wide_set_target(key), nullptr) << key;
    EXPECT_EQ(sw_wide_set_target(100), nullptr);
    EXPECT_EQ(sw_wide_clear(100, 0, 512, 0x7FFF), 0);
    sw_draw_flat_rect(100, 0, 5, 5, 0x7FFF);
    EXPECT_EQ(px(100, 0), 0x7FFF);   // VRAM still drawn
    for (int32_t key : {0, 320, 640, 960}) EXPECT_EQ(count_row(dump(key), 428, 0, kWhite), 0) << key;
    // An existing key is still found.
    EXPECT_NE(sw_wide_set_target(640), nullptr);
    sw_wide_disable_target();
    sw_draw_flat_rect(640, 0, 5, 5, 0x7FFF);
    EXPECT_EQ(count_row(dump(640), 428, 0, kWhite), 0);
}

TEST_F(Wide, ClearsAndMarginClears)
{
    sw_wide_configure(428, 54);
    EXPECT_EQ(sw_wide_clear(0, -2, 4, 0x7FFF), 1);   // rows 0..1 (creates the surface)
    EXPECT_EQ(sw_wide_clear_margins(0, 10, 2, 0x7FFF, 1), 1);
    EXPECT_EQ(sw_wide_clear_margins(0, 20, 1, 0x7FFF, 3), 1);
    const std::vector<uint32_t> s = dump(0);
    EXPECT_EQ(count_row(s, 428, 1, kWhite), 428);
    EXPECT_EQ(count_row(s, 428, 2, kWhite), 0);
    EXPECT_EQ(count_row(s, 428, 10, kWhite), 54);
    EXPECT_EQ(s[10 * 428 + 53], kWhite);
    EXPECT_EQ(s[10 * 428 + 427], kBlack);
    EXPECT_EQ(count_row(s, 428, 20, kWhite), 108);
    EXPECT_EQ(s[20 * 428 + 374], kWhite);
    EXPECT_EQ(s[20 * 428 + 373], kBlack);
    sw_wide_configure(428, 0);   // no margin: nothing to clear
    EXPECT_EQ(sw_wide_clear_margins(0, 0, 512, 0x7FFF, 3), 0);
}

TEST_F(Wide, FeedbackCopyIsOpaqueWithBit15AndLeavesSemiAlone)
{
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    sw_draw_flat_rect(10, 10, 4, 2, 10 | 20 << 5 | 30 << 10);
    sw_wide_set_target(320);
    sw_draw_flat_rect(330, 10, 4, 2, 31);   // the destination, pure red
    sw_set_semi_transparency(1, 2);
    // From key 0 at (10, 10) to (330, 10) on the current target, 4 x 2, unmodulated factors.
    EXPECT_EQ(sw_wide_feedback_rect(0, 10, 10, 330, 10, 4, 2, 128, 128, 128, 0, -1), 8);
    SwPixelState ps;
    sw_pixel_state(&ps);
    EXPECT_EQ(ps.semi_enabled, 1);
    EXPECT_EQ(ps.semi_mode, 2);
    std::vector<uint32_t> s = dump(320);
    const uint32_t copied = 0xFF000000u | (80u | 80u >> 5) << 16 | (160u | 160u >> 5) << 8 | (240u | 240u >> 5);
    EXPECT_EQ(s[10 * 428 + 64], copied);
    EXPECT_EQ(s[11 * 428 + 67], copied);

    // Mode 0 blends with the destination; raw keeps the source colour.
    sw_wide_set_target(640);
    sw_set_semi_transparency(0, 0);
    sw_draw_flat_rect(650, 0, 1, 1, 30);
    EXPECT_EQ(sw_wide_feedback_rect(0, 10, 10, 650, 0, 1, 1, 0, 0, 0, 1, 0), 1);
    s = dump(640);   // (30 + 10) / 2, (0 + 20) / 2, (0 + 30) / 2
    EXPECT_EQ(s[64], 0xFF000000u | (160u | 160u >> 5) << 16 | (80u | 80u >> 5) << 8 | (120u | 120u >> 5));
    // Factor 0 without raw makes black, which still has bit 15 and is written.
    EXPECT_EQ(sw_wide_feedback_rect(0, 10, 10, 651, 0, 1, 1, 0, 0, 0, 0, -1), 1);
    // Nothing from a missing key, onto itself, or without a size.
    EXPECT_EQ(sw_wide_feedback_rect(100, 10, 10, 650, 0, 1, 1, 128, 128, 128, 0, -1), 0);
    EXPECT_EQ(sw_wide_feedback_rect(640, 10, 10, 650, 0, 1, 1, 128, 128, 128, 0, -1), 0);
    EXPECT_EQ(sw_wide_feedback_rect(0, 10, 10, 650, 0, 0, 1, 128, 128, 128, 0, -1), 0);
    // Mask check protects destination pixels with bit 15.
    sw_set_mask_bits(0, 1);
    EXPECT_EQ(sw_wide_feedback_rect(0, 10, 10, 650, 0, 2, 1, 128, 128, 128, 0, -1), 0);
}

TEST_F(Wide, ScanOutClampsRowsAndDumpNeedsRoomForAll)
{
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    sw_draw_flat_rect(-54, 0, 428, 1, 0x7FFF);   // surface row 0 white
    std::vector<uint32_t> out(428 * 4, 0x12345678);
    EXPECT_EQ(sw_render_wide_display(out.data(), 428 * 4, 0, -2, 4), 428 * 4);
    EXPECT_EQ(out[0], kWhite);
    EXPECT_EQ(out[428 + 427], kWhite);
    EXPECT_EQ(out[2 * 428], kWhite);
    EXPECT_EQ(out[3 * 428], kBlack);
    EXPECT_EQ(sw_render_wide_display(out.data(), 428 * 4, 320, 0, 4), 0);
    EXPECT_EQ(sw_render_wide_display(out.data(), 428 * 4, 0, 0, 0), 0);

    std::vector<uint32_t> small(428 * 512 - 1, 0x12345678);
    int32_t w = -1, h = -1;
    EXPECT_EQ(sw_wide_dump_full(small.data(), static_cast<int32_t>(small.size()), &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    for (uint32_t p : small) ASSERT_EQ(p, 0x12345678u);
    small.push_back(0x12345678);
    EXPECT_EQ(sw_wide_dump_full(small.data(), static_cast<int32_t>(small.size()), &w, &h, 0), 428 * 512);
    EXPECT_EQ(w, 428);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(sw_wide_dump_full(small.data(), static_cast<int32_t>(small.size()), nullptr, nullptr, 0), 428 * 512);
}

TEST_F(Wide, BackdropStretchWidensAboutTheViewCentre)
{
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    s_in_backdrop = 1;
    // f = 428 / 320, centre 160: x 0 -> -54, x 160 -> 160.
    sw_draw_flat_rect(0, 0, 160, 1, 0x7FFF);
    std::vector<uint32_t> s = dump(0);
    EXPECT_EQ(s[0], kWhite);
    EXPECT_EQ(s[213], kWhite);
    EXPECT_EQ(s[214], kBlack);
    EXPECT_EQ(count_row(s, 428, 0, kWhite), 214);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(px(160, 0), 0);   // VRAM is drawn unstretched

    // A fixed percentage; lines are never stretched, and nothing is with the switch off.
    g_ws_bd_stretch_pct = 200;   // x 100 -> 40
    sw_draw_flat_rect(100, 2, 1, 1, 0x7FFF);
    sw_draw_line(100, 3, 100, 3, 0x7FFF);
    g_ws_bd_stretch_on = 0;
    const int32_t queries = s_backdrop_queries;
    sw_draw_flat_rect(100, 4, 1, 1, 0x7FFF);
    EXPECT_EQ(s_backdrop_queries, queries);
    s = dump(0);
    EXPECT_EQ(s[2 * 428 + 94], kWhite);   // columns 40 + 54 .. 41 + 54 (width 2)
    EXPECT_EQ(s[2 * 428 + 95], kWhite);
    EXPECT_EQ(count_row(s, 428, 2, kWhite), 2);
    EXPECT_EQ(s[3 * 428 + 154], kWhite);
    EXPECT_EQ(s[4 * 428 + 154], kWhite);
}

TEST_F(Wide, TexturedRectanglesAndPreciseTrianglesAtScale)
{
    gr_set_scale(2);
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    // A 15-bit texture at page x 512: texel (u, 0) holds u + 1.
    for (int u = 0; u < 16; u++) px(512 + u, 0) = static_cast<uint16_t>(u + 1);
    const uint32_t page = 8 | 2 << 7;
    sw_draw_textured_rect(0, 100, 4, 1, 0, 0, 0, 0, page);
    std::vector<uint32_t> s = dump(0);
    const int32_t W = 856;
    auto expand = [](uint32_t c) { return 0xFF000000u | ((c << 3) | (c >> 2)) << 16; };
    EXPECT_EQ(s[200 * W + 108], expand(1));   // (0 + 54) * 2, texels at half steps
    EXPECT_EQ(s[200 * W + 109], expand(1));
    EXPECT_EQ(s[201 * W + 110], expand(2));
    EXPECT_EQ(s[200 * W + 115], expand(4));
    EXPECT_EQ(s[200 * W + 116], kBlack);

    // Precise vertices: 16.16 values scaled and rounded, then shifted.
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 300 << 16, 20 << 16, 300 << 16, 10 << 16 | 0x8000, 310 << 16);
    sw_draw_flat_triangle(10, 300, 20, 300, 10, 310, 0x7FFF);
    s = dump(0);
    // x: (10.5 + 54) * 2 = 129 and (20 + 54) * 2 = 148 (exclusive); y: 600 (inclusive) to 620.
    EXPECT_EQ(s[600 * W + 128], kBlack);
    EXPECT_EQ(s[600 * W + 129], kWhite);
    EXPECT_EQ(s[600 * W + 147], kWhite);
    EXPECT_EQ(s[600 * W + 148], kBlack);
    EXPECT_EQ(s[599 * W + 129], kBlack);
}

}  // namespace
