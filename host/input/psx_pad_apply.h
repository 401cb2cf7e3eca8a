// psx_pad_apply.h - pad sampling: player 1's controller slot and keyboard
// binds into the serial port's pad, once or twice per host frame.
//
// The host frame calls sample_pad_into_sio after its event pump (and again
// after the pacing wait when low-latency input is on), then
// env_pad_hold_apply. The gamepad is read through the slot's button map
// (controller_slots.h), the keyboard through the binds (psx_keybinds.h).
// Emulation thread only.
#pragma once
#include <cstdint>

#include "input/controller_slots.h"
#include "psx_netplay_front.h"   // PsxNetPad

struct SDL_Gamepad;


// Which host devices feed a slot (what a controller policy is told).
struct PadSources {
    bool device;           // the slot has a device (kind is not 0)
    bool keyboard;         // keyboard binds always feed player 1
    bool any_controller;   // developer mode: every gamepad feeds the slot
};

//---- sampling -------------------------------------------------------------------------------------------
void sample_pad_into_sio(void);
// The host's view of a slot: 1 with the record, 0 when the slot has no device.
// guard: the save-state input guard holds input back; raw: sample the sticks
// of a digital pad too.
int  capture_pad_slot_view(int slot, PsxNetPad* out, bool guard, bool raw);
// The pad word of a gamepad through a map: 0xFFFF without a gamepad. Buttons
// in claimed (bit n = SDL button n) are not read; with analog_style the stick
// axes press nothing (they reach the game as stick bytes).
uint16_t controller_pad_buttons(const PsxControllerMap& map, SDL_Gamepad* gamepad, bool analog_style,
                                int32_t deadzone, uint32_t claimed);
bool controller_mapped_dpad_active(const PlayerInput& slot, SDL_Gamepad* gamepad, int32_t deadzone);
// The four stick bytes of the slot's gamepad (left X, left Y, right X, right Y).
void pad_sticks_for(const PlayerInput& slot, uint8_t out[4]);
// The presentation a plug-in's policy chooses (1 analog, 2 digital), or mode.
int32_t controller_policy_resolve_mode(int slot_index, int player, int32_t mode, const PadSources& sources,
                                       const PlayerInput& slot, uint16_t buttons, const uint8_t sticks[4]);

// 1 when a key press without shift, ctrl or alt belongs to a pad: some slot
// that feeds the console (a device, or developer input for slot 0) has the
// scancode among its keyboard binds. Such a press is the game's, so the
// host's hotkeys leave it alone; chords with modifiers stay the host's.
int  keyboard_pad_owns_key(int32_t scancode, int32_t mods);

//---- writing the pad --------------------------------------------------------------------------------
void psx_pad_apply_to_sio(int slot, const PsxNetPad* record);
void apply_input_override_to_sio(uint16_t word);   // the self-check's mashed word
// PSX_HOLD_PADS="W1[,W2]" (hexadecimal): holds port 1's word (and port 2's)
// on every call; read once.
void env_pad_hold_apply(void);
// PSX_DEV_INPUT: 1, true, yes or on lets every gamepad drive player 1; read once.
bool dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t sticks[4]);
int32_t p1_host_axis_value(int axis);   // raw axis of the slot's gamepad, 0 when none

//---- debug input injection (the debug server's input commands) ---------------------------------------
int psx_debug_push_host_key(const char* scancode_name, bool down);
int psx_debug_push_host_button(const char* button_name, bool down);
int psx_debug_push_host_mouse(float x, float y, int wheel);

// Forgets PSX_HOLD_PADS and PSX_DEV_INPUT, so the next call reads them again (tests).
void pad_env_reset(void);
