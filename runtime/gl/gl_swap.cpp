// gl_swap.cpp - the tail every present shares: the present record, the
// capture of the picture for hold, the bezel, the host's images over the
// picture, screenshots and bursts, and the swap; the hold present, the
// invalidation of what is on screen and the present probe.
//
// Design notes
//  (1) Present records: a ring of GL_PRESENT_RING records, allocated by the
//      first record, read by diagnostics on other threads. Each slot is a
//      sequence stamp and nine 32-bit words, all atomic: the writer clears
//      the stamp, writes the words and stores the stamp (sequence + 1) with
//      release order; a reader copies the words between two reads of the
//      stamp and keeps the copy only when both equal the sequence it asked
//      for, so it never returns a record being written.
//  (2) Hold: after each drawn present the window picture (post effects and
//      gamma applied, no OSD) is copied into the hold texture; the pause and
//      menu loops show it again through gl_renderer_present_hold_last. A
//      blending capture holds the native source instead (kind 2), shown
//      fitted and then captured as a window picture.
//  (3) The host's images replace the pixels under them (no blending), scaled
//      by n = H / 480 (1..8) with a margin of 8n: the OSD at the top left,
//      the volume bar at the right edge centred vertically, the rewind
//      strip sliding up from the bottom, the menu overlay over everything,
//      then the HUD and overlay callbacks.
//  (4) Screenshots read the window back after the host's images and before
//      the swap; files go through the one PNG module (a temporary name
//      moved into place), so a failure leaves any old file whole. A burst
//      (PSX_PRESENT_SHOT_BURST = N, at most 240) keeps N frames in memory and
//      writes them at its end; a window resize ends it early, reported as a
//      failure, with the frames it has written.
// Sections: pure arithmetic, present records, hold, bezel and OSD, shots,
// the swap, invalidation and probe, life.
#include <SDL3/SDL_timer.h>

#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gpu/vram_png.h"
#include "osd/osd.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_render_thread.h"
#include "psx_savestate.h"

//---- state ---------------------------------------------------------------------------------------------
GLuint  s_hold_tex, s_hold_fbo;
int32_t s_hold_tw, s_hold_th;
int32_t s_hold_kind;
int32_t s_hold_force_4_3, s_hold_linear;
GLuint  s_bezel_tex;
GLuint  s_osd_tex;
int32_t s_osd_tw, s_osd_th;
uint64_t s_swaps_total;
GlPresentHostHooks s_present_hooks;

static constexpr int32_t k_gap_bins = 64;
static std::atomic<uint64_t> s_swap_gap_ms[k_gap_bins];
static uint64_t s_swap_last_tick;
static int32_t  s_timing_env = -1;   // PSX_PRESENT_TIMING, -1 not read yet
static int32_t  s_probe_env = -1;    // PSX_GL_PRESENT_PROBE

//---- pure arithmetic -----------------------------------------------------------------------------------

void osd_volume_place(int32_t w, int32_t h, int32_t n, int32_t m, int32_t win_w, int32_t win_h, int32_t* x,
                      int32_t* y)
{
    *x = n * w + m < win_w ? win_w - n * w - m : m;
    *y = n * h < win_h ? (win_h - n * h) >> 1 : m;
}

GlViewport present_hold_fit(int32_t tw, int32_t th, int32_t win_w, int32_t win_h)
{
    const int64_t a = static_cast<int64_t>(tw) * win_h, b = static_cast<int64_t>(th) * win_w;
    if (a == b || tw <= 0 || th <= 0) return GlViewport{0, 0, win_w, win_h};
    if (a < b) {
        const int64_t vw = a / th;
        const int32_t w = vw < 1 ? 1 : static_cast<int32_t>(vw);
        return GlViewport{(win_w - w) / 2, 0, w, win_h};
    }
    const int64_t vh = b / tw;
    const int32_t h = vh < 1 ? 1 : static_cast<int32_t>(vh);
    return GlViewport{0, (win_h - h) / 2, win_w, h};
}

