// gl_textured.cpp - the textured primitives on the GPU: textured and
// gouraud-textured triangles, sprites and scaled rectangles, turned into
// triangles of one 108-byte vertex and collected into the textured batch
// (drawn by gl_batch.cpp's flush).
//
// Design notes
//  (1) Dual raster as for the untextured slots (gl_flat.cpp), with one
//      difference of order: under HD-native authority GL draws first and
//      the software rasteriser after it, in faithful mode.
//  (2) Limits are the inclusive texel bounds of a primitive: the texel
//      program clamps into them, so a sprite or a triangle whose texture
//      runs backwards never reads the texel beyond its far edge. Both limit
//      computations are pure (tex_rect_limits, tex_tri_limits).
//  (3) A semi-transparent triangle joins a batch only where the texture-bank
//      rule allows it: the two-pass draw puts every opaque texel of a batch
//      before its STP texels, which is only right for primitives that do not
//      overlap one another's STP texels. Every other one is drawn alone.
//  (4) Batch keys are compared in a fixed order and the first difference is
//      counted in s_batch_reason; a window difference shares the batch (the
//      window is a vertex attribute) with twin batching on and check-mask off.
//  (5) HD replacement images are asked for only under HD-native authority
//      and without a texture bank: the replacement then reaches the scaled
//      surface alone while the software rasteriser keeps the CPU copy exact.
//      Triangles sharing one image share a batch (the placement and mode are
//      vertex attributes); the image is released when its triangle is queued.
// Sections: limits, the triangle, rectangles, slots.
#include <cstring>

#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_hd_textures.h"
#include "psx_mods.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_FLAT_BEFORE_TEX = 4938,   // flat half
    GL_SITE_TEX_KEY = 4971,
    GL_SITE_TEX_FULL = 4973,
    GL_SITE_TEX_ALONE = 5033,
};

inline constexpr int32_t GL_TB_LAST = 8187;   // above: the next triangle flushes first

//---- limits ----------------------------------------------------------------------------------------

static void limit_pair(int32_t lo, int32_t hi, int32_t* out_lo, int32_t* out_hi)
{
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

void tex_rect_limits(int32_t a0, int32_t a1, int32_t* lo, int32_t* hi)
{
    int32_t l = a0 < a1 ? a0 : a1, h = a0 < a1 ? a1 : a0;
    if (a1 > a0 && l < h) h--;
    else if (a1 < a0 && l < h) l++;
    limit_pair(l, h, lo, hi);
}

int32_t tex_tri_limits(const int32_t x[3], const int32_t y[3], int32_t c[3], int32_t perspective, int32_t* lo,
                       int32_t* hi)
{
    int32_t mn = c[0], mx = c[0];
    for (int32_t i = 1; i < 3; i++) {
        mn = c[i] < mn ? c[i] : mn;
        mx = c[i] > mx ? c[i] : mx;
    }
    if (perspective) {
        limit_pair(mn, mx, lo, hi);
        return 0;
    }
    // 32-bit arithmetic as the console's coordinates allow (11-bit positions, 8-bit texels).
    const int32_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) {
        limit_pair(mn, mx, lo, hi);
        return 0;
    }
    const int32_t A = c[0] * (y[1] - y[2]) + c[1] * (y[2] - y[0]) + c[2] * (y[0] - y[1]);
    const int32_t B = c[0] * (x[2] - x[1]) + c[1] * (x[0] - x[2]) + c[2] * (x[1] - x[0]);
    int32_t g = 0;
    if (A == 0) g = B;
    else if (B == 0) g = A;
    const int32_t s = area < 0 ? -g : g;
    if (s > 0 && mn < mx) mx--;
    else if (s < 0 && mn < mx) mn++;
    limit_pair(mn, mx, lo, hi);
    if (s < 0) {
        for (int32_t i = 0; i < 3; i++) c[i]++;
        return 1;
    }
    return 0;
}

//---- the triangle ----------------------------------------------------------------------------------

// The current texture window as the GP0(E2h) word.
static uint32_t hd_window_word(void)
{
    return static_cast<uint32_t>(s_tw_mask_x | (s_tw_mask_y << 5) | (s_tw_off_x << 10) | (s_tw_off_y << 15));
}

