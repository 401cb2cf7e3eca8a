// n64_binds.h - the N64 profile's bindings: input.cfg (two slots of every
// input for the keyboard and for all gamepads, in the format the N64 game's
// runner reads), and the N64 layout of the gamepad store (input.ini beside
// it, one profile per remembered controller). Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binds/pad_binds.h"

enum { N64_DEVICE_KB = 0, N64_DEVICE_PAD = 1, N64_INPUTS = 18 };
/// Binding kinds: 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-; 0 unset.
extern const char* const kN64InputKey[N64_INPUTS];

void mui_n64_binds_init(const char* path);
void mui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value);
void mui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value);
void mui_n64_binds_reset_device(const char* path, int device);
void mui_n64_binds_label(int32_t kind, int32_t value, char* buf, size_t size);

extern const PadBindsSpec kN64PadSpec;
extern const char         kN64Seed[];
void mui_n64_pad_binds_init(const char* path);
void mui_n64_pad_binds_source(const char* path, const char* id, int input, char* out, size_t capacity);
void mui_n64_pad_binds_set(const char* path, const char* id, int input, int kind, int code, int sign);
void mui_n64_pad_binds_reset(const char* path, const char* id);
void mui_n64_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone);
void mui_n64_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone);
void mui_n64_pad_binds_rename(const char* path, const char* id, const char* name);
void mui_n64_pad_binds_delete(const char* path, const char* id);
int  mui_n64_pad_binds_known_count(const char* path);
int  mui_n64_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                size_t name_capacity);
void mui_n64_pad_binds_name(const char* path, const char* id, char* out, size_t capacity);
int  mui_n64_pad_binds_name_is_custom(const char* path, const char* id);
int  mui_n64_pad_binds_deadzone(const char* path, const char* id);
/// input.ini in the folder of the keybinds path.
void mui_n64_pad_binds_path(const char* keybinds_path, char* out, size_t capacity);
