// gl_programs_test.cpp - the backend's programs on llvmpipe, fed the way the
// backend feeds them: the pack stage reads both colour bases back exactly,
// the blit replicates native pixels into exact blocks, the stencil stage
// marks only mask-bit texels, the console's four blends (accurate on and
// off), the geometry program's colour code and dithering, and the textured
// program's texel fetch through the 108-byte vertex layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gl_test_support.h"

namespace {

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }
uint32_t red(uint32_t p) { return p & 0xFF; }

class GlPrograms : public GlHarness {
protected:
    // Draws the pack stage from the scaled surface into the raw surface.
    static void pack(void)
    {
        dyn_pass_begin(s_pack_prog, s_raw_fbo, 0, 0, GL_VRAM_W, GL_VRAM_H, s_hr_tex);
        p_glUniform1i(s_uPackHr, 0);
        p_glUniform1i(s_uPackScale, s_hr_scale);
        p_glDrawArrays(GL_TRIANGLES, 0, 3);
        gl_draw_state_restore();
    }
    // Clears the scaled surface to one 8-bit colour, alpha 0, stencil 0.
    static void clear_surface(uint32_t c)
    {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearColor(c / 255.0f, c / 255.0f, c / 255.0f, 0.0f);
        p_glStencilMask(0xFF);
        p_glClearStencil(0);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Queues a flat-batch quad over native (x, y, w, h) in one 8-bit grey.
    static void queue_quad(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t grey, float code, int32_t semi,
                           int32_t mask)
    {
        const float c = grey / 255.0f;
        const float xs[6] = {0, 1, 0, 1, 0, 1}, ys[6] = {0, 0, 1, 0, 1, 1};
        for (int i = 0; i < 6; i++)
            s_fb[s_fb_n + i] = GlGeoVertex{static_cast<float>(x + xs[i] * w), static_cast<float>(y + ys[i] * h), c, c,
                                           c, code};
        s_fb_n += 6;
        s_fb_mode = GL_TRIANGLES;
        s_fb_semi = semi;
        s_fb_mask = mask;
    }
};

TEST_F(GlPrograms, PackReadsBothColourBasesBackExactly)
{
    ASSERT_EQ(bring_up(1), 1);
    // Row 0: k/31 with the mask bit clear; row 1: 8k/255 with it set.
    std::vector<uint32_t> px(64);
    for (uint32_t k = 0; k < 32; k++) {
        const uint32_t a = static_cast<uint32_t>(std::lround(k * 255.0 / 31.0)), b = 8 * k;
        px[k] = rgba(a, a, static_cast<uint32_t>(std::lround((31 - k) * 255.0 / 31.0)), 0);
        px[32 + k] = rgba(b, 8 * (31 - k), b, 255);
    }
    gl_test_write_rgba(s_hr_tex, 0, 0, 32, 2, px.data());
    pack();
    const std::vector<uint16_t> raw = gl_test_read_r16ui(s_raw_fbo, 0, 0, 32, 2);
    for (uint32_t k = 0; k < 32; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(raw[k], k | (k << 5) | ((31 - k) << 10));
        EXPECT_EQ(raw[32 + k], k | ((31 - k) << 5) | (k << 10) | 0x8000);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPrograms, PackTakesTheTopLeftTexelOfEachBlock)
{
    ASSERT_EQ(bring_up(3), 1);
    std::vector<uint32_t> px(9, rgba(255, 255, 255, 255));
    px[0] = rgba(8 * 5, 8 * 6, 8 * 7, 0);
    gl_test_write_rgba(s_hr_tex, 3, 3, 3, 3, px.data());   // native pixel (1, 1)
    pack();
    EXPECT_EQ(gl_test_read_r16ui(s_raw_fbo, 1, 1, 1, 1)[0], 5 | (6 << 5) | (7 << 10));
}

// A native-resolution source blitted with u_src_div = S fills S x S blocks
// with no filtering at their edges.
TEST_F(GlPrograms, BlitReplicatesNativePixelsIntoExactBlocks)
{
    for (int32_t s = 2; s <= 4; s++) {
        SCOPED_TRACE(s);
        ASSERT_EQ(bring_up(s), 1);
        std::vector<uint32_t> src(8 * 4);
        for (size_t i = 0; i < src.size(); i++)
            src[i] = rgba(static_cast<uint32_t>(i * 8), static_cast<uint32_t>(255 - i * 8), (i % 2) * 255,
                          (i % 3) ? 255 : 0);
        gl_test_write_rgba(s_up_tex, 0, 0, 8, 4, src.data());
        const float quad[12] = {0, 0, 8, 0, 0, 4, 8, 0, 0, 4, 8, 4};
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        p_glViewport(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
        p_glUseProgram(s_blit_prog);
        p_glUniform1f(s_uBlitShift, s_shift_hr);
        p_glUniform1i(s_uBlitSrc, 0);
        p_glUniform1i(s_uBlitStpPass, 0);
        p_glUniform1i(s_uBlitMaskset, 0);
        p_glUniform1i(s_uBlitSrcDiv, s);
        p_glUniform2i(s_uBlitSrcOff, 0, 0);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
        p_glBindVertexArray(s_blit_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
        gl_draw_state_restore();
        const std::vector<uint32_t> out = gl_test_read_rgba(s_hr_fbo, 0, 0, 8 * s + 1, 4 * s + 1);
        const int32_t w = 8 * s + 1;
        for (int32_t y = 0; y <= 4 * s; y++)
            for (int32_t x = 0; x <= 8 * s; x++) {
                const uint32_t got = out[static_cast<size_t>(y * w + x)];
                if (x == 8 * s || y == 4 * s) {
                    ASSERT_EQ(got, 0u) << x << "," << y;   // outside the rectangle: untouched
                    continue;
                }
                const uint32_t want = src[static_cast<size_t>((y / s) * 8 + x / s)];
                ASSERT_EQ(got, (want & 0x00FFFFFF) | ((want >> 24) >= 128 ? 0xFF000000u : 0u)) << x << "," << y;
            }
        gl_renderer_shutdown();
    }
}

TEST_F(GlPrograms, StencilMarksOnlyMaskBitTexels)
{
    ASSERT_EQ(bring_up(1), 1);
    const uint32_t src[6] = {rgba(9, 9, 9, 0),   rgba(9, 9, 9, 127), rgba(9, 9, 9, 128),
                             rgba(0, 0, 0, 255), rgba(1, 2, 3, 200), rgba(9, 9, 9, 64)};
    gl_test_write_rgba(s_up_tex, 0, 0, 6, 1, src);
    for (int32_t off = 0; off <= 2; off += 2) {
        SCOPED_TRACE(off);
        clear_surface(0);
        dyn_pass_begin(s_stencil_prog, s_hr_fbo, 0, 0, GL_VRAM_W, GL_VRAM_H, s_up_tex);
        p_glUniform1i(s_uStencilSrc, 0);
        p_glUniform2i(s_uStencilOff, off, 0);
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        p_glEnable(GL_STENCIL_TEST);
        p_glStencilMask(1);
        p_glStencilFunc(GL_ALWAYS, 1, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        p_glDrawArrays(GL_TRIANGLES, 0, 3);
        p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_draw_state_restore();
        const std::vector<uint8_t> st = gl_test_read_stencil(s_hr_fbo, off, 0, 6, 1);
        EXPECT_EQ(st, (std::vector<uint8_t>{0, 0, 1, 1, 1, 0}));
        EXPECT_EQ(gl_test_read_rgba(s_hr_fbo, off + 3, 0, 1, 1)[0], 0u);   // colour untouched
    }
}

// F over B for each mode, in the flat batch's flush, with the constant
// colour each mode sets: B/2 + F/2 uses 128/255 and B + F/4 64/255 while
// accurate blending is on. (An 8-bit surface on llvmpipe rounds both
// constants of mode 0 to the same step, so the pixels alone cannot tell them
// apart; the state can.)
TEST_F(GlPrograms, SemiTransparencyBlends)
{
    auto get_floats = reinterpret_cast<PFNGLGETFLOATVPROC>(gl_sdl_proc_resolver("glGetFloatv"));
    ASSERT_NE(get_floats, nullptr);
    const struct {
        int32_t mode, accurate;
        uint32_t b, f;
        double want;
        float constant;   // 0: the mode does not use one
    } cases[] = {
        {0, 1, 200, 100, 300 * 128 / 255.0, 128 / 255.0f}, {0, 0, 200, 100, 150, 0.5f},
        {1, 1, 100, 120, 220, 0},                          {1, 0, 200, 120, 255, 0},
        {2, 1, 100, 40, 60, 0},                            {2, 0, 40, 100, 0, 0},
        {3, 1, 60, 80, 60 + 80 * 64 / 255.0, 64 / 255.0f}, {3, 0, 60, 80, 80, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.accurate ? " accurate" : " plain"));
        gl_renderer_set_accurate_blending(c.accurate);
        ASSERT_EQ(bring_up(1), 1);
        clear_surface(c.b);
        queue_quad(0, 0, 4, 4, c.f, 0.0f, c.mode, 0);
        s_fb_semi = c.mode;
        hr_begin();
        apply_psx_blend(c.mode);
        if (c.constant != 0) {
            float k[4] = {};
            get_floats(GL_BLEND_COLOR, k);
            for (float v : k) EXPECT_FLOAT_EQ(v, c.constant);
        }
        gl_draw_state_restore();
        flush_batches(1);
        const uint32_t got = gl_test_read_rgba(s_hr_fbo, 1, 1, 1, 1)[0];
        EXPECT_NEAR(static_cast<double>(red(got)), std::min(255.0, c.want), 1.0);
        EXPECT_EQ(got >> 24, 0u);   // alpha: F's mask bit, never blended
        gl_renderer_shutdown();
    }
    gl_renderer_set_accurate_blending(1);
}

// The colour code carries the mask bit (alpha and stencil bit 0) and the
// dither flag; dithering follows the native pixel grid.
TEST_F(GlPrograms, GeometryColourCodeAndDithering)
{
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dithering(1);
    ASSERT_EQ(bring_up(2), 1);
    clear_surface(0);
    queue_quad(0, 0, 4, 1, 128, 1.0f, -1, 1);            // mask bit set, no dithering
    queue_quad(0, 1, 4, 1, 128, 262144.0f, -1, 1);       // dithered, mask bit clear
    flush_batches(1);
    const std::vector<uint32_t> out = gl_test_read_rgba(s_hr_fbo, 0, 0, 8, 4);
    EXPECT_EQ(out[0], rgba(128, 128, 128, 255));
    EXPECT_EQ(out[7], rgba(128, 128, 128, 255));
    EXPECT_EQ(gl_test_read_stencil(s_hr_fbo, 0, 0, 1, 1)[0], 1);
    // Row y = 1 of the table is (2, -2, 3, -1): 16 x 8 + d over 8 is 16, 15, 16, 15.
    const uint32_t want[4] = {128, 120, 128, 120};
    for (int32_t x = 0; x < 8; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(out[static_cast<size_t>(2 * 8 + x)], rgba(want[x / 2], want[x / 2], want[x / 2], 0));
    }
    gl_renderer_shutdown();

    gl_renderer_set_accurate_blending(0);   // k/31 when dithered without accurate blending
    ASSERT_EQ(bring_up(1), 1);
    clear_surface(0);
    queue_quad(0, 1, 2, 1, 128, 262144.0f, -1, 0);
    flush_batches(1);
    const std::vector<uint32_t> plain = gl_test_read_rgba(s_hr_fbo, 0, 1, 2, 1);
    EXPECT_EQ(red(plain[0]), static_cast<uint32_t>(std::lround(16 * 255.0 / 31.0)));
    EXPECT_EQ(red(plain[1]), static_cast<uint32_t>(std::lround(15 * 255.0 / 31.0)));
    gl_renderer_set_accurate_blending(1);
}

GlTexVertex tex_vertex(float x, float y, float u, float v, int32_t depth, float mod, int32_t raw)
{
    GlTexVertex t{};
    t.x = x;
    t.y = y;
    t.u = u;
    t.v = v;
    t.r = t.g = t.b = mod;
    t.a = 1.0f;
    t.tpage_x = 64;
    t.tpage_y = 0;
    t.clut_x = 0;
    t.clut_y = 256;
    t.depth = static_cast<float>(depth);
    t.raw = static_cast<float>(raw);
    t.u_min = 0;
    t.v_min = 0;
    t.u_max = 255;
    t.v_max = 255;
    return t;
}

// A 4 x 1 textured quad at native (0, 0) sampling texels (0..3, 0).
void queue_textured(int32_t depth, float mod, int32_t raw)
{
    const float xs[6] = {0, 4, 0, 4, 0, 4}, ys[6] = {0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; i++) s_tb[i] = tex_vertex(xs[i], ys[i], xs[i], ys[i], depth, mod, raw);
    s_tb_n = 6;
    s_tb_semi = -1;
    s_tb_mask = 0;
}

TEST_F(GlPrograms, TexturedProgramFetchesTheConsolesTexels)
{
    gl_renderer_set_accurate_blending(1);
    ASSERT_EQ(bring_up(1), 1);
    // 15-bit texels at the page (64, 0); 0 is transparent; bit 15 is the mask bit.
    const uint16_t direct[4] = {0x001F, 0x0000, 0x8000 | (5 << 5), 0x7C00};
    gl_test_write_raw(64, 0, 4, 1, direct);
    // A 4-bit word with indices 1, 0, 2, 3, and the CLUT at (0, 256).
    const uint16_t word = 1 | (0 << 4) | (2 << 8) | (3 << 12);
    const uint16_t clut[4] = {0x0000, 0x0001 | (2 << 5), 0x8000 | (3 << 10), 0x7FFF};
    const struct {
        const char* why;
        int32_t depth;
        float mod;
        int32_t raw;
        uint32_t want[4];
    } cases[] = {
        {"15-bit, raw", 2, 1.0f, 1,
         {rgba(248, 0, 0, 0), rgba(7, 7, 7, 7), rgba(0, 40, 0, 255), rgba(0, 0, 248, 0)}},
        {"15-bit modulated by 64/255 (x2 = about a half)", 2, 64 / 255.0f, 0,
         {rgba(124, 0, 0, 0), rgba(7, 7, 7, 7), rgba(0, 20, 0, 255), rgba(0, 0, 124, 0)}},
        {"4-bit through the CLUT", 0, 1.0f, 1,
         {rgba(8, 16, 0, 0), rgba(7, 7, 7, 7), rgba(0, 0, 24, 255), rgba(248, 248, 248, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const uint16_t clear[4] = {0, 0, 0, 0};
        gl_test_write_raw(64, 0, 4, 1, clear);
        if (c.depth == 2) gl_test_write_raw(64, 0, 4, 1, direct);
        else gl_test_write_raw(64, 0, 1, 1, &word);
        gl_test_write_raw(0, 256, 4, 1, clut);
        const uint32_t bg = rgba(7, 7, 7, 7);
        const uint32_t fill[4] = {bg, bg, bg, bg};
        gl_test_write_rgba(s_hr_tex, 0, 0, 4, 1, fill);
        queue_textured(c.depth, c.mod, c.raw);
        flush_batches(1);
        const std::vector<uint32_t> out = gl_test_read_rgba(s_hr_fbo, 0, 0, 4, 1);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            for (int ch = 0; ch < 4; ch++)
                EXPECT_NEAR(static_cast<int>((out[i] >> (8 * ch)) & 0xFF), static_cast<int>((c.want[i] >> (8 * ch)) & 0xFF),
                            1);
        }
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
