// psx_pad_binds.h - the PS1 layout of the generic gamepad store
// (input.ini): its keys, defaults and new-file header, and the PS1 entry
// points, which forward to the store with that layout.
#pragma once

#include <cstddef>

#include "binds/pad_binds.h"

extern const PadBindsSpec kPsxPadSpec;
extern const char* const  kPsxPadKeyName[24];
extern const char* const  kPsxPadDefaults[24];
extern const char         kPsxSeed[];

void mui_psx_pad_binds_init(const char* path);
void mui_psx_pad_binds_label(const char* path, const char* id, int button, char* out, size_t capacity);
void mui_psx_pad_binds_set(const char* path, const char* id, int button, int kind, int code, int sign);
void mui_psx_pad_binds_reset(const char* path, const char* id);
void mui_psx_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone);
void mui_psx_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone);
void mui_psx_pad_binds_rename(const char* path, const char* id, const char* name);
void mui_psx_pad_binds_delete(const char* path, const char* id);
int  mui_psx_pad_binds_known_count(const char* path);
int  mui_psx_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                size_t name_capacity);
void mui_psx_pad_binds_name(const char* path, const char* id, char* out, size_t capacity);
int  mui_psx_pad_binds_name_is_custom(const char* path, const char* id);
int  mui_psx_pad_binds_deadzone(const char* path, const char* id);
