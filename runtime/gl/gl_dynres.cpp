// gl_dynres.cpp - the live scale switch and the renderer side of dynamic
// resolution: the switch's programs and 1x copy, the switch itself, the
// operations the host's controllers and the video settings call, the
// statistics and the host cost ledger.
//
// Runs on whichever thread holds the GL context; only the statistics are
// read from elsewhere (under s_dyn_stats_lock).
//
// Design notes
//  (1) The switch keeps what VRAM shows: all of VRAM survives at 1x detail
//      (the top-left texel of each old block, which is also the texel the
//      pack reads, so packed VRAM is unchanged), and at most two rectangles
//      (the displayed area and the drawing area) survive at full detail,
//      rescaled block by block.
//  (2) Stepping down reuses a larger surface when the smaller one cannot be
//      allocated; stepping up without memory is refused and changes nothing.
//  (3) A switch asked for while a render pass runs is deferred to the next
//      safe point: a pass must end on the surface it began with.
//  (4) Everything that depended on the old surface is invalidated: the
//      mask-bit stencil (rebuilt at once when mask checking is on) and the
//      present tiles; the next present draws anew.
// Sections: state, context, resources, the switch, public steps,
// statistics and ledger.
#include <SDL3/SDL_timer.h>

#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_shaders.h"
#include "psx_render_thread.h"

//---- state ------------------------------------------------------------------------------------------
GLuint s_dyn_tl_prog, s_dyn_seed_prog;
GLuint s_dyn_tl_tex, s_dyn_tl_fbo;
static GLint s_dyn_tl_uHr = -1, s_dyn_tl_uS = -1, s_dyn_seed_uSrc = -1, s_dyn_seed_uS = -1;
static int32_t s_dyn_timing = -1;        // PSX_DYNRES_TIMING, read at the first switch
static GlDynresStats s_dyn_stats;        // under s_dyn_stats_lock
static uint8_t s_dyn_stats_lock;         // spin lock: atomic exchange to take, store to release
GlHostLedger s_dyn_ledger;               // accumulated by the present chain while s_dyn_on

//---- context ------------------------------------------------------------------------------------------
static bool dyn_off_owner(void) { return s_rth_on && rt_running() && !rt_on_render_thread() && !rt_held(); }

//---- resources --------------------------------------------------------------------------------------
static const char* const k_fs_to_1x = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";

static const char* const k_fs_seed = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
)";

static const char* const k_fs_rescale = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

