// n64_binds.cpp - the N64 profile's input.cfg (keyboard and shared gamepad
// bindings, two slots per input).
//
// Design notes
//  (1) input.cfg lines are "<dev>.<input>.<slot>=<field>"; only trailing
//      line ends are removed, names are case-sensitive, and a slot 0 line
//      unsets slot 1 of its input, so a file lists slot 0 before slot 1.
//  (2) The file is the launcher's: it is written whole (header and every
//      set slot) through the bindings files' replacement.
//  (3) A slot left out of the file takes its default at the next load, so a
//      slot the player unbound whose default is bound is written "none";
//      an unset slot without a default is left out.
#include "binds/n64_binds.h"

#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/binds_io.h"

// Keeps two binding slots per N64 input, for the keyboard and for the shared gamepad, in one
// static table and mirrors that table to a text file. The first get, set or reset loads it, laying
// the file's lines over the built-in defaults; later calls work on memory. Set and reset change
// the table first and then rewrite the whole file from it. The table is not tied to a path, so
// moving to another file needs mui_n64_binds_init with the new path before anything else.
const char* const kN64InputKey[N64_INPUTS] = {
    "A",          "B",           "Z",      "START",   "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",          "C_UP",        "C_DOWN", "C_LEFT",  "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};

// The value's meaning depends on kind: a scancode for a key, otherwise a button or axis number.
// {0, -1} is the unset slot used throughout.
struct N64Slot {
    int32_t kind, value;
};
// Rows follow the order of kN64InputKey, so a new input needs a row at the same index in both
// tables. Row 2 is Z: scancodes 225 and 44, SDL's left Shift and Space.
static const N64Slot kN64DefaultsKb[N64_INPUTS][2] = {
    {{1, 27}, {0, -1}}, {{1, 29}, {0, -1}}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, {0, -1}},
    {{1, 81}, {0, -1}}, {{1, 80}, {0, -1}}, {{1, 79}, {0, -1}},  {{1, 20}, {0, -1}}, {{1, 8}, {0, -1}},
    {{1, 12}, {0, -1}}, {{1, 14}, {0, -1}}, {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}}, {{1, 26}, {0, -1}},
    {{1, 22}, {0, -1}}, {{1, 4}, {0, -1}},  {{1, 7}, {0, -1}},
};
// The axis direction is in the kind, not in the value: C_UP is {4, 3} and C_DOWN is {3, 3}, the
// two halves of axis 3. Z takes axes 4 and 5, one trigger per slot.
static const N64Slot kN64DefaultsPad[N64_INPUTS][2] = {
    {{2, 0}, {0, -1}},  {{2, 1}, {0, -1}},  {{3, 4}, {3, 5}},   {{2, 6}, {0, -1}},  {{2, 11}, {0, -1}},
    {{2, 12}, {0, -1}}, {{2, 13}, {0, -1}}, {{2, 14}, {0, -1}}, {{2, 9}, {0, -1}},  {{2, 10}, {0, -1}},
    {{4, 3}, {0, -1}},  {{3, 3}, {0, -1}},  {{4, 2}, {0, -1}},  {{3, 2}, {0, -1}},  {{4, 1}, {0, -1}},
    {{3, 1}, {0, -1}},  {{4, 0}, {0, -1}},  {{3, 0}, {0, -1}},
};
// The index is the binding kind, for reading and for writing alike, so the order is part of the
// file format.
static const char* const kFields[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

//---- state --------------------------------------------------------------------------------------------------
static N64Slot s_binds[2][N64_INPUTS][2];
static bool    s_init;

static const char* path_or_default(const char* path) { return path != nullptr && path[0] != '\0' ? path : "input.cfg"; }

static void set_defaults(int device)
{
    // Copies a whole device at once, which works only while the default tables have exactly the
    // shape of s_binds[device].
    std::memcpy(s_binds[device], device == N64_DEVICE_KB ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

//---- the file, see (1) and (2) --------------------------------------------------------------------------------
static void load_file(const char* path)
{
    // Defaults go in before the read, so a missing or unreadable file, or an input the file
    // doesn't mention, ends up with its default binding.
    set_defaults(0);
    set_defaults(1);
    std::string text;
    if (binds_read_text(path_or_default(path), &text) != BINDS_READ_OK) return;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A line longer than 255 characters is taken in pieces, and the next piece is parsed as a
        // line of its own. The newline is skipped below only when the piece really ended at one.
        if (end - start > 255) end = start + 255;
        std::string line = text.substr(start, end - start);
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string left = line.substr(0, eq), right = line.substr(eq + 1);
        // The first and last dots split the name. In "kb.START.0=key:40" they are at 2 and 8,
        // giving "kb", "START" and "0"; with a single dot both searches meet and the line is
        // ignored.
        const size_t d1 = left.find('.'), d2 = left.rfind('.');
        if (d1 == std::string::npos || d1 == d2) continue;
        const std::string dev = left.substr(0, d1), input = left.substr(d1 + 1, d2 - d1 - 1), slot_text = left.substr(d2 + 1);
        const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int in = -1;
        for (int i = 0; i < N64_INPUTS && in < 0; i++)
            if (input == kN64InputKey[i]) in = i;
        char* e = nullptr;
        const long slot = std::strtol(slot_text.c_str(), &e, 10);
        // The empty test is needed because strtol turns "" into 0 with nothing left over, which
        // would pass as slot 0. "kb.A.0 = key:5" is refused too, since the blank after the 0
        // remains unparsed.
        if (device < 0 || in < 0 || slot_text.empty() || *e != '\0' || (slot != 0 && slot != 1)) continue;
        N64Slot v{0, -1};
        if (right != "none") {
            const size_t colon = right.find(':');
            if (colon == std::string::npos) continue;
            const std::string field = right.substr(0, colon);
            int kind = -1;
            // Starts at 1 because "none" is only valid without a colon and was dealt with above.
            for (int k = 1; k < 8 && kind < 0; k++)
                if (field == kFields[k]) kind = k;
            char* ve = nullptr;
            const long value = std::strtol(right.c_str() + colon + 1, &ve, 10);
            // Refuses a value without digits. The line is skipped as a whole, so the slot keeps
            // what it had.
            if (kind < 0 || ve == right.c_str() + colon + 1) continue;
            v = {kind, static_cast<int32_t>(value)};
        }
        // Nothing is stored until the whole line has parsed, so a malformed line can't unset a
        // slot halfway.
        s_binds[device][in][slot] = v;
        if (slot == 0) s_binds[device][in][1] = {0, -1};
    }
}

static const N64Slot& default_of(int device, int input, int slot)
{
    return (device == N64_DEVICE_KB ? kN64DefaultsKb : kN64DefaultsPad)[input][slot];
}

static void save_file(const char* path)
{
    std::string out = "# KestrelmoorArenaPort input bindings - managed by the launcher's\n"
                      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    char line[128];
    for (int d = 0; d < 2; d++)
        for (int i = 0; i < N64_INPUTS; i++)
            for (int s = 0; s < 2; s++) {
                // Slots are visited 0 before 1, the order the reader depends on.
                const N64Slot& b = s_binds[d][i][s];
                if (b.kind == 0 && default_of(d, i, s).kind == 0) continue;   // see (3)
                // Guards the kFields index: set stores any kind it is given, and one outside 1..7
                // is written as "none".
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", d == 0 ? "kb" : "pad", kN64InputKey[i], s,
                                  kFields[b.kind], b.value);
                else std::snprintf(line, sizeof line, "%s.%s.%d=none\n", d == 0 ? "kb" : "pad", kN64InputKey[i], s);
                out += line;
            }
    (void)binds_write_text(path_or_default(path), out);
}

static bool ensure(const char* path, int device, int input, int slot)
{
    // Loads even when the indices turn out to be bad; the return value speaks only for the
    // indices. Callers must check it before touching s_binds.
    if (!s_init) mui_n64_binds_init(path);
    return device >= 0 && device <= 1 && input >= 0 && input < N64_INPUTS && slot >= 0 && slot <= 1;
}

void mui_n64_binds_init(const char* path)
{
    // Reloads each time it is called, replacing what memory held with defaults plus the file.
    load_file(path);
    s_init = true;
}

void mui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value)
{
    // Written before the range check, so a bad index still gives the caller the unset pair 0 and
    // -1. Either pointer may be null.
    if (kind != nullptr) *kind = 0;
    if (value != nullptr) *value = -1;
    if (!ensure(path, device, input, slot)) return;
    if (kind != nullptr) *kind = s_binds[device][input][slot].kind;
    if (value != nullptr) *value = s_binds[device][input][slot].value;
}

