// window_mode.cpp - the game window's full-screen modes: windowed, borderless
// on the display's bounds, exclusive at a display mode.
//
// Leaving windowed mode records the window's geometry (position, size,
// maximised, bordered, resizable, cursor visibility), and every return to
// windowed mode puts it back. A failure of a display query or of SDL's
// full-screen calls ends the switch at once with the mode unchanged; the
// steps already taken stay (SDL offers no way to undo them atomically).
// Emulation thread only.
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/host_frame.h"

PsxWindowFullscreen s_window_fullscreen;
int32_t g_fullscreen;

// PSX_EXCLUSIVE_REFRESH_HZ: a refresh rate of 30..1000 Hz, 0 when unset or unusable.
static double exclusive_refresh_request(void)
{
    const char* v = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ");
    if (v == nullptr || *v == '\0') return 0.0;
    char* end = nullptr;
    const double hz = std::strtod(v, &end);
    if (end == v || !(hz >= 30.0 && hz <= 1000.0)) return 0.0;
    return hz;
}

static void restore_geometry(SDL_Window* window, const PsxWindowFullscreen* st)
{
    SDL_SetWindowBordered(window, st->bordered != 0);
    SDL_SetWindowResizable(window, st->resizable != 0);
    if (st->width > 0 && st->height > 0) SDL_SetWindowSize(window, st->width, st->height);
    SDL_SetWindowPosition(window, st->x, st->y);
}

static void leave_sdl_fullscreen(SDL_Window* window, bool* ok)
{
    if (!SDL_SetWindowFullscreen(window, false)) *ok = false;
    if (*ok && !SDL_SetWindowFullscreenMode(window, nullptr)) *ok = false;
}

// Borderless on the display's bounds; false when the display cannot be read
// or SDL's own full screen cannot be left.
static bool cover_display(SDL_Window* window, bool* ok)
{
    const SDL_DisplayID id = SDL_GetDisplayForWindow(window);
    SDL_Rect b{};
    if (id == 0 || !SDL_GetDisplayBounds(id, &b)) return false;
    leave_sdl_fullscreen(window, ok);
    if (!*ok) return false;
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowResizable(window, false);
    SDL_SetWindowPosition(window, b.x, b.y);
    SDL_SetWindowSize(window, b.w, b.h);
    SDL_SyncWindow(window);
    return true;
}

void psx_window_fullscreen_refit(SDL_Window* window, const PsxWindowFullscreen* st)
{
    bool ok = true;
    if (window != nullptr && st != nullptr && st->mode == 1) cover_display(window, &ok);
}

int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* st, int mode)
{
    if (mode < 0 || mode > 2 || window == nullptr || st == nullptr) return -1;
    if (mode == st->mode) return 0;
    if (st->mode == 0) {   // leaving windowed mode: remember where the window was
        const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
        st->maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0 ? 1 : 0;
        st->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0 ? 1 : 0;
        st->bordered = (flags & SDL_WINDOW_BORDERLESS) != 0 ? 0 : 1;
        if (st->maximised != 0) {
            SDL_RestoreWindow(window);
            SDL_SyncWindow(window);
        }
        SDL_GetWindowPosition(window, &st->x, &st->y);
        SDL_GetWindowSize(window, &st->width, &st->height);
        st->cursor_visible = SDL_CursorVisible() ? 1 : 0;
    }
    bool ok = true;
    if (mode == 1) {
        if (!cover_display(window, &ok)) return -1;
        st->mode = 1;
        SDL_HideCursor();
        return 0;
    }
    if (mode == 2) {
        const SDL_DisplayID id = SDL_GetDisplayForWindow(window);
        const SDL_DisplayMode* desk = id != 0 ? SDL_GetDesktopDisplayMode(id) : nullptr;
        if (desk == nullptr) return -1;
        SDL_DisplayMode chosen{};
        if (!SDL_GetClosestFullscreenDisplayMode(id, desk->w, desk->h, desk->refresh_rate, true, &chosen))
            return -1;
        const double want = exclusive_refresh_request();
        SDL_DisplayMode at{};
        if (want > 0.0 && SDL_GetClosestFullscreenDisplayMode(id, desk->w, desk->h, static_cast<float>(want), true, &at) &&
            at.w == desk->w && at.h == desk->h && std::fabs(at.refresh_rate - want) <= want * 0.002)
            chosen = at;
        leave_sdl_fullscreen(window, &ok);
        if (!ok || !SDL_SetWindowFullscreenMode(window, &chosen)) return -1;
        SDL_RestoreWindow(window);
        SDL_SyncWindow(window);
        restore_geometry(window, st);
        if (!SDL_SetWindowFullscreen(window, true)) return -1;
        st->mode = 2;
        SDL_HideCursor();
        return 0;
    }
    leave_sdl_fullscreen(window, &ok);
    if (!ok) return -1;
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
    restore_geometry(window, st);
    if (st->maximised != 0) SDL_MaximizeWindow(window);
    SDL_SyncWindow(window);
    st->mode = 0;
    if (st->cursor_visible != 0) SDL_ShowCursor();
    else SDL_HideCursor();
    return 0;
}
