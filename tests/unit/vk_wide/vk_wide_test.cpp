// vk_wide_test.cpp - the Vulkan renderer's native-wide surfaces on lavapipe:
// their life, clears, limits and read-back, and a widescreen stream drawn
// into them against the software rasteriser's own wide surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "vk_test_support.h"
#include "vk_vs_sw.h"

using namespace vkr;

namespace {

// Drives the wide surfaces through the backend table in the order they need: wide_configure sets
// width and margin, wide_set_target or a clear picks the surface of a base, and
// render_wide_display reads it back. Widths and margins are given in unscaled pixels, while
// read-back coordinates are scaled. The tests compare pixels and also watch renderer globals such
// as s_wide_img, s_wide_cur and the pass counters. The last test sends one stream through the
// software and Vulkan tables and judges the two surfaces against each other.
constexpr size_t kWords = 1024u * 512u;

class VkWide : public VkHarness {
protected:
    // The surface of a base read back as 15-bit words (each 8-bit channel >> 3).
    std::vector<uint16_t> read_surface(const GpuRenderBackend& b, int32_t base, int32_t w, int32_t h)
    {
        std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        // The stride is in bytes and the return value counts pixels. A refused read returns 0 and
        // leaves the zeros, which is reported here rather than passing as a black picture.
        EXPECT_EQ(b.render_wide_display(px.data(), w * 4, base, 0, h), w * h);
        std::vector<uint16_t> out(px.size());
        for (size_t i = 0; i < px.size(); i++) {
            const uint32_t p = px[i];
            // Red sits in bits 16 to 23 of the source but in the low five bits of the result, so
            // the ends swap: 0xFF00FF00, full green, becomes 0x03E0.
            out[i] = static_cast<uint16_t>(((p >> 19) & 31) | (((p >> 11) & 31) << 5) | (((p >> 3) & 31) << 10));
        }
        return out;
    }
};

TEST_F(VkWide, ConfigurationKeepsOrFreesTheSurfaces)
{
    ASSERT_EQ(bring_up(1), 1);
    EXPECT_EQ(gr_wide_supported(), 1);
    // 428 is the 320-pixel view plus two margins of 54.
    VK_BACKEND.wide_configure(428, 54);
    GpuWideSurface* handles[4];
    for (int32_t i = 0; i < 4; i++) handles[i] = VK_BACKEND.wide_set_target(i * 256);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_NE(handles[i], nullptr);
        for (int32_t k = 0; k < i; k++) EXPECT_NE(handles[i], handles[k]) << "one handle per slot";
    }
    EXPECT_EQ(VK_BACKEND.wide_set_target(900), nullptr) << "a fifth base finds no slot";
    // A refused target also deselects the previous one, so later drawing does not land in the
    // surface of base 768.
    EXPECT_EQ(s_wide_cur, -1);
    VkImage before[4];
    // All four images exist by now, so unchanged handles afterwards show that the surfaces were
    // kept.
    std::memcpy(before, s_wide_img, sizeof before);
    VK_BACKEND.wide_configure(428, 54);
    VK_BACKEND.wide_configure(428, 60);   // a new margin alone keeps them
    EXPECT_EQ(std::memcmp(before, s_wide_img, sizeof before), 0);
    EXPECT_EQ(s_wide_offset, 60);
    VK_BACKEND.wide_configure(480, 80);
    for (VkImage img : s_wide_img) EXPECT_EQ(img, VK_NULL_HANDLE) << "a new width frees all four";
    VK_BACKEND.wide_configure(0, 0);
    EXPECT_EQ(s_wide_w, 0);
    EXPECT_EQ(VK_BACKEND.wide_set_target(0), nullptr) << "wide rendering off";
}

