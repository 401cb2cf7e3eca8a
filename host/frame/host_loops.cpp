// host_loops.cpp - the four nested host loops as one loop driven by a table,
// the save-state menu, rewind navigation and the input guard's probe.
//
// Design notes
//  (1) Every loop is a HostLoopSpec row: its condition, the entry and exit
//      actions it takes (flags), its own event handling, its own input poll,
//      when it re-presents and how long it sleeps. host_loop_run is the only
//      loop body, so the audio pause, heartbeat, present reset, dynamic-
//      resolution hold, audio resync and input guard of the four loops are
//      one piece of code and cannot drift apart.
//  (2) The guest is frozen while a loop runs: the host frame has not
//      returned. The freeze watchdog is told (freeze_heartbeat_set_paused)
//      and fed once per pass.
//  (3) Leaving any loop arms the input guard, so the confirm press that
//      closed a menu does not reach the game; leaving the runtime menu or the
//      host pause also resets the presentation and the pacing deadline, so
//      the first pacing wait after it returns at once on a new grid.
//  (4) Pad buttons act on press edges. The save-state menu seeds its edge
//      memories when it opens, so a button already held then (the one that
//      confirmed something just before) does not load or save at once.
//  (5) Menus never act on the machine: a save or load is a request queued
//      for the next safe point (savestate_request_*), and the pause loop
//      carries out what the menus posted through host_pause_service.
// Sections: state, helpers, the generic loop, the save-state menu, rewind,
// the runtime menu, the table, the input guard.
#include "frame/host_loops.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_render.h>

#include <cstdio>

#include "audio/host_audio.h"
#include "audio/psx_sdl_audio.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/local_mouse_sdl.h"
#include "input/pad_shortcuts.h"
#include "input/psx_jogcon_ffb_sdl.h"
#include "input/psx_keybinds.h"
#include "input/psx_pad_apply.h"
#include "menu/host_overlay.h"
#include "video/dynres.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "psx_vk.h"
#include "startup/frontend.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"

//---- state ----------------------------------------------------------------------------------------------
int32_t savestate_menu_open;
int32_t savestate_menu_slot;
int32_t savestate_menu_ignore_toggle_release;
int32_t savestate_menu_open_key;

struct SaveStateNav {
    int32_t  prev_toggle, prev_load, prev_save, prev_cancel;   // last poll's states, see (4)
    int32_t  held_dir;                                         // -1, 0, +1
    uint32_t last_step_ms;
};
static SaveStateNav s_nav;

struct RuntimeMenuPad {
    uint32_t prev;   // SDL buttons held on the last poll (seeded at entry)
};
static RuntimeMenuPad s_rm_pad;

static constexpr int32_t k_stick_threshold = 16000;
static constexpr int     k_last_button = 25;   // SDL gamepad buttons 0..25

void host_loops_reset(void)
{
    savestate_menu_open = savestate_menu_slot = savestate_menu_ignore_toggle_release = 0;
    savestate_menu_open_key = 0;
    s_nav = SaveStateNav{};
    s_rm_pad = RuntimeMenuPad{};
}

int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

//---- helpers --------------------------------------------------------------------------------------------
[[noreturn]] void host_quit(const char* origin)
{
    std::printf("vandrosel: window closed; exiting.\n");
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    host_terminate(0);
}

static uint32_t now_ms(void) { return static_cast<uint32_t>(host_frontend_now_ms()); }

static bool pad_button(SDL_Gamepad* gp, int b)
{
    return gp != nullptr && SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(b));
}

static int16_t pad_axis(SDL_Gamepad* gp, SDL_GamepadAxis a) { return gp != nullptr ? SDL_GetGamepadAxis(gp, a) : 0; }

static uint32_t pad_buttons(SDL_Gamepad* gp)
{
    uint32_t down = 0;
    for (int b = 0; b <= k_last_button; b++)
        if (pad_button(gp, b)) down |= 1u << b;
    return down;
}

static bool key_held(const bool* keys, int scancode) { return keys != nullptr && keys[scancode]; }

// The re-present of every loop: the last picture again, or a black frame.
static void loop_represent(void)
{
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        if (gl_renderer_present_hold_last() == 0) gl_renderer_present_blank();
    } else if (g_vk_active) {
        vk_renderer_present_blank();
    } else {
        rewind_pause_present();
    }
}

// Player 1's force feedback stops while a menu holds the game still.
static void jogcon_ffb_stop(void)
{
    PlayerInput& p = g_players[0];
    if (p.ffb_active == 0) return;
    PsxJogconBackend b{};
    psx_jogcon_haptic_backend(&b, &p.jogcon_haptic);
    if (b.stop != nullptr) b.stop(b.user);
    p.ffb_last = PsxJogconFfb{};
    p.ffb_active = 0;
}

