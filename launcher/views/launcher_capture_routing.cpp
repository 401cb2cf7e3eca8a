// launcher_capture_routing.cpp - where input goes while the player binds a
// button, a hotkey or a camera key: the view loop offers every event to
// try_capture while a capture is active (Dear ImGui does not see it) and
// calls launcher_capture_dpad_frame once a frame after polling the pads.
//
// Escape cancels every capture; a first Backspace unbinds; a key, a mouse
// button (profiles with two slots per button) or a gamepad button or axis
// answers the capture.
//
// Design notes
//  (1) Which pad counts: the player's chosen instance, or, for a gamepad
//      player whose pad was remembered by GUID, the first connected pad with
//      that GUID. Without either, any pad counts, except for the PS1 and N64
//      profiles, whose bindings belong to one controller and so take none.
//  (2) PS1 rows 0..3 (the D-pad) take only their own D-pad button and other
//      rows none; stick axes count only for the stick rows 16..23 (the
//      trigger axes for every row). Axes count from a magnitude of 20,000.
//  (3) Profiles whose bindings the host keeps in its settings (foreign value
//      routing: every profile but the PS1's) store captured values in the
//      model; so does every assist capture. The others write through the
//      bindings controller.
//  (4) An assist capture stores a single button, an axis direction or a
//      chord of buttons held together, and never runs as map-all.
//  (5) Every write and every pad query goes through one table of calls, so
//      that a test can record what a capture did without bindings files.
//  (6) A host shortcut that is one of the game's hotkeys (PS1: rewind, the
//      save-state menu and the two fast-forward keys) takes its key, with
//      the held modifiers, into that hotkey of config.ini's "KeyMap", which
//      the game reads; a lone modifier key waits for the key it goes with.
#include <SDL3/SDL.h>

#include <cstring>
#include <initializer_list>

#include "binds/launcher_binds.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "views/launcher_input_views.h"

static constexpr int kAxisThreshold = 20000;   // a smaller deflection is noise or a resting stick

//---- the calls a capture makes, see (5) -----------------------------------------------------------------------
static LauncherCaptureCalls s_calls = launcher_capture_default_calls();

LauncherCaptureCalls launcher_capture_default_calls(void)
{
    LauncherCaptureCalls c;
    c.set_button = launcher_binds_set_button;
    c.set_button_slot = launcher_binds_set_button_slot;
    c.set_field = launcher_binds_set_field;
    c.set_pad_button = launcher_binds_set_pad_button;
    c.set_hotkey = launcher_binds_set_hotkey;
    c.set_camera = launcher_binds_set_camera;
    c.set_captured_key = launcher_model_set_captured_key;
    c.set_captured_pad = launcher_model_set_captured_pad;
    c.map_all_advance = launcher_model_map_all_advance;
    c.cancel_capture = launcher_model_cancel_capture;
    c.cancel_hk_capture = launcher_model_cancel_hk_capture;
    c.cancel_camera_capture = launcher_model_cancel_camera_capture;
    c.gamepad_at_rest = launcher_input_gamepad_at_rest;
    c.gamepad_button_mask = launcher_input_gamepad_button_mask;
    return c;
}

void launcher_capture_set_calls(const LauncherCaptureCalls* calls)
{
    s_calls = calls != nullptr ? *calls : launcher_capture_default_calls();
}

