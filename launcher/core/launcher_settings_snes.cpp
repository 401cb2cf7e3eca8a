// launcher_settings_snes.cpp - the settings file of the "SUPER NINTENDO"
// profile: 26 rows binding settings members to INI keys, and the reader.
//
// Design notes
//  (1) The rows are read and written in table order; a row whose gate (a
//      flag of the description) is 0 does not exist for that host.
//  (2) Text values are taken whole (a ";" or "#" is part of a path); every
//      other value is cut at its first "#" or ";" and must convert whole and
//      lie in the row's range, else the member keeps its value.
//  (3) A line longer than the 2,048-byte buffer is skipped with its rest: a
//      cut line would set a key from half a value.
//  (4) Saving writes only what changed since the start of the launcher, one
//      key at a time through the INI key writer, so every other line of the
//      host's file stays.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binds/launcher_ini_kv.h"
#include "core/launcher_ng_capi.h"
#include "core/launcher_text.h"

//---- the rows ---------------------------------------------------------------------------------------------
enum SnesValueKind { SNES_INT, SNES_SWITCH, SNES_OUTPUT, SNES_TEXT, SNES_ASPECT, SNES_VSYNC };

// Describes one value by its place in memory, which lets the reader and the writer share a single
// loop. Kinds other than SNES_TEXT are int32 members.
struct SnesSettingRow {
    const char*   section;
    const char*   key;
    size_t        member;   // offset in MorvexLauncherCSettings
    size_t        size;     // bytes of a text member
    long          gate;     // offset of an int32 flag in MorvexLauncherCGameInfo; -1 none
    // Decides the spelling in the file, for reading in convert and for writing in value_text; a
    // new kind needs a case in both.
    SnesValueKind kind;
    // Both ends are included. They limit numbers on reading and every non-text value on writing;
    // text rows leave them at 0.
    int           min, max;
};

#define SET(m) offsetof(MorvexLauncherCSettings, m)
// The cast to a signed type makes room for -1, since 0 is a valid offset and can't stand for "no
// gate".
#define GATE(m) static_cast<long>(offsetof(MorvexLauncherCGameInfo, m))
// The fixed size must follow the number of rows: too few rows would leave zeroed ones with null
// names. The "+ 4" and "+ 40" offsets reach the second player's element, an int32 or a 40-byte
// name.
static const SnesSettingRow kSnesRows[26] = {
    {"Graphics", "WindowScale", SET(window_scale), 0, -1, SNES_INT, 1, 8},
    {"Graphics", "Fullscreen", SET(fullscreen), 0, -1, SNES_INT, 0, 2},
    {"Graphics", "IgnoreAspectRatio", SET(ignore_aspect_ratio), 0, -1, SNES_SWITCH, 0, 1},
    {"Graphics", "LinearFiltering", SET(linear_filtering), 0, -1, SNES_SWITCH, 0, 1},
    {"Graphics", "OutputMethod", SET(output_method), 0, -1, SNES_OUTPUT, 0, 2},
    {"Graphics", "Shader", SET(shader_path), 512, GATE(shader_supported), SNES_TEXT, 0, 0},
    {"Graphics", "DisplayAspect", SET(display_aspect), 0, GATE(display_aspect_supported), SNES_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", SET(frame_blend), 0, GATE(frame_blend_supported), SNES_SWITCH, 0, 1},
    {"Graphics", "VSync", SET(vsync), 0, GATE(vsync_supported), SNES_VSYNC, 1, 3},
    {"Graphics", "Renderer", SET(renderer_id), 64, GATE(renderer_supported), SNES_TEXT, 0, 0},
    {"Sound", "EnableAudio", SET(audio_enabled), 0, -1, SNES_SWITCH, 0, 1},
    {"Sound", "AudioFreq", SET(audio_frequency), 0, -1, SNES_INT, 8000, 96000},
    {"Sound", "Volume", SET(volume), 0, -1, SNES_INT, 0, 100},
    {"Sound", "Msu1Enabled", SET(msu1_enabled), 0, GATE(msu1_supported), SNES_SWITCH, 0, 1},
    {"Sound", "Msu1Dir", SET(msu1_dir), 512, GATE(msu1_supported), SNES_TEXT, 0, 0},
    {"General", "SkipLauncher", SET(skip_launcher), 0, -1, SNES_SWITCH, 0, 1},
    {"General", "RunAhead", SET(run_ahead), 0, GATE(run_ahead_supported), SNES_INT, 0, 4},
    {"Rewind", "Enabled", SET(rewind_enabled), 0, GATE(rewind_supported), SNES_SWITCH, 0, 1},
    {"Rewind", "Depth", SET(rewind_depth), 0, GATE(rewind_supported), SNES_INT, 1, 600},
    {"Rewind", "Interval", SET(rewind_interval), 0, GATE(rewind_supported), SNES_INT, 1, 60},
    {"Controller", "SourceP1", SET(player_source), 0, -1, SNES_INT, 0, 2},
    {"Controller", "SourceP2", SET(player_source) + 4, 0, -1, SNES_INT, 0, 2},
    {"GamepadMap", "Deadzone", SET(deadzone), 0, -1, SNES_INT, 0, 100},
    {"GamepadMap", "DeadzoneP2", SET(deadzone) + 4, 0, -1, SNES_INT, 0, 100},
    {"Controller", "GuidP1", SET(player_pad_name), 40, -1, SNES_TEXT, 0, 0},
    {"Controller", "GuidP2", SET(player_pad_name) + 40, 40, -1, SNES_TEXT, 0, 0},
};
#undef SET
#undef GATE

// Reads the flag by its offset, so info must not be null for a gated row; the reader and the
// writer check launcher_settings_supported first.
static bool row_offered(const SnesSettingRow& row, const MorvexLauncherCGameInfo* info)
{
    if (row.gate < 0) return true;
    int32_t flag = 0;
    std::memcpy(&flag, reinterpret_cast<const char*>(info) + row.gate, sizeof flag);
    return flag != 0;
}

//---- value conversion, see (2) ----------------------------------------------------------------------------
static char* trim(char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == '\v') ++s;
    // Works in place: the returned pointer lies inside the caller's buffer, and the trailing
    // blanks are overwritten. A text of blanks only gives an empty string, and n > 0 stops the
    // loop from stepping before its start.
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' ||
                     s[n - 1] == '\f' || s[n - 1] == '\v'))
        s[--n] = '\0';
    return s;
}

