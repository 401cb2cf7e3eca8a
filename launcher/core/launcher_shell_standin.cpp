// launcher_shell_standin.cpp - the launcher's frame loop until the launcher
// views exist: the frame order of the real shell without any screen.
//
// Each frame: SDL events (a quit or a closed window ends the loop as
// "closed"), the gamepads polled, the frame cleared to the theme's
// background, one automation step, the frame presented. The loop ends when
// the model's exit_action is set. It marks the boot-timing stages the views'
// shell marks: its start, the first presented frame and its end. The definition is weak so the views'
// shell replaces it.
#include <SDL3/SDL.h>

#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "psx_launcher.h"

static constexpr uint64_t SHELL_MIN_FRAME_NS = 4000000;   // 250 frames a second at most without vsync

// One frame's events; false when the window was closed or the program asked to quit.
static bool shell_events(LauncherPlatform* p)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_QUIT) return false;
        if (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && p->window != nullptr &&
            e.window.windowID == SDL_GetWindowID(p->window))
            return false;
        if (e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED || e.type == SDL_EVENT_WINDOW_RESIZED)
            launcher_platform_refresh_metrics(p);
    }
    return true;
}

__attribute__((weak)) int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    static LauncherPadInfo s_pads[8];
    launcher_boot_timing_mark("mui:backend_run:begin");
    launcher_debug_init();
    int result = 2;
    bool first = true;
    while (true) {
        const uint64_t start_ns = SDL_GetTicksNS();
        if (!shell_events(p)) break;
        (void)launcher_input_poll(s_pads, 8, false);
        launcher_gl_clear(p->pixel_width, p->pixel_height, theme->bg.x, theme->bg.y, theme->bg.z, theme->bg.w);
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first) launcher_boot_timing_mark("mui:first_swap");
        first = false;
        if (m->exit_action != LAUNCHER_EXIT_STAY) {
            result = m->exit_action == LAUNCHER_EXIT_PLAY ? 1 : m->exit_action == LAUNCHER_EXIT_RELAUNCH ? 3 : 2;
            break;
        }
        const uint64_t spent_ns = SDL_GetTicksNS() - start_ns;
        if (spent_ns < SHELL_MIN_FRAME_NS) SDL_DelayNS(SHELL_MIN_FRAME_NS - spent_ns);
    }
    launcher_boot_timing_mark("mui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("mui:input_closed");
    return result;
}
