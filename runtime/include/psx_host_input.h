// psx_host_input.h - what host start-up and the host frame call of the
// host's input modules: the player slot's device, input.ini, the hotkey map
// in config.ini, the pad sampling into the serial port, the players' close
// at shutdown and the rumble frame counter.
//
// The input modules (host/input) own these. Until they are in the build
// runtime/standin/standin_host_input.cpp answers: no device is ever opened,
// nothing is read from input.ini or config.ini and the pad reads as
// released. Emulation thread only.
#pragma once
#include <cstdint>

// Reads input.ini beside the executable (creating it when missing) and the
// keyboard binds beside it; after SDL's gamepad subsystem is up.
void load_input_config(const char* argv0);
// Player 1's device ("", "none", "keyboard", "auto", or a gamepad GUID) and
// mode (1 analog, 2 digital).
void set_player_device(const char* device, int32_t mode);
// Player 1's own stick and trigger threshold, 0..32767.
void psx_input_set_player_deadzone(int32_t deadzone);
// Keeps, closes or opens player 1's gamepad and hands the pad's connection
// and type to the serial port.
void refresh_player_devices(void);
// Closes every player's gamepad and force feedback (shutdown, lobby return).
void psx_input_close_players(void);
// PSX_DEV_INPUT: every connected gamepad drives player 1 too.
bool dev_any_input_enabled(void);
// Once per host frame: the player's gamepad and keyboard into the console pad.
void sample_pad_into_sio(void);
// The [KeyMap] hotkeys from config_ini_path (null: the defaults).
void host_keymap_load(const char* config_ini_path);
// The rumble update's frame counter; plug-in rumble requests are stamped with it.
extern uint32_t g_rumble_vblank;
