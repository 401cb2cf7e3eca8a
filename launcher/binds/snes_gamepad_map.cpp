// snes_gamepad_map.cpp - the SNES gamepad map of config.ini.
#include "binds/snes_gamepad_map.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "binds/binds_io.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_ini_kv.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"

// Keeps each player's SNES gamepad mapping as one comma-separated line of twelve tokens in the
// GamepadMap section of the config file. The position in that line decides which control a token
// belongs to, and this table gives both the order and the defaults. No mapping is cached: a change
// reads the whole line, replaces one token and writes the line back, then refreshes the label in
// the model.
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Indexed by UI row, giving the position in the config line: row 4 goes to position 6 (default B),
// while rows 10 and 11 go to 5 (Start) and 4 (Back).
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

static std::string strip(const std::string& s)
{
    // The carriage return is dropped only at the end, where cutting a CRLF file at the newline
    // leaves it.
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

void snes_gamepad_read_config_order(int player, char tokens[12][48])
{
    // Defaults go in first, so an unreadable file, a missing key or a short list still leaves all
    // twelve tokens set.
    for (int i = 0; i < 12; i++) launcher_copy(tokens[i], 48, kSnesGamepadDefaultControls[i]);
    std::string text;
    if (binds_read_text(launcher_binds_config_path(), &text) != BINDS_READ_OK) return;
    const char* wanted = player == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = strip(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_map = launcher_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                       "GamepadMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos || !launcher_streq_ci(strip(line.substr(0, eq)).c_str(), wanted)) continue;
        std::string value = line.substr(eq + 1);
        // Cut before splitting, so a comma inside a trailing remark cannot start another token.
        value = value.substr(0, value.find('#'));
        size_t from = 0;
        // "A, B" replaces positions 0 and 1 and leaves 2 to 11 at their defaults. An empty item
        // between commas is stored as an empty token, meaning unbound, and items past the twelfth
        // are ignored.
        for (int i = 0; i < 12; i++) {
            const size_t comma = value.find(',', from);
            launcher_copy(tokens[i], 48, strip(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from)).c_str());
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // The first matching key wins; later duplicates are not read.
        return;
    }
}

void snes_gamepad_write_config_order(int player, const char tokens[12][48])
{
    std::string joined;
    for (int i = 0; i < 12; i++) joined += (i > 0 ? ", " : "") + std::string(tokens[i]);
    if (joined.size() > 767) joined.resize(767);
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", player == 1 ? "ControlsP2" : "Controls",
                          joined.c_str());
}

void snes_gamepad_reset_player(int player)
{
    char tokens[12][48];
    for (int i = 0; i < 12; i++) launcher_copy(tokens[i], 48, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player, tokens);
}

// Returns null when the input has no token, which callers must keep apart from the empty token
// that unbinds. Button codes index the table, so 9 gives Lb. Of the axes, only 4 and 5, the
// triggers, are accepted, and only in the positive direction.
const char* snes_gamepad_token_for(int kind, int code, int direction)
{
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back",   "Guide",    "Start",   "L3",
                                             "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    if (kind == 1) return code >= 0 && code < 15 ? kButtons[code] : nullptr;
    if (kind == 2 && direction > 0) return code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
    return nullptr;
}

void snes_gamepad_label(const char* token, char out[32])
{
    if (token == nullptr || token[0] == '\0') {
        launcher_copy(out, 32, "(unbound)");
        return;
    }
    static const struct {
        const char* token;
        const char* label;
    } kLabels[] = {{"L1", "L1"},     {"Lb", "L1"},       {"L2", "L2"},       {"L3", "L3"},         {"R1", "R1"},
                   {"Rb", "R1"},     {"R2", "R2"},       {"R3", "R3"},       {"Back", "Back"},     {"Guide", "Guide"},
                   {"Start", "Start"}, {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}};
    for (const auto& l : kLabels)
        if (launcher_streq_ci(token, l.token)) {
            launcher_copy(out, 32, l.label);
            return;
        }
    // An unlisted token is shown as written, shortened to fit the 32-byte buffer.
    launcher_copy(out, 32, token);
}

void snes_gamepad_set_button(LauncherModel* m, int player, int row, int kind, int code, int direction)
{
    if (player < 0 || player > 1 || row < 0 || row > 11) return;
    const char* token = kind == 0 ? "" : snes_gamepad_token_for(kind, code, direction);
    // An input without a token leaves both the file and the label as they were.
    if (token == nullptr) return;
    char tokens[12][48];
    snes_gamepad_read_config_order(player, tokens);
    // The file position comes from the table, but the label below is indexed by the UI row itself.
    // Row 4 with button code 1 writes "B" at position 6 and labels row 4.
    launcher_copy(tokens[kSnesUiToGamepadConfig[row]], 48, token);
    snes_gamepad_write_config_order(player, tokens);
    if (m != nullptr) snes_gamepad_label(token, m->pad_label[player][row]);
}