int32_t shot_burst_parse(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || v <= 0) return 0;
    return v > 240 ? 240 : static_cast<int32_t>(v);
}

int32_t present_env_first_is_one(const char* text) { return text != nullptr && text[0] == '1' ? 1 : 0; }

static int32_t env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
}

//---- present records, see (1) ----------------------------------------------------------------------------

struct PresSlot {
    std::atomic<uint64_t> stamp;   // sequence + 1 of the record held, 0 while written
    std::atomic<uint32_t> word[sizeof(GlPresentRecord) / 4];
};
static std::atomic<PresSlot*> s_pres_ring;
static std::atomic<uint64_t>  s_pres_seq;

static PresSlot* pres_ring(void)
{
    PresSlot* r = s_pres_ring.load(std::memory_order_acquire);
    if (r != nullptr) return r;
    r = static_cast<PresSlot*>(std::calloc(GL_PRESENT_RING, sizeof(PresSlot)));
    if (r != nullptr) s_pres_ring.store(r, std::memory_order_release);
    return r;
}

static int16_t c16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Reads one RGB pixel of the bound read framebuffer.
static void read_rgb(int32_t x, int32_t y, uint8_t out[3])
{
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void pres_record(int32_t path, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t vx, int32_t vy, int32_t vw,
                 int32_t vh)
{
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    psx_video_telemetry_compose(2, s_out_scale, sw, sh, ww, wh, vw, vh);
    if ((path <= GL_PRESENT_PATH_WIDE || path == GL_PRESENT_PATH_BLEND) && postfx_any_active())
        postfx_present(path != GL_PRESENT_PATH_BLEND, 1, vx, vy, vw, vh);
    openxr_native_note(path, vx, vy, vw, vh);
    if (s_probe_env < 0) s_probe_env = present_env_first_is_one(std::getenv("PSX_GL_PRESENT_PROBE"));

    GlPresentRecord rec{};
    rec.frame = static_cast<uint32_t>(s_frame_count);
    rec.ms = static_cast<uint32_t>(SDL_GetTicks());
    rec.path = static_cast<uint8_t>(path);
    rec.src_x = c16(sx), rec.src_y = c16(sy), rec.src_w = c16(sw), rec.src_h = c16(sh);
    rec.vp_x = c16(vx), rec.vp_y = c16(vy), rec.vp_w = c16(vw), rec.vp_h = c16(vh);
    if (s_probe_env && s_ctx != nullptr) {
        rec.gl_error = static_cast<uint16_t>(p_glGetError());
        if (vw > 0 && vh > 0) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            read_rgb(vx + vw / 2, vy + vh / 2, rec.win_rgb);
        }
        if (path == GL_PRESENT_PATH_VRAM && sw > 0 && sh > 0 && s_hr_fbo != 0) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            read_rgb(s_hr_scale * (sx + sw / 2), s_hr_scale * (sy + sh / 2), rec.src_rgb);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            rec.src_valid = 1;
        }
    }
    const uint64_t seq = s_pres_seq.load(std::memory_order_relaxed);
    if (PresSlot* ring = pres_ring()) {
        PresSlot& slot = ring[seq & (GL_PRESENT_RING - 1)];
        uint32_t words[sizeof rec / 4];
        std::memcpy(words, &rec, sizeof rec);
        slot.stamp.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < sizeof rec / 4; i++) slot.word[i].store(words[i], std::memory_order_relaxed);
        slot.stamp.store(seq + 1, std::memory_order_release);
    }
    s_pres_seq.store(seq + 1, std::memory_order_release);
}

uint64_t gl_renderer_pres_total(void) { return s_pres_seq.load(std::memory_order_acquire); }

