// gl_present_chain.cpp - presenting what the GPU drew: the displayed area of
// VRAM at the internal scale, or a native-wide surface around it, with the
// skip of unchanged frames.
//
// Design notes
//  (1) The skip: a present of the same path and rectangle as the last one,
//      whose tiles (16 x 16 VRAM pixels, s_present_dirty) were not written
//      since, draws nothing and does not swap, unless presents are forced
//      (a setting change, an invalidation), the OSD needs a frame, or the
//      host's vsync or temporal blending paces every vblank. The area is
//      clamped to VRAM for the test; an empty area counts as unchanged.
//  (2) Both presents flush pending drawing once, just before the picture
//      is read, then fit it into the window (the display aspect, or 4:3
//      when the host says the frame is native 4:3) and draw it with the
//      generic quad; the tail (present record, hold capture, OSD, swap) is
//      the one every present shares (gl_swap.cpp).
//  (3) Temporal blending, the post-effect chain and stereo pairs have
//      modules of their own (gl_interp.cpp, gl_postfx.cpp, gl_stereo.cpp):
//      their branches are here in the order they run, each idle unless
//      its feature is on.
//  (4) While the render thread owns the context, a present made on the
//      emulation thread is recorded (opcode 31 or 32, with the overlays of
//      the moment) and the render thread runs it; otherwise the context is
//      taken back and the present runs here.
// Sections: hand-over, tiles, the VRAM present, the wide present, the
// per-present bookkeeping.
#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_openxr.h"
#include "psx_widescreen.h"

//---- state ---------------------------------------------------------------------------------------------
int32_t s_last_present_path = GL_PRESENT_PATH_NONE;
int32_t s_last_dx, s_last_dy, s_last_dw, s_last_dh;
int32_t s_force_present_remaining;
std::atomic<uint64_t> s_probe_swap, s_probe_skip;
int32_t s_present_crop_w, s_present_crop_h, s_present_crop_dx, s_present_crop_dy;

enum : int32_t {
    GL_SITE_PRESENT_FLAT = 10424,
    GL_SITE_PRESENT_TEX = 10425,
    GL_SITE_WIDE_FLAT = 10628,
    GL_SITE_WIDE_TEX = 10629,
};

//---- hand-over, see (4) --------------------------------------------------------------------------------

// On the render thread during a recorded present, the flag recorded with it.
int32_t ov_needs_present(void)
{
    if (s_rth_ov.active && rt_on_render_thread()) return s_rth_ov.first_word != 0 ? 1 : 0;
    return host_osd_needs_present() != 0 ? 1 : 0;
}

// Flushes the flat and textured batches, each counted at its own site.
static void flush_batches_at(int32_t flat_site, int32_t tex_site)
{
    if (s_fb_n != 0) {
        batch_site_note_half(1, flat_site);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, tex_site);
        flush_tex_batch_impl();
    }
}

//---- tiles ---------------------------------------------------------------------------------------------

