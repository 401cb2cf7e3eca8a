// gpu_sw_triangle_test.cpp - triangle coverage (top-left rule, rounding of
// non-integer edges), gouraud interpolation, texel addressing at 4, 8 and
// 15 bits with CLUT and texture window, transparency, modulation, the blend
// modes, the bilinear filter, and the precise set-up's scaled-only effect.
#include <set>
#include <utility>

#include "gpu_sw_test_support.h"

namespace {

using SwTriangle = SwTest;
using Pixels = std::set<std::pair<int, int>>;

Pixels drawn_in(int w, int h)
{
    Pixels p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (sw_test_vram()[y * 1024 + x]) p.insert({x, y});
    return p;
}

TEST_F(SwTriangle, SmallTriangleCoversExactlyItsPixels)
{
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x001F);
    Pixels want;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 - y; ++x) want.insert({x, y});
    EXPECT_EQ(drawn_in(8, 8), want);
    EXPECT_EQ(want.size(), 10u);
    EXPECT_EQ(px(0, 0), 0x001F);

    // Any vertex order covers the same pixels.
    std::memset(sw_test_vram(), 0, 1024 * 512 * 2);
    gr_draw_flat_triangle(0, 4, 0, 0, 4, 0, 0x001F);
    EXPECT_EQ(drawn_in(8, 8), want);
}

TEST_F(SwTriangle, NonIntegerEdgesRoundUp)
{
    // The right edge runs from (5, 0) to (0, 3): x = 5, 3.33, 1.67 on rows
    // 0..2, rounded up to 5, 4, 2 (right edges exclusive).
    gr_draw_flat_triangle(0, 0, 5, 0, 0, 3, 0x03E0);
    Pixels want;
    const int ends[3] = {5, 4, 2};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < ends[y]; ++x) want.insert({x, y});
    EXPECT_EQ(drawn_in(8, 8), want);
}

TEST_F(SwTriangle, DegenerateTriangles)
{
    gr_draw_flat_triangle(0, 5, 3, 5, 9, 5, 0x7FFF);                   // one row: nothing
    gr_draw_gouraud_triangle(0, 5, 0x7FFF, 3, 5, 0x7FFF, 9, 5, 0x7FFF);
    px(600, 0) = 0x7FFF;
    gr_set_texture_window(0);
    gr_draw_textured_triangle(0, 0, 0, 0, 2, 2, 0, 0, 4, 4, 0, 0, 0, 0, 0x109);   // collinear: rejected
    EXPECT_EQ(drawn_in(16, 16), Pixels{});
}

TEST_F(SwTriangle, FlatTriangleClipsToTheDrawArea)
{
    gr_set_draw_area(2, 1, 5, 2);
    gr_draw_flat_triangle(0, 0, 16, 0, 0, 16, 0x7FFF);
    Pixels want;
    for (int y = 1; y <= 2; ++y)
        for (int x = 2; x <= 5; ++x) want.insert({x, y});
    EXPECT_EQ(drawn_in(16, 16), want);
}

TEST_F(SwTriangle, GouraudInterpolatesAndTruncates)
{
    gr_draw_gouraud_triangle(0, 0, rgb(0, 0, 0), 8, 0, rgb(31, 0, 0), 0, 8, rgb(0, 0, 0));
    const int row0[8] = {0, 3, 7, 11, 15, 19, 23, 27};   // trunc(31 * x / 8)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 0), rgb(row0[x], 0, 0)) << x;
    // Row 4: right edge 16 at x = 4, so the row runs 0, 4, 8, 12.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, 4), rgb(4 * x, 0, 0)) << x;
    EXPECT_EQ(px(4, 4), 0);
    // Uniform colours stay exact and bit 15 is clear.
    gr_draw_gouraud_triangle(100, 100, 0x8000 | rgb(9, 20, 30), 140, 100, 0x8000 | rgb(9, 20, 30), 100, 140,
                             0x8000 | rgb(9, 20, 30));
    EXPECT_EQ(px(110, 110), rgb(9, 20, 30));
}

