// gl_fg_compose.cpp - composing one generated frame and drawing it to the
// window: the generated-frame surfaces, the test that skips a frame whose
// geometry could not be placed, the saved renderer state, the background,
// the replay or reprojection, the margin strips and the present.
//
// Design notes
//  (1) The renderer's high-resolution target (and, for a wide frame, the
//      matching wide slot) is redirected to surfaces of frame generation's
//      own while a generated frame is drawn, so the real frame's pixels are
//      never touched; everything drawing changes is saved first and put back
//      afterwards, including the CPU-side bookkeeping (dirty records, stencil
//      validity, present tiles), which s_fg_drawing keeps from being acted on.
//  (2) The background is a framebuffer blit of the newer real frame, never a
//      draw. Surfaces are made once per scale or wide width and cleared at
//      once; the cost estimator then drops its next two samples, which would
//      include the allocation.
//  (3) A skipped slot draws nothing and leaves the window as it was; the
//      plan goes on with the next slot.
// Sections: surfaces, the unplaced test, saved state, compose and show.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_hd_textures.h"

GLuint  s_fg_hr_fbo, s_fg_hr_tex, s_fg_hr_rb, s_fg_w_fbo, s_fg_w_tex, s_fg_w_rb;
int32_t s_fg_hr_S, s_fg_w_S, s_fg_w_w;
int32_t s_fg_reprojected_now;
std::atomic<uint64_t> s_fg_skip_unplaced;

// Batch-site keys of the composition's flushes.
enum : int32_t {
    GL_SITE_FG_COMPOSE_FLAT = 14661,
    GL_SITE_FG_COMPOSE_TEX = 14662,
};

//---- surfaces ------------------------------------------------------------------------------------------

void fg_surface_warm(GLuint fbo)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glClearStencil(0);
    p_glClearDepth(1.0);
    p_glStencilMask(0xFF);
    p_glDepthMask(GL_TRUE);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glFlush();
    fg_cost_cold(&s_fg_cost, 2);   // see (2)
}

static void delete_set(GLuint* fbo, GLuint* tex, GLuint* rb)
{
    if (*fbo != 0) p_glDeleteFramebuffers(1, fbo);
    if (*tex != 0) p_glDeleteTextures(1, tex);
    if (*rb != 0) p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = *rb = 0;
}

void fg_surfaces_free(void)
{
    delete_set(&s_fg_hr_fbo, &s_fg_hr_tex, &s_fg_hr_rb);
    delete_set(&s_fg_w_fbo, &s_fg_w_tex, &s_fg_w_rb);
    s_fg_hr_S = s_fg_w_S = s_fg_w_w = 0;
}

int32_t fg_surfaces_ensure(int32_t wide)
{
    if (s_ctx == nullptr) return 0;
    if (s_fg_hr_S != s_hr_scale || s_fg_hr_fbo == 0) {
        delete_set(&s_fg_hr_fbo, &s_fg_hr_tex, &s_fg_hr_rb);
        s_fg_hr_S = 0;
        if (!hr_alloc_surface(s_hr_scale, &s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo)) return 0;
        s_fg_hr_S = s_hr_scale;
        fg_surface_warm(s_fg_hr_fbo);
    }
    if (wide && (s_fg_w_S != s_hr_scale || s_fg_w_w != g_wide_w || s_fg_w_fbo == 0)) {
        delete_set(&s_fg_w_fbo, &s_fg_w_tex, &s_fg_w_rb);
        s_fg_w_S = s_fg_w_w = 0;
        uint32_t tex = 0, rb = 0, fbo = 0;
        if (!wide_alloc_surface(s_hr_scale, &tex, &rb, &fbo)) return 0;
        s_fg_w_tex = tex;
        s_fg_w_rb = rb;
        s_fg_w_fbo = fbo;
        s_fg_w_S = s_hr_scale;
        s_fg_w_w = g_wide_w;
        fg_surface_warm(s_fg_w_fbo);
    }
    return 1;
}

