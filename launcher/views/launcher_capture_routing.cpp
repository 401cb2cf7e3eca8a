// launcher_capture_routing.cpp - where input goes while the player binds a
// button, a hotkey or a camera key: the view loop offers every event to
// launcher_capture_route while a capture is active (Dear ImGui does not see
// it) and calls launcher_capture_frame once a frame.
//
// Escape cancels every capture; a first Backspace unbinds; a key, a mouse
// button (two-slot profiles) or a gamepad button or axis answers the capture.
//
// Design notes
//  (1) A PS1 gamepad capture takes only the current player's gamepad (its
//      instance, or the connected pad with its GUID); rows 0..3 take only
//      their own D-pad button and other rows none, and stick axes count only
//      for the stick rows 16..23. Axes count beyond +-19,999.
//  (2) Profiles whose bindings the host keeps in its settings (and every
//      assist capture) store values in the model; the PS1 profile and the
//      others go through the bindings controller (the N64 keys as fields of
//      input.cfg, so that an unbound slot is written "none").
#include <SDL3/SDL.h>

#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "views/launcher_views.h"

static constexpr int SHELL_AXIS_THRESHOLD = 19999;

//---- state ----------------------------------------------------------------------------------------------------
static const LauncherPadInfo* g_pads;   // the gamepads the loop polled this frame
static int                    g_pad_count;

//---- routing helpers, see (2) ------------------------------------------------------------------------------
static bool is_profile(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
static bool two_key_slots(const LauncherModel* m) { return is_profile(m, "psx") || is_profile(m, "gb") || is_profile(m, "gbc"); }
static bool model_stores(const LauncherModel* m)
{
    return m->assist_capture_active || (!is_profile(m, "psx") && lm_bindings_in_settings(m));
}
static int current_player(const LauncherModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }

// After a stored input: the next map-all step, or the end of the capture.
static void capture_done(LauncherModel* m)
{
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

static void store_key(LauncherModel* m, int32_t value)
{
    const int n = current_player(m) + 1;
    if (model_stores(m)) launcher_model_set_captured_key(m, value);
    else if (is_profile(m, "n64")) launcher_binds_set_field(m, n, m->capture_button, m->capture_slot, 1, value);
    else if (two_key_slots(m)) launcher_binds_set_button_slot(m, n, m->capture_button, m->capture_slot, value);
    else launcher_binds_set_button(m, n, m->capture_button, value);
    capture_done(m);
}

//---- key input ------------------------------------------------------------------------------------------------
static void on_key(LauncherModel* m, const SDL_KeyboardEvent& k)
{
    if (k.scancode == SDL_SCANCODE_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    const bool unbind = k.scancode == SDL_SCANCODE_BACKSPACE && !k.repeat;   // a repeated Backspace is a key
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, unbind ? 0 : static_cast<int32_t>(k.scancode));
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active) {
        if (unbind) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
        } else {
            if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;   // a modifier alone
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, static_cast<int32_t>(k.key), k.mod);
        }
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capture_active) return;
    if (m->map_all_active && k.repeat) return;
    if (unbind) {
        if (model_stores(m)) {
            if (m->capture_pad) launcher_model_set_captured_pad(m, 0);
            else launcher_model_set_captured_key(m, 0);
        } else if (m->capture_pad) {
            launcher_binds_set_pad_button(m, current_player(m) + 1, m->capture_button, 0, 0, 0);
        } else if (is_profile(m, "n64")) {   // input.cfg's own "none"
            launcher_binds_set_field(m, current_player(m) + 1, m->capture_button, m->capture_slot, 0, -1);
        } else if (two_key_slots(m)) {
            launcher_binds_set_button_slot(m, current_player(m) + 1, m->capture_button, m->capture_slot, 0);
        } else {
            launcher_binds_set_button(m, current_player(m) + 1, m->capture_button, 0);
        }
        capture_done(m);
        return;
    }
    if (m->capture_pad) return;
    store_key(m, static_cast<int32_t>(k.scancode));
}

static void on_mouse_button(LauncherModel* m, const SDL_MouseButtonEvent& b)
{
    if (!m->capture_active || m->capture_pad || !m->capture_mouse_ok || !two_key_slots(m) || b.button < 1 || b.button > 5) return;
    store_key(m, 512 + b.button);
}