// Spans that neither blend nor check the mask are drawn eight pixels at a
// time; with the mask check on (over pixels without bit 15, so it passes
// every time) the same triangle goes pixel by pixel. Both must agree on every
// pixel, for spans of every length, clipped or not, at scales 1 and 2.
TEST_F(SwTriangle, GouraudSpansDrawnEightAtATimeMatchThePixelByPixelOnes)
{
    uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int scale : {1, 2}) {
        gr_set_scale(scale);
        for (int i = 0; i < 200; ++i) {
            int v[6];
            for (int& c : v) c = next(300) - 40;
            const uint16_t col[3] = {static_cast<uint16_t>(next(0x10000)), static_cast<uint16_t>(next(0x10000)),
                                     static_cast<uint16_t>(next(0x10000))};
            const int set = next(2);
            int area[4] = {0, 0, 1023, 511};   // every third triangle whole, the others cut by a draw area
            if (next(3) != 0) area[0] = 7 + next(20), area[1] = 3 + next(20), area[2] = 120 + next(100),
                              area[3] = 90 + next(100);
            std::vector<uint32_t> out[2];
            std::vector<uint16_t> vram[2];
            for (int check = 0; check < 2; ++check) {
                gr_fill_rect(0, 0, 320, 320, 0);   // VRAM and the scaled buffer
                gr_set_draw_area(area[0], area[1], area[2], area[3]);
                gr_set_mask_bits(set, check);
                gr_draw_gouraud_triangle(v[0], v[1], col[0], v[2], v[3], col[1], v[4], v[5], col[2]);
                gr_set_mask_bits(0, 0);
                vram[check].assign(sw_test_vram(), sw_test_vram() + 1024 * 320);
                out[check] = hires(0, 0, 320, 320);
            }
            ASSERT_EQ(vram[0], vram[1]) << "scale " << scale << " triangle " << i;
            ASSERT_EQ(out[0], out[1]) << "scale " << scale << " triangle " << i;
        }
    }
}

// A texture page at x = 64 (page 1), y = 0 and a 256-entry CLUT at (0, 480).
class SwTexel : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        for (int i = 0; i < 256; ++i) px(i, 480) = static_cast<uint16_t>(0x4000 | i);
    }
    static constexpr uint32_t kPage4 = 0x001, kPage8 = 0x081, kPage15 = 0x101;
    // One texel drawn as a 1 x 1 sprite at (500, 300).
    static uint16_t sample(int u, int v, uint32_t page)
    {
        px(500, 300) = 0;
        gr_draw_textured_rect(500, 300, 1, 1, u, v, 0, 480, page);
        return px(500, 300);
    }
};

TEST_F(SwTexel, AddressingAtFourEightAndFifteenBits)
{
    px(65, 3) = 0x4321;   // 4-bit texels 4..7 of row 3, 8-bit texels 2..3
    EXPECT_EQ(sample(5, 3, kPage4), 0x4002);   // u = 5: bits 4-7 of word 1
    EXPECT_EQ(sample(4, 3, kPage4), 0x4001);
    EXPECT_EQ(sample(7, 3, kPage4), 0x4004);
    EXPECT_EQ(sample(3, 3, kPage8), 0x4043);   // u = 3: high byte of word 1
    EXPECT_EQ(sample(2, 3, kPage8), 0x4021);
    px(64 + 7, 9) = 0x1234;
    EXPECT_EQ(sample(7, 9, kPage15), 0x1234);
    // Page y = 256 (bit 4) and page x = 15 * 64.
    px(960 + 2, 256 + 1) = 0x0777;
    EXPECT_EQ(sample(2, 1, 0x11F | 0x100), 0x0777);
}

TEST_F(SwTexel, TextureWindowMapsCoordinates)
{
    for (int u = 0; u < 32; ++u) px(64 + u, 0) = static_cast<uint16_t>(0x100 + u);
    gr_set_texture_window(1 | 1 << 10);   // mask x 1, offset x 1 (units of 8 texels)
    gr_draw_textured_rect(0, 100, 16, 1, 0, 0, 0, 480, kPage15);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(px(k, 100), 0x100 + ((k & ~8) | 8)) << k;
    EXPECT_EQ(px(0, 100), 0x108);   // u 0 reads u 8
    EXPECT_EQ(px(9, 100), 0x109);   // u 9 stays
    // Mask y 2, offset y 3: v = (v & ~16) | 16.
    for (int v = 0; v < 32; ++v) px(64, v) = static_cast<uint16_t>(0x200 + v);
    gr_set_texture_window(2 << 5 | 3 << 15);
    EXPECT_EQ(sample(0, 0, kPage15), 0x210);
    EXPECT_EQ(sample(0, 17, kPage15), 0x211);
}

