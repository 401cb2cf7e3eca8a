// gpu_sw_prim_test.cpp - fills (wrapping, ignoring draw area and mask, every
// width and start),
// VRAM copies (no horizontal smearing, top-to-bottom row order, mask bits),
// sprites and stretched sprites (texel wrap, mirroring, scale 2), and lines
// (Bresenham end points, shading, single points, clipping).
#include <set>
#include <utility>

#include "gpu_sw_test_support.h"

namespace {

using SwPrim = SwTest;

TEST_F(SwPrim, FillWrapsAtTheVramEdgesAndIgnoresDrawState)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gr_set_draw_area(100, 100, 101, 101);
    gr_set_mask_bits(1, 1);
    px(1021, 511) = 0x8000;   // mask check would protect it; a fill does not test
    gr_fill_rect(1020, 510, 8, 4, 0x1234);
    int count = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const bool in = (x >= 1020 || x < 4) && (y >= 510 || y < 2);
            count += in;
            ASSERT_EQ(px(x, y), in ? 0x1234 : 0) << x << "," << y;
        }
    EXPECT_EQ(count, 32);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[0], 0x3u);
    EXPECT_EQ(m[7], uint64_t{3} << 62);
    // Zero sizes fill nothing.
    gr_fill_rect(0, 100, 0, 5, 0x7FFF);
    gr_fill_rect(0, 100, 5, -1, 0x7FFF);
    EXPECT_EQ(px(0, 100), 0);
}

// Rows are filled several pixels a store: every width and start, short and
// long, ends exactly at its last pixel, wrapping rows included.
TEST_F(SwPrim, FillsOfEveryWidthAndStartStopAtTheirLastPixel)
{
    for (int x0 : {0, 1, 3, 7, 8, 1000, 1017}) {
        for (int w = 1; w <= 40; ++w) {
            for (int x = 0; x < 1024; ++x) px(x, 3) = 0x5555;
            gr_fill_rect(x0, 3, w, 1, 0x1234);
            for (int x = 0; x < 1024; ++x) {
                const bool in = ((x - x0) & 1023) < w;
                ASSERT_EQ(px(x, 3), in ? 0x1234 : 0x5555) << "x0 " << x0 << " width " << w << " at " << x;
            }
        }
    }
}

TEST_F(SwPrim, CopyDoesNotSmearSideways)
{
    for (int x = 0; x < 4; ++x) px(x, 0) = static_cast<uint16_t>(0x100 + x);
    gr_copy_rect(0, 0, 1, 0, 4, 1);
    const uint16_t want[5] = {0x100, 0x100, 0x101, 0x102, 0x103};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), want[x]) << x;
    // Leftward overlap too, and wrapping at the right edge.
    for (int x = 0; x < 4; ++x) px(1022 + x, 5) = static_cast<uint16_t>(0x200 + x);
    gr_copy_rect(1022, 5, 1021, 5, 4, 1);
    EXPECT_EQ(px(1021, 5), 0x200);
    EXPECT_EQ(px(1023, 5), 0x202);
    EXPECT_EQ(px(0, 5), 0x203);
}

TEST_F(SwPrim, CopyRunsRowsTopToBottom)
{
    px(0, 0) = 0x111;
    px(0, 1) = 0x222;
    px(0, 2) = 0x333;
    gr_copy_rect(0, 0, 0, 1, 1, 3);
    EXPECT_EQ(px(0, 0), 0x111);
    EXPECT_EQ(px(0, 1), 0x111);
    EXPECT_EQ(px(0, 2), 0x111);
    EXPECT_EQ(px(0, 3), 0x111);
    // Upward copies read rows before they are overwritten.
    px(5, 10) = 0xA;
    px(5, 11) = 0xB;
    px(5, 12) = 0xC;
    gr_copy_rect(5, 10, 5, 9, 1, 3);
    EXPECT_EQ(px(5, 9), 0xA);
    EXPECT_EQ(px(5, 10), 0xB);
    EXPECT_EQ(px(5, 11), 0xC);
}

TEST_F(SwPrim, CopyHonoursMaskBitsAndNotTheDrawArea)
{
    px(0, 20) = 0x0011;
    px(1, 20) = 0x0022;
    px(10, 20) = 0x8000;
    gr_set_draw_area(500, 500, 501, 501);
    gr_set_mask_bits(1, 1);
    gr_copy_rect(0, 20, 10, 20, 2, 1);
    EXPECT_EQ(px(10, 20), 0x8000);            // protected
    EXPECT_EQ(px(11, 20), 0x8000 | 0x0022);   // copied with bit 15 forced
    gr_copy_rect(0, 20, 0, 30, 2, 0);         // height 0: nothing
    EXPECT_EQ(px(0, 30), 0);
}

