// gl_pgxp_test.cpp - precision-geometry depth on the GPU: the switches and
// tunables, seam widths and widening (pure), which triangles are tested, the
// clears a depth jump forces, and a far triangle hidden by an earlier batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "gl_test_support.h"
#include "gpu/gpu.h"

namespace {

TEST(GlPgxpSettings, SwitchesTunablesAndSeamWidths)
{
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_color_perspective(0);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(7), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-3), 0);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(1), 1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-3), 1);   // depth still wants precise data
    gl_renderer_set_pgxp_depth(0);

    setenv("PSX_PGXP_DEPTH_TOL", "0.9", 1);
    setenv("PSX_PGXP_SEAM_PX", "-1", 1);
    pgxp_tunables_forget();
    EXPECT_FLOAT_EQ(pgxp_depth_tol(), 0.5f);
    EXPECT_FLOAT_EQ(pgxp_seam_px(), 0.0f);
    EXPECT_FLOAT_EQ(pgxp_depth_near(), 1024.0f);
    unsetenv("PSX_PGXP_DEPTH_TOL");
    unsetenv("PSX_PGXP_SEAM_PX");
    pgxp_tunables_forget();

    struct Case {
        int32_t seam, scale;
        float   width;
    };
    const Case cases[] = {{1, 1, 0.0f}, {2, 1, 0.0f}, {1, 4, 0.25f}, {2, 4, 0.5f}, {0, 4, 0.0f}};
    for (const Case& c : cases) {
        gl_renderer_set_pgxp_seam(c.seam);
        s_out_scale = c.scale;
        EXPECT_FLOAT_EQ(pgxp_seam_width(), c.width) << "mode " << c.seam << " at " << c.scale << "x";
    }
    gl_renderer_set_pgxp_seam(0);
    s_out_scale = 1;
}

TEST(GlPgxpSeams, WideningMovesEdgesOutward)
{
    // A right triangle: each edge moves out by the width.
    float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, w[9];
    ASSERT_EQ(seam_expand(x, y, 0.5f, w), 1);
    EXPECT_NEAR(y[0], -0.5f, 1e-5f);   // the top edge y = 0 moved to -0.5
    EXPECT_NEAR(x[0], -0.5f, 1e-5f);   // the left edge x = 0 moved to -0.5
    for (int32_t k = 0; k < 3; k++) EXPECT_NEAR(w[3 * k] + w[3 * k + 1] + w[3 * k + 2], 1.0f, 1e-5f);
    float z[3] = {100, 200, 300};
    seam_sz(w, z);
    EXPECT_GE(z[0], 1.0f);
    EXPECT_LE(z[2], 65535.0f);
    // Degenerate and zero-width triangles are left alone.
    float dx[3] = {0, 5, 10}, dy[3] = {0, 0, 0};
    EXPECT_EQ(seam_expand(dx, dy, 0.5f, w), 0);
    float ex[3] = {0, 10, 0}, ey[3] = {0, 0, 10};
    EXPECT_EQ(seam_expand(ex, ey, 0.0f, w), 0);
    EXPECT_EQ(ex[1], 10.0f);
}

class GlPgxp : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s_dither_mode = 0;
        ASSERT_EQ(bring_up(1), 1);
        const auto& t = *gl_backend_get();
        t.set_draw_area(0, 0, 1023, 511);
        t.set_semi_transparency(0, 0);
        t.set_mask_bits(0, 0);
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
    }
    void TearDown() override
    {
        gl_renderer_set_pgxp_depth(0);
        GlHarness::TearDown();
    }
    // A precise flat triangle at (x, y) with all three depths z.
    static void tri(int32_t x, int32_t y, float z0, float z1, float z2, uint16_t colour)
    {
        const auto& t = *gl_backend_get();
        t.set_precise_triangle(1, x << 16, y << 16, (x + 40) << 16, y << 16, x << 16, (y + 40) << 16);
        t.set_depth_triangle(1, z0, z1, z2);
        t.draw_flat_triangle(x, y, x + 40, y, x, y + 40, colour);
    }
};