// The coverage of a textured triangle, as the untextured prelude marks it.
static void tex_coverage(const int32_t x[3], const int32_t y[3])
{
    int32_t x0 = x[0], y0 = y[0], x1 = x[0], y1 = y[0];
    for (int32_t i = 1; i < 3; i++) {
        x0 = x[i] < x0 ? x[i] : x0;
        x1 = x[i] > x1 ? x[i] : x1;
        y0 = y[i] < y0 ? y[i] : y0;
        y1 = y[i] > y1 ? y[i] : y1;
    }
    if (s_pc_valid) {
        x1++;
        y1++;
    }
    x0 = x0 > s_area_x1 ? x0 : s_area_x1;
    y0 = y0 > s_area_y1 ? y0 : s_area_y1;
    x1 = x1 < s_area_x2 ? x1 : s_area_x2;
    y1 = y1 < s_area_y2 ? y1 : s_area_y2;
    s_bdg_prims++;
    s_scene_prims++;
    GlRect r{x0, y0, x1, y1};
    if (gl_rect_clamp(&r)) {
        mark_gpu_write(r.x0, r.y0, r.x1, r.y1);
        if (s_out_scale > 1) gl_dirty_grow(&s_stencil_stale, r);
    } else if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) {
        s_gpu_dirty = 1;
    }
    coh_record(5, x0, y0, x1, y1);
}

// Compares the triangle's keys with the pending batch's: the reason of the
// first difference, or -1 when it may join.
static int32_t tex_key_reason(GLuint bank, int32_t live, GLuint hd, int32_t unbatchable, int32_t cls, int32_t mask,
                              int32_t filter, int32_t gate, const int32_t twin[4], int32_t depth, int32_t b3d)
{
    const bool twin_differs = twin[0] != s_tb_twin[0] || twin[1] != s_tb_twin[1] || twin[2] != s_tb_twin[2] ||
                              twin[3] != s_tb_twin[3];
    if (bank != s_tb_bank_tex || live != s_tb_bank_live_clut || hd != s_tb_hd_tex || unbatchable) return 0;
    if (cls != s_tb_semi) return 1;
    if (mask != s_tb_mask) return 2;
    if (s_mask_check) {
        if (filter != s_tb_filter) return 3;
        if (gate != s_tb_gate) return 4;
        if (twin_differs) return 5;
    } else {
        if (gate != s_tb_gate) return 4;
        if (!s_twin_batching && twin_differs) return 5;
    }
    if (depth != s_tb_depth) return 7;
    if (s_bcls_on && b3d != s_tb_b3d) return 7;
    return -1;
}

// Extrapolates one attribute to the new corner k from weights w: weighted
// by f (perspective q or 1/z) when given, falling back to affine.
static float seam_weighted(const float w[9], int32_t k, const float a[3], const float* f)
{
    float affine = 0.0f, num = 0.0f, den = 0.0f;
    for (int32_t i = 0; i < 3; i++) {
        affine += w[3 * k + i] * a[i];
        if (f != nullptr) {
            num += w[3 * k + i] * f[i] * a[i];
            den += w[3 * k + i] * f[i];
        }
    }
    return (f != nullptr && den > 1e-12f) ? num / den : affine;
}

// Seam widening of a depth-tested textured triangle: new corners, texture
// coordinates (perspective-correct with q), colours (weighted by q or 1/z
// with colour perspective), q values and depths.
static void seam_widen_tex(GlTexVertex v[3], float z[3])
{
    float x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(x, y, pgxp_seam_width(), w)) return;
    const GlTexVertex old[3] = {v[0], v[1], v[2]};
    const float q[3] = {old[0].q, old[1].q, old[2].q};
    const float inv_z[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
    const float* uv_f = s_pq_valid ? q : nullptr;
    const float* col_f = s_pgxp_cpersp ? (s_pq_valid ? q : inv_z) : nullptr;
    const float us[3] = {old[0].u, old[1].u, old[2].u}, vs[3] = {old[0].v, old[1].v, old[2].v};
    const float rs[3] = {old[0].r, old[1].r, old[2].r}, gs[3] = {old[0].g, old[1].g, old[2].g};
    const float bs[3] = {old[0].b, old[1].b, old[2].b};
    for (int32_t k = 0; k < 3; k++) {
        v[k].x = x[k];
        v[k].y = y[k];
        v[k].u = seam_weighted(w, k, us, uv_f);
        v[k].v = seam_weighted(w, k, vs, uv_f);
        v[k].r = seam_weighted(w, k, rs, col_f);
        v[k].g = seam_weighted(w, k, gs, col_f);
        v[k].b = seam_weighted(w, k, bs, col_f);
        if (s_pq_valid) {
            const float nq = w[3 * k] * q[0] + w[3 * k + 1] * q[1] + w[3 * k + 2] * q[2];
            v[k].q = nq > 1e-9f ? nq : q[k];
        }
    }
    seam_sz(w, z);
}

