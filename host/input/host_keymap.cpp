// host_keymap.cpp - the keyboard keys of the host's own actions, from the
// [KeyMap] section of config.ini.
//
// Design notes
//  (1) An action the file names loses its earlier bindings even when none of
//      the new keys is valid; such an action stays unbound (explicitly, so
//      the defaults do not come back and its label is empty).
//  (2) Modifiers compare reduced to shift, ctrl and alt, either side of the
//      keyboard alike; GUI, num lock, caps lock and the rest are ignored.
//  (3) A held chord (a binding with modifiers, its key down with exactly its
//      modifiers) owns its key and its held modifier keys: the pad readers
//      ask host_keymap_chord_owns and leave such keys to the host, so
//      Alt+Return never also presses the pad button bound to Return. The
//      keyboard state answers while the chord is held, however the frame
//      orders events and pad samples; a chord whose modifier is let go a
//      moment before its key shows only in its key event, which
//      host_keymap_event_is_chord recognises for the event pump.
// Sections: state, the file, queries, chords.
#include "input/host_keymap.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "input/input_text.h"

//---- state ------------------------------------------------------------------------------------------
namespace {

constexpr int32_t k_shift = 0x0003, k_ctrl = 0x00C0, k_alt = 0x0300;
constexpr size_t k_line_chars = 511;
constexpr size_t k_value_chars = 255;

struct HostKeyAction {
    HostKeyBinding bindings[HOST_KEY_MAX_BINDINGS];
    int32_t        count;
    int32_t        explicitly_unbound;
};
HostKeyAction s_actions[HOST_KEY_ACTIONS];

constexpr const char* k_action_names[HOST_KEY_ACTIONS] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind",
    "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher",
};

struct DefaultBindings {
    int            count;
    HostKeyBinding b[2];
};
constexpr DefaultBindings k_defaults[HOST_KEY_ACTIONS] = {
    {2, {{13, 40, k_alt}, {0x66, 9, k_ctrl}}},   // Alt+Return, Ctrl+F
    {1, {{9, 43, 0}}},                            // Tab
    {1, {{0x40000057, 87, 0}}},                   // Keypad +
    {1, {{0x40000056, 86, 0}}},                   // Keypad -
    {1, {{0x66, 9, 0}}},                          // F
    {1, {{0x40000041, 65, 0}}},                   // F8
    {1, {{0x40000040, 64, 0}}},                   // F7
    {1, {{0x4000003F, 63, 0}}},                   // F6
    {1, {{0x40000042, 66, 0}}},                   // F9
    {1, {{0x6D, 16, k_ctrl}}},                    // Ctrl+M
    {2, {{0x6C, 15, k_ctrl}, {0x40000043, 67, 0}}},   // Ctrl+L, F10
};

bool valid_action(int a) { return a >= 0 && a < HOST_KEY_ACTIONS; }

int32_t reduce_mods(int32_t m)
{
    return ((m & k_shift) != 0 ? k_shift : 0) | ((m & k_ctrl) != 0 ? k_ctrl : 0) | ((m & k_alt) != 0 ? k_alt : 0);
}

}  // namespace

void host_keymap_reset(void) { std::memset(s_actions, 0, sizeof s_actions); }

