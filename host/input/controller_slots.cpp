// controller_slots.cpp - the host controller slot that feeds the console pad,
// the gamepad button map and input.ini.
//
// Design notes
//  (1) The slot's gamepad is opened only by refresh_player_devices and closed
//      only by close_player; instance_id is -1 exactly when gamepad is null.
//  (2) The pad's connection, configuration capability and type change here
//      only in refresh_player_devices (the sampling may request a new type);
//      under netplay the pad is left to the netplay front.
//  (3) The names, masks and alias masks of the 24 rows never change after
//      static initialisation; input.ini only replaces source lists.
//  (4) input.ini is created only when it does not exist: a file that exists
//      but cannot be read keeps the defaults and is never replaced.
//  (5) A source name nothing knows is named on standard error with its line;
//      a row whose list names no source it understands keeps the sources it
//      had (the defaults, or [mapping]'s for a per-device map), so a typing
//      slip never leaves a button unmapped without a word.
// Sections: state, source lists, input.ini, device choice, reconnect.
#include "input/controller_slots.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/sio.h"
#include "input/input_text.h"
#include "input/psx_jogcon_ffb_sdl.h"
#include "input/psx_keybinds.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_savestate.h"
#include "startup/host_paths.h"

//---- state ------------------------------------------------------------------------------------------
namespace {

struct MapRowDef {
    const char* name;
    uint16_t    mask, alias_mask;
    const char* default_sources;   // as input.ini is created with them
};
constexpr MapRowDef k_rows[PSX_MAP_ROWS] = {
    {"up", 0x0010, 0, "dpup"},           {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},       {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},           {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},          {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},   {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},      {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},       {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},      {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},          {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},        {"rs_right", 0, 0, "rightx+"},
};

PsxControllerMap empty_map(void)
{
    PsxControllerMap m;
    for (int i = 0; i < PSX_MAP_ROWS; i++) m[i] = PsxButtonMap{k_rows[i].mask, k_rows[i].name, {}, k_rows[i].alias_mask};
    return m;
}

constexpr int32_t k_default_deadzone = 3277;
constexpr uint64_t k_retry_interval_ms = 500;   // a missing gamepad is looked for again after this
constexpr size_t k_ini_line_chars = 65536;       // far past any real line; bounds what one line may hold
constexpr size_t k_max_guid_maps = 256;          // per-device maps kept from one input.ini

uint64_t s_last_retry_ms;   // SDL ticks of the last reconnect attempt

}  // namespace

PlayerInput g_players[PSX_PLAYER_SLOTS];
int32_t     g_offline_pad_count;
PsxControllerMap controller_map = empty_map();
std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;
int32_t controller_deadzone = k_default_deadzone;
int32_t controller_anti_deadzone = 0;

void controller_slots_reset(void)
{
    close_player(g_players[0]);
    g_players[0] = PlayerInput{};
    g_offline_pad_count = 0;
    controller_map = empty_map();
    controller_maps_by_guid.clear();
    controller_deadzone = k_default_deadzone;
    controller_anti_deadzone = 0;
    s_last_retry_ms = 0;
}

