// controller_slots.h - the host controller slot that feeds the console pad,
// the gamepad button map and input.ini.
//
// One slot (player 1, slot 0) exists, because the serial port models one pad.
// Start-up assigns the slot's device with set_player_device, reads the maps
// with load_input_config once SDL's gamepad subsystem is up, then calls
// refresh_player_devices; the host frame runs recover_disconnected_controllers
// every frame. The pad sampling (psx_pad_apply.h) reads the slot and the maps.
// Emulation thread only; times are host milliseconds (SDL ticks).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/psx_stick.h"
#include "psx_host_frame.h"

struct SDL_Gamepad;

//---- the slot ---------------------------------------------------------------------------------------
enum : uint32_t { PLAYER_KIND_NONE = 0, PLAYER_KIND_KEYBOARD = 1, PLAYER_KIND_GAMEPAD = 2 };
enum : int32_t { PLAYER_MODE_ANALOG = 1, PLAYER_MODE_DIGITAL = 2 };

struct PlayerInput {
    uint32_t        kind = PLAYER_KIND_NONE;
    char            guid[40] = {};             // the wanted gamepad's SDL GUID string; empty = any gamepad
    int32_t         mode = PLAYER_MODE_ANALOG;
    int32_t         deadzone = 3277;           // 0..32767; below 1 controller_deadzone applies
    SDL_Gamepad*    gamepad = nullptr;         // the opened gamepad, or none
    int32_t         instance_id = -1;          // its SDL joystick instance id, -1 when none
    int32_t         preferred_instance_id = -1;   // the instance to prefer when choosing
    uint8_t         rumble_small_sent = 0;     // motor values last sent to the host gamepad
    uint8_t         rumble_large_sent = 0;
    uint8_t         rumble_sent = 0;           // 1 once a rumble value was sent since the opening
    uint8_t         rumble_warned = 0;         // 1 once a refused rumble was logged
    uint8_t         wheel = 0;                 // 1 when the gamepad's name says steering wheel
    PsxJogconHaptic jogcon_haptic;
    PsxJogconFfb    ffb_last;
    int32_t         ffb_active = 0;
    uint8_t         ffb_open_tried = 0;
};

inline constexpr int PSX_PLAYER_SLOTS = 1;
extern PlayerInput g_players[PSX_PLAYER_SLOTS];
// Pads configured for offline play (slots with a device, at most
// PSX_PLAYER_SLOTS); the host frame switches the multitap on for more than two.
extern int32_t g_offline_pad_count;

//---- the button map ---------------------------------------------------------------------------------
// A source's code is an SDL gamepad button or axis number (SDL3 numbering: a
// stick axis is negative to the left and up).
enum : int32_t { PSX_SOURCE_BUTTON = 1, PSX_SOURCE_AXIS_POSITIVE = 2, PSX_SOURCE_AXIS_NEGATIVE = 3 };
struct PsxButtonSource {
    int32_t kind;
    int32_t code;
    bool operator==(const PsxButtonSource&) const = default;
};

// One row: pressed when any source is active; it clears mask in the pad word
// and, in digital sampling, alias_mask too (the left stick drives the d-pad).
struct PsxButtonMap {
    uint16_t                     mask;         // 0 for the stick-direction rows
    const char*                  name;         // the row's key in input.ini
    std::vector<PsxButtonSource> sources;
    uint16_t                     alias_mask;
};

inline constexpr int PSX_MAP_ROWS = 24;
// Row order: up, down, left, right, cross, circle, square, triangle, l1, r1,
// l2, r2, l3, r3, start, select, ls_up, ls_down, ls_left, ls_right, rs_up,
// rs_down, rs_left, rs_right.
enum : int {
    PSX_ROW_LS_UP = 16, PSX_ROW_LS_DOWN = 17, PSX_ROW_LS_LEFT = 18, PSX_ROW_LS_RIGHT = 19,
    PSX_ROW_RS_UP = 20, PSX_ROW_RS_DOWN = 21, PSX_ROW_RS_LEFT = 22, PSX_ROW_RS_RIGHT = 23,
};
using PsxControllerMap = std::array<PsxButtonMap, PSX_MAP_ROWS>;

// The default map: names and masks fixed at start, sources from input.ini
// (none until load_input_config ran).
extern PsxControllerMap controller_map;
// Per-gamepad maps by SDL GUID string (lower case, as input.ini's section names are read).
extern std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;
// controller_deadzone (stick and trigger threshold, initially 3277) and
// controller_anti_deadzone (least stick deflection out of the deadzone,
// initially 0), both 0..32767, are declared with the settings start-up
// copies in psx_host_frame.h and defined here.

// The sources of a list such as "a, dpup, lefttrigger, leftx-"; unknown
// names, "none", "disabled" and a stick axis without a sign are skipped.
std::vector<PsxButtonSource> parse_source_list(std::string_view text);
// Replaces the sources of controller_map's row named row_name (no row: nothing).
void apply_sources_to_map(std::string_view row_name, std::string_view sources);
// The slot's per-GUID map when there is one, else controller_map.
const PsxControllerMap& controller_map_for(const PlayerInput& slot);

//---- input.ini ----------------------------------------------------------------------------------------
// Reads input.ini beside the executable (creating it with the defaults when
// it is missing), then reads the keyboard binds from the same folder.
void load_input_config(const char* argv0);
// The same for an explicit folder (the executable's, or a test's).
void load_input_config_in(const std::filesystem::path& folder);
// The text a missing input.ini is created with.
std::string input_config_default_text(void);

//---- the slot's device ------------------------------------------------------------------------------
// "" or "none": no device; "keyboard"; "auto", "gamepad", "controller": any
// gamepad; anything else: the gamepad with that GUID string (39 characters
// kept). Trimmed and compared without case. Slot 0 only.
void set_player_device(const char* device, int32_t mode);
// Keeps, closes or chooses and opens slot 0's gamepad, then hands the
// connection, mode and pad type to the serial port's pad.
void refresh_player_devices(void);
// Closes the slot's gamepad and force feedback, clearing its rumble state.
void close_player(PlayerInput& slot);
// Once per host frame: reopens a detached gamepad at once, and retries a
// missing one every 500 ms.
void recover_disconnected_controllers(void);

int32_t psx_sdl_joystick_id_for_index(int index);   // 0 when out of range
// 2 when the slot sits on a multitap without its analog option, else the slot's mode.
int32_t effective_player_mode_for_sio(const PlayerInput& slot, int slot_index);
// True when the name (any case) contains a steering-wheel token ("wheel", "g29", ...).
bool psx_controller_name_is_wheel(const char* name);

// Back to the state before start-up: the slot closed and empty, the maps
// without sources, the thresholds and the retry clock at their initial values.
void controller_slots_reset(void);
