// vk_draw_test.cpp - drawing on the Vulkan renderer against the software
// rasteriser: the shared comparator streams at 1x and 4x, and the drawing
// rules' edge cases (flipped sprites, triangle limits, packing before
// sampling, ordered semi-transparent triangles, mask check with set, a
// zero-length line, a copy past the right edge).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "vk_test_support.h"
#include "vk_vs_sw.h"

using namespace vkr;

namespace {

constexpr size_t kWords = 1024u * 512u;

// A stream known to miss its class on this renderer for a rule the
// renderer keeps: the test passes while the miss lasts and fails once the
// stream meets the class, so that the reason is dropped. With steps >= 0 the
// stream must still meet its class once words within that many steps of
// software's are forgiven.
struct KnownMiss {
    const char* stream;
    int32_t     steps;
    const char* reason;
};
constexpr const char* k_modulation_rule =
    "the Vulkan textured program modulates a texel's colour c / 31 by the vertex colour m / 255 x 2 in floating "
    "point, where software multiplies by the modulation's top five bits (c x (m >> 3) >> 4), so a modulated texel "
    "lands up to 2 steps above software's";
const KnownMiss k_misses[] = {
    {"copies", -1,
     "the Vulkan VRAM copy clips its rectangle at column 1024 and row 512, where software wraps it, so the wrapped "
     "parts of the three copies that pass an edge keep their old words"},
    {"modulated", 2, k_modulation_rule},
};

class VkVsSw : public VkHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(VkVsSw, TheComparatorStreamsMeetTheirClasses)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    for (const VramStream& s : vram_streams()) {
        const VkSwRun run = vk_vs_sw_run(s.run, vram_stream_start(s.start));
        const std::string name =
            std::string("vk_") + s.group + "_" + s.name + "_" + std::to_string(GetParam()) + "x";
        const ::testing::AssertionResult r = vk_vs_sw_check(run, s.cls, name.c_str());
        const KnownMiss* miss = nullptr;
        for (const KnownMiss& m : k_misses)
            if (std::strcmp(m.stream, s.name) == 0) miss = &m;
        if (miss == nullptr) {
            EXPECT_TRUE(r);
        } else if (r) {
            ADD_FAILURE() << name << " now meets its class, so its known miss (" << miss->reason << ") no longer holds";
        } else {
            std::printf("KNOWN MISS %s: %s; %s\n", name.c_str(), miss->reason, r.message());
            if (miss->steps >= 0) {
                EXPECT_TRUE(vk_vs_sw_check_near(run, s.cls, miss->steps, name.c_str()));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, VkVsSw, ::testing::Values(1, 4));

//---- edge cases -------------------------------------------------------------------------------------------

// A 15-bit page at (512, 0) whose texel (u, v) is 0x0400 | u | v << 5 (never 0).
std::vector<uint16_t> counting_page(void)
{
    std::vector<uint16_t> v(kWords, 0);
    for (int32_t y = 0; y < 256; y++)
        for (int32_t x = 0; x < 256; x++)
            v[static_cast<size_t>(y) * 1024 + 512 + static_cast<size_t>(x)] =
                static_cast<uint16_t>(0x0400 | (x & 31) | ((y & 31) << 5) | ((x >> 5) << 11));
    return v;
}
constexpr uint32_t kPage15 = 0x0008 | (2u << 7);

uint16_t texel(int32_t u, int32_t v)
{
    return static_cast<uint16_t>(0x0400 | (u & 31) | ((v & 31) << 5) | ((u >> 5) << 11));
}

class VkDrawScaled : public VkHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(VkDrawScaled, FlippedSpritesSampleFromTheFarTexelDown)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const std::vector<uint16_t> page = counting_page();
    const VkSwRun run = vk_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.draw_textured_rect_scaled(100, 100, 8, 1, 15, 3, 7, 4, 0, 0, kPage15);   // flipped
            b.draw_textured_rect_scaled(100, 110, 8, 1, 7, 3, 15, 4, 0, 0, kPage15);   // not flipped
        },
        page);
    for (int32_t i = 0; i < 8; i++) {
        EXPECT_EQ(run.vk[100 * 1024 + 100 + i], texel(15 - i, 3)) << "flipped: u1 + 1 .. u0, pixel " << i;
        EXPECT_EQ(run.vk[110 * 1024 + 100 + i], texel(7 + i, 3)) << "unflipped: u0 .. u1 - 1, pixel " << i;
    }
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::exact, "vk_edge_flipped"));
}

