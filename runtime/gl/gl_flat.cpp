// gl_flat.cpp - the untextured primitives on the GPU: flat and gouraud
// triangles, flat rectangles, flat and shaded lines, collected into the flat
// batch and drawn by its flush (gl_batch.cpp).
//
// Design notes
//  (1) Dual raster: a slot hands its primitive to GL alone while the GPU copy
//      is the authority; the software rasteriser draws it as well into the
//      CPU-visible VRAM when the CPU copy must stay exact (dual or HD-native
//      authority outside a pass or redraw, a 24-bit display shown), and is
//      all there is while the pipeline is down.
//  (2) A GL-alone primitive leaves the CPU copy stale over its box, clipped
//      to the drawing area: the box is marked CPU-dirty and read back on
//      demand (gl_coherence.cpp). A primitive the software rasteriser also
//      drew marks only the raw surface stale.
//  (3) A batch is one state run: mode, semi mode, set-mask flag, backdrop
//      gate, depth mode and the bloom 3D flag are its keys; any difference
//      flushes first, counted at the change's site. Capacity leaves room for
//      the largest append (three vertices per triangle, six per line quad).
//  (4) The colour code in a vertex's alpha carries the mask bit, the dither
//      flag and the precision-geometry depth; the geometry program decodes it.
// Sections: colour codes, line quads, the prelude, triangles, lines, slots.
#include <cmath>
#include <cstring>
#include "psx_widescreen.h"

#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_TEX_BEFORE_FLAT = 4637,   // textured half
    GL_SITE_TRI_KEY = 4804,
    GL_SITE_TRI_FULL = 4806,
    GL_SITE_LINE_KEY = 4661,
    GL_SITE_LINE_FULL = 4663,
    GL_SITE_QUAD_KEY = 4708,
    GL_SITE_QUAD_FULL = 4710,
    GL_SITE_LINE_AT_ONCE = 4727,
    GL_SITE_LINE_BATCH = 4856,         // a line batch before a full-width rectangle
    GL_SITE_FULL_BEFORE = 5100,
    GL_SITE_FULL_BEFORE_TEX = 5101,    // textured half
    GL_SITE_FULL_AFTER = 5109,
};

// The last vertex counts that still take one more primitive.
inline constexpr int32_t GL_FB_TRI_LAST = 8187;    // above: a triangle flushes first
inline constexpr int32_t GL_FB_LINE_LAST = 8188;   // above: a GL line flushes first
inline constexpr int32_t GL_FB_QUAD_FULL = 8185;   // at or above: a line quad flushes first

//---- colour codes ----------------------------------------------------------------------------------

float geo_code_base(int32_t mask, int32_t dither) { return static_cast<float>(mask + 262144 * dither); }

float geo_depth_code(int32_t mask, int32_t dither, float z, int32_t cp)
{
    const float base = geo_code_base(mask, dither);
    if (!(z > 0.0f)) return base;
    if (z <= 65535.0f) return base + 2.0f * (z + 65536.0f * static_cast<float>(cp));
    // Far code: the depth's own bits with the three flags in its low bits, negated.
    const float zf = z + 2.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &zf, 4);
    bits = (bits & 0xFFFFFFF8u) | static_cast<uint32_t>(mask) | (static_cast<uint32_t>(cp) << 1) |
           (static_cast<uint32_t>(dither) << 2);
    float out = 0.0f;
    std::memcpy(&out, &bits, 4);
    return -out;
}

void geo_code_decode(float a, GlGeoCodeFields* out)
{
    GlGeoCodeFields f{};
    if (a < -1.5f) {
        const float pos = -a;
        uint32_t bits = 0;
        std::memcpy(&bits, &pos, 4);
        f.mask = static_cast<int32_t>(bits & 1u);
        f.cp = static_cast<int32_t>((bits >> 1) & 1u);
        f.dither = static_cast<int32_t>((bits >> 2) & 1u);
        bits &= 0xFFFFFFF8u;
        float z = 0.0f;
        std::memcpy(&z, &bits, 4);
        f.sz = z - 2.0f;
    } else if (a < 0.0f) {
        f.clear = 1;
    } else {
        float code = std::floor(a / 2.0f);
        f.mask = static_cast<int32_t>(a - 2.0f * code);
        if (code >= 131072.0f) {
            f.dither = 1;
            code -= 131072.0f;
        }
        f.cp = code >= 65536.0f ? 1 : 0;
        f.sz = code - 65536.0f * static_cast<float>(f.cp);
    }
    *out = f;
}

