// keybinds.cpp - the generic keyboard bindings file.
//
// The launcher writes it whole (the header and both players) through the
// bindings files' replacement; a failed write keeps the old file.
#include "binds/keybinds.h"

#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binds/binds_io.h"

// The position in this list is the button number used throughout: it indexes s_default_binds and
// both rows of s_binds, and the first twelve index kBits. The names are lower case because the
// loader lowers a key before comparing it.
static const char* const kButtons[16] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                         "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes by button number, 0 meaning unbound. s_binds starts with the same values, so on
// the first load a button without a line in the file keeps its default.
static const int32_t s_default_binds[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

//---- state --------------------------------------------------------------------------------------------------
static int32_t s_binds[2][16] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                                 {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
static char    s_ini_path[512] = "keybinds.ini";

// SDL's own key names are tried first, then the aliases for spellings such as "lshift" (225),
// whose SDL name is "Left Shift".
static int32_t code_of(const std::string& value)
{
    if (value.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    // The longest alias has nine characters, so the cut to 31 can't hide a match.
    const std::string low = binds_lower(value.substr(0, 31));
    static const struct {
        const char* name;
        int32_t     code;
    } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
                    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42}};
    for (const auto& a : kAliases)
        if (low == a.name) return a.code;
    // "None" and unknown names both end here: a misspelt key loads as unbound, not as the button's
    // default.
    return 0;
}

// The reverse of code_of for the file. The range check comes before the cast, and a code without
// an SDL name is written as "None", which loads back as 0.
static const char* name_of(int32_t code)
{
    const char* n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    return n != nullptr && n[0] != '\0' ? n : "None";
}

// The text is built from s_binds alone and nothing is carried over from the old file, so comments
// or extra lines added by hand are gone after a save.
static bool write_file(void)
{
    std::string out = "# Controller Keybinds\n"
                      "# Edit values to customize. Restart the game to apply.\n"
                      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                      "#\n"
                      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
                      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
                      "#\n"
                      "# Both players default to the same keys. Only a player whose Input\n"
                      "# source is Keyboard reads them, so this is not a conflict unless you\n"
                      "# put BOTH players on the keyboard -- rebind one if you do.\n"
                      "\n";
    char line[96];
    for (int p = 0; p < 2; p++) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int b = 0; b < 16; b++) {
            // Player 1's default for button 7 gives "select  = Right Shift"; the loader trims the
            // padding around the equals sign.
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtons[b], name_of(s_binds[p][b]));
            out += line;
        }
        out += "\n";
    }
    return binds_write_text(s_ini_path, out);
}

// Only the folder of the path counts: "/cfg/config.ini" leads to "/cfg/keybinds.ini". A null path,
// or one without a separator, gives keybinds.ini in the working directory.
void morvexui_keybinds_init(const char* path)
{
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    const char* back = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    // Takes whichever separator comes last, so paths mixing both kinds still split at the file
    // name.
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    // At the limit the folder part is 498 characters; with the 12 of "keybinds.ini" and the
    // terminator that makes 511, which fits the 512 bytes.
    if (sep != nullptr && sep - path <= 497) std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", static_cast<int>(sep - path + 1), path);
    else std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    std::string text;
    const BindsRead r = binds_read_text(s_ini_path, &text);
    if (r == BINDS_READ_MISSING) {
        if (write_file()) std::printf("[Keybinds] Wrote %s\n", s_ini_path);
        return;
    }
    // An existing file that can't be read is not replaced with defaults; the table in memory stays
    // as it was.
    if (r == BINDS_READ_FAILED) return;
    int player = -1;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > 255) end = start + 255;
        const std::string line = binds_trim(text.substr(start, end - start));
        // The newline is skipped only if the piece ended on one; after a cut at 255 characters
        // reading resumes at the very next character.
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // An unknown section sets -1, so its lines are skipped until a known player section
            // follows.
            player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        const std::string key = binds_lower(binds_trim(line.substr(0, eq)));
        for (int b = 0; b < 16; b++)
            if (key == kButtons[b]) s_binds[player][b] = code_of(binds_trim(line.substr(eq + 1)));
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

// Players are numbered from 1 here. Any number but 2 falls to the first table, so the index can't
// leave s_binds.
static int table_of(int player) { return player == 2 ? 1 : 0; }

int32_t morvexui_keybinds_get_button(int player, int button)
{
    return button >= 0 && button < 16 ? s_binds[table_of(player)][button] : 0;
}
// Changes memory only; morvexui_keybinds_save must follow for the file to change. The code isn't
// checked here, but its readers name_of and read_player check the range.
void morvexui_keybinds_set_button(int player, int button, int32_t code)
{
    if (button >= 0 && button < 16) s_binds[table_of(player)][button] = code;
}
void morvexui_keybinds_reset_player(int player) { std::memcpy(s_binds[table_of(player)], s_default_binds, sizeof s_default_binds); }
void morvexui_keybinds_save(void)
{
    if (write_file()) std::printf("[Keybinds] Wrote %s\n", s_ini_path);
}
// Hands out the live table, not a copy: later sets and resets show through the pointer.
const int32_t (*morvexui_keybinds_get(void))[16] { return s_binds; }
int         morvexui_keybinds_button_count(void) { return 16; }
const char* morvexui_keybinds_button_name(int button) { return button >= 0 && button < 16 ? kButtons[button] : "?"; }
const char* morvexui_keybinds_path(void) { return s_ini_path; }

uint32_t morvexui_keybinds_read_player(const uint8_t* state, int player)
{
    if (state == nullptr) return 0;
    // Bits by button: r 0x001, l 0x002, x 0x004, a 0x008, right 0x010, left 0x020, down 0x040, up 0x080,
    // start 0x100, select 0x200, y 0x400, b 0x800.
    static const uint32_t kBits[12] = {0x008, 0x800, 0x004, 0x400, 0x002, 0x001, 0x100, 0x200, 0x080, 0x040, 0x020, 0x010};
    uint32_t word = 0;
    // l2, r2, l3 and r3 have no bit in the word. With the defaults, holding X (27, button a) and
    // Return (40, start) gives 0x008 | 0x100 = 0x108.
    for (int b = 0; b < 12; b++) {
        const int32_t code = s_binds[table_of(player)][b];
        if (code > 0 && code < SDL_SCANCODE_COUNT && state[code] != 0) word |= kBits[b];
    }
    return word;
}