//---- the generic loop, see (1) ------------------------------------------------------------------------------
enum : uint32_t {
    LOOP_AUDIO_PAUSE = 1u << 0,        // audio device paused for the run; resumed and resynchronised after
    LOOP_SESSION_RESET = 1u << 1,      // present_session_reset and the dynamic-resolution hold on exit
    LOOP_FFB_STOP = 1u << 2,           // force feedback stopped on entry
    LOOP_EVENTS_MOUSE = 1u << 3,       // events are offered to the local mouse first
    LOOP_EVENTS_SINK = 1u << 4,        // then to the input sink
    LOOP_HEADLESS_NO_EVENTS = 1u << 5, // a headless run does not poll events
};
enum HostLoopPresent : int32_t {
    LOOP_PRESENT_ALWAYS = 0,
    LOOP_PRESENT_WINDOWED = 1,         // unless headless
    LOOP_PRESENT_WINDOWED_OR_GL = 2,   // unless headless without --headless-opengl
};

struct HostLoopSpec {
    const char* name;
    int (*running)(void);
    uint32_t flags;
    int32_t  present;
    uint32_t delay_ms, headless_delay_ms;
    void (*enter)(void);                     // the loop's own entry step, may be null
    void (*on_quit)(void);                   // before the quit ends the process, may be null
    void (*on_key)(const SDL_Event* e);      // key downs and ups, may be null
    void (*poll)(uint32_t now_ms);           // the loop's own input, may be null
    void (*leave)(void);                     // the loop's own exit step, may be null
};

static void loop_events(const HostLoopSpec& L)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if ((L.flags & LOOP_EVENTS_MOUSE) != 0 && psx_local_mouse_event(&e)) continue;
        if ((L.flags & LOOP_EVENTS_SINK) != 0 && psx_host_input_sink_dispatch(&e) != 0) continue;
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            if (L.on_quit != nullptr) L.on_quit();
            host_quit("sdl_window_close");
        case SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:   // the loops close player 1's gamepad whatever its instance
            close_player(g_players[0]);
            refresh_player_devices();
            break;
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            if (L.on_key != nullptr) L.on_key(&e);
            break;
        default:
            break;
        }
    }
}

static void host_loop_run(const HostLoopSpec& L)
{
    if (!L.running()) return;
    if ((L.flags & LOOP_FFB_STOP) != 0) jogcon_ffb_stop();
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    if ((L.flags & LOOP_AUDIO_PAUSE) != 0) psx_sdl_audio_set_paused(sdl_audio_device, 1);
    if (L.enter != nullptr) L.enter();

    do {
        if (!(g_headless && (L.flags & LOOP_HEADLESS_NO_EVENTS) != 0)) loop_events(L);
        if (L.poll != nullptr) L.poll(now_ms());
        psx_rewind_present_tick(now_ms());
        const bool present = L.present == LOOP_PRESENT_ALWAYS ||
                             (L.present == LOOP_PRESENT_WINDOWED && !g_headless) ||
                             (L.present == LOOP_PRESENT_WINDOWED_OR_GL && (!g_headless || g_headless_opengl));
        if (present) loop_represent();
        starvation_watchdog_heartbeat();
        host_frame_clock().sleep_ms(g_headless ? L.headless_delay_ms : L.delay_ms);
    } while (L.running());

    if (L.leave != nullptr) L.leave();
    if ((L.flags & LOOP_AUDIO_PAUSE) != 0) psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    if ((L.flags & LOOP_SESSION_RESET) != 0) {   // see (3)
        present_session_reset();
        dynres_note_settle(2.0);
    }
    if ((L.flags & LOOP_AUDIO_PAUSE) != 0) g_audio_cycle_resync = 1;
    psx_local_mouse_reset();
    host_input_guard_arm();
}

//---- the save-state menu -----------------------------------------------------------------------------------
static void savestate_menu_close(bool toast)
{
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    if (toast) host_osd_push("Save states closed", 800);
}