void fg_blit2(GLuint read_fbo, GLuint draw_fbo, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

//---- the unplaced test ---------------------------------------------------------------------------------

// A decimal number; -1 when the text is not one (0.02 when absent or empty).
static double unplaced_value(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0.02;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(v) && v >= 0.0 ? v : -1.0;
}

double fg_max_unplaced_parse(const char* text)
{
    const double v = unplaced_value(text);
    return v >= 0.0 ? v : 0.02;
}

double fg_max_unplaced(void)
{
    static double limit = -1.0;
    if (limit < 0.0) {
        const char* text = std::getenv("PSX_FG_MAX_UNPLACED");
        limit = unplaced_value(text);
        if (limit < 0.0) {
            std::fprintf(stderr,
                         "vandrosel runtime: PSX_FG_MAX_UNPLACED=\"%s\" ignored (accepted: a decimal number of 0 "
                         "or more)\n",
                         text);
            limit = 0.02;
        }
    }
    return limit;
}

static bool is_triangle(uint32_t op) { return (op >= 9 && op <= 12) || op == 28; }

double fg_unplaced_share(const GlFgList* b, const FgCamFit* fit)
{
    double max_area = 0.0;
    for (uint32_t v = 0; v < fit->view_count && v < static_cast<uint32_t>(FG_MAX_VIEWS); v++) {
        const float* r = fit->views[v].rect;
        const double a = static_cast<double>(r[2] - r[0]) * static_cast<double>(r[3] - r[1]);
        if (a > max_area) max_area = a;
    }
    if (!(max_area > 0.0) || b->map == nullptr || b->mapcap < b->ncmd) return 0.0;
    double unplaced = 0.0;
    bool begun = false;
    for (uint32_t c = 0; c < b->ncmd; c++) {
        uint32_t word = 0;
        std::memcpy(&word, b->data + b->index[c], 4);
        if (!is_triangle(word & 0xFFFFu)) continue;
        const int32_t pi = b->map[c];
        if (pi < 0 || static_cast<uint32_t>(pi) >= b->prims.count) continue;
        const FgPrim& p = b->prims.prims[pi];
        if (p.src[0] != 0 || p.src[1] != 0 || p.src[2] != 0) {
            begun = true;
            continue;
        }
        float z[3];
        std::memcpy(z, p.vertex_word, sizeof z);
        if (z[0] >= 1.0f && z[1] >= 1.0f && z[2] >= 1.0f) continue;   // depth-tested: reprojection places it
        if (!begun) continue;
        const float x0 = std::fmin(p.sx[0], std::fmin(p.sx[1], p.sx[2]));
        const float x1 = std::fmax(p.sx[0], std::fmax(p.sx[1], p.sx[2]));
        const float y0 = std::fmin(p.sy[0], std::fmin(p.sy[1], p.sy[2]));
        const float y1 = std::fmax(p.sy[0], std::fmax(p.sy[1], p.sy[2]));
        const float bw = x1 - x0, bh = y1 - y0;
        if (bw <= 160.0f && bh <= 120.0f && (bw < 24.0f || bh < 24.0f)) continue;   // small HUD-like shapes
        const double cross = static_cast<double>(p.sx[1] - p.sx[0]) * static_cast<double>(p.sy[2] - p.sy[0]) -
                             static_cast<double>(p.sx[2] - p.sx[0]) * static_cast<double>(p.sy[1] - p.sy[0]);
        unplaced += std::fabs(cross) * 0.5;
    }
    return unplaced / max_area;
}

//---- saved state, see (1) ------------------------------------------------------------------------------

struct FgSaved {
    GlFgDrawState draw;
    int32_t  wide_cur_on;
    uint32_t wide_cur;
    int32_t  pc_valid, pq_valid, pz_valid, projected_uv_valid;
    int32_t  depth_used, depth_need_clear, depth_need_reason;
    float    depth_last_avg;
    GlDirtyRect pack_dirty, cpu_dirty, stencil_stale;
    int32_t  gpu_dirty, stencil_valid;
    uint64_t present_dirty[GL_TILE_ROWS];
    GLuint   hr_tex, hr_fbo, hr_rb;
    int32_t  hr_alloc;
    int32_t  slot;   // the redirected wide slot, -1 none
    uint32_t w_tex, w_fbo, w_rb;
    int32_t  w_as;
    int32_t  wst[4];
    int32_t  dyn_wide_y[2];
};

static void save_state(FgSaved* s, int32_t slot)
{
    fg_state_snapshot(&s->draw);
    s->wide_cur = g_wide_cur;
    s->pc_valid = s_pc_valid;
    s->pq_valid = s_pq_valid;
    s->pz_valid = s_pz_valid;
    s->projected_uv_valid = s_projected_uv_valid;
    s->depth_used = s_depth_used;
    s->depth_need_clear = s_depth_need_clear;
    s->depth_need_reason = s_depth_need_reason;
    s->depth_last_avg = s_depth_last_avg;
    s->pack_dirty = s_pack_dirty;
    s->cpu_dirty = s_cpu_dirty;
    s->stencil_stale = s_stencil_stale;
    s->gpu_dirty = s_gpu_dirty;
    s->stencil_valid = s_stencil_valid;
    std::memcpy(s->present_dirty, s_present_dirty, sizeof s->present_dirty);
    s->hr_tex = s_hr_tex;
    s->hr_fbo = s_hr_fbo;
    s->hr_rb = s_hr_rb;
    s->hr_alloc = s_hr_alloc;
    s->slot = slot;
    if (slot >= 0) {
        s->w_tex = s_wide_tex[slot];
        s->w_fbo = s_wide_fbo[slot];
        s->w_rb = s_wide_rb[slot];
        s->w_as = s_wide_as[slot];
        s->wst[0] = s_wst_x0[slot];
        s->wst[1] = s_wst_y0[slot];
        s->wst[2] = s_wst_x1[slot];
        s->wst[3] = s_wst_y1[slot];
        s->dyn_wide_y[0] = s_dyn_wide_y0[slot];
        s->dyn_wide_y[1] = s_dyn_wide_y1[slot];
    }
}

static void restore_state(const FgSaved& s)
{
    const GlFgDrawState& d = s.draw;
    s_semi_en = d.semi_en;
    s_semi_mode = d.semi_mode;
    s_mask_set = d.mask_set;
    s_mask_check = d.mask_check;
    s_tw_mask_x = d.tw_mask_x;
    s_tw_mask_y = d.tw_mask_y;
    s_tw_off_x = d.tw_off_x;
    s_tw_off_y = d.tw_off_y;
    s_mod_r = d.mod_r;
    s_mod_g = d.mod_g;
    s_mod_b = d.mod_b;
    s_mod_raw = d.mod_raw;
    s_area_x1 = d.area_x1;
    s_area_y1 = d.area_y1;
    s_area_x2 = d.area_x2;
    s_area_y2 = d.area_y2;
    s_off_x = d.off_x;
    s_off_y = d.off_y;
    g_wide_cur = s.wide_cur;
    g_wide_cur_base = d.wide_base;
    view_enabled = d.view_enabled;
    view_shift = d.view_shift;
    view_pad_left = d.view_pad_left;
    view_pad_right = d.view_pad_right;
    s_rths_flat_bd = d.flat_bd;
    s_rths_vp_w = d.vp_w;
    s_rths_bg_full = d.bg_full;
    s_pc_valid = s.pc_valid;
    s_pq_valid = s.pq_valid;
    s_pz_valid = s.pz_valid;
    s_projected_uv_valid = 0;   // the replay's projected texture coordinates are not the guest's
    s_depth_used = s.depth_used;
    s_depth_need_clear = s.depth_need_clear;
    s_depth_need_reason = s.depth_need_reason;
    s_depth_last_avg = s.depth_last_avg;
    s_pack_dirty = s.pack_dirty;
    s_cpu_dirty = s.cpu_dirty;
    s_stencil_stale = s.stencil_stale;
    s_gpu_dirty = s.gpu_dirty;
    s_stencil_valid = s.stencil_valid;
    std::memcpy(s_present_dirty, s.present_dirty, sizeof s_present_dirty);
    s_hr_tex = s.hr_tex;
    s_hr_fbo = s.hr_fbo;
    s_hr_rb = s.hr_rb;
    s_hr_alloc = s.hr_alloc;
    if (s.slot >= 0) {
        s_wide_tex[s.slot] = s.w_tex;
        s_wide_fbo[s.slot] = s.w_fbo;
        s_wide_rb[s.slot] = s.w_rb;
        s_wide_as[s.slot] = s.w_as;
        s_wst_x0[s.slot] = s.wst[0];
        s_wst_y0[s.slot] = s.wst[1];
        s_wst_x1[s.slot] = s.wst[2];
        s_wst_y1[s.slot] = s.wst[3];
        s_dyn_wide_y0[s.slot] = s.dyn_wide_y[0];
        s_dyn_wide_y1[s.slot] = s.dyn_wide_y[1];
    }
    // The software rasteriser draws the real frame's next commands: it gets
    // the restored state back.
    sw_set_semi_transparency(d.semi_en, d.semi_mode);
    sw_set_mask_bits(d.mask_set, d.mask_check);
    sw_set_draw_area(d.area_x1, d.area_y1, d.area_x2, d.area_y2);
    sw_set_draw_offset(d.off_x, d.off_y);
    sw_set_color_modulation(d.mod_r, d.mod_g, d.mod_b, d.mod_raw);
    sw_set_texture_window(static_cast<uint32_t>(d.tw_mask_x) | static_cast<uint32_t>(d.tw_mask_y) << 5 |
                          static_cast<uint32_t>(d.tw_off_x) << 10 | static_cast<uint32_t>(d.tw_off_y) << 15);
}

//---- compose and show ----------------------------------------------------------------------------------

static void flush_batches(void)
{
    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_FG_COMPOSE_FLAT);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_FG_COMPOSE_TEX);
        flush_tex_batch_impl();
    }
}

