// GP0 drawing commands through the recording backend: the environment
// commands, fills and copies, the size limit and draw-area tests, quads with
// one oversized half, quads drawn as rectangles, and the rectangle sizes.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu_gp0_test_support.h"

namespace {

// Feeds GP0 command words to the GPU and checks both the calls that reach a recording backend and
// the state left in g_gpu. A test starts from gp0_test_fresh, sends words, then picks recorded
// calls by slot and compares their arguments. Recorded calls pile up until gr_rec_reset, so a
// count covers everything sent since the last reset. Positions are packed by vtx as two 11-bit
// two's complement fields, y in the high half: x = -1 becomes 0x7FF, and values outside
// -1024..1023 would wrap.
constexpr uint32_t vtx(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(y) & 0x7FF) << 16 | (static_cast<uint32_t>(x) & 0x7FF);
}

// Compares only as many leading arguments as the list holds, so a short list leaves the rest of
// the call unchecked, as the full-screen quad does with its colour.
void expect_args(const GrRecordedCall& c, std::initializer_list<int32_t> args)
{
    int i = 0;
    for (int32_t v : args) {
        EXPECT_EQ(c.a[i], v) << "slot " << c.slot << " argument " << i;
        i++;
    }
}

// Right and bottom belong to the area. The values are not masked, so l and r must stay below 1024
// or they spill into the row field at bit 10. The recording is emptied last, so that the two area
// commands do not show up in the caller's counts.
void set_area(uint32_t l, uint32_t t, uint32_t r, uint32_t b)
{
    gp0_send({0xE3000000u | t << 10 | l, 0xE4000000u | b << 10 | r});
    gr_rec_reset();
}

}  // namespace

TEST(Gp0Environment, EnvironmentCommandsKeepTheStateAndTellTheBackend)
{
    gp0_test_fresh();
    // All twelve low bits are set, so each field reads back as its maximum: four bits of page x
    // give 15, one bit of page y gives 1, two bits each of blending and colour depth give 3.
    gp0_send({0xE1000000u | 0xFFF});
    EXPECT_EQ(g_gpu.texpage_x, 15u);
    EXPECT_EQ(g_gpu.texpage_y, 1u);
    EXPECT_EQ(g_gpu.semi_transparency, 3u);
    EXPECT_EQ(g_gpu.texpage_colors, 3u);
    EXPECT_EQ(g_gpu.dither_enabled, 1u);
    EXPECT_EQ(g_gpu.draw_to_display, 1u);
    EXPECT_EQ(g_gpu.texture_disable, 1u);
    // The mask covers status bits 0 to 10, which mirror the command's low bits, and bit 15, where
    // texture disable from command bit 11 appears.
    EXPECT_EQ(gpu_read_gpustat() & 0x87FFu, 0x87FFu);
    gp0_send({0xE2FFFFFFu});
    EXPECT_EQ(g_gpu.texture_window_value, 0xFFFFFu);
    expect_args(*gr_rec_last_slot(SLOT_TEXWIN), {0xFFFFF});
    gp0_send({0xE3000000u | 1023u << 10 | 5u});   // a top row up to 1023
    EXPECT_EQ(g_gpu.draw_area_top, 1023u);
    EXPECT_EQ(g_gpu.draw_area_left, 5u);
    // Only the top left corner was sent; right 1023 and bottom 511 are the values left by the
    // fresh start, and the backend gets all four limits together.
    expect_args(*gr_rec_last_slot(SLOT_DRAW_AREA), {5, 1023, 1023, 511});
}