//---- derived conditions, see (3) -------------------------------------------------------------------------------
static bool is_profile(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
static bool is_psx(const LauncherModel* m) { return is_profile(m, "psx"); }
static bool is_n64(const LauncherModel* m) { return is_profile(m, "n64"); }
static bool routing_flag(const LauncherModel* m) { return lm_bindings_in_settings(m); }
static bool foreign_routing(const LauncherModel* m) { return routing_flag(m) && !is_psx(m); }
static bool key_to_value(const LauncherModel* m)
{
    return (routing_flag(m) && m->assist_capture_active) || foreign_routing(m);
}
static bool clear_to_value(const LauncherModel* m) { return m->assist_capture_active || foreign_routing(m); }
static bool multi_slot(const LauncherModel* m) { return launcher_profile_binding_slots(m->profile) >= 2; }
static bool assist_pad_capture(const LauncherModel* m) { return routing_flag(m) && m->assist_capture_active; }
// The hotkey an assist key capture writes, see (6); -1 for none.
static int shortcut_hotkey(const LauncherModel* m)
{
    if (!m->capture_active || !m->assist_capture_active || m->capture_pad) return -1;
    return launcher_binds_shortcut_hotkey(m, m->capture_button);
}
static int  current_player(const LauncherModel* m)
{
    return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

int launcher_profile_binding_slots(const LauncherSystemProfile* profile)
{
    if (profile == nullptr || profile->id == nullptr) return 1;
    for (const char* id : {"psx", "n64", "gb", "gbc"})
        if (std::strcmp(profile->id, id) == 0) return 2;
    return 1;
}

// After a stored input: the next map-all step, or the end of the capture.
static void finish(LauncherModel* m)
{
    if (m->map_all_active) s_calls.map_all_advance(m);
    else s_calls.cancel_capture(m);
}

//---- key input ------------------------------------------------------------------------------------------------
static void on_key(LauncherModel* m, const SDL_KeyboardEvent& k)
{
    const int n = current_player(m) + 1;
    if (k.key == SDLK_ESCAPE) {
        s_calls.cancel_capture(m);
        s_calls.cancel_hk_capture(m);
        s_calls.cancel_camera_capture(m);
        return;
    }
    if (k.key == SDLK_BACKSPACE && !k.repeat) {   // a repeated Backspace is an ordinary key below
        if (m->camera_capture_active) {
            s_calls.set_camera(m, m->camera_capture_index, 0);
            s_calls.cancel_camera_capture(m);
        } else if (m->hotkey_capture_active) {
            s_calls.set_hotkey(m, m->hotkey_capture_index, 0, 0);
            s_calls.cancel_hk_capture(m);
        } else if (m->capture_active && m->capture_pad) {
            if (clear_to_value(m)) s_calls.set_captured_pad(m, 0);
            else s_calls.set_pad_button(m, n, m->capture_button, 0, 0, 0);
            finish(m);
        } else if (m->capture_active) {
            const int hotkey = shortcut_hotkey(m);
            if (hotkey >= 0) s_calls.set_hotkey(m, hotkey, 0, 0);
            if (clear_to_value(m)) s_calls.set_captured_key(m, 0);
            else if (multi_slot(m) && is_n64(m)) s_calls.set_field(m, n, m->capture_button, m->capture_slot, 0, -1);
            else if (multi_slot(m)) s_calls.set_button_slot(m, n, m->capture_button, m->capture_slot, 0);
            else s_calls.set_button(m, n, m->capture_button, 0);
            finish(m);
        }
        return;
    }
    if (m->camera_capture_active) {
        s_calls.set_camera(m, m->camera_capture_index, static_cast<int32_t>(k.scancode));
        s_calls.cancel_camera_capture(m);
        return;
    }
    if (!m->capture_active) {
        if (!m->hotkey_capture_active) return;
        if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;   // a modifier alone
        s_calls.set_hotkey(m, m->hotkey_capture_index, static_cast<int32_t>(k.key), k.mod);
        s_calls.cancel_hk_capture(m);
        return;
    }
    if (m->capture_pad) return;
    if (m->map_all_active && k.repeat) return;   // a held key fills one row, not the rows after it
    const int32_t code = static_cast<int32_t>(k.scancode);
    if (const int hotkey = shortcut_hotkey(m); hotkey >= 0) {   // see (6)
        if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;   // a modifier alone
        s_calls.set_hotkey(m, hotkey, static_cast<int32_t>(k.key), k.mod);
    }
    if (key_to_value(m)) s_calls.set_captured_key(m, code);
    else if (multi_slot(m) && is_n64(m)) s_calls.set_field(m, n, m->capture_button, m->capture_slot, 1, code);
    else if (multi_slot(m)) s_calls.set_button_slot(m, n, m->capture_button, m->capture_slot, code);
    else s_calls.set_button(m, n, m->capture_button, code);
    finish(m);
}

static void on_mouse_button(LauncherModel* m, const SDL_MouseButtonEvent& b)
{
    if (!m->capture_active || m->capture_pad || !m->capture_mouse_ok || !multi_slot(m)) return;
    if (b.button < 1 || b.button > 5) return;
    s_calls.set_button_slot(m, current_player(m) + 1, m->capture_button, m->capture_slot, 0x200 + b.button);
    finish(m);
}

//---- gamepad input, see (1) and (2) ---------------------------------------------------------------------------
// The instance id whose events count for the player; 0 when none is known.
static uint32_t players_pad_id(const LauncherModel* m)
{
    const int p = current_player(m);
    if (m->pad_instance[p] != 0) return m->pad_instance[p];
    const char* guid = m->settings.player_pad_name[p];
    if (m->settings.player_source[p] != 2 || guid[0] == '\0') return 0;
    for (int i = 0; i < g_pad_count && i < 8; i++)
        if (std::strcmp(g_pads[i].guid, guid) == 0) return g_pads[i].instance_id;
    return 0;
}

static bool pad_counts(const LauncherModel* m, uint32_t which)
{
    const uint32_t id = players_pad_id(m);
    if (id != 0) return which == id;
    return !is_psx(m) && !is_n64(m);
}

void launcher_capture_release_gate(LauncherModel* m, uint32_t instance)
{
    if (m == nullptr || !m->map_all_wait_rest || !pad_counts(m, instance)) return;
    if (s_calls.gamepad_at_rest(instance) != 0) m->map_all_wait_rest = false;
}

static void store_pad(LauncherModel* m, int kind, int code, int direction)
{
    if (foreign_routing(m)) {
        s_calls.set_captured_pad(m, kind == 1 ? code + 1 : 100 + 2 * code + (direction > 0 ? 1 : 0));
    } else {
        s_calls.set_pad_button(m, current_player(m) + 1, m->capture_button, kind, code, direction);
    }
    finish(m);
}

// See (4): a chord when more than one button is held, else the button alone (never Select).
static void on_assist_button(LauncherModel* m, const SDL_GamepadButtonEvent& e)
{
    uint32_t held = s_calls.gamepad_button_mask(e.which);
    if (e.button < 32) held |= 1u << e.button;
    if ((held & (held - 1)) != 0) {
        s_calls.set_captured_pad(m, static_cast<int32_t>(1000 + held));
    } else {
        if (std::strcmp(settings_pad_button_label(e.button), "select") == 0) return;
        s_calls.set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button, e.button));
    }
    s_calls.cancel_capture(m);
}