void mui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value)
{
    if (!ensure(path, device, input, slot)) return;
    // Only this slot changes; unlike a slot 0 line in the file, setting slot 0 here leaves slot 1
    // alone. Kind 0 unbinds.
    s_binds[device][input][slot] = {kind, value};
    save_file(path);
}

void mui_n64_binds_reset_device(const char* path, int device)
{
    // Input 0 and slot 0 are always in range, so this tests just the device.
    if (!ensure(path, device, 0, 0)) return;
    set_defaults(device);
    save_file(path);
}

void mui_n64_binds_label(int32_t kind, int32_t value, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back",  "Guide", "Start",   "L3",
                                             "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
    case 1: {
        // The range test comes before the cast to SDL's enum; 0 is SDL's unknown scancode and has
        // no name.
        const char* n = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : nullptr;
        // A code SDL has no name for still gets a distinct label built from its number.
        if (n != nullptr && n[0] != '\0') std::snprintf(buf, size, "%s", n);
        else std::snprintf(buf, size, "Key %d", value);
        return;
    }
    case 2: std::snprintf(buf, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); return;
    // Axes 4 and 5 are triggers, so they carry the same label in both directions; numbers past the
    // table get the generic word.
    case 3: std::snprintf(buf, size, "%s", value >= 0 && value < 6 ? kPlus[value] : "Axis+"); return;
    case 4: std::snprintf(buf, size, "%s", value >= 0 && value < 6 ? kMinus[value] : "Axis-"); return;
    case 5: std::snprintf(buf, size, "Btn %d", value); return;
    case 6: std::snprintf(buf, size, "Axis %d+", value); return;
    case 7: std::snprintf(buf, size, "Axis %d-", value); return;
    // Unset slots and unlisted kinds share this label.
    default: std::snprintf(buf, size, "\xE2\x80\x94"); return;
    }
}
