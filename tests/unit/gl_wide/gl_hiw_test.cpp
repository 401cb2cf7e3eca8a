// gl_hiw_test.cpp - the high-resolution window on llvmpipe: window mode
// forced through PSX_GL_MAX_DIM (never a huge surface), the displayed tile
// against the same stream drawn by a second context without the limit, the
// queue's reach and its failure path, captures, and the planner's refusals
// as the log shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_gl.h"
#include "psx_widescreen.h"
#include "vram_class.h"

namespace {

void neutral_state(const GpuRenderBackend& b)
{
    b.set_texture_filter(0);
    if (b.set_dither) b.set_dither(0);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 1);
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
}

std::vector<uint16_t> upload_pattern(int32_t w, int32_t h)
{
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint16_t>((i * 2654435761u) >> 9) & 0x7FFF;
    return v;
}

// RGBA8 texels (R in the low byte) to 15-bit colours with the mask bit from alpha.
std::vector<uint16_t> to_vram_words(const std::vector<uint32_t>& px)
{
    std::vector<uint16_t> out(px.size());
    for (size_t i = 0; i < px.size(); i++) {
        const uint32_t p = px[i];
        const uint32_t r = (p & 0xFF) >> 3, g = ((p >> 8) & 0xFF) >> 3, b = ((p >> 16) & 0xFF) >> 3;
        out[i] = static_cast<uint16_t>(r | (g << 5) | (b << 10) | ((p >> 24) >= 128 ? 0x8000 : 0));
    }
    return out;
}

class GlHiw : public GlHarness {
protected:
    // Window mode at 4x: 4096 texels do not fit a limit of 2048, a
    // 512-row band at 4x does.
    std::string bring_up_window(int32_t* ok)
    {
        setenv("PSX_GL_MAX_DIM", "2048", 1);
        const std::string out = bring_up_output(4, ok);
        start();
        return out;
    }
    void start()
    {
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(0);
        gl_coherence_reset();
        neutral_state(GL_BACKEND);
    }
};

// The rectangles-and-uploads stream and the triangle stream, 320 x 240 at (0, 0).
void stream_exact(const GpuRenderBackend& b)
{
    static const std::vector<uint16_t> px = upload_pattern(64, 40);
    b.fill_rect(0, 0, 320, 240, 0x1084);
    b.draw_flat_rect(20, 30, 100, 50, 0x7C00);
    b.vram_transfer_in(150, 60, 64, 40, px.data());
    b.set_semi_transparency(1, 1);
    b.draw_flat_rect(60, 40, 80, 80, 0x0210);
    b.set_semi_transparency(0, 0);
    b.fill_rect(250, 150, 40, 40, 0x03E0);
    static const std::vector<uint16_t> tex = upload_pattern(64, 64);
    b.vram_transfer_in(512, 0, 64, 64, tex.data());      // a texture page no tile holds
    b.vram_transfer_in(0, 480, 64, 1, tex.data());       // and its palette
    b.draw_textured_rect(200, 170, 64, 64, 0, 0, 0, 480, 0x0008);
    b.copy_rect(20, 30, 200, 150, 40, 30);     // inside the tile: the source at 4x
    b.copy_rect(600, 0, 10, 200, 30, 20);      // from columns no tile holds
    b.copy_rect(20, 30, 1000, 500, 40, 30);    // a destination wrapping past column 1023 and row 511 into the tile
}

void stream_triangles(const GpuRenderBackend& b)
{
    b.fill_rect(0, 0, 320, 240, 0x0000);
    b.draw_flat_triangle(10, 10, 300, 40, 80, 220, 0x7FFF);
    b.draw_gouraud_triangle(200, 20, 0x001F, 310, 200, 0x03E0, 120, 230, 0x7C00);
    b.draw_line(5, 235, 315, 5, 0x7C1F);
}

TEST_F(GlHiw, DisplayedTileEqualsTheFullSurfacePicture)
{
    const struct {
        const char* why;
        void (*stream)(const GpuRenderBackend&);
        GlSwClass cls;
    } cases[] = {{"rectangles, sprites, uploads and copies", stream_exact, GlSwClass::exact},
                 {"triangles and a line", stream_triangles, GlSwClass::edge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t ok = 0;
        const std::string out = bring_up_window(&ok);
        ASSERT_EQ(ok, 1) << out;
        EXPECT_NE(out.find("GL GPU pipeline ready (internal scale 4x windowed"), std::string::npos) << out;
        ASSERT_EQ(s_hiw, 1);
        HiresWindowTile* t = hiw_ensure(0, 320);   // the present asks for the displayed columns
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->x0, 0);
        EXPECT_EQ(t->x1, 320);
        c.stream(GL_BACKEND);
        flush_batches(1);
        hiw_flush_queue();
        const std::vector<uint16_t> window = to_vram_words(gl_test_read_rgba(s_hiw_t[0].fbo, 0, 0, 1280, 960));
        if (c.stream == stream_exact) {
            int32_t sprite = 0;   // the sprite really reached the tile
            for (int32_t y = 172 * 4; y < 232 * 4; y += 8)
                for (int32_t x = 202 * 4; x < 262 * 4; x += 8)
                    sprite += window[static_cast<size_t>(y) * 1280 + x] != 0x1084;
            EXPECT_GT(sprite, 0);
        }
        gl_renderer_shutdown();

        unsetenv("PSX_GL_MAX_DIM");
        ASSERT_EQ(bring_up(4), 1);
        ASSERT_EQ(s_hiw, 0);
        start();
        c.stream(GL_BACKEND);
        flush_batches(1);
        const std::vector<uint16_t> full = to_vram_words(gl_test_read_rgba(s_hr_fbo, 0, 0, 1280, 960));
        gl_renderer_shutdown();

        const std::vector<uint16_t> zero(full.size(), 0);
        const GlSwVerdict v = vram_class_judge_image(zero.data(), full.data(), window.data(), 1280, 960, c.cls);
        EXPECT_TRUE(v.ok) << v.why << " (" << v.differing << " differ)";
    }
}

