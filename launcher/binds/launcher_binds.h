// launcher_binds.h - the bindings controller: which bindings files the
// running profile uses, the labels the views show, the setters the capture
// routing calls, the host's key map of in-game hotkeys, and the remembered
// controllers of the PS1, SNES and N64 profiles.
//
// launcher_binds_load records the host's config and keybinds paths and
// opens the profile's stores; every other operation works on those files.
// Players are 1-based here (0-based in the model). Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherPadInfo;

//---- paths ------------------------------------------------------------------------------------------------------
/// The host's paths as recorded: config.ini ("config.ini" when none was
/// given) and the keybinds path (empty when none was given).
void        launcher_binds_record_paths(const char* config_path, const char* keybinds_path);
const char* launcher_binds_config_path(void);
const char* launcher_binds_keybinds_path(void);
/// The PS1 stores' files: keybinds.ini and input.ini beside it.
const char* launcher_binds_psx_keybinds_path(void);
const char* launcher_binds_psx_pad_path(void);
/// The N64 layout's gamepad store: input.ini beside the keybinds file.
const char* launcher_binds_n64_pad_path(void);

//---- the controller ------------------------------------------------------------------------------------------
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_reload_player(LauncherModel* m, int player);
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t value);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t value);
/// N64 only: one binding of input.cfg (kind and value as the N64 file
/// keeps them; kind 0 with value -1 unbinds). A key goes to the keyboard
/// device, anything else to the gamepad device for a gamepad player.
void launcher_binds_set_field(LauncherModel* m, int player, int input, int slot, int32_t kind, int32_t value);
/// kind 0 unbind, 1 SDL button (code), 2 SDL axis (code, direction -1 or +1).
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int direction);
void launcher_binds_reset_player(LauncherModel* m, int player);
/// NES: both Zapper switches into the NES bindings file.
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* m, int camera, int32_t value);
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_reset_camera(LauncherModel* m);
/// The label of a key value: "(unbound)", "Mouse1".."Mouse5" or SDL's name.
void launcher_binds_key_label(int32_t value, char out[32]);
/// A Genesis gamepad binding's label: SDL's button name, or SDL's axis name
/// ("axis" without one) followed by its direction; "(unbound)" otherwise.
void genesis_pad_label(int32_t kind, int32_t code, int32_t direction, char out[32]);

//---- hotkeys ----------------------------------------------------------------------------------------------------
/// The hotkey labels of the model from config.ini's "KeyMap" section.
void launcher_binds_read_keymap(LauncherModel* m);
/// Binds hotkey index (0..17) to an SDL keycode with the held modifiers
/// (SDL_Keymod bits) in "KeyMap", and sets its label; 0 unbinds.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, uint16_t modifiers);

/// The hotkey (0..17) whose "KeyMap" key a host shortcut's keyboard key is,
/// -1 when it has none. The PS1 host's shortcuts are hotkeys of the game
/// ("Rewind", "Save states", "Fast-forward", "Fast-forward toggle"): their
/// keys live in config.ini alone, which both pages show and write.
int  launcher_binds_shortcut_hotkey(const LauncherModel* m, int shortcut);
/// Puts hotkey index (0..17) back to its default key in "KeyMap" and its label.
void launcher_binds_reset_hotkey(LauncherModel* m, int index);

extern const char* const kHotkeyKey[18];
extern const char* const kHotkeyDef[18];

//---- remembered controllers: PS1 --------------------------------------------------------------------------------
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
int  launcher_binds_psx_known_count(void);
int  launcher_binds_psx_known_at(int index, char* guid, size_t guid_capacity, char* name, size_t name_capacity);
int  launcher_binds_psx_name_is_custom(const char* guid);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count);

//---- remembered controllers: SNES -------------------------------------------------------------------------------
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count);
int  launcher_binds_snes_profile_exists(LauncherModel* m, int player);

//---- remembered controllers: N64 --------------------------------------------------------------------------------
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);

/// A controller's name when it has no usable one: "Controller", "Controller
/// <guid>" for a GUID under 8 characters, else "Controller …<last 8>".
void launcher_binds_fallback_name(const char* guid, char out[64]);