//---- the file -----------------------------------------------------------------------------------------
namespace {

std::string_view trim_keymap(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One piece of a value: "Ctrl+Shift+Tab", "F11", "(unbound)".
void add_piece(HostKeyAction& a, std::string_view piece)
{
    piece = trim_keymap(piece);
    if (piece.empty() || input_text_iequal(piece, "(unbound)") || input_text_iequal(piece, "None")) return;
    int32_t mods = 0;
    for (bool more = true; more;) {
        more = false;
        static const struct { const char* prefix; int32_t bits; } k_prefixes[] = {
            {"shift+", k_shift}, {"ctrl+", k_ctrl}, {"alt+", k_alt}};
        for (const auto& p : k_prefixes) {
            const size_t n = std::strlen(p.prefix);
            if (piece.size() >= n && input_text_iequal(piece.substr(0, n), p.prefix)) {
                mods |= p.bits;
                piece.remove_prefix(n);
                more = true;
            }
        }
    }
    const std::string name(trim_keymap(piece));
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    if (a.count >= HOST_KEY_MAX_BINDINGS) return;   // a fifth key and later are dropped
    a.bindings[a.count++] = {static_cast<int32_t>(key), static_cast<int32_t>(SDL_GetScancodeFromName(name.c_str())),
                             mods};
}

void read_line(std::string_view raw, bool* in_section)
{
    size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) i++;
    const std::string_view line = raw.substr(i);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
        const size_t close = line.find(']');
        const std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        *in_section = input_text_iequal(name, "KeyMap");
        return;
    }
    if (!*in_section) return;   // the file is shared with other host settings
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = trim_keymap(line.substr(0, eq));
    int action = -1;
    for (int k = 0; k < HOST_KEY_ACTIONS; k++)
        if (input_text_iequal(name, k_action_names[k])) action = k;
    if (action < 0) return;
    HostKeyAction& a = s_actions[action];
    a.count = 0;   // see (1)
    std::string_view value = trim_keymap(line.substr(eq + 1)).substr(0, k_value_chars);
    for (;;) {
        const size_t comma = value.find(',');
        add_piece(a, value.substr(0, comma));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    if (a.count == 0) a.explicitly_unbound = 1;
}

}  // namespace

void host_keymap_load(const char* config_ini_path)
{
    host_keymap_reset();
    if (config_ini_path != nullptr && config_ini_path[0] != '\0') {
        bool in_section = false;
        input_text_for_each_line(config_ini_path, k_line_chars, [&](std::string_view l) { read_line(l, &in_section); });
    }
    for (int k = 0; k < HOST_KEY_ACTIONS; k++) {
        HostKeyAction& a = s_actions[k];
        if (a.count != 0 || a.explicitly_unbound != 0) continue;
        for (int j = 0; j < k_defaults[k].count; j++) a.bindings[j] = k_defaults[k].b[j];
        a.count = k_defaults[k].count;
    }
}

//---- queries ------------------------------------------------------------------------------------------
int host_keymap_match_event(int action, int32_t key, int32_t scancode, int32_t mods)
{
    if (!valid_action(action)) return 0;
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const HostKeyBinding& b = a.bindings[i];
        if ((key == b.key || (scancode > 0 && scancode == b.scancode)) && reduce_mods(mods) == reduce_mods(b.mods))
            return 1;
    }
    return 0;
}

int host_keymap_match(int action, int32_t key, int32_t mods) { return host_keymap_match_event(action, key, 0, mods); }

int host_keymap_down(int action, const bool* state, int32_t mods)
{
    if (!valid_action(action) || state == nullptr) return 0;
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const HostKeyBinding& b = a.bindings[i];
        if (b.scancode >= 1 && b.scancode <= 511 && state[b.scancode] && reduce_mods(mods) == reduce_mods(b.mods))
            return 1;
    }
    return 0;
}

namespace {

// A one-character punctuation key name as a word, null for any other name.
const char* punctuation_word(const char* name)
{
    if (name[0] == '\0' || name[1] != '\0') return nullptr;
    switch (name[0]) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

const char* host_keymap_label(int action, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return "";
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const HostKeyAction& a = s_actions[action];
    if (a.count == 0) {
        const char* fallback = nullptr;
        if (a.explicitly_unbound == 0 && action == HOST_KEY_REWIND) fallback = "F8";
        if (a.explicitly_unbound == 0 && action == HOST_KEY_SAVE_STATE_MENU) fallback = "F7";
        if (fallback != nullptr) std::snprintf(buf, size, "%s", fallback);
        return buf;
    }
    const HostKeyBinding& b = a.bindings[0];
    std::string text;
    if ((b.mods & k_ctrl) != 0) text += "Ctrl+";
    if ((b.mods & k_alt) != 0) text += "Alt+";
    if ((b.mods & k_shift) != 0) text += "Shift+";
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(b.key));
    if (name == nullptr || name[0] == '\0') name = "?";
    if (const char* word = punctuation_word(name)) name = word;
    for (const char* c = name; *c != '\0'; c++) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u >= 'a' && u <= 'z') text += static_cast<char>(u - 'a' + 'A');
        else if (u >= ' ' && u <= 'Z') text += static_cast<char>(u);
        else text += '?';
    }
    std::snprintf(buf, size, "%s", text.c_str());
    return buf;
}