TEST_P(VkDrawScaled, TexturedDrawsSeeWhatTheGpuDrewIntoTheirPage)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const VkSwRun run = vk_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.draw_flat_rect(512, 0, 32, 32, 0x1CE7);                        // drawn on the GPU only
            b.draw_textured_rect(100, 100, 16, 16, 4, 4, 0, 0, kPage15);     // samples it
        },
        counting_page());
    EXPECT_EQ(run.vk[100 * 1024 + 100], 0x1CE7);
    EXPECT_EQ(run.vk[115 * 1024 + 115], 0x1CE7);
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::exact, "vk_edge_pack_before_sampling"));
}

TEST_P(VkDrawScaled, OverlappingSemiTransparentTrianglesBlendInOrder)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const VkSwRun run = vk_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.draw_flat_rect(0, 0, 64, 64, 0x3DEF);
            b.set_semi_transparency(1, 0);   // B/2 + F/2: the order shows in the result
            b.draw_textured_rect(8, 8, 32, 32, 0, 0, 0, 0, kPage15);
            b.draw_textured_rect(16, 16, 32, 32, 40, 40, 0, 0, kPage15);
            b.set_semi_transparency(0, 0);
        },
        counting_page());
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::lsb, "vk_edge_semi_order"));
}

TEST_P(VkDrawScaled, MaskCheckWithSetLeavesTheFirstDrawsPixels)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const VkSwRun run = vk_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.set_mask_bits(1, 1);
            b.draw_flat_rect(10, 10, 20, 20, 0x001F);
            b.draw_flat_rect(10, 10, 20, 20, 0x7C00);
            b.draw_textured_rect(10, 10, 20, 20, 0, 0, 0, 0, kPage15);
            b.set_mask_bits(0, 0);
        });
    EXPECT_EQ(run.vk[15 * 1024 + 15], 0x801F);
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::exact, "vk_edge_mask_check_set"));
}

TEST_P(VkDrawScaled, AZeroLengthLineDrawsOnePixel)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const VkSwRun run = vk_vs_sw_run([](const GpuRenderBackend& b) { b.draw_line(50, 40, 50, 40, 0x7FFF); });
    for (int32_t y = 38; y <= 42; y++)
        for (int32_t x = 48; x <= 52; x++)
            EXPECT_EQ(run.vk[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)],
                      (x == 50 && y == 40) ? 0x7FFF : 0)
                << x << "," << y;
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::exact, "vk_edge_zero_line"));
}

TEST_P(VkDrawScaled, ACopyPastTheRightEdgeCopiesOnlyWhatFits)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    std::vector<uint16_t> start(kWords, 0);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 64; x++) start[static_cast<size_t>(y) * 1024 + 100 + static_cast<size_t>(x)] = 0x0421;
    const VkSwRun run = vk_vs_sw_run([](const GpuRenderBackend& b) { b.copy_rect(100, 0, 1000, 0, 64, 8); }, start);
    for (const std::vector<uint16_t>* copy : {&run.vk, &run.packed}) {
        for (int32_t x = 1000; x < 1024; x++) EXPECT_EQ((*copy)[7 * 1024 + x], 0x0421) << x;
        for (int32_t x = 0; x < 40; x++) EXPECT_EQ((*copy)[7 * 1024 + x], 0) << "not wrapped: " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, VkDrawScaled, ::testing::Values(1, 4));

class VkDraw : public VkHarness {};

