// n64_pad_binds.cpp - the N64 layout of the gamepad store (input.ini beside
// input.cfg, one mapping per remembered controller) and its entry points.
#include "binds/n64_binds.h"
#include "binds/pad_binds.h"

//---- the gamepad store's N64 layout ---------------------------------------------------------------------------
static const char* const kN64PadKeyName[N64_INPUTS] = {
    "a",      "b",      "z",        "start",  "dpad_up",  "dpad_down",  "dpad_left",  "dpad_right",  "l",
    "r",      "c_up",   "c_down",   "c_left", "c_right",  "stick_up",   "stick_down", "stick_left",  "stick_right",
};
// One source per input, in the order of kN64PadKeyName. Axis sources end in their direction, the
// same spelling mui_pad_binds_set builds, and are lower case because the store lowers what it
// reads and compares exactly. Z has only the left trigger here, where input.cfg gives it two
// slots.
static const char* const kN64PadDefaults[N64_INPUTS] = {
    "a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",  "dpleft",  "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};
// Used when the file holds no lines besides the store's own sections. Afterwards these comments
// count as foreign lines and are carried along by later writes. "[gamepads]" is harmless here
// because its line starts with a semicolon and is not taken for a section header.
const char kN64Seed[] =
    "; corvantine input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";
// The store recognises a layout by the address of its spec, so every wrapper below must pass this
// object; a copy would occupy a second store. With no legacy probe, opening a readable file
// rewrites it only if healing changed something.
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, N64_INPUTS, 4, 15, 0, kN64Seed, nullptr, 4};

void mui_n64_pad_binds_init(const char* path) { mui_pad_binds_init(&kN64PadSpec, path); }
void mui_n64_pad_binds_source(const char* path, const char* id, int input, char* out, size_t capacity)
{
    // Gives the source's text, or "(unbound)" when neither the profile, the base mapping nor the
    // defaults name one.
    mui_pad_binds_label(&kN64PadSpec, path, id, input, out, capacity);
}
void mui_n64_pad_binds_set(const char* path, const char* id, int input, int kind, int code, int sign)
{
    // Kinds here are the store's: 1 button, 2 axis, anything else clears. They differ from the
    // input.cfg kinds, where 1 is a key and 2 a button.
    mui_pad_binds_set(&kN64PadSpec, path, id, input, kind, code, sign);
}
void mui_n64_pad_binds_reset(const char* path, const char* id) { mui_pad_binds_reset(&kN64PadSpec, path, id); }
void mui_n64_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone)
{
    // A negative deadzone keeps the stored one here, while save_profile turns it into the layout's
    // default.
    mui_pad_binds_remember(&kN64PadSpec, path, id, name, deadzone);
}
void mui_n64_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone)
{
    mui_pad_binds_save_profile(&kN64PadSpec, path, id, name, custom, deadzone);
}
void mui_n64_pad_binds_rename(const char* path, const char* id, const char* name) { mui_pad_binds_rename(&kN64PadSpec, path, id, name); }
void mui_n64_pad_binds_delete(const char* path, const char* id) { mui_pad_binds_delete(&kN64PadSpec, path, id); }
int  mui_n64_pad_binds_known_count(const char* path) { return mui_pad_binds_known_count(&kN64PadSpec, path); }
int  mui_n64_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                size_t name_capacity)
{
    return mui_pad_binds_known_at(&kN64PadSpec, path, index, id, id_capacity, name, name_capacity);
}
void mui_n64_pad_binds_name(const char* path, const char* id, char* out, size_t capacity)
{
    mui_pad_binds_name(&kN64PadSpec, path, id, out, capacity);
}
int mui_n64_pad_binds_name_is_custom(const char* path, const char* id) { return mui_pad_binds_name_is_custom(&kN64PadSpec, path, id); }
int mui_n64_pad_binds_deadzone(const char* path, const char* id) { return mui_pad_binds_deadzone(&kN64PadSpec, path, id); }
void mui_n64_pad_binds_path(const char* keybinds_path, char* out, size_t capacity)
{
    mui_pad_binds_sibling_path(keybinds_path, "input.ini", out, capacity);
}