static void on_pad_button(LauncherModel* m, const SDL_GamepadButtonEvent& e)
{
    if (!m->capture_active || !m->capture_pad) return;
    if (assist_pad_capture(m)) {
        if (e.down) on_assist_button(m, e);
        return;
    }
    if (!pad_counts(m, e.which)) return;
    if (!e.down || m->map_all_wait_rest) {
        launcher_capture_release_gate(m, e.which);
        return;
    }
    const int b = e.button;
    if (is_psx(m)) {
        const int row = m->capture_button;
        const bool dpad = b >= SDL_GAMEPAD_BUTTON_DPAD_UP && b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
        if (row >= 0 && row <= 3 ? b != SDL_GAMEPAD_BUTTON_DPAD_UP + row : dpad) return;
    }
    store_pad(m, 1, b, 0);
}

static void on_pad_axis(LauncherModel* m, const SDL_GamepadAxisEvent& e)
{
    if (!m->capture_active || !m->capture_pad) return;
    const bool far = e.value >= kAxisThreshold || e.value <= -kAxisThreshold;
    const int direction = e.value > 0 ? 1 : -1;
    if (assist_pad_capture(m)) {
        if (!far) return;
        s_calls.set_captured_pad(m, 100 + 2 * e.axis + (direction > 0 ? 1 : 0));
        s_calls.cancel_capture(m);
        return;
    }
    if (!pad_counts(m, e.which)) return;
    if (m->map_all_wait_rest) {
        launcher_capture_release_gate(m, e.which);
        return;
    }
    if (!far) return;
    const int row = m->capture_button;
    if (is_psx(m) && e.axis <= SDL_GAMEPAD_AXIS_RIGHTY && (row < 16 || row > 23)) return;
    store_pad(m, 2, e.axis, direction);
}

//---- entry points ---------------------------------------------------------------------------------------
// An assist capture's pad rows are shortcut indices, not D-pad rows, so it
// takes no part in the D-pad check.
void launcher_capture_dpad_frame(LauncherModel* m)
{
    if (m == nullptr || !m->capture_active || !m->capture_pad || assist_pad_capture(m)) return;
    const int p = current_player(m);
    const uint32_t pad = m->pad_instance[p];
    if (m->map_all_wait_rest) {
        if (pad == 0 || s_calls.gamepad_at_rest(pad) == 0) return;
        m->map_all_wait_rest = false;
    }
    const int row = m->capture_button;
    if (!is_psx(m) || row < 0 || row > 3 || pad == 0) return;
    const int button = SDL_GAMEPAD_BUTTON_DPAD_UP + row;
    if ((s_calls.gamepad_button_mask(pad) & (1u << button)) == 0) return;
    s_calls.set_pad_button(m, p + 1, row, 1, button, 0);
    finish(m);
}

bool launcher_capture_any(const LauncherModel* m)
{
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

void try_capture(LauncherModel* m, const SDL_Event& e)
{
    if (m == nullptr) return;
    if (e.type == SDL_EVENT_KEY_DOWN) {
        on_key(m, e.key);
        return;
    }
    if (m->camera_capture_active || !m->capture_active) return;   // camera and hotkey captures take keys only
    switch (e.type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN: on_mouse_button(m, e.button); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: on_pad_button(m, e.gbutton); break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: on_pad_axis(m, e.gaxis); break;
    default: break;
    }
}
