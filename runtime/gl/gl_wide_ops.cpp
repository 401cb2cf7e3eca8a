// gl_wide_ops.cpp - what keeps a native-wide surface consistent with the
// game's 4:3 frame buffer: fills reach the wide rows (or only the margins),
// copies that sample an earlier frame buffer sample its wide surface
// (feedback copies), and 2D backdrops drawn exactly 4:3 wide are stretched
// to the wide width.
//
// Design notes
//  (1) A clear's colour is the fill's 15-bit colour in the surface's basis
//      (8k/255 with accurate blending, else k/31), alpha and stencil the mask
//      bit.
//  (2) The feedback program fetches the source slot at its own scale and
//      writes the texel truncated to 5 bits per channel, modulated unless
//      raw, alpha 1; texels of VRAM value 0x0000 are not written.
//  (3) A negative stretch scale tells the vertex programs to stretch only
//      what lies outside a central band (textured edge fills).
// Sections: clears, feedback copies, backdrop stretch and gate.
#include "gl_internal.h"
#include "psx_widescreen.h"

// Clears and feedback copies submit the queued batches before they touch a wide surface, so
// pending draws land ahead of them. Both clear entries end in clear_band, which leaves framebuffer
// 0 bound, while the copy draws one quad with a program built on first use and then restores the
// draw state. The backdrop half only computes: bd_prim_gate derives a stretch kind from a
// primitive's x range, and wide_set_bd_scale turns the kind held in s_bd_gate into two uniforms.
// Functions returning int32_t report 0 when they had nothing to do.
int32_t  s_bd_gate;
uint64_t s_bdg_applied;

enum : int32_t { GL_SITE_WIDE_OPS = 10710 };

// Never returns 0, because the scale multiplies every surface size and is a divisor in the copy
// shader.
static int32_t ops_scale(void) { return s_out_scale > 0 ? s_out_scale : 1; }
static bool    ops_up(void) { return s_ctx != nullptr && s_raster_ok; }

//---- clears --------------------------------------------------------------------------------------------

static void clear_colour(uint16_t c, float out[4])
{
    const uint32_t ch[3] = {c & 31u, (c >> 5) & 31u, (c >> 10) & 31u};
    // Level 16 gives 128/255 = 0.502 with accurate blending and 16/31 = 0.516 without. FB_FS uses
    // the same two formulas, so fills and copies of one colour match.
    for (int32_t i = 0; i < 3; i++)
        out[i] = s_accurate_blend ? static_cast<float>(ch[i] * 8u) / 255.0f : static_cast<float>(ch[i]) / 31.0f;
    out[3] = (c & 0x8000u) ? 1.0f : 0.0f;
}

// Clears columns [x0, x1) (texels) of rows [y, y + height) of the slot's surface.
static int32_t clear_band(uint32_t fbo, int32_t x0, int32_t x1, int32_t y, int32_t height, uint16_t colour)
{
    const int32_t s = ops_scale();
    // Rows arrive unscaled and are multiplied here, whereas x0 and x1 are already scaled by the
    // callers. At scale 2, y = -8 with height 24 gives -16 to 32, clamped to 0 to 32.
    int32_t r0 = y * s, r1 = (y + height) * s;
    if (r0 < 0) r0 = 0;
    if (r1 > GL_VRAM_H * s) r1 = GL_VRAM_H * s;
    // Framebuffer 0 is the default framebuffer, so a base without a surface must stop here. An
    // empty range would give the scissor a zero or negative size.
    if (r0 >= r1 || x0 >= x1 || fbo == 0) return 0;
    float c[4];
    clear_colour(colour, c);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(0, 0, g_wide_w * s, GL_VRAM_H * s);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x0, r0, x1 - x0, r1 - r0);
    // glClear obeys the colour mask, stencil mask and scissor, so both masks are opened fully or
    // an earlier draw's mask would leave parts of the band unfilled.
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glClearColor(c[0], c[1], c[2], c[3]);
    p_glStencilMask(0xFF);
    p_glClearStencil((colour & 0x8000u) ? 1 : 0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

int32_t glb_wide_clear(int32_t base, int32_t y, int32_t height, uint16_t colour)
{
    if (!ops_up() || s_ws_ablate == 1 || g_wide_w <= 0) return 0;
    // Textured primitives still waiting would otherwise be drawn after the fill and cover it.
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_WIDE_OPS);
        flush_tex_batch_impl();
    }
    hiw_flush_queue();
    const uint32_t fbo = wide_fbo_for(base);
    return clear_band(fbo, 0, g_wide_w * ops_scale(), y, height, colour);
}

