// gl_textured_test.cpp - textured primitives on the GPU: rectangle and
// triangle limits (pure), the textured batch's keys, reasons, capacity and
// sites, texel fetch through the palette and the modulation on llvmpipe, the
// filtered sampling modes and texture LOD against golden hashes of their
// llvmpipe pictures, and GL against software over textured streams at 1x
// and 4x and on the 2x to 4x scaled surface.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "gpu/gpu.h"

namespace {

uint64_t site_count(int32_t flat, int32_t site)
{
    for (int32_t i = 0; i < GL_SITE_HALF; i++) {
        const GlBatchSite& e = s_batch_sites[(flat ? GL_SITE_HALF : 0) + i];
        if (e.site == site) return e.count;
    }
    return 0;
}

//---- pure: limits -----------------------------------------------------------------------------------

TEST(GlTexLimits, Rectangles)
{
    struct Case {
        int32_t a0, a1, lo, hi;
    };
    const Case cases[] = {
        {240, 256, 240, 255},   // sprite u = 240, width 16
        {0, 16, 0, 15},
        {20, 4, 5, 20},         // mirrored: limits (u1 + 1, u0)
        {7, 7, 7, 7},
        {250, 270, 0, 255},     // crosses a 256 boundary: the whole range
    };
    for (const Case& c : cases) {
        int32_t lo = -1, hi = -1;
        tex_rect_limits(c.a0, c.a1, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.a0 << ".." << c.a1;
        EXPECT_EQ(hi, c.hi) << c.a0 << ".." << c.a1;
    }
}

TEST(GlTexLimits, TriangleGradients)
{
    struct Case {
        const char* what;
        int32_t     x[3], y[3], u[3];
        int32_t     lo, hi, shifted;
    };
    const Case cases[] = {
        {"u grows to the right, dU/dy 0", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, 0, 15, 0},
        {"mirrored", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, 1, 16, 1},
        {"rotated: both derivatives", {0, 16, 0}, {0, 0, 16}, {0, 16, 8}, 0, 16, 0},
        {"degenerate", {0, 8, 16}, {0, 0, 0}, {0, 8, 16}, 0, 16, 0},
    };
    for (const Case& c : cases) {
        int32_t u[3] = {c.u[0], c.u[1], c.u[2]}, lo = -1, hi = -1;
        const int32_t shifted = tex_tri_limits(c.x, c.y, u, 0, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.what;
        EXPECT_EQ(hi, c.hi) << c.what;
        EXPECT_EQ(shifted, c.shifted) << c.what;
        if (c.shifted) {
            EXPECT_EQ(u[0], c.u[0] + 1) << c.what;
        }
    }
}

//---- the batch and the texel program with a context --------------------------------------------------

constexpr uint32_t kPage4 = 0x0008 | (0u << 7);   // 4-bit page at (512, 0)
constexpr uint32_t kPage15 = 0x0008 | (2u << 7);  // 15-bit page at (512, 0)

class GlTex : public GlHarness {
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
        t.set_texture_window(0);
        t.set_color_modulation(128, 128, 128, 0);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(0);
        flush_batches(1);
        std::memset(s_batch_sites, 0, sizeof s_batch_sites);
        std::memset(s_batch_reason, 0, sizeof s_batch_reason);
    }
    static void tri(const GpuRenderBackend& t) { t.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, kPage15); }
};

TEST_F(GlTex, CapacityKeysAndDrawnAlone)
{
    const auto& t = *gl_backend_get();
    for (int32_t i = 0; i < 2729; i++) tri(t);
    EXPECT_EQ(s_tb_n, 8187);
    tri(t);   // 8,187 take one more
    EXPECT_EQ(s_tb_n, 8190);
    EXPECT_EQ(site_count(0, 4973), 0u);
    tri(t);   // 8,190 (above 8,187) flush first
    EXPECT_EQ(site_count(0, 4973), 1u);
    EXPECT_EQ(s_batch_reason[6], 1u);
    EXPECT_EQ(s_tb_n, 3);

    // Window-only differences share the batch with twin batching on and check-mask off.
    gl_renderer_set_texture_window_batching(1);
    t.set_texture_window(0x1F | (3 << 10));
    tri(t);
    EXPECT_EQ(s_tb_n, 6);
    gl_renderer_set_texture_window_batching(0);
    t.set_texture_window(0x0F);   // keys are the batch's first triangle's
    tri(t);
    EXPECT_EQ(s_batch_reason[5], 1u);
    EXPECT_EQ(s_tb_n, 3);
    gl_renderer_set_texture_window_batching(1);
    t.set_mask_bits(0, 1);
    tri(t);
    t.set_texture_window(0x1F);
    tri(t);
    EXPECT_EQ(s_batch_reason[5], 2u);   // check-mask on: the window splits again
    t.set_mask_bits(0, 0);
    t.set_texture_window(0);

    // A semi-transparent triangle without a bank is drawn alone.
    tri(t);
    t.set_semi_transparency(1, 1);
    tri(t);
    EXPECT_EQ(s_batch_reason[0], 1u);
    EXPECT_EQ(site_count(0, 5033), 1u);
    EXPECT_EQ(s_tb_n, 0);
    t.set_semi_transparency(0, 0);

    // An untextured primitive flushes the textured batch first (4637), and back (4938).
    tri(t);
    t.draw_flat_triangle(0, 0, 5, 0, 0, 5, 0x1234);
    EXPECT_EQ(site_count(0, 4637), 1u);
    tri(t);
    EXPECT_EQ(site_count(1, 4938), 1u);

    // The diagnostics read the same counters and table.
    GlBatchDiag d{};
    EXPECT_EQ(gl_renderer_batch_diag(&d), s_batch_total);
    EXPECT_EQ(d.reason[6], 1u);
    EXPECT_EQ(d.reason[0], 1u);
    int32_t sites[GL_SITE_HALF];
    uint64_t counts[GL_SITE_HALF];
    const int32_t n = gl_renderer_batch_sites(0, sites, counts, GL_SITE_HALF);
    bool saw_alone = false;
    for (int32_t i = 0; i < n; i++) saw_alone |= sites[i] == 5033 && counts[i] == 1;
    EXPECT_TRUE(saw_alone);
    EXPECT_EQ(gl_renderer_batch_sites(0, sites, counts, 0), 0);
    EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 1), 1);
    uint64_t all = 0, textured = 0;
    gl_renderer_scene_prim_counts(&all, &textured);
    double share = 0.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), all);
    EXPECT_GT(textured, 2730u);
    EXPECT_NEAR(share, static_cast<double>(textured) / static_cast<double>(all), 1e-12);
    // No frame-performance aggregate is kept: the record is zeroed, no samples.
    double agg[GL_PERF_AGGREGATE_FIELDS];
    for (double& v : agg) v = 7.0;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, agg), 0);
    for (double v : agg) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(1, nullptr), 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// One 4 x 1 sprite from a 4-bit page through a palette at (0, 480), read
