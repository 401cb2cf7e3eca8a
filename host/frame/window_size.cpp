// window_size.cpp - the game window's initial size from the display, the
// display's pixel height, the OpenGL context attributes and the adaptive
// aspect that follows the window's shape.
//
// The automatic width is a whole multiple of the console's 240 lines when
// the display is tall enough for it (720 usable lines or more): usable
// height / 360 times num x 240, divided by den, so a 4:3 window is a
// multiple of 320 x 240; below that num x 480 / den. Every width is at least
// 640, fits the usable width, and is narrowed when den x width / num would
// exceed the usable height.
#include <SDL3/SDL_video.h>

#include "frame/host_frame.h"
#include "psx_gl.h"
#include "psx_host_frame.h"
#include "psx_widescreen.h"
#include "video/host_look.h"

void clamp_window_aspect_in(int32_t* width, int32_t* height, int32_t num, int32_t den, int32_t usable_w,
                            int32_t usable_h)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    int32_t w = *width;
    if (usable_w > 0 && usable_h > 0) {
        if (w <= 0) {
            const int64_t base = usable_h >= 720 ? static_cast<int64_t>(usable_h / 360) * num * 240
                                                 : static_cast<int64_t>(num) * 480;
            w = static_cast<int32_t>(base / den);
            if (w < 640) w = 640;
        } else if (w < 640) {
            w = 640;
        }
        if (w > usable_w) w = usable_w;
        if (static_cast<int64_t>(den) * w / num > usable_h) w = static_cast<int32_t>(static_cast<int64_t>(usable_h) * num / den);
    } else {
        if (w <= 0) {
            w = num * 480 / den;
            if (w < 640) w = 640;
        } else if (w < 640) {
            w = 640;
        }
    }
    *width = w;
    *height = static_cast<int32_t>(static_cast<int64_t>(den) * w / num);
}

void clamp_window_aspect(int32_t* width, int32_t* height, int32_t num, int32_t den)
{
    SDL_Rect r{0, 0, 0, 0};
    const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    if (primary == 0 || !SDL_GetDisplayUsableBounds(primary, &r)) r = SDL_Rect{0, 0, 0, 0};
    clamp_window_aspect_in(width, height, num, den, r.w, r.h);
}

//---- the display's pixel height ---------------------------------------------------------------------------
int psx_sdl_display_pixel_height(SDL_Window* window)
{
    SDL_DisplayID id = window != nullptr ? SDL_GetDisplayForWindow(window) : 0;
    if (id == 0) id = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode* m = id != 0 ? SDL_GetCurrentDisplayMode(id) : nullptr;
    if (m == nullptr || m->h <= 0) return 0;
    const double density = m->pixel_density > 0.0f ? m->pixel_density : 1.0;
    return static_cast<int>(m->h * density + 0.5);
}

void configure_core_gl_context_attributes(void)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

//---- the adaptive aspect ---------------------------------------------------------------------------------------
static int32_t gcd32(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void adaptive_view_aspect(int32_t w, int32_t h, int32_t max_num, int32_t max_den, int32_t* num, int32_t* den)
{
    *num = 4;
    *den = 3;
    if (w <= 0 || h <= 0) return;
    if (3ll * (w - 1) <= 4ll * h) return;   // not wider than 4:3
    if (max_num > 0 && max_den > 0 && static_cast<int64_t>(w) * max_den >= static_cast<int64_t>(h) * max_num) {
        *num = max_num;
        *den = max_den;
        return;
    }
    const int32_t g = gcd32(w, h);
    *num = w / g;
    *den = h / g;
}

void host_adaptive_aspect_step(void)
{
    if (!g_ws_adaptive_view || sdl_window == nullptr) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    if (w <= 0 || h <= 0) return;
    int32_t num = 4, den = 3;
    adaptive_view_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
    if (g_ws_native_wide && 3 * num > 4 * den) gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    host_display_aspect_commit(num, den);
}
