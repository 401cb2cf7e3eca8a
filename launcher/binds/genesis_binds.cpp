// genesis_binds.cpp - the Genesis profile's lines of settings.ini.
//
// Design notes
//  (1) The file is the runner's: writing a player rewrites only that
//      player's 24 "key." and "pad." lines in place (or appends its section)
//      and keeps every other line; the whole file is replaced so a failed
//      write keeps the old one.
//  (2) A file that exists but cannot be read is never written: its other
//      settings would be lost. Memory keeps the change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binds/binds_io.h"
#include "binds/genesis_gb_binds.h"

// Holds a key code and a pad binding for each of twelve buttons and four players, and mirrors them
// in an ini file with one section per player. The first use fills in the defaults and lays the
// file's values over them; getters then answer from memory. A setter or reset changes one player
// in memory and writes that player's section, leaving the other sections alone. The order of the
// names below is the button number used by the default tables, the state and the accessors.
static const char* const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
static const int32_t kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
static const int32_t kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Shared by all four players, whereas default keys exist for the first two only.
static const int32_t kGenDefaultPad[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Kind 1 is a button and kind 2 an axis, with its number in code; kind 0 is no binding. Direction
// is -1 or 1 for an axis and 0 otherwise.
struct GenPad {
    int32_t kind, code, direction;
};

//---- state --------------------------------------------------------------------------------------------------
static int32_t s_key[4][12];
static GenPad  s_pad[4][12];
// Set by the first load and not tied to a path: later calls with another path write there but do
// not read it.
static bool    s_init;

// Null and empty paths still read and write a file, "settings.ini" in the working directory.
static const char* path_or_default(const char* path) { return path != nullptr && path[0] != '\0' ? path : "settings.ini"; }

static void set_defaults(void)
{
    for (int p = 0; p < 4; p++)
        for (int b = 0; b < 12; b++) {
            s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
            s_pad[p][b] = {1, kGenDefaultPad[b], 0};
        }
}

// The match is exact, case included; -1 makes the loader ignore the line.
static int button_of(const std::string& name)
{
    for (int b = 0; b < 12; b++)
        if (name == kGenKeyName[b]) return b;
    return -1;
}

static void gen_load_ini(const std::string& text)
{
    // No player is selected until a section header names one, so settings above the first header
    // are ignored.
    int player = -1;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A longer line is read in pieces of 511 characters, each treated as a line of its own,
        // since the next pass starts at the cut.
        if (end - start > 511) end = start + 511;
        const std::string line = binds_trim(text.substr(start, end - start));
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) continue;
            const std::string name = line.substr(1, close - 1);
            // Eight characters with a last digit of 1 to 4 are required: "input.p3" selects player
            // 2, counted from 0. Any other section gives -1, so a "key." line in it is not taken
            // for a player's.
            player = name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4' ? name[7] - '1' : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        const std::string key = binds_trim(line.substr(0, eq)), value = binds_trim(line.substr(eq + 1));
        if (key.compare(0, 4, "key.") == 0) {
            const int b = button_of(key.substr(4));
            // Text that is not a number reads as 0, the value players 3 and 4 have by default.
            if (b >= 0) s_key[player][b] = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        } else if (key.compare(0, 4, "pad.") == 0) {
            const int b = button_of(key.substr(4));
            if (b < 0) continue;
            GenPad& pad = s_pad[player][b];
            // Cleared first, so "none" or an unknown form unbinds the pad button instead of
            // keeping its default.
            pad = {0, 0, 0};
            if (value.compare(0, 7, "button:") == 0) {
                pad = {1, static_cast<int32_t>(std::strtol(value.c_str() + 7, nullptr, 10)), 0};
            } else if (value.compare(0, 5, "axis:") == 0) {
                // The sign follows the last colon: "axis:2:-" gives axis 2, direction -1. In
                // "axis:2" the last colon is the one before the number, no minus follows it, and
                // the direction is 1.
                const size_t last = value.rfind(':');
                const bool neg = last + 1 < value.size() && value[last + 1] == '-';
                pad = {2, static_cast<int32_t>(std::strtol(value.c_str() + 5, nullptr, 10)), neg ? -1 : 1};
            }
        }
    }
}

// Writes the forms gen_load_ini reads back: {2, 2, -1} becomes "axis:2:-", and a kind other than 1
// or 2 becomes "none".
static std::string pad_text(const GenPad& p)
{
    char t[32];
    if (p.kind == 1) std::snprintf(t, sizeof t, "button:%d", p.code);
    else if (p.kind == 2) std::snprintf(t, sizeof t, "axis:%d:%c", p.code, p.direction < 0 ? '-' : '+');
    else std::snprintf(t, sizeof t, "none");
    return t;
}

// Allows blanks around the name but demands the equals sign, so "key.A" does not match a line
// whose name merely begins with it.
static bool starts_with_key(const std::string& line, const std::string& key)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i < line.size() && line[i] == '=';
}

