// launcher_model_input.cpp - the players' input sources and the binding
// captures of the launcher model.
//
// Design notes
//  (1) A gamepad player's GUID is kept in the settings' per-player pad name
//      (the host reads it as the device GUID), its instance id plus one in
//      player_pad_slot, its display name in the model's pad_name.
//  (2) Pad-type follow rule: where the host offers pad types and they can be
//      chosen but the profile has no list of its own, a keyboard player is a
//      D-Pad (2) and a gamepad player an Analog (1) pad. Every player keeps
//      a pad type of its own; the host's record has a dead zone only for
//      players 1 and 2, so the dead-zone setters leave the others alone.
//  (3) The captures are a small state machine: a button capture (key,
//      gamepad or assist), a map-all run over the PS1 rows, a hotkey and a
//      camera capture. The frame loop delivers the input and then ends or
//      advances the capture.
#include "core/launcher_model_input.h"

#include <cstring>

#include "core/launcher_model.h"
#include "core/launcher_text.h"

// Maps a map-all step to the binding row it captures: step 4 asks for row 16, step 8 for row 6.
// Each row from 0 to 23 appears once, so a full run visits them all. The length is tied to the
// last step tested in launcher_model_map_all_advance.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool lm_bindings_in_settings(const LauncherModel* m) { return m != nullptr && m->info.host_shortcuts_supported != 0; }

static bool pad_modes_follow(const LauncherModel* m)
{
    // A profile whose list is null or empty counts as having none, so the follow rule applies to
    // it.
    return m->info.input_sources_supported != 0 && m->info.pad_modes_supported != 0 &&
           (m->profile == nullptr || m->profile->pad_modes == nullptr || m->profile->pad_mode_count <= 0);
}

//---- sources and players, see (1) and (2) ---------------------------------------------------------------------
void launcher_model_set_source(LauncherModel* m, int player, int source, uint32_t instance_id, const char* name,
                               const char* guid)
{
    if (m == nullptr) return;
    const int p = clampi(player, 0, 7);
    MorvexLauncherCSettings& s = m->settings;
    // Sources are 0 none, 1 keyboard and 2 gamepad; values outside are pulled to the nearest end.
    source = source < 0 ? 0 : source > 2 ? 2 : source;
    s.player_source[p] = source;
    if (source == 2) {
        m->pad_instance[p] = instance_id;
        // The added one keeps 0 free for "no gamepad": instance 0 is stored as 1, instance 3 as 4.
        s.player_pad_slot[p] = static_cast<int32_t>(instance_id) + 1;
        launcher_copy(m->pad_name[p], launcher_empty(name) ? "Gamepad" : name);
        // strncpy writes no terminator when the text fills its limit of 39 characters, so the
        // field is zeroed first.
        std::memset(s.player_pad_name[p], 0, sizeof s.player_pad_name[p]);
        std::strncpy(s.player_pad_name[p], guid != nullptr ? guid : "", 39);
    } else {
        // Leaving the gamepad drops its instance, slot, name and GUID together, so no stale device
        // stays tied to the player.
        m->pad_instance[p] = 0;
        s.player_pad_slot[p] = 0;
        m->pad_name[p][0] = '\0';
        std::memset(s.player_pad_name[p], 0, sizeof s.player_pad_name[p]);
    }
    // Source 0 keeps the pad type as it was, ready for when the player gets an input source again.
    if (pad_modes_follow(m) && source != 0) s.pad_mode[p] = source == 1 ? 2 : 1;
}

