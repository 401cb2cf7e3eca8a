// launcher_debug.h - the launcher's automation script (DOD_SCRIPT) and its
// screenshots.
//
// DOD_SCRIPT holds commands separated by ";"; the frame loop runs one per
// frame after the frame is drawn and before it is presented. Without the
// variable nothing here is active. Launcher thread only; the state lives for
// the process, so a second launcher run continues at the stored command.
#pragma once

#include <cstdint>

union SDL_Event;
struct LauncherModel;
struct LauncherPlatform;

/// Reads DOD_SCRIPT (once per launcher start).
void launcher_debug_init(void);
int  launcher_debug_active(void);
/// Runs at most one command; the end of the script closes the launcher.
void launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
/// The same without a model (while a mod commit runs): 1 on "quit"; the
/// script's end waits for the commit.
int  launcher_debug_step_pending(LauncherPlatform* p);
/// Writes the current back buffer as an RGB PNG: 1 on success.
int  launcher_capture_png(const char* path, int width, int height);

/// RGBA bottom-up rows to RGB top-down rows, in place.
void launcher_rgba_to_rgb_flipped(uint8_t* pixels, int width, int height);

/// Test seams: where events go (null: SDL's queue), the script state back
/// to nothing, and the position in the script.
void launcher_debug_set_event_sink(bool (*sink)(SDL_Event* event));
void launcher_debug_reset(void);
int  launcher_debug_command_count(void);
int  launcher_debug_command_index(void);
