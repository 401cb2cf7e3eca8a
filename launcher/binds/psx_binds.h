// psx_binds.h - the PS1 profile's keyboard bindings file keybinds.ini: a
// primary and an alternate key for each of 24 controls of five players.
//
// The game's runtime reads the same file when the game starts. Codes are
// SDL scancodes (1..511), 513..517 for mouse buttons 1..5, 0 unbound.
// Players 0..4, controls 0..23; every operation loads the file first when
// nothing was loaded yet. Launcher thread only.
#pragma once

#include <cstdint>

inline constexpr int PSX_BINDS_PLAYERS = 5;
inline constexpr int PSX_BINDS_CONTROLS = 24;

extern const char* const kPsxKbKeyName[PSX_BINDS_CONTROLS];
extern const uint32_t    kPsxDefaults[PSX_BINDS_CONTROLS];
extern const char* const kMouseNames[5];

void     mui_psx_binds_init(const char* path);   // always loads
uint32_t mui_psx_binds_get_slot(const char* path, int player, int control, int slot);
void     mui_psx_binds_set_slot(const char* path, int player, int control, int slot, uint32_t code);
void     mui_psx_binds_save(const char* path);
void     mui_psx_binds_reset(const char* path, int player);
uint32_t mui_psx_binds_get(const char* path, int player, int control);
void     mui_psx_binds_set(const char* path, int player, int control, uint32_t code);

/// The code of a key name: SDL's scancode name, else the file's aliases; 0 unknown.
uint32_t psx_kb_name_to_scancode(const char* name);
/// The name written for a code: "None", "Mouse1".."Mouse5" or SDL's name.
const char* psx_kb_code_name(uint32_t code);