int32_t glb_wide_clear_margins(int32_t base, int32_t y, int32_t height, uint16_t colour, int32_t sides)
{
    if (!ops_up() || s_ws_ablate == 1 || g_wide_off <= 0 || g_wide_w <= 0) return 0;
    if (2 * g_wide_off >= g_wide_w) return 0;   // the margins would cover the whole surface
    flush_batches(GL_SITE_WIDE_OPS);
    hiw_flush_queue();
    const uint32_t fbo = wide_fbo_for(base);
    // With g_wide_w 428, g_wide_off 54 and scale 2, w is 856 and m is 108: the left margin is
    // columns 0 to 108, the right 748 to 856, and the 640 between stay untouched.
    const int32_t s = ops_scale(), w = g_wide_w * s, m = g_wide_off * s;
    int32_t done = 0;
    // Bit 0 of sides selects the left margin and bit 1 the right, so 3 clears both. The result is
    // 1 if either band was cleared.
    if (sides & 1) done |= clear_band(fbo, 0, m, y, height, colour);
    if (sides & 2) done |= clear_band(fbo, w - m, w, y, height, colour);
    return done;
}

//---- feedback copies -----------------------------------------------------------------------------------

static const char* const FB_VS = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(u_rect.xy, u_rect.zw, c) / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Dividing by the target scale and adding the delta gives an unscaled source position, which k
// rescales to the source texture. At target scale 2, fragment 101.5 becomes 50.75; a delta of 10
// makes 60.75, and a source at scale 4 is read at texel 243. Black with alpha set is kept, since
// only black with alpha clear is discarded. A u_mod of 128 is nearly neutral, as 128 / 255 * 2 is
// 1.004.
static const char* const FB_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 frag;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float k = float(textureSize(u_src, 0).y) / 512.0;
    vec4 c = texelFetch(u_src, ivec2(floor(n * k)), 0);
    if (c.a < 0.5 && c.rgb == vec3(0.0)) discard;
    vec3 q = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);
    vec3 rgb = u_accurate != 0 ? q * 8.0 / 255.0 : q / 31.0;
    if (u_raw == 0) rgb = clamp(rgb * u_mod / 255.0 * 2.0, 0.0, 1.0);
    frag = vec4(rgb, 1.0);
}
)";

static GLuint s_fb_prog;
static GLint  s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1,
             s_fb_uMod = -1, s_fb_uRaw = -1, s_fb_uAccurate = -1;

static bool fb_program(void)
{
    // A nonzero name also means the uniform locations below have been looked up.
    if (s_fb_prog != 0) return true;
    s_fb_prog = build_program(FB_VS, FB_FS);
    if (s_fb_prog == 0) return false;   // retried on the next copy
    s_fb_uRect = p_glGetUniformLocation(s_fb_prog, "u_rect");
    s_fb_uSize = p_glGetUniformLocation(s_fb_prog, "u_size");
    s_fb_uSrc = p_glGetUniformLocation(s_fb_prog, "u_src");
    s_fb_uDstScale = p_glGetUniformLocation(s_fb_prog, "u_dst_scale");
    s_fb_uSrcDelta = p_glGetUniformLocation(s_fb_prog, "u_src_delta");
    s_fb_uMod = p_glGetUniformLocation(s_fb_prog, "u_mod");
    s_fb_uRaw = p_glGetUniformLocation(s_fb_prog, "u_raw");
    s_fb_uAccurate = p_glGetUniformLocation(s_fb_prog, "u_accurate");
    return true;
}

// Without with_gl the handle is forgotten but no GL call is made. Zeroing it makes fb_program
// build a new program on the next copy.
void gl_wide_ops_release(bool with_gl)
{
    if (with_gl && s_fb_prog != 0 && p_glDeleteProgram != nullptr) p_glDeleteProgram(s_fb_prog);
    s_fb_prog = 0;
    s_fb_uRect = s_fb_uSize = s_fb_uSrc = s_fb_uDstScale = s_fb_uSrcDelta = s_fb_uMod = s_fb_uRaw = s_fb_uAccurate =
        -1;
}

