// launcher_platform_sdl3.cpp - the launcher window on SDL3.
//
// Design notes
//  (1) The window is fitted twice: before it exists, to the primary
//      display's usable area (or DOD_FORCE_USABLE_BOUNDS) minus a 64-unit
//      margin; then, once its display and scale are known, to that display's
//      area minus its borders, maximised when it still does not fit.
//  (2) A platform that reports a high-density window in pixels (point width
//      equal to pixel width at a scale above 1) gets a logical size of
//      pixels / scale, so the UI keeps its size in logical units.
//  (3) SDL is shut down on close (and on a failed open) only when the host
//      did not ask to keep it: the host initialises SDL before the launcher
//      and goes on using it.
#include "core/launcher_platform.h"

#define SDL_MAIN_HANDLED
#define SDL_MAIN_NOIMPL
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_gl.h"
#include "psx_launcher.h"

//---- state ------------------------------------------------------------------------------------------------
static bool s_quit_sdl = true;   // see (3)

// The flag is one for the whole process, not one per window, and it is read at the moment of
// shutdown. A host that keeps SDL must therefore clear it before a close or a failing open can
// run.
void launcher_platform_set_quit_sdl(bool quit) { s_quit_sdl = quit; }
bool launcher_platform_quit_sdl(void) { return s_quit_sdl; }

// SDL_Quit stops every SDL subsystem, including ones the host started, so the cleanup after a
// failed window or context and the normal close go through this check.
static void quit_sdl_if_owned(void)
{
    if (s_quit_sdl) SDL_Quit();
}

//---- pure sizing ----------------------------------------------------------------------------------------------
void launcher_fit_window(int req_w, int req_h, int area_w, int area_h, int* out_w, int* out_h)
{
    *out_w = req_w;
    *out_h = req_h;
    // An unknown area leaves the request as it is; the outputs were filled before this test, so
    // the early returns still give a size.
    if (area_w <= 0 || area_h <= 0) return;
    const int room_w = area_w - 64, room_h = area_h - 64;
    // Two cases keep the request: it already fits, or the area has no room once the 64 units are
    // off.
    if (room_w <= 0 || room_h <= 0 || (req_w <= room_w && req_h <= room_h)) return;
    // One factor for both axes keeps the shape, and the tighter axis decides. A request of
    // 1600x1200 in an area of 1264x964 has 1200x900 of room, so s is 0.75 and the result is
    // 1200x900.
    const double s = std::min(static_cast<double>(room_w) / req_w, static_cast<double>(room_h) / req_h);
    if (s >= 1.0) return;
    int w = static_cast<int>(req_w * s), h = static_cast<int>(req_h * s);
    if (w > room_w) w = room_w;
    if (h > room_h) h = room_h;
    // The floor of 820x600 applies per axis, and only where the room allows it, so it can bend the
    // shape but not leave the room. A request of 1280x960 in an area of 1024x664 has 960x600 of
    // room, s is 0.625, and 800x600 becomes 820x600.
    if (room_w > 819 && w <= 819) w = 820;
    if (room_h > 599 && h < 600) h = 600;
    *out_w = w > 0 ? w : req_w;
    *out_h = h > 0 ? h : req_h;
}

// Works on plain numbers with no SDL call. The window's point size is the logical size unless the
// platform reports pixels as points; only then are the logical size and pixel_ratio derived from
// the scale.
LauncherMetrics launcher_compute_metrics(int point_w, int point_h, int pixel_w, int pixel_h, float display_scale,
                                         const char* force_scale)
{
    // A variable that is set but empty counts as not set.
    const bool forced = force_scale != nullptr && force_scale[0] != '\0';
    float scale = display_scale;
    if (forced) {
        // With an override present, a failed display scale becomes 1.0 even if the override's text
        // is then refused.
        if (scale <= 0.0f) scale = 1.0f;
        char* end = nullptr;
        const double v = std::strtod(force_scale, &end);
        // Only values above 1 and up to 4 replace the display's scale; "1" or "5" leaves it as it
        // was. Trailing text is ignored, so "2x" gives 2.
        if (end != force_scale && v > 1.0 && v <= 4.0) scale = static_cast<float>(v);
    }
    LauncherMetrics m{point_w, point_h, 1.0f, 1.0f};
    // SDL reports a scale of 0 on failure; the point size then stands with both factors at 1.
    if (scale <= 0.0f) return m;
    m.ui_scale = scale;
    // A window of 1920x1080 points and pixels at scale 1.5 becomes 1280x720 logical with a
    // pixel_ratio of 1.5. With 1280 points and 2560 pixels at scale 2, the points are already
    // logical and pixel_ratio stays 1.
    if (point_w > 0 && scale > 1.0f && point_w == pixel_w) {   // see (2)
        m.logical_width = static_cast<int32_t>(pixel_w / scale);
        m.logical_height = static_cast<int32_t>(pixel_h / scale);
        // The ratio comes from the truncated width, not from the scale, so logical width times
        // ratio gives back the pixel width: 1000 pixels at 1.5 give 666 and a ratio just over 1.5.
        if (m.logical_width > 0) m.pixel_ratio = static_cast<float>(pixel_w) / static_cast<float>(m.logical_width);
    }
    return m;
}