TEST(Gp0Environment, DrawOffsetIsSignExtendedFromElevenBits)
{
    struct Case { uint32_t word; int32_t x, y; };
    // x is bits 0 to 10 and y bits 11 to 21. 0x400 sets only the sign bit of x, giving -1024,
    // while 0x1FFBFF sets every bit of both fields except the signs, giving 1023 twice.
    for (const Case& c : {Case{0x000007FFu, -1, 0}, Case{0x003FF800u, 0, -1}, Case{0x00000400u, -1024, 0},
                          Case{0x001FFBFFu, 1023, 1023}}) {
        gp0_test_fresh();
        gp0_send({0xE5000000u | c.word});
        EXPECT_EQ(g_gpu.draw_offset_x, c.x) << std::hex << c.word;
        EXPECT_EQ(g_gpu.draw_offset_y, c.y) << std::hex << c.word;
        expect_args(*gr_rec_last_slot(SLOT_DRAW_OFFSET), {c.x, c.y});
        int32_t area[6];
        gpu_get_draw_area(area);
        EXPECT_EQ(area[4], c.x);
        EXPECT_EQ(area[5], c.y);
    }
    // The offset reaches the final vertices, and the frame's statistics see it.
    gp0_test_fresh();
    // The second offset replaces the first, so y = 10 is drawn at 17, not 16. The statistics keep
    // both offsets: two commands, lowest y -1, highest 7.
    gp0_send({0xE5000000u | 0x003FF800u, 0xE5000000u | (7u << 11), 0x20000000u, vtx(10, 10), vtx(20, 10), vtx(10, 20)});
    expect_args(*gr_rec_last_slot(SLOT_FLAT_TRI), {10, 17, 20, 17, 10, 27});
    EXPECT_EQ(g_gpu.draw_offset_stat_count, 2u);
    EXPECT_EQ(g_gpu.draw_offset_stat_min, -1);
    EXPECT_EQ(g_gpu.draw_offset_stat_max, 7);
}

TEST(Gp0Fill, XRoundsDownAndWidthRoundsUpToSixteen)
{
    struct Case { uint32_t w1, w2; int32_t x, y, w, h; };
    // x is masked down and the width rounded up independently: x = 31 becomes 16 and width 17
    // becomes 32. x = 1023 with width 1023 becomes 1008 and 1024, which runs past column 1023.
    // Heights are passed on unrounded, and 0 stays 0.
    for (const Case& c : {Case{0x0000000Fu, 0x00000001u, 0, 0, 16, 0}, Case{0x0005001Fu, 0x00030010u, 16, 5, 16, 3},
                          Case{0x01FF03FFu, 0x01FF03FFu, 1008, 511, 1024, 511}, Case{0u, 0x00020011u, 0, 0, 32, 2}}) {
        gp0_test_fresh();
        gp0_send({0x0200F800u, c.w1, c.w2});
        const GrRecordedCall* f = gr_rec_last_slot(SLOT_FILL);
        ASSERT_NE(f, nullptr);
        // The command's 24-bit colour is cut to five bits a channel: green 0xF8 >> 3 = 0x1F,
        // placed at bit 5.
        expect_args(*f, {c.x, c.y, c.w, c.h, 0x1F << 5});
    }
}

TEST(Gp0Copy, SizeZeroCopiesTheWholeVram)
{
    gp0_test_fresh();
    // The words after the command are source, destination and size, with y or height in the high
    // half. A zero size means the maximum here, unlike the height of a fill.
    gp0_send({0x80000000u, (3u << 16) | 2u, (5u << 16) | 4u, 0u});
    expect_args(*gr_rec_last_slot(SLOT_COPY), {2, 3, 4, 5, 1024, 512});
}

TEST(Gp0Triangle, SizeLimitIs1023By511)
{
    gp0_test_fresh();
    gp0_send({0x20000000u, vtx(-512, 0), vtx(511, 0), vtx(0, 100)});   // 1023 wide
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_TRI), 1u);
    gp0_send({0x20000000u, vtx(-512, 0), vtx(512, 0), vtx(0, 100)});   // 1024 wide
    gp0_send({0x20000000u, vtx(0, -256), vtx(10, 256), vtx(0, 0)});    // 512 tall
    // Still 1, so both triangles sent since the last check were dropped, one for its width and one
    // for its height.
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_TRI), 1u);
    gp0_send({0x20000000u, vtx(0, -256), vtx(10, 255), vtx(0, 0)});    // 511 tall
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_TRI), 2u);
}

