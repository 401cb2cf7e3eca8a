// event_pump.cpp - the host frame's window events as far as this build has
// them: a quit or a window close ends the process, a gamepad added or removed
// refreshes player 1's device. Emulation thread only.
//
// A quit ends the process from inside the frame through shutdown_runtime and
// host_terminate, which joins the host threads before exit runs, never
// through a bare exit.
#include <SDL3/SDL_events.h>

#include <cstdio>

#include "frame/host_frame.h"
#include "input/controller_slots.h"
#include "psx_diag.h"
#include "startup/host_terminate.h"
#include "psx_host_startup.h"

[[noreturn]] static void host_quit(const char* origin)
{
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    host_terminate(0);
}

bool drain_host_events(void)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            std::printf("vandrosel: window closed; exiting.\n");
            host_quit("sdl_window_close");
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            refresh_player_devices();
            break;
        default:
            break;
        }
    }
    return true;
}
