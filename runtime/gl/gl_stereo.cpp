// gl_stereo.cpp - stereo pairs: each eye of a guest frame is rendered by a
// transaction of the stereo kind, captured into the pair being staged, and
// a complete pair is published for the present, the VR interface and
// plug-ins that read it back.
//
// Design notes
//  (1) Two pair records: s_stereo_current names the published one, the
//      other is staged eye by eye (captured bit 0 left, bit 1 right).
//      Publishing swaps the roles, so the published pair stays intact while
//      the next one is staged, and every failure leaves it untouched.
//  (2) An eye always ends its transaction, captured or not, so the guest's
//      VRAM comes back exactly as it was (the transaction's rollback).
//  (3) Eye targets and the read-back target are re-made only when their
//      size changes; a repeated pair makes no GL object.
//  (4) A published pair is shown by the VRAM present only while it is
//      fresh for the displayed area (stereo_present_if_fresh); the mirror of
//      a running VR session shows one eye instead of both.
// Sections: state, availability, eyes, publish and read-back, settings and
// diagnostics, dumps, the present, teardown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/psx_video_timing.h"
#include "gl_internal.h"
#include "gpu/gpu_color.h"
#include "gpu/vram_png.h"
#include "psx_cycles.h"
#include "psx_passes.h"
#include "psx_render_thread.h"

// Site number of the eye end's flush.
enum : int32_t { GL_SITE_STEREO_END = 8982 };

inline constexpr int32_t  STEREO_KIND = 1;                    // the transaction kind of an eye
inline constexpr uint64_t STEREO_EYE_BUDGET = 268435456ull;   // w * h * 16 of one eye, at most
inline constexpr int32_t  STEREO_DUMPS_MAX = 100;

//---- state ---------------------------------------------------------------------------------------------

GlStereoPair s_stereo_pair[2];
int32_t      s_stereo_current;     // the published record; 1 - current is staged
int32_t      s_stereo_valid;       // a published pair exists
int32_t      s_stereo_mode;        // presentation mode 0 or 1
uint64_t     s_stereo_presents;    // pairs presented

static char            s_stereo_dump_dir[400];
static int32_t         s_stereo_dump_left;    // pairs still to dump, at most 100
static GlStereoCapture s_stereo_captures[STEREO_DUMPS_MAX];
static int32_t         s_stereo_capture_count;

static GLuint  s_capture_read_tex, s_capture_read_fbo;   // the read-back target, w x 2h
static int32_t s_capture_read_w, s_capture_read_h;

static GlStereoPair& staged(void) { return s_stereo_pair[1 - s_stereo_current]; }

// Clears the present-dirty bits of the tiles over (x0, y0)..(x1, y1).
static void tiles_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > GL_VRAM_W - 1 ? GL_VRAM_W - 1 : x1;
    y1 = y1 > GL_VRAM_H - 1 ? GL_VRAM_H - 1 : y1;
    if (x0 > x1 || y0 > y1) return;
    const int32_t c0 = x0 >> 4, c1 = x1 >> 4;
    const uint64_t bits = c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1) << c0;
    for (int32_t row = y0 >> 4; row <= (y1 >> 4); row++) s_present_dirty[row] &= ~bits;
}

//---- availability --------------------------------------------------------------------------------------

int32_t gl_renderer_stereo_unavailable(void)
{
    gl_context_take("stereo_unavailable");
    const int32_t refused = pass_force_refused();   // read (and logged) at the first question
    if (s_ctx == nullptr || !s_raster_ok || s_hr_fbo == 0) return 1;
    if (!rt_on_render_thread() && gpu_display_is_depth24()) return 1;
    if (s_cpu_auth_dual || s_hd_native_authority || s_hiw || g_wide_w > 0 || refused) return 2;
    return 0;
}

//---- eyes ----------------------------------------------------------------------------------------------

int32_t gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse)
{
    gl_context_take("stereo_begin");
    const int32_t r = transaction_begin(x, y, w, h, 0, 0, reuse, STEREO_KIND);
    if (r != 0) {
        GlStereoPair& p = staged();
        p.x = x;
        p.y = y;
        p.w = w;
        p.h = h;
    }
    return r;
}

