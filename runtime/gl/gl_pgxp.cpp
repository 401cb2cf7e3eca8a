// gl_pgxp.cpp - precision-geometry depth on the GPU: which triangles are
// depth-tested, when the depth buffer of the drawing area is cleared, the
// depth state of a batch and its depth-only pass, the tunables, the seam
// width and the seam widening of a triangle's corners.
//
// Design notes
//  (1) The console has no depth buffer. Only opaque precise triangles at or
//      beyond the near value are tested, and only against batches drawn
//      before theirs (the colour pass tests LEQUAL with a bias and writes no
//      depth; a depth-only pass after it writes the batch's depth), so
//      triangles within one batch still overwrite in submission order.
//  (2) A clear is a quad of far-plane vertices over the drawing area widened
//      by 1024 pixels on each side, drawn through the flat batch in depth
//      mode 2 (depth always, colour and stencil untouched).
//  (3) Tunables are read once, on first use; an empty variable is absent.
//  (4) The triangle log (PSX_PGXP_TRI_LOG) is written only while the file
//      "<path>.on" exists, so it can be switched on around one scene.
// Sections: tunables, triangle log, depth decisions, batch depth state, seams.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_DEPTH_CLEAR_FLAT = 4509,
    GL_SITE_DEPTH_CLEAR_TEX = 4510,   // textured half
    GL_SITE_DEPTH_CLEAR_QUAD = 4521,
};

//---- tunables --------------------------------------------------------------------------------------

static int32_t s_tun_read;
static float   s_tun_near = 1024.0f, s_tun_tol = 0.02f, s_tun_seam_px = 1.0f;

static int32_t env_float(const char* name, float* out)
{
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] == '\0') return 0;
    char* end = nullptr;
    const float f = std::strtof(v, &end);
    if (end == v || !std::isfinite(f)) {
        std::fprintf(stderr, "vandrosel runtime: %s=\"%s\" is not a number; ignored\n", name, v);
        return 0;
    }
    *out = f;
    return 1;
}

static void tunables_read(void)
{
    if (s_tun_read) return;
    s_tun_read = 1;
    env_float("PSX_PGXP_DEPTH_NEAR", &s_tun_near);
    if (env_float("PSX_PGXP_DEPTH_TOL", &s_tun_tol)) s_tun_tol = s_tun_tol < 0.0f ? 0.0f : (s_tun_tol > 0.5f ? 0.5f : s_tun_tol);
    if (env_float("PSX_PGXP_SEAM_PX", &s_tun_seam_px) && s_tun_seam_px < 0.0f) s_tun_seam_px = 0.0f;
}

float pgxp_depth_near(void) { return tunables_read(), s_tun_near; }
float pgxp_depth_tol(void) { return tunables_read(), s_tun_tol; }
float pgxp_seam_px(void) { return tunables_read(), s_tun_seam_px; }
void  pgxp_tunables_forget(void) { s_tun_read = 0, s_tun_near = 1024.0f, s_tun_tol = 0.02f, s_tun_seam_px = 1.0f; }

//---- triangle log ----------------------------------------------------------------------------------

static int32_t s_log_path_read;
static char    s_log_path[400];   // PSX_PGXP_TRI_LOG, at most 399 characters; empty = no log
static FILE*   s_log;

FILE* pgxp_tri_log(void)
{
    if (!s_log_path_read) {
        s_log_path_read = 1;
        const char* v = std::getenv("PSX_PGXP_TRI_LOG");
        if (v != nullptr && std::strlen(v) < sizeof s_log_path) std::snprintf(s_log_path, sizeof s_log_path, "%s", v);
        else if (v != nullptr)
            std::fprintf(stderr, "vandrosel runtime: PSX_PGXP_TRI_LOG is longer than 399 characters; no log\n");
    }
    if (s_log_path[0] == '\0') return nullptr;
    // The log runs while "<path>.on" exists: creating and deleting it switches it at run time.
    char on[sizeof s_log_path + 3];
    std::snprintf(on, sizeof on, "%s.on", s_log_path);
    FILE* probe = std::fopen(on, "r");
    if (probe == nullptr) {
        if (s_log != nullptr) std::fclose(s_log);
        s_log = nullptr;
        return nullptr;
    }
    std::fclose(probe);
    if (s_log == nullptr) s_log = std::fopen(s_log_path, "a");   // a failure is retried next triangle
    return s_log;
}

