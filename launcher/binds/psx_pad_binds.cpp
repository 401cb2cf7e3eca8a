// psx_pad_binds.cpp - the PS1 layout of the gamepad store and its entry points.
#include "binds/psx_pad_binds.h"

// Describes the PS1 controller as data and hands it to the generic gamepad store. The tables,
// header text and probe list are gathered into one spec, and each function below forwards its own
// arguments unchanged together with that spec. Nothing is checked or kept here, so loading, saving
// and argument handling rest with the store.
const char* const kPsxPadKeyName[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};
// Paired with the key table by index, so edit both together: entry 9 gives l2 the source
// lefttrigger, entry 16 gives ls_up the source lefty-. The trailing sign picks one half of an
// axis, which lets a stick axis serve two buttons.
const char* const kPsxPadDefaults[24] = {
    "dpup",   "dpdown", "dpleft", "dpright", "y",      "b",      "a",      "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+",
};
const char kPsxSeed[] =
    "; Vandrosel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
// Matches the stick keys, entries 16 to 23 of the key table; the null ends the list because the
// spec carries no length for it.
static const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

// The count of 24 already equals MUI_PAD_MAX_BUTTONS, so the store would ignore a further button.
const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};

void mui_psx_pad_binds_init(const char* path) { mui_pad_binds_init(&kPsxPadSpec, path); }
void mui_psx_pad_binds_label(const char* path, const char* id, int button, char* out, size_t capacity)
{
    mui_pad_binds_label(&kPsxPadSpec, path, id, button, out, capacity);
}
// The button number is an index into the key table: 9 means l2, and kind 0 would unbind it.
void mui_psx_pad_binds_set(const char* path, const char* id, int button, int kind, int code, int sign)
{
    mui_pad_binds_set(&kPsxPadSpec, path, id, button, kind, code, sign);
}
void mui_psx_pad_binds_reset(const char* path, const char* id) { mui_pad_binds_reset(&kPsxPadSpec, path, id); }
void mui_psx_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone)
{
    mui_pad_binds_remember(&kPsxPadSpec, path, id, name, deadzone);
}
void mui_psx_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone)
{
    mui_pad_binds_save_profile(&kPsxPadSpec, path, id, name, custom, deadzone);
}
void mui_psx_pad_binds_rename(const char* path, const char* id, const char* name)
{
    mui_pad_binds_rename(&kPsxPadSpec, path, id, name);
}
void mui_psx_pad_binds_delete(const char* path, const char* id) { mui_pad_binds_delete(&kPsxPadSpec, path, id); }
int  mui_psx_pad_binds_known_count(const char* path) { return mui_pad_binds_known_count(&kPsxPadSpec, path); }
int  mui_psx_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                size_t name_capacity)
{
    return mui_pad_binds_known_at(&kPsxPadSpec, path, index, id, id_capacity, name, name_capacity);
}
void mui_psx_pad_binds_name(const char* path, const char* id, char* out, size_t capacity)
{
    mui_pad_binds_name(&kPsxPadSpec, path, id, out, capacity);
}
int mui_psx_pad_binds_name_is_custom(const char* path, const char* id)
{
    return mui_pad_binds_name_is_custom(&kPsxPadSpec, path, id);
}
int mui_psx_pad_binds_deadzone(const char* path, const char* id) { return mui_pad_binds_deadzone(&kPsxPadSpec, path, id); }