TEST_F(VkWide, MarginClearsAndTheirLimits)
{
    ASSERT_EQ(bring_up(2), 1);
    VK_BACKEND.wide_configure(400, 0);
    EXPECT_EQ(VK_BACKEND.wide_clear_margins(0, 0, 240, 0x001F, 3), 0) << "no margins";
    VK_BACKEND.wide_configure(400, 40);
    // Fills the whole surface with white first, so that the margin clear's exact borders can be
    // seen.
    VK_BACKEND.wide_clear(0, 0, 512, 0x7FFF);
    const uint32_t clears = s_perf_cur.wclr;
    // The last argument selects the sides, 3 for both and 0 for none. The mask bit in 0x801F is
    // not part of the expected words, because read_surface keeps the colour channels alone.
    EXPECT_EQ(VK_BACKEND.wide_clear_margins(0, 10, 20, 0x801F, 3), 1);
    EXPECT_EQ(s_perf_cur.wclr, clears + 1) << "both margins in one clear";
    EXPECT_EQ(VK_BACKEND.wide_clear_margins(0, 10, 20, 0x001F, 0), 0) << "no side asked";
    const std::vector<uint16_t> s = read_surface(VK_BACKEND, 0, 800, 1024);
    // Takes scaled coordinates. At 2x the margins of 40 are columns 0 to 79 and 720 to 799, and
    // the band of 20 rows from 10 is rows 20 to 59.
    auto at = [&](int32_t x, int32_t y) { return s[static_cast<size_t>(y) * 800 + static_cast<size_t>(x)]; };
    EXPECT_EQ(at(0, 20), 0x001F);
    EXPECT_EQ(at(79, 59), 0x001F);
    EXPECT_EQ(at(80, 40), 0x7FFF) << "the 4:3 part untouched";
    EXPECT_EQ(at(720, 40), 0x001F);
    EXPECT_EQ(at(799, 40), 0x001F);
    EXPECT_EQ(at(0, 19), 0x7FFF) << "above the band";
    EXPECT_EQ(at(0, 60), 0x7FFF) << "below the band";
    // Two margins of 200 use up the whole width of 400 and leave no view between them.
    VK_BACKEND.wide_configure(400, 200);
    EXPECT_EQ(VK_BACKEND.wide_clear_margins(0, 0, 10, 0x001F, 3), 0) << "margins covering the whole surface";
}

TEST_F(VkWide, ReadBackLimits)
{
    ASSERT_EQ(bring_up(1), 1);
    VK_BACKEND.wide_configure(300, 10);
    VK_BACKEND.wide_clear(0, 0, 512, 0x03E0);
    // The fill value marks pixels the read-back did not touch.
    std::vector<uint32_t> px(300u * 512u, 0x12345678u);
    // Rows 500 to 511 exist, so 12 of the 40 asked for are written and px[12 * 300] is the first
    // pixel after them.
    EXPECT_EQ(VK_BACKEND.render_wide_display(px.data(), 300 * 4, 0, 500, 40), 300 * 12) << "rows past 512 cut";
    EXPECT_EQ(px[12u * 300u], 0x12345678u) << "nothing written below them";
    // The five bits of green, 31, widen to 255, and alpha comes back opaque.
    EXPECT_EQ(px[0], 0xFF00FF00u);
    EXPECT_EQ(VK_BACKEND.render_wide_display(px.data(), 299 * 4, 0, 0, 10), 0) << "a stride below a row refused";
    EXPECT_EQ(VK_BACKEND.render_wide_display(px.data(), 300 * 4, 256, 0, 10), 0) << "no surface for the base";
}

TEST_F(VkWide, TheFifthBaseDrawsIntoVramOnly)
{
    ASSERT_EQ(bring_up(1), 1);
    VK_BACKEND.wide_configure(400, 40);
    for (int32_t i = 0; i < 4; i++) ASSERT_NE(VK_BACKEND.wide_set_target(i * 100), nullptr);
    ASSERT_EQ(VK_BACKEND.wide_set_target(600), nullptr);
    // Taken after the targets are set, so a difference can come from the triangle alone.
    const uint32_t passes = s_perf_cur.wide;
    VK_BACKEND.draw_flat_triangle(600, 0, 700, 0, 600, 100, 0x001F);
    EXPECT_EQ(VK_BACKEND.vram_read(610, 10), 0x001F);
    EXPECT_EQ(s_perf_cur.wide, passes) << "no wide pass";
}