// A 15-bit texture page at x = 64: texel (u, v) = 0x400 | u, v in bit 9.
class SwSprite : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        for (int v = 0; v < 2; ++v)
            for (int u = 0; u < 256; ++u) px(64 + u, v) = static_cast<uint16_t>(0x400 | u | v << 9);
    }
    static constexpr uint32_t kPage15 = 0x101;
};

TEST_F(SwSprite, TexelCoordinatesWrapAt256)
{
    gr_draw_textured_rect(0, 100, 10, 1, 250, 0, 0, 0, kPage15);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(px(k, 100), 0x400 | ((250 + k) & 0xFF)) << k;
    // Clipped to the draw area on both sides, texels still counted from the rectangle's corner.
    gr_set_draw_area(3, 0, 5, 511);
    gr_draw_textured_rect(0, 101, 10, 2, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(2, 101), 0);
    EXPECT_EQ(px(3, 101), 0x403);
    EXPECT_EQ(px(5, 102), 0x405 | 1 << 9);
    EXPECT_EQ(px(6, 101), 0);
}

TEST_F(SwSprite, StretchedSpritesRepeatAndMirror)
{
    gr_draw_textured_rect_scaled(0, 100, 32, 1, 0, 0, 16, 1, 0, 0, kPage15);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(px(j, 100), 0x400 | (j / 2)) << j;
    gr_draw_textured_rect_scaled(0, 101, 16, 1, 16, 0, 0, 1, 0, 0, kPage15);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(px(j, 101), 0x400 | (16 - j)) << j;
    gr_draw_textured_rect_scaled(0, 102, 0, 1, 0, 0, 16, 1, 0, 0, kPage15);
    EXPECT_EQ(px(0, 102), 0);
}

TEST_F(SwSprite, ScaleTwoDrawsEachTexelAsABlock)
{
    gr_set_scale(2);
    const std::vector<uint16_t> image(sw_test_vram(), sw_test_vram() + 1024 * 512);
    gr_vram_transfer_in(0, 0, 1024, 512, image.data());   // the texture into the scaled buffer too
    gr_draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 0, kPage15);
    const std::vector<uint32_t> hr = hires(10, 10, 16, 16);   // 32 x 32
    auto widen = [](uint16_t p) {
        auto w = [](uint32_t c) { return (c << 3) | (c >> 2); };
        return 0xFF000000u | w(p & 31) << 16 | w((p >> 5) & 31) << 8 | w((p >> 10) & 31);
    };
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            // Texel rows 2.. of the page are zero (transparent), so only v 0 and 1 show.
            const int u = c / 2, v = r / 2;
            const uint16_t texel = v < 2 ? static_cast<uint16_t>(0x400 | u | v << 9) : 0;
            ASSERT_EQ(hr[r * 32 + c], widen(texel)) << r << "," << c;
        }
    EXPECT_EQ(px(10, 10), 0x400);
    EXPECT_EQ(px(25, 11), 0x400 | 15 | 1 << 9);
}

// Sprites at scale 1 step their texel column with the pixel; the scaled
// buffer's pixel (2c, 2r) is drawn from the same texel by the division of
// the pixel offset. Over random VRAM, with every colour depth, texture
// windows, modulation, blending, mask bits and draw areas, the two agree.
TEST_F(SwSprite, UnscaledSpritesMatchTheScaledBuffersTopLeftPixels)
{
    gr_set_scale(2);
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<uint16_t> image(1024 * 512);
    for (uint16_t& p : image) p = static_cast<uint16_t>(rnd(8) == 0 ? 0 : rnd(0x10000));
    gr_vram_transfer_in(0, 0, 1024, 512, image.data());
    auto widen = [](uint16_t p) {
        auto w = [](uint32_t c) { return (c << 3) | (c >> 2); };
        return 0xFF000000u | w(p & 31) << 16 | w((p >> 5) & 31) << 8 | w((p >> 10) & 31);
    };
    for (int round = 0; round < 120; ++round) {
        const uint32_t depth = rnd(3);
        const uint32_t texpage = (rnd(16) + 0) | rnd(2) << 4 | depth << 7;
        gr_set_texture_window(rnd(2) ? (rnd(32) | rnd(32) << 5 | rnd(32) << 10 | rnd(32) << 15) : 0);
        gr_set_color_modulation(16 + (rnd(2) ? static_cast<int32_t>(rnd(17)) - 8 : 0), 16, 10 + rnd(12), rnd(4) == 0);
        gr_set_semi_transparency(rnd(2), rnd(4));
        const bool set_mask = rnd(3) == 0;
        gr_set_mask_bits(set_mask, rnd(3) == 0);
        const int32_t l = rnd(200), t = rnd(200);
        gr_set_draw_area(l, t, l + 60 + rnd(300), t + 40 + rnd(200));
        const int32_t x = rnd(400), y = rnd(300), w = 1 + rnd(90), h = 1 + rnd(40);
        const std::vector<uint16_t> before(sw_test_vram(), sw_test_vram() + 1024 * 512);
        gr_draw_textured_rect(x, y, w, h, rnd(256), rnd(256), rnd(64) * 16, 256 + rnd(256), texpage);
        const std::vector<uint32_t> hr = hires(x, y, w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                ASSERT_EQ(hr[(2 * r) * (2 * w) + 2 * c], widen(px(x + c, y + r)))
                    << "round " << round << " pixel " << c << "," << r << " depth " << depth;
                // The scan-out drops bit 15: a pixel the sprite changed under mask set carries it.
                if (set_mask && px(x + c, y + r) != before[(y + r) * 1024 + x + c]) {
                    ASSERT_NE(px(x + c, y + r) & 0x8000, 0) << "round " << round << " pixel " << c << "," << r;
                }
            }
    }
}

