// sw_present.cpp - the SDL software presenter and its screenshots.
//
// Design notes
//  (1) The objects live for the run once made: the renderer on the window,
//      one streaming ARGB8888 texture that only grows, and the staging
//      pixels that only grow. A creation that fails is tried again on the
//      next frame; the frame counts as presented meanwhile.
//  (2) The picture is the displayed area as the scan-out shows it: each
//      row through gpu_display_row_argb at scale 1, the backend's
//      high-resolution render at a larger scale, the 24-bit scan-out for a
//      24-bit display. Below a picture shorter than the texture one black
//      row is written, so linear filtering at the bottom edge reads black.
//  (3) Until widescreen engages every frame is a native 4:3 frame: the
//      picture fills a 640 x scale column of the canvas, and a picture of
//      239 lines or fewer keeps two canvas lines per guest line, centred.
//  (4) A run of disabled-display frames presents one blank; a state load in
//      the middle of it forces one more (s_force_present_after_load).
//  (5) Screenshots: the request is taken under s_shot.mutex; the shot is
//      read from the renderer's output before the present, converted to
//      RGB24 and written as a stored-deflate PNG through the one PNG module.
//      A request made with a folder (the debug server's, checked when it
//      was asked for) is written into that folder as it was held open then,
//      whatever its name points at by the time the shot is taken; the
//      folder is closed when the shot is done or a later request replaces it.
//      The result is stored before the sequence advances with release
//      order, so a reader that acquires the new sequence sees its result;
//      the sequence advances for failed shots too, so a waiting caller sees
//      the attempt end.
//  (6) The staging buffer is sized for at most scale 4 (16 x W x H); a
//      composition at a larger g_video_scale (after an OpenGL fallback or a
//      live change) runs at min(scale, 4) when that fits and the backend's
//      high-resolution surface is at that scale, else at scale 1: never past
//      the buffer.
//  (7) Each frame is classified: native 4:3 (24-bit, widescreen not yet
//      engaged, or a frame the widescreen layer shows as 4:3), wide (the
//      native-wide surface) or canonical. The OpenGL and Vulkan presenters
//      draw from their own VRAM copies when they exist; otherwise the
//      picture is composed here and shown by the SDL software presenter
//      (or, for a 24-bit frame on Vulkan, handed to its presenter whole).
//  (8) Vsync is given up for the rest of the run after more than two
//      presents slower than 250 ms: a driver that blocks that long in the
//      swap would otherwise stall the guest.
// Sections: state, objects, composing, the present, full screen, screenshots.
#include "frame/sw_present.h"
#include "frame/frame_rings.h"
#include "frame/present_filters.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/host_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_render.h"
#include "gpu/vram_png.h"
#include "devices/mdec.h"
#include "platform/plat_fs.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_vk.h"
#include "psx_widescreen.h"
#include "startup/host_paths.h"
#include "video/host_look.h"
#include "frame/frame_pacer.h"

//---- state ----------------------------------------------------------------------------------------------
SDL_Window*   sdl_window;
SDL_Renderer* sdl_renderer;
SDL_Texture*  sdl_texture;
int32_t       sdl_texture_width, sdl_texture_height;
uint32_t*     sdl_pixel_buf;
uint64_t      sdl_pixel_buf_capacity;
SDL_Window*   g_hidden_gl_window;

int32_t g_video_scale = 1;
int32_t g_logical_w = 640;
int32_t g_video_aspect_num = 4, g_video_aspect_den = 3;
bool    g_video_aa = true;
int32_t g_swap_interval = 1;
bool    g_gl_active, g_vk_active, g_headless_opengl;

static constexpr uint32_t k_depth24_trailing_margin = 8;

int32_t g_present_slow_count;
int32_t g_video_depth24_trailing_margin = static_cast<int32_t>(k_depth24_trailing_margin);

struct SwPresentState {
    bool     disabled_frame_presented;   // see (4)
    bool     force_present_after_load;
    int32_t  scale_mode;                 // the texture's scale mode, -1 = not set yet
    uint32_t* black_row;                 // see (2); grown as needed
    uint32_t black_row_len;
    bool     hold_valid;                 // the last picture's rectangles, for re-presenting
    SDL_FRect hold_src, hold_dst;
    PresentD24State d24;
    HostPresentTimingFn timing;          // null: the host clock
};
static SwPresentState s_sw = {false, false, -1, nullptr, 0, false, {}, {}, PRESENT_D24_INITIAL, nullptr};