int32_t gl_renderer_pres_get(uint64_t seq, GlPresentRecord* out)
{
    const uint64_t total = s_pres_seq.load(std::memory_order_acquire);
    PresSlot* ring = s_pres_ring.load(std::memory_order_acquire);
    if (out == nullptr || ring == nullptr || seq >= total || total - seq > GL_PRESENT_RING) return 0;
    PresSlot& slot = ring[seq & (GL_PRESENT_RING - 1)];
    const uint64_t before = slot.stamp.load(std::memory_order_acquire);
    if (before != seq + 1) return 0;
    uint32_t words[sizeof(GlPresentRecord) / 4];
    for (size_t i = 0; i < sizeof words / 4; i++) words[i] = slot.word[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.stamp.load(std::memory_order_relaxed) != before) return 0;
    std::memcpy(out, words, sizeof words);
    return 1;
}

//---- hold, see (2) -----------------------------------------------------------------------------------------

int hold_ensure_tex(int32_t w, int32_t h)
{
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (s_hold_tex == 0) p_glGenTextures(1, &s_hold_tex);
    if (s_hold_fbo == 0) p_glGenFramebuffers(1, &s_hold_fbo);
    if (s_hold_tex == 0 || s_hold_fbo == 0) return 0;
    if (w == s_hold_tw && h == s_hold_th) return 1;
    gl_tex_params(s_hold_tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
    return 1;
}

void hold_capture_drawable(void)
{
    if (s_ctx == nullptr || s_win == nullptr) return;
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0 || !hold_ensure_tex(ww, wh)) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    p_glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

void hold_capture_native_fbo(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t force_4_3,
                             int32_t smooth)
{
    if (s_ctx == nullptr || fbo == 0 || w <= 0 || h <= 0) return;
    const int32_t g = s_out_scale > 1 ? s_out_scale : 1;
    const int32_t cw = g * w, ch = g * h;
    if (!hold_ensure_tex(cw, ch)) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    const GLenum filter = (s_hold_tw == cw && s_hold_th == ch) ? GL_NEAREST : (smooth ? GL_LINEAR : GL_NEAREST);
    p_glBlitFramebuffer(g * x, g * y, g * (x + w), g * (y + h), 0, 0, s_hold_tw, s_hold_th, GL_COLOR_BUFFER_BIT,
                        filter);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 2;
    s_hold_force_4_3 = force_4_3;
    s_hold_linear = smooth;
}

int32_t gl_renderer_present_hold_last(void)
{
    gl_context_take("present_hold_last");
    if (s_ctx == nullptr || s_win == nullptr || s_hold_kind == 0 || s_hold_tex == 0) return 0;
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    const float tw = static_cast<float>(s_hold_tw), th = static_cast<float>(s_hold_th);
    if (s_hold_kind == 1) {
        const GlViewport vp = present_hold_fit(s_hold_tw, s_hold_th, ww, wh);
        present_target_quad(s_hold_tex, tw, th, 0, 0, s_hold_tw, s_hold_th, 0, vp.x, vp.y, vp.w, vp.h, 0, 0, 1);
    } else {
        const GlViewport vp =
            present_fit(ww, wh, s_hold_force_4_3 ? 4 : s_aspect_num, s_hold_force_4_3 ? 3 : s_aspect_den);
        present_target_quad(s_hold_tex, tw, th, 0, 0, s_hold_tw, s_hold_th, s_hold_linear, vp.x, vp.y, vp.w, vp.h, 1,
                            1, 1);
        hold_capture_drawable();
    }
    gpu_timeline_note(6, 4, 0);
    present_swap_tail();
    return 1;
}

//---- bezel and OSD, see (3) ------------------------------------------------------------------------------

int32_t gl_renderer_set_bezel(const uint8_t* rgba, int32_t width, int32_t height)
{
    gl_context_take("set_bezel");
    if (s_bezel_tex != 0 && s_ctx != nullptr) p_glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    present_force(2);   // the border appears or goes on a still screen too
    if (rgba == nullptr || width <= 0 || height <= 0) return 1;
    if (s_ctx == nullptr || !s_raster_ok) return 0;
    if (s_gl_max_dim > 0 && (width > s_gl_max_dim || height > s_gl_max_dim)) return 0;
    p_glGenTextures(1, &s_bezel_tex);
    if (s_bezel_tex == 0) return 0;
    gl_tex_params(s_bezel_tex, GL_LINEAR);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int32_t gl_renderer_has_bezel(void) { return s_bezel_tex != 0 ? 1 : 0; }

// Draws the bound texture over the viewport with the plain present stage
// (gamma 1, no sharpening, no scanlines, image row 0 at the top).
static void draw_plain(GLuint tex, int32_t x, int32_t y, int32_t w, int32_t h)
{
    p_glViewport(x, y, w, h);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    const GlPresentProgram* p = present_program_bind(0, 0, 0, 1.0f);
    if (p->uv_rect >= 0) p_glUniform4f(p->uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

void present_bezel(int32_t win_w, int32_t win_h)
{
    if (s_bezel_tex == 0 || s_present_prog == 0) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    draw_plain(s_bezel_tex, 0, 0, win_w, win_h);
}

void gl_draw_osd_image(const uint32_t* px, int32_t w, int32_t h, int32_t dw, int32_t dh, int32_t dx, int32_t dy,
                       int32_t win_w, int32_t win_h)
{
    if (px == nullptr || w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || s_present_prog == 0 || win_w <= 0 || win_h <= 0)
        return;
    if (dx + dw > win_w) dw = win_w - dx;
    if (dy + dh > win_h) dh = win_h - dy;
    if (dw <= 0 || dh <= 0) return;
    if (s_osd_tex == 0) p_glGenTextures(1, &s_osd_tex);
    gl_tex_params(s_osd_tex, GL_NEAREST);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w != s_osd_tw || h != s_osd_th) {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
        s_osd_tw = w;
        s_osd_th = h;
    } else {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px);
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    draw_plain(s_osd_tex, dx, win_h - dy - dh, dw, dh);
}

// The swap's host images over the picture. The OSD's text comes after the
// menu overlay: a notice given while a menu covers the window (a refused
// save in the slot menu, say) must be seen.
static void compose_host_images(int32_t ww, int32_t wh)
{
    int n = 1, m = 8;
    host_osd_scale_for(wh, &n, &m);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_volume_image(&px, &w, &h)) {
        int32_t x = 0, y = 0;
        osd_volume_place(w, h, n, m, ww, wh, &x, &y);
        gl_draw_osd_image(px, w, h, n * w, n * h, x, y, ww, wh);
    }
    if (psx_rewind_overlay_image(&px, &w, &h)) {
        const int64_t big = static_cast<int64_t>(wh) * h;
        const int32_t d = big >= 3840 ? static_cast<int32_t>(big / 480) : h;
        const float slide = psx_rewind_slide();
        gl_draw_osd_image(px, w, h, ww, d, 0, wh - static_cast<int32_t>(static_cast<float>(d) * slide + 0.5f), ww, wh);
    }
    if (s_present_hooks.menu_overlay_image != nullptr && s_present_hooks.menu_overlay_image(&px, &w, &h))
        gl_draw_osd_image(px, w, h, ww, wh, 0, 0, ww, wh);
    if (host_osd_image(&px, &w, &h)) gl_draw_osd_image(px, w, h, n * w, n * h, m, m, ww, wh);
    psx_host_hud_draw(ww, wh);
    psx_host_overlay_draw(ww, wh);
}

//---- shots, see (4) -----------------------------------------------------------------------------------------

struct ShotBurst {
    int32_t   frames;        // per burst; -1 not read yet
    int32_t   gen_only;      // -1 not read yet
    int32_t   n;             // frames captured so far
    int32_t   w, h;          // window size at the start
    char      path[512];
    PlatFolder* folder;      // path is a name in it (the host's, until shot_done); null: path is a path
    uint8_t** px;            // frames RGB, window rows bottom first
    char*     kind;
    uint64_t* flips;
};
static ShotBurst s_burst = {-1, -1, 0, 0, 0, {}, nullptr, nullptr, nullptr, nullptr};

// The window as RGB rows (bottom row first, as GL reads it); null when it cannot be had.
static uint8_t* read_window_rgb(int32_t ww, int32_t wh)
{
    if (ww <= 0 || wh <= 0) return nullptr;
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(ww) * wh * 3));
    if (buf == nullptr) return nullptr;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(0, 0, ww, wh, GL_RGB, GL_UNSIGNED_BYTE, buf);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return buf;
}

