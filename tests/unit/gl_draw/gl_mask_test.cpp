// gl_mask_test.cpp - the mask bit on the GPU: masked fills, rectangles,
// sprites and copies against software at 1x and 2x, the lazy rebuild of
// stencil bit 0 after the stencil was borrowed, tiled rebuilds and a
// rebuild the copy scratch cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gl_vs_sw.h"

namespace {

class GlMaskVsSw : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlMaskVsSw, MaskedDrawsAreExact)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const VramStream& s = *vram_stream_group("mask").at(0);
    const GlSwRun run = gl_vs_sw_run(s.run, vram_stream_start(s.start));
    const std::string name = "gl_mask_" + std::to_string(GetParam()) + "x";
    EXPECT_TRUE(gl_vs_sw_check(run, s.cls, name.c_str()));
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlMaskVsSw, ::testing::Values(1, 2));

// Records the widths of the scissor rectangles a tiled rebuild sets.
PFNGLSCISSORPROC     g_real_scissor;
std::vector<int32_t> g_scissor_w;
void                 recording_scissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
    g_scissor_w.push_back(w);
    g_real_scissor(x, y, w, h);
}

class GlMask : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(bring_up(1), 1);
        gl_backend_get()->set_mask_bits(0, 0);
    }
};

TEST_F(GlMask, RebuildsOnlyWhenUntrusted)
{
    const auto& t = *gl_backend_get();
    // A bloom pass borrows the stencil: check-mask on rebuilds it once.
    s_bcls_on = 1;
    t.set_semi_transparency(1, 1);
    t.draw_flat_triangle(0, 0, 50, 0, 0, 50, 0x1111);
    flush_batches(1);
    s_bcls_on = 0;
    t.set_semi_transparency(0, 0);
    EXPECT_EQ(s_stencil_valid, 0);
    const uint64_t before = s_stencil_rebuilds;
    t.set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_rebuilds, before + 1);
    EXPECT_EQ(s_stencil_valid, 1);
    t.set_mask_bits(0, 0);
    t.set_mask_bits(0, 1);   // on twice without anything between: no second rebuild
    EXPECT_EQ(s_stencil_rebuilds, before + 1);
    t.set_mask_bits(0, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlMask, TiledRebuildAndAScratchThatCannotGrow)
{
    // A 5000 x 100 target with a depth-stencil buffer.
    GLuint tex = 0, rb = 0, fbo = 0;
    int32_t w = 0, h = 0;
    ASSERT_EQ(pass_make_color_fbo(&tex, &rb, &fbo, &w, &h, 5000, 100, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true), 1);
    g_real_scissor = p_glScissor;
    p_glScissor = recording_scissor;
    g_scissor_w.clear();
    EXPECT_EQ(rebuild_target_stencil_tiled(fbo, 5000, 100, 0, 0, 5000, 100), 1);
    p_glScissor = g_real_scissor;
    EXPECT_EQ(g_scissor_w, (std::vector<int32_t>{2048, 2048, 904}));

    // The scratch cannot grow past the GPU limit (its size forgotten, the
    // limit below what the stale rectangle needs): nothing rebuilt, and the
    // stencil stays untrusted with its stale rectangle, so the next switch
    // of check-mask tries again.
    const int32_t max_dim = s_gl_max_dim, scratch_w = s_scratch_w, scratch_h = s_scratch_h;
    s_scratch_w = s_scratch_h = 0;
    s_gl_max_dim = 512;
    s_out_scale = 2;
    s_stencil_valid = 0;
    s_stencil_stale = GlDirtyRect{0, 0, 1023, 511, 1};
    const uint64_t before = s_stencil_rebuilds;
    gl_backend_get()->set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_valid, 0);
    EXPECT_EQ(s_stencil_stale.set, 1);
    EXPECT_EQ(s_stencil_rebuilds, before);
    gl_backend_get()->set_mask_bits(0, 0);
    s_gl_max_dim = max_dim;
    s_scratch_w = scratch_w;
    s_scratch_h = scratch_h;
    gl_backend_get()->set_mask_bits(0, 1);   // the retry succeeds
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(s_stencil_stale.set, 0);
    gl_backend_get()->set_mask_bits(0, 0);
    s_out_scale = 1;
    p_glDeleteFramebuffers(1, &fbo);
    p_glDeleteRenderbuffers(1, &rb);
    p_glDeleteTextures(1, &tex);
    gl_drain_errors();
}

}  // namespace