int launcher_model_cycle_player_src(LauncherModel* m, int player)
{
    if (m == nullptr) return 0;
    const int p = clampi(player, 0, 7);
    // Steps 0, 1, 2 and back to 0. Only the source and the followed pad type change; the instance,
    // slot and GUID keep what launcher_model_set_source last wrote.
    const int next = (m->settings.player_source[p] + 1) % 3;
    m->settings.player_source[p] = next;
    if (pad_modes_follow(m) && next != 0) m->settings.pad_mode[p] = next == 1 ? 2 : 1;
    return next;
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode)
{
    if (m == nullptr || m->info.input_sources_supported == 0 || m->info.pad_modes_supported == 0) return;
    const int i = clampi(player, 0, 7);
    const LauncherSystemProfile* p = m->profile;
    // With a list of its own the profile decides: an id that is not in the list is ignored, and
    // the follow rule's values 1 and 2 have no special meaning.
    if (p != nullptr && p->pad_modes != nullptr && p->pad_mode_count > 0) {
        for (int k = 0; k < p->pad_mode_count; k++)
            if (p->pad_modes[k].id == mode) m->settings.pad_mode[i] = mode;
        return;
    }
    // A keyboard player can only be a D-Pad, so a request for another type is ignored here,
    // whereas other players get it clamped: 5 becomes 2 and 0 becomes 1.
    if (m->settings.player_source[i] == 1) {
        if (mode == 2) m->settings.pad_mode[i] = 2;
        return;
    }
    m->settings.pad_mode[i] = clampi(mode, 1, 2);
}

// The rows a stored value may reach: the profile's buttons, or its pad type's.
static int value_limit(const LauncherModel* m, int player)
{
    // The limit follows the chosen pad type: a profile with 24 buttons whose current pad type has
    // 14 gives 14. A type not found in the list keeps the profile's own count, and the result
    // never exceeds the 24 rows of the label tables.
    if (m->profile == nullptr) return 12;
    int n = m->profile->button_count;
    const LauncherSystemProfile* p = m->profile;
    if (p->pad_modes != nullptr && p->pad_mode_count > 0) {
        const int mode = m->settings.pad_mode[clampi(player, 0, 7)];
        for (int k = 0; k < p->pad_mode_count; k++)
            if (p->pad_modes[k].id == mode) n = p->pad_modes[k].button_count;
    }
    return clampi(n, 0, 24);
}

// Uses the same limit as store_captured, so a row counted here is one whose captured value will be
// kept.
int launcher_model_active_button_count(const LauncherModel* m, int player) { return m != nullptr ? value_limit(m, player) : 0; }

bool launcher_model_has_deadzone(int player) { return player >= 0 && player < 2; }

void launcher_model_set_deadzone(LauncherModel* m, int player, int value)
{
    // The player is clamped before the test: -3 edits player 0, while 9 becomes 7, which has no
    // dead zone and is left alone.
    const int i = clampi(player, 0, 7);
    if (m != nullptr && launcher_model_has_deadzone(i)) m->settings.deadzone[i] = clampi(value, 0, 100);
}

int launcher_model_deadzone_delta(LauncherModel* m, int player, int delta)
{
    const int i = clampi(player, 0, 7);
    if (m == nullptr || !launcher_model_has_deadzone(i)) return 0;
    // The sum is clamped, so 95 with a delta of 10 stops at 100.
    m->settings.deadzone[i] = clampi(m->settings.deadzone[i] + delta, 0, 100);
    return 0;
}