// The columns of the tiles x0..x1 as a mask of one band word.
static uint64_t tile_bits(int32_t x0, int32_t x1)
{
    const int32_t c0 = x0 >> 4, c1 = x1 >> 4;
    return (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
}

// The area clamped to VRAM (false when empty) and whether a tile of it is dirty.
static bool area_dirty(int32_t x, int32_t y, int32_t w, int32_t h, GlRect* r)
{
    const int64_t x1 = static_cast<int64_t>(x) + w - 1, y1 = static_cast<int64_t>(y) + h - 1;
    r->x0 = x < 0 ? 0 : x;
    r->y0 = y < 0 ? 0 : y;
    r->x1 = x1 > GL_VRAM_W - 1 ? GL_VRAM_W - 1 : static_cast<int32_t>(x1);
    r->y1 = y1 > GL_VRAM_H - 1 ? GL_VRAM_H - 1 : static_cast<int32_t>(y1);
    if (r->x0 > r->x1 || r->y0 > r->y1) return false;
    const uint64_t bits = tile_bits(r->x0, r->x1);
    for (int32_t row = r->y0 >> 4; row <= (r->y1 >> 4); row++)
        if (s_present_dirty[row] & bits) return true;
    return false;
}

static void area_clear(const GlRect& r, bool whole_bands)
{
    if (r.x0 > r.x1 || r.y0 > r.y1) return;
    const uint64_t bits = whole_bands ? ~0ull : tile_bits(r.x0, r.x1);
    for (int32_t row = r.y0 >> 4; row <= (r.y1 >> 4); row++) s_present_dirty[row] &= ~bits;
}

// Both presents: whether nothing may be skipped for another reason.
static bool skip_allowed(int32_t path, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (s_force_present_remaining > 0 || s_native_surface_enabled) return false;
    if (s_last_present_path != path || s_last_dx != x || s_last_dy != y || s_last_dw != w || s_last_dh != h)
        return false;
    if (ov_needs_present()) return false;
    if (s_present_hooks.vsync_owns_cadence != nullptr && s_present_hooks.vsync_owns_cadence() != 0) return false;
    return gl_renderer_interpolation_owns_cadence() == 0;
}

static void remember(int32_t path, int32_t x, int32_t y, int32_t w, int32_t h)
{
    present_done(path);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
}

//---- the VRAM present ----------------------------------------------------------------------------------

// Where the picture is read from.
struct PresentSource {
    GLuint  fbo, tex, capture_fbo;
    int32_t src_x, span_w, scale;
};

static PresentSource present_source(int32_t x, int32_t w)
{
    PresentSource s{s_hr_fbo, s_hr_tex, s_hr_fbo, x, GL_VRAM_W, s_out_scale};
    if (!s_hiw) return s;
    s_hiw_last_x0 = x;
    s_hiw_last_x1 = x + w;
    if (s_raster_ok)
        for (int32_t i = 0; i < s_hiw_n; i++) {
            const HiresWindowTile& t = s_hiw_t[i];
            if (t.fbo != 0 && t.x0 <= x && x + w <= t.x1)
                return PresentSource{t.fbo, t.tex, t.fbo, x - t.x0, t.x1 - t.x0, s_out_scale};
        }
    return PresentSource{s_hr_fbo, s_hr_tex, 0, x, GL_VRAM_W, s_hr_scale};
}

// The crop record, refreshed on the emulation thread only.
static void crop_note(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (rt_on_render_thread()) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    s_present_crop_w = w;
    s_present_crop_h = h;
    s_present_crop_dx = x - static_cast<int32_t>(d.x);
    s_present_crop_dy = y - static_cast<int32_t>(d.y);
}

void present_vram_impl(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3)
{
    crop_note(x, y, w, h);
    if (s_ctx == nullptr || !s_raster_ok) return;
    GL_OWNER_CHECK();
    flush_batches_at(GL_SITE_PRESENT_FLAT, GL_SITE_PRESENT_TEX);
    flush_uploads_if_any();
    if (stereo_present_if_fresh(x, y, w, h)) return;   // see (3)

    GlRect r{};
    const bool dirty = area_dirty(x, y, w, h, &r);
    if (!dirty && skip_allowed(GL_PRESENT_PATH_VRAM, x, y, w, h)) {
        s_probe_skip.fetch_add(1, std::memory_order_relaxed);
        gpu_timeline_note(7, 2, x | (y << 16));
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const GlViewport vp = present_fit(ww, wh, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den);
    const PresentSource src = present_source(x, w);

    present_window_begin(vp, ww, wh);
    if (s_interp_enabled && gl_interp_gate() && src.capture_fbo != 0 && w > 0 && h > 0) {   // see (3)
        interp_capture(src.capture_fbo, src.src_x, y, w, h, smooth, force_4_3, 0, x, y, dirty ? 1 : 0);
        hold_capture_native_fbo(src.fbo, src.src_x, y, w, h, force_4_3, smooth);
        interp_present_source_interval();
        area_clear(r, false);
        remember(GL_PRESENT_PATH_VRAM, x, y, w, h);
        return;
    }
    if (s_bezel_tex != 0 && ww > 0 && wh > 0 && (vp.x > 0 || vp.y != 0 || vp.w < ww || vp.h < wh))
        present_bezel(ww, wh);
    float span_w = static_cast<float>(src.span_w), span_h = static_cast<float>(GL_VRAM_H);
    if (src.tex == s_hr_tex && s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        const float k = static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
        span_w *= k;
        span_h *= k;
    }
    present_target_quad(src.tex, span_w, span_h, src.src_x, y, w, h, smooth, vp.x, vp.y, vp.w, vp.h, 1, 1, src.scale);
    postfx_note_source(src.fbo, src.tex, static_cast<int32_t>(span_w), static_cast<int32_t>(span_h), src.src_x, y, w,
                       h);
    pres_record(GL_PRESENT_PATH_VRAM, x, y, w, h, vp.x, vp.y, vp.w, vp.h);
    gpu_timeline_note(6, 2, x | (y << 16));
    hold_capture_drawable();
    present_swap_tail();
    area_clear(r, false);
    remember(GL_PRESENT_PATH_VRAM, x, y, w, h);
    coh_record(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
}

// A pending internal-scale step is applied after a present made here.
static void after_present(void)
{
    dyn_apply_pending();
}

// Hands a present to the render thread, see (4): 1 when it was recorded; 0
// when it runs here, the context then taken back (under "depth24" for a
// 24-bit display, "present_oversize" for a refused record, else name).
static int32_t present_hand_over(int op, int32_t nargs, const uint32_t* args, const char* name)
{
    if (rth_owner_is_render_thread() && rth_record_mode()) {
        if (rth_record_present(op, nargs, args)) return 1;
        gl_context_take("present_oversize");
    }
    gl_context_take(name);
    return 0;
}

void gl_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3)
{
    const uint32_t args[6] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                              static_cast<uint32_t>(h), static_cast<uint32_t>(smooth),
                              static_cast<uint32_t>(force_4_3)};
    if (rth_owner_is_render_thread()) {
        crop_note(x, y, w, h);
        if (present_hand_over(GL_RTH_PRESENT_VRAM, 6, args, "present_vram")) return;
    }
    gl_context_take("present_vram");
    present_vram_impl(x, y, w, h, smooth, force_4_3);
    after_present();
}

//---- the wide present ----------------------------------------------------------------------------------

int32_t present_wide_fbo_impl(int32_t base_x, int32_t y, int32_t h, int32_t smooth)
{
    if (s_ctx == nullptr || !s_raster_ok || g_wide_w <= 0) return 0;
    GL_OWNER_CHECK();
    int32_t f = -1;
    for (int32_t i = 0; i < 4 && f < 0; i++)
        if (s_wide_fbo[i] != 0 && s_wide_base[i] == base_x) f = i;
    if (f < 0) return 0;
    const int32_t y0 = y < 0 ? 0 : y;
    if (s_alloc_scale != 0) {
        const int32_t rr = y + h < GL_VRAM_H ? y + h : GL_VRAM_H;
        if (s_dyn_wide_y0[f] < s_dyn_wide_y1[f]) {
            if (y0 < s_dyn_wide_y0[f]) s_dyn_wide_y0[f] = y0;
            if (rr > s_dyn_wide_y1[f]) s_dyn_wide_y1[f] = rr;
        } else {
            s_dyn_wide_y0[f] = y0;
            s_dyn_wide_y1[f] = rr;
        }
    }
    flush_batches_at(GL_SITE_WIDE_FLAT, GL_SITE_WIDE_TEX);
    flush_uploads_if_any();
    hiw_flush_queue();

    const int32_t y1 = y + h - 1 < GL_VRAM_H - 1 ? y + h - 1 : GL_VRAM_H - 1;
    bool dirty = false;
    for (int32_t row = y0 >> 4; y0 <= y1 && row <= (y1 >> 4) && !dirty; row++) dirty = s_present_dirty[row] != 0;
    const GlRect bands{0, y0, GL_VRAM_W - 1, y1};
    if (!dirty && skip_allowed(GL_PRESENT_PATH_WIDE, base_x, y, g_wide_w, h)) {
        s_probe_skip.fetch_add(1, std::memory_order_relaxed);
        gpu_timeline_note(7, 1, base_x | (y << 16));
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const GlViewport vp = present_fit(ww, wh, s_aspect_num, s_aspect_den);
    wide_blit_center(s_wide_fbo[f], base_x);
    present_window_begin(vp, ww, wh);
    if (s_interp_enabled && gl_interp_gate() && h >= 1 && g_wide_w >= 1) {   // see (3)
        interp_capture(s_wide_fbo[f], 0, y, g_wide_w, h, smooth, 0, 1, base_x, y, dirty ? 1 : 0);
        hold_capture_native_fbo(s_wide_fbo[f], 0, y, g_wide_w, h, 0, smooth);
        interp_present_source_interval();
        if (y0 <= y1) area_clear(bands, true);
        remember(GL_PRESENT_PATH_WIDE, base_x, y, g_wide_w, h);
        return 1;
    }
    const float k = (s_out_scale > 0 && s_out_scale < s_wide_as[f])
                        ? static_cast<float>(s_wide_as[f]) / static_cast<float>(s_out_scale)
                        : 1.0f;
    const float span_w = static_cast<float>(g_wide_w) * k, span_h = static_cast<float>(GL_VRAM_H) * k;
    present_target_quad(s_wide_tex[f], span_w, span_h, 0, y, g_wide_w, h, smooth, vp.x, vp.y, vp.w, vp.h, 1, 1,
                        s_out_scale);
    postfx_note_source(s_wide_fbo[f], s_wide_tex[f], static_cast<int32_t>(span_w), static_cast<int32_t>(span_h), 0, y,
                       g_wide_w, h);
    // The centre mask for the post chain: on the fast path the 4:3 centre is
    // the scaled surface's, whose stencil marks and depth the effects read.
    if (!s_hiw && wide_centre_only() && 2 * g_wide_off < g_wide_w) {
        postfx_forget_centre();
        if ((s_bcls_on || s_pfx_depth_on) && s_hr_fbo != 0 && s_hr_tex != 0 && s_hr_rb != 0) {
            const int32_t kh = s_hr_scale > 0 && s_hr_scale < s_hr_alloc ? s_hr_alloc / s_hr_scale : 1;
            const int32_t cw = g_wide_w - 2 * g_wide_off;
            postfx_note_centre(s_hr_fbo, GL_VRAM_W * kh, GL_VRAM_H * kh, base_x, y, cw, h,
                               static_cast<float>(g_wide_off) / static_cast<float>(g_wide_w),
                               static_cast<float>(g_wide_off + cw) / static_cast<float>(g_wide_w));
        }
    }
    pres_record(GL_PRESENT_PATH_WIDE, base_x, y, g_wide_w, h, vp.x, vp.y, vp.w, vp.h);
    gpu_timeline_note(6, 1, base_x | (y << 16));
    hold_capture_drawable();
    present_swap_tail();
    if (y0 <= y1) area_clear(bands, true);
    remember(GL_PRESENT_PATH_WIDE, base_x, y, g_wide_w, h);
    coh_record(GL_COH_PRESENT, 0, y, g_wide_w - 1, y + h - 1);
    return 1;
}

int32_t gl_renderer_present_wide_fbo(int32_t base_x, int32_t y, int32_t h, int32_t smooth)
{
    if (rth_owner_is_render_thread()) {
        // Only a base the render thread has a surface for is presented there.
        bool known = s_ctx != nullptr && s_raster_ok && s_rthm_wide_w > 0;
        if (known) {
            known = false;
            for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) known = known || s_rthm_base[i] == base_x;
        }
        if (!known) return 0;
        const uint32_t args[4] = {static_cast<uint32_t>(base_x), static_cast<uint32_t>(y), static_cast<uint32_t>(h),
                                  static_cast<uint32_t>(smooth)};
        if (present_hand_over(GL_RTH_PRESENT_WIDE, 4, args, "present_wide_fbo")) return 1;
    }
    gl_context_take("present_wide_fbo");
    const int32_t r = present_wide_fbo_impl(base_x, y, h, smooth);
    after_present();
    return r;
}

//---- per-present bookkeeping -----------------------------------------------------------------------------

// Publishes this frame's backdrop counters for diagnostics and starts the
// next frame's from 0.
static void publish_backdrop_counters(void)
{
    __atomic_store_n(&g_bdg_applied, s_bdg_applied, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bdg_prims, s_bdg_prims, __ATOMIC_RELAXED);
    s_bdg_applied = 0;
    s_bdg_prims = 0;
    __atomic_store_n(&g_bdg_cur, g_wide_cur != 0 ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bdg_base, g_wide_cur_base, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bdg_w, g_wide_w, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bdg_off, g_wide_off, __ATOMIC_RELAXED);
}

void gl_perf_present_enter(void)
{
    publish_backdrop_counters();
    if (s_depth_used) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 4;
    }
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}

void gl_perf_present_exit(void) {}
void gl_perf_mirror_begin(void) {}
