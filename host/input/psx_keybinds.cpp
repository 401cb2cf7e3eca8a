// psx_keybinds.cpp - keyboard and mouse bindings of the 24 pad inputs for
// five players, and keybinds.ini.
//
// Design notes
//  (1) Reading a binding can clear its suppression flag: a suppressed control
//      reads released, and the first read that sees it released clears the
//      flag, so a key held while it was suppressed never reaches the game.
//  (2) The file's path is held whole as a path, never cut; a path the system
//      refuses (too long, a folder that cannot be read) is neither read nor
//      written, and an existing file that cannot be read is never replaced
//      by the defaults.
//  (3) The file is written through the atomic writer: a reader never sees a
//      half-written keybinds.ini.
//  (4) A key a held host chord owns (Alt+Return's Return, say) reads released
//      for the pad until it is let go, even after the modifier is: one key
//      press is the host's or the pad's, never both. Its flag is its own, not
//      the suppression of (1): the key press stays the host's, so its event
//      still reaches the host's keys (a suppressed control's event is
//      swallowed, which lost a full-screen toggle whenever the pad was read
//      between the key going down and its event being handled). The flag is
//      set from the keyboard state while the chord is held, and by the event
//      pump from the chord's own key event (psx_keybinds_hold_for_host): a
//      chord whose modifier is let go a moment before its key never shows in
//      the state, only in its event.
//  (5) A line whose input or key name is not understood is named on standard
//      error with its line number; an unknown key name leaves that input at
//      its default key (an unknown second key: no second key), so a typing
//      slip never leaves a button unbound without a word.
// Sections: state, reading a binding, queries, the tables, the file.
#include "input/psx_keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_scancode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/host_keymap.h"
#include "input/input_text.h"
#include "startup/host_paths.h"

