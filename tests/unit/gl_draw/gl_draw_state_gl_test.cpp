// gl_draw_state_gl_test.cpp - the draw state with a context: which changes
// flush pending batches and at which site, the check-mask split, texture
// bank selection, and the surface routines (the drawing-area scissor, a
// spare surface, texture growth, framebuffer completeness, the rescale copy).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl_shaders.h"
#include "gl_test_support.h"
#include "psx_mod_api.h"

// Bank 7 of this test, a 4 x 2 image defined in the mod runtime's store as a
// plug-in would; no other bank exists.
static const uint16_t k_bank7[8] = {1, 2, 3, 4, 0x8005, 6, 7, 8};

namespace {

uint64_t site_count(int32_t flat, int32_t site)
{
    for (int32_t i = 0; i < GL_SITE_HALF; i++) {
        const GlBatchSite& e = s_batch_sites[(flat ? GL_SITE_HALF : 0) + i];
        if (e.site == site) return e.count;
    }
    return 0;
}

class GlDrawGl : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::memset(s_batch_sites, 0, sizeof s_batch_sites);
        s_dither_mode = 0;
        ASSERT_EQ(bring_up(1), 1);
    }
    // One degenerate triangle pending in the flat or the textured batch.
    static void pend_flat(void)
    {
        std::memset(s_fb, 0, 3 * sizeof s_fb[0]);
        s_fb_n = 3;
        s_fb_semi = -1;
        s_fb_mask = 0;
    }
    static void pend_textured(void)
    {
        std::memset(s_tb, 0, 3 * sizeof s_tb[0]);
        s_tb_n = 3;
        s_tb_semi = -1;
    }
};