TEST(Gp0Triangle, RejectedTexturedTriangleStillSetsTheTexturePage)
{
    gp0_test_fresh();
    // Page x 5, page y 1, blending mode 2 and colour depth 1, packed as in the E1 command. A
    // textured polygon carries this in the high half of its second texture word.
    const uint32_t page = 5u | 1u << 4 | 2u << 5 | 1u << 7;
    // From -600 to 600 is 1200 pixels, over the limit. The state must change all the same, because
    // later commands draw with the page this one named.
    gp0_send({0x24808080u, vtx(-600, 0), 0u, vtx(600, 0), page << 16, vtx(0, 10), 0u});
    EXPECT_TRUE(gp0_draw_calls().empty());
    EXPECT_EQ(g_gpu.texpage_x, 5u);
    EXPECT_EQ(g_gpu.texpage_y, 1u);
    EXPECT_EQ(g_gpu.semi_transparency, 2u);
    EXPECT_EQ(g_gpu.texpage_colors, 1u);
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, page);
    // Accepted, it reaches the backend with the page bits, CLUT and modulation.
    gp0_send({0x26404040u, vtx(0, 0), (0x7FC1u << 16) | 0x0201u, vtx(10, 0), page << 16 | 0x0403u, vtx(0, 10),
              0x0605u});
    // Each vertex is x, y, u, v. CLUT word 0x7FC1 splits into x = 1 in units of 16 pixels and y =
    // 0x7FC1 >> 6 = 0x1FF.
    expect_args(*gr_rec_last_slot(SLOT_TEX_TRI),
                {0, 0, 1, 2, 10, 0, 3, 4, 0, 10, 5, 6, 1 * 16, 0x1FF, static_cast<int32_t>(page)});
    expect_args(*gr_rec_last_slot(SLOT_MODULATE), {0x40, 0x40, 0x40, 0});
    // Command bit 1 turns blending on, and the mode 2 comes from the page word of this same
    // triangle.
    expect_args(*gr_rec_last_slot(SLOT_SEMI), {1, 2});
}

TEST(Gp0Triangle, DrawAreaLimitsAreInclusive)
{
    gp0_test_fresh();
    set_area(0, 0, 319, 239);
    gp0_send({0x20000000u, vtx(319, 0), vtx(400, 0), vtx(400, 10)});   // touches x = 319
    gp0_send({0x20000000u, vtx(320, 0), vtx(400, 0), vtx(400, 10)});   // all x >= 320
    gp0_send({0x20000000u, vtx(0, 239), vtx(10, 300), vtx(0, 300)});   // touches y = 239
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_TRI), 2u);
    gp0_send({0x60000000u, vtx(320, 0), (10u << 16) | 10u});
    gp0_send({0x60000000u, vtx(319, 0), (1u << 16) | 1u});
    // The position lies inside the area, so it is the zero width alone that drops this one.
    gp0_send({0x60000000u, vtx(0, 0), (10u << 16) | 0u});   // width 0 is always out
    ASSERT_EQ(gr_rec_count_slot(SLOT_FLAT_RECT), 1u);
    expect_args(*gr_rec_last_slot(SLOT_FLAT_RECT), {319, 0, 1, 1});
}