//---- source lists -------------------------------------------------------------------------------------
namespace {

struct SourceName {
    const char* name;
    int32_t     kind;   // PSX_SOURCE_*; 0 for a stick axis that needs a sign, -1 for a trigger
    int32_t     code;
};
// kind 0: a stick axis, positive or negative by the sign and skipped without
// one; kind -1: a trigger, negative only with a '-' sign.
constexpr SourceName k_source_names[] = {
    {"a", PSX_SOURCE_BUTTON, 0}, {"b", PSX_SOURCE_BUTTON, 1}, {"x", PSX_SOURCE_BUTTON, 2}, {"y", PSX_SOURCE_BUTTON, 3},
    {"back", PSX_SOURCE_BUTTON, 4}, {"view", PSX_SOURCE_BUTTON, 4}, {"select", PSX_SOURCE_BUTTON, 4},
    {"guide", PSX_SOURCE_BUTTON, 5}, {"start", PSX_SOURCE_BUTTON, 6}, {"menu", PSX_SOURCE_BUTTON, 6},
    {"leftstick", PSX_SOURCE_BUTTON, 7}, {"rightstick", PSX_SOURCE_BUTTON, 8},
    {"leftshoulder", PSX_SOURCE_BUTTON, 9}, {"lb", PSX_SOURCE_BUTTON, 9}, {"l1", PSX_SOURCE_BUTTON, 9},
    {"rightshoulder", PSX_SOURCE_BUTTON, 10}, {"rb", PSX_SOURCE_BUTTON, 10}, {"r1", PSX_SOURCE_BUTTON, 10},
    {"dpup", PSX_SOURCE_BUTTON, 11}, {"dpadup", PSX_SOURCE_BUTTON, 11},
    {"dpdown", PSX_SOURCE_BUTTON, 12}, {"dpaddown", PSX_SOURCE_BUTTON, 12},
    {"dpleft", PSX_SOURCE_BUTTON, 13}, {"dpadleft", PSX_SOURCE_BUTTON, 13},
    {"dpright", PSX_SOURCE_BUTTON, 14}, {"dpadright", PSX_SOURCE_BUTTON, 14},
    {"lefttrigger", -1, 4}, {"lt", -1, 4}, {"l2", -1, 4},
    {"righttrigger", -1, 5}, {"rt", -1, 5}, {"r2", -1, 5},
    {"leftx", 0, 0}, {"lefty", 0, 1}, {"rightx", 0, 2}, {"righty", 0, 3},
    {"lsright", PSX_SOURCE_AXIS_POSITIVE, 0}, {"lsleft", PSX_SOURCE_AXIS_NEGATIVE, 0},
    {"lsdown", PSX_SOURCE_AXIS_POSITIVE, 1}, {"lsup", PSX_SOURCE_AXIS_NEGATIVE, 1},
    {"rsright", PSX_SOURCE_AXIS_POSITIVE, 2}, {"rsleft", PSX_SOURCE_AXIS_NEGATIVE, 2},
    {"rsdown", PSX_SOURCE_AXIS_POSITIVE, 3}, {"rsup", PSX_SOURCE_AXIS_NEGATIVE, 3},
};

bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One piece of a list: false when it names no source.
bool parse_source_piece(std::string_view raw, PsxButtonSource* out)
{
    std::string piece = input_text_lower(input_text_trim(raw));
    if (piece.empty() || piece == "none" || piece == "disabled") return false;
    int sign = 0;
    if (piece.size() >= 2 && (piece.back() == '+' || piece.back() == '-') && is_word_char(piece[piece.size() - 2])) {
        sign = piece.back() == '+' ? 1 : -1;
        piece.pop_back();
    }
    const int32_t axis_dir = sign < 0 ? PSX_SOURCE_AXIS_NEGATIVE : PSX_SOURCE_AXIS_POSITIVE;
    for (const SourceName& n : k_source_names) {
        if (piece != n.name) continue;
        if (n.kind == 0) {   // a stick axis says its direction, or it is no source
            if (sign == 0) return false;
            *out = {axis_dir, n.code};
        } else if (n.kind == -1) {
            *out = {axis_dir, n.code};
        } else {
            *out = {n.kind, n.code};
        }
        return true;
    }
    const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(piece.c_str());
    if (button != SDL_GAMEPAD_BUTTON_INVALID) {
        *out = {PSX_SOURCE_BUTTON, static_cast<int32_t>(button)};
        return true;
    }
    const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(piece.c_str());
    if (axis != SDL_GAMEPAD_AXIS_INVALID) {
        *out = {axis_dir, static_cast<int32_t>(axis)};
        return true;
    }
    return false;
}

// True for a piece that names no source on purpose (empty, none, disabled).
bool piece_is_empty(std::string_view raw)
{
    const std::string piece = input_text_lower(input_text_trim(raw));
    return piece.empty() || piece == "none" || piece == "disabled";
}

PsxButtonMap* find_row(PsxControllerMap& map, std::string_view name)
{
    for (PsxButtonMap& row : map)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace

std::vector<PsxButtonSource> parse_source_list(std::string_view text)
{
    std::vector<PsxButtonSource> out;
    for (;;) {
        const size_t comma = text.find(',');
        PsxButtonSource s;
        if (parse_source_piece(text.substr(0, comma), &s)) out.push_back(s);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

void apply_sources_to_map(std::string_view row_name, std::string_view sources)
{
    if (PsxButtonMap* row = find_row(controller_map, row_name)) row->sources = parse_source_list(sources);
}

const PsxControllerMap& controller_map_for(const PlayerInput& slot)
{
    if (slot.guid[0] == '\0') return controller_map;
    const auto it = controller_maps_by_guid.find(slot.guid);
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

//---- input.ini ------------------------------------------------------------------------------------------
std::string input_config_default_text(void)
{
    std::string t =
        "; Vandrosel input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    for (const MapRowDef& r : k_rows) {
        t += r.name;
        t += " = ";
        t += r.default_sources;
        t += '\n';
    }
    return t;
}

namespace {

// The reading state of one input.ini.
struct IniReader {
    bool              enabled = true;
    bool              in_controller = false;
    bool              warned_guid_cap = false;
    PsxControllerMap* map = nullptr;   // the map [mapping] or [mapping.<guid>] edits; null elsewhere
    const char*       file = "";       // the file's path, for messages
    int               line_no = 0;

    void section(std::string_view name)
    {
        in_controller = name == "controller";
        map = nullptr;
        if (name == "mapping") {
            map = &controller_map;
        } else if (name.substr(0, 8) == "mapping.") {
            const std::string guid(name.substr(8));
            if (guid.empty()) return;   // [mapping.] names no gamepad: its keys are ignored
            auto it = controller_maps_by_guid.find(guid);
            if (it == controller_maps_by_guid.end()) {
                if (controller_maps_by_guid.size() >= k_max_guid_maps) {
                    if (!warned_guid_cap)
                        std::fprintf(stderr, "vandrosel input: input.ini has more than %zu [mapping.<guid>] sections; "
                                             "the later ones are ignored\n", k_max_guid_maps);
                    warned_guid_cap = true;
                    return;
                }
                it = controller_maps_by_guid.emplace(guid, controller_map).first;
            }
            map = &it->second;
        }
    }

    void key(std::string_view key, std::string_view value)
    {
        if (in_controller) {
            if (key == "enabled") {
                const std::string v = input_text_lower(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                else if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                controller_deadzone = input_text_int_clamped(value, 0, 32767);
            }   // "device" is read as a number and not used; other keys are ignored
            return;
        }
        if (map == nullptr) return;
        if (PsxButtonMap* row = find_row(*map, key)) mapping_row(*row, value);
    }

    // One row's source list, see (5).
    void mapping_row(PsxButtonMap& row, std::string_view value)
    {
        std::vector<PsxButtonSource> sources;
        std::string unknown;   // the names not understood, quoted
        for (std::string_view rest = value;;) {
            const size_t comma = rest.find(',');
            const std::string_view piece = input_text_trim(rest.substr(0, comma));
            PsxButtonSource src;
            if (parse_source_piece(piece, &src)) sources.push_back(src);
            else if (!piece_is_empty(piece) && unknown.size() < 200)
                unknown += (unknown.empty() ? "\"" : ", \"") + std::string(piece.substr(0, 64)) + "\"";
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (!unknown.empty())
            std::fprintf(stderr, "vandrosel input: %s line %d: no gamepad source is named %s; %s %s\n", file, line_no,
                         unknown.c_str(), row.name, sources.empty() ? "keeps its mapping" : "uses the others");
        if (!unknown.empty() && sources.empty()) return;
        row.sources = std::move(sources);
    }

    void line(std::string_view raw)
    {
        line_no++;
        const size_t cut = raw.find_first_of(";#");
        const std::string_view s = input_text_trim(raw.substr(0, cut));
        if (s.empty()) return;
        if (s.front() == '[' && s.back() == ']') {
            section(input_text_lower(input_text_trim(s.substr(1, s.size() - 2))));
            return;
        }
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos) return;
        key(input_text_lower(input_text_trim(s.substr(0, eq))), input_text_trim(s.substr(eq + 1)));
    }
};

}  // namespace

void load_input_config(const char* argv0) { load_input_config_in(exe_dir_from_argv(argv0)); }

void load_input_config_in(const std::filesystem::path& folder)
{
    for (const MapRowDef& r : k_rows) apply_sources_to_map(r.name, r.default_sources);
    controller_maps_by_guid.clear();

    // The keyboard binds live in the same folder; the trailing separator makes
    // that folder the hint, whatever its last component looks like.
    const std::string keybinds_hint = (folder / "").string();
    const std::filesystem::path path = folder / "input.ini";
    IniReader reader;
    const std::string path_text = path.string();
    reader.file = path_text.c_str();
    const bool read = input_text_for_each_line(path, k_ini_line_chars, [&](std::string_view l) { reader.line(l); });
    if (!read) {
        if (input_text_file_missing(path)) psx::atomic_write_file(path, input_config_default_text(), nullptr);   // see (4)
        psx_keybinds_init(keybinds_hint.c_str());
        return;
    }
    if (!reader.enabled) {   // no gamepad input reaches the pad; keyboard binds still do
        for (PsxButtonMap& row : controller_map) row.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& row : map) row.sources.clear();
    }
    psx_keybinds_init(keybinds_hint.c_str());
}

//---- device choice ----------------------------------------------------------------------------------
void set_player_device(const char* device, int32_t mode)
{
    PlayerInput& p = g_players[0];
    p.guid[0] = '\0';
    p.mode = mode;
    const std::string_view trimmed = input_text_trim(device != nullptr ? device : "");
    const std::string lower = input_text_lower(trimmed);
    if (lower.empty() || lower == "none") {
        p.kind = PLAYER_KIND_NONE;
    } else if (lower == "keyboard") {
        p.kind = PLAYER_KIND_KEYBOARD;
    } else if (lower == "auto" || lower == "gamepad" || lower == "controller") {
        p.kind = PLAYER_KIND_GAMEPAD;
    } else {
        p.kind = PLAYER_KIND_GAMEPAD;
        const size_t n = std::min(trimmed.size(), sizeof p.guid - 1);
        std::memcpy(p.guid, trimmed.data(), n);
        p.guid[n] = '\0';
    }
    g_offline_pad_count = p.kind != PLAYER_KIND_NONE ? 1 : 0;
}

bool psx_controller_name_is_wheel(const char* name)
{
    if (name == nullptr) return false;
    static const char* const k_tokens[] = {"wheel", "g29", "g920", "g923", "g27", "g25", "driving force", "t150",
                                           "t300", "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};
    const std::string lower = input_text_lower(name);
    for (const char* t : k_tokens)
        if (lower.find(t) != std::string::npos) return true;
    return false;
}

int32_t psx_sdl_joystick_id_for_index(int index)
{
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    const int32_t id = ids != nullptr && index >= 0 && index < count ? static_cast<int32_t>(ids[index]) : 0;
    SDL_free(ids);
    return id;
}

int32_t effective_player_mode_for_sio(const PlayerInput& slot, int slot_index)
{
    return sio_pad_on_multitap(slot_index) != 0 && sio_get_multitap_analog() == 0 ? PLAYER_MODE_DIGITAL : slot.mode;
}

void close_player(PlayerInput& slot)
{
    psx_jogcon_haptic_close(&slot.jogcon_haptic);
    slot.ffb_last = PsxJogconFfb{};
    slot.ffb_active = 0;
    slot.ffb_open_tried = 0;
    if (slot.gamepad != nullptr) {
        if (slot.rumble_small_sent != 0 || slot.rumble_large_sent != 0) SDL_RumbleGamepad(slot.gamepad, 0, 0, 0);
        SDL_CloseGamepad(slot.gamepad);
        slot.gamepad = nullptr;
        slot.instance_id = -1;
    }
    slot.rumble_small_sent = slot.rumble_large_sent = 0;
    slot.rumble_sent = slot.rumble_warned = 0;
    slot.wheel = 0;
}

namespace {

void guid_string(SDL_GUID g, char out[33]) { SDL_GUIDToString(g, out, 33); }

// The gamepad slot 0 should use, 0 when none fits (see refresh_player_devices).
SDL_JoystickID choose_gamepad(const PlayerInput& p)
{
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    SDL_JoystickID chosen = 0, by_guid = 0, first = 0;
    for (int i = 0; ids != nullptr && i < count; i++) {
        if (!SDL_IsGamepad(ids[i])) continue;
        char g[33];
        guid_string(SDL_GetJoystickGUIDForID(ids[i]), g);
        const bool guid_fits = p.guid[0] == '\0' || std::strcmp(g, p.guid) == 0;
        if (static_cast<int32_t>(ids[i]) == p.preferred_instance_id && guid_fits) {
            chosen = ids[i];
            break;
        }
        if (by_guid == 0 && p.guid[0] != '\0' && std::strcmp(g, p.guid) == 0) by_guid = ids[i];
        if (first == 0) first = ids[i];
    }
    SDL_free(ids);
    if (chosen != 0) return chosen;
    return by_guid != 0 ? by_guid : first;
}

// Hands the slot's connection, mode and pad type to the serial port's pad 0.
void set_pad_flags(const PlayerInput& p)
{
    const PsxModControllerPolicy& policy = g_mod_controller_policy;
    const bool has_policy = policy.callback != nullptr;
    const int32_t mode = effective_player_mode_for_sio(p, 0);
    const int32_t presented = has_policy ? policy.initial_mode : mode;
    bool configurable = has_policy ? policy.configurable : (mode != PLAYER_MODE_DIGITAL || p.wheel != 0);
    const int32_t transform_type = mod_pad_transform_initial_type(0);
    uint8_t type;
    if (transform_type >= 0) type = static_cast<uint8_t>(transform_type);
    else if (p.wheel != 0) type = SIO_PAD_JOGCON;
    else type = presented == PLAYER_MODE_ANALOG ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
    if (type == SIO_PAD_ANALOG || type == SIO_PAD_JOGCON) configurable = true;
    sio_set_pad_connected(0, p.kind != PLAYER_KIND_NONE ? 1 : 0);
    sio_set_pad_config_capable(0, configurable ? 1 : 0);
    sio_set_pad_type(0, type, 0x80, 0x80, 0x80, 0x80);
}

}  // namespace

void refresh_player_devices(void)
{
    PlayerInput& p = g_players[0];
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;

    if (p.gamepad != nullptr) {
        char g[33];
        guid_string(SDL_GetJoystickGUID(SDL_GetGamepadJoystick(p.gamepad)), g);
        const bool fits = p.kind == PLAYER_KIND_GAMEPAD && SDL_GamepadConnected(p.gamepad) &&
                          (p.guid[0] == '\0' || g[0] == '\0' || std::strcmp(g, p.guid) == 0);
        if (!fits) close_player(p);
    }

    if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad == nullptr) {
        const SDL_JoystickID id = choose_gamepad(p);
        SDL_Gamepad* gp = id != 0 ? SDL_OpenGamepad(id) : nullptr;
        if (gp != nullptr) {
            p.gamepad = gp;
            p.instance_id = p.preferred_instance_id = static_cast<int32_t>(SDL_GetGamepadID(gp));
            char g[33];
            guid_string(SDL_GetJoystickGUID(SDL_GetGamepadJoystick(gp)), g);
            std::snprintf(p.guid, sizeof p.guid, "%s", g);
            const char* name = SDL_GetGamepadName(gp);
            if (name == nullptr) name = "(unnamed)";
            p.wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
            std::printf("vandrosel runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance_id,
                        name);
            if (p.wheel != 0)
                std::printf("vandrosel runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
            p.rumble_sent = 0;
            p.rumble_warned = 0;
        }
    }

    if (!netplay) set_pad_flags(p);   // see (2)
}

//---- reconnect ----------------------------------------------------------------------------------------
void recover_disconnected_controllers(void)
{
    PlayerInput& p = g_players[0];
    if (p.kind != PLAYER_KIND_GAMEPAD) return;
    const uint64_t now = SDL_GetTicks();
    if (p.gamepad != nullptr) {
        if (SDL_GamepadConnected(p.gamepad)) return;
        std::fprintf(stderr, "vandrosel input: detached controller slot=%d instance=%d; recovering\n", 1,
                     p.instance_id);
        s_last_retry_ms = now;
        refresh_player_devices();
        return;
    }
    if (now - s_last_retry_ms >= k_retry_interval_ms) {   // more than 499 ms
        s_last_retry_ms = now;
        refresh_player_devices();
    }
}
