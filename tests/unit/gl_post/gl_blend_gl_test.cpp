// Temporal blending on llvmpipe: the blend program's two modes, one draw per
// blended present, the flip-aware capture and one paced interval.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_test_support.h"

namespace {

// Each element is one texel whose red sits in the lowest byte on a little-endian machine, so
// 0xFF000080 is opaque with red 128. px must hold w x h elements, since GL reads that many from
// the pointer. Nearest filtering keeps a texel from mixing with its neighbours. The caller deletes
// the texture.
GLuint texture_of(const std::vector<uint32_t>& px, int32_t w, int32_t h)
{
    GLuint t = 0;
    p_glGenTextures(1, &t);
    gl_tex_params(t, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

int32_t red(uint32_t px) { return static_cast<int32_t>(px & 0xFF); }

// Doubles as the flag that the draw hook is installed: non-null means p_glDrawArrays has to be put
// back.
PFNGLDRAWARRAYSPROC s_real_draw;
int32_t s_draws;
void APIENTRY counting_draw(GLenum mode, GLint first, GLsizei count)
{
    s_draws++;
    s_real_draw(mode, first, count);
}

// Interpolation settings live in the renderer, not in the fixture, so they are switched off after
// each test that ran.
struct GlBlend : GlHarness {
    void TearDown() override
    {
        // Done here because a failed ASSERT leaves the test body early, and the hook would then
        // stay in place for the next test.
        if (s_real_draw != nullptr) p_glDrawArrays = s_real_draw;
        s_real_draw = nullptr;
        if (!IsSkipped()) {
            gl_renderer_set_interpolation_source(0);
            // Keeps whatever the call below prints out of the test log.
            testing::internal::CaptureStdout();
            gl_renderer_set_interpolation(0, 60.0, 0.0, 0.0, 0);
            testing::internal::GetCapturedStdout();
        }
        GlHarness::TearDown();
    }
};

}  // namespace

TEST_F(GlBlend, ChangeAdaptiveKeepsChangedPixelsAndBlendsQuietOnes)
{
    ASSERT_EQ(bring_up(1), 1);
    // Pixel 0 changes by 0.50, pixel 1 by 0.04, pixel 2 by exactly 0.20.
    const GLuint prev = texture_of({0xFF000000u, 0xFF808080u, 0xFF000000u}, 3, 1);
    const GLuint curr = texture_of({0xFF000080u, 0xFF80808Au, 0xFF000033u}, 3, 1);
    const int32_t vp[4] = {0, 0, 3, 1};
    // At weight 0.4, mode 0 mixes every pixel: 0.4 x 128 = 51, 128 + 0.4 x 10 = 132, 0.4 x 51 =
    // 20. Mode 1 mixes only the quiet pixel 1; the other two keep the previous value 0. Pixel 2
    // (51/255 = 0.20) pins the boundary: a change of exactly 0.20 already counts as changed.
    const struct {
        int32_t mode;
        int32_t want[3];
    } cases[] = {{1, {0, 132, 0}}, {0, {51, 132, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        interp_draw_pair(prev, curr, 0.4f, c.mode, vp);
        const std::vector<uint32_t> out = gl_test_read_rgba(0, 0, 0, 3, 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(red(out[static_cast<size_t>(i)]), c.want[i], 1) << i;
    }
    p_glDeleteTextures(1, &prev);
    p_glDeleteTextures(1, &curr);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The blended picture takes the present's gamma as a drawn picture does.
TEST_F(GlBlend, PairTakesThePresentGamma)
{
    ASSERT_EQ(bring_up(1), 1);
    const GLuint t = texture_of({0xFF808080u}, 1, 1);
    const int32_t vp[4] = {0, 0, 1, 1};
    // Blending a texture with itself gives the same colour back, so gamma is the only difference
    // between the two readings.
    interp_draw_pair(t, t, 1.0f, 0, vp);
    const int32_t plain = red(gl_test_read_rgba(0, 0, 0, 1, 1)[0]);
    gl_renderer_set_post_gamma(2.0f);
    interp_draw_pair(t, t, 1.0f, 0, vp);
    const int32_t brighter = red(gl_test_read_rgba(0, 0, 0, 1, 1)[0]);
    // Reset before the checks, because TearDown does not restore the gamma.
    gl_renderer_set_post_gamma(1.0f);
    EXPECT_NEAR(plain, 128, 1);
    EXPECT_GT(brighter, plain + 20) << "gamma 2 lifts a mid grey";
    p_glDeleteTextures(1, &t);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlBlend, OneDrawPerBlendedPresent)
{
    ASSERT_EQ(bring_up(1), 1);
    // Gives the present below a captured frame to draw from.
    ASSERT_EQ(interp_capture(s_hr_fbo, 0, 0, 320, 240, 0, 0, 0, 0, 0, 1), 1);
    // The real pointer must be saved before the swap, as counting_draw calls through it.
    s_real_draw = p_glDrawArrays;
    p_glDrawArrays = counting_draw;
    // These totals keep running, so the checks compare differences. The old record total is also
    // the index of the next record, which is how the new one is fetched below.
    const uint64_t swaps = s_interp_swaps, records = gl_renderer_pres_total(), window_swaps = s_swaps_total;
    interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], 0.5f, 0);
    EXPECT_EQ(s_draws, 1);
    EXPECT_EQ(s_interp_swaps, swaps + 1);
    // Through the common tail: one present record of the blend path, one window swap.
    ASSERT_EQ(gl_renderer_pres_total(), records + 1);
    GlPresentRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(records, &rec), 1);
    EXPECT_EQ(rec.path, GL_PRESENT_PATH_BLEND);
    EXPECT_EQ(s_swaps_total, window_swaps + 1);
    EXPECT_GT(s_present_cost_ema, 0.0) << "the present's cost is averaged for pass planning";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlBlend, FlipAwareCaptureCountsDuplicates)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_interpolation_source(1);
    const uint64_t c0 = s_interp_captures, d0 = s_interp_duplicates;
    interp_capture(s_hr_fbo, 0, 0, 320, 240, 0, 0, 0, 0, 0, 1);   // the first frame
    EXPECT_EQ(s_interp_valid, 1);
    interp_capture(s_hr_fbo, 0, 0, 320, 240, 0, 0, 0, 0, 0, 0);   // same frame: a duplicate
    EXPECT_EQ(s_interp_captures, c0 + 1);
    EXPECT_EQ(s_interp_duplicates, d0 + 1);
    // Only the vertical start differs from the call before, 240 instead of 0, and that alone makes
    // it a new frame.
    interp_capture(s_hr_fbo, 0, 240, 320, 240, 0, 0, 0, 0, 240, 0);   // the display start moved
    EXPECT_EQ(s_interp_captures, c0 + 2);
    EXPECT_EQ(s_interp_valid, 2);
    EXPECT_NE(s_interp_cur, s_interp_prev);
    interp_capture(s_hr_fbo, 0, 240, 320, 240, 0, 0, 0, 0, 240, 0);   // flipping every second vblank
    // Each frame now lasts two vblanks, so the repeated one covers the second half of the frame,
    // from 1/2 to 2/2.
    EXPECT_DOUBLE_EQ(s_interp_phase_lo, 0.5);
    EXPECT_DOUBLE_EQ(s_interp_phase_hi, 1.0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlBlend, IntervalAt120From60PresentsTwice)
{
    ASSERT_EQ(bring_up(1), 1);
    testing::internal::CaptureStdout();
    // 120 Hz output from a 60 Hz source gives 120 / 60 = 2 presents per source interval.
    gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    interp_capture(s_hr_fbo, 0, 0, 320, 240, 0, 0, 0, 0, 0, 1);
    const uint64_t swaps = s_interp_swaps;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    interp_present_source_interval();
    const double ms = static_cast<double>(SDL_GetPerformanceCounter() - t0) * 1000.0 /
                      static_cast<double>(SDL_GetPerformanceFrequency());
    EXPECT_EQ(s_interp_swaps, swaps + 2);
    // One source interval is 16.67 ms; the bound sits slightly below it. There is no upper bound,
    // so a slow machine does not fail the test.
    EXPECT_GE(ms, 16.0);   // the loop waits until the interval ends
    uint32_t on = 0;
    int32_t held = 0;
    uint64_t blended = 0;
    gl_renderer_interpolation_diag(&on, nullptr, &held, nullptr, nullptr, &blended);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(blended, s_interp_swaps);
    EXPECT_EQ(gl_test_errors(), 0u);
}