// back from the GPU copy.
TEST_F(GlTex, PaletteTexelsAndModulation)
{
    const auto& t = *gl_backend_get();
    uint16_t* vram = gpu_get_vram();
    // Texels 0, 1, 2, 3 at (512, 0); palette: 0 -> 0x0000 (transparent),
    // 1 -> 0x8000 (black with STP), 2 -> 0x0007 (red 7), 3 -> 0x001F.
    vram[512] = 0x3210;
    vram[480 * 1024 + 0] = 0x0000;
    vram[480 * 1024 + 1] = 0x8000;
    vram[480 * 1024 + 2] = 0x0007;
    vram[480 * 1024 + 3] = 0x001F;
    for (int32_t x = 0; x < 8; x++) vram[100 * 1024 + 100 + x] = 0x7FFF;   // the background
    gl_coherence_reset();
    t.draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 480, kPage4);
    t.set_color_modulation(255, 255, 255, 0);
    t.draw_textured_rect(104, 100, 4, 1, 0, 0, 0, 480, kPage4);
    gl_renderer_sync_cpu();
    const uint16_t* row = vram + 100 * 1024 + 100;
    EXPECT_EQ(row[0], 0x7FFF);   // palette 0x0000: discarded
    EXPECT_EQ(row[1], 0x8000);   // black with STP: the mask bit
    EXPECT_EQ(row[2], 0x0007);   // modulation 128 leaves the texel as it is
    EXPECT_EQ(row[3], 0x001F);
    EXPECT_EQ(row[6], 0x000E);   // 255 doubles
    EXPECT_EQ(row[7], 0x001F);   // and saturates
    EXPECT_EQ(gl_test_errors(), 0u);
}

//---- GL against software ----------------------------------------------------------------------------

class GlTexVsSw : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlTexVsSw, TexturedStreams)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const std::vector<uint16_t> start = vram_textured_start();
    for (const VramStream* sp : vram_stream_group("tex")) {
        const VramStream& s = *sp;
        const GlSwRun run = gl_vs_sw_run(s.run, start);
        const std::string name = std::string("gl_tex_") + s.name + "_" + std::to_string(GetParam()) + "x";
        EXPECT_TRUE(gl_vs_sw_check(run, s.cls, name.c_str()));
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlTexVsSw, ::testing::Values(1, 4));

// At 2x to 4x the scaled surface against the software rasteriser's own
// scaled buffer; the textures are uploaded first so both surfaces hold them.
class GlTexScaledVsSw : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlTexScaledVsSw, TexturedStreamsOnTheScaledSurface)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const std::vector<uint16_t> start = vram_textured_start();
    for (const VramStream* sp : vram_stream_group("tex")) {
        const VramStream& s = *sp;
        const GlSwScaledRun run = gl_vs_sw_run_scaled(s.run, start);
        const std::string name = std::string("gl_tex_") + s.name + "_scaled_" + std::to_string(GetParam()) + "x";
        EXPECT_TRUE(gl_vs_sw_check_scaled(run, s.cls, name.c_str()));
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlTexScaledVsSw, ::testing::Values(2, 3, 4));

//---- filtered sampling and LOD ------------------------------------------------------------------------