//---- the window -----------------------------------------------------------------------------------------------
// The usable area: DOD_FORCE_USABLE_BOUNDS ("%dx%d") or the display's usable bounds.
static bool usable_area(SDL_DisplayID display, SDL_Rect* area)
{
    // The override wins over any display and starts at 0,0. Text that doesn't parse to two
    // positive numbers falls through to the display.
    const char* forced = std::getenv("DOD_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    if (forced != nullptr && std::sscanf(forced, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        *area = SDL_Rect{0, 0, w, h};
        return true;
    }
    // Display 0 is SDL's invalid id, the result of a failed lookup.
    return display != 0 && SDL_GetDisplayUsableBounds(display, area);
}

// Reads size and scale afresh from the window and replaces the derived fields together. It has to
// run after a change of size or display, or the fields describe the old window.
void launcher_platform_refresh_metrics(LauncherPlatform* p)
{
    if (p == nullptr || p->window == nullptr) return;
    int pw = 0, ph = 0, xw = 0, xh = 0;
    SDL_GetWindowSize(p->window, &pw, &ph);
    SDL_GetWindowSizeInPixels(p->window, &xw, &xh);
    const LauncherMetrics m =
        launcher_compute_metrics(pw, ph, xw, xh, SDL_GetWindowDisplayScale(p->window), std::getenv("DOD_FORCE_SCALE"));
    p->logical_width = m.logical_width;
    p->logical_height = m.logical_height;
    p->pixel_width = xw;
    p->pixel_height = xh;
    p->ui_scale = m.ui_scale;
    p->pixel_ratio = m.pixel_ratio;
}

