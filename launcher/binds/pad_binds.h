// pad_binds.h - the generic gamepad bindings store input.ini: a base
// mapping of every console button to one gamepad source, and up to 16
// remembered controllers (profiles keyed by their SDL GUID text), each with
// its own mapping, name and stick deadzone.
//
// One store per console layout (at most MUI_PAD_MAX_STORES in a process);
// every operation takes the layout and the path, loads the file when needed
// and writes it whole after each change, keeping every section it does not
// own. Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

/// One console layout of the store.
struct PadBindsSpec {
    const char* const* keys;          // button keys, lower case, as written in the file
    const char* const* defaults;      // default source per button; null: unbound
    int                count;         // buttons; only the first 24 are used
    int                cardinal_count;
    int                default_deadzone;
    int                key_width;     // 0 or less: computed
    const char*        header;        // the top of a new file
    const char* const* legacy_probe;  // null-terminated line prefixes that mark a current file; may be null
    int                cardinal_first;
};

inline constexpr int MUI_PAD_MAX_STORES = 4;
inline constexpr int MUI_PAD_MAX_PROFILES = 16;
inline constexpr int MUI_PAD_MAX_BUTTONS = 24;

void mui_pad_binds_init(const PadBindsSpec* spec, const char* path);
void mui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* id, const char* name, int deadzone);
void mui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* id, const char* name,
                                int custom, int deadzone);
void mui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* id, const char* name);
void mui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* id);
/// kind 1: SDL gamepad button code; kind 2: SDL gamepad axis code with sign; else unbound.
void mui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* id, int button, int kind, int code,
                       int sign);
void mui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* id);
void mui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* id, int button, char* out,
                         size_t capacity);
int  mui_pad_binds_known_count(const PadBindsSpec* spec, const char* path);
int  mui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* id, size_t id_capacity,
                            char* name, size_t name_capacity);
void mui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* id, char* out, size_t capacity);
int  mui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* id);
int  mui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* id);

/// file_name in the folder of path ("d/keybinds.ini" -> "d/input.ini").
void mui_pad_binds_sibling_path(const char* path, const char* file_name, char* out, size_t capacity);
