// keybinds.h - the generic keyboard bindings file of the profiles without
// one of their own (keybinds.ini: two players, sixteen buttons), and the
// SNES layout of the gamepad store. Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binds/pad_binds.h"

/// Buttons: a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3.
void        morvexui_keybinds_init(const char* path);
int32_t     morvexui_keybinds_get_button(int player, int button);
void        morvexui_keybinds_set_button(int player, int button, int32_t code);
void        morvexui_keybinds_reset_player(int player);
void        morvexui_keybinds_save(void);
const int32_t (*morvexui_keybinds_get(void))[16];
int         morvexui_keybinds_button_count(void);
const char* morvexui_keybinds_button_name(int button);
/// The 12-bit SNES button word of the held keys (state: one byte per scancode).
uint32_t    morvexui_keybinds_read_player(const uint8_t* state, int player);
/// The file in use.
const char* morvexui_keybinds_path(void);

extern const PadBindsSpec kSnesPadSpec;
extern const char         kSnesSeed[];
void        mui_snes_pad_binds_init(const char* path);
void        mui_snes_pad_binds_label(const char* path, const char* id, int button, char* out, size_t capacity);
void        mui_snes_pad_binds_set(const char* path, const char* id, int button, int kind, int code, int sign);
void        mui_snes_pad_binds_reset(const char* path, const char* id);
void        mui_snes_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone);
void        mui_snes_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone);
void        mui_snes_pad_binds_rename(const char* path, const char* id, const char* name);
void        mui_snes_pad_binds_delete(const char* path, const char* id);
int         mui_snes_pad_binds_known_count(const char* path);
int         mui_snes_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                        size_t name_capacity);
void        mui_snes_pad_binds_name(const char* path, const char* id, char* out, size_t capacity);
int         mui_snes_pad_binds_name_is_custom(const char* path, const char* id);
int         mui_snes_pad_binds_deadzone(const char* path, const char* id);
int         mui_snes_pad_binds_index_from_ui(int index);
const char* mui_snes_pad_binds_legacy_token(const char* token);