TEST(Gp0Quad, OneOversizedHalfDrawsTheOther)
{
    // Triangle A (vertices 0, 1, 2) spans 1024 pixels; B (1, 2, 3) is small.
    const int32_t x[4] = {-1024, 0, 0, 100}, y[4] = {0, 0, 100, 100};
    // The stride is the number of words from one vertex to the next: position, then a texture
    // word, a colour, or both.
    struct Case { uint32_t cmd; int32_t slot; int stride; };
    for (const Case& c : {Case{0x28, SLOT_FLAT_TRI, 1}, Case{0x2C, SLOT_TEX_TRI, 2}, Case{0x38, SLOT_GOURAUD_TRI, 2},
                          Case{0x3C, SLOT_SHADED_TEX_TRI, 3}}) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << c.cmd);
        gp0_test_fresh();
        // The shaded forms need one word less than this, since their first colour sits in the
        // command word. Their surplus last word is 0, which is an ignored command of its own.
        std::vector<uint32_t> words(static_cast<size_t>(1 + 4 * c.stride), 0u);
        words[0] = c.cmd << 24;
        for (int i = 0; i < 4; i++) words[static_cast<size_t>(1 + i * c.stride)] = vtx(x[i], y[i]);
        // Sending one word per call also checks that a half-received command survives between
        // calls.
        for (uint32_t w : words) gp0_send({w});
        const std::vector<GrRecordedCall> draws = gp0_draw_calls();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].slot, c.slot);
        // The drawn triangle is vertices 2, 1, 3, in that order.
        const int xi = 0, per = c.slot == SLOT_FLAT_TRI ? 2 : (c.slot == SLOT_GOURAUD_TRI ? 3 : (c.slot == SLOT_TEX_TRI ? 4 : 5));
        // per is the number of arguments one vertex takes in this slot: position alone 2, with
        // colour 3, with texture coordinates 4, with both 5.
        EXPECT_EQ(draws[0].a[xi], 0);
        EXPECT_EQ(draws[0].a[xi + 1], 100);
        EXPECT_EQ(draws[0].a[xi + per], 0);
        EXPECT_EQ(draws[0].a[xi + per + 1], 0);
        EXPECT_EQ(draws[0].a[xi + 2 * per], 100);
        EXPECT_EQ(draws[0].a[xi + 2 * per + 1], 100);
        // Each triangle drawn is preceded by its precise-vertex reset.
        EXPECT_EQ(gr_rec_count_slot(SLOT_PRECISE), 1u);
    }
    // Both halves oversized: nothing at all.
    gp0_test_fresh();
    // Both triangles contain x = -1024 and x = 1023, a span of 2047, and not even a precise-vertex
    // reset may be recorded.
    gp0_send({0x28000000u, vtx(-1024, 0), vtx(0, 0), vtx(1023, 0), vtx(-1024, 10)});
    EXPECT_TRUE(gp0_calls_without({}).empty());
}

TEST(Gp0Quad, SemiTransparentUprightMonoQuadIsOneRectangle)
{
    gp0_test_fresh();
    gp0_send({0x2A0000F8u, vtx(10, 20), vtx(50, 20), vtx(10, 60), vtx(50, 60)});
    std::vector<GrRecordedCall> draws = gp0_draw_calls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].slot, SLOT_FLAT_RECT);
    // Width and height are differences of the corners, 50 - 10 and 60 - 20; red 0xF8 becomes 0x1F.
    expect_args(draws[0], {10, 20, 40, 40, 0x1F});
    // Opaque: two triangles. Semi but not axis-aligned: two triangles.
    gr_rec_reset();
    gp0_send({0x280000F8u, vtx(10, 20), vtx(50, 20), vtx(10, 60), vtx(50, 60)});
    // The second corner is at y = 25 instead of 20, so the top edge slopes.
    gp0_send({0x2A0000F8u, vtx(10, 20), vtx(50, 25), vtx(10, 60), vtx(50, 60)});
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_TRI), 4u);
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_RECT), 0u);
    // A full-screen quad (the displayed 256 x 240 and more) is one rectangle, opaque or not.
    gr_rec_reset();
    gp0_send({0x28000000u, vtx(0, 0), vtx(256, 0), vtx(0, 240), vtx(256, 240)});
    draws = gp0_draw_calls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].slot, SLOT_FLAT_RECT);
    expect_args(draws[0], {0, 0, 256, 240});
}