void geo_colour(uint16_t c, float rgb[3])
{
    rgb[0] = static_cast<float>((c << 3) & 0xF8) / 255.0f;
    rgb[1] = static_cast<float>(((c >> 5) << 3) & 0xF8) / 255.0f;
    rgb[2] = static_cast<float>(((c >> 10) << 3) & 0xF8) / 255.0f;
}

//---- line quads ------------------------------------------------------------------------------------

void line_to_quad(const GlGeoVertex& a, const GlGeoVertex& b, GlGeoVertex out[6])
{
    const float X0 = a.x + 0.5f, Y0 = a.y + 0.5f, X1 = b.x + 0.5f, Y1 = b.y + 0.5f;
    const float dx = X1 - X0, dy = Y1 - Y0;
    float k[4][2];
    if (std::fabs(dx) >= std::fabs(dy)) {
        float o = dx >= 0.0f ? 0.5f : -0.5f, g = 0.0f;
        if (dx == 0.0f) o = 0.5f;
        else g = dy * o / dx;
        k[0][0] = X0 - o; k[0][1] = Y0 - g - 0.5f;
        k[1][0] = X1 + o; k[1][1] = Y1 + g - 0.5f;
        k[2][0] = X0 - o; k[2][1] = Y0 - g + 0.5f;
        k[3][0] = X1 + o; k[3][1] = Y1 + g + 0.5f;
    } else {
        const float g = dy >= 0.0f ? 0.5f : -0.5f, o = dx * g / dy;
        k[0][0] = X0 - o - 0.5f; k[0][1] = Y0 - g;
        k[1][0] = X1 + o - 0.5f; k[1][1] = Y1 + g;
        k[2][0] = X0 - o + 0.5f; k[2][1] = Y0 - g;
        k[3][0] = X1 + o + 0.5f; k[3][1] = Y1 + g;
    }
    static const int32_t order[6] = {0, 1, 2, 1, 2, 3};
    for (int32_t i = 0; i < 6; i++) {
        const int32_t c = order[i];
        out[i] = (c == 0 || c == 2) ? a : b;
        out[i].x = k[c][0];
        out[i].y = k[c][1];
    }
}

//---- the prelude -----------------------------------------------------------------------------------

// The drawing that every untextured primitive starts with: the textured
// batch out, queued uploads in, the box of the primitive marked.
static void geometry_prelude(const int32_t* xs, const int32_t* ys, int32_t n, int32_t precise)
{
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_TEX_BEFORE_FLAT);
        flush_tex_batch_impl();
    }
    flush_uploads_if_any();
    s_scene_prims++;
    s_bdg_prims++;
    int32_t x0 = xs[0], y0 = ys[0], x1 = xs[0], y1 = ys[0];
    for (int32_t i = 1; i < n; i++) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (precise) {
        x1++;
        y1++;
    }
    GlRect box{x0 > s_area_x1 ? x0 : s_area_x1, y0 > s_area_y1 ? y0 : s_area_y1, x1 < s_area_x2 ? x1 : s_area_x2,
               y1 < s_area_y2 ? y1 : s_area_y2};
    const GlRect in_area = box;
    if (gl_rect_clamp(&box)) {
        mark_gpu_write(box.x0, box.y0, box.x1, box.y1);
        if (s_hr_scale > 1) gl_dirty_grow(&s_stencil_stale, box);
    } else if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) {
        s_gpu_dirty = 1;
    }
    coh_record(5, in_area.x0, in_area.y0, in_area.x1, in_area.y1);
}

static void set_vertex(GlGeoVertex* v, float x, float y, uint16_t colour, float code)
{
    float rgb[3];
    geo_colour(colour, rgb);
    *v = GlGeoVertex{x, y, rgb[0], rgb[1], rgb[2], code};
}

static int32_t prim_dither(void) { return (s_dither_mode != 0 && s_dither_bit && s_prim_shaded) ? 1 : 0; }