// Writes bottom-first rows top first (the row order of an image file).
static bool write_window_png(PlatFolder* folder, const char* path, uint8_t* rows, int32_t w, int32_t h)
{
    const size_t stride = static_cast<size_t>(w) * 3;
    auto* flipped = static_cast<uint8_t*>(std::malloc(stride * h));
    if (flipped == nullptr) return false;
    for (int32_t r = 0; r < h; r++) std::memcpy(flipped + stride * r, rows + stride * (h - 1 - r), stride);
    char err[600] = "";
    const bool ok = vram_png_write_rgb_stored_in(folder, path, flipped, w, h, err, sizeof err);
    std::free(flipped);
    return ok;
}

static void shot_done(int ok)
{
    if (s_present_hooks.shot_done != nullptr) s_present_hooks.shot_done(ok);
}

static void burst_free(void)
{
    for (int32_t i = 0; i < s_burst.n; i++) std::free(s_burst.px[i]);
    s_burst.n = 0;
}

// Writes the frames captured; reports 1 only when the burst is whole and written.
static void burst_end(bool whole)
{
    bool ok = whole;
    for (int32_t i = 0; i < s_burst.n; i++) {
        char name[600];
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst.path, i, s_burst.kind[i],
                      static_cast<unsigned long long>(s_burst.flips[i]));
        if (!write_window_png(s_burst.folder, name, s_burst.px[i], s_burst.w, s_burst.h)) ok = false;
    }
    s_burst.folder = nullptr;   // the host closes it at shot_done
    burst_free();
    shot_done(ok ? 1 : 0);
}

