// launcher_binds.h - the bindings controller: which bindings files the
// running profile uses, the host's key map of in-game hotkeys, and the
// labels the views show.
//
// launcher_binds_load records the host's config and keybinds paths; every
// other operation works on the files of those paths. Launcher thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

/// The host's paths as recorded: config.ini ("config.ini" when none was
/// given) and the keybinds path (empty when none was given).
void        launcher_binds_record_paths(const char* config_path, const char* keybinds_path);
const char* launcher_binds_config_path(void);
const char* launcher_binds_keybinds_path(void);

/// The hotkey labels of the model from config.ini's "KeyMap" section.
void launcher_binds_read_keymap(LauncherModel* m);
/// Binds hotkey index (0..17) to an SDL keycode with the held modifiers
/// (SDL_Keymod bits) in "KeyMap", and sets its label; 0 unbinds.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, uint16_t modifiers);

extern const char* const kHotkeyKey[18];
extern const char* const kHotkeyDef[18];