//---- state ------------------------------------------------------------------------------------------
namespace {

struct KbInput {
    const char* name;
    const char* label;
    uint16_t    bit;          // the PS1 pad bit; 0 for the stick directions
    int32_t     default_code;
};
constexpr KbInput k_inputs[PSX_KB_INPUTS] = {
    {"up", "Up", 0x0010, 82},           {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},       {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27}, {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},   {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},           {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},            {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},   {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},     {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},     {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80}, {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},      {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},  {"rs_right", "R-Stick Right", 0, 0},
};
enum { KB_UP = 0, KB_DOWN = 1, KB_LEFT = 2, KB_RIGHT = 3, KB_LS_UP = 16, KB_LS_DOWN = 17, KB_LS_LEFT = 18,
       KB_LS_RIGHT = 19, KB_RS_UP = 20, KB_RS_DOWN = 21, KB_RS_LEFT = 22, KB_RS_RIGHT = 23 };
constexpr const char* k_mouse_names[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
constexpr size_t k_line_chars = 255;   // longer lines are cut
constexpr size_t k_name_chars = 31;    // a key name is looked up by its first 31 characters

struct KbState {
    int32_t binds[PSX_KB_PLAYERS][PSX_KB_INPUTS];
    int32_t alt_binds[PSX_KB_PLAYERS][PSX_KB_INPUTS];
    uint8_t suppressed[PSX_KB_PLAYERS][PSX_KB_CODES];
    uint8_t chord_held[PSX_KB_PLAYERS][PSX_KB_CODES];   // owned by a host chord, see (4)
    int32_t session_binds[PSX_KB_PLAYERS][PSX_KB_INPUTS];
    uint8_t session_active[PSX_KB_PLAYERS];
};
KbState s_kb;                         // the tables, see psx_keybinds_reset
std::filesystem::path s_ini_path;     // empty until psx_keybinds_init
bool s_ini_path_set;

const bool* sdl_keyboard(void) { return SDL_GetKeyboardState(nullptr); }
uint32_t sdl_mouse_buttons(void) { return SDL_GetMouseState(nullptr, nullptr); }
PsxKeybindsHostState s_host = {sdl_keyboard, sdl_mouse_buttons};

bool valid_player(int player) { return player >= 1 && player <= PSX_KB_PLAYERS; }
bool valid_index(int index) { return index >= 0 && index < PSX_KB_INPUTS; }

void set_defaults(int p)
{
    for (int i = 0; i < PSX_KB_INPUTS; i++) {
        s_kb.binds[p][i] = k_inputs[i].default_code;
        s_kb.alt_binds[p][i] = 0;
    }
}

// Builds the tables before main runs.
[[maybe_unused]] const bool s_kb_initialised = [] {
    psx_keybinds_reset();
    return true;
}();

}  // namespace

void psx_keybinds_reset(void)
{
    std::memset(&s_kb, 0, sizeof s_kb);
    for (int p = 0; p < PSX_KB_PLAYERS; p++) set_defaults(p);
    s_ini_path.clear();
    s_ini_path_set = false;
}

void psx_keybinds_set_host_state(const PsxKeybindsHostState* source)
{
    s_host = source != nullptr ? *source : PsxKeybindsHostState{sdl_keyboard, sdl_mouse_buttons};
}

const bool* psx_keybinds_keyboard_state(void) { return s_host.keyboard != nullptr ? s_host.keyboard() : nullptr; }

//---- reading a binding ------------------------------------------------------------------------------
namespace {

// One code for a player, with its suppression flag (see (1)).
bool code_held(const bool* state, uint32_t mouse, int p, int32_t code)
{
    const int32_t slot = code >= 0 && code < PSX_KB_CODES ? code : 0;
    uint8_t& flag = s_kb.suppressed[p][slot];
    bool down;
    if (code >= PSX_KB_MOUSE_FIRST && code <= PSX_KB_MOUSE_LAST) down = (mouse & SDL_BUTTON_MASK(code - 512)) != 0;
    else if (code >= 1 && code <= 511) {
        down = state != nullptr && state[code];
        uint8_t& chord = s_kb.chord_held[p][slot];   // see (4)
        if (down && host_keymap_chord_owns(state, code) != 0) chord = 1;
        if (chord != 0) {
            if (!down) chord = 0;
            return false;
        }
    } else if (code == 512) {
        flag = 0;
        return false;
    } else return false;
    if (flag != 0) {
        if (!down) flag = 0;
        return false;
    }
    return down;
}

bool input_held(const bool* state, uint32_t mouse, int p, int index)
{
    const bool session = s_kb.session_active[p] != 0;
    const int32_t primary = session ? s_kb.session_binds[p][index] : s_kb.binds[p][index];
    const bool a = code_held(state, mouse, p, primary);
    const bool b = !session && code_held(state, mouse, p, s_kb.alt_binds[p][index]);
    return a || b;
}

uint32_t mouse_now(void) { return s_host.mouse_buttons != nullptr ? s_host.mouse_buttons() : 0; }

}  // namespace

//---- queries ------------------------------------------------------------------------------------------
uint16_t psx_keybinds_pad_word(const bool* state, int player)
{
    if (state == nullptr || !valid_player(player)) return 0xFFFF;
    const uint32_t mouse = mouse_now();
    uint16_t word = 0xFFFF;
    for (int i = 0; i < PSX_KB_INPUTS; i++)
        if (k_inputs[i].bit != 0 && input_held(state, mouse, player - 1, i)) word &= static_cast<uint16_t>(~k_inputs[i].bit);
    return word;
}

void psx_keybinds_sticks(const bool* state, int player, uint8_t sticks[4])
{
    if (state == nullptr || !valid_player(player) || sticks == nullptr) return;
    const uint32_t mouse = mouse_now();
    const int p = player - 1;
    static const struct { int input, byte; uint8_t value; } k_rules[] = {
        {KB_LS_LEFT, 0, 0x00}, {KB_LS_RIGHT, 0, 0xFF}, {KB_LS_UP, 1, 0x00}, {KB_LS_DOWN, 1, 0xFF},
        {KB_RS_LEFT, 2, 0x00}, {KB_RS_RIGHT, 2, 0xFF}, {KB_RS_UP, 3, 0x00}, {KB_RS_DOWN, 3, 0xFF},
    };
    for (const auto& r : k_rules)   // in this order: later rules win
        if (input_held(state, mouse, p, r.input)) sticks[r.byte] = r.value;
}

int psx_keybinds_dpad_active(const bool* state, int player)
{
    if (state == nullptr || !valid_player(player)) return 0;
    const uint32_t mouse = mouse_now();
    for (int i : {KB_UP, KB_DOWN, KB_LEFT, KB_RIGHT})
        if (input_held(state, mouse, player - 1, i)) return 1;
    return 0;
}

void psx_keybinds_host_keys(const bool* state, bool* dest)
{
    if (dest == nullptr) return;
    if (state == nullptr) {
        std::memset(dest, 0, SDL_SCANCODE_COUNT * sizeof(bool));
        return;
    }
    for (int k = 0; k < SDL_SCANCODE_COUNT; k++) dest[k] = state[k] && (k == 0 || s_kb.suppressed[0][k] == 0);
}

void psx_keybinds_suppress_control(int player, int32_t code)
{
    if (valid_player(player) && code >= 1 && code < PSX_KB_CODES) s_kb.suppressed[player - 1][code] = 1;
}

void psx_keybinds_release_control(int player, int32_t code)
{
    if (valid_player(player) && code >= 1 && code < PSX_KB_CODES) s_kb.suppressed[player - 1][code] = 0;
}

void psx_keybinds_hold_for_host(int32_t code, bool held)
{
    if (code < 1 || code > 511) return;
    for (int p = 0; p < PSX_KB_PLAYERS; p++) s_kb.chord_held[p][code] = held ? 1 : 0;   // see (4)
}

int psx_keybinds_control_suppressed(int player, int32_t code)
{
    return valid_player(player) && code >= 1 && code < PSX_KB_CODES ? s_kb.suppressed[player - 1][code] : 0;
}

int psx_keybinds_code_bound(int player, int32_t code)
{
    if (!valid_player(player) || code < 1 || code >= PSX_KB_CODES) return 0;
    const int p = player - 1;
    for (int i = 0; i < PSX_KB_INPUTS; i++) {
        if (s_kb.session_active[p] != 0) {
            if (s_kb.session_binds[p][i] == code) return 1;
        } else if (s_kb.binds[p][i] == code || s_kb.alt_binds[p][i] == code) {
            return 1;
        }
    }
    return 0;
}

int psx_keybinds_set_session_player(int player, const int32_t codes[PSX_KB_INPUTS])
{
    if (!valid_player(player) || codes == nullptr) return 0;
    std::memcpy(s_kb.session_binds[player - 1], codes, sizeof s_kb.session_binds[0]);
    s_kb.session_active[player - 1] = 1;
    return 1;
}

void psx_keybinds_clear_session_players(void) { std::memset(s_kb.session_active, 0, sizeof s_kb.session_active); }

//---- the tables -------------------------------------------------------------------------------------
const int32_t (*psx_keybinds_get(void))[PSX_KB_INPUTS] { return s_kb.binds; }
int psx_keybinds_button_count(void) { return PSX_KB_INPUTS; }
const char* psx_keybinds_button_name(int index) { return valid_index(index) ? k_inputs[index].name : "?"; }
const char* psx_keybinds_button_label(int index) { return valid_index(index) ? k_inputs[index].label : "?"; }

int32_t psx_keybinds_get_button(int player, int index)
{
    return valid_player(player) && valid_index(index) ? s_kb.binds[player - 1][index] : 0;
}

int32_t psx_keybinds_get_button_alt(int player, int index)
{
    if (!valid_index(index)) return 0;
    return s_kb.alt_binds[valid_player(player) ? player - 1 : 0][index];
}

void psx_keybinds_set_button(int player, int index, int32_t code)
{
    if (!valid_player(player) || !valid_index(index)) return;
    const int p = player - 1;
    if (code != 0) {
        for (int i = 0; i < PSX_KB_INPUTS; i++) {
            if (i != index && s_kb.binds[p][i] == code) s_kb.binds[p][i] = 0;
            if (s_kb.alt_binds[p][i] == code) s_kb.alt_binds[p][i] = 0;
        }
    }
    s_kb.binds[p][index] = code;
}

void psx_keybinds_set_button_alt(int player, int index, int32_t code)
{
    if (!valid_index(index)) return;
    const int p = valid_player(player) ? player - 1 : 0;
    if (code != 0 && valid_player(player)) {
        for (int i = 0; i < PSX_KB_INPUTS; i++) {
            if (s_kb.binds[p][i] == code) s_kb.binds[p][i] = 0;
            if (i != index && s_kb.alt_binds[p][i] == code) s_kb.alt_binds[p][i] = 0;
        }
    }
    s_kb.alt_binds[p][index] = code;
}

void psx_keybinds_reset_player(int player)
{
    if (valid_player(player)) set_defaults(player - 1);
}

int32_t psx_keybinds_code_from_name(const char* name)
{
    if (name == nullptr) return 0;
    const std::string n(std::string_view(name).substr(0, k_name_chars));
    if (n.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(n.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(sc);
    static const struct { const char* name; int32_t code; } k_extra[] = {
        {"enter", 40}, {"return", 40}, {"tab", 43}, {"space", 44}, {"lshift", 225}, {"rshift", 229},
        {"lctrl", 224}, {"rctrl", 228}, {"lalt", 226}, {"ralt", 230}, {"backslash", 49}, {"escape", 41},
        {"esc", 41}, {"backspace", 42}, {"none", 0}, {"lmb", 513}, {"mouse left", 513}, {"mmb", 514},
        {"mouse middle", 514}, {"rmb", 515}, {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
    };
    for (const auto& e : k_extra)
        if (input_text_iequal(n, e.name)) return e.code;
    if (n.size() == 6 && input_text_iequal(n.substr(0, 5), "mouse") && n[5] >= '1' && n[5] <= '5')
        return PSX_KB_MOUSE_FIRST + (n[5] - '1');
    return 0;
}

//---- the file -----------------------------------------------------------------------------------------
namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The file a hint names (see psx_keybinds_init).
std::filesystem::path path_from_hint(const char* hint)
{
    if (hint == nullptr || hint[0] == '\0') return "keybinds.ini";
    std::string h(hint);
    if (!is_sep(h.back())) {
        std::error_code ec;
        const auto st = std::filesystem::status(h, ec);
        size_t last = h.size();
        while (last > 0 && !is_sep(h[last - 1])) last--;
        const bool dotted = h.find('.', last) != std::string::npos;
        // An existing folder is a folder; an existing file (a program without
        // an extension, say) is a file; otherwise the last component decides.
        const bool folder = std::filesystem::is_directory(st) ? true
                            : std::filesystem::exists(st)     ? false
                                                              : !dotted;
        if (folder) h += '/';
        else h.resize(last);   // the folder part with its separator, or nothing: the current folder
    }
    return std::filesystem::path(h + "keybinds.ini");
}

std::string code_name(int32_t code)
{
    if (code >= PSX_KB_MOUSE_FIRST && code <= PSX_KB_MOUSE_LAST) return k_mouse_names[code - PSX_KB_MOUSE_FIRST];
    if (code >= 1 && code <= 511) {
        const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (n != nullptr && n[0] != '\0') return n;
    }
    return "None";
}

std::string file_text(void)
{
    std::string t =
        "# Vandrosel Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
        "# Each input accepts an optional SECOND binding after a comma - both\n"
        "# assert the input:  cross = X, Mouse1\n"
        "#\n"
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
        "#\n"
        "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
        "\n";
    char line[128];
    for (int p = 0; p < PSX_KB_PLAYERS; p++) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        t += line;
        for (int i = 0; i < PSX_KB_INPUTS; i++) {
            const std::string primary = code_name(s_kb.binds[p][i]);
            if (s_kb.alt_binds[p][i] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", k_inputs[i].name, primary.c_str(),
                              code_name(s_kb.alt_binds[p][i]).c_str());
            else std::snprintf(line, sizeof line, "%-9s = %s\n", k_inputs[i].name, primary.c_str());
            t += line;
        }
        t += '\n';
    }
    return t;
}

void write_file(const std::filesystem::path& path)
{
    if (!psx::atomic_write_file(path, file_text(), nullptr)) return;   // see (3); silent on failure
    std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

// "[player<N>]" with N 1..5; -1 for any other header.
int header_player(std::string_view line)
{
    const size_t close = line.find(']');
    const std::string_view h = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (h.substr(0, 6) != "player" || h.size() == 6) return -1;
    int n = 0;
    for (char c : h.substr(6)) {
        if (c < '0' || c > '9' || n > 99) return -1;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= PSX_KB_PLAYERS ? n - 1 : -1;
}

int input_index(std::string_view name)
{
    for (int i = 0; i < PSX_KB_INPUTS; i++)
        if (name == k_inputs[i].name) return i;
    return -1;
}

// The code a value part names; false when the part is a name nothing knows
// (an empty part and "None" are understood: unbound).
bool code_of_part(std::string_view part, int32_t* code)
{
    *code = part.empty() ? 0 : psx_keybinds_code_from_name(std::string(part).c_str());
    return *code != 0 || part.empty() || input_text_iequal(part.substr(0, k_name_chars), "none");
}

// One "name = primary[, alternate]" line of a player's section, see (5).
void read_bind_line(int player, std::string_view line, size_t eq, int line_no)
{
    const std::string_view name = input_text_trim(line.substr(0, eq));
    const int index = input_index(input_text_lower(name));
    const char* file = s_ini_path.c_str();
    if (index < 0) {
        std::fprintf(stderr, "[Keybinds] %s line %d: \"%.*s\" is not a pad input; the line is ignored\n", file,
                     line_no, static_cast<int>(std::min<size_t>(name.size(), 64)), name.data());
        return;
    }
    const std::string_view value = input_text_trim(line.substr(eq + 1));
    const size_t comma = value.find(',');
    const std::string_view parts[2] = {input_text_trim(value.substr(0, comma)),
                                       comma == std::string_view::npos ? std::string_view()
                                                                       : input_text_trim(value.substr(comma + 1))};
    int32_t codes[2];
    for (int k = 0; k < 2; k++) {
        if (code_of_part(parts[k], &codes[k])) continue;
        codes[k] = k == 0 ? k_inputs[index].default_code : 0;
        const std::string keeps = k == 0 ? "keeps its default key " + code_name(codes[k]) : "gets no second key";
        std::fprintf(stderr, "[Keybinds] %s line %d: the key name \"%.*s\" is not understood; %s %s\n", file, line_no,
                     static_cast<int>(std::min<size_t>(parts[k].size(), 64)), parts[k].data(), k_inputs[index].name,
                     keeps.c_str());
    }
    s_kb.binds[player][index] = codes[0];
    s_kb.alt_binds[player][index] = codes[1];
}

}  // namespace

void psx_keybinds_init(const char* hint)
{
    s_ini_path = path_from_hint(hint);
    s_ini_path_set = true;
    int player = -1;   // the section's player, -1 before the first valid header
    int line_no = 0;
    const bool read = input_text_for_each_line(s_ini_path, k_line_chars, [&](std::string_view raw) {
        line_no++;
        const std::string_view line = input_text_trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            player = header_player(line);
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || player < 0) return;
        read_bind_line(player, line, eq, line_no);
    });
    if (!read) {
        if (input_text_file_missing(s_ini_path)) write_file(s_ini_path);   // see (2)
        return;
    }
    for (int p = 0; p < PSX_KB_PLAYERS; p++) {
        bool any = false;
        for (int i = 0; i < PSX_KB_INPUTS; i++) any |= s_kb.binds[p][i] != 0;
        if (!any)
            for (int i = 0; i < PSX_KB_INPUTS; i++) s_kb.binds[p][i] = k_inputs[i].default_code;
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

void psx_keybinds_save(void) { write_file(s_ini_path_set ? s_ini_path : std::filesystem::path("keybinds.ini")); }

const std::filesystem::path& psx_keybinds_path(void) { return s_ini_path; }