TEST_F(GlPgxp, NearValueAndJumpClears)
{
    uint64_t tris = 0, clears = 0, reasons[5] = {};
    tri(0, 0, 1000, 2000, 3000, 0x001F);   // below the near value: not tested
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_EQ(tris, 0u);
    EXPECT_EQ(s_fb_depth, 0);
    tri(0, 0, 1024, 2000, 3000, 0x001F);   // tested; the pending clear (reason 0) runs first
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_EQ(tris, 1u);
    EXPECT_EQ(clears, 1u);
    EXPECT_EQ(s_fb_depth, 1);

    tri(0, 0, 1000, 1000, 1000, 0x001F);   // below near: untested, no average kept
    tri(0, 0, 1100, 1100, 1100, 0x001F);   // average 1100
    tri(0, 0, 5195, 5195, 5195, 0x001F);   // 4095 farther: no clear
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    EXPECT_EQ(reasons[3], 0u);
    tri(0, 0, 1100, 1100, 1100, 0x001F);   // nearer never clears
    tri(0, 0, 5196, 5196, 5196, 0x001F);   // 4096 farther: a reason-3 clear
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    EXPECT_EQ(reasons[3], 1u);
    EXPECT_EQ(reasons[0], 1u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPgxp, SeamsWidenOnlyDepthTestedTrianglesAboveOneScale)
{
    uint64_t seams = 0, before = 0;
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &before);
    gl_renderer_set_pgxp_seam(2);
    tri(0, 0, 2000, 2000, 2000, 0x001F);   // 1x: no width
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    EXPECT_EQ(seams, before);
    s_out_scale = 4;                       // what the seam width reads
    tri(0, 0, 2000, 2000, 2000, 0x001F);
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    EXPECT_EQ(seams, before + 1);
    EXPECT_NEAR(s_fb[s_fb_n - 3].x, -0.5f, 1e-4f);   // the corner moved out by half a pixel each way
    EXPECT_NEAR(s_fb[s_fb_n - 3].y, -0.5f, 1e-4f);
    // A textured one: the texture coordinates follow the corners outward.
    const auto& t = *gl_backend_get();
    t.set_precise_triangle(1, 0, 0, 40 << 16, 0, 0, 40 << 16);
    t.set_depth_triangle(1, 2000, 2000, 2000);
    t.draw_textured_triangle(0, 0, 0, 0, 40, 0, 40, 0, 0, 40, 0, 40, 0, 480, 0x0108);
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    EXPECT_EQ(seams, before + 2);
    EXPECT_NEAR(s_tb[s_tb_n - 3].x, -0.5f, 1e-4f);
    EXPECT_NEAR(s_tb[s_tb_n - 3].u, -0.5f, 1e-3f);   // u = x on this triangle
    EXPECT_NEAR(s_tb[s_tb_n - 3].v, -0.5f, 1e-3f);
    s_out_scale = 1;
    flush_batches(1);
    gl_renderer_set_pgxp_seam(0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPgxp, AFarTriangleInALaterBatchIsHidden)
{
    const auto& t = *gl_backend_get();
    tri(100, 100, 2000, 2000, 2000, 0x001F);   // near, red
    flush_batches(1);
    tri(100, 100, 3000, 3000, 3000, 0x03E0);   // far, green: behind the first batch
    flush_batches(1);
    tri(200, 100, 3000, 3000, 3000, 0x03E0);   // two at one depth in one batch:
    tri(200, 100, 3000, 3000, 3000, 0x7C00);   // same batch: submission order wins
    flush_batches(1);
    t.set_draw_area(0, 0, 1023, 511);
    gl_renderer_sync_cpu();
    const uint16_t* vram = gpu_get_vram();
    EXPECT_EQ(vram[105 * 1024 + 105] & 0x7FFF, 0x001F);
    EXPECT_EQ(vram[105 * 1024 + 205] & 0x7FFF, 0x7C00);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPgxp, TriangleLogRunsWhileItsSwitchFileExists)
{
    const std::string path = ::testing::TempDir() + "gl_pgxp_tri.log";
    std::remove(path.c_str());
    std::remove((path + ".on").c_str());
    setenv("PSX_PGXP_TRI_LOG", path.c_str(), 1);
    pgxp_tri_log_forget();
    tri(0, 0, 2000, 2000, 2000, 0x001F);   // no switch file: nothing written
    EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr);
    std::FILE* on = std::fopen((path + ".on").c_str(), "w");
    ASSERT_NE(on, nullptr);
    std::fclose(on);
    gl_renderer_set_pgxp_depth(1);         // a clear is pending: "C" first
    tri(0, 0, 2000, 2000, 2000, 0x001F);
    pgxp_tri_log_forget();                 // closes (flushes) the log
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "C\n");
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "G 1 -1 1 0.000 0.000 2000.0 40.000 0.000 2000.0 0.000 40.000 2000.0 area 0 0 1023 511\n");
    std::fclose(f);
    unsetenv("PSX_PGXP_TRI_LOG");
    std::remove(path.c_str());
    std::remove((path + ".on").c_str());
}

}  // namespace