struct ShotState {
    std::mutex  mutex;              // guards pending, path, folder and taken
    bool        pending = false;
    char        path[512] = {};
    PlatFolder* folder = nullptr;   // the pending shot's folder (path a name in it); null: path is a path
    PlatFolder* taken = nullptr;    // the folder of the shot being written, closed at present_shot_done
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> ok{0};
};
static ShotState s_shot;

void present_session_reset(void)
{
    s_sw.disabled_frame_presented = false;
    s_sw.force_present_after_load = false;
    s_sw.hold_valid = false;
    s_sw.d24 = PRESENT_D24_INITIAL;
    host_frame_pacer_reset();
    host_frame_present_skips_reset();
    host_fps_restart();
    gpu_vblank_clear_deferred_present();
    smooth_60_reset();
}

void host_sw_force_present_after_load(void) { s_sw.force_present_after_load = true; }

//---- objects, see (1) -----------------------------------------------------------------------------------
void host_sw_set_logical_presentation(int32_t scale)
{
    const int32_t s = scale < 1 ? 1 : scale;
    int32_t w = g_video_aspect_den > 0 ? s * g_video_aspect_num * 480 / g_video_aspect_den : 0;
    if (w <= 0) w = 640 * s;
    g_logical_w = w;
    if (sdl_renderer != nullptr)
        SDL_SetRenderLogicalPresentation(sdl_renderer, w, 480 * s, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

int ensure_sdl_present_texture(int32_t w, int32_t h)
{
    if (sdl_texture != nullptr && sdl_texture_width >= w && sdl_texture_height >= h) return 0;
    const int32_t nw = std::max(w, sdl_texture_width), nh = std::max(h, sdl_texture_height);
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (t == nullptr) {
        std::fprintf(stderr, "vandrosel: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    if (sdl_texture != nullptr) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    s_sw.scale_mode = g_video_aa ? 1 : 0;
    return 0;
}

int ensure_sdl_pixel_buf_capacity(uint64_t count)
{
    if (sdl_pixel_buf_capacity >= count) return 1;
    if (count > SIZE_MAX / sizeof(uint32_t)) return 0;
    void* p = std::realloc(sdl_pixel_buf, static_cast<size_t>(count) * sizeof(uint32_t));
    if (p == nullptr) {
        std::fprintf(stderr, "vandrosel: failed to allocate %llu present pixels\n",
                     static_cast<unsigned long long>(count));
        return 0;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = count;
    return 1;
}

int ensure_sw_sdl_present(void)
{
    if (sdl_window == nullptr) return -1;
    const int32_t s = g_video_scale < 1 ? 1 : g_video_scale;
    if (sdl_renderer == nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_Renderer* r = SDL_CreateRenderer(sdl_window, nullptr);
        const bool first = r != nullptr;
        if (r == nullptr) r = SDL_CreateRenderer(sdl_window, nullptr);
        if (r == nullptr) {
            std::fprintf(stderr, "vandrosel: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        if (first && g_swap_interval != 0) SDL_SetRenderVSync(r, 1);
        sdl_renderer = r;
        psx_window_fullscreen_refit(sdl_window, &s_window_fullscreen);
        host_sw_set_logical_presentation(s);
    }
    if (sdl_texture == nullptr && ensure_sdl_present_texture(640 * s, 576 * s) != 0) return -1;
    const int32_t unit = std::min(s, 4);
    if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(unit) * unit * HOST_STAGING_UNIT_PIXELS)) return -1;
    return 0;
}

void host_presenter_destroy(void)
{
    if (sdl_texture != nullptr) SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    if (sdl_renderer != nullptr) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    if (sdl_window != nullptr) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    if (g_hidden_gl_window != nullptr) SDL_DestroyWindow(g_hidden_gl_window);
    g_hidden_gl_window = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
    std::free(s_sw.black_row);
    s_sw.black_row = nullptr;
    s_sw.black_row_len = 0;
    s_sw.scale_mode = -1;
    s_sw.hold_valid = false;
}

//---- composing, see (2) and (3) ----------------------------------------------------------------------------
HostRect host_sw_destination(int32_t logical_w, int32_t scale, bool pillarbox, uint32_t guest_lines)
{
    HostRect r{0, 0, logical_w, scale * 480};
    if (!pillarbox) return r;
    r.w = 640 * scale;
    r.x = (logical_w - r.w) / 2;
    if (guest_lines <= 239) {
        r.h = std::max<int32_t>(1, static_cast<int32_t>(guest_lines) * scale * 480 / 240);
        r.y = (scale * 480 - r.h) / 2;
    }
    return r;
}

// What one frame presents, see (7).
struct PresentPlan {
    GpuDisplayInfo info;
    uint32_t lines;       // V: the height, or the frame height of a 24-bit display
    uint32_t width;       // W: the presented width
    uint8_t  kind;        // PRESENT_KIND_*
    bool     pillarbox;   // P
    uint64_t ring_seq;
};

// Composes the frame into the staging pixels at (*out_w x *out_h); false when
// they cannot hold it. See (2) and (6).
static bool compose(PresentPlan* p, int32_t* out_w, int32_t* out_h)
{
    const GpuDisplayInfo& info = p->info;
    if (info.is_24bit) {
        const uint32_t w = info.width;
        if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(w) * std::max(info.height, p->lines))) return false;
        if (gpu_depth24_stage_scanout(&info, sdl_pixel_buf, w, static_cast<uint32_t>(g_video_depth24_trailing_margin)) != 0)
            present_d24_black_out(&s_sw.d24, sdl_pixel_buf, w, info.frame_height != 0 ? info.frame_height : p->lines);
        p->pillarbox = true;
        *out_w = static_cast<int32_t>(w);
        *out_h = static_cast<int32_t>(p->lines);
        return true;
    }
    if (p->kind == PRESENT_KIND_WIDE) {
        const int32_t s = gr_scale() < 1 ? 1 : gr_scale();
        const uint64_t need = static_cast<uint64_t>(p->lines) * p->width * s * s;
        if (need <= sdl_pixel_buf_capacity &&
            gr_render_wide_display(sdl_pixel_buf, static_cast<int32_t>(p->width) * s * 4, static_cast<int32_t>(info.x),
                                   static_cast<int32_t>(info.y), static_cast<int32_t>(p->lines)) > 0) {
            p->pillarbox = false;
            *out_w = static_cast<int32_t>(p->width) * s;
            *out_h = static_cast<int32_t>(p->lines) * s;
            return true;
        }
        p->kind = PRESENT_KIND_CANONICAL;   // no wide picture: a 4:3 one instead
        p->width = info.width;
        present_ring_amend(p->ring_seq, PRESENT_KIND_CANONICAL, static_cast<uint16_t>(p->width), 1);
    }
    const uint32_t w = p->width;
    if (p->kind == PRESENT_KIND_NATIVE43) p->pillarbox = true;
    // The backend renders at its own scale: compose at it only when the
    // buffer holds that much, else at scale 1.
    const int32_t s = present_compose_scale(g_video_scale, sdl_pixel_buf_capacity, w, p->lines);
    if (s >= 2 && s == gr_scale() && !g_gl_active) {
        gr_render_display_hires(sdl_pixel_buf, static_cast<int32_t>(w) * s * 4, static_cast<int32_t>(info.x),
                                static_cast<int32_t>(info.y), static_cast<int32_t>(w), static_cast<int32_t>(p->lines));
        *out_w = static_cast<int32_t>(w) * s;
        *out_h = static_cast<int32_t>(p->lines) * s;
        return true;
    }
    if (static_cast<uint64_t>(w) * p->lines > sdl_pixel_buf_capacity) return false;
    for (uint32_t row = 0; row < p->lines; row++) gpu_display_row_argb(&info, row, sdl_pixel_buf + row * w, w);
    *out_w = static_cast<int32_t>(w);
    *out_h = static_cast<int32_t>(p->lines);
    return true;
}

// One black row below a picture shorter than the texture's design height.
static void write_black_row(int32_t w, int32_t h, int32_t scale)
{
    if (w <= 0 || h <= 0 || h >= scale * 576 || h >= sdl_texture_height) return;
    if (s_sw.black_row_len < static_cast<uint32_t>(w)) {
        void* p = std::realloc(s_sw.black_row, static_cast<size_t>(w) * sizeof(uint32_t));
        if (p == nullptr) return;
        s_sw.black_row = static_cast<uint32_t*>(p);
        for (int32_t i = 0; i < w; i++) s_sw.black_row[i] = 0xFF000000u;
        s_sw.black_row_len = static_cast<uint32_t>(w);
    }
    const SDL_Rect row{0, h, w, 1};
    SDL_UpdateTexture(sdl_texture, &row, s_sw.black_row, w * 4);
}

//---- the present -------------------------------------------------------------------------------------------
static void software_present_capture(SDL_Renderer* renderer);

void host_present_set_timing(HostPresentTimingFn fn) { s_sw.timing = fn; }

static double present_ms_now(void)
{
    if (s_sw.timing != nullptr) return s_sw.timing();
    return static_cast<double>(host_clock_now()) * 1000.0 / static_cast<double>(host_clock_freq());
}

// The OSD and the menu overlay go over the picture, then the screenshot, then
// the present, timed for the slow-present rule of (8) and reported to the
// present cadence and the latency ring.
void software_present_with_telemetry(SDL_Renderer* renderer)
{
    host_osd_draw_sdl(renderer);
    software_present_capture(renderer);
    int out_w = 0, out_h = 0;
    SDL_GetRenderOutputSize(renderer, &out_w, &out_h);
    psx_video_telemetry_compose(1, g_video_scale < 1 ? 1 : g_video_scale, 0, 0, out_w, out_h, 0, 0);
    const double t0 = present_ms_now();
    latency_ring_mark(2);
    const bool ok = SDL_RenderPresent(renderer);
    latency_ring_mark(3);
    psx_video_telemetry_present(ok ? 1u : 0u);
    const double took_ms = present_ms_now() - t0;
    if (took_ms > 250.0 && !g_present_vsync_disabled) {
        ++g_present_slow_count;
        if (g_present_slow_count > 2 && SDL_SetRenderVSync(renderer, 0)) {
            g_present_vsync_disabled = true;
            std::fprintf(stderr, "vandrosel: %d presents slower than 250 ms; vsync off for the rest of the run\n",
                         g_present_slow_count);
        }
    }
}

static void present_blank(void)
{
    if (g_gl_active && gl_presenter_get() != nullptr) {
        gl_presenter_get()->present_blank();
        return;
    }
    if (g_vk_active && vk_presenter_get() != nullptr) {
        vk_presenter_get()->present_blank();
        return;
    }
    if (ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

// Classification, the pillarbox flag and the ring record: see (7).
static void plan_frame(PresentPlan* p)
{
    const GpuDisplayInfo& info = p->info;
    const GlPresenterOps* gl = g_gl_active ? gl_presenter_get() : nullptr;
    p->lines = info.is_24bit && info.frame_height != 0 ? info.frame_height : info.height;
    p->width = info.width;
    bool suspend = true;
    if (info.is_24bit || !g_ws_engaged || gpu_ws_present_native_43() != 0) {
        p->kind = PRESENT_KIND_NATIVE43;
    } else {
        suspend = mdec_recently_active(2) != 0;
        if (ws_native_wide_active() != 0 && gr_wide_supported() != 0) {
            p->kind = PRESENT_KIND_WIDE;
            p->width = info.width + static_cast<uint32_t>(ws_nw_extra());
        } else {
            p->kind = PRESENT_KIND_CANONICAL;
        }
    }
    if (gl != nullptr) gl->set_interpolation_suspended(suspend ? 1 : 0);
    p->pillarbox = g_ws_engaged && g_ws_native_wide;
    p->ring_seq = present_ring_commit(p->kind, static_cast<uint16_t>(info.width), static_cast<uint16_t>(p->lines),
                                      static_cast<uint16_t>(p->width));
}

// The OpenGL and Vulkan presenters draw from their own VRAM copies; true
// when one of them presented the frame.
static bool present_from_renderer(const PresentPlan& p)
{
    const GpuDisplayInfo& info = p.info;
    const int32_t x = static_cast<int32_t>(info.x), y = static_cast<int32_t>(info.y);
    const int32_t aa = g_video_aa ? 1 : 0, n43 = p.kind == PRESENT_KIND_NATIVE43 || p.pillarbox ? 1 : 0;
    if (const GlPresenterOps* gl = g_gl_active ? gl_presenter_get() : nullptr) {
        if (info.is_24bit) return false;
        if (p.kind == PRESENT_KIND_WIDE) {
            if (gl->present_wide_fbo(x, y, static_cast<int32_t>(info.height), aa) != 0) return true;
            gl->sync_cpu();
            return false;
        }
        gl->present_vram(x, y, static_cast<int32_t>(p.width), static_cast<int32_t>(p.lines), aa, n43);
        return true;
    }
    if (const VkPresenterOps* vk = g_vk_active ? vk_presenter_get() : nullptr) {
        if (info.is_24bit) return false;
        if (p.kind == PRESENT_KIND_WIDE && vk->present_wide(x, y, static_cast<int32_t>(info.height), aa) != 0) return true;
        vk->present_vram(x, y, static_cast<int32_t>(p.width), static_cast<int32_t>(p.lines), aa, n43);
        return true;
    }
    return false;
}

int host_sw_present_frame(void)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const GlPresenterOps* gl = g_gl_active ? gl_presenter_get() : nullptr;
    if (s_sw.force_present_after_load && gl != nullptr) gl->flush_cpu_uploads();
    present_d24_note(&s_sw.d24, info.is_24bit, info.is_24bit && mdec_recently_active(3) != 0,
                     info.is_24bit && mdec_recently_active(30) != 0);
    if (info.display_disabled || info.width == 0 || info.height == 0) {
        smooth_60_present(nullptr, 0, 0, false);
        present_ring_commit(PRESENT_KIND_BLANK, static_cast<uint16_t>(info.width), static_cast<uint16_t>(info.height), 0);
        if (!s_sw.disabled_frame_presented || s_sw.force_present_after_load) {
            s_sw.disabled_frame_presented = true;
            s_sw.force_present_after_load = false;
            s_sw.hold_valid = false;
            present_blank();
        }
        return 1;
    }
    s_sw.disabled_frame_presented = false;
    s_sw.force_present_after_load = false;

    PresentPlan p{};
    p.info = info;
    const uint32_t lines = info.is_24bit && info.frame_height != 0 ? info.frame_height : info.height;
    const uint32_t wide_w = info.width + static_cast<uint32_t>(std::max(0, ws_nw_extra()));
    if (!ensure_sdl_pixel_buf_capacity(present_staging_need(gr_scale(), g_video_scale, std::max(info.width, wide_w),
                                                            info.height, lines)))
        return 1;
    plan_frame(&p);
    if (present_from_renderer(p)) return 1;

    // What is left for the Vulkan presenter is a 24-bit frame: composed here
    // from the CPU copy and handed over whole (no SDL renderer on its window).
    const VkPresenterOps* vk = g_vk_active ? vk_presenter_get() : nullptr;
    const bool software = gl == nullptr && vk == nullptr;
    if (software && ensure_sw_sdl_present() != 0) return 1;
    int32_t w = 0, h = 0;
    if (!compose(&p, &w, &h)) return 1;
    smooth_60_present(sdl_pixel_buf, static_cast<unsigned>(w), static_cast<unsigned>(h),
                      software && !info.is_24bit && p.kind != PRESENT_KIND_NATIVE43);
    if (frame_blend_wanted(software, info.is_24bit, w == static_cast<int32_t>(p.width)))
        frame_blend_apply(sdl_pixel_buf, static_cast<uint64_t>(w) * h);
    if (gl != nullptr) {
        gl_renderer_set_fmv_filter(static_cast<uint32_t>(g_video_fmv_filter));
        gl->note_present_depth24(info.is_24bit ? 1 : 0);
        gl->present(sdl_pixel_buf, w, h, g_video_aa ? 1 : 0, p.pillarbox ? 1 : 0, 0);
        return 1;
    }
    if (vk != nullptr) {
        const int32_t n43 = p.kind == PRESENT_KIND_NATIVE43 || p.pillarbox ? 1 : 0;
        vk->present_cpu(sdl_pixel_buf, w, h, g_video_aa ? 1 : 0, n43);
        return 1;
    }

    if (ensure_sdl_present_texture(std::max(1, w), std::max(1, h)) != 0) return 1;
    const SDL_Rect src{0, 0, w, h};
    SDL_UpdateTexture(sdl_texture, &src, sdl_pixel_buf, w * 4);
    gpu_timeline_note(6, 3, static_cast<int32_t>((info.y << 16) | info.x));
    const int32_t s = g_video_scale < 1 ? 1 : g_video_scale;
    write_black_row(w, h, s);

    const HostRect d = host_sw_destination(g_logical_w, s, p.pillarbox, p.lines);
    const int32_t mode = info.is_24bit ? 0 : (g_video_aa ? 1 : 0);
    if (mode != s_sw.scale_mode) {
        SDL_SetTextureScaleMode(sdl_texture, mode != 0 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
        s_sw.scale_mode = mode;
    }
    const SDL_FRect fsrc{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
    const SDL_FRect fdst{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.w),
                         static_cast<float>(d.h)};
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderTexture(sdl_renderer, sdl_texture, &fsrc, &fdst);
    s_sw.hold_src = fsrc;
    s_sw.hold_dst = fdst;
    s_sw.hold_valid = true;
    software_present_with_telemetry(sdl_renderer);
    return 1;
}

// The pause and menu loops' re-present: the last picture again from the
// texture (a blank display leaves only black), with the on-screen display.
void rewind_pause_present(void)
{
    if (sdl_renderer == nullptr) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    if (sdl_texture != nullptr && s_sw.hold_valid)
        SDL_RenderTexture(sdl_renderer, sdl_texture, &s_sw.hold_src, &s_sw.hold_dst);
    software_present_with_telemetry(sdl_renderer);   // the on-screen display goes over it there
}

//---- screenshots, see (5) ----------------------------------------------------------------------------------
int present_shot_request(const char* path) { return present_shot_request_in(nullptr, path); }

int present_shot_request_in(PlatFolder* folder, const char* name)
{
    // The Vulkan presenter takes shots only where its swapchain images can be copied out.
    if (name == nullptr || name[0] == '\0' || g_headless || (g_vk_active && !vk_renderer_screenshots_supported()))
        return 0;
    PlatFolder* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_shot.mutex);
        std::snprintf(s_shot.path, sizeof s_shot.path, "%s", name);
        replaced = s_shot.folder;
        s_shot.folder = folder;
        s_shot.pending = true;
    }
    if (replaced != folder) plat_folder_close(replaced);   // the request it replaced will not be written
    return 1;
}

int present_shot_take(char* buf, int size, PlatFolder** folder)
{
    *folder = nullptr;
    if (buf == nullptr || size <= 0) return 0;
    PlatFolder* unfinished = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_shot.mutex);
        if (!s_shot.pending) return 0;
        std::snprintf(buf, static_cast<size_t>(size), "%s", s_shot.path);
        s_shot.pending = false;
        unfinished = s_shot.taken;   // a shot taken and never reported done
        s_shot.taken = s_shot.folder;
        s_shot.folder = nullptr;
        *folder = s_shot.taken;
    }
    plat_folder_close(unfinished);
    return 1;
}

void present_shot_done(int ok)
{
    PlatFolder* written = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_shot.mutex);
        written = s_shot.taken;
        s_shot.taken = nullptr;
    }
    plat_folder_close(written);
    s_shot.ok.store(ok != 0 ? 1u : 0u, std::memory_order_relaxed);
    s_shot.seq.fetch_add(1, std::memory_order_release);   // publishes ok, see (5)
}

