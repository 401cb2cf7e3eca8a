// snes_gamepad_map.h - the SNES profile's gamepad map in config.ini's
// "GamepadMap" section: 12 comma-separated tokens per player ("Controls",
// "ControlsP2") in the config order Up, Down, Left, Right, Select, Start,
// A, B, X, Y, L, R. Used by the bindings controller; launcher thread only.
#pragma once

struct LauncherModel;

extern const char* const kSnesGamepadDefaultControls[12];
extern const int         kSnesUiToGamepadConfig[12];

/// The 12 tokens of player 0 or 1 (defaults where the file has none).
void snes_gamepad_read_config_order(int player, char tokens[12][48]);
void snes_gamepad_write_config_order(int player, const char tokens[12][48]);
void snes_gamepad_reset_player(int player);
/// Kind 0 unbinds UI row `row`; kind 1 an SDL gamepad button; kind 2 an
/// SDL gamepad axis with its direction. Inputs without a token change nothing.
void snes_gamepad_set_button(LauncherModel* m, int player, int row, int kind, int code, int direction);
/// The label of a token (at most 31 characters); "(unbound)" for an empty one.
void snes_gamepad_label(const char* token, char out[32]);
/// The token for a captured input, or null.
const char* snes_gamepad_token_for(int kind, int code, int direction);