// The visible rows of a list: y0 and the row count within VRAM.
static void visible_rows(const GlFgList& l, int32_t* y0, int32_t* rows)
{
    *y0 = l.display.y > 0 ? l.display.y : 0;
    const int32_t end = l.display.y + l.display.h < GL_VRAM_H ? l.display.y + l.display.h : GL_VRAM_H;
    *rows = end - *y0;
}

static int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Copies B's real pixels into the generated surfaces at the source list's rows.
static void copy_background(const FgSaved& sv, const GlFgList& b, int32_t by0, int32_t sx, int32_t sy0, int32_t w,
                            int32_t rows)
{
    const int32_t S = s_hr_scale;
    fg_blit2(sv.hr_fbo, s_fg_hr_fbo, b.display.x * S, by0 * S, sx * S, sy0 * S, w * S, rows * S);
    if (sv.slot >= 0)
        fg_blit2(sv.w_fbo, s_fg_w_fbo, 0, by0 * S, 0, sy0 * S, g_wide_w * S, rows * S);
}

// Strips the moved views uncovered, filled with B's real pixels (display
// coordinates: x across the display or the wide surface, y in VRAM rows).
static void fill_margins(const FgSaved& sv, const GlFgList& src, int32_t by0, int32_t sy0, int32_t rows)
{
    const bool wide = sv.slot >= 0;
    const int32_t S = s_hr_scale;
    const int32_t width = wide ? g_wide_w : src.display.w;
    const int32_t xoff = wide ? src.wide_off : 0;
    const GLuint from = wide ? sv.w_fbo : sv.hr_fbo, to = wide ? s_fg_w_fbo : s_fg_hr_fbo;
    const int32_t vx = wide ? 0 : src.display.x;   // VRAM column of display x 0
    for (uint32_t v = 0; v < s_fg_fit.view_count && v < static_cast<uint32_t>(FG_MAX_VIEWS); v++) {
        const float* r = s_fg_fit.views[v].rect;
        const int32_t x0 = clampi(static_cast<int32_t>(std::floor(r[0])) + xoff, 0, width);
        const int32_t x1 = clampi(static_cast<int32_t>(std::ceil(r[2])) + 1 + xoff, 0, width);
        const int32_t y0 = clampi(static_cast<int32_t>(std::floor(r[1])) + src.display.y, sy0, sy0 + rows);
        const int32_t y1 = clampi(static_cast<int32_t>(std::ceil(r[3])) + 1 + src.display.y, sy0, sy0 + rows);
        const int32_t rw = x1 - x0, rh = y1 - y0;
        if (rw <= 0 || rh <= 0) continue;
        const float* m = s_fg_margin[v];   // left, top, right, bottom
        const auto strip = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
            fg_blit2(from, to, (vx + x) * S, (y - sy0 + by0) * S, (vx + x) * S, y * S, w * S, h * S);
        };
        const auto len = [](float mm, int32_t most) {
            const int32_t n = static_cast<int32_t>(std::ceil(mm)) + 1;
            return n < most ? n : most;
        };
        if (m[0] > 0.0f) strip(x0, y0, len(m[0], rw), rh);
        if (m[2] > 0.0f) strip(x1 - len(m[2], rw), y0, len(m[2], rw), rh);
        if (m[1] > 0.0f) strip(x0, y0, rw, len(m[1], rh));
        if (m[3] > 0.0f) strip(x0, y1 - len(m[3], rh), rw, len(m[3], rh));
    }
}