int dyn_resources(void)
{
    if (s_dyn_tl_prog == 0) {
        s_dyn_tl_prog = build_program(GL_VS_FULLSCREEN, k_fs_to_1x);
        if (s_dyn_tl_prog == 0) return 0;
        s_dyn_tl_uHr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
        s_dyn_tl_uS = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
    }
    if (s_dyn_seed_prog == 0) {
        s_dyn_seed_prog = build_program(GL_VS_FULLSCREEN, k_fs_seed);
        if (s_dyn_seed_prog == 0) return 0;
        s_dyn_seed_uSrc = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
        s_dyn_seed_uS = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
    }
    if (s_dyn_rs_prog == 0) {
        s_dyn_rs_prog = build_program(GL_VS_FULLSCREEN, k_fs_rescale);
        if (s_dyn_rs_prog == 0) return 0;
    }
    if (s_dyn_tl_fbo == 0) {
        if (s_dyn_tl_tex == 0) p_glGenTextures(1, &s_dyn_tl_tex);
        gl_tex_params(s_dyn_tl_tex, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GL_VRAM_W, GL_VRAM_H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glBindTexture(GL_TEXTURE_2D, 0);
        if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
            if (s_dyn_tl_fbo != 0) p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
            p_glDeleteTextures(1, &s_dyn_tl_tex);
            s_dyn_tl_fbo = s_dyn_tl_tex = 0;
            return 0;
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

void dyn_resources_release(bool with_gl)
{
    if (with_gl) {
        if (s_dyn_tl_fbo != 0) p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
        if (s_dyn_tl_tex != 0) p_glDeleteTextures(1, &s_dyn_tl_tex);
        GLuint* const progs[] = {&s_dyn_tl_prog, &s_dyn_seed_prog, &s_dyn_rs_prog};
        for (GLuint* p : progs)
            if (*p != 0 && p_glDeleteProgram != nullptr) p_glDeleteProgram(*p);
    }
    s_dyn_tl_fbo = s_dyn_tl_tex = s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = 0;
    s_dyn_tl_uHr = s_dyn_tl_uS = s_dyn_seed_uSrc = s_dyn_seed_uS = -1;
}

//---- statistics lock --------------------------------------------------------------------------------
static void stats_lock(void)
{
    while (__atomic_exchange_n(&s_dyn_stats_lock, 1, __ATOMIC_ACQUIRE) != 0) {
    }
}
static void stats_unlock(void) { __atomic_store_n(&s_dyn_stats_lock, 0, __ATOMIC_RELEASE); }

static void stats_count(uint64_t GlDynresStats::*field)
{
    stats_lock();
    s_dyn_stats.*field += 1;
    stats_unlock();
}

//---- the switch -------------------------------------------------------------------------------------
struct DynRect {
    int32_t x, y, w, h;
};

// Clips to the VRAM; false when nothing is left.
static bool dyn_clip(DynRect* r)
{
    if (r->x < 0) {
        r->w += r->x;
        r->x = 0;
    }
    if (r->y < 0) {
        r->h += r->y;
        r->y = 0;
    }
    if (r->x + r->w > GL_VRAM_W) r->w = GL_VRAM_W - r->x;
    if (r->y + r->h > GL_VRAM_H) r->h = GL_VRAM_H - r->y;
    return r->w > 0 && r->h > 0;
}

static bool dyn_inside(const DynRect& a, const DynRect& b)
{
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

// Up to two rectangles to carry at full detail, see (1).
static int32_t dyn_choose_rects(DynRect out[2])
{
    int32_t n = 0;
    DynRect disp{};
    bool have_disp = false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!info.display_disabled && info.width > 0 && info.height > 0) {
        const int32_t w = info.is_24bit ? gl_d24_band_width(info.width) : static_cast<int32_t>(info.width);
        disp = DynRect{static_cast<int32_t>(info.x & 1023), static_cast<int32_t>(info.y & 511), w,
                       static_cast<int32_t>(info.height)};
        have_disp = dyn_clip(&disp);
        if (have_disp) out[n++] = disp;
    }
    if (s_area_x2 >= s_area_x1 && s_area_y2 >= s_area_y1) {
        DynRect area{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
        if (dyn_clip(&area) && !(have_disp && dyn_inside(area, disp))) out[n++] = area;
    }
    return n;
}

static void dyn_finish_if_timing(void)
{
    if (s_dyn_timing == 1) p_glFinish();
}

static double dyn_ms(uint64_t from, uint64_t to)
{
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

// The 1x copy and the full-detail rectangles in the scratch.
static int32_t dyn_capture(int32_t o, DynRect rects[2], int32_t n)
{
    dyn_pass_begin(s_dyn_tl_prog, s_dyn_tl_fbo, 0, 0, GL_VRAM_W, GL_VRAM_H, s_hr_tex);
    p_glUniform1i(s_dyn_tl_uHr, 0);
    p_glUniform1i(s_dyn_tl_uS, o);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);

    int32_t kept = 0, need_w = 0, need_h = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = need_w + rects[i].w * o;
        const int32_t h = rects[i].h * o > need_h ? rects[i].h * o : need_h;
        if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) continue;
        rects[kept++] = rects[i];
        need_w = w;
        need_h = h;
    }
    if (kept == 0) return 0;
    static int32_t refusal_logged;
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, need_w, need_h, "copy/stencil scratch",
                        &refusal_logged))
        return 0;
    int32_t at = 0;
    for (int32_t i = 0; i < kept; ++i) {
        pass_blit(s_hr_fbo, s_scratch_fbo, rects[i].x * o, rects[i].y * o, at, 0, rects[i].w * o, rects[i].h * o,
                  GL_COLOR_BUFFER_BIT);
        at += rects[i].w * o;
    }
    return kept;
}

// A scratch larger than a surface at t needs is re-specified smaller.
static void dyn_shrink_scratch(int32_t t)
{
    const int32_t lim_w = t < 3 ? GL_VRAM_W * t : 2048;
    const int32_t lim_h = t < 3 ? GL_VRAM_H * t : (GL_VRAM_H * t < 2048 ? GL_VRAM_H * t : 2048);
    if (s_scratch_tex == 0 || (s_scratch_w <= lim_w && s_scratch_h <= lim_h)) return;
    const int32_t w = s_scratch_w < lim_w ? s_scratch_w : lim_w;
    const int32_t h = s_scratch_h < lim_h ? s_scratch_h : lim_h;
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    s_scratch_w = w;
    s_scratch_h = h;
}

