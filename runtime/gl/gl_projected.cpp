// gl_projected.cpp - textured triangles handed over before perspective
// division: clipped in homogeneous space against the near plane W = 1 and
// the whole native-wide area, then drawn as a fan through the textured
// triangle path with perspective-correct texture coordinates.
//
// Design notes
//  (1) The clip window spans the current wide surface (or the drawing area
//      when that is wider) with one pixel of guard, so geometry the 4:3
//      frame would cut still reaches the wide margins.
//  (2) Five planes, each a signed distance that must be >= 0; a triangle
//      gains at most one vertex per plane, so the polygon never exceeds 8.
//  (3) The texel clamp is the integer box of U and V over the input
//      triangle, taken before clipping: cut corners interpolate inside it.
// Sections: clipping (pure), drawing.
#include <cmath>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"

//---- clipping ----------------------------------------------------------------------------------------

static double plane_distance(const GlProjVertex& v, int32_t plane, double l, double r, double t, double b)
{
    const double X = v.c[0], Y = v.c[1], W = v.c[2];
    switch (plane) {
    case 0: return W - 1.0;
    case 1: return X - l * W;
    case 2: return r * W - X;
    case 3: return Y - t * W;
    default: return b * W - Y;
    }
}

int32_t proj_clip(const GlProjVertex in[3], double left, double right, double top, double bottom,
                  GlProjVertex out[GL_PROJ_MAX])
{
    GlProjVertex a[GL_PROJ_MAX], b[GL_PROJ_MAX];
    int32_t n = 3;
    for (int32_t i = 0; i < 3; i++) a[i] = in[i];
    GlProjVertex* src = a;
    GlProjVertex* dst = b;
    for (int32_t p = 0; p < 5; p++) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; i++) {
            const GlProjVertex& prev = src[(i + n - 1) % n];
            const GlProjVertex& cur = src[i];
            const double dp = plane_distance(prev, p, left, right, top, bottom);
            const double dc = plane_distance(cur, p, left, right, top, bottom);
            if ((dp >= 0.0) != (dc >= 0.0) && m < GL_PROJ_MAX) {
                const double t = dp / (dp - dc);
                GlProjVertex x;
                for (int32_t k = 0; k < 8; k++) x.c[k] = prev.c[k] + (cur.c[k] - prev.c[k]) * t;
                dst[m++] = x;
            }
            if (dc >= 0.0 && m < GL_PROJ_MAX) dst[m++] = cur;
        }
        n = m;
        if (n < 3) return 0;
        GlProjVertex* t = src;
        src = dst;
        dst = t;
    }
    for (int32_t i = 0; i < n; i++) out[i] = src[i];
    return n;
}

//---- drawing -----------------------------------------------------------------------------------------

int32_t gl_renderer_projective_supported(void)
{
    if (s_pass_active) return s_raster_ok;
    // While the render thread owns the context, the current wide target is
    // the render thread's; the emulation thread answers from its record of it.
    const bool wide = rth_owner_is_render_thread() ? s_rthm_cur != 0 : g_wide_cur != 0;
    return (s_ctx != nullptr && s_raster_ok && wide && !s_cpu_auth_dual && !s_hd_native_authority &&
            !s_depth24_skip_up)
               ? 1
               : 0;
}

void gl_renderer_draw_projected_triangle(const double v0[8], const double v1[8], const double v2[8], uint32_t page,
                                         int32_t clut_x, int32_t clut_y, int32_t raw, int32_t semi,
                                         int32_t perspective)
{
    if (!s_raster_ok || v0 == nullptr || v1 == nullptr || v2 == nullptr) return;
    if (rth_recording()) {
        GlRthProjectedTri r;
        std::memcpy(r.v[0], v0, sizeof r.v[0]);
        std::memcpy(r.v[1], v1, sizeof r.v[1]);
        std::memcpy(r.v[2], v2, sizeof r.v[2]);
        r.page = page & 0xFFFFu;
        r.pal_x = static_cast<uint32_t>(clut_x) & 0xFFFFu;
        r.pal_y = static_cast<uint32_t>(clut_y) & 0xFFFFu;
        r.raw = raw;
        r.semi_mode = semi;
        r.correct = perspective;
        if (rth_record(GL_RTH_PROJECTED_TRI, rth_draw_flags(), &r, sizeof r)) return;
        gl_context_take("projected_oversize");
    }
    GlProjVertex in[3];
    const double* vs[3] = {v0, v1, v2};
    for (int32_t i = 0; i < 3; i++)
        for (int32_t k = 0; k < 8; k++) in[i].c[k] = vs[i][k];
    const int32_t wl = g_wide_cur_base - view_shift - g_wide_off;
    const int32_t wr = g_wide_cur_base + g_wide_w - view_shift - g_wide_off;
    const double left = static_cast<double>((wl < s_area_x1 ? wl : s_area_x1) - 1);
    const double right = static_cast<double>((wr > s_area_x2 + 1 ? wr : s_area_x2 + 1) + 1);
    const double top = static_cast<double>(s_area_y1 - 1), bottom = static_cast<double>(s_area_y2 + 1);
    GlProjVertex poly[GL_PROJ_MAX];
    const int32_t n = proj_clip(in, left, right, top, bottom, poly);

    double umin = in[0].c[3], umax = in[0].c[3], vmin = in[0].c[4], vmax = in[0].c[4];
    for (int32_t i = 1; i < 3; i++) {
        umin = std::fmin(umin, in[i].c[3]);
        umax = std::fmax(umax, in[i].c[3]);
        vmin = std::fmin(vmin, in[i].c[4]);
        vmax = std::fmax(vmax, in[i].c[4]);
    }
    const int32_t limits[4] = {static_cast<int32_t>(umin), static_cast<int32_t>(vmin), static_cast<int32_t>(umax),
                               static_cast<int32_t>(vmax)};
    for (int32_t k = 1; k + 1 < n; k++) {
        const GlProjVertex* c[3] = {&poly[0], &poly[k], &poly[k + 1]};
        int32_t x[3], y[3], u[3], v[3];
        float colour[9];
        for (int32_t i = 0; i < 3; i++) {
            const double w = c[i]->c[2];
            const double sx = c[i]->c[0] / w, sy = c[i]->c[1] / w;
            s_pc_x[i] = static_cast<float>(sx);
            s_pc_y[i] = static_cast<float>(sy);
            s_pq[i] = static_cast<float>(1.0 / w);
            s_projected_u[i] = static_cast<float>(c[i]->c[3]);
            s_projected_v[i] = static_cast<float>(c[i]->c[4]);
            x[i] = static_cast<int32_t>(std::floor(sx));
            y[i] = static_cast<int32_t>(std::floor(sy));
            u[i] = static_cast<int32_t>(c[i]->c[3]);
            v[i] = static_cast<int32_t>(c[i]->c[4]);
            for (int32_t j = 0; j < 3; j++) colour[3 * i + j] = static_cast<float>(c[i]->c[5 + j]);
        }
        s_pc_valid = 1;
        s_projected_uv_valid = 1;
        s_pq_valid = perspective ? 1 : 0;
        gpu_textured_triangle(x, y, u, v, colour, page, clut_x, clut_y, raw, semi, limits);
        s_pz_valid = 0;
    }
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}