int32_t glb_wide_feedback_rect(int32_t src_base, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                               int32_t r, int32_t g, int32_t b, int32_t raw, int32_t blend)
{
    if (!ops_up() || g_wide_cur == 0 || w <= 0 || h <= 0 || g_wide_w <= 0) return 0;
    // The flush comes before the source is looked up and sampled, so the copy sees draws that were
    // still queued for it.
    flush_batches(GL_SITE_WIDE_OPS);
    hiw_flush_queue();
    const int32_t src = wide_slot_of_base(src_base);
    // Sampling a texture while rendering into it has undefined results in GL. A negative slot
    // means there is no surface to read.
    if (src < 0 || s_wide_fbo[src] == g_wide_cur) return 0;   // no copy onto itself
    if (!fb_program()) return 0;
    const int32_t s = ops_scale();
    // Both positions become columns of their own surface. With offset 54 and no view shift, dx 330
    // on base 320 and sx 10 on base 0 both become 64, so the horizontal delta is 0.
    const int32_t tx = dx + g_wide_off + view_shift - g_wide_cur_base;
    const int32_t fx = sx + g_wide_off + view_shift - src_base;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    p_glViewport(0, 0, g_wide_w * s, GL_VRAM_H * s);
    // Limits the copy to the columns between the left and right view padding.
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    // With the test off, the quad neither checks nor changes the stencil plane.
    p_glDisable(GL_STENCIL_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A negative blend means an opaque copy; other values select a blend mode.
    if (blend < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(blend);
    p_glUseProgram(s_fb_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_wide_tex[src]);
    // The corners come from gl_VertexID, but a core profile still needs a vertex array bound to
    // draw.
    p_glBindVertexArray(s_empty_vao);
    p_glUniform4f(s_fb_uRect, static_cast<float>(tx), static_cast<float>(dy), static_cast<float>(tx + w),
                  static_cast<float>(dy + h));
    p_glUniform2f(s_fb_uSize, static_cast<float>(g_wide_w), 512.0f);
    p_glUniform1i(s_fb_uSrc, 0);
    p_glUniform1f(s_fb_uDstScale, static_cast<float>(s));
    p_glUniform2f(s_fb_uSrcDelta, static_cast<float>(fx - tx), static_cast<float>(sy - dy));
    p_glUniform3f(s_fb_uMod, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    p_glUniform1i(s_fb_uRaw, raw ? 1 : 0);
    p_glUniform1i(s_fb_uAccurate, s_accurate_blend ? 1 : 0);
    p_glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    // The blend equation outlives this draw, so it returns to addition before the shared state is
    // restored.
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl_draw_state_restore();
    wst_add(wide_slot_of_fbo(g_wide_cur), tx, dy, tx + w, dy + h);
    return 1;
}

//---- backdrop stretch and gate -------------------------------------------------------------------------

int32_t wide_bd_scale_of(int32_t k, int32_t stretch_on, int32_t pct, int32_t edge_pct, int32_t wide_w,
                         int32_t wide_off, int32_t cur_base, float* scale, float* centre)
{
    *scale = 1.0f;
    *centre = 0.0f;
    // Width of the central frame without its two margins: 428 - 2 * 54 = 320.
    const int32_t inner = wide_w - 2 * wide_off;
    if (k == 0 || !stretch_on || wide_w <= 0 || inner <= 0) return 0;
    // Without a percentage the factor just fills the surface: 428 / 320 = 1.3375.
    const float f = pct > 0 ? static_cast<float>(pct) / 100.0f : static_cast<float>(wide_w) / static_cast<float>(inner);
    *centre = static_cast<float>(cur_base) + static_cast<float>(inner) * 0.5f;
    *scale = k == 2 ? -(edge_pct > 0 ? static_cast<float>(edge_pct) / 100.0f : f) : f;
    // Kind 2 counts even at factor 1, because its negative sign alone changes what the vertex
    // programs do.
    return (k == 2 || f != 1.0f) ? 1 : 0;
}

void wide_bd_scale(int32_t kind, float* scale, float* centre)
{
    if (wide_bd_scale_of(kind, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_tex_edge_pct, g_wide_w, g_wide_off,
                         g_wide_cur_base, scale, centre))
        s_bdg_applied++;
}

// Acts on the program currently in use. When no stretch applies it still uploads 1 and 0, which
// clears a stretch left by an earlier draw.
void wide_set_bd_scale(int32_t loc_xscale, int32_t loc_xcenter)
{
    float sc = 1.0f, ce = 0.0f;
    wide_bd_scale(s_bd_gate, &sc, &ce);
    p_glUniform1f(loc_xscale, sc);
    p_glUniform1f(loc_xcenter, ce);
}

// Returns the stretch kind, 0 for none. The tests run in order: the flat backdrop setting accepts
// everything unless skip_flat is set, phase mode then decides alone, and only after that do
// positions count.
int32_t bd_prim_gate(const float* xs, int32_t kind, int32_t skip_flat)
{
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (!skip_flat && gpu_ws_nw_flat_backdrop_enabled()) return 1;
    if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop() & 3;
    const int32_t inner = g_wide_w - 2 * g_wide_off;
    if (inner <= 0 || psx_ws_prim_is_tagged()) return 0;
    // Kind 3 reads three x values and any other kind two, so xs must hold that many.
    const int32_t n = kind == 3 ? 3 : 2;
    float lo = xs[0], hi = xs[0];
    for (int32_t i = 1; i < n; i++) {
        lo = xs[i] < lo ? xs[i] : lo;
        hi = xs[i] > hi ? xs[i] : hi;
    }
    const float t = static_cast<float>(g_ws_bd_phase_thresh);
    // The test is containment within a tolerance. With base 320, inner 320 and threshold 4, a span
    // of 318 to 642 passes and 300 to 640 fails.
    return (lo >= static_cast<float>(g_wide_cur_base) - t && hi <= static_cast<float>(g_wide_cur_base + inner) + t)
               ? 1
               : 0;
}

int32_t bd_prim_gate2(float x0, float x1)
{
    const float xs[2] = {x0, x1};
    return bd_prim_gate(xs, 2, 0);
}
