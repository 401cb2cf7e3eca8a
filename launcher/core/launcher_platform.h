// launcher_platform.h - the launcher's window on SDL3 with an OpenGL 3.3
// core context: opening it at a size that fits the screen, its logical size
// and UI scale, the icon, presenting and closing, and the switch that lets
// the host keep SDL running after the launcher closes its window.
//
// Launcher thread only (the thread that called the entry, which owns the
// window and the context).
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

/// Opens the window (title null: "Launcher") at the logical size, fitted to
/// the usable area; 1 with the context current, 0 with the reason on stderr.
int  launcher_platform_open(LauncherPlatform* p, const char* title, int logical_width, int logical_height);
/// Re-reads the size, scale and ratio members from the window.
void launcher_platform_refresh_metrics(LauncherPlatform* p);
/// Sets the window icon from an image file; nothing when it does not load.
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
void launcher_platform_present(LauncherPlatform* p);
/// Destroys the context and the window; shuts SDL down unless the host keeps it.
void launcher_platform_close(LauncherPlatform* p);

/// Whether closing the window (and a failed open) also shuts SDL down;
/// true until the host asks to keep SDL.
void launcher_platform_set_quit_sdl(bool quit);
bool launcher_platform_quit_sdl(void);

/// The fitted window size for a request on a usable area (area sides of 0
/// or less: no area, the request stands).
void launcher_fit_window(int req_w, int req_h, int area_w, int area_h, int* out_w, int* out_h);

/// The metrics from the window's point size, pixel size and display scale,
/// with the DOD_FORCE_SCALE text (null: unset) applied.
struct LauncherMetrics {
    int32_t logical_width, logical_height;
    float   ui_scale, pixel_ratio;
};
LauncherMetrics launcher_compute_metrics(int point_w, int point_h, int pixel_w, int pixel_h, float display_scale,
                                         const char* force_scale);
