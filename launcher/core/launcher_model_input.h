// launcher_model_input.h - the players' input sources, pad types, dead
// zones, mouse and gyro, and the binding captures of the launcher model.
//
// Value encodings: a source is 0 none, 1 keyboard, 2 gamepad; a key value is
// an SDL scancode (513..517 mouse buttons 1..5, 0 unbound); a gamepad value
// in the settings is 0 unbound, SDL button + 1, or 100 + 2 x axis (+1 for
// the positive direction); an assist chord is 1000 + the held-button mask.
// Players are 0-based here. Launcher thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern const int kPsxGamepadBindOrder[24];

//---- sources and players --------------------------------------------------------------------------------------
void launcher_model_set_source(LauncherModel* m, int player, int source, uint32_t instance_id, const char* name,
                               const char* guid);
int  launcher_model_cycle_player_src(LauncherModel* m, int player);
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode);
int  launcher_model_active_button_count(const LauncherModel* m, int player);
bool launcher_model_has_deadzone(int player);   // players 1 and 2 (0 and 1) have one in the settings
void launcher_model_set_deadzone(LauncherModel* m, int player, int value);
int  launcher_model_deadzone_delta(LauncherModel* m, int player, int delta);
void launcher_model_set_mouse_source(LauncherModel* m, int enabled);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int row);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

//---- captures ------------------------------------------------------------------------------------------------
/// 1 when a capture started, else the button limit.
int  launcher_model_begin_capture(LauncherModel* m, int button);
int  launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot);
int  launcher_model_begin_pad_capture(LauncherModel* m, int button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool want_pad);
void launcher_model_set_captured_key(LauncherModel* m, int32_t value);
void launcher_model_set_captured_pad(LauncherModel* m, int32_t value);
int  launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button);
void launcher_model_reset_player_bindings(LauncherModel* m, int player);
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int camera);
void launcher_model_cancel_camera_capture(LauncherModel* m);

/// The host keeps the bindings in its settings record (its shortcut table).
bool lm_bindings_in_settings(const LauncherModel* m);