void savestate_menu_toggle(int32_t open_key)
{
    if (savestate_menu_open != 0) {
        savestate_menu_close(true);
        return;
    }
    host_osd_end_toast();   // a notice about the game would cover the menu's heading
    savestate_menu_open_key = open_key;
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

static void savestate_menu_select(int slot)
{
    savestate_menu_slot = slot;
    psx_savestate_menu_set_state(savestate_menu_open, slot);
}

void savestate_menu_move(int delta)
{
    int slot = (savestate_menu_slot + delta) % SAVESTATE_SLOTS;
    if (slot < 0) slot += SAVESTATE_SLOTS;
    savestate_menu_select(slot);
}

void savestate_menu_submit(int save)
{
    if (savestate_title_blocked() != 0 || psx_mod_netplay_savestates_supported() == 0) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return;
    }
    const int slot = savestate_menu_slot;
    const bool netplay = psx_netplay_active() != 0;
    if (netplay && psx_netplay_is_host() == 0) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return;
    }
    int accepted;
    if (save != 0) {
        accepted = netplay ? psx_netplay_request_save(slot) : savestate_request_save(slot);
    } else {
        if (savestate_slot_exists(slot) == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return;
        }
        psx_local_mouse_reset();
        host_input_guard_arm();
        accepted = netplay ? psx_netplay_request_load(slot) : savestate_request_load(slot);
    }
    if (accepted != 0 && savestate_menu_open != 0) savestate_menu_close(false);
}

static void savestate_menu_key(const SDL_Event* e)
{
    const SDL_Keycode key = e->key.key;
    if (e->type == SDL_EVENT_KEY_UP) {
        if (savestate_menu_open_key != 0 && static_cast<int32_t>(key) == savestate_menu_open_key)
            savestate_menu_open_key = 0;
        return;
    }
    if (e->key.repeat) return;
    if (savestate_menu_open_key != 0 && static_cast<int32_t>(key) == savestate_menu_open_key) return;
    if (key >= SDLK_1 && key <= SDLK_9) {
        savestate_menu_select(static_cast<int>(key - SDLK_1));
    } else if (key == SDLK_0) {
        savestate_menu_select(9);
    } else if (key == SDLK_MINUS) {
        savestate_menu_select(10);
    } else if (key == SDLK_EQUALS) {
        savestate_menu_select(11);
    } else if (key == SDLK_ESCAPE || key == SDLK_BACKSPACE ||
               host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, static_cast<int32_t>(key),
                                       static_cast<int32_t>(e->key.scancode), static_cast<int32_t>(e->key.mod))) {
        savestate_menu_close(true);
    } else if (key == SDLK_LEFT || key == SDLK_UP) {
        savestate_menu_move(-1);
    } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        savestate_menu_move(1);
    } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        savestate_menu_submit((e->key.mod & SDL_KMOD_SHIFT) != 0 ? 1 : 0);
    } else if (key == SDLK_L) {
        savestate_menu_submit(0);
    } else if (key == SDLK_S) {
        savestate_menu_submit(1);
    }
}

static int32_t savestate_toggle_held(void)
{
    return g_hotkey_pad_save_state_menu != 0
               ? hotkey_shortcut_down(PAD_SHORTCUT_SAVE_STATE_MENU, g_hotkey_pad_save_state_menu)
               : 0;
}

static void savestate_menu_enter(void)   // see (4)
{
    SDL_Gamepad* gp = g_players[0].gamepad;
    s_nav.prev_load = pad_button(gp, SDL_GAMEPAD_BUTTON_SOUTH) ? 1 : 0;
    s_nav.prev_save = pad_button(gp, SDL_GAMEPAD_BUTTON_WEST) ? 1 : 0;
    s_nav.prev_cancel = pad_button(gp, SDL_GAMEPAD_BUTTON_EAST) ? 1 : 0;
    s_nav.prev_toggle = savestate_toggle_held();
    s_nav.held_dir = 0;
}

void savestate_menu_poll_nav(uint32_t now)
{
    SDL_Gamepad* gp = g_players[0].gamepad;
    if (gp == nullptr) {
        s_nav.held_dir = 0;
        return;
    }
    const int16_t lx = pad_axis(gp, SDL_GAMEPAD_AXIS_LEFTX);
    const bool left = pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || lx < -k_stick_threshold ||
                      pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_UP);
    const bool right = pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || lx > k_stick_threshold ||
                       pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    const int32_t dir = right ? 1 : (left ? -1 : 0);   // both: right wins
    if (dir == 0) {
        s_nav.held_dir = 0;
    } else if (dir != s_nav.held_dir || now - s_nav.last_step_ms > 159) {
        savestate_menu_move(dir);
        s_nav.held_dir = dir;
        s_nav.last_step_ms = now;
    }

    const int32_t load = pad_button(gp, SDL_GAMEPAD_BUTTON_SOUTH) ? 1 : 0;
    const int32_t save = pad_button(gp, SDL_GAMEPAD_BUTTON_WEST) ? 1 : 0;
    const int32_t cancel = pad_button(gp, SDL_GAMEPAD_BUTTON_EAST) ? 1 : 0;
    const int32_t toggle = savestate_toggle_held();
    if (load != 0 && s_nav.prev_load == 0 && savestate_menu_open != 0) savestate_menu_submit(0);
    if (save != 0 && s_nav.prev_save == 0 && savestate_menu_open != 0) savestate_menu_submit(1);
    if (cancel != 0 && s_nav.prev_cancel == 0 && savestate_menu_open != 0) savestate_menu_close(true);
    if (savestate_menu_ignore_toggle_release != 0) {
        if (toggle == 0) savestate_menu_ignore_toggle_release = 0;
    } else if (toggle != 0 && s_nav.prev_toggle == 0 && savestate_menu_open != 0) {
        savestate_menu_close(true);
    }
    s_nav.prev_load = load;
    s_nav.prev_save = save;
    s_nav.prev_cancel = cancel;
    s_nav.prev_toggle = toggle;
}