// A widescreen frame: a backdrop across the 4:3 view, geometry reaching into
// both margins, a sprite, a semi-transparent triangle and a clear of the
// margins, on the surface of base 0 at an offset of 48.
void widescreen_stream(const GpuRenderBackend& b)
{
    // 416 is 320 plus two margins of 48, so x = -40 falls on surface column 8 and x = 360 on
    // column 408.
    b.wide_configure(416, 48);
    b.wide_set_view(1, 0, 0, 0);
    b.wide_set_target(0);
    b.draw_flat_rect(0, 0, 320, 240, 0x0842);                             // the backdrop: the whole surface
    b.draw_flat_triangle(-40, 20, 100, 30, -20, 200, 0x7C1F);             // into the left margin
    // Into the right margin; its colours grow down the edges (a falling
    // gradient would meet the software rasteriser's step rule, not lsb).
    b.draw_gouraud_triangle(250, 40, 0x0000, 360, 40, 0x0000, 300, 220, 0x7C1F);
    b.draw_textured_rect(120, 100, 64, 64, 0, 0, 0, 480, kVramRandom15);
    b.set_semi_transparency(1, 1);
    b.draw_flat_triangle(100, 150, 200, 150, 150, 230, 0x1084);
    // Switched off again so that blending does not carry over into what follows.
    b.set_semi_transparency(0, 0);
    // Clears the margins in rows 230 to 239. It has to follow the backdrop, which covers the
    // margins too and would paint over it.
    b.wide_clear_margins(0, 230, 10, 0x0010, 3);
}

TEST_F(VkWide, AWidescreenStreamAgreesWithTheSoftwareSurfaces)
{
    ASSERT_EQ(bring_up(1), 1);
    const std::vector<uint16_t> start = vram_textured_start();
    // Software: its own wide surfaces beside VRAM.
    std::memcpy(gpu_get_vram(), start.data(), kWords * 2);
    // Each table starts from the same neutral state and the same VRAM, so differences come from
    // the drawing itself.
    vram_streams_neutral_state(SW_BACKEND);
    widescreen_stream(SW_BACKEND);
    const std::vector<uint16_t> sw = read_surface(SW_BACKEND, 0, 416, 240);
    // Wide rendering is turned off after the surface has been read, as a width of 0 gives the
    // surfaces up.
    SW_BACKEND.wide_configure(0, 0);
    // Vulkan.
    std::memcpy(gpu_get_vram(), start.data(), kWords * 2);
    vram_streams_neutral_state(VK_BACKEND);
    // The start was copied straight into the CPU array, so the textured rectangle would sample old
    // words without this upload.
    vk_renderer_restage_vram_after_savestate();
    widescreen_stream(VK_BACKEND);
    const std::vector<uint16_t> vk = read_surface(VK_BACKEND, 0, 416, 240);
    // Row 10 lies above the triangles, and columns 2 and 413 lie in the margins 0 to 47 and 368 to
    // 415, so the backdrop is all that can be there.
    EXPECT_EQ(vk[10u * 416u + 2u], 0x0842) << "the backdrop reaches the left margin";
    EXPECT_EQ(vk[10u * 416u + 413u], 0x0842) << "and the right one";
    // Stands for the surface before drawing, the role the starting VRAM has in a whole-VRAM
    // comparison.
    const std::vector<uint16_t> zero(vk.size(), 0);
    const GlSwVerdict v = vram_class_judge_image(zero.data(), sw.data(), vk.data(), 416, 240, GlSwClass::lsb);
    EXPECT_TRUE(v.ok) << v.why << " (" << v.differing << " of " << v.written << " differ)";
}

}  // namespace