const HostKeyBinding* host_keymap_bindings(int action, int* count)
{
    if (!valid_action(action)) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = s_actions[action].count;
    return s_actions[action].bindings;
}

//---- chords -------------------------------------------------------------------------------------------
namespace {

constexpr int32_t k_sc_lctrl = 224, k_sc_lshift = 225, k_sc_lalt = 226, k_sc_rctrl = 228, k_sc_rshift = 229,
                  k_sc_ralt = 230;
constexpr int32_t k_sc_c = 6;   // the disc action's fixed Ctrl+C

// The modifier a scancode is, reduced; 0 for any other key.
int32_t modifier_of(int32_t sc)
{
    if (sc == k_sc_lshift || sc == k_sc_rshift) return k_shift;
    if (sc == k_sc_lctrl || sc == k_sc_rctrl) return k_ctrl;
    if (sc == k_sc_lalt || sc == k_sc_ralt) return k_alt;
    return 0;
}

int32_t held_mods(const bool* state)
{
    int32_t m = 0;
    for (int32_t sc : {k_sc_lctrl, k_sc_lshift, k_sc_lalt, k_sc_rctrl, k_sc_rshift, k_sc_ralt})
        if (state[sc]) m |= modifier_of(sc);
    return m;
}

// Whether the chord (key scancode, reduced mods) is held and owns sc, see (3).
bool chord_owns(const bool* state, int32_t held, int32_t chord_sc, int32_t chord_mods, int32_t sc)
{
    chord_mods = reduce_mods(chord_mods);
    if (chord_mods == 0 || chord_sc < 1 || chord_sc > 511 || !state[chord_sc] || chord_mods != held) return false;
    return sc == chord_sc || (modifier_of(sc) & chord_mods) != 0;
}

}  // namespace

int host_keymap_chord_owns(const bool* state, int32_t scancode)
{
    if (state == nullptr || scancode < 1 || scancode > 511 || !state[scancode]) return 0;
    const int32_t held = held_mods(state);
    if (held == 0) return 0;
    if (chord_owns(state, held, k_sc_c, k_ctrl, scancode)) return 1;
    for (const HostKeyAction& a : s_actions)
        for (int i = 0; i < a.count; i++)
            if (chord_owns(state, held, a.bindings[i].scancode, a.bindings[i].mods, scancode)) return 1;
    return 0;
}

int host_keymap_event_is_chord(int32_t key, int32_t scancode, int32_t mods)
{
    const int32_t held = reduce_mods(mods);
    if (held == 0) return 0;
    if (held == k_ctrl && (key == SDLK_C || scancode == k_sc_c)) return 1;
    for (const HostKeyAction& a : s_actions)
        for (int i = 0; i < a.count; i++) {
            const HostKeyBinding& b = a.bindings[i];
            if ((key == b.key || (scancode > 0 && scancode == b.scancode)) && reduce_mods(b.mods) == held) return 1;
        }
    return 0;
}

int host_keymap_binding_is_plain(int action, int32_t key, int32_t scancode)
{
    if (!valid_action(action)) return 0;
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const HostKeyBinding& b = a.bindings[i];
        if ((key == b.key || (scancode > 0 && scancode == b.scancode)) && reduce_mods(b.mods) == 0) return 1;
    }
    return 0;
}