// Seam widening of a depth-tested triangle's three vertices: new corners,
// colours extrapolated to them (weighted by 1/z with colour perspective)
// and their depths.
static void seam_widen_geo(GlGeoVertex v[3], float z[3])
{
    float x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(x, y, pgxp_seam_width(), w)) return;
    const GlGeoVertex old[3] = {v[0], v[1], v[2]};
    for (int32_t k = 0; k < 3; k++) {
        float* out[3] = {&v[k].r, &v[k].g, &v[k].b};
        const float in[3][3] = {{old[0].r, old[1].r, old[2].r}, {old[0].g, old[1].g, old[2].g},
                                {old[0].b, old[1].b, old[2].b}};
        for (int32_t c = 0; c < 3; c++) {
            float affine = 0.0f, num = 0.0f, den = 0.0f;
            for (int32_t i = 0; i < 3; i++) {
                affine += w[3 * k + i] * in[c][i];
                num += w[3 * k + i] * in[c][i] / z[i];
                den += w[3 * k + i] / z[i];
            }
            *out[c] = (s_pgxp_cpersp && den > 1e-12f) ? num / den : affine;
        }
        v[k].x = x[k];
        v[k].y = y[k];
    }
    seam_sz(w, z);
}

//---- triangles -------------------------------------------------------------------------------------

static void gpu_geometry_tri(const int32_t* xs, const int32_t* ys, const uint16_t* cs, int32_t semi)
{
    geometry_prelude(xs, ys, 3, s_pc_valid);
    const float gx[3] = {s_pc_valid ? s_pc_x[0] : static_cast<float>(xs[0]),
                         s_pc_valid ? s_pc_x[1] : static_cast<float>(xs[1]),
                         s_pc_valid ? s_pc_x[2] : static_cast<float>(xs[2])};
    const int32_t gate = bd_prim_gate(gx, 3, 0);
    const int32_t depth = pgxp_tri_depth_mode(semi);
    if (depth) depth_before_tri();
    const int32_t b3d = (s_bcls_on && s_pc_valid && s_pz_valid) ? 1 : 0;
    const int32_t mask = s_mask_set ? 1 : 0;
    if (s_fb_n != 0 && (s_fb_mode != GL_TRIANGLES || s_fb_semi != semi || s_fb_mask != mask || s_fb_gate != gate ||
                        s_fb_depth != depth || s_fb_b3d != b3d)) {
        batch_site_note_half(1, GL_SITE_TRI_KEY);
        flush_flat_batch_impl();
    }
    if (s_fb_n > GL_FB_TRI_LAST) {
        batch_site_note_half(1, GL_SITE_TRI_FULL);
        flush_flat_batch_impl();
    }
    s_fb_mode = GL_TRIANGLES;
    s_fb_semi = semi;
    s_fb_mask = mask;
    s_fb_gate = gate;
    s_fb_depth = depth;
    s_fb_b3d = b3d;
    const float base = geo_code_base(mask, prim_dither());
    GlGeoVertex* v = &s_fb[s_fb_n];
    for (int32_t i = 0; i < 3; i++) {
        const float x = s_pc_valid ? s_pc_x[i] : static_cast<float>(xs[i]);
        const float y = s_pc_valid ? s_pc_y[i] : static_cast<float>(ys[i]);
        set_vertex(&v[i], x, y, cs[i], base);
    }
    if (s_pc_valid && s_pz_valid) {
        float z[3] = {s_pz[0], s_pz[1], s_pz[2]};
        if (depth == 1 && s_pgxp_seam) seam_widen_geo(v, z);
        for (int32_t i = 0; i < 3; i++) v[i].a = geo_depth_code(mask, prim_dither(), z[i], s_pgxp_cpersp);
    }
    const float lx[3] = {v[0].x, v[1].x, v[2].x}, ly[3] = {v[0].y, v[1].y, v[2].y};
    pgxp_tri_log_line('G', depth, semi, lx, ly);
    s_fb_n += 3;
}

//---- lines -----------------------------------------------------------------------------------------

