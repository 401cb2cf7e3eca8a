// keymap.cpp - the host's in-game hotkeys in config.ini's "KeyMap" section:
// reading them into the model's labels, binding one, and the host shortcuts
// that are hotkeys.
//
// A value is the held modifiers in the order "Ctrl+", "Alt+", "Shift+",
// then SDL's name of the key; "None" unbinds. The game reads the same
// section for its hotkeys.
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binds/binds_io.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_ini_kv.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"

// The position is the hotkey's index, shared with kHotkeyDef, the model's hotkey_label and the
// numbers in kShortcutHotkeys, so a reordering must change all of them together.
const char* const kHotkeyKey[18] = {
    "Fullscreen",   "Reset",     "Pause",       "PauseDimmed",   "Turbo",     "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown",  "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",  "SolarLive", "Rewind",      "SaveStateMenu", "OpenLauncher", "TurboToggle",
};
const char* const kHotkeyDef[18] = {"Alt+Return", "Ctrl+R",   "Shift+P", "P", "Tab", "",   "",       "Keypad +", "Keypad -",
                                    "F",          "R",        "",        "",  "",    "F8", "F7", "Ctrl+L", "F9"};

// The carriage return is dropped at the end only, which handles files with Windows line endings; a
// blank string comes back empty.
static std::string strip(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

void launcher_binds_read_keymap(LauncherModel* m)
{
    if (m == nullptr) return;
    // Defaults go in first, so a missing or unreadable file, or one without a line for a hotkey,
    // leaves a usable label.
    for (int i = 0; i < 18; i++) launcher_copy(m->hotkey_label[i], kHotkeyDef[i]);
    std::string text;
    if (binds_read_text(launcher_binds_config_path(), &text) != BINDS_READ_OK) return;
    bool in_map = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = strip(text.substr(start, end - start));
        // On a last line without a newline this is one past the size, which still ends the loop.
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Each section header sets the flag anew, so leaving KeyMap stops the matching and a
            // second KeyMap section resumes it; for repeated keys the last line wins.
            in_map = launcher_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                       "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos) continue;
        const std::string key = strip(line.substr(0, eq));
        std::string value = strip(line.substr(eq + 1));
        // Cuts a trailing comment: "Ctrl+R # restart" becomes "Ctrl+R". Without a hash the whole
        // value is kept.
        value = strip(value.substr(0, value.find('#')));
        for (int i = 0; i < 18; i++) {
            if (!launcher_streq_ci(key.c_str(), kHotkeyKey[i])) continue;
            const bool unbound = value.empty() || launcher_streq_ci(value.c_str(), "None") ||
                                 launcher_streq_ci(value.c_str(), "(unbound)");
            launcher_copy(m->hotkey_label[i], unbound ? "(unbound)" : value.c_str());
        }
    }
}

// Takes an SDL keycode, not the scancode the button bindings use. A zero or nameless key unbinds
// the hotkey; either way both the label and the file are updated.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, uint16_t modifiers)
{
    if (m == nullptr || index < 0 || index > 17) return;
    // The file's word for unbound is "None" while the label shows "(unbound)"; the reader maps
    // both to the same label.
    char text[64] = "None";
    const char* name = keycode != 0 ? SDL_GetKeyName(static_cast<SDL_Keycode>(keycode)) : nullptr;
    if (name != nullptr && name[0] != '\0') {
        // The masks cover the left and right modifier alike: R with either Ctrl key held gives
        // "Ctrl+R". Other modifiers leave no trace in the text.
        std::snprintf(text, sizeof text, "%s%s%s%s", (modifiers & SDL_KMOD_CTRL) != 0 ? "Ctrl+" : "",
                      (modifiers & SDL_KMOD_ALT) != 0 ? "Alt+" : "", (modifiers & SDL_KMOD_SHIFT) != 0 ? "Shift+" : "",
                      name);
        launcher_copy(m->hotkey_label[index], text);
    } else {
        launcher_copy(m->hotkey_label[index], "(unbound)");
    }
    launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], text);
}

// Returns an index into kHotkeyKey, or -1 when the shortcut is no hotkey. The host's label is
// matched exactly, case included: "Fast-forward" gives 4, the "Turbo" entry.
int launcher_binds_shortcut_hotkey(const LauncherModel* m, int shortcut)
{
    if (m == nullptr || m->profile == nullptr || m->profile->id == nullptr || std::strcmp(m->profile->id, "psx") != 0)
        return -1;
    // The index is checked against the host's count before the label array is read.
    if (shortcut < 0 || shortcut >= m->info.host_shortcut_count || m->info.host_shortcut_labels == nullptr) return -1;
    const char* label = m->info.host_shortcut_labels[shortcut];
    static const struct {
        const char* label;
        int         hotkey;
    } kShortcutHotkeys[] = {{"Rewind", 14}, {"Save states", 15}, {"Fast-forward", 4}, {"Fast-forward toggle", 17}};
    for (const auto& e : kShortcutHotkeys)
        if (label != nullptr && std::strcmp(label, e.label) == 0) return e.hotkey;
    return -1;
}

void launcher_binds_reset_hotkey(LauncherModel* m, int index)
{
    if (m == nullptr || index < 0 || index > 17) return;
    const char* def = kHotkeyDef[index];
    launcher_copy(m->hotkey_label[index], def);
    // An empty default is stored as "None", so the file states the unbinding instead of holding a
    // blank value.
    launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], def[0] != '\0' ? def : "None");
}
