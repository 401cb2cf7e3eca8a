// genesis_gb_binds.h - the Genesis and Game Boy profiles' bindings, kept
// inside their game runners' own settings files: the Genesis settings.ini
// ("key." and "pad." lines of sections "input.p1".."input.p4") and the Game
// Boy runtime_prefs.ini (two "keyboard.<action>.<slot>" keys per action).
// The launcher edits only its lines there. Launcher thread only.
#pragma once

#include <cstdint>

//---- Genesis: players 0..3, buttons 0..11 ---------------------------------------------------------------------
void    mui_genesis_binds_init(const char* path);
int32_t mui_genesis_binds_get_key(const char* path, int player, int button);
/// The binding (kind 0 unbound, 1 SDL button, 2 SDL axis; code; direction); returns the direction.
int32_t mui_genesis_binds_get_pad(const char* path, int player, int button, int32_t* kind, int32_t* code, int32_t* direction);
void    mui_genesis_binds_set_key(const char* path, int player, int button, int32_t code);
void    mui_genesis_binds_set_pad(const char* path, int player, int button, int32_t kind, int32_t code, int32_t sign);
void    mui_genesis_binds_reset(const char* path, int player);

//---- Game Boy: actions 0..7, slots 0..1 -------------------------------------------------------------------------
void     mui_gb_binds_init(const char* path);
uint32_t mui_gb_binds_get_slot(const char* path, int action, int slot);
void     mui_gb_binds_set_slot(const char* path, int action, int slot, uint32_t code);
void     mui_gb_binds_reset(const char* path);
uint32_t mui_gb_binds_get(const char* path, int action);
void     mui_gb_binds_set(const char* path, int action, uint32_t code);