// Draws vertices at once with a flush's state: blend, mask stencil, then
// the bloom passes of an opaque class -1 batch or of a semi one.
static void draw_line_now(const GlGeoVertex* v, int32_t n, GLenum mode, int32_t semi, int32_t mask)
{
    hr_begin();
    if (semi < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(semi);
    mask_stencil_apply(mask, s_mask_check);
    if (mode == GL_LINES) p_glLineWidth(static_cast<float>(s_hr_scale));
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlGeoVertex)), v,
                   GL_STREAM_DRAW);
    p_glDrawArrays(mode, 0, n);
    geo_bloom_passes(mode, n, semi, mask, -1);
    flat_handoff(v, mode, n, semi, mask, 0, 0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_draw_state_restore();
}

static void gpu_geometry_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                              int32_t semi)
{
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    geometry_prelude(xs, ys, 2, 0);
    const int32_t mask = s_mask_set ? 1 : 0;
    const float base = geo_code_base(mask, prim_dither());
    GlGeoVertex ends[2];
    set_vertex(&ends[0], static_cast<float>(x0), static_cast<float>(y0), c0, base);
    set_vertex(&ends[1], static_cast<float>(x1), static_cast<float>(y1), c1, base);
    // Above 1x the line joins the batch as a quad, so the window tiles and
    // wide targets that replay the batch at the output scale receive it too.
    if (s_out_scale > 1) {
        if (s_fb_n != 0 && (s_fb_mode != GL_TRIANGLES || s_fb_semi != semi || s_fb_mask != mask || s_fb_depth != 0)) {
            batch_site_note_half(1, GL_SITE_QUAD_KEY);
            flush_flat_batch_impl();
        }
        if (s_fb_n >= GL_FB_QUAD_FULL) {
            batch_site_note_half(1, GL_SITE_QUAD_FULL);
            flush_flat_batch_impl();
        }
        s_fb_mode = GL_TRIANGLES;
        s_fb_semi = semi;
        s_fb_mask = mask;
        s_fb_depth = 0;
        line_to_quad(ends[0], ends[1], &s_fb[s_fb_n]);
        s_fb_n += 6;
        return;
    }
    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_LINE_AT_ONCE);
        flush_flat_batch_impl();
    }
    if (s_geo_prog == 0) return;
    if (s_hr_scale > 1) {
        GlGeoVertex quad[6];
        line_to_quad(ends[0], ends[1], quad);
        draw_line_now(quad, 6, GL_TRIANGLES, semi, mask);
    } else {
        draw_line_now(ends, 2, GL_LINES, semi, mask);
    }
}

//---- full-width rectangles --------------------------------------------------------------------------

// A rectangle that covers the whole 4:3 width of the current wide target
// covers the whole wide width too: one quad over rows y..ye of the target.
static void full_width_wide_rect(int32_t y, int32_t ye, uint16_t colour, int32_t semi)
{
    wide_stencil_ready();
    hiw_flush_queue();
    const int32_t mask = s_mask_set ? 1 : 0;
    if (!s_mask_check) wst_add(wide_slot_of_fbo(g_wide_cur), 0, y, g_wide_w, ye);
    if (g_wide_w <= 0 || s_geo_prog == 0) return;
    const float base = geo_code_base(mask, 0);
    const float x0 = 0.0f, x1 = static_cast<float>(g_wide_w), y0 = static_cast<float>(y), y1 = static_cast<float>(ye);
    GlGeoVertex q[6];
    set_vertex(&q[0], x0, y0, colour, base);
    set_vertex(&q[1], x1, y0, colour, base);
    set_vertex(&q[2], x0, y1, colour, base);
    set_vertex(&q[3], x1, y0, colour, base);
    set_vertex(&q[4], x0, y1, colour, base);
    set_vertex(&q[5], x1, y1, colour, base);
    const int32_t s = s_out_scale > 0 ? s_out_scale : 1;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    p_glViewport(0, 0, g_wide_w * s, GL_VRAM_H * s);
    wide_band_scissor_x(0, g_wide_w);
    p_glUseProgram(s_geo_prog);
    if (s_hiw) p_glUniform1f(s_geo_uShift, s_shift_hi);
    p_glUniform1f(s_geo_uXoff, 0.0f);
    p_glUniform1f(s_geo_uXhalf, static_cast<float>(g_wide_w) * 0.5f);
    if (semi < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(semi);
    mask_stencil_apply(mask, s_mask_check);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof q), q, GL_STREAM_DRAW);
    if (s_ws_ablate != 2) {
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
        geo_bloom_passes(GL_TRIANGLES, 6, semi, mask, 0);
    }
    p_glUniform1f(s_geo_uShift, s_shift_hr);
    p_glUniform1f(s_geo_uXoff, 0.0f);
    p_glUniform1f(s_geo_uXhalf, 512.0f);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl_draw_state_restore();
}