void gpu_textured_triangle(const int32_t x[3], const int32_t y[3], const int32_t u_in[3], const int32_t v_in[3],
                           const float colour[9], uint32_t tpage, int32_t clut_x, int32_t clut_y, int32_t raw,
                           int32_t semi, const int32_t* limits)
{
    int32_t u[3] = {u_in[0], u_in[1], u_in[2]}, v[3] = {v_in[0], v_in[1], v_in[2]};
    const int32_t dither = (s_dither_mode && s_dither_bit && !raw && !s_prim_rect) ? 1 : 0;
    const GLuint bank = s_selected_bank_tex;
    const int32_t precise = limits == nullptr ? (s_pc_valid || s_pq_valid)
                                              : (s_projected_uv_valid && (s_pc_valid || s_pq_valid));
    int32_t filter = 0;
    if (bank == 0) filter = precise ? s_tex_filter + (s_tex_lod ? 16 : 0) : (s_tex_filter == 2 ? 0 : s_tex_filter);
    int32_t lim[4];
    if (limits != nullptr) {
        for (int32_t i = 0; i < 4; i++) lim[i] = limits[i];
    } else {
        tex_tri_limits(x, y, u, s_pq_valid, &lim[0], &lim[2]);
        tex_tri_limits(x, y, v, s_pq_valid, &lim[1], &lim[3]);
    }
    s_scene_prims_tex++;
    const int32_t page_x = static_cast<int32_t>(tpage & 15) * 64, page_y = static_cast<int32_t>((tpage >> 4) & 1) * 256;
    int32_t depth = static_cast<int32_t>((tpage >> 7) & 3);
    if (depth == 3) depth = 2;
    flush_uploads_if_any();
    if (s_pack_dirty.set) {
        if (bank == 0) flush_pack_if_sampling(page_x, page_y, depth, clut_x, clut_y);
        else if (s_selected_bank_live_clut) flush_pack_if_sampling(-1, -1, depth, clut_x, clut_y);
    }
    // The replacement, see (5).
    GpuHdTextureImage hd_img{};
    GLuint hd_tex = 0;
    const bool hd_held = s_hd_native_authority && bank == 0 &&
                         gpu_hd_textures_acquire_gl_draw(tpage, clut_x, clut_y, lim[0], lim[1], lim[2], lim[3],
                                                         hd_window_word(), semi >= 0 ? 1 : 0, &hd_img) != 0;
    if (hd_held) {
        hd_tex = hd_gl_texture_for(&hd_img);
        if (hd_tex != 0) gpu_hd_textures_note_applied();
    }
    tex_coverage(x, y);
    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_FLAT_BEFORE_TEX);
        flush_flat_batch_impl();
    }
    const float gx[3] = {s_pc_valid ? s_pc_x[0] : static_cast<float>(x[0]),
                         s_pc_valid ? s_pc_x[1] : static_cast<float>(x[1]),
                         s_pc_valid ? s_pc_x[2] : static_cast<float>(x[2])};
    const int32_t gate = bd_prim_gate(gx, 3, 1);
    const GlBatchClass bc = gl_batch_classify(semi, s_mask_check, mod_texture_bank_batchable(bank != 0, s_mask_check, semi));
    const int32_t zmode = pgxp_tri_depth_mode(semi);
    if (zmode) depth_before_tri();
    const int32_t b3d = (s_pc_valid && s_pz_valid) ? 1 : 0;
    const int32_t mask = s_mask_set ? 1 : 0;
    const int32_t twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    if (s_tb_n != 0) {
        const int32_t reason = tex_key_reason(bank, s_selected_bank_live_clut, hd_tex, bc.unbatchable, bc.cls, mask,
                                              filter, gate, twin, zmode, b3d);
        if (reason >= 0) {
            s_batch_reason[reason]++;
            batch_site_note_half(0, GL_SITE_TEX_KEY);
            flush_tex_batch_impl();
        } else if (s_tb_n > GL_TB_LAST) {
            s_batch_reason[6]++;
            batch_site_note_half(0, GL_SITE_TEX_FULL);
            flush_tex_batch_impl();
        }
    }
    if (s_tb_n == 0) {
        s_tb_bank_tex = bank;
        s_tb_bank_live_clut = s_selected_bank_live_clut;
        s_tb_hd_tex = hd_tex;
        s_tb_semi = bc.cls;
        s_tb_mask = mask;
        s_tb_filter = filter;
        s_tb_gate = gate;
        for (int32_t i = 0; i < 4; i++) s_tb_twin[i] = twin[i];
        s_tb_depth = zmode;
        s_tb_b3d = b3d;
    }
    const float twin_word =
        static_cast<float>(s_tw_mask_x | (s_tw_mask_y << 5) | (s_tw_off_x << 10) | (s_tw_off_y << 15));
    const float semi_attr = static_cast<float>((semi >= 0 ? semi + 1 : 0) + (dither ? 8 : 0));
    GlTexVertex* out = &s_tb[s_tb_n];
    for (int32_t i = 0; i < 3; i++) {
        GlTexVertex& t = out[i];
        t.x = s_pc_valid ? s_pc_x[i] : static_cast<float>(x[i]);
        t.y = s_pc_valid ? s_pc_y[i] : static_cast<float>(y[i]);
        t.u = s_projected_uv_valid ? s_projected_u[i] : static_cast<float>(u[i]);
        t.v = s_projected_uv_valid ? s_projected_v[i] : static_cast<float>(v[i]);
        t.r = colour[3 * i];
        t.g = colour[3 * i + 1];
        t.b = colour[3 * i + 2];
        t.a = 1.0f;
        t.tpage_x = static_cast<float>(page_x);
        t.tpage_y = static_cast<float>(page_y);
        t.clut_x = static_cast<float>(clut_x);
        t.clut_y = static_cast<float>(clut_y);
        t.depth = static_cast<float>(depth);
        t.raw = raw ? 1.0f : 0.0f;
        t.u_min = static_cast<float>(lim[0]);
        t.v_min = static_cast<float>(lim[1]);
        t.u_max = static_cast<float>(lim[2]);
        t.v_max = static_cast<float>(lim[3]);
        t.semi = semi_attr;
        t.q = s_pq_valid ? s_pq[i] : 0.0f;
        t.twin = twin_word;
        if (hd_tex != 0) {
            t.hd_x = static_cast<float>(hd_img.src_x);
            t.hd_y = static_cast<float>(hd_img.src_y);
            t.hd_w = static_cast<float>(hd_img.src_w);
            t.hd_h = static_cast<float>(hd_img.src_h);
            t.hd_mode = static_cast<float>(hd_img.mode);
        } else {
            t.hd_x = t.hd_y = t.hd_w = t.hd_h = t.hd_mode = 0.0f;
        }
        t.filter = static_cast<float>(filter);
    }
    if (s_pc_valid && s_pz_valid) {
        float z[3] = {s_pz[0], s_pz[1], s_pz[2]};
        if (zmode == 1 && s_pgxp_seam) seam_widen_tex(out, z);
        for (int32_t i = 0; i < 3; i++) out[i].a = tex_depth_code(z[i], s_pgxp_cpersp);
    }
    const float lx[3] = {out[0].x, out[1].x, out[2].x}, ly[3] = {out[0].y, out[1].y, out[2].y};
    pgxp_tri_log_line('T', zmode, semi, lx, ly);
    s_tb_n += 3;
    if (hd_held) gpu_hd_textures_release_image(&hd_img);
    if (bc.unbatchable) {
        batch_site_note_half(0, GL_SITE_TEX_ALONE);
        flush_tex_batch_impl();
    }
}