static int savestate_menu_running(void) { return savestate_menu_open; }

//---- rewind ---------------------------------------------------------------------------------------------
void rewind_poll_nav(uint32_t now)
{
    const bool* keys = psx_keybinds_keyboard_state();
    bool left = key_held(keys, SDL_SCANCODE_LEFT);
    bool right = key_held(keys, SDL_SCANCODE_RIGHT);
    bool accept = key_held(keys, SDL_SCANCODE_RETURN) || key_held(keys, SDL_SCANCODE_SPACE);
    bool cancel = key_held(keys, SDL_SCANCODE_ESCAPE) || key_held(keys, SDL_SCANCODE_BACKSPACE);

    PlayerInput& p = g_players[0];
    uint16_t word = 0xFFFF;
    if (p.kind == PLAYER_KIND_KEYBOARD) {
        word = psx_keybinds_pad_word(keys, 1);
    } else if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad != nullptr) {
        const int32_t dz = p.deadzone > 0 ? p.deadzone : controller_deadzone;
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, p.mode == PLAYER_MODE_ANALOG, dz,
                                      g_p1_claimed_buttons);
    }
    left = left || (word & 0x0080) == 0;
    right = right || (word & 0x0020) == 0;
    accept = accept || (word & 0x4000) == 0;
    cancel = cancel || (word & 0x2005) != 0x2005;

    if (SDL_Gamepad* gp = p.gamepad) {
        const int16_t lx = pad_axis(gp, SDL_GAMEPAD_AXIS_LEFTX);
        left = left || pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || lx < -k_stick_threshold;
        right = right || pad_button(gp, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || lx > k_stick_threshold;
        accept = accept || pad_button(gp, SDL_GAMEPAD_BUTTON_SOUTH);
        cancel = cancel || pad_button(gp, SDL_GAMEPAD_BUTTON_EAST) || pad_button(gp, SDL_GAMEPAD_BUTTON_BACK) ||
                 pad_button(gp, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    }
    psx_rewind_nav_held(left ? 1 : 0, right ? 1 : 0, accept ? 1 : 0, cancel ? 1 : 0, now);
}

static void rewind_key(const SDL_Event* e)
{
    if (e->type != SDL_EVENT_KEY_DOWN || e->key.repeat) return;
    if (host_keymap_match_event(HOST_KEY_REWIND, static_cast<int32_t>(e->key.key), static_cast<int32_t>(e->key.scancode),
                                static_cast<int32_t>(e->key.mod)))
        psx_rewind_toggle();
}

//---- the runtime menu --------------------------------------------------------------------------------------
static void runtime_menu_key(const SDL_Event* e)
{
    if (e->type != SDL_EVENT_KEY_DOWN) return;
    const int repeat = e->key.repeat ? 1 : 0;
    const SDL_Keycode key = e->key.key;
    if (repeat == 0 && host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, static_cast<int32_t>(key),
                                               static_cast<int32_t>(e->key.scancode), static_cast<int32_t>(e->key.mod))) {
        psx_runtime_menu_close();
        return;
    }
    int code = 0;
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: code = 1; break;
    case SDLK_UP: code = 2; break;
    case SDLK_DOWN: code = 3; break;
    case SDLK_LEFT: code = 4; break;
    case SDLK_RIGHT: code = 5; break;
    case SDLK_RETURN:
    case SDLK_SPACE: code = 6; break;
    default: return;
    }
    psx_runtime_menu_input(code, repeat);
}

static bool runtime_menu_chord(uint32_t buttons)
{
    const uint32_t chord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);
    return (buttons & chord) == chord;
}