//---- slots -----------------------------------------------------------------------------------------

// The dual-raster rule: 1 when GL draws alone. Otherwise the software
// rasteriser draws first (faithful under HD-native authority), and the
// result says whether GL draws as well (-1: it does not).
static int32_t raster_begin(void)
{
    if (s_raster_ok) {
        depth24_upload_policy();
        if (!s_depth24_skip_up && (!(s_cpu_auth_dual || s_hd_native_authority) || s_pass_active || s_fg_drawing))
            return 1;
        ensure_cpu();
    }
    return 0;
}

static int32_t semi_now(void) { return s_semi_en ? s_semi_mode : -1; }

void glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            uint16_t colour)
{
    if (!raster_begin()) {
        const int32_t prev = faithful_begin();
        sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
        faithful_end(prev);
    }
    if (s_raster_ok) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {colour, colour, colour};
        gpu_geometry_tri(xs, ys, cs, semi_now());
    }
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}

void glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2)
{
    if (!raster_begin()) {
        const int32_t prev = faithful_begin();
        sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
        faithful_end(prev);
    }
    if (s_raster_ok) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        s_prim_shaded = 1;
        gpu_geometry_tri(xs, ys, cs, semi_now());
        s_prim_shaded = 0;
    }
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}

void glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (!raster_begin()) {
        const int32_t prev = faithful_begin();
        sw_draw_flat_rect(x, y, w, h, colour);
        faithful_end(prev);
    }
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    // The precise groups belong to triangles; a rectangle's corners are whole pixels.
    const int32_t pc = s_pc_valid, pz = s_pz_valid;
    s_pc_valid = s_pz_valid = 0;
    const int32_t xe = x + w, ye = y + h;
    const int32_t vw = g_wide_w - 2 * g_wide_off;
    const bool full = g_wide_cur != 0 && g_wide_cur_base >= x && vw > 0 && xe - g_wide_cur_base >= vw;
    if (full) {
        if (s_fb_n != 0) {
            batch_site_note_half(1, s_fb_mode == GL_LINES ? GL_SITE_LINE_BATCH : GL_SITE_FULL_BEFORE);
            flush_flat_batch_impl();
        }
        if (s_tb_n != 0) {
            batch_site_note_half(0, GL_SITE_FULL_BEFORE_TEX);
            flush_tex_batch_impl();
        }
        s_wide_suppress = 1;
    }
    const int32_t xa[3] = {x, xe, x}, ya[3] = {y, y, ye};
    const int32_t xb[3] = {xe, x, xe}, yb[3] = {y, ye, ye};
    const uint16_t cs[3] = {colour, colour, colour};
    gpu_geometry_tri(xa, ya, cs, semi_now());
    gpu_geometry_tri(xb, yb, cs, semi_now());
    if (full) {
        if (s_fb_n != 0) {
            batch_site_note_half(1, GL_SITE_FULL_AFTER);
            flush_flat_batch_impl();
        }
        s_wide_suppress = 0;
        if (s_ws_ablate != 1) full_width_wide_rect(y, ye, colour, semi_now());
    }
    s_pc_valid = pc;
    s_pz_valid = pz;
}

void glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    if (!raster_begin()) {
        const int32_t prev = faithful_begin();
        sw_draw_line(x0, y0, x1, y1, colour);
        faithful_end(prev);
    }
    if (s_raster_ok) gpu_geometry_line(x0, y0, colour, x1, y1, colour, semi_now());
}

void glb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    if (!raster_begin()) {
        const int32_t prev = faithful_begin();
        sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
        faithful_end(prev);
    }
    if (s_raster_ok) {
        s_prim_shaded = 1;
        gpu_geometry_line(x0, y0, c0, x1, y1, c1, semi_now());
        s_prim_shaded = 0;
    }
}