float tex_depth_code(float z, int32_t cp)
{
    if (!(z > 0.0f)) return 1.0f;
    if (z <= 65535.0f) return -(z + 65536.0f * static_cast<float>(cp));
    const float zf = z + 2.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &zf, 4);
    bits = (bits & ~7u) | (static_cast<uint32_t>(cp) << 1);
    float out = 0.0f;
    std::memcpy(&out, &bits, 4);
    return out;
}

//---- rectangles ------------------------------------------------------------------------------------

void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                       int32_t clut_x, int32_t clut_y, uint32_t tpage, int32_t semi)
{
    float col[9];
    for (int32_t i = 0; i < 3; i++) {
        col[3 * i] = static_cast<float>(s_mod_r) / 255.0f;
        col[3 * i + 1] = static_cast<float>(s_mod_g) / 255.0f;
        col[3 * i + 2] = static_cast<float>(s_mod_b) / 255.0f;
    }
    int32_t lim[4];
    tex_rect_limits(u0, u1, &lim[0], &lim[2]);
    tex_rect_limits(v0, v1, &lim[1], &lim[3]);
    const int32_t ul = u1 < u0 ? u0 + 1 : u0, ur = u1 < u0 ? u1 + 1 : u1;
    const int32_t vt = v1 < v0 ? v0 + 1 : v0, vb = v1 < v0 ? v1 + 1 : v1;
    // The precise groups belong to triangles; a rectangle's corners are whole pixels.
    const int32_t pc = s_pc_valid, pq = s_pq_valid, puv = s_projected_uv_valid, pz = s_pz_valid;
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
    const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int32_t ua[3] = {ul, ur, ul}, va[3] = {vt, vt, vb};
    const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    const int32_t ub[3] = {ur, ul, ur}, vb3[3] = {vt, vb, vb};
    gpu_textured_triangle(xa, ya, ua, va, col, tpage, clut_x, clut_y, s_mod_raw, semi, lim);
    gpu_textured_triangle(xb, yb, ub, vb3, col, tpage, clut_x, clut_y, s_mod_raw, semi, lim);
    s_pc_valid = pc;
    s_pq_valid = pq;
    s_projected_uv_valid = puv;
    s_pz_valid = pz;
}