TEST_F(SwTexel, BlackWithBitFifteenIsDrawnZeroIsTransparent)
{
    px(64, 0) = 0x8000;
    px(65, 0) = 0x0000;
    for (int x = 0; x < 4; ++x) px(x, 200) = 0x1234;
    gr_draw_textured_rect(0, 200, 2, 1, 0, 0, 0, 480, kPage15);
    EXPECT_EQ(px(0, 200), 0x8000);
    EXPECT_EQ(px(1, 200), 0x1234);
    // Blended (average): 0x1234 is r 20, g 17, b 4; halved, bit 15 from the texel.
    gr_set_semi_transparency(1, 0);
    gr_draw_textured_rect(2, 200, 2, 1, 0, 0, 0, 480, kPage15);
    EXPECT_EQ(px(2, 200), 0x8000 | rgb(10, 8, 2));
    EXPECT_EQ(px(3, 200), 0x1234);
    // The same through a textured triangle.
    for (int x = 0; x < 8; ++x) px(64 + x, 0) = x % 2 ? 0x0000 : 0x8000;
    gr_set_semi_transparency(0, 0);
    for (int x = 0; x < 8; ++x) px(300 + x, 10) = 0x1234;
    gr_draw_textured_triangle(300, 10, 0, 0, 308, 10, 8, 0, 300, 18, 0, 8, 0, 480, kPage15);
    EXPECT_EQ(px(300, 10), 0x8000);
    EXPECT_EQ(px(301, 10), 0x1234);
    EXPECT_EQ(px(302, 10), 0x8000);
}

TEST_F(SwTexel, ModulationAndRawTextures)
{
    px(64, 0) = rgb(20, 10, 16);
    gr_set_color_modulation(128, 128, 128, 0);
    EXPECT_EQ(sample(0, 0, kPage15), rgb(20, 10, 16));
    gr_set_color_modulation(255, 64, 0, 0);   // factors 31, 8, 0
    EXPECT_EQ(sample(0, 0, kPage15), rgb(31, 5, 0));
    gr_set_color_modulation(255, 64, 0, 1);
    EXPECT_EQ(sample(0, 0, kPage15), rgb(20, 10, 16));
    // Shaded textured triangles take the factors from the vertex colours and their own raw flag.
    gr_set_color_modulation(128, 128, 128, 0);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) px(64 + u, v) = rgb(20, 10, 16);
    const uint32_t c = 0x00 << 16 | 64 << 8 | 255;   // red 31, green 8, blue 0
    gr_draw_shaded_textured_triangle(400, 0, 0, 0, c, 408, 0, 7, 0, c, 400, 8, 0, 7, c, 0, 480, kPage15, 0);
    EXPECT_EQ(px(401, 1), rgb(31, 5, 0));
    gr_draw_shaded_textured_triangle(400, 0, 0, 0, c, 408, 0, 7, 0, c, 400, 8, 0, 7, c, 0, 480, kPage15, 1);
    EXPECT_EQ(px(401, 1), rgb(20, 10, 16));
}

TEST_F(SwTriangle, BlendModes)
{
    const uint16_t back = rgb(20, 10, 31), front = rgb(15, 20, 4);
    struct Case { int mode; uint16_t want; } cases[] = {
        {0, rgb(17, 15, 17)},   // average
        {1, rgb(31, 30, 31)},   // add, saturating
        {2, rgb(5, 0, 27)},     // subtract, floored
        {3, rgb(23, 15, 31)},   // add a quarter
    };
    for (const auto& c : cases) {
        px(0, 0) = back;
        px(1, 0) = 0x8000 | back;
        gr_set_semi_transparency(1, c.mode);
        gr_draw_flat_rect(0, 0, 1, 1, front);
        EXPECT_EQ(px(0, 0), c.want) << "flat rect, mode " << c.mode;
        px(0, 0) = back;
        gr_draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x8000 | front);   // blended: bit 15 clear
        EXPECT_EQ(px(0, 0), c.want) << "flat triangle, mode " << c.mode;
        EXPECT_EQ(px(1, 0), c.want) << "bit 15 of the destination does not block without mask check";
        px(0, 0) = back;
        gr_set_mask_bits(1, 0);
        gr_draw_line(0, 0, 0, 0, front);
        EXPECT_EQ(px(0, 0), 0x8000 | c.want) << "line, mode " << c.mode;
        gr_set_mask_bits(0, 0);
    }
    // Unblended flat primitives write the colour word with its bit 15.
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 1, 1, 0x8000 | front);
    EXPECT_EQ(px(0, 0), 0x8000 | front);
}