static void dyn_drain(void)
{
    if (s_fb_n > 0) {
        batch_site_note_half(1, 10961);
        flush_flat_batch_impl();
    }
    if (s_tb_n > 0) {
        batch_site_note_half(0, 10962);
        flush_tex_batch_impl();
    }
    flush_uploads_if_any();
    hiw_flush_queue();
    if (s_pack_dirty.set && !s_fg_drawing) pack_flush();
}

// The native-wide surfaces follow the scale. The carried columns
// are the whole wide width, or only the two margins when the fast path
// redraws the 4:3 centre every frame; the carried rows those the slot's
// presents showed, else all 512.
static void dyn_wide_rescale(int32_t o, int32_t t)
{
    if (g_wide_w <= 0) return;
    const bool margins_only = wide_centre_only() && g_wide_w - 2 * g_wide_off > 0 && g_wide_off > 0;
    int32_t cols[2][2] = {{0, g_wide_w}, {0, 0}};
    int32_t ncols = 1;
    if (margins_only) {
        cols[0][1] = g_wide_off;
        cols[1][0] = g_wide_w - g_wide_off;
        cols[1][1] = g_wide_w;
        ncols = 2;
    }
    for (int32_t slot = 0; slot < GL_WIDE_SLOTS; ++slot) {
        if (s_wide_fbo[slot] == 0) continue;
        const bool rows_known = s_dyn_wide_y0[slot] < s_dyn_wide_y1[slot];
        const int32_t y0 = rows_known ? s_dyn_wide_y0[slot] : 0, y1 = rows_known ? s_dyn_wide_y1[slot] : GL_VRAM_H;
        GLuint tex = 0, rb = 0, fbo = 0;
        if (wide_alloc_surface(t, &tex, &rb, &fbo)) {   // a new surface
            for (int32_t c = 0; c < ncols; ++c)
                dyn_rescale_rect(s_wide_tex[slot], cols[c][0] * o, y0 * o, o, fbo, cols[c][0], y0,
                                 cols[c][1] - cols[c][0], y1 - y0, t);
            wide_slot_replace(slot, tex, rb, fbo, t);
            stats_count(&GlDynresStats::wide_reallocs);
        } else if (s_wide_as[slot] < t) {   // none to be had: dropped
            wide_slot_drop(slot);
        } else {   // the old allocation suffices: rescaled in place
            static int32_t refusal_logged;
            if (stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, g_wide_w * o, 64 * o, "copy/stencil scratch",
                               &refusal_logged)) {
                // Bands of 64 rows, ordered so that no band overwrites rows not yet read.
                const int32_t bands = (y1 - y0 + 63) / 64;
                for (int32_t k = 0; k < bands; ++k) {
                    const int32_t b = t < o ? k : bands - 1 - k;
                    const int32_t by = y0 + 64 * b, bh = by + 64 < y1 ? 64 : y1 - by;
                    pass_blit(s_wide_fbo[slot], s_scratch_fbo, 0, by * o, 0, 0, g_wide_w * o, bh * o,
                              GL_COLOR_BUFFER_BIT);
                    for (int32_t c = 0; c < ncols; ++c)
                        dyn_rescale_rect(s_scratch_tex, cols[c][0] * o, 0, o, s_wide_fbo[slot], cols[c][0], by,
                                         cols[c][1] - cols[c][0], bh, t);
                }
            }
        }
        if (s_wide_fbo[slot] != 0) wst_add(slot, 0, 0, g_wide_w, GL_VRAM_H);   // its stencil stale
    }
}

