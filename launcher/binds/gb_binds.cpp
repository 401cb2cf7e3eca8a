// gb_binds.cpp - the Game Boy profiles' keys in runtime_prefs.ini.
//
// Design notes
//  (1) A key serves one slot only: opening the file leaves a key held by
//      several slots in the one the player chose (a slot off its default),
//      else slot 0, else the lower action; binding a key takes it from
//      every other slot.
//  (2) The file is the runner's: only the sixteen "keyboard.<action>.<slot>"
//      lines are rewritten or appended, every other line kept; a file that
//      exists but cannot be read is never written. Memory keeps the change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binds/binds_io.h"
#include "binds/genesis_gb_binds.h"

// Keeps a table of key codes, two slots for each of eight actions, and mirrors it in a preferences
// file. The first call of any accessor loads it: defaults, then the file's lines over them, then
// the removal of shared keys. Getters answer from memory; a setter or reset changes memory first
// and then rewrites the file from the whole table. The table is not tied to a path: once it is
// loaded, the path of a later call serves only for writing.
static const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Indexed by action, in the order of the names above, then by slot. Code 0 means unbound, as in
// the second slot of "start". No code occurs twice, so the defaults pass through remove_duplicates
// unchanged.
static const uint32_t    kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

//---- state --------------------------------------------------------------------------------------------------
static uint32_t s_gb_binds[8][2];
static bool     s_gb_binds_init;

// Action 0, slot 1 gives "keyboard.up.1"; the loader and the writer both build their names here,
// so they agree. Callers pass indexes already in range.
static std::string gb_key(int action, int slot)
{
    char k[48];
    std::snprintf(k, sizeof k, "keyboard.%s.%d", kGbActionName[action], slot);
    return k;
}

// Changes only the slots the text names, so the caller must fill the table with defaults first.
static void gb_load_prefs(const std::string& text)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A longer line is taken in pieces of 255 characters: no line feed stands at the cut, so
        // the next pass starts right there.
        if (end - start > 255) end = start + 255;
        std::string line = text.substr(start, end - start);
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        size_t at = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
        line = line.substr(at);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = binds_trim(line.substr(0, eq)), value = binds_trim(line.substr(eq + 1));
        for (int a = 0; a < 8; a++)
            for (int s = 0; s < 2; s++) {
                if (key != gb_key(a, s)) continue;
                // "none" unbinds and "key:26" stores 26. Any other value, such as "key:" without a
                // digit after it, leaves the slot as it was.
                if (value == "none") s_gb_binds[a][s] = 0;
                else if (value.compare(0, 4, "key:") == 0 && value.size() > 4 && value[4] >= '0' && value[4] <= '9')
                    s_gb_binds[a][s] = static_cast<uint32_t>(std::strtoul(value.c_str() + 4, nullptr, 10));
            }
    }
}

// See (1): one slot keeps each key.
static void remove_duplicates(void)
{
    for (int a = 0; a < 8; a++)
        for (int s = 0; s < 2; s++) {
            const uint32_t code = s_gb_binds[a][s];
            if (code == 0) continue;
            int keep_a = -1, keep_s = -1, best = 99;
            for (int b = 0; b < 8; b++)
                for (int t = 0; t < 2; t++) {
                    if (s_gb_binds[b][t] != code) continue;
                    // The lowest rank keeps the key: 0 and 2 for slots 0 and 1 off their default,
                    // 4 and 6 for those on it. If the file gives 26 to slot 0 of "a", that slot
                    // ranks 0 and slot 1 of "up", whose default is 26, ranks 6 and is cleared. The
                    // strict comparison below leaves a tie to the lower action.
                    const int rank = (code != kGbDefaults[b][t] ? 0 : 4) + (t == 0 ? 0 : 2);
                    if (rank < best) best = rank, keep_a = b, keep_s = t;
                }
            for (int b = 0; b < 8; b++)
                for (int t = 0; t < 2; t++)
                    if (s_gb_binds[b][t] == code && !(b == keep_a && t == keep_s)) s_gb_binds[b][t] = 0;
        }
}

static void gb_write_prefs(const char* path)
{
    if (path == nullptr || path[0] == '\0') return;
    std::string text;
    // A missing file goes on with empty text, so all sixteen lines are appended to a new one.
    if (binds_read_text(path, &text) == BINDS_READ_FAILED) return;   // see (2)
    std::vector<std::string> lines = binds_split_lines(text);
    for (int a = 0; a < 8; a++)
        for (int s = 0; s < 2; s++) {
            const std::string key = gb_key(a, s);
            char line[64];
            if (s_gb_binds[a][s] != 0) std::snprintf(line, sizeof line, "%s=key:%u", key.c_str(), s_gb_binds[a][s]);
            else std::snprintf(line, sizeof line, "%s=none", key.c_str());
            bool done = false;
            for (std::string& l : lines) {
                size_t i = 0;
                while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) i++;
                // The name alone is not enough: an equals sign must follow it after optional
                // blanks, so a longer name that begins the same is not overwritten.
                if (l.compare(i, key.size(), key) != 0) continue;
                size_t j = i + key.size();
                while (j < l.size() && (l[j] == ' ' || l[j] == '\t')) j++;
                if (j < l.size() && l[j] == '=') {
                    l = line;
                    done = true;
                    break;
                }
            }
            if (!done) lines.push_back(line);
        }
    (void)binds_write_text(path, binds_join_lines(lines));
}

void mui_gb_binds_init(const char* path)
{
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    std::string text;
    if (path != nullptr && path[0] != '\0' && binds_read_text(path, &text) == BINDS_READ_OK) gb_load_prefs(text);
    // Must follow the load: a line in the file can give one slot a key that another still holds by
    // default. The result stays in memory until the next write.
    remove_duplicates();
    s_gb_binds_init = true;
}

// Loads the table on first use, then tells whether the indexes may be used on it; callers must not
// index it on false.
static bool ensure(const char* path, int action, int slot)
{
    if (!s_gb_binds_init) mui_gb_binds_init(path);
    return action >= 0 && action < 8 && slot >= 0 && slot < 2;
}

uint32_t mui_gb_binds_get_slot(const char* path, int action, int slot) { return ensure(path, action, slot) ? s_gb_binds[action][slot] : 0; }

void mui_gb_binds_set_slot(const char* path, int action, int slot, uint32_t code)
{
    // Code 0 is accepted and unbinds the slot; 512 and above change nothing, in memory or in the
    // file.
    if (!ensure(path, action, slot) || code >= 512) return;
    if (code != 0)
        for (int a = 0; a < 8; a++)
            for (int s = 0; s < 2; s++)
                if (s_gb_binds[a][s] == code) s_gb_binds[a][s] = 0;
    // Stored after the clearing loop, which would otherwise wipe it too. Giving 29 to slot 0 of
    // "up" empties slot 0 of "a" by default, and the replaced 82 is then bound nowhere.
    s_gb_binds[action][slot] = code;
    gb_write_prefs(path);
}

void mui_gb_binds_reset(const char* path)
{
    // Called for the load alone: with the flag still unset, the next getter would read the file
    // over the defaults restored here.
    ensure(path, 0, 0);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    gb_write_prefs(path);
}

uint32_t mui_gb_binds_get(const char* path, int action) { return mui_gb_binds_get_slot(path, action, 0); }
void     mui_gb_binds_set(const char* path, int action, uint32_t code) { mui_gb_binds_set_slot(path, action, 0, code); }