static void gen_write_player(const char* path, int player)
{
    const char* p = path_or_default(path);
    std::string text;
    if (binds_read_text(p, &text) == BINDS_READ_FAILED) return;   // see (2)
    std::vector<std::string> lines = binds_split_lines(text);
    // The name finds the old line in the file; the whole line replaces it or is added.
    std::vector<std::pair<std::string, std::string>> own;   // key, whole line
    char buf[128];
    for (int b = 0; b < 12; b++) {
        std::snprintf(buf, sizeof buf, "key.%s = %d", kGenKeyName[b], s_key[player][b]);
        own.push_back({std::string("key.") + kGenKeyName[b], buf});
    }
    for (int b = 0; b < 12; b++) {
        std::snprintf(buf, sizeof buf, "pad.%s = %s", kGenKeyName[b], pad_text(s_pad[player][b]).c_str());
        own.push_back({std::string("pad.") + kGenKeyName[b], buf});
    }
    char header[32];
    std::snprintf(header, sizeof header, "[input.p%d]", player + 1);
    // An index equal to the line count means the header was not found, which also holds for an
    // empty file. The first match ends the search, and text after the closing bracket does not
    // prevent it.
    size_t h = lines.size();
    for (size_t i = 0; i < lines.size() && h == lines.size(); i++)
        if (binds_trim(lines[i]).compare(0, std::strlen(header), header) == 0) h = i;
    if (h == lines.size()) {
        // Sets the new section apart with an empty line, unless the file is empty or already ends
        // in one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& o : own) lines.push_back(o.second);
    } else {
        for (const auto& o : own) {
            // Found anew for each setting, because an insertion below moves the end of the
            // section. It is the next line that opens with a bracket, or the end of the file.
            size_t end = h + 1;
            while (end < lines.size() && binds_trim(lines[end]).compare(0, 1, "[") != 0) end++;
            bool done = false;
            for (size_t i = h + 1; i < end && !done; i++)
                if (starts_with_key(lines[i], o.first)) lines[i] = o.second, done = true;
            if (done) continue;
            // A missing setting goes after the last line with text, so blank lines before the next
            // section stay there. With the header at 4, text up to 7 and a blank at 8, it is
            // inserted at 8. In an empty section it follows the header.
            size_t last = h;
            for (size_t i = h + 1; i < end; i++)
                if (!binds_trim(lines[i]).empty()) last = i;
            lines.insert(lines.begin() + static_cast<long>(last + 1), o.second);
        }
    }
    (void)binds_write_text(p, binds_join_lines(lines));
}

void mui_genesis_binds_init(const char* path)
{
    // The defaults come first because the loader touches only what the file names; they also stand
    // alone when the file is missing or unreadable.
    set_defaults();
    std::string text;
    if (binds_read_text(path_or_default(path), &text) == BINDS_READ_OK) gen_load_ini(text);
    s_init = true;
}

static bool ensure(const char* path, int player, int button)
{
    if (!s_init) mui_genesis_binds_init(path);
    return player >= 0 && player < 4 && button >= 0 && button < 12;
}

int32_t mui_genesis_binds_get_key(const char* path, int player, int button)
{
    return ensure(path, player, button) ? s_key[player][button] : 0;
}

int32_t mui_genesis_binds_get_pad(const char* path, int player, int button, int32_t* kind, int32_t* code, int32_t* direction)
{
    // Indexes out of range report kind 0 with zeros, the same as an unbound button. Each out
    // pointer may be null.
    GenPad pad{0, 0, 0};
    if (ensure(path, player, button)) pad = s_pad[player][button];
    if (kind != nullptr) *kind = pad.kind;
    if (code != nullptr) *code = pad.code;
    if (direction != nullptr) *direction = pad.direction;
    return pad.direction;
}

void mui_genesis_binds_set_key(const char* path, int player, int button, int32_t code)
{
    if (!ensure(path, player, button)) return;
    // Stored as given: no other button or player loses the code, so one key may serve several.
    s_key[player][button] = code;
    gen_write_player(path, player);
}

void mui_genesis_binds_set_pad(const char* path, int player, int button, int32_t kind, int32_t code, int32_t sign)
{
    if (!ensure(path, player, button)) return;
    // An axis takes only the sign, so -5 becomes -1 and 0 becomes 1; other kinds get 0. That is
    // also what the loader yields for a button or axis line.
    s_pad[player][button] = {kind, code, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

void mui_genesis_binds_reset(const char* path, int player)
{
    // Button 0 serves only to pass the range check. The load must come before the defaults are
    // set, or the next access would read the file over them.
    if (!ensure(path, player, 0)) return;
    for (int b = 0; b < 12; b++) {
        s_key[player][b] = player == 0 ? kGenDefaultKeyP1[b] : player == 1 ? kGenDefaultKeyP2[b] : 0;
        s_pad[player][b] = {1, kGenDefaultPad[b], 0};
    }
    // One write after the loop covers all 24 settings of this player.
    gen_write_player(path, player);
}