static bool burst_capture(int32_t ww, int32_t wh)
{
    uint8_t* f = read_window_rgb(ww, wh);
    if (f == nullptr) return false;
    s_burst.px[s_burst.n] = f;
    s_burst.kind[s_burst.n] = 'r';   // no generated frames in this build
    s_burst.flips[s_burst.n] = 0;
    s_burst.n++;
    return true;
}

static void shots_read_env(void)
{
    if (s_burst.gen_only < 0) s_burst.gen_only = env_on("PSX_PRESENT_SHOT_GENERATED");
    if (s_burst.frames >= 0) return;
    s_burst.frames = shot_burst_parse(std::getenv("PSX_PRESENT_SHOT_BURST"));
    if (s_burst.frames > 0) {
        const size_t k = static_cast<size_t>(s_burst.frames);
        s_burst.px = static_cast<uint8_t**>(std::calloc(k, sizeof(uint8_t*)));
        s_burst.kind = static_cast<char*>(std::calloc(k, 1));
        s_burst.flips = static_cast<uint64_t*>(std::calloc(k, sizeof(uint64_t)));
        if (s_burst.px == nullptr || s_burst.kind == nullptr || s_burst.flips == nullptr) {
            std::free(s_burst.px), std::free(s_burst.kind), std::free(s_burst.flips);
            s_burst.px = nullptr, s_burst.kind = nullptr, s_burst.flips = nullptr;
            s_burst.frames = 0;
        }
    }
}