uint32_t present_shot_seq(void) { return s_shot.seq.load(std::memory_order_acquire); }
uint32_t present_shot_ok(void) { return s_shot.ok.load(std::memory_order_relaxed); }

static void software_present_capture(SDL_Renderer* renderer)
{
    char path[512];
    PlatFolder* folder = nullptr;
    if (!present_shot_take(path, sizeof path, &folder)) return;
    bool ok = false;
    SDL_Surface* raw = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Surface* rgb = raw != nullptr ? SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGB24) : nullptr;
    unsigned char* packed = nullptr;
    if (rgb != nullptr && rgb->w > 0 && rgb->h > 0)
        packed = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rgb->w) * rgb->h * 3));
    if (packed != nullptr) {
        const size_t row = static_cast<size_t>(rgb->w) * 3;
        for (int32_t y = 0; y < rgb->h; ++y)
            std::memcpy(packed + y * row, static_cast<const unsigned char*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch,
                        row);
        char err[512] = "";
        ok = vram_png_write_rgb_stored_in(folder, path, packed, rgb->w, rgb->h, err, sizeof err);
        if (!ok) std::fprintf(stderr, "vandrosel: screenshot not written: %s\n", err);
        std::free(packed);
    } else {
        std::fprintf(stderr, "vandrosel: screenshot %s not taken: %s\n", path, SDL_GetError());
    }
    if (rgb != nullptr) SDL_DestroySurface(rgb);
    if (raw != nullptr) SDL_DestroySurface(raw);
    present_shot_done(ok ? 1 : 0);
}
