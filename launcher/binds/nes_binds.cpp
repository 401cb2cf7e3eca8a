// nes_binds.cpp - the NES keybinds.ini.
//
// Design notes
//  (1) A missing file is created whole with the runner's commented layout
//      (players 1 and 2, the Zapper, the camera keys and the gamepad
//      sections); an existing one is only edited key by key, and an older
//      file gains the camera keys it lacks when it is first opened.
//  (2) The gamepad sections belong to the runner: the launcher never writes
//      a line in them.
#include "binds/nes_binds.h"

#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binds/binds_io.h"
#include "binds/launcher_ini_kv.h"

// Holds keyboard codes for four players, twelve camera keys and two Zapper switches in static
// state, and keeps an INI file in step with them. Loading sets defaults, then lays the file over
// them; a missing file is created from that state, and a readable one is given the camera keys it
// lacks. Getters and key setters load on first use through ensure. Setters change memory and then
// edit single lines, with codes stored as SDL key names. The state belongs to no particular path,
// so changing files takes a fresh mui_nes_binds_init.
static const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes in the order of kNesKbKeyName: 82 is Up and 40, at index 6, is Return for start.
static const uint32_t    kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
static const uint32_t    kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
// Indexes into kNesKbKeyName, used only to lay out a new file. Loading goes by name, so the order
// in an existing file doesn't matter.
static const int         kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};   // a, b, select, start, up, down, left, right
static const char* const kNesCameraKeyName[12] = {"look_up",   "look_down",  "look_left",      "look_right",
                                                  "roll_left", "roll_right", "zoom_in",        "zoom_out",
                                                  "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Parallel to kNesCameraKeyName; the action numbers callers pass index both.
static const uint32_t kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

//---- state --------------------------------------------------------------------------------------------------
static uint32_t s_nes_binds[4][8];
static uint32_t s_nes_camera_binds[12];
// Set when the file has a line for that action, whatever its value; tells init which keys to add.
static bool     s_nes_camera_seen[12];
static int      s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
static bool     s_nes_binds_init;

static const char* path_or_default(const char* path) { return path != nullptr && path[0] != '\0' ? path : "keybinds.ini"; }

static const char* key_name(uint32_t code)
{
    // Excludes 0 and codes beyond SDL's range before the cast.
    const char* n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    // "None" is no SDL key name and no alias, so it reads back as 0 and an unbound key survives a
    // save and load.
    return n != nullptr && n[0] != '\0' ? n : "None";
}

uint32_t nes_kb_name_to_scancode(const char* name)
{
    if (name == nullptr || name[0] == '\0') return 0;
    // SDL's own names come first, as those are what key_name writes; SDL ignores case here. The
    // aliases only serve names SDL doesn't know, such as "lshift" for 225.
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<uint32_t>(sc);
    const std::string low = binds_lower(std::string(name).substr(0, 31));
    static const struct {
        const char* name;
        uint32_t    code;
    } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
                    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42}};
    for (const auto& a : kAliases)
        if (low == a.name) return a.code;
    return 0;
}

static void set_defaults(void)
{
    std::memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof s_nes_binds[0]);
    std::memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof s_nes_binds[1]);
    // Clears two rows at once: players 3 and 4 start without keys.
    std::memset(s_nes_binds[2], 0, sizeof s_nes_binds[2] * 2);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    // Must be cleared with the values, or a key seen in an earlier file would count as present in
    // the next one.
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
}

//---- the file -------------------------------------------------------------------------------------------------
static void nes_kb_load_ini(const std::string& text)
{
    // NONE covers the lines before the first section and those of sections unknown here, the
    // gamepad ones among them; their keys are passed over.
    enum { NONE, PLAYER, ZAPPER, CAMERA } where = NONE;
    int player = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Longer lines are cut into pieces of 255, each parsed as if it were a line.
        if (end - start > 255) end = start + 255;
        const std::string line = binds_trim(text.substr(start, end - start));
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name. Section names must match
            // in case, while key names are lowered first.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            where = NONE;
            // The exact length keeps out names such as "player10"; "player3" gives player index 2.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                where = PLAYER;
                player = name[6] - '1';
            } else if (name == "zapper") {
                where = ZAPPER;
            } else if (name == "camera") {
                where = CAMERA;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || where == NONE) continue;
        const std::string key = binds_lower(binds_trim(line.substr(0, eq)));
        const std::string value = binds_trim(line.substr(eq + 1));
        if (where == PLAYER) {
            // A key name that isn't recognised becomes 0, so a misspelt value unbinds the button
            // instead of leaving the default. A button without a line keeps its default.
            for (int b = 0; b < 8; b++)
                if (key == kNesKbKeyName[b]) s_nes_binds[player][b] = nes_kb_name_to_scancode(value.c_str());
        } else if (where == ZAPPER) {
            const std::string v = binds_lower(value.substr(0, 15));
            // Anything but these three words switches the option off, including an empty value.
            const int on = v == "true" || v == "1" || v == "yes" ? 1 : 0;
            if (key == "mouse") s_nes_zapper_mouse = on;
            else if (key == "crosshair") s_nes_zapper_crosshair = on;
        } else {
            for (int c = 0; c < 12; c++)
                if (key == kNesCameraKeyName[c]) {
                    s_nes_camera_binds[c] = nes_kb_name_to_scancode(value.c_str());
                    // Set even for "None": a key the player unbound is present, so init won't
                    // write the default over it.
                    s_nes_camera_seen[c] = true;
                }
        }
    }
}