// The limits a triangle's texel range is drawn with: along one screen axis
// the far texel is left out, along both there is no adjustment.
TEST_F(VkDraw, TriangleTexelLimits)
{
    ASSERT_EQ(bring_up(1), 1);
    const struct {
        const char* why;
        int32_t x[3], y[3], u[3], v[3];
        float u_min, u_max, u0;
    } cases[] = {
        {"u grows along x only", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, 0, 15, 0},
        {"u grows along both axes", {0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 0, 16}, 0, 16, 0},
        {"u falls along x: the near side moves", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, 1, 16, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VK_BACKEND.draw_textured_triangle(c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1], c.v[1], c.x[2],
                                          c.y[2], c.u[2], c.v[2], 0, 0, kPage15);
        ASSERT_GE(s_tcount, 3u);
        const TexVertex& t = s_tmap[s_tbase + s_tcount - 3];
        EXPECT_EQ(t.u_min, c.u_min);
        EXPECT_EQ(t.u_max, c.u_max);
        EXPECT_EQ(t.u, c.u0);
        flush_tex_batch();
    }
}

// The textured and blend programs' own rules: palette entry 0x0000 is
// transparent and 0x8000 is black with the mask bit, B - F never goes
// below 0, a perspective weight of 0 draws affine, and bilinear filtering
// beside transparent texels keeps the opaque texel's full colour.
TEST_F(VkDraw, ProgramRules)
{
    ASSERT_EQ(bring_up(1), 1);
    std::vector<uint16_t> start(kWords, 0);
    start[480 * 1024 + 0] = 0x0000;   // palette (0, 480)
    start[480 * 1024 + 1] = 0x8000;
    start[480 * 1024 + 2] = 0x7FFF;
    start[0 * 1024 + 640] = 0x2100;   // 4-bit page (640, 0), texels 0, 0, 1, 2
    for (int32_t y = 0; y < 8; y++)   // a 15-bit page at (768, 0): one opaque texel at (3, 3)
        for (int32_t x = 0; x < 8; x++) start[static_cast<size_t>(y) * 1024 + 768 + static_cast<size_t>(x)] = 0;
    start[3 * 1024 + 768 + 3] = 0x001F;
    const VkSwRun run = vk_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.fill_rect(100, 100, 4, 1, 0x7FFF);
            b.draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 480, 0x000A);   // 4-bit page (640, 0)
            b.draw_flat_rect(200, 100, 8, 8, 0x0421);
            b.set_semi_transparency(1, 2);                                // B - F
            b.draw_flat_rect(200, 100, 8, 8, 0x7FFF);
            b.set_semi_transparency(0, 0);
            b.set_perspective_triangle(1, 0.0f, 1.0f, 1.0f);              // a weight of 0: affine
            b.draw_textured_triangle(300, 100, 0, 0, 332, 100, 32, 0, 300, 132, 0, 32, 0, 480, kPage15);
        },
        start);
    EXPECT_EQ(run.vk[100 * 1024 + 100], 0x7FFF) << "palette entry 0x0000 is transparent";
    EXPECT_EQ(run.vk[100 * 1024 + 101], 0x7FFF);
    EXPECT_EQ(run.vk[100 * 1024 + 102], 0x8000) << "0x8000 is black with the mask bit";
    EXPECT_EQ(run.vk[100 * 1024 + 103], 0x7FFF);
    EXPECT_EQ(run.vk[104 * 1024 + 204], 0x0000) << "B - F stops at 0";
    EXPECT_TRUE(vk_vs_sw_check(run, GlSwClass::edge, "vk_program_rules"));

    // Bilinear, magnified 8 times around the one opaque texel.
    std::memcpy(gpu_get_vram(), start.data(), kWords * 2);
    vk_renderer_restage_vram_after_savestate();
    VK_BACKEND.set_texture_filter(1);
    VK_BACKEND.draw_textured_rect_scaled(400, 100, 64, 64, 0, 0, 8, 8, 0, 0, 0x000C | (2u << 7));
    VK_BACKEND.set_texture_filter(0);
    EXPECT_EQ(VK_BACKEND.vram_read(400 + 3 * 8 + 4, 100 + 3 * 8 + 4), 0x001F) << "the opaque texel's centre";
    EXPECT_EQ(VK_BACKEND.vram_read(400 + 3 * 8, 100 + 3 * 8), 0x001F) << "its corner, beside transparent texels";
    EXPECT_EQ(VK_BACKEND.vram_read(400 + 2 * 8 + 4, 100 + 3 * 8 + 4), 0x0000) << "a transparent texel stays clear";
}

}  // namespace