// Copies the pass area of the scaled surface into the staged eye; 1 done.
static int32_t capture_eye(int32_t eye)
{
    const int32_t s = s_hr_scale;
    const uint64_t w = static_cast<uint64_t>(s_pass_w) * static_cast<uint64_t>(s);
    const uint64_t h = static_cast<uint64_t>(s_pass_h) * static_cast<uint64_t>(s);
    if (w * h * 16 > STEREO_EYE_BUDGET) return 0;
    GlStereoPair& p = staged();
    if (!pass_make_color_fbo(&p.eye_tex[eye], nullptr, &p.eye_fbo[eye], &p.eye_w[eye], &p.eye_h[eye],
                             static_cast<int32_t>(w), static_cast<int32_t>(h), GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
                             false))
        return 0;
    gl_drain_errors();
    pass_blit(s_hr_fbo, p.eye_fbo[eye], s_pass_x * s, s_pass_y * s, 0, 0, static_cast<int32_t>(w),
              static_cast<int32_t>(h), GL_COLOR_BUFFER_BIT);
    if (p_glGetError() != GL_NO_ERROR) {
        gl_drain_errors();
        return 0;
    }
    p.captured |= 1 << eye;
    return 1;
}

int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture)
{
    gl_context_take("stereo_end");
    if (!s_pass_active) return 0;
    flush_batches(GL_SITE_STEREO_END);
    if (s_raster_ok) flush_uploads_if_any();
    int32_t r = 0;
    if (capture == 0)
        r = 1;
    else if (eye == 0 || eye == 1)
        r = capture_eye(eye);
    transaction_restore_ex(0);   // see (2)
    return r;
}

void gl_renderer_stereo_stage_reset(void)
{
    gl_context_take("stereo_stage_reset");
    staged().captured = 0;
}

//---- publish and read-back -----------------------------------------------------------------------------

int32_t gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t eye_view[2][3])
{
    gl_context_take("stereo_publish");
    GlStereoPair& p = staged();
    if (p.captured != 3 || p.eye_w[0] != p.eye_w[1] || p.eye_h[0] != p.eye_h[1]) return 0;
    p.pair_id = pair_id;
    p.guest_cycle = guest_cycle;
    if (eye_view != nullptr)
        std::memcpy(p.view_offset, eye_view, sizeof p.view_offset);
    else
        std::memset(p.view_offset, 0, sizeof p.view_offset);
    s_stereo_current = 1 - s_stereo_current;
    s_stereo_valid = 1;
    if (s_stereo_dump_left > 0) stereo_dump(&s_stereo_pair[s_stereo_current]);
    return 1;
}

int32_t gl_renderer_stereo_stage_readback_pair(int32_t w, int32_t h, uint8_t* rgba)
{
    gl_context_take("capture_readback_pair");
    const GlStereoPair& p = staged();
    if (w < 1 || w > 1024 || h < 1 || h > 512 || rgba == nullptr || p.captured != 3 || s_ctx == nullptr) return 0;

    GLint scissor = 0, srgb = 0, read_fbo = 0, draw_fbo = 0, tex = 0, pack_buf = 0;
    GLint align = 4, row_len = 0, skip_rows = 0, skip_px = 0;
    p_glGetIntegerv(GL_SCISSOR_TEST, &scissor);
    p_glGetIntegerv(GL_FRAMEBUFFER_SRGB, &srgb);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    p_glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    p_glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    p_glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);

    const int32_t ok = pass_make_color_fbo(&s_capture_read_tex, nullptr, &s_capture_read_fbo, &s_capture_read_w,
                                           &s_capture_read_h, w, 2 * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
    if (ok) {
        p_glDisable(GL_SCISSOR_TEST);
        p_glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_capture_read_fbo);
        for (int32_t eye = 0; eye < 2; eye++) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye_fbo[eye]);
            p_glBlitFramebuffer(0, 0, p.eye_w[eye], p.eye_h[eye], 0, eye * h, w, eye * h + h, GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_capture_read_fbo);
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        p_glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        p_glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        p_glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }

    if (scissor) p_glEnable(GL_SCISSOR_TEST);
    else p_glDisable(GL_SCISSOR_TEST);
    if (srgb) p_glEnable(GL_FRAMEBUFFER_SRGB);
    else p_glDisable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buf));
    p_glPixelStorei(GL_PACK_ALIGNMENT, align);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    p_glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    p_glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    return ok;
}

