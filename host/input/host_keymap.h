// host_keymap.h - the keyboard keys of the host's own actions (full screen,
// fast-forward, volume, rewind, the save-state menu, ...), read from the
// [KeyMap] section of config.ini.
//
// Each action holds up to four bindings of an SDL keycode, scancode and
// modifier set; actions the file leaves unbound get built-in defaults. Loaded
// once at start-up; every query answers 0 before. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_ACTIONS = 11,
};
inline constexpr int HOST_KEY_MAX_BINDINGS = 4;

struct HostKeyBinding {
    int32_t key;        // SDL keycode
    int32_t scancode;   // SDL scancode, 0 when SDL has none for the name
    int32_t mods;       // 0x0003 shift, 0x00C0 ctrl, 0x0300 alt
};

// Clears the table, reads [KeyMap] from the file (null or empty: none), then
// gives every action the file did not mention its defaults.
void host_keymap_load(const char* config_ini_path);
// 1 when a binding of the action matches the key event: the same key, or the
// same scancode when scancode is above 0, with the same shift, ctrl and alt.
int  host_keymap_match_event(int action, int32_t key, int32_t scancode, int32_t mods);
int  host_keymap_match(int action, int32_t key, int32_t mods);
// 1 when a binding's scancode is held in state (SDL's keyboard state) with
// the same shift, ctrl and alt as mods.
int  host_keymap_down(int action, const bool* state, int32_t mods);
// The hint text of the action's first binding ("Alt+RETURN", "F8", "MINUS"),
// cut to the buffer and always terminated; returns buf ("" for a null buffer).
const char* host_keymap_label(int action, char* buf, size_t size);

// 1 when scancode is held in state (SDL's keyboard state) as part of a held
// host chord: the key of a binding with modifiers held with exactly those
// modifiers (the disc action's Ctrl+C included), or one of those modifier
// keys. Such keys belong to the host while the chord is held.
int  host_keymap_chord_owns(const bool* state, int32_t scancode);
// Whether a key-down event (key, scancode, SDL's modifiers at the event) is a
// host chord, 1 or 0: it matches a binding with modifiers of any action, or
// the disc action's Ctrl+C. Its key is the host's even once the modifier is
// let go.
int  host_keymap_event_is_chord(int32_t key, int32_t scancode, int32_t mods);
// 1 when the action has a binding without modifiers for this key (same
// keycode, or same scancode when above 0).
int  host_keymap_binding_is_plain(int action, int32_t key, int32_t scancode);

// The action's bindings (count in *count), null for an action out of range.
const HostKeyBinding* host_keymap_bindings(int action, int* count);
void host_keymap_reset(void);   // the table before loading: everything 0