void launcher_model_set_mouse_source(LauncherModel* m, int enabled)
{
    if (m == nullptr || m->info.mouse_supported == 0) return;
    // Player 0 is moved to the keyboard whether the mouse is being enabled or disabled, and this
    // also clears a gamepad assigned to that player.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    if (pad_modes_follow(m)) m->settings.pad_mode[0] = 2;
    m->settings.mouse_enabled = enabled != 0 ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value)
{
    if (m != nullptr) m->settings.mouse_sensitivity = clampf(value, 0.01f, 0.5f);
}
void launcher_model_toggle_mouse_invert_x(LauncherModel* m)
{
    if (m != nullptr) m->settings.mouse_invert_x = m->settings.mouse_invert_x != 0 ? 0 : 1;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel* m)
{
    if (m != nullptr) m->settings.mouse_invert_y = m->settings.mouse_invert_y != 0 ? 0 : 1;
}
void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int row)
{
    // Any negative row is stored as -1, so an unbound mouse button has one single value.
    if (m != nullptr && mouse_button >= 0 && mouse_button <= 2) m->settings.mouse_button_bind[mouse_button] = row < 0 ? -1 : row;
}
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value)
{
    if (m != nullptr && m->info.gyro_supported != 0) m->settings.gyro_sensitivity = clampf(value, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m)
{
    if (m == nullptr) return;
    // Switching the skip off takes effect at once. Switching it on only raises the question; the
    // setting itself changes in launcher_model_skip_confirm.
    if (m->settings.skip_launcher != 0) m->settings.skip_launcher = 0;
    else m->skip_confirm_pending = true;
}
void launcher_model_skip_confirm(LauncherModel* m)
{
    if (m == nullptr) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_pending = false;
}
void launcher_model_skip_cancel(LauncherModel* m)
{
    if (m != nullptr) m->skip_confirm_pending = false;
}

//---- captures, see (3) ----------------------------------------------------------------------------------------
static int start_limit(const LauncherModel* m)
{
    // Counts the profile's rows without looking at the pad type; the narrower limit is applied
    // when the value is stored.
    if (m->profile == nullptr) return 12;
    return m->profile->button_count < 24 ? m->profile->button_count : 24;
}

static void start_key_capture(LauncherModel* m, int button, int slot)
{
    // Clears the competing captures so that one input cannot serve two of them. The map-all fields
    // are left alone because a map-all run starts each of its steps through here.
    m->capture_active = true;
    m->capture_button = button;
    m->capture_slot = slot;
    m->capture_mouse_ok = true;
    m->camera_capture_active = false;
    m->capture_pad = false;
    m->assist_capture_active = false;
    m->hotkey_capture_active = false;
}

int launcher_model_begin_capture(LauncherModel* m, int button) { return launcher_model_begin_capture_slot(m, button, 0); }

int launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot)
{
    if (m == nullptr) return 0;
    const int limit = start_limit(m);
    // An out-of-range row returns the limit and starts nothing: row 30 of a 24-row profile returns
    // 24. A nonzero result alone therefore does not prove that a capture began.
    if (button < 0 || button >= limit) return limit;
    start_key_capture(m, button, slot == 1 ? 1 : 0);
    return 1;
}

int launcher_model_begin_pad_capture(LauncherModel* m, int button)
{
    if (m == nullptr) return 0;
    const int limit = start_limit(m);
    if (button < 0 || button >= limit) {
        if (m->capture_active) m->capture_pad = true;   // the running capture switches to gamepad input
        return limit;
    }
    start_key_capture(m, button, 0);
    // Must follow start_key_capture, which resets capture_pad to false.
    m->capture_pad = true;
    return 1;
}

static bool player_has_pad(const LauncherModel* m, int p)
{
    // The source alone is not enough: without a stored GUID the player is treated as having no
    // gamepad, and map-all then captures keys.
    return m->settings.player_source[p] == 2 && m->settings.player_pad_name[p][0] != '\0';
}

void launcher_model_begin_map_all(LauncherModel* m)
{
    // The order table describes the PS1 rows, so other profiles cannot start a run.
    if (m == nullptr || m->profile == nullptr || std::strcmp(m->profile->id, "psx") != 0) return;
    m->map_all_active = true;
    m->map_all_wait_rest = false;
    m->map_all_step = 0;
    if (m->profile->button_count <= 0) return;
    const int p = clampi(m->config_player, 0, 7);
    if (player_has_pad(m, p)) launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[0]);
    else launcher_model_begin_capture(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel* m)
{
    if (m == nullptr) return;
    m->map_all_step++;
    // Step 23 is the last row, so advancing from it gives 24 and ends the run together with its
    // capture.
    if (m->map_all_step > 23) {
        m->map_all_wait_rest = false;
        m->map_all_step = 0;
        m->capture_active = m->capture_pad = m->map_all_active = false;
        return;
    }
    const int button = kPsxGamepadBindOrder[m->map_all_step];
    // The device is looked up again at each step, so a change of source during the run takes
    // effect with the next row.
    if (player_has_pad(m, clampi(m->config_player, 0, 7))) {
        // Set only when a gamepad step follows an earlier one; the first step of a run and
        // keyboard steps leave it false.
        m->map_all_wait_rest = true;
        launcher_model_begin_pad_capture(m, button);
    } else {
        m->map_all_wait_rest = false;
        launcher_model_begin_capture(m, button);
    }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool want_pad)
{
    if (m == nullptr || index < 0 || index >= m->info.host_shortcut_count) return;
    m->capture_active = true;
    m->assist_capture_active = true;
    m->hotkey_capture_active = false;
    m->capture_pad = want_pad;
    // capture_button holds a shortcut index here, not a binding row; assist_capture_active tells
    // store_captured which table it belongs to.
    m->capture_button = index;
    m->capture_slot = 0;
}