static void present_generated(const GlFgList& src, const GlFgList& b, int32_t slot)
{
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const bool fit43 = !b.wide && b.present_flags[1] != 0;
    const GlViewport vp = present_fit(ww, wh, fit43 ? 4 : s_aspect_num, fit43 ? 3 : s_aspect_den);
    if (slot >= 0 && !s_fg_reprojected_now) wide_blit_center(s_fg_w_fbo, b.display.x);
    const bool border = present_window_begin(vp, ww, wh);
    GLuint fbo = s_fg_hr_fbo, tex = s_fg_hr_tex;
    int32_t sx = src.display.x, sw = src.display.w, span_w = GL_VRAM_W;
    if (slot >= 0) {
        fbo = s_fg_w_fbo;
        tex = s_fg_w_tex;
        sx = 0;
        sw = g_wide_w;
        span_w = g_wide_w;
    } else if (s_bezel_tex != 0 && border) {
        present_bezel(ww, wh);
    }
    present_target_quad(tex, static_cast<float>(span_w), static_cast<float>(GL_VRAM_H), sx, src.display.y, sw,
                        src.display.h, b.present_flags[0], vp.x, vp.y, vp.w, vp.h, 1, 1, s_out_scale);
    if (postfx_any_active()) {
        // Once over the picture; as a generated frame, so that effects
        // keeping a history of real frames leave it alone.
        postfx_note_source(fbo, tex, span_w, GL_VRAM_H, sx, src.display.y, sw, src.display.h);
        postfx_present(1, 0, vp.x, vp.y, vp.w, vp.h);
    }
}