// A copy whose source wraps past column 1023 and row 511 takes the tile's
// texels at the output scale: the destination repeats the source's edge
// sub-pixels exactly, for the part below row 511 and the part above it.
TEST_F(GlHiw, WrappingCopySourceIsTakenAtTheOutputScale)
{
    int32_t ok = 0;
    const std::string out = bring_up_window(&ok);
    ASSERT_EQ(ok, 1) << out;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    const GpuRenderBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 320, 240, 0x0000);
    b.fill_rect(0, 496, 320, 16, 0x0000);
    b.draw_flat_triangle(0, 0, 15, 0, 0, 17, 0x7FFF);      // copy rows 12..29 of columns 24..39
    b.draw_flat_triangle(0, 500, 15, 511, 0, 511, 0x03E0);   // copy rows 0..11
    b.copy_rect(1000, 500, 100, 100, 40, 30);
    flush_batches(1);
    hiw_flush_queue();
    const std::vector<uint32_t> px = gl_test_read_rgba(s_hiw_t[0].fbo, 0, 0, 1280, 2048);
    auto at = [&](int32_t x, int32_t y) { return px[static_cast<size_t>(y) * 1280 + x]; };
    int32_t differ = 0, edge = 0;
    for (int32_t r = 0; r < 30; r++)
        for (int32_t c = 24; c < 40; c++) {
            const int32_t src_x = c - 24, src_y = r < 12 ? 500 + r : r - 12;
            for (int32_t j = 0; j < 4; j++)
                for (int32_t i = 0; i < 4; i++) {
                    const uint32_t want = at(src_x * 4 + i, src_y * 4 + j);
                    differ += at((100 + c) * 4 + i, (100 + r) * 4 + j) != want;
                    edge += want != at(src_x * 4, src_y * 4);
                }
        }
    EXPECT_GT(edge, 0) << "the source holds sub-pixel edges";
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// A copy wider than the GPU limit allows at the output scale (600 columns
// at 2x under a limit of 1024) still reaches both tiles at the output scale:
// every destination texel repeats its source texel, sub-pixel edges included.
TEST_F(GlHiw, CopyWiderThanTheLimitReachesTheTilesAtTheOutputScale)
{
    setenv("PSX_GL_MAX_DIM", "1024", 1);
    ASSERT_EQ(bring_up(2), 1);
    start();
    ASSERT_EQ(s_hiw, 1);
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 512), nullptr);
    ASSERT_NE(hiw_ensure(512, 1024), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s_hiw_n, 2);
    const GpuRenderBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 1024, 128, 0x0000);
    b.draw_flat_triangle(0, 0, 600, 0, 0, 20, 0x7FFF);   // a slanted edge across all 600 columns
    b.copy_rect(0, 0, 0, 100, 600, 20);
    flush_batches(1);
    hiw_flush_queue();
    std::vector<uint32_t> px[2];
    for (int32_t i = 0; i < 2; i++) px[i] = gl_test_read_rgba(s_hiw_t[i].fbo, 0, 0, 1024, 256);
    auto at = [&](int32_t x, int32_t y) {   // texel at 2x of VRAM column x / 2
        const int32_t tile = x / 2 >= s_hiw_t[1].x0 ? 1 : 0;
        return px[tile][static_cast<size_t>(y) * 1024 + (x - 2 * s_hiw_t[tile].x0)];
    };
    int32_t differ = 0, edge = 0;
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 1200; x++) {
            differ += at(x, 200 + y) != at(x, y);
            edge += ((x & 1) != 0 && at(x, y) != at(x - 1, y)) || ((y & 1) != 0 && at(x, y) != at(x, y - 1));
        }
    EXPECT_GT(edge, 0) << "the source holds sub-pixel edges";
    EXPECT_EQ(differ, 0);
    unsetenv("PSX_GL_MAX_DIM");
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHiw, QueueReachAndFailedGrowth)
{
    int32_t ok = 0;
    bring_up_window(&ok);
    ASSERT_EQ(ok, 1);
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    const GpuRenderBackend& b = GL_BACKEND;

    b.set_draw_area(600, 0, 900, 511);   // outside every tile
    b.draw_flat_rect(650, 10, 50, 50, 0x7FFF);
    flush_batches(1);
    EXPECT_EQ(s_hq_n, 0) << "a draw outside every tile is not queued";

    b.set_draw_area(0, 0, 1023, 511);
    b.draw_flat_rect(10, 10, 20, 20, 0x001F);
    flush_batches(1);
    EXPECT_EQ(s_hq_n, 1);
    s_hq_fail_next = 1;   // the next growth fails: the queue is flushed and the draw queued again
    b.draw_flat_rect(40, 10, 20, 20, 0x03E0);
    flush_batches(1);
    EXPECT_EQ(s_hq_n, 1) << "the first entry was replayed, the second queued anew";
    hiw_flush_queue();
    const std::vector<uint32_t> px = gl_test_read_rgba(s_hiw_t[0].fbo, 0, 0, 320 * 4, 64 * 4);
    EXPECT_EQ(px[static_cast<size_t>(20 * 4) * 1280 + 20 * 4] & 0xFFFFFF, 0x0000F8u) << "red reached the tile";
    EXPECT_EQ(px[static_cast<size_t>(20 * 4) * 1280 + 50 * 4] & 0xFFFFFF, 0x00F800u) << "green reached the tile";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHiw, CaptureNeverExceedsTheFittedWindow)
{
    int32_t ok = 0;
    bring_up_window(&ok);
    ASSERT_EQ(ok, 1);
    int32_t ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(window_, &ww, &wh);
    int32_t cw = 0, ch = 0;
    hiw_capture_size(1280, 960, 1, &cw, &ch);
    EXPECT_LE(cw, ww);
    EXPECT_LE(ch, wh);
    EXPECT_EQ(cw * 3, ch * 4);
    hiw_capture_size(100, 80, 1, &cw, &ch);
    EXPECT_EQ(cw, 100) << "a capture smaller than the window stays";
}

