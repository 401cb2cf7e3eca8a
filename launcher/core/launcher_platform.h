// launcher_platform.h - the launcher's window record and the switch that
// lets the host keep SDL running after the launcher closes its window.
//
// Launcher thread only (the thread that called the entry).
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_GLContextState;

/// The launcher window; owned by the entry, cleared by launcher_platform_open.
struct LauncherPlatform {
    SDL_Window*         window = nullptr;       // null while closed
    SDL_GLContextState* gl_context = nullptr;
    int32_t             logical_width = 0;      // window size in logical UI units
    int32_t             logical_height = 0;
    int32_t             pixel_width = 0;        // drawable size in pixels
    int32_t             pixel_height = 0;
    float               ui_scale = 1.0f;        // display scale used for the UI
    float               pixel_ratio = 1.0f;     // window-size units per logical unit
};

/// Whether closing the window (and a failed open) also shuts SDL down;
/// true until the host asks to keep SDL.
void launcher_platform_set_quit_sdl(bool quit);
bool launcher_platform_quit_sdl(void);