TEST_F(GlDrawGl, DitheringFlushesOnlyWhenTheModeChanges)
{
    pend_flat();
    gl_renderer_set_dithering(1);
    EXPECT_EQ(site_count(1, 5336), 1u);
    EXPECT_EQ(s_fb_n, 0);
    pend_flat();
    gl_renderer_set_dithering(1);   // unchanged: nothing flushed
    EXPECT_EQ(site_count(1, 5336), 1u);
    EXPECT_EQ(s_fb_n, 3);
    gl_renderer_set_dithering(3);   // 3 selects 0, a change
    EXPECT_EQ(gl_renderer_dithering(), 0);
    EXPECT_EQ(site_count(1, 5336), 2u);
    EXPECT_EQ(s_fb_n, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDrawGl, StateChangesFlushAtTheirSites)
{
    const auto& t = *gl_backend_get();
    // The same drawing area twice still flushes both times, each batch in its half.
    pend_flat();
    t.set_draw_area(0, 0, 1023, 511);
    pend_flat();
    t.set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(site_count(1, 5399), 2u);
    pend_textured();
    t.set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(site_count(0, 5399), 1u);
    EXPECT_EQ(s_tb_n, 0);

    pend_flat();
    t.set_draw_offset(3, 4);
    EXPECT_EQ(site_count(1, 5401), 1u);
    pend_textured();
    gl_renderer_set_texture_lod(1, 4);
    EXPECT_EQ(site_count(0, 5293), 1u);
    pend_flat();
    gl_renderer_set_accurate_blending(0);
    EXPECT_EQ(site_count(1, 5313), 1u);
    gl_renderer_set_accurate_blending(1);

    // Nothing pending: nothing counted.
    t.set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(site_count(1, 5399), 2u);
    EXPECT_EQ(site_count(0, 5399), 1u);

    // A check-mask change splits both batches; a set-mask change alone does not.
    pend_flat();
    t.set_mask_bits(1, 0);
    EXPECT_EQ(s_fb_n, 3);
    t.set_mask_bits(1, 1);
    EXPECT_EQ(s_fb_n, 0);
    EXPECT_EQ(s_mask_check, 1);
    EXPECT_EQ(s_mask_set, 1);
    t.set_mask_bits(0, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Sites probe from site & 127 within their half, wrapping, and a full half drops new sites.
TEST_F(GlDrawGl, FlushSiteTableProbing)
{
    batch_site_note_half(1, 23);
    batch_site_note_half(1, 23 + 128);
    batch_site_note_half(1, 23 + 128);
    EXPECT_EQ(s_batch_sites[GL_SITE_HALF + 23].site, 23);
    EXPECT_EQ(s_batch_sites[GL_SITE_HALF + 24].site, 151);
    EXPECT_EQ(s_batch_sites[GL_SITE_HALF + 24].count, 2u);
    batch_site_note_half(0, 127);
    batch_site_note_half(0, 255);
    EXPECT_EQ(s_batch_sites[127].site, 127);
    EXPECT_EQ(s_batch_sites[0].site, 255);   // wrapped within the textured half
    for (int32_t s = 1000; s < 1000 + GL_SITE_HALF; s++) batch_site_note_half(0, s);
    EXPECT_EQ(site_count(0, 1000 + GL_SITE_HALF - 3), 1u);   // the last entry of the half
    EXPECT_EQ(site_count(0, 1000 + GL_SITE_HALF - 2), 0u);   // no room left for the last two
    EXPECT_EQ(site_count(0, 1000 + GL_SITE_HALF - 1), 0u);
    EXPECT_EQ(s_batch_sites[GL_SITE_HALF + 23].count, 1u);   // the flat half is untouched
}

TEST_F(GlDrawGl, TextureBanks)
{
    ASSERT_EQ(psx_mod_define_texture_bank(7, 4, 2, k_bank7), 1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(7), 1);
    const GLuint tex7 = s_selected_bank_tex;
    ASSERT_NE(tex7, 0u);
    GLuint fbo = 0;
    ASSERT_EQ(make_fbo(&fbo, tex7, 0), 1);
    EXPECT_EQ(gl_test_read_r16ui(fbo, 0, 0, 4, 2), std::vector<uint16_t>(k_bank7, k_bank7 + 8));
    p_glDeleteFramebuffers(1, &fbo);

    EXPECT_EQ(gl_renderer_select_texture_bank(8), 0);   // no pixels: refused, the selection stays
    EXPECT_EQ(s_selected_bank_tex, tex7);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x70007), 1);   // made once, kept
    EXPECT_EQ(s_selected_bank_tex, tex7);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(s_selected_bank_tex, 0u);

    s_cpu_auth_dual = 1;   // without a title profile that needs them
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    s_cpu_auth_dual = 0;
    s_hd_native_authority = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    s_hd_native_authority = 0;

    gl_renderer_shutdown();
    EXPECT_EQ(s_bank_tex, nullptr);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
}

TEST_F(GlDrawGl, DrawingAreaScissor)
{
    gl_renderer_shutdown();
    ASSERT_EQ(bring_up(2), 1);
    const struct {
        const char* why;
        int32_t pass;
        int32_t box[4];
    } cases[] = {{"the drawing area times the scale", 0, {20, 40, 20, 20}},
                 {"inside a render pass: intersected with its rectangle", 1, {30, 40, 10, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        s_area_x1 = 10, s_area_y1 = 20, s_area_x2 = 19, s_area_y2 = 29;
        s_pass_active = c.pass;
        s_pass_x = 15, s_pass_y = 0, s_pass_w = 100, s_pass_h = 25;
        hr_begin();
        GLint box[4] = {};
        p_glGetIntegerv(GL_SCISSOR_BOX, box);
        GLint vp[4] = {};
        p_glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(std::vector<GLint>(box, box + 4), std::vector<GLint>(c.box, c.box + 4));
        EXPECT_EQ(vp[2], 2048);
        EXPECT_EQ(vp[3], 1024);
        gl_draw_state_restore();
    }
    s_pass_active = 0;
    s_area_x1 = s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
}

TEST_F(GlDrawGl, SpareSurfaceAndTextureGrowth)
{
    const GLuint current = s_hr_tex;
    GLuint tex = 0, rb = 0, fbo = 0;
    ASSERT_EQ(hr_alloc_surface(2, &tex, &rb, &fbo), 1);
    EXPECT_NE(fbo, 0u);
    EXPECT_EQ(s_hr_tex, current);   // the current surface is the caller's to swap
    EXPECT_EQ(gl_test_read_stencil(fbo, 2047, 1023, 1, 1)[0], 0);
    p_glDeleteFramebuffers(1, &fbo);
    p_glDeleteRenderbuffers(1, &rb);
    p_glDeleteTextures(1, &tex);

    GLuint grow = 0;
    p_glGenTextures(1, &grow);
    int32_t w = 0, h = 0, logged = 0;
    EXPECT_EQ(stage_tex_grow(grow, &w, &h, 64, 32, "test scratch", &logged), 1);
    EXPECT_EQ(stage_tex_grow(grow, &w, &h, 16, 128, "test scratch", &logged), 1);   // only grows
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 128);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stage_tex_grow(grow, &w, &h, s_gl_max_dim + 1, 8, "test scratch", &logged), 0);
    EXPECT_EQ(stage_tex_grow(grow, &w, &h, s_gl_max_dim + 1, 8, "test scratch", &logged), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vandrosel: GL test scratch 16385x128 refused (GPU limit 16384); kept at 64x128\n");
    EXPECT_EQ(w, 64);
    p_glDeleteTextures(1, &grow);

    // A colour attachment without storage is incomplete.
    GLuint empty = 0, bad = 0;
    p_glGenTextures(1, &empty);
    gl_tex_params(empty, GL_NEAREST);
    testing::internal::CaptureStdout();
    EXPECT_EQ(make_fbo(&bad, empty, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vandrosel: GL FBO incomplete (0x8CD6)\n");
    EXPECT_EQ(s_last_fbo_status, static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
    p_glDeleteFramebuffers(1, &bad);
    p_glDeleteTextures(1, &empty);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The rescale copy with the live switch's program: each target texel takes
// the source texel that covers the same place at the old scale.
TEST_F(GlDrawGl, RescaleRectangleToANewScale)
{
    ASSERT_EQ(dyn_resources(), 1);   // the live switch's programs, its rescale one among them
    ASSERT_NE(s_dyn_rs_prog, 0u);
    // Source: the 1x staging texture with a 4 x 2 pattern at (8, 4).
    std::vector<uint32_t> src(8);
    for (uint32_t i = 0; i < 8; i++) src[i] = 0xFF000000u | (i * 30);
    gl_test_write_rgba(s_up_tex, 8, 4, 4, 2, src.data());
    GLuint tex = 0, rb = 0, fbo = 0;
    ASSERT_EQ(hr_alloc_surface(3, &tex, &rb, &fbo), 1);
    dyn_rescale_rect(s_up_tex, 8, 4, 1, fbo, 2, 1, 4, 2, 3);
    const std::vector<uint32_t> out = gl_test_read_rgba(fbo, 6, 3, 12, 6);
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 12; x++)
            ASSERT_EQ(out[static_cast<size_t>(y * 12 + x)], src[static_cast<size_t>((y / 3) * 4 + x / 3)]) << x << "," << y;
    EXPECT_EQ(gl_test_read_rgba(fbo, 5, 3, 1, 1)[0], 0u);   // outside the rectangle
    p_glDeleteFramebuffers(1, &fbo);
    p_glDeleteRenderbuffers(1, &rb);
    p_glDeleteTextures(1, &tex);
    dyn_resources_release(true);
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