//---- settings and diagnostics --------------------------------------------------------------------------

void gl_renderer_stereo_reset(void)
{
    gl_context_take("stereo_reset");
    s_stereo_valid = 0;
    s_stereo_pair[0].captured = s_stereo_pair[1].captured = 0;
    s_stereo_mode = 0;
    s_stereo_dump_left = 0;
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

void stereo_invalidate(void)
{
    s_stereo_valid = 0;
    s_stereo_pair[0].captured = s_stereo_pair[1].captured = 0;
}

int32_t gl_renderer_stereo_set_presentation(int32_t mode)
{
    gl_context_take("stereo_set_presentation");
    if (mode != 0 && mode != 1) return 0;
    s_stereo_mode = mode;
    return 1;
}

void gl_renderer_stereo_diag(GlStereoDiag* out)
{
    gl_context_take("stereo_diag");
    if (out == nullptr) return;
    const GlStereoPair& cur = s_stereo_pair[s_stereo_current];
    *out = GlStereoDiag{};
    out->pair_id = cur.pair_id;
    out->guest_cycle = cur.guest_cycle;
    out->presents = s_stereo_presents;
    out->valid = s_stereo_valid;
    out->staged_mask = staged().captured;
    out->mode = s_stereo_mode;
    out->width = cur.eye_w[0];
    out->height = cur.eye_h[0];
}

void gl_renderer_stereo_dump_arm(const char* dir, int32_t count)
{
    gl_context_take("stereo_dump_arm");
    // A folder too long to keep whole disarms: a cut one would name another folder.
    if (dir == nullptr || dir[0] == '\0' || count <= 0 || std::strlen(dir) >= sizeof s_stereo_dump_dir) {
        s_stereo_dump_left = 0;
        return;
    }
    std::snprintf(s_stereo_dump_dir, sizeof s_stereo_dump_dir, "%s", dir);
    s_stereo_capture_count = 0;
    s_stereo_dump_left = count < STEREO_DUMPS_MAX ? count : STEREO_DUMPS_MAX;
}

int32_t gl_renderer_stereo_capture_records(GlStereoCapture* dst, int32_t max)
{
    gl_context_take("stereo_capture_records");
    if (dst == nullptr || max <= 0) return 0;
    const int32_t n = max < s_stereo_capture_count ? max : s_stereo_capture_count;
    std::memcpy(dst, s_stereo_captures, static_cast<size_t>(n) * sizeof *dst);
    return n;
}

//---- dumps ---------------------------------------------------------------------------------------------

// Reads an eye as RGB rows, top row first (the eye's GL row 0 is the pass
// area's first VRAM line).
static void read_eye_rgb(const GlStereoPair& p, int32_t eye, unsigned char* rgb)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye_fbo[eye]);
    p_glReadPixels(0, 0, p.eye_w[eye], p.eye_h[eye], GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

void stereo_dump(const GlStereoPair* p)
{
    if (p == nullptr || s_stereo_dump_left <= 0 || s_ctx == nullptr) return;
    const int32_t w = p->eye_w[0], h = p->eye_h[0];
    if (w <= 0 || h <= 0) return;
    const size_t eye_bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    unsigned char* eyes = static_cast<unsigned char*>(std::malloc(eye_bytes * 2));
    unsigned char* sbs = static_cast<unsigned char*>(std::malloc(eye_bytes * 2));
    if (eyes == nullptr || sbs == nullptr) {
        std::free(eyes);
        std::free(sbs);
        return;
    }
    static const char* const names[2] = {"left", "right"};
    const unsigned long long id = static_cast<unsigned long long>(p->pair_id);
    char path[512], err[128];
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int32_t eye = 0; eye < 2; eye++) {
        read_eye_rgb(*p, eye, eyes + eye * eye_bytes);
        std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", s_stereo_dump_dir, id, names[eye]);
        // Folder and name relative to the working directory, neither followed; a file that
        // cannot be written is skipped: dumps are a debugging aid.
        vram_png_write_rgb_stored_under_cwd(path, eyes + eye * eye_bytes, w, h, err, sizeof err);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = static_cast<size_t>(w) * 3;
    for (int32_t r = 0; r < h; r++) {
        std::memcpy(sbs + r * row * 2, eyes + r * row, row);
        std::memcpy(sbs + r * row * 2 + row, eyes + eye_bytes + r * row, row);
    }
    std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", s_stereo_dump_dir, id);
    vram_png_write_rgb_stored_under_cwd(path, sbs, 2 * w, h, err, sizeof err);
    if (s_stereo_capture_count < STEREO_DUMPS_MAX) {
        GlStereoCapture& c = s_stereo_captures[s_stereo_capture_count++];
        c.pair_id = p->pair_id;
        c.guest_cycle = p->guest_cycle;
        c.width = static_cast<uint32_t>(w);
        c.height = static_cast<uint32_t>(h);
        std::memcpy(c.view_left, p->view_offset[0], sizeof c.view_left);
        std::memcpy(c.view_right, p->view_offset[1], sizeof c.view_right);
    }
    std::free(eyes);
    std::free(sbs);
    s_stereo_dump_left--;
}

//---- the present, see (4) ------------------------------------------------------------------------------

// Draws an eye texture whole into a viewport of the window.
static void draw_eye(const GlStereoPair& p, int32_t eye, int32_t vx, int32_t vy, int32_t vw, int32_t vh)
{
    present_target_quad(p.eye_tex[eye], static_cast<float>(p.eye_w[eye]), static_cast<float>(p.eye_h[eye]), 0, 0,
                        p.eye_w[eye], p.eye_h[eye], 0, vx, vy, vw, vh, 1, 1, 1);
}

int32_t stereo_present_if_fresh(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const GlStereoPair& p = s_stereo_pair[s_stereo_current];
    if (!s_stereo_valid || !s_stereo_mode || s_pass_active || p.w != w || p.h != h ||
        p.eye_w[0] != w * s_hr_scale || p.eye_tex[0] == 0 || p.eye_tex[1] == 0 ||
        !render_pass_stereo_pair_fresh(p.guest_cycle, psx_cycle_count, g_psx_vblank_cycles) ||
        gl_renderer_stereo_unavailable() != 0)
        return 0;
    (void)x;
    (void)y;
    gl_perf_present_enter();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    GlViewport vp{};
    if (xr_mirror_active() && (s_xr_mirror == 1 || s_xr_mirror == 3)) {
        const int32_t eye = s_xr_mirror == 3 ? 1 : 0;
        vp = present_fit(ww, wh, p.eye_w[eye], p.eye_h[eye]);
        draw_eye(p, eye, vp.x, vp.y, vp.w, vp.h);
    } else {
        vp = present_fit(ww, wh, 2 * s_aspect_num, s_aspect_den);
        const int32_t half = vp.w / 2;
        draw_eye(p, 0, vp.x, vp.y, half, vp.h);
        draw_eye(p, 1, vp.x + half, vp.y, vp.w - half, vp.h);
    }
    pres_record(GL_PRESENT_PATH_STEREO, p.x, p.y, w, h, vp.x, vp.y, vp.w, vp.h);
    hold_capture_drawable();
    present_swap_tail();
    s_stereo_presents++;
    tiles_clear(p.x, p.y, p.x + w - 1, p.y + h - 1);
    present_done(GL_PRESENT_PATH_STEREO);
    return 1;
}

//---- teardown ------------------------------------------------------------------------------------------

void gl_stereo_release(bool with_gl)
{
    for (GlStereoPair& p : s_stereo_pair) {
        for (int32_t eye = 0; eye < 2; eye++) {
            if (with_gl) {
                if (p.eye_fbo[eye] != 0) p_glDeleteFramebuffers(1, &p.eye_fbo[eye]);
                if (p.eye_tex[eye] != 0) p_glDeleteTextures(1, &p.eye_tex[eye]);
            }
        }
        p = GlStereoPair{};
    }
    if (with_gl) {
        if (s_capture_read_fbo != 0) p_glDeleteFramebuffers(1, &s_capture_read_fbo);
        if (s_capture_read_tex != 0) p_glDeleteTextures(1, &s_capture_read_tex);
    }
    s_capture_read_fbo = s_capture_read_tex = 0;
    s_capture_read_w = s_capture_read_h = 0;
    s_stereo_current = 0;
    s_stereo_valid = 0;
}