//---- gamepad input, see (1) -----------------------------------------------------------------------------------
// Whether the event's gamepad is the current player's (or any, where no pad is known and the profile allows it).
static bool players_pad(const LauncherModel* m, uint32_t which)
{
    const int p = current_player(m);
    const char* guid = m->settings.player_pad_name[p];
    if (m->pad_instance[p] == 0 && guid[0] == '\0') return !is_profile(m, "psx") && !is_profile(m, "n64");
    if (m->pad_instance[p] != 0 && m->pad_instance[p] == which) return true;
    for (int i = 0; guid[0] != '\0' && i < g_pad_count; i++)
        if (g_pads[i].instance_id == which && std::strcmp(g_pads[i].guid, guid) == 0) return true;
    return false;
}

static void store_pad(LauncherModel* m, int kind, int code, int direction)
{
    if (model_stores(m)) {
        launcher_model_set_captured_pad(m, kind == 1 ? code + 1 : 100 + 2 * code + (direction > 0 ? 1 : 0));
    } else {
        launcher_binds_set_pad_button(m, current_player(m) + 1, m->capture_button, kind, code, direction);
    }
    capture_done(m);
}

static void on_pad_button(LauncherModel* m, const SDL_GamepadButtonEvent& e)
{
    if (!m->capture_active || !m->capture_pad || !e.down || m->map_all_wait_rest || !players_pad(m, e.which)) return;
    const int b = e.button;
    if (m->assist_capture_active && lm_bindings_in_settings(m)) {
        const uint32_t held = launcher_input_gamepad_button_mask(e.which) | (1u << b);
        if ((held & (held - 1)) != 0) {
            launcher_model_set_captured_pad(m, static_cast<int32_t>(1000 + held));
        } else {
            if (b == SDL_GAMEPAD_BUTTON_BACK) return;   // the pad's select button
            launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button, b));
        }
        launcher_model_cancel_capture(m);
        return;
    }
    if (is_profile(m, "psx")) {
        const bool dpad = b >= SDL_GAMEPAD_BUTTON_DPAD_UP && b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
        const int row = m->capture_button;
        if (row >= 0 && row <= 3 ? b != SDL_GAMEPAD_BUTTON_DPAD_UP + row : dpad) return;
    }
    store_pad(m, 1, b, 0);
}

static void on_pad_axis(LauncherModel* m, const SDL_GamepadAxisEvent& e)
{
    if (!m->capture_active || !m->capture_pad || m->map_all_wait_rest || !players_pad(m, e.which)) return;
    if (e.value <= SHELL_AXIS_THRESHOLD && e.value >= -SHELL_AXIS_THRESHOLD) return;
    const int direction = e.value > 0 ? 1 : -1;
    if (m->assist_capture_active && lm_bindings_in_settings(m)) {
        launcher_model_set_captured_pad(m, 100 + 2 * e.axis + (direction > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
        return;
    }
    if (is_profile(m, "psx") && e.axis <= SDL_GAMEPAD_AXIS_RIGHTY && (m->capture_button < 16 || m->capture_button > 23)) return;
    store_pad(m, 2, e.axis, direction);
}

// Once a frame: the map-all wait ends at rest; a held D-pad button answers its PS1 row.
void launcher_capture_frame(LauncherModel* m)
{
    if (!m->capture_active || !m->capture_pad) return;
    const int p = current_player(m);
    const uint32_t pad = m->pad_instance[p];
    if (pad == 0) return;
    if (m->map_all_wait_rest) {
        if (launcher_input_gamepad_at_rest(pad) != 0) m->map_all_wait_rest = false;
        return;
    }
    const int row = m->capture_button;
    if (is_profile(m, "psx") && row >= 0 && row <= 3 &&
        (launcher_input_gamepad_button_mask(pad) & (1u << (SDL_GAMEPAD_BUTTON_DPAD_UP + row))) != 0)
        store_pad(m, 1, SDL_GAMEPAD_BUTTON_DPAD_UP + row, 0);
}

//---- entry points ---------------------------------------------------------------------------------------
bool launcher_capture_any(const LauncherModel* m)
{
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

void launcher_capture_route(LauncherModel* m, const SDL_Event& e, const LauncherPadInfo* pads, int pad_count)
{
    g_pads = pads;
    g_pad_count = pad_count;
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN: on_key(m, e.key); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: on_mouse_button(m, e.button); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: on_pad_button(m, e.gbutton); break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: on_pad_axis(m, e.gaxis); break;
    default: break;
    }
}