int dyn_apply(int32_t a)
{
    if (s_alloc_scale == 0 || !s_raster_ok || s_ctx == nullptr || s_hiw) {
        stats_count(&GlDynresStats::refused);
        return 0;
    }
    const int32_t o = s_hr_scale;
    int32_t t = a < 1 ? 1 : a;
    if (t > s_alloc_scale) t = s_alloc_scale;
    if (t == o) return 1;
    if (s_pass_active) {   // see (3)
        stats_count(&GlDynresStats::deferred);
        __atomic_store_n(&s_dyn_pending, t, __ATOMIC_RELEASE);
        return 0;
    }
    if (s_dyn_timing < 0) {
        const char* v = std::getenv("PSX_DYNRES_TIMING");
        s_dyn_timing = v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
    }
    if (!dyn_resources()) {
        stats_count(&GlDynresStats::refused);
        return 0;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    dyn_drain();
    dyn_finish_if_timing();
    const uint64_t t1 = SDL_GetPerformanceCounter();

    DynRect rects[2];
    int32_t n = dyn_choose_rects(rects);
    n = dyn_capture(o, rects, n);
    dyn_finish_if_timing();
    const uint64_t t2 = SDL_GetPerformanceCounter();

    GLuint tex = 0, rb = 0, fbo = 0;
    if (hr_alloc_surface(t, &tex, &rb, &fbo)) {   // see (2)
        p_glDeleteFramebuffers(1, &s_hr_fbo);
        p_glDeleteTextures(1, &s_hr_tex);
        p_glDeleteRenderbuffers(1, &s_hr_rb);
        s_hr_tex = tex;
        s_hr_rb = rb;
        s_hr_fbo = fbo;
        s_hr_alloc = t;
        stats_count(&GlDynresStats::hr_reallocs);
    } else if (s_hr_alloc < t) {
        stats_count(&GlDynresStats::refused);
        gl_log("vandrosel: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", o, t);
        return 0;
    }
    dyn_pass_begin(s_dyn_seed_prog, s_hr_fbo, 0, 0, GL_VRAM_W * t, GL_VRAM_H * t, s_dyn_tl_tex);
    p_glUniform1i(s_dyn_seed_uSrc, 0);
    p_glUniform1i(s_dyn_seed_uS, t);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    dyn_finish_if_timing();
    const uint64_t t3 = SDL_GetPerformanceCounter();

    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        dyn_rescale_rect(s_scratch_tex, at, 0, o, s_hr_fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h, t);
        at += rects[i].w * o;
    }
    dyn_finish_if_timing();
    const uint64_t t4 = SDL_GetPerformanceCounter();

    dyn_wide_rescale(o, t);
    dyn_shrink_scratch(t);
    dyn_finish_if_timing();
    const uint64_t t5 = SDL_GetPerformanceCounter();

    s_out_scale = s_hr_scale = t;
    gl_shifts_update();
    s_stencil_valid = 0;   // see (4)
    s_stencil_stale = GlDirtyRect{0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1, 1};
    if (s_mask_check) rebuild_mask_stencils();
    present_tiles_mark_all();
    gl_draw_state_restore();
    const uint64_t t6 = SDL_GetPerformanceCounter();

    stats_lock();
    s_dyn_stats.steps++;
    s_dyn_stats.last_from = o;
    s_dyn_stats.last_to = t;
    s_dyn_stats.last_ms = dyn_ms(t0, t6);
    s_dyn_stats.last_prep_ms = dyn_ms(t0, t1);
    s_dyn_stats.last_seed_ms = dyn_ms(t1, t2) + dyn_ms(t2, t3);
    s_dyn_stats.last_rects_ms = dyn_ms(t3, t4);
    s_dyn_stats.last_wide_ms = dyn_ms(t4, t5);
    s_dyn_stats.last_rect_count = static_cast<uint32_t>(n);
    stats_unlock();
    if (s_dyn_timing == 1)
        gl_log("vandrosel: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
               "back %.2f, wide %.2f)\n",
               o, t, dyn_ms(t0, t6), dyn_ms(t0, t1), dyn_ms(t1, t2), dyn_ms(t2, t3), dyn_ms(t3, t4), dyn_ms(t4, t5));
    return 1;
}

void dyn_apply_pending(void)
{
    const int32_t pending = __atomic_exchange_n(&s_dyn_pending, 0, __ATOMIC_ACQ_REL);
    if (pending > 0) dyn_apply(pending);
}

//---- public steps -----------------------------------------------------------------------------------
void dyn_bring_up(void)
{
    dyn_resources_release(false);
    s_alloc_scale = 0;
    if (!s_dyn_on || s_hr_scale < 2 || s_hiw || s_cpu_auth_dual) return;
    if (dyn_resources()) {
        s_alloc_scale = s_hr_scale;
        gl_log("vandrosel: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
               s_alloc_scale, s_alloc_scale);
    } else {
        gl_log("vandrosel: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
               s_hr_scale);
    }
}