// FNV-1a over the scaled surface's RGBA words of the native rectangle (0, 0)
// to (w, h).
uint64_t surface_hash(int32_t w, int32_t h)
{
    const std::vector<uint32_t> px = gl_test_read_rgba(s_hr_fbo, 0, 0, w * s_out_scale, h * s_out_scale);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t p : px)
        for (int i = 0; i < 4; i++) hash = (hash ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return hash;
}

// A precise textured triangle (whole-pixel corners in 16.16).
void precise_tri(const GpuRenderBackend& b, const int32_t (&xy)[6], const int32_t (&uv)[6])
{
    b.set_precise_triangle(1, xy[0] << 16, xy[1] << 16, xy[2] << 16, xy[3] << 16, xy[4] << 16, xy[5] << 16);
    b.draw_textured_triangle(xy[0], xy[1], uv[0], uv[1], xy[2], xy[3], uv[2], uv[3], xy[4], xy[5], uv[4], uv[5], 0,
                             480, kVramRandom15);
}

// The random 15-bit texture magnified (32 x 32 texels over 128 x 128 pixels)
// and minified (160 x 160 texels over 40 x 40 pixels), as precise triangles
// at 2x; returns the picture's hash.
uint64_t filtered_scene(int32_t filter, int32_t lod)
{
    const std::vector<uint16_t> start = vram_textured_start();
    std::memcpy(gpu_get_vram(), start.data(), start.size() * sizeof(uint16_t));
    gl_coherence_reset();
    const GpuRenderBackend& b = GL_BACKEND;
    b.set_texture_filter(filter);
    gl_renderer_set_texture_lod(lod, 4);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 1);
    b.set_draw_area(0, 0, 1023, 511);
    b.fill_rect(0, 0, 256, 160, 0);
    precise_tri(b, {8, 8, 136, 8, 8, 136}, {40, 40, 72, 40, 40, 72});
    precise_tri(b, {136, 8, 136, 136, 8, 136}, {72, 40, 72, 72, 40, 72});
    precise_tri(b, {160, 8, 200, 8, 160, 48}, {0, 0, 160, 0, 0, 160});
    precise_tri(b, {200, 8, 200, 48, 160, 48}, {160, 0, 160, 160, 0, 160});
    gl_renderer_sync_cpu();
    const uint64_t hash = surface_hash(256, 160);
    b.set_texture_filter(0);
    gl_renderer_set_texture_lod(0, 1);
    return hash;
}

// The pictures are llvmpipe's: a hash that moves says a sampling mode's
// arithmetic changed (or the driver did). Each mode also leaves nearest's.
TEST_F(GlTex, FilteredSamplingModesAndLodKeepTheirGoldenHashes)
{
    ASSERT_EQ(bring_up(2), 1);
    const uint64_t nearest = filtered_scene(0, 0);
    const struct {
        const char* why;
        int32_t filter, lod;
        uint64_t golden;
    } cases[] = {
        {"bilinear", 1, 0, 0xE4EAA89890144F0Full},
        {"stable", 2, 0, 0xB9042BCAA1D4DE50ull},
        {"xbr", 3, 0, 0x7672EF85371DD885ull},
        {"nearest with LOD", 0, 1, 0x3508D9641ED09D95ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const uint64_t hash = filtered_scene(c.filter, c.lod);
        EXPECT_NE(hash, nearest);
        EXPECT_EQ(hash, c.golden) << std::hex << "0x" << hash;
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

//---- the plain variant ------------------------------------------------------------------------------

// Nearest sampling without LOD or replacements draws with the plain variant:
// it exists on this driver, and every stream's scaled picture is the full
// program's, pixel for pixel, at 1x and 4x. Filtered sampling keeps the full
// program (the golden hashes above).
TEST_F(GlTex, PlainVariantDrawsWhatTheFullProgramDraws)
{
    for (const int32_t scale : {1, 4}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(bring_up(scale), 1);
        ASSERT_NE(s_tex_plain_prog, 0u) << "the driver gave the plain variant other uniform locations";
        EXPECT_EQ(gl_use_textured_program(0, 0), s_tex_plain_prog);
        EXPECT_EQ(gl_use_textured_program(1, 0), s_tex_prog);
        EXPECT_EQ(gl_use_textured_program(16, 0), s_tex_prog);
        const std::vector<uint16_t> start = vram_textured_start();
        for (const VramStream* stp : vram_stream_group("tex")) {
            const VramStream& st = *stp;
            SCOPED_TRACE(st.name);
            std::vector<uint32_t> pictures[2];
            for (int32_t on = 0; on < 2; on++) {
                s_tex_plain_on = on;
                std::memcpy(gpu_get_vram(), start.data(), start.size() * sizeof(uint16_t));
                gl_coherence_reset();
                st.run(GL_BACKEND);
                gl_renderer_sync_cpu();
                pictures[on] = gl_test_read_rgba(s_hr_fbo, 0, 0, GL_VRAM_W * scale, GL_VRAM_H * scale);
            }
            s_tex_plain_on = 1;
            EXPECT_TRUE(pictures[0] == pictures[1]);
        }
        EXPECT_EQ(gl_test_errors(), 0u);
    }
}

}  // namespace
