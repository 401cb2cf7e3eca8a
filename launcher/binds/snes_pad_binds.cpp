// snes_pad_binds.cpp - the SNES layout of the gamepad store, its entry
// points and the two translation tables of its notation.
#include <cstring>
#include <string>

#include "binds/binds_io.h"
#include "binds/keybinds.h"

// Binds the shared gamepad store functions to one fixed SNES layout: each store entry point passes
// its arguments on unchanged with kSnesPadSpec in front, so path and id select the data and no
// state is kept here. The two translators at the end stand apart from the store calls; a caller
// holding a UI row or a legacy token converts it first. Position in this table is the store index:
// 4 is select, 6 is a.
static const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                                "a",  "b",    "x",    "y",     "l",      "r"};
// Runs parallel to kSnesPadKeyName, so both must change together. The face buttons pair by
// position on the pad, not by letter: SNES a at index 6 defaults to SDL's b, and x at 8 to y.
static const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                                 "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; brelmacote input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
// Holds pointers to the tables, not copies; their static storage keeps them valid for the whole
// run. The 12 must match the length of both tables.
const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
// Indexed by UI row, giving the store index. The directions agree, but the UI puts select and
// start last: row 4 gives 6 (a), row 10 gives 5 (start), row 11 gives 4 (select).
static const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

void mui_snes_pad_binds_init(const char* path) { mui_pad_binds_init(&kSnesPadSpec, path); }
void mui_snes_pad_binds_label(const char* path, const char* id, int button, char* out, size_t capacity)
{
    mui_pad_binds_label(&kSnesPadSpec, path, id, button, out, capacity);
}
// The button is not translated here; a UI row has to pass through mui_snes_pad_binds_index_from_ui
// first.
void mui_snes_pad_binds_set(const char* path, const char* id, int button, int kind, int code, int sign)
{
    mui_pad_binds_set(&kSnesPadSpec, path, id, button, kind, code, sign);
}
void mui_snes_pad_binds_reset(const char* path, const char* id) { mui_pad_binds_reset(&kSnesPadSpec, path, id); }
void mui_snes_pad_binds_remember(const char* path, const char* id, const char* name, int deadzone)
{
    mui_pad_binds_remember(&kSnesPadSpec, path, id, name, deadzone);
}
void mui_snes_pad_binds_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone)
{
    mui_pad_binds_save_profile(&kSnesPadSpec, path, id, name, custom, deadzone);
}
void mui_snes_pad_binds_rename(const char* path, const char* id, const char* name) { mui_pad_binds_rename(&kSnesPadSpec, path, id, name); }
void mui_snes_pad_binds_delete(const char* path, const char* id) { mui_pad_binds_delete(&kSnesPadSpec, path, id); }
int  mui_snes_pad_binds_known_count(const char* path) { return mui_pad_binds_known_count(&kSnesPadSpec, path); }
int  mui_snes_pad_binds_known_at(const char* path, int index, char* id, size_t id_capacity, char* name,
                                 size_t name_capacity)
{
    return mui_pad_binds_known_at(&kSnesPadSpec, path, index, id, id_capacity, name, name_capacity);
}
void mui_snes_pad_binds_name(const char* path, const char* id, char* out, size_t capacity)
{
    mui_pad_binds_name(&kSnesPadSpec, path, id, out, capacity);
}
int mui_snes_pad_binds_name_is_custom(const char* path, const char* id) { return mui_pad_binds_name_is_custom(&kSnesPadSpec, path, id); }
int mui_snes_pad_binds_deadzone(const char* path, const char* id) { return mui_pad_binds_deadzone(&kSnesPadSpec, path, id); }

// The range check comes before the lookup; -1 marks a row outside 0 to 11 and is no store index.
int mui_snes_pad_binds_index_from_ui(int index) { return index >= 0 && index < 12 ? kUiToStore[index] : -1; }

// Returns a string literal from the table, so the caller must not free it. Null means no match,
// which includes store names absent from the legacy column, such as "leftshoulder".
const char* mui_snes_pad_binds_legacy_token(const char* token)
{
    // The null test must come first, as strlen and the lowering need a real string. The longest
    // legacy name has 9 characters, so the length limit drops no possible match.
    if (token == nullptr || token[0] == '\0' || std::strlen(token) > 23) return nullptr;
    // Several spellings may share one store name: "l1" and "lb" both give "leftshoulder". Legacy
    // entries must be lower case, because the lowered token is compared exactly.
    static const struct {
        const char* legacy;
        const char* store;
    } kLegacyToken[] = {{"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
                        {"a", "a"},         {"b", "b"},             {"x", "x"},             {"y", "y"},
                        {"back", "back"},   {"start", "start"},     {"guide", "guide"},     {"l1", "leftshoulder"},
                        {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
                        {"r2", "righttrigger"}, {"l3", "leftstick"}, {"r3", "rightstick"}};
    const std::string low = binds_lower(token);
    for (const auto& t : kLegacyToken)
        if (low == t.legacy) return t.store;
    return nullptr;
}