// The size for the window's real display, see (1).
static void fit_to_display(LauncherPlatform* p, int req_w, int req_h)
{
    // Needs a refresh beforehand, since pixel_ratio is read here.
    const float ratio = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
    // Where window units are pixels, the logical request must be scaled up to them: 1280x720 at a
    // ratio of 1.5 asks for 1920x1080.
    const int tw = static_cast<int>(req_w * ratio), th = static_cast<int>(req_h * ratio);
    SDL_Rect area;
    // Without an area there is nothing to fit to. The window is resized and centred only when its
    // units are pixels; otherwise it was created at the right size already.
    if (!usable_area(SDL_GetDisplayForWindow(p->window), &area)) {
        if (p->pixel_ratio != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // The margin is 16 logical units on each side, in window units: a ratio of 1.5 gives 2 * 24 =
    // 48.
    const int margin = 2 * static_cast<int>(16.0f * ratio);
    const int room_w = area.w - left - right - margin, room_h = area.h - top - bottom - margin;
    int w = tw, h = th;
    // Each axis is cut on its own, so the shape may change here. A 1920x1080 target in a 1920x1040
    // area with a 32-unit title bar and a margin of 48 has 1872x960 of room. The size is set
    // before maximising, so the window also fits where maximising is not honoured.
    if (room_w > 0 && room_h > 0 && (tw > room_w || th > room_h)) {
        w = tw < room_w ? tw : room_w;
        h = th < room_h ? th : room_h;
        SDL_SetWindowSize(p->window, w, h);
        SDL_MaximizeWindow(p->window);
    } else {
        SDL_SetWindowSize(p->window, w, h);
    }
    int x = area.x + (area.w - w) / 2, y = area.y + (area.h - h) / 2;
    // SDL positions the client area, not the frame, so x and y must leave space for the left
    // border and the title bar.
    if (x < area.x + left) x = area.x + left;
    if (y < area.y + top) y = area.y + top;
    SDL_SetWindowPosition(p->window, x, y);
    // Window changes may complete asynchronously in SDL3; reading the metrics before this wait
    // could return the old size.
    SDL_SyncWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

// Returns 1 with window and context set, or 0. After a failure with a non-null p the struct stays
// reset, because the handles are stored only once both exist.
int launcher_platform_open(LauncherPlatform* p, const char* title, int logical_width, int logical_height)
{
    if (p == nullptr) return 0;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("mui:platform_open:begin");
    // SDL_MAIN_HANDLED leaves the program with its own main, so SDL must be told this before it is
    // initialised.
    SDL_SetMainReady();
    // Set ahead of the gamepad subsystem so that the hint is in place when controllers are
    // detected.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    const int v = SDL_GetVersion();
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", SDL_VERSIONNUM_MAJOR(v), SDL_VERSIONNUM_MINOR(v),
                 SDL_VERSIONNUM_MICRO(v), SDL_GetRevision());

    // The GL attributes shape the window's pixel format as well as the context, so they must be
    // set before the window is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    const char* script = std::getenv("DOD_SCRIPT");
    const char* hidden = std::getenv("DOD_TEST_HIDDEN");
    // Hiding the window takes both variables with non-empty values; DOD_TEST_HIDDEN alone has no
    // effect.
    if (script != nullptr && script[0] != '\0' && hidden != nullptr && hidden[0] != '\0') flags |= SDL_WINDOW_HIDDEN;

    int w = logical_width, h = logical_height;
    // A size below 1 on either axis skips this fit and the later one, and goes to SDL unchanged.
    if (logical_width >= 1 && logical_height >= 1) {
        SDL_Rect area;
        if (usable_area(SDL_GetPrimaryDisplay(), &area)) launcher_fit_window(logical_width, logical_height, area.w, area.h, &w, &h);
    }
    SDL_Window* window = SDL_CreateWindow(title != nullptr ? title : "Launcher", w, h, flags);
    if (window == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    // Undone in reverse order: the window goes first, then SDL if it is owned.
    if (ctx == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        quit_sdl_if_owned();
        return 0;
    }
    p->window = window;
    p->gl_context = ctx;
    // The swap interval applies to the current context, so the context is made current first.
    SDL_GL_MakeCurrent(window, ctx);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    // Takes the size already fitted to the primary display, not the caller's request, and relies
    // on the pixel_ratio from the refresh just above.
    if (logical_width >= 1 && logical_height >= 1) fit_to_display(p, w, h);
    launcher_boot_timing_mark("mui:platform_open:window+gl_ready");
    return 1;
}

// The icon is optional: a missing path or an image that doesn't load leaves the window as it is,
// without a report.
void launcher_platform_set_icon(LauncherPlatform* p, const char* path)
{
    if (p == nullptr || p->window == nullptr || path == nullptr || path[0] == '\0') return;
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(path, &w, &h);
    if (px == nullptr) return;
    // The surface borrows px instead of copying it, with rows of 4 * w bytes, so px may be freed
    // only after the surface is destroyed.
    if (SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, 4 * w)) {
        SDL_SetWindowIcon(p->window, s);
        SDL_DestroySurface(s);
    }
    launcher_image_free(px);
}

// Shows the back buffer; with the swap interval of 1 set at open, this call may wait for the
// display's refresh.
void launcher_platform_present(LauncherPlatform* p)
{
    if (p != nullptr && p->window != nullptr) SDL_GL_SwapWindow(p->window);
}

// The context goes before its window and SDL goes last. Clearing the handles makes a second close
// skip both, and present, set_icon and refresh do nothing afterwards.
void launcher_platform_close(LauncherPlatform* p)
{
    if (p == nullptr) return;
    if (p->gl_context != nullptr) SDL_GL_DestroyContext(p->gl_context);
    if (p->window != nullptr) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    quit_sdl_if_owned();
}