// A whole base-10 integer in min..max.
static bool parse_int(const char* text, int min, int max, int* out)
{
    // An empty value such as "Volume =" is refused instead of being read as 0.
    if (text[0] == '\0') return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The *end test refuses trailing text, as in "48000Hz". An overflowing number comes back from
    // strtol as the limit of long, which lies outside each row's range, so it is refused too.
    if (end == text || *end != '\0' || v < min || v > max) return false;
    *out = static_cast<int>(v);
    return true;
}

// On false, *out is untouched and the caller keeps the setting's old value. The "return *out = 1,
// true" form uses the comma operator: it assigns first, then returns true.
static bool convert(const SnesSettingRow& row, const char* v, int* out)
{
    switch (row.kind) {
    case SNES_SWITCH:
        if (launcher_streq_ci(v, "true")) return *out = 1, true;
        if (launcher_streq_ci(v, "false")) return *out = 0, true;
        // Switches also take the numbers 0 and 1, through the row's range.
        return parse_int(v, row.min, row.max, out);
    // Names only: a number such as "2" is refused here.
    case SNES_OUTPUT:
        if (launcher_streq_ci(v, "SDL")) return *out = 0, true;
        if (launcher_streq_ci(v, "SDL-Software")) return *out = 1, true;
        if (launcher_streq_ci(v, "OpenGL")) return *out = 2, true;
        return false;
    // The stored values are 1 on, 2 off and 3 adaptive, so "0" in the file becomes 2 in memory and
    // value_text turns 2 back into "0".
    case SNES_VSYNC:
        if (launcher_streq_ci(v, "1") || launcher_streq_ci(v, "true")) return *out = 1, true;
        if (launcher_streq_ci(v, "0") || launcher_streq_ci(v, "false")) return *out = 2, true;
        if (launcher_streq_ci(v, "adaptive")) return *out = 3, true;
        return false;
    // Each ratio has three spellings; the writer uses only the first, so "CRT" is read as 0 and
    // would be written as "4:3".
    case SNES_ASPECT:
        if (launcher_streq_ci(v, "4:3") || launcher_streq_ci(v, "CRT") || launcher_streq_ci(v, "0")) return *out = 0, true;
        if (launcher_streq_ci(v, "8:7") || launcher_streq_ci(v, "SquarePixels") || launcher_streq_ci(v, "1"))
            return *out = 1, true;
        if (launcher_streq_ci(v, "1:1") || launcher_streq_ci(v, "SquareFrame") || launcher_streq_ci(v, "2"))
            return *out = 2, true;
        return false;
    case SNES_INT: return parse_int(v, row.min, row.max, out);
    // apply_line copies text before it gets this far.
    case SNES_TEXT: return false;
    }
    return false;
}

// Finds the row for one key and stores its value. Unknown keys, and keys whose gate is closed,
// fall out of the loop without effect. A key repeated in the file is applied again, so its last
// valid value stands.
static void apply_line(MorvexLauncherCSettings* s, const MorvexLauncherCGameInfo* info, const char* section,
                       char* key, char* value)
{
    for (const SnesSettingRow& row : kSnesRows) {
        if (!launcher_streq_ci(row.section, section) || !launcher_streq_ci(row.key, key) || !row_offered(row, info))
            continue;
        char* member = reinterpret_cast<char*>(s) + row.member;
        if (row.kind == SNES_TEXT) {
            const size_t n = std::strlen(value);
            // The terminator must fit as well: a 512-byte member takes at most 511 characters. A
            // longer text is dropped whole, because a cut path would name another file.
            if (n < row.size) std::memcpy(member, value, n + 1);
            return;
        }
        // Cut before trimming, so the blank ahead of the remark goes too: "48000 ; Hz" becomes
        // "48000 " and then "48000".
        value[std::strcspn(value, "#;")] = '\0';
        int v = 0;
        if (convert(row, trim(value), &v)) {
            // Goes through an int32 of exactly the member's width, so the copy can't touch the
            // neighbouring setting.
            const int32_t stored = v;
            std::memcpy(member, &stored, sizeof stored);
        }
        return;
    }
}