TEST_F(SwPrim, FlatRectScaledAndClipped)
{
    gr_set_scale(3);
    gr_set_draw_area(0, 0, 9, 9);
    gr_draw_flat_rect(8, 8, 4, 4, 0x7FFF);
    EXPECT_EQ(px(9, 9), 0x7FFF);
    EXPECT_EQ(px(10, 9), 0);
    const std::vector<uint32_t> hr = hires(8, 8, 4, 4);   // 12 x 12 from scaled (24, 24)
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c)
            ASSERT_EQ(hr[r * 12 + c], (r < 6 && c < 6) ? 0xFFFFFFFFu : 0xFF000000u) << r << "," << c;
}

using Points = std::set<std::pair<int, int>>;

Points lit(int w, int h)
{
    Points p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (sw_test_vram()[y * 1024 + x]) p.insert({x, y});
    return p;
}

TEST_F(SwPrim, LineEndPointsBothWays)
{
    const Points want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    gr_draw_line(0, 0, 3, 1, 0x7FFF);
    EXPECT_EQ(lit(8, 8), want);
    std::memset(sw_test_vram(), 0, 1024 * 512 * 2);
    gr_draw_line(3, 1, 0, 0, 0x7FFF);
    EXPECT_EQ(lit(8, 8), want);
    // A steep line has max(dx, dy) + 1 points, one per row.
    std::memset(sw_test_vram(), 0, 1024 * 512 * 2);
    gr_draw_line(2, 0, 0, 6, 0x7FFF);
    EXPECT_EQ(lit(8, 8).size(), 7u);
    // A single point, and clipping by the draw area.
    std::memset(sw_test_vram(), 0, 1024 * 512 * 2);
    gr_draw_shaded_line(4, 4, rgb(9, 9, 9), 4, 4, rgb(31, 31, 31));
    EXPECT_EQ(px(4, 4), rgb(9, 9, 9));
    gr_set_draw_area(0, 0, 5, 511);
    gr_draw_line(0, 10, 9, 10, 0x7FFF);
    EXPECT_EQ(px(5, 10), 0x7FFF);
    EXPECT_EQ(px(6, 10), 0);
}

TEST_F(SwPrim, ShadedLineEndsOnColourOne)
{
    gr_draw_shaded_line(0, 0, rgb(0, 31, 0), 4, 0, 0x8000 | rgb(31, 0, 0));
    const int red[5] = {0, 7, 15, 23, 31};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(px(k, 0), rgb(red[k], 31 - red[k], 0)) << k;   // bit 15 clear
    // Flat lines keep the colour's bit 15 unblended.
    gr_draw_line(0, 1, 1, 1, 0x8000 | rgb(1, 2, 3));
    EXPECT_EQ(px(1, 1), 0x8000 | rgb(1, 2, 3));
}

TEST_F(SwPrim, LinesAtScaleTwoDrawBlocks)
{
    gr_set_scale(2);
    gr_draw_line(1, 1, 2, 1, 0x7FFF);
    const std::vector<uint32_t> hr = hires(0, 0, 4, 2);   // 8 x 4
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(hr[r * 8 + c], (r >= 2 && c >= 2 && c < 6) ? 0xFFFFFFFFu : 0xFF000000u) << r << "," << c;
}

}  // namespace