static void runtime_menu_enter(void) { s_rm_pad.prev = pad_buttons(g_players[0].gamepad); }

static void runtime_menu_poll(uint32_t)
{
    const uint32_t now = pad_buttons(g_players[0].gamepad);
    const uint32_t prev = s_rm_pad.prev;
    const uint32_t pressed = now & ~prev;
    s_rm_pad.prev = now;
    if (runtime_menu_chord(now) && !runtime_menu_chord(prev)) {   // the chord pressed anew
        psx_runtime_menu_close();
        return;
    }
    static const struct {
        int button, code;
    } k_edges[] = {{SDL_GAMEPAD_BUTTON_EAST, 1},      {SDL_GAMEPAD_BUTTON_DPAD_UP, 2},
                   {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 3}, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 4},
                   {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 5}, {SDL_GAMEPAD_BUTTON_SOUTH, 6}};
    for (const auto& k : k_edges)
        if ((pressed >> k.button) & 1u) psx_runtime_menu_input(k.code, 0);
}

static void runtime_menu_leave(void)
{
    runtime_menu_chord_was = runtime_menu_chord(pad_buttons(g_players[0].gamepad)) ? 1 : 0;
}

//---- the table --------------------------------------------------------------------------------------------
static int rewind_running(void) { return psx_rewind_is_open(); }
static int host_pause_running(void) { return psx_host_pause_depth() > 0 ? 1 : 0; }
static void host_pause_poll(uint32_t) { host_pause_service(); }

static const HostLoopSpec k_runtime_menu_loop = {
    "runtime menu", psx_runtime_menu_is_open, LOOP_AUDIO_PAUSE | LOOP_SESSION_RESET, LOOP_PRESENT_WINDOWED_OR_GL,
    8, 1, runtime_menu_enter, psx_runtime_menu_close, runtime_menu_key, runtime_menu_poll, runtime_menu_leave};
static const HostLoopSpec k_savestate_menu_loop = {
    "save-state menu", savestate_menu_running, LOOP_FFB_STOP | LOOP_EVENTS_MOUSE, LOOP_PRESENT_ALWAYS,
    8, 8, savestate_menu_enter, nullptr, savestate_menu_key, savestate_menu_poll_nav, nullptr};
static const HostLoopSpec k_rewind_loop = {
    "rewind", rewind_running, LOOP_FFB_STOP | LOOP_EVENTS_MOUSE | LOOP_HEADLESS_NO_EVENTS, LOOP_PRESENT_WINDOWED,
    8, 1, nullptr, nullptr, rewind_key, rewind_poll_nav, nullptr};
static const HostLoopSpec k_host_pause_loop = {
    "host pause", host_pause_running,
    LOOP_AUDIO_PAUSE | LOOP_SESSION_RESET | LOOP_EVENTS_MOUSE | LOOP_EVENTS_SINK | LOOP_HEADLESS_NO_EVENTS,
    LOOP_PRESENT_WINDOWED, 8, 1, nullptr, nullptr, nullptr, host_pause_poll, nullptr};

void runtime_menu_host_loop(void) { host_loop_run(k_runtime_menu_loop); }
void savestate_menu_host_pause_loop(void) { host_loop_run(k_savestate_menu_loop); }
void rewind_host_pause_loop(void) { host_loop_run(k_rewind_loop); }
void host_pause_loop(void) { host_loop_run(k_host_pause_loop); }

//---- the input guard -------------------------------------------------------------------------------------
// A confirm input still held: Return, keypad Enter, Space or L, a keyboard-
// bound pad button, or any button of any connected gamepad.
int savestate_input_guard_active(void)
{
    const bool* keys = psx_keybinds_keyboard_state();
    bool held = key_held(keys, SDL_SCANCODE_RETURN) || key_held(keys, SDL_SCANCODE_KP_ENTER) ||
                key_held(keys, SDL_SCANCODE_SPACE) || key_held(keys, SDL_SCANCODE_L) ||
                psx_keybinds_pad_word(keys, 1) != 0xFFFF;
    if (!held) {
        int count = 0;
        SDL_JoystickID* ids = SDL_GetGamepads(&count);
        for (int i = 0; ids != nullptr && i < count && !held; i++) {
            SDL_Gamepad* gp = SDL_GetGamepadFromID(ids[i]);
            if (gp == nullptr) gp = SDL_OpenGamepad(ids[i]);   // kept open; SDL closes it at quit
            held = pad_buttons(gp) != 0;
        }
        SDL_free(ids);
    }
    if (held) return 1;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return 0;
}