static void take_shots(int32_t ww, int32_t wh)
{
    shots_read_env();
    if (s_burst.frames > 0) {
        if (s_burst.n > 0) {
            if (ww != s_burst.w || wh != s_burst.h) return burst_end(false);
            if (!burst_capture(ww, wh)) return burst_end(false);
            if (s_burst.n == s_burst.frames) burst_end(true);
            return;
        }
        char path[512];
        PlatFolder* folder = nullptr;
        if (s_present_hooks.shot_take == nullptr || !s_present_hooks.shot_take(path, sizeof path, &folder)) return;
        std::snprintf(s_burst.path, sizeof s_burst.path, "%s", path);
        s_burst.folder = folder;
        s_burst.w = ww;
        s_burst.h = wh;
        if (!burst_capture(ww, wh)) {
            s_burst.folder = nullptr;
            return shot_done(0);
        }
        if (s_burst.n == s_burst.frames) burst_end(true);
        return;
    }
    if (s_burst.gen_only) return;   // only generated frames are shot, and none are made in this build
    char path[512];
    PlatFolder* folder = nullptr;
    if (s_present_hooks.shot_take == nullptr || !s_present_hooks.shot_take(path, sizeof path, &folder)) return;
    uint8_t* rows = read_window_rgb(ww, wh);
    const bool ok = rows != nullptr && write_window_png(folder, path, rows, ww, wh);
    std::free(rows);
    shot_done(ok ? 1 : 0);
}

void shots_forget(void)
{
    burst_free();
    std::free(s_burst.px), std::free(s_burst.kind), std::free(s_burst.flips);
    s_burst = ShotBurst{-1, -1, 0, 0, 0, {}, nullptr, nullptr, nullptr, nullptr};
    s_timing_env = -1;
    s_probe_env = -1;
}

//---- the swap ----------------------------------------------------------------------------------------------

void gl_window_swap(void)
{
    assert((s_ctx == nullptr || SDL_GL_GetCurrentContext() != nullptr) && "window swap without a context");
    const bool ok = s_win != nullptr && SDL_GL_SwapWindow(s_win);
    psx_video_telemetry_present(ok ? 1u : 0u);
    if (s_timing_env < 0) s_timing_env = present_env_first_is_one(std::getenv("PSX_PRESENT_TIMING"));
    if (!s_timing_env) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    if (s_swap_last_tick != 0) {
        const uint64_t gap = (now - s_swap_last_tick) * 1000 / SDL_GetPerformanceFrequency();
        s_swap_gap_ms[gap < k_gap_bins - 1 ? gap : k_gap_bins - 1].fetch_add(1, std::memory_order_relaxed);
    }
    s_swap_last_tick = now;
}

// Into a slot of the present thread while it runs, else the window directly.
void gl_present_swap(void)
{
    if (s_pt_on.load(std::memory_order_relaxed)) pt_swap();
    else gl_window_swap();
}

// The swap-gap histogram as a JSON fragment: whether PSX_PRESENT_TIMING
// measures, then the 64 counters of milliseconds between swaps (the last
// collects 63 and above). 0 and an empty text when it does not fit, so no
// caller ever hands on a cut fragment.
int32_t gl_renderer_swap_timing_json(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0) return 0;
    if (s_timing_env < 0) s_timing_env = present_env_first_is_one(std::getenv("PSX_PRESENT_TIMING"));
    const size_t cap = static_cast<size_t>(size);
    size_t n = static_cast<size_t>(std::snprintf(buf, cap, "\"measured\":%d,\"gap_ms\":[", s_timing_env ? 1 : 0));
    for (int32_t i = 0; i < k_gap_bins && n < cap; i++)
        n += static_cast<size_t>(std::snprintf(buf + n, cap - n, "%s%llu", i > 0 ? "," : "",
                                               static_cast<unsigned long long>(s_swap_gap_ms[i].load())));
    if (n < cap) n += static_cast<size_t>(std::snprintf(buf + n, cap - n, "]"));
    if (n >= cap) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(n);
}