//---- slots -----------------------------------------------------------------------------------------

// Who draws: 0 software only, 1 GL only, 2 software then GL, 3 GL then
// software in faithful mode (HD-native authority).
static int32_t tex_raster_plan(void)
{
    if (s_raster_ok) depth24_upload_policy();
    if (!s_raster_ok) return 0;
    if (!s_depth24_skip_up && (!(s_hd_native_authority || s_cpu_auth_dual) || s_pass_active || s_fg_drawing))
        return 1;
    ensure_cpu();
    return s_hd_native_authority ? 3 : 2;
}

static int32_t semi_now(void) { return s_semi_en ? s_semi_mode : -1; }

// The software half of a plan, around the GL half.
#define TEX_SOFT_BEFORE(plan, call)                                                                        \
    do {                                                                                                   \
        if ((plan) == 0 || (plan) == 2) {                                                                  \
            const int32_t prev_ = faithful_begin();                                                        \
            call;                                                                                          \
            faithful_end(prev_);                                                                           \
        }                                                                                                  \
    } while (0)
#define TEX_SOFT_AFTER(plan, call)                                                                         \
    do {                                                                                                   \
        if ((plan) == 3) {                                                                                 \
            const int32_t prev_ = faithful_begin();                                                        \
            call;                                                                                          \
            faithful_end(prev_);                                                                           \
        }                                                                                                  \
    } while (0)

void glb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                                int32_t clut_y, uint32_t texpage)
{
    const int32_t plan = tex_raster_plan();
    TEX_SOFT_BEFORE(plan, sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                    texpage));
    if (plan != 0) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        float col[9];
        for (int32_t i = 0; i < 3; i++) {
            col[3 * i] = static_cast<float>(s_mod_r) / 255.0f;
            col[3 * i + 1] = static_cast<float>(s_mod_g) / 255.0f;
            col[3 * i + 2] = static_cast<float>(s_mod_b) / 255.0f;
        }
        gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, s_mod_raw, semi_now(), nullptr);
    }
    TEX_SOFT_AFTER(plan, sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                   texpage));
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}

void glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                       uint32_t texpage, int32_t raw)
{
    const int32_t plan = tex_raster_plan();
    TEX_SOFT_BEFORE(plan, sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                                           c2, clut_x, clut_y, texpage, raw));
    if (plan != 0) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const uint32_t cs[3] = {c0, c1, c2};
        float col[9];
        for (int32_t i = 0; i < 3; i++) {
            col[3 * i] = static_cast<float>(cs[i] & 0xFF) / 255.0f;
            col[3 * i + 1] = static_cast<float>((cs[i] >> 8) & 0xFF) / 255.0f;
            col[3 * i + 2] = static_cast<float>((cs[i] >> 16) & 0xFF) / 255.0f;
        }
        gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, raw, semi_now(), nullptr);
    }
    TEX_SOFT_AFTER(plan, sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                                          c2, clut_x, clut_y, texpage, raw));
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}

void glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                            int32_t clut_y, uint32_t texpage)
{
    const int32_t plan = tex_raster_plan();
    TEX_SOFT_BEFORE(plan, sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage));
    if (plan != 0 && w > 0 && h > 0) {
        s_prim_rect = 1;
        gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, semi_now());
        s_prim_rect = 0;
    }
    TEX_SOFT_AFTER(plan, sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage));
}

void glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                   int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    const int32_t plan = tex_raster_plan();
    TEX_SOFT_BEFORE(plan, sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage));
    if (plan != 0 && w > 0 && h > 0) {
        s_prim_rect = 1;
        gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, semi_now());
        s_prim_rect = 0;
    }
    TEX_SOFT_AFTER(plan, sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage));
}