static void store_captured(LauncherModel* m, int32_t value, bool pad)
{
    // Input from the wrong kind of device is dropped: a key that arrives during a gamepad capture
    // changes nothing. The capture stays active after a store, so the caller must end or advance
    // it.
    if (m == nullptr || !m->capture_active || m->capture_pad != pad) return;
    const int b = m->capture_button;
    if (m->assist_capture_active) {
        if (b >= 0 && b < m->info.host_shortcut_count) (pad ? m->settings.assist_pads : m->settings.assist_keys)[b] = value;
        return;
    }
    const int p = clampi(m->config_player, 0, 7);
    // The row is tested again because the pad type may allow fewer rows than the capture's start
    // did; a value for a row beyond it is discarded.
    if (b >= 0 && b < value_limit(m, p))
        (pad ? m->settings.player_bindings[p].pads : m->settings.player_bindings[p].keys)[b] = value;
}

void launcher_model_set_captured_key(LauncherModel* m, int32_t value) { store_captured(m, value, false); }
void launcher_model_set_captured_pad(LauncherModel* m, int32_t value) { store_captured(m, value, true); }

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button)
{
    if (button < 0 || button >= 32) return 0;
    // A chord is stored as a button mask on top of 1000, so button 3 gives 1000 + 8 = 1008. Plain
    // bindings are one-based and reach 32 at most, which keeps the two forms apart.
    if (m != nullptr && index == m->assist_chord_index) return 1000 + (1 << button);
    return button + 1;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player)
{
    // Without the host's defaults there is nothing to restore from, so the player's bindings are
    // left as they are.
    if (m == nullptr || !lm_bindings_in_settings(m) || !m->defaults_present) return;
    const int p = clampi(player, 0, 7);
    m->settings.player_bindings[p] = m->defaults.player_bindings[p];
}

void launcher_model_reset_assist_bindings(LauncherModel* m)
{
    if (m == nullptr) return;
    // Restores from the shortcut defaults held in the model, not from m->defaults, so it works
    // even when defaults_present is false.
    std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

void launcher_model_cancel_capture(LauncherModel* m)
{
    if (m == nullptr) return;
    // Ends a map-all run as well as a single capture. Hotkey and camera captures are not touched;
    // they have cancels of their own.
    m->capture_active = m->assist_capture_active = m->capture_pad = m->map_all_active = m->map_all_wait_rest = false;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey)
{
    if (m == nullptr || hotkey < 0 || hotkey > 17) return;
    // With capture_active false, store_captured ignores values, so the hotkey's input cannot also
    // land in a binding row.
    m->capture_active = m->camera_capture_active = false;
    m->hotkey_capture_active = true;
    m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m)
{
    if (m != nullptr) m->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int camera)
{
    // The valid cameras are 0 to 11, one for each camera label; an index outside leaves a running
    // capture undisturbed.
    if (m == nullptr || camera < 0 || camera > 11) return;
    m->capture_active = m->capture_pad = m->hotkey_capture_active = false;
    m->camera_capture_active = true;
    m->camera_capture_index = camera;
}

void launcher_model_cancel_camera_capture(LauncherModel* m)
{
    // The index keeps its last value, so it means something only while camera_capture_active is
    // set.
    if (m != nullptr) m->camera_capture_active = false;
}