// Every window swap; while dynamic resolution runs, its count and time go
// into the host ledger the controllers read (blended pairs count their own).
// A real frame that frame generation keeps goes into its kept surface
// instead of the window. On the render thread the swap's time is added up
// for the frame costs and averaged for frame generation's budget.
void gl_swap_now(void)
{
    if (s_fg_capture_real && fg_real_capture()) return;
    s_swaps_total++;
    const uint64_t t0 = s_dyn_on ? gl_renderer_perf_ticks() : 0;
    // On the render thread the swap is not part of a frame's cost: it is
    // added up apart and averaged for frame generation's budget.
    const bool on_rth = rt_on_render_thread() != 0;
    const uint64_t s0 = on_rth ? rt_now_ns() : 0;
    gl_present_swap();
    if (on_rth) {
        const uint64_t ns = rt_now_ns() - s0;
        s_rthf_swap_ns.fetch_add(ns, std::memory_order_relaxed);
        const double sec = static_cast<double>(ns) * 1e-9;
        s_fg_swap_ema = s_fg_swap_ema > 0.0 ? 0.9 * s_fg_swap_ema + 0.1 * sec : sec;
    }
    if (s_dyn_on) {
        s_dyn_ledger.swaps++;
        s_dyn_ledger.swap_ticks += gl_renderer_perf_ticks() - t0;
    }
}

void gl_swap_with_osd(void)
{
    openxr_native_submit();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (s_present_prog != 0 && s_ctx != nullptr && ww > 0 && wh > 0) compose_host_images(ww, wh);
    if (!rt_on_render_thread()) host_osd_present_done();
    if (s_ctx != nullptr) take_shots(ww, wh);
    gl_swap_now();
}

void present_swap_tail(void)
{
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    s_probe_swap.fetch_add(1, std::memory_order_relaxed);
}

//---- invalidation and probe ---------------------------------------------------------------------------------

void gl_renderer_invalidate_present(void)
{
    gl_context_take("invalidate_present");
    stereo_invalidate();
    present_force(8);
    s_hold_kind = 0;
    interp_reset_history();
}

void gl_renderer_present_probe_reset(void)
{
    gl_context_take("present_probe_reset");
    s_probe_swap.store(0, std::memory_order_relaxed);
    s_probe_skip.store(0, std::memory_order_relaxed);
    s_probe_dirty_marks.store(0, std::memory_order_relaxed);
}

void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swapped, uint64_t* dirty_marks, int32_t* force)
{
    gl_context_take("present_probe_take");
    if (skipped != nullptr) *skipped = s_probe_skip.exchange(0, std::memory_order_relaxed);
    if (swapped != nullptr) *swapped = s_probe_swap.exchange(0, std::memory_order_relaxed);
    if (dirty_marks != nullptr) *dirty_marks = s_probe_dirty_marks.exchange(0, std::memory_order_relaxed);
    if (force != nullptr) *force = s_force_present_remaining;
}

void gl_renderer_set_present_host_hooks(const GlPresentHostHooks* hooks)
{
    s_present_hooks = hooks != nullptr ? *hooks : GlPresentHostHooks{};
}

//---- life ----------------------------------------------------------------------------------------------------

void gl_present_reset(void)
{
    present_tiles_mark_all();
    s_last_present_path = GL_PRESENT_PATH_NONE;
    s_force_present_remaining = 0;
    s_hold_kind = 0;
}

void gl_present_release(bool with_gl)
{
    if (with_gl) {
        if (s_hold_fbo != 0) p_glDeleteFramebuffers(1, &s_hold_fbo);
        for (GLuint* t : {&s_hold_tex, &s_bezel_tex, &s_osd_tex})
            if (*t != 0) p_glDeleteTextures(1, t);
    }
    s_hold_fbo = s_hold_tex = s_bezel_tex = s_osd_tex = 0;
    s_hold_tw = s_hold_th = s_osd_tw = s_osd_th = 0;
    s_hold_kind = 0;
    if (s_burst.n > 0) burst_end(false);   // the frames a burst has are still written
    present_variants_release(with_gl);
    s_last_present_path = GL_PRESENT_PATH_NONE;
}