TEST(Gp0Quad, UprightTexturedQuadIsASprite)
{
    // The CLUT field 0x10 stands for x = 16 * 16 = 256, with row 3 above it; the page goes in the
    // second vertex's texture word.
    const uint32_t clut = (0x10u | 3u << 6) << 16, page = 0x0Au << 16;
    gp0_test_fresh();
    // Texture span equals the size: plain textured rectangle.
    gp0_send({0x2C808080u, vtx(10, 20), clut | 0x0500u, vtx(42, 20), page | 0x0520u, vtx(10, 36), 0x1500u,
              vtx(42, 36), 0x1520u});
    // u runs from 0 to 0x20 and v from 5 to 0x15, 32 by 16 texels for 32 by 16 pixels.
    expect_args(*gr_rec_last_slot(SLOT_TEX_RECT), {10, 20, 32, 16, 0, 5, 256, 3, 0x0A});
    // Span differs: scaled.
    gp0_send({0x2C808080u, vtx(10, 20), clut | 0x0500u, vtx(42, 20), page | 0x0510u, vtx(10, 36), 0x1500u,
              vtx(42, 36), 0x1510u});
    // Only 16 texels cover 32 pixels here, so the call also carries the far corner 0x10, 0x15.
    expect_args(*gr_rec_last_slot(SLOT_TEX_RECT_SCALED), {10, 20, 32, 16, 0, 5, 0x10, 0x15, 256, 3, 0x0A});
    // Mirrored (u0 > u1): scaled, starting at the left vertex's u.
    gp0_send({0x2C808080u, vtx(10, 20), clut | 0x0520u, vtx(42, 20), page | 0x0500u, vtx(10, 36), 0x1520u,
              vtx(42, 36), 0x1500u});
    expect_args(*gr_rec_last_slot(SLOT_TEX_RECT_SCALED), {10, 20, 32, 16, 0x20, 5, 0, 0x15});
    EXPECT_EQ(gr_rec_count_slot(SLOT_TEX_TRI), 0u);
    // Texture corners that do not match the shape: two triangles.
    gp0_send({0x2C808080u, vtx(10, 20), clut | 0x0500u, vtx(42, 20), page | 0x0520u, vtx(10, 36), 0x1501u,
              vtx(42, 36), 0x1520u});
    // The third vertex has u = 1 where the first has 0, so the left edge is slanted in the
    // texture.
    EXPECT_EQ(gr_rec_count_slot(SLOT_TEX_TRI), 2u);
}

TEST(Gp0Rect, VariableAndFixedSizes)
{
    gp0_test_fresh();
    gp0_send({0x60000000u, vtx(0, 0), 0x02000400u});   // 1024 x 512 asked: 1023 x 511
    expect_args(*gr_rec_last_slot(SLOT_FLAT_RECT), {0, 0, 1023, 511});
    gp0_send({0x60000000u, vtx(0, 0), 0x00050007u});
    expect_args(*gr_rec_last_slot(SLOT_FLAT_RECT), {0, 0, 7, 5});
    // 64: its own size, no substitution of 0.
    gp0_send({0x64808080u, vtx(3, 4), 0x00000201u, 0x00140028u});
    expect_args(*gr_rec_last_slot(SLOT_TEX_RECT), {3, 4, 40, 20, 1, 2, 0, 0});
    gp0_send({0x64808080u, vtx(3, 4), 0u, 0u});
    const GrRecordedCall* z = gr_rec_last_slot(SLOT_TEX_RECT);
    // A zero size reaches the backend for 0x64, whereas a 0x60 rectangle of width 0 is dropped.
    EXPECT_EQ(z->a[2], 0);
    EXPECT_EQ(z->a[3], 0);
    // Fixed sizes.
    struct Case { uint32_t cmd; int32_t slot, size; };
    for (const Case& c : {Case{0x68, SLOT_FLAT_RECT, 1}, Case{0x70, SLOT_FLAT_RECT, 8}, Case{0x78, SLOT_FLAT_RECT, 16},
                          Case{0x6C, SLOT_TEX_RECT, 1}, Case{0x74, SLOT_TEX_RECT, 8}, Case{0x7C, SLOT_TEX_RECT, 16}}) {
        gr_rec_reset();
        // The third word is the texture word, u = 3 and v = 4. For the untextured commands it is a
        // separate command with opcode 0 and does nothing.
        gp0_send({c.cmd << 24, vtx(100, 50), 0x00000403u});
        const GrRecordedCall* r = gr_rec_last_slot(c.slot);
        ASSERT_NE(r, nullptr) << std::hex << c.cmd;
        expect_args(*r, {100, 50, c.size, c.size});
        if (c.slot == SLOT_TEX_RECT) {
            EXPECT_EQ(r->a[4], 3);
            EXPECT_EQ(r->a[5], 4);
        }
    }
}

