// launcher_input.h - the gamepads the launcher opens itself: the per-frame
// list with names, GUIDs and an optional gyro reading, and two queries used
// while capturing bindings.
//
// Launcher thread only; SDL's gamepad subsystem must be up.
#pragma once

#include <cstdint>

/// One listed gamepad.
struct LauncherPadInfo {
    uint32_t instance_id;   // SDL joystick instance
    char     name[64];      // "Gamepad" when SDL has none
    char     guid[40];      // SDL's GUID text
    int32_t  gyro_valid;
    float    gyro;          // third gyro component, radians per second
};

/// Lists up to capacity (at most 8) gamepads, opening new ones and closing
/// those that left; returns how many were listed.
int  launcher_input_poll(LauncherPadInfo* out, int capacity, bool read_gyro);
/// 1 when no button is pressed and axes 0..5 lie within -7999..7999, or the
/// id is not open.
int  launcher_input_gamepad_at_rest(uint32_t instance_id);
/// Bit n while SDL gamepad button n (0..25) is pressed; 0 when not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
/// Closes every open gamepad, disabling its gyro first.
void launcher_input_shutdown(void);