//---- the reader -------------------------------------------------------------------------------------------
void launcher_settings_load(MorvexLauncherCSettings* settings, const MorvexLauncherCGameInfo* info)
{
    // The members should already hold their defaults: the reader changes only what the file sets
    // validly, and a file that can't be opened changes nothing.
    if (settings == nullptr || launcher_settings_supported(info) == 0) return;
    // Binary mode leaves a carriage return at the end of Windows lines; trim removes it. An empty
    // path means config.ini in the working directory.
    std::FILE* f = std::fopen(launcher_empty(info->config_path) ? "config.ini" : info->config_path, "rb");
    if (f == nullptr) return;
    char line[2048];
    char section[64] = "";
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const size_t len = std::strlen(line);
        // The feof test lets a last line without a newline through, which would otherwise look
        // like one that was too long.
        if (len > 0 && line[len - 1] != '\n' && !std::feof(f)) {   // too long, see (3)
            // An int, not a char, so that EOF can be told from a byte of the file.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
            continue;
        }
        char* t = trim(line);
        if (t[0] == '\0' || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            char* close = std::strchr(t, ']');
            if (close == nullptr) {
                // After a heading without its bracket, such as "[Sound", the section name is
                // cleared. Its keys then match no row, instead of being applied to the section
                // before.
                section[0] = '\0';
                continue;
            }
            *close = '\0';
            launcher_copy(section, trim(t + 1));
            continue;
        }
        // Only the first "=" splits the line, so a path may contain further ones.
        char* eq = std::strchr(t, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        // Key and value are trimmed separately, since blanks may stand on either side of the "=".
        apply_line(settings, info, section, trim(t), trim(eq + 1));
    }
    std::fclose(f);
}

//---- the writer, see (4) ----------------------------------------------------------------------------------------
static const char* value_text(const SnesSettingRow& row, int v, char* buf, size_t size)
{
    // The reverse of convert: what is written here must be read back to the same number. The
    // result is either a constant string or buf, so it is valid only as long as the caller's
    // buffer.
    switch (row.kind) {
    case SNES_OUTPUT: return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case SNES_VSYNC: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    case SNES_ASPECT: return v == 1 ? "8:7" : v == 2 ? "1:1" : "4:3";
    default: std::snprintf(buf, size, "%d", v); return buf;
    }
}

// Compares two copies of the settings row by row. at_start must be the state from before the
// user's changes, or a changed value would look unchanged and not be written.
void launcher_settings_save(const MorvexLauncherCSettings* current, const MorvexLauncherCSettings* at_start,
                            const MorvexLauncherCGameInfo* info)
{
    if (current == nullptr || at_start == nullptr || launcher_settings_supported(info) == 0) return;
    const char* path = launcher_empty(info->config_path) ? "config.ini" : info->config_path;
    for (const SnesSettingRow& row : kSnesRows) {
        if (!row_offered(row, info)) continue;
        const char* now = reinterpret_cast<const char*>(current) + row.member;
        const char* then = reinterpret_cast<const char*>(at_start) + row.member;
        if (row.kind == SNES_TEXT) {
            // Both texts must end inside their member before strcmp and strpbrk may run over them;
            // a row without a terminator is skipped.
            if (memchr(now, '\0', row.size) == nullptr || memchr(then, '\0', row.size) == nullptr) continue;
            // A line break inside the text would split the entry and put its rest on a line of its
            // own.
            if (std::strcmp(now, then) == 0 || std::strpbrk(now, "\r\n") != nullptr) continue;
            launcher_ini_kv_write(path, row.section, row.key, now);
            continue;
        }
        int32_t v = 0, v0 = 0;
        std::memcpy(&v, now, sizeof v);
        std::memcpy(&v0, then, sizeof v0);
        // A value out of range is not written, which also keeps value_text's last branches from
        // naming a number they don't stand for. Example: volume going from 80 to 90 writes "90",
        // while 120 leaves the file's old entry.
        if (v == v0 || v < row.min || v > row.max) continue;
        // Sixteen bytes are ample: the largest number a row allows is 96000.
        char buf[16];
        launcher_ini_kv_write(path, row.section, row.key, value_text(row, v, buf, sizeof buf));
    }
    // The player's source is also written as a second key in another section, "true" only for
    // source 2. Changing player one from 1 to 2 writes SourceP1 as 2 and EnableGamepad1 as true.
    // No row reads these two keys back, so on loading SourceP1 and SourceP2 decide.
    for (int p = 0; p < 2; p++)
        if (current->player_source[p] != at_start->player_source[p])
            launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  current->player_source[p] == 2 ? "true" : "false");
}
