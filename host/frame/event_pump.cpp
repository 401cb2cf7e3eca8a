// event_pump.cpp - the host frame's event pump: every pending SDL event once
// per frame, with the keyboard hotkeys. Emulation thread only.
//
// Design notes
//  (1) The local mouse and then the input sink see every event first; an
//      event either consumes does not reach the hotkeys.
//  (2) A quit or a window close ends the process from inside the frame
//      through shutdown_runtime and the one terminate routine (host_quit),
//      which joins the host threads and flushes cards and options before
//      exit runs, never through a bare exit. Under netplay it starts the soft
//      exit instead and the frame ends.
//  (3) A first key down is matched against the host key map in a fixed
//      priority; the first action that applies consumes it. Auto-repeated
//      key downs only adjust the volume (and Ctrl+C, the disc action).
//  (4) The held Turbo key is not an event: the fast-forward polling reads it
//      from the keyboard state (fast_forward.cpp).
//  (5) One key press is the host's or the pad's, never both: a press without
//      modifiers whose key a pad binds is the game's and no hotkey sees it
//      (keyboard_pad_owns_key); a chord with modifiers is the host's, and the
//      pad readers leave its keys alone while it is held (host_keymap.h).
//  (6) A chord's key is the host's from its key-down event to its key-up
//      event, even when the modifier is let go first: every key event hands
//      the pad readers that hold (psx_keybinds_hold_for_host), and before
//      each pad sample the events SDL has queued but the pump has not yet
//      handled are looked at the same way, so a chord whose keys all arrive
//      between one pump and the sample never reaches the pad.
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keyboard.h>

#include <cstdio>

#include "frame/fast_forward.h"
#include "frame/host_frame.h"
#include "frame/host_loops.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/local_mouse_sdl.h"
#include "input/psx_keybinds.h"
#include "input/psx_pad_apply.h"
#include "menu/host_overlay.h"
#include "psx_gl.h"
#include "psx_host_frame.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "video/host_look.h"
#include "video/renderer_limits.h"

// The pad readers' hold of a key a chord took, from one key event, see (6).
static void note_key_event(const SDL_Event& e)
{
    if (e.type == SDL_EVENT_KEY_UP) {
        psx_keybinds_hold_for_host(static_cast<int32_t>(e.key.scancode), false);
    } else if (e.type == SDL_EVENT_KEY_DOWN &&
               host_keymap_event_is_chord(static_cast<int32_t>(e.key.key), static_cast<int32_t>(e.key.scancode),
                                          static_cast<int32_t>(e.key.mod)) != 0) {
        psx_keybinds_hold_for_host(static_cast<int32_t>(e.key.scancode), true);
    }
}

void hold_pending_host_chords(void)
{
    // The frame runs on the guest's stack: a small look is enough, as a chord
    // is four key events and the rest are handled by the pump before long.
    SDL_Event pending[16];
    const int n = SDL_PeepEvents(pending, 16, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP);
    for (int i = 0; i < n; i++) note_key_event(pending[i]);
}

static bool action_matches(int action, const SDL_KeyboardEvent& k)
{
    return host_keymap_match_event(action, static_cast<int32_t>(k.key), static_cast<int32_t>(k.scancode),
                                   static_cast<int32_t>(k.mod)) != 0;
}

static bool ctrl_c(const SDL_KeyboardEvent& k) { return k.key == SDLK_C && (k.mod & SDL_KMOD_CTRL) != 0; }

static void disc_reinsert(void)
{
    if (psx_disc_tray_cycle(0, 2) != 0)
        host_osd_push("Disc changes are unavailable in this game mode.", 1500);
    else
        host_osd_push("CD reinsert", 1500);
}

static void fullscreen_toggle(void)
{
    const int mode = s_window_fullscreen.mode != 0 ? 0 : (g_fullscreen != 0 ? g_fullscreen : 1);
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, mode) != 0) {
        host_osd_push("Fullscreen change failed", 1500);
        return;
    }
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(mode == 0 ? "Windowed" : "Fullscreen", 1500);
}

// The first key downs' actions in their priority, see (3): true when an
// action took the key.
static bool first_key_down(const SDL_KeyboardEvent& k)
{
    if (action_matches(HOST_KEY_OPEN_LAUNCHER, k) && savestate_menu_open == 0 && psx_rewind_is_open() == 0 &&
        psx_runtime_menu_open() != 0)
        return true;
    if (action_matches(HOST_KEY_REWIND, k)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    } else if (action_matches(HOST_KEY_SAVE_STATE_MENU, k)) {
        psx_local_mouse_reset();
        if (psx_rewind_is_open() == 0) savestate_menu_toggle(static_cast<int32_t>(k.key));
    } else if (ctrl_c(k)) {
        disc_reinsert();
    } else if (action_matches(HOST_KEY_TURBO_TOGGLE, k)) {
        fast_forward_toggle_flip();
    } else if (action_matches(HOST_KEY_CAPTURE_MARK, k)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (action_matches(HOST_KEY_DISPLAY_PERF, k)) {
        host_osd_push(host_fps_toggle() != 0 ? "FPS readout on" : "FPS readout off", 1500);
    } else if (action_matches(HOST_KEY_SCANLINES, k)) {
        psx_video_set_scanlines(g_video_scanlines ? 0 : 1, g_video_scanline_strength);
        // Under a presenter that draws no scan lines the switch is kept for
        // the next OpenGL start, and the toast says that nothing is drawn
        // now rather than "on".
        char text[64];
        if (g_video_scanlines && !renderer_draws_scanlines(renderer_presenting()))
            std::snprintf(text, sizeof text, "Scanlines on: drawn under OpenGL only");
        else
            std::snprintf(text, sizeof text, "Scanlines %s", g_video_scanlines ? "on" : "off");
        host_osd_push(text, 1200);
    } else {
        return false;
    }
    return true;
}

// A key down: false when the frame must end.
static bool key_down(const SDL_KeyboardEvent& k)
{
    if (k.key == SDLK_ESCAPE && psx_netplay_active() != 0) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    if (keyboard_pad_owns_key(static_cast<int32_t>(k.scancode), static_cast<int32_t>(k.mod)) != 0)
        return true;   // see (5)
    if (k.repeat) {
        if (ctrl_c(k)) {
            disc_reinsert();
            return true;
        }
    } else if (first_key_down(k)) {
        return true;
    }
    if (action_matches(HOST_KEY_VOLUME_UP, k)) {
        host_volume_adjust(5);
    } else if (action_matches(HOST_KEY_VOLUME_DOWN, k)) {
        host_volume_adjust(-5);
    } else if (!k.repeat && action_matches(HOST_KEY_FULLSCREEN, k)) {
        fullscreen_toggle();
    }
    return true;
}

bool drain_host_events(void)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        note_key_event(e);
        if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e) != 0) continue;   // see (1)
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:   // see (2)
            if (psx_netplay_active() != 0) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            host_quit("sdl_window_close");
        case SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            if (static_cast<int32_t>(e.gdevice.which) == g_players[0].instance_id) close_player(g_players[0]);
            refresh_player_devices();
            break;
        case SDL_EVENT_KEY_DOWN:
            if (!key_down(e.key)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}