void pgxp_tri_log_forget(void)
{
    if (s_log != nullptr) std::fclose(s_log);
    s_log = nullptr;
    s_log_path_read = 0;
    s_log_path[0] = '\0';
}

void pgxp_tri_log_line(char letter, int32_t depth_mode, int32_t semi, const float x[3], const float y[3])
{
    FILE* f = pgxp_tri_log();
    if (f == nullptr) return;
    std::fprintf(f, "%c %d %d %d", letter, depth_mode, semi, s_pz_valid);
    for (int32_t i = 0; i < 3; i++) std::fprintf(f, " %.3f %.3f %.1f", x[i], y[i], s_pz_valid ? s_pz[i] : 0.0f);
    std::fprintf(f, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

//---- depth decisions -------------------------------------------------------------------------------

int32_t pgxp_tri_depth_mode(int32_t semi)
{
    if (!s_pgxp_depth || semi >= 0 || !s_pc_valid || !s_pz_valid) return 0;
    float mn = s_pz[0];
    mn = s_pz[1] < mn ? s_pz[1] : mn;
    mn = s_pz[2] < mn ? s_pz[2] : mn;
    return pgxp_depth_near() <= mn ? 1 : 0;
}

void depth_before_tri(void)
{
    const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) * 0.33333334f;
    int32_t reason = s_depth_need_reason;
    bool clear = s_depth_need_clear != 0;
    if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
        reason = 3;
        clear = true;
    }
    s_depth_last_avg = avg;
    if (!clear) {
        s_depth_tris++;
        s_depth_used = 1;
        return;
    }
    s_depth_need_clear = 0;
    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_DEPTH_CLEAR_FLAT);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_DEPTH_CLEAR_TEX);
        flush_tex_batch_impl();
    }
    const float L = static_cast<float>(s_area_x1 - 1024), R = static_cast<float>(s_area_x2 + 1 + 1024);
    const float T = static_cast<float>(s_area_y1), B = static_cast<float>(s_area_y2 + 1);
    const float q[6][2] = {{L, T}, {R, T}, {L, B}, {R, T}, {R, B}, {L, B}};
    for (int32_t i = 0; i < 6; i++) s_fb[i] = GlGeoVertex{q[i][0], q[i][1], 0.0f, 0.0f, 0.0f, -1.0f};
    s_fb_n = 6;
    s_fb_mode = GL_TRIANGLES;
    s_fb_semi = -1;
    s_fb_mask = s_mask_set ? 1 : 0;
    s_fb_gate = 0;
    s_fb_depth = 2;
    s_fb_b3d = 0;
    batch_site_note_half(1, GL_SITE_DEPTH_CLEAR_QUAD);
    flush_flat_batch_impl();
    s_fb_semi = -2;   // the next primitive starts a batch of its own
    s_depth_clears++;
    if (reason >= 0 && reason < 5) s_depth_clear_reason[reason]++;
    if (FILE* f = pgxp_tri_log()) std::fputs("C\n", f);
    s_depth_tris++;
    s_depth_used = 1;
}

//---- batch depth state -----------------------------------------------------------------------------

void depth_apply_ex(int32_t mode, int32_t textured)
{
    if (mode == 0) return;
    p_glEnable(GL_DEPTH_TEST);
    if (mode == 2) {
        p_glDepthMask(GL_TRUE);
        p_glDepthFunc(GL_ALWAYS);
        p_glDisable(GL_STENCIL_TEST);
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }
    p_glDepthMask(GL_FALSE);
    p_glDepthFunc(GL_LEQUAL);
    if (textured) p_glUniform1f(gl_uniform_lookup(s_tex_prog, &s_tex_uZbias, "u_zbias"), pgxp_depth_tol());
    else p_glUniform1f(gl_uniform_lookup(s_geo_prog, &s_geo_uZbias, "u_zbias"), pgxp_depth_tol());
}