TEST_F(GlHiw, FifthTileIsRefusedOnce)
{
    // At 2x under a limit of 1024 a tile spans at most 512 columns.
    setenv("PSX_GL_MAX_DIM", "1024", 1);
    ASSERT_EQ(bring_up(2), 1);
    start();
    ASSERT_EQ(s_hiw, 1);
    testing::internal::CaptureStdout();
    for (int32_t x : {0, 512, 960, 256}) EXPECT_NE(hiw_ensure(x, x + 64), nullptr) << x;
    EXPECT_EQ(s_hiw_n, 4);
    EXPECT_EQ(hiw_ensure(700, 764), nullptr);
    EXPECT_EQ(hiw_ensure(700, 764), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "vandrosel: GL high-resolution window [640,768) at 2x does not fit beside 4 tiles";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "printed once";
    EXPECT_NE(out.find("vandrosel: GL high-resolution window x=[512,576) at 2x: 128x1024 (1 MiB; 2 tiles)"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_hiw_grows, 4);
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace

namespace {

// Under the window a wide target is drawn at the output scale through the
// queue; the same entries reach the displayed tile.
TEST_F(GlHiw, WideEntriesUnderTheWindow)
{
    int32_t ok = 0;
    bring_up_window(&ok);
    ASSERT_EQ(ok, 1);
    const GpuRenderBackend& b = GL_BACKEND;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    b.wide_configure(428, 54);
    ASSERT_NE(b.wide_set_target(0), nullptr);
    b.draw_flat_rect(-40, 10, 100, 8, 0x001F);   // the left margin and into the 4:3 area
    flush_batches(1);
    ASSERT_EQ(s_hq_n, 1);
    EXPECT_EQ(s_hq[0].wide_fbo, g_wide_cur);
    EXPECT_EQ(s_hq[0].xoff, 54);

    // An entry whose drawing area runs past row 511 is cut there.
    b.set_draw_area(0, 500, 1023, 511);
    s_area_y2 = 700;
    const float v[6 * 3] = {};
    HiresQueuedDraw* e = hiw_wide_set(hiw_enqueue(HIQ_KIND_GEO, v, 3, 6), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scissor[1], 500);
    EXPECT_EQ(e->scissor[3], 12);
    s_hq_n--;   // the empty entry is not drawn
    s_area_y2 = 511;

    std::vector<uint32_t> row(428 * 4 * 40);
    ASSERT_EQ(b.render_wide_display(row.data(), 428 * 4 * 4, 0, 10, 8), 428 * 4 * 32);
    EXPECT_EQ(row[static_cast<size_t>(4) * 428 * 4 + (54 - 30) * 4], 0xFFF80000u) << "the margin, at 4x";
    const std::vector<uint32_t> tile = gl_test_read_rgba(s_hiw_t[0].fbo, 0, 40, 1280, 32);
    EXPECT_EQ(tile[static_cast<size_t>(4) * 1280 + 30 * 4] & 0xFFFFFF, 0x0000F8u) << "the tile";
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