TEST(Gp0Rect, FixedSizeDrawAreaTestsDifferByCommand)
{
    gp0_test_fresh();
    set_area(10, 10, 100, 100);
    gp0_send({0x68000000u, vtx(9, 50), 0x68000000u, vtx(10, 50)});   // one pixel left of the area
    ASSERT_EQ(gr_rec_count_slot(SLOT_FLAT_RECT), 1u);
    expect_args(*gr_rec_last_slot(SLOT_FLAT_RECT), {10, 50, 1, 1});
    gr_rec_reset();
    gp0_send({0x78000000u, vtx(500, 500)});   // 16 x 16 mono: no test of its own
    gp0_send({0x70000000u, vtx(500, 500)});   // 8 x 8: tested
    gp0_send({0x6C000000u, vtx(500, 500), 0u});   // textured pixel: no test
    gp0_send({0x7C000000u, vtx(500, 500), 0u});   // textured 16 x 16: tested
    // The one flat rectangle is the 16 x 16 and the one textured rectangle is the single pixel;
    // the other two fail the area test.
    EXPECT_EQ(gr_rec_count_slot(SLOT_FLAT_RECT), 1u);
    EXPECT_EQ(gr_rec_count_slot(SLOT_TEX_RECT), 1u);
}

TEST(Gp0Line, OversizedAndOffAreaLinesAreDropped)
{
    gp0_test_fresh();
    gp0_send({0x40000000u, vtx(-512, 0), vtx(512, 0)});   // 1024 apart
    gp0_send({0x40000000u, vtx(0, -256), vtx(0, 256)});   // 512 apart
    EXPECT_EQ(gr_rec_count_slot(SLOT_LINE), 0u);
    // 1023 across and 255 down, the widest line allowed.
    gp0_send({0x400000FFu, vtx(-511, 0), vtx(512, 255)});
    expect_args(*gr_rec_last_slot(SLOT_LINE), {-511, 0, 512, 255, 0x1F});
    gp0_send({0x52000000u, vtx(1, 2), 0x0000F800u, vtx(3, 4)});
    expect_args(*gr_rec_last_slot(SLOT_SHADED_LINE), {1, 2, 0, 3, 4, 0x1F << 5});
    expect_args(*gr_rec_last_slot(SLOT_SEMI), {1, 0});
    set_area(10, 10, 20, 20);
    // The rows 0 to 30 overlap the area, but the largest x is 9, left of column 10. set_area
    // emptied the recording, so the accepted line above is not counted.
    gp0_send({0x40000000u, vtx(0, 0), vtx(9, 30)});
    EXPECT_EQ(gr_rec_count_slot(SLOT_LINE), 0u);
}

TEST(Gp0Dispatch, IgnoredCommandsReachNothing)
{
    gp0_test_fresh();
    for (uint32_t cmd = 0x03; cmd <= 0x1E; cmd++) gp0_send({cmd << 24});
    gp0_send({0xE0000000u, 0xE7000000u, 0xEF000000u, 0xFF000000u, 0x00000000u, 0x01000000u});
    EXPECT_TRUE(gp0_calls_without({}).empty());
    // State 0 after the last word shows that no command is still collecting parameters.
    EXPECT_EQ(g_gpu.gp0_state, 0u);
}