void depth_restore_ex(int32_t mode, int32_t textured, int32_t n)
{
    if (mode == 1) {
        if (textured) p_glUniform1f(gl_uniform_lookup(s_tex_prog, &s_tex_uZbias, "u_zbias"), 0.0f);
        else p_glUniform1f(gl_uniform_lookup(s_geo_prog, &s_geo_uZbias, "u_zbias"), 0.0f);
        GLint stencil_on = 0, blend_on = 0;
        p_glGetIntegerv(GL_STENCIL_TEST, &stencil_on);
        p_glGetIntegerv(GL_BLEND, &blend_on);
        p_glDisable(GL_STENCIL_TEST);
        p_glDisable(GL_BLEND);
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        p_glDepthMask(GL_TRUE);
        if (textured) p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uSemipass, "u_semipass"), 0);
        p_glDrawArrays(GL_TRIANGLES, 0, n);   // depth only: transparent texels write none
        p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil_on) p_glEnable(GL_STENCIL_TEST);
        if (blend_on) p_glEnable(GL_BLEND);
    }
    p_glDepthMask(GL_TRUE);
    p_glDisable(GL_DEPTH_TEST);
    if (mode == 2) p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

//---- seams -----------------------------------------------------------------------------------------

float pgxp_seam_width(void)
{
    if (s_pgxp_seam == 0 || s_out_scale <= 1) return 0.0f;
    if (s_pgxp_seam == 1) return pgxp_seam_px() / static_cast<float>(s_out_scale);
    return 0.5f;
}

int32_t seam_expand(float x[3], float y[3], float width, float w[9])
{
    if (width <= 0.0f) return 0;
    const float e = (y[2] - y[0]) * (x[1] - x[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(e) < 1e-4f) return 0;
    float nx[3], ny[3];   // outward unit normal of edge i -> i+1
    const float f = e > 0.0f ? -1.0f : 1.0f;
    for (int32_t i = 0; i < 3; i++) {
        const int32_t j = (i + 1) % 3;
        const float dx = x[j] - x[i], dy = y[j] - y[i], len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-5f) return 0;
        nx[i] = f * -dy / len;
        ny[i] = f * dx / len;
    }
    float ox[3], oy[3];
    for (int32_t k = 0; k < 3; k++) {
        const int32_t a = (k + 2) % 3, b = k;   // the edges into and out of corner k
        float sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        const float kk = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
        if (kk >= 0.25f) {
            sx /= kk;
            sy /= kk;
        } else {
            const float l = std::sqrt(sx * sx + sy * sy);
            if (l > 1e-6f) {
                sx *= 2.0f / l;
                sy *= 2.0f / l;
            }
        }
        ox[k] = x[k] + sx * width;
        oy[k] = y[k] + sy * width;
    }
    // Barycentric weights of each new corner in the unwidened triangle.
    for (int32_t k = 0; k < 3; k++) {
        const float px = ox[k], py = oy[k];
        const float w1 = ((py - y[0]) * (x[2] - x[0]) - (px - x[0]) * (y[2] - y[0])) / -e;
        const float w2 = ((py - y[0]) * (x[1] - x[0]) - (px - x[0]) * (y[1] - y[0])) / e;
        w[3 * k + 0] = 1.0f - w1 - w2;
        w[3 * k + 1] = w1;
        w[3 * k + 2] = w2;
    }
    for (int32_t k = 0; k < 3; k++) {
        x[k] = ox[k];
        y[k] = oy[k];
    }
    s_seam_tris++;
    return 1;
}

void seam_sz(const float w[9], float z[3])
{
    const float old[3] = {z[0], z[1], z[2]};
    const bool far = old[0] > 65535.0f || old[1] > 65535.0f || old[2] > 65535.0f;
    const float hi = far ? 2147483648.0f : 65535.0f;
    for (int32_t k = 0; k < 3; k++) {
        float s = 0.0f;
        for (int32_t i = 0; i < 3; i++) s += w[3 * k + i] / old[i];
        float nz = s > 1e-9f ? 1.0f / s : old[k];
        z[k] = nz < 1.0f ? 1.0f : (nz > hi ? hi : nz);
    }
}
