// runtime_menu_loop.cpp - the nested host loop that runs while the fallback
// game menu is open.
//
// The guest stays frozen inside the host frame: the loop takes window
// events, turns keys and gamepad presses into the menu's navigation codes,
// re-presents the last picture with the menu over it and sleeps about one
// 60 Hz frame, until the menu closes. Emulation thread only.
//
// Design notes
//  (1) Gamepad input is taken by press events, so a button held when the menu
//      opened does not act; Back with the left-stick click pressed anew closes
//      the menu, and the chord's state on leaving goes to
//      runtime_menu_chord_was so that a chord still held does not reopen it.
//  (2) A quit closes the menu first, then ends the run as the event pump does.
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>

#include "audio/host_audio.h"
#include "audio/psx_sdl_audio.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/local_mouse_sdl.h"
#include "input/pad_shortcuts.h"
#include "menu/disc_tray.h"
#include "menu/runtime_ui.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_terminate.h"

static int runtime_menu_key_code(SDL_Keycode k)
{
    switch (k) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: return MORVEX_UI_IN_BACK;
    case SDLK_UP: return MORVEX_UI_IN_UP;
    case SDLK_DOWN: return MORVEX_UI_IN_DOWN;
    case SDLK_LEFT: return MORVEX_UI_IN_LEFT;
    case SDLK_RIGHT: return MORVEX_UI_IN_RIGHT;
    case SDLK_RETURN:
    case SDLK_SPACE: return MORVEX_UI_IN_ACCEPT;
    default: return -1;
    }
}

static int runtime_menu_pad_code(uint8_t button)
{
    switch (button) {
    case SDL_GAMEPAD_BUTTON_EAST: return MORVEX_UI_IN_BACK;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return MORVEX_UI_IN_UP;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return MORVEX_UI_IN_DOWN;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return MORVEX_UI_IN_LEFT;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return MORVEX_UI_IN_RIGHT;
    case SDL_GAMEPAD_BUTTON_SOUTH: return MORVEX_UI_IN_ACCEPT;
    default: return -1;
    }
}

// One pending event: a navigation code, a close, or the end of the run.
static void runtime_menu_event(const SDL_Event& e, uint32_t* pad_held)
{
    const uint32_t chord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);
    switch (e.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        psx_runtime_menu_close();   // see (2)
        std::printf("vandrosel: window closed; exiting.\n");
        psx_crash_trace_set_exit_origin("sdl_window_close");
        shutdown_runtime();
        host_terminate(0);
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
        refresh_player_devices();
        break;
    case SDL_EVENT_KEY_DOWN: {
        if (!e.key.repeat &&
            host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, static_cast<int32_t>(e.key.key),
                                    static_cast<int32_t>(e.key.scancode), static_cast<int32_t>(e.key.mod))) {
            psx_runtime_menu_close();
            break;
        }
        const int code = runtime_menu_key_code(e.key.key);
        if (code >= 0) psx_runtime_menu_input(code, e.key.repeat ? 1 : 0);
        break;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const uint32_t before = *pad_held;
        if (e.gbutton.button < 32) *pad_held |= 1u << e.gbutton.button;
        if ((*pad_held & chord) == chord && (before & chord) != chord) {
            psx_runtime_menu_close();
            break;
        }
        const int code = runtime_menu_pad_code(e.gbutton.button);
        if (code >= 0) psx_runtime_menu_input(code, 0);
        break;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (e.gbutton.button < 32) *pad_held &= ~(1u << e.gbutton.button);
        break;
    default:
        break;
    }
}

void runtime_menu_host_loop(void)
{
    if (!psx_runtime_menu_is_open()) return;
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    if (sdl_audio_device != 0) psx_sdl_audio_set_paused(sdl_audio_device, 1);
    uint32_t pad_held = 0;
    while (psx_runtime_menu_is_open()) {
        SDL_Event e;
        while (psx_runtime_menu_is_open() && SDL_PollEvent(&e)) runtime_menu_event(e, &pad_held);
        if (!psx_runtime_menu_is_open()) break;
        host_sw_present_frame();   // the frozen picture with the menu over it
        SDL_Delay(16);
    }
    const uint32_t chord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);
    runtime_menu_chord_was = (pad_held & chord) == chord ? 1 : 0;
    if (sdl_audio_device != 0) psx_sdl_audio_set_paused(sdl_audio_device, 0);
    present_session_reset();
    psx_local_mouse_reset();
}