int32_t gl_renderer_set_dynamic_resolution(int32_t on)
{
    gl_context_take("set_dynamic_resolution");
    s_dyn_on = on ? 1 : 0;
    if (s_ctx == nullptr) return s_dyn_on;
    if (!s_raster_ok) return 0;
    if (on) {
        if (s_alloc_scale > 0) return s_alloc_scale;
        if (s_hiw || s_cpu_auth_dual || s_hr_scale < 2) return 0;
        if (!dyn_resources()) return 0;
        s_alloc_scale = s_hr_scale;
        return s_alloc_scale;
    }
    if (s_alloc_scale > 0) __atomic_store_n(&s_dyn_pending, s_alloc_scale, __ATOMIC_RELEASE);
    return s_alloc_scale;
}

int32_t gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && s_raster_ok ? s_alloc_scale : 0; }

// The largest scale at most n that the GPU's limit and the budget allow, as at bring-up.
static int32_t dyn_fit_scale(int32_t n)
{
    if (n > GL_SCALE_MAX) n = GL_SCALE_MAX;
    if (n < 2) return 1;
    for (; n > 1; --n) {
        const bool dim_ok = s_gl_max_dim <= 0 || 1024ll * n <= s_gl_max_dim;
        const bool mem_ok = s_vram_budget == 0 ||
                            static_cast<uint64_t>(n) * static_cast<uint64_t>(n) * GL_SCALE_SURFACE_BYTES <= s_vram_budget;
        if (dim_ok && mem_ok) break;
    }
    return n;
}

int32_t gl_renderer_set_internal_scale_live(int32_t scale)
{
    gl_context_take("set_internal_scale_live");
    if (s_ctx == nullptr || !s_raster_ok || s_hiw || s_cpu_auth_dual || s_pass_active) return 0;
    const int32_t n = dyn_fit_scale(scale);
    int32_t restore = s_alloc_scale;
    if (s_alloc_scale == 0) {
        if (!dyn_resources()) return 0;
        restore = s_hr_scale;
    }
    s_alloc_scale = n;
    if (!dyn_apply(n) || s_hr_scale != n) {
        s_alloc_scale = restore;
        return 0;
    }
    __atomic_store_n(&s_dyn_pending, 0, __ATOMIC_RELEASE);
    s_rthm_scale = s_req_scale = n;
    return n;
}

int32_t gl_renderer_step_internal_scale_now(int32_t scale)
{
    if (s_alloc_scale == 0 || !s_raster_ok) return 0;
    int32_t t = scale > s_alloc_scale ? s_alloc_scale : scale;
    if (t < 1) t = 1;
    if (dyn_off_owner()) {
        // Recorded, the step runs on the render thread in order with the
        // drawing; a 24-bit display has taken the context back instead.
        if (t == s_rthm_scale) return 1;
        if (rth_recording()) {
            GpuDisplayInfo d{};
            gpu_get_display_info(&d);
            const GlRthScaleStep p = {t, d.display_disabled != 0 ? 1 : 0, static_cast<int32_t>(d.x),
                                      static_cast<int32_t>(d.y), static_cast<int32_t>(d.width),
                                      static_cast<int32_t>(d.height)};
            if (rth_record(GL_RTH_SCALE_STEP, 0, &p, sizeof p)) {
                s_rthm_scale = t;
                return 1;
            }
        }
        gl_context_take("dyn_step");
    }
    __atomic_store_n(&s_dyn_pending, 0, __ATOMIC_RELEASE);
    dyn_apply(t);
    return s_hr_scale == t ? 1 : 0;
}

//---- statistics and ledger ------------------------------------------------------------------------
void gl_renderer_dynres_stats(GlDynresStats* out)
{
    if (out == nullptr) return;
    stats_lock();
    *out = s_dyn_stats;
    stats_unlock();
    const bool off_owner = dyn_off_owner();
    out->level = !s_raster_ok ? 0 : (off_owner ? s_rthm_scale : s_hr_scale);
    out->alloc_scale = s_dyn_on && s_raster_ok ? s_alloc_scale : 0;
    out->pending = off_owner ? 0 : __atomic_load_n(&s_dyn_pending, __ATOMIC_ACQUIRE);
}

void gl_renderer_host_ledger(GlHostLedger* out)
{
    if (out != nullptr) *out = s_dyn_ledger;
}

uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

void dyn_stats_reset(void)
{
    stats_lock();
    s_dyn_stats = GlDynresStats{};
    stats_unlock();
    s_dyn_ledger = GlHostLedger{};
    s_dyn_timing = -1;
}