int32_t fg_compose_show(int32_t, float t)
{
    if (s_fg_pa < 0 || s_fg_pb < 0) return 0;
    const GlFgList& a = s_fg_l[s_fg_pa];
    const GlFgList& b = s_fg_l[s_fg_pb];
    // Both lists whole, no window tiles, the wide width unchanged.
    if (!a.valid || !b.valid || s_hiw) return 0;
    if (b.wide && (g_wide_w < 1 || g_wide_w != b.wide_w)) return 0;
    // Too much geometry reprojection cannot place.
    if (s_fg_reproject && s_fg_fit.ok && fg_unplaced_share(&b, &s_fg_fit) > fg_max_unplaced()) {
        s_fg_skip_unplaced++;
        return 0;
    }
    // The wide slot B was presented from.
    int32_t slot = -1;
    if (b.wide) {
        for (int32_t i = 0; i < GL_WIDE_SLOTS && slot < 0; i++)
            if (s_wide_fbo[i] != 0 && s_wide_base[i] == b.display.x) slot = i;
        if (slot < 0) return 0;
    }
    // What precedes any target switch.
    flush_batches();
    if (s_raster_ok) flush_uploads_if_any();
    if (s_hq_n > 0) hiw_flush_queue();
    if (s_pack_dirty.set && !s_fg_drawing) pack_flush();
    // Surfaces.
    if (!fg_surfaces_ensure(b.wide)) return 0;
    // The source list and its rows.
    const bool from_older = s_fg_src_older != 0;
    const GlFgList& src = from_older ? a : b;
    const float phase = from_older ? 1.0f - t : t;
    int32_t sy0 = 0, srows = 0, by0 = 0, brows = 0;
    visible_rows(src, &sy0, &srows);
    visible_rows(b, &by0, &brows);
    if (src.display.x != b.display.x || srows != brows || src.display.w != b.display.w || srows <= 0) return 0;
    // Save what drawing changes.
    FgSaved sv{};
    save_state(&sv, slot);
    s_pz_valid = 0;
    s_depth_need_clear = 1;
    // Background, then the redirect.
    const int32_t S = s_hr_scale;
    const bool reproject =
        s_fg_reproject && !from_older && s_fg_fit.ok && (s_rp_ls_li[0] == s_fg_pb || s_rp_ls_li[1] == s_fg_pb);
    if (!reproject) copy_background(sv, b, by0, src.display.x, sy0, src.display.w, srows);
    s_hr_tex = s_fg_hr_tex;
    s_hr_fbo = s_fg_hr_fbo;
    s_hr_rb = s_fg_hr_rb;
    s_hr_alloc = s_fg_hr_S;
    if (slot >= 0) {
        s_wide_tex[slot] = s_fg_w_tex;
        s_wide_fbo[slot] = s_fg_w_fbo;
        s_wide_rb[slot] = s_fg_w_rb;
        s_wide_as[slot] = s_fg_w_S;
    }
    // The stencil is rebuilt before it is next trusted.
    s_stencil_valid = 0;
    gl_dirty_grow(&s_stencil_stale, GlRect{clampi(src.display.x, 0, GL_VRAM_W - 1), sy0,
                                           clampi(src.display.x + src.display.w - 1, 0, GL_VRAM_W - 1),
                                           clampi(sy0 + srows - 1, 0, GL_VRAM_H - 1)});
    // Drawing begins; a wide slot's rows are drawn in.
    s_fg_drawing = 1;
    if (slot >= 0) wst_add(slot, 0, sy0, g_wide_w, sy0 + srows);
    const GlFgList& other = from_older ? b : a;
    const uint32_t target = slot >= 0 ? s_fg_w_fbo : 0u;
    int32_t reprojected = 0;
    gpu_hd_textures_suppress_dumps(1);
    if (!reproject) {
        // Everything is drawn again over the copied background.
        s_fg_replay_objects_only = 0;
    } else {
        // Reprojection lays the background; a failure falls back to the copy.
        flush_batches();
        int32_t r = 0;
        if (rp_resources()) {
            if (slot < 0) r = fg_reproject(&src, &other, phase, s_fg_hr_fbo, src.display.x, sy0, src.display.w, srows,
                                           0.0f, S);
            else r = fg_reproject(&src, &other, phase, s_fg_w_fbo, 0, sy0, g_wide_w, srows,
                                  static_cast<float>(src.wide_off), S);
        }
        if (r == 1) {
            reprojected = 1;
            s_fg_replay_objects_only = 1;
        } else {
            copy_background(sv, b, by0, src.display.x, sy0, src.display.w, srows);
            s_fg_replay_objects_only = r;
        }
    }
    // The replay.
    fg_replay(&other, &src, phase, target);
    gpu_hd_textures_suppress_dumps(0);
    s_fg_replay_objects_only = 0;
    flush_batches();
    // Margins the moved views uncovered.
    if (s_fg_fit.view_count > 0) fill_margins(sv, src, by0, sy0, srows);
    s_fg_reprojected_now = reprojected;
    // The present.
    present_generated(src, b, slot);
    // Everything back.
    s_fg_reprojected_now = 0;
    s_fg_drawing = 0;
    restore_state(sv);
    return 1;
}