TEST_F(SwTexel, OpaqueTexelsAreNotBlended)
{
    px(64, 0) = rgb(31, 0, 0);
    px(10, 10) = rgb(0, 31, 0);
    gr_set_semi_transparency(1, 1);
    gr_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 480, kPage15);
    EXPECT_EQ(px(10, 10), rgb(31, 0, 0));
}

TEST_F(SwTexel, BilinearFilterSkipsTransparentNeighbours)
{
    gr_set_texture_filter(1);
    px(64 + 10, 10) = rgb(31, 0, 0);
    px(64 + 11, 10) = rgb(31, 0, 0);
    // Pixel 1 of a sprite from u = 9 samples u = 10.48: texel 10 with 4/256 of texel 9.
    px(64 + 9, 10) = 0x0000;
    gr_draw_textured_rect(0, 0, 3, 1, 9, 10, 0, 480, kPage15);
    EXPECT_EQ(px(1, 0), rgb(31, 0, 0));
    px(64 + 9, 10) = 0x8000;   // opaque black darkens a little
    gr_draw_textured_rect(0, 1, 3, 1, 9, 10, 0, 480, kPage15);
    EXPECT_EQ(px(1, 1), rgb(30, 0, 0));
    // A sample exactly at a texel centre (a 1-texel span stretched over 64 pixels) is that texel.
    px(64 + 20, 20) = rgb(3, 4, 5);
    gr_draw_textured_rect_scaled(100, 100, 64, 64, 20, 20, 21, 21, 0, 480, kPage15);
    EXPECT_EQ(px(101, 101), rgb(3, 4, 5));
}

TEST_F(SwTexel, PerspectiveWeightsDivideTheTexelCoordinates)
{
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v) px(64 + u, v) = static_cast<uint16_t>(0x100 + u);
    // Row 0 runs from q 1, u*q 0 to q 3, u*q 24: at x 4 (t 0.5) u = 12 / 2 = 6, at x 2 u = 6 / 1.5 = 4.
    gr_set_perspective_triangle(1, 1.0f, 3.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, kPage15);
    EXPECT_EQ(px(4, 0), 0x106);
    EXPECT_EQ(px(2, 0), 0x104);
    // One-shot: the same triangle again is affine.
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, kPage15);
    EXPECT_EQ(px(4, 0), 0x104);
    EXPECT_EQ(px(2, 0), 0x102);
    // Under faithful authority the weights are refused.
    sw_set_faithful_authority(1);
    gr_set_perspective_triangle(1, 1.0f, 3.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, kPage15);
    EXPECT_EQ(px(4, 0), 0x104);
    sw_set_faithful_authority(0);
}

TEST_F(SwTriangle, PreciseVerticesOnlyMoveTheScaledPicture)
{
    gr_set_scale(2);
    // Half a pixel right and down: scaled vertices 2x + 1.
    auto fx = [](int v) { return (v << 16) + 0x8000; };
    gr_set_precise_triangle(1, fx(10), fx(10), fx(20), fx(10), fx(10), fx(20));
    gr_draw_flat_rect(200, 200, 2, 2, 0x1111);   // rectangles neither use nor clear it
    gr_draw_flat_triangle(10, 10, 20, 10, 10, 20, 0x7FFF);
    std::vector<uint16_t> with_precise(sw_test_vram(), sw_test_vram() + 1024 * 512);
    const std::vector<uint32_t> hr = hires(0, 0, 32, 32);
    EXPECT_EQ(hr[20 * 64 + 20], 0xFF000000u);   // scaled (20, 20) is outside, (21, 21) inside
    EXPECT_EQ(hr[21 * 64 + 21], 0xFFFFFFFFu);
    // The 1x image is the integer triangle's.
    std::memset(sw_test_vram(), 0, 1024 * 512 * 2);
    gr_draw_flat_rect(200, 200, 2, 2, 0x1111);
    gr_draw_flat_triangle(10, 10, 20, 10, 10, 20, 0x7FFF);
    EXPECT_TRUE(std::equal(with_precise.begin(), with_precise.end(), sw_test_vram()));
    // One-shot: the next triangle is drawn from its integer vertices.
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    const std::vector<uint32_t> hr2 = hires(0, 0, 4, 4);
    EXPECT_EQ(hr2[0], 0xFFFFFFFFu);
}

}  // namespace