static std::string new_file_text(void)
{
    // Built from the current state, which is the defaults when init calls this; set_defaults must
    // therefore have run.
    std::string s = "# NES Controller Keybinds\n"
                    "# Edit key names to customize. Use SDL key names.\n"
                    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                    "\n";
    char line[128];
    // Only two players are listed. Sections for players 3 and 4 appear once one of their keys is
    // set, as the key writer adds a missing section.
    for (int p = 0; p < 2; p++) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        s += line;
        for (int k : kRunnerOrder) {
            std::snprintf(line, sizeof line, "%s = %s\n", kNesKbKeyName[k], key_name(s_nes_binds[p][k]));
            s += line;
        }
        s += "\n";
    }
    s += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    s += std::string("mouse = ") + (s_nes_zapper_mouse != 0 ? "true" : "false") + "\n";
    s += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    s += std::string("crosshair = ") + (s_nes_zapper_crosshair != 0 ? "true" : "false") + "\n\n";
    s += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < 12; c++) s += std::string(kNesCameraKeyName[c]) + " = " + key_name(s_nes_camera_binds[c]) + "\n";
    s += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a,b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    // Written only on creation; nothing here reads these lines back.
    for (int g = 1; g <= 2; g++) {
        std::snprintf(line, sizeof line, "[gamepad%d]\n", g);
        s += line;
        s += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
             "deadzone = 16000\nanalog = true\n\n";
    }
    return s;
}

void mui_nes_binds_init(const char* path)
{
    // Has to precede the load, which only overwrites what the file mentions.
    set_defaults();
    const char* p = path_or_default(path);
    std::string text;
    const BindsRead r = binds_read_text(p, &text);
    if (r == BINDS_READ_OK) {
        nes_kb_load_ini(text);
        // Adds just the absent camera keys, one edit per key, so a file that has all twelve is not
        // touched.
        for (int c = 0; c < 12; c++)
            if (!s_nes_camera_seen[c]) launcher_ini_kv_write(p, "camera", kNesCameraKeyName[c], key_name(s_nes_camera_binds[c]));
    } else if (r == BINDS_READ_MISSING) {
        (void)binds_write_text(p, new_file_text());
    }
    // Set in every outcome, so a failed read is not retried on each call.
    s_nes_binds_init = true;
}

static void ensure(const char* path)
{
    if (!s_nes_binds_init) mui_nes_binds_init(path);
}

uint32_t mui_nes_binds_get(const char* path, int player, int button)
{
    ensure(path);
    // Out of range gives 0, the same answer as an unbound button.
    return player >= 0 && player < 4 && button >= 0 && button < 8 ? s_nes_binds[player][button] : 0;
}

static void write_key(const char* path, int player, int button)
{
    // Sections count from 1: player index 0 writes to "player1".
    const std::string section = "player" + std::to_string(player + 1);
    launcher_ini_kv_write(path_or_default(path), section.c_str(), kNesKbKeyName[button], key_name(s_nes_binds[player][button]));
}

void mui_nes_binds_set(const char* path, int player, int button, uint32_t code)
{
    ensure(path);
    if (player < 0 || player > 3 || button < 0 || button > 7) return;
    // Memory comes first because write_key takes the code from the table.
    s_nes_binds[player][button] = code;
    write_key(path, player, button);
}

void mui_nes_binds_reset(const char* path, int player)
{
    ensure(path);
    if (player < 0 || player > 3) return;
    for (int b = 0; b < 8; b++) {
        // Players 3 and 4 have no defaults, so a reset unbinds them and writes "None" for their
        // buttons.
        s_nes_binds[player][b] = player == 0 ? kNesDefaultsP1[b] : player == 1 ? kNesDefaultsP2[b] : 0;
        write_key(path, player, b);
    }
}

void mui_nes_zapper_get(const char* path, int* mouse, int* crosshair)
{
    ensure(path);
    // Each output is optional, so a caller may ask for one switch alone.
    if (mouse != nullptr) *mouse = s_nes_zapper_mouse;
    if (crosshair != nullptr) *crosshair = s_nes_zapper_crosshair;
}

void mui_nes_zapper_set(const char* path, int mouse, int crosshair)
{
    s_nes_zapper_mouse = mouse != 0 ? 1 : 0;
    s_nes_zapper_crosshair = crosshair != 0 ? 1 : 0;
    // Spelled the way the loader reads a switch; both lines are written even if only one value
    // differs.
    launcher_ini_kv_write(path_or_default(path), "zapper", "mouse", s_nes_zapper_mouse != 0 ? "true" : "false");
    launcher_ini_kv_write(path_or_default(path), "zapper", "crosshair", s_nes_zapper_crosshair != 0 ? "true" : "false");
}

uint32_t mui_nes_camera_bind_get(const char* path, int action)
{
    ensure(path);
    // As with player buttons, a bad action reads as unbound.
    return action >= 0 && action < 12 ? s_nes_camera_binds[action] : 0;
}

void mui_nes_camera_bind_set(const char* path, int action, uint32_t code)
{
    ensure(path);
    if (action < 0 || action > 11) return;
    s_nes_camera_binds[action] = code;
    // Code 0 is stored as "None", which keeps the line in place and so keeps the default from
    // returning at the next init.
    launcher_ini_kv_write(path_or_default(path), "camera", kNesCameraKeyName[action], key_name(code));
}

void mui_nes_camera_bind_reset(const char* path)
{
    ensure(path);
    // Each key is a separate edit of the file; an interruption leaves the earlier ones reset and
    // the others as they were.
    for (int c = 0; c < 12; c++) {
        s_nes_camera_binds[c] = kNesCameraDefaults[c];
        launcher_ini_kv_write(path_or_default(path), "camera", kNesCameraKeyName[c], key_name(kNesCameraDefaults[c]));
    }
}
