// user_settings.h - the player's settings.toml: the UserSettings record, its
// reader and its writer.
//
// settings.toml holds the player's own choices; it overrides the title's
// game.toml and the command line overrides it. Nobody edits it piecemeal:
// every change reads a whole UserSettings, changes fields (setting their
// presence flags) and writes the whole record back. The reader never fails on
// content: a key of the wrong type or out of range counts as absent, and a
// file that cannot be read or parsed only sets `parse_failed`. The writer lays
// the file out in one fixed form (two header lines, [video] always, then each
// further table that has a key to write) and replaces the file atomically, so
// an interrupted save leaves the previous file whole. Both run on the caller's
// thread (the main thread in this program) and keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace VandroselV4 {

/// The player's settings. Every value is paired with a presence flag: false
/// by default, with the value at its default; the reader sets a flag only for
/// a key whose value it accepts, the writer writes a key only when its flag is
/// set, and a caller that changes a setting sets its flag too.
struct UserSettings {
    bool parse_failed = false;            ///< the file exists but cannot be read or parsed
    std::string parse_error;              ///< why, when parse_failed: the reader's or the parser's sentence
    std::string parse_limit;              ///< when the file is past a size limit (not a syntax error): which and where

    // [video]
    bool     has_renderer = false;              int32_t  renderer = 1;        ///< 0 software, 1 OpenGL, 2 Vulkan
    bool     has_window_width = false;          uint32_t window_width = 1280;
    bool     has_fov_scale = false;             double   fov_scale = 1.0;
    bool     has_auto_skip_fmv = false;         bool     auto_skip_fmv = false;
    bool     has_turbo_loads = false;           bool     turbo_loads = false; ///< deprecated: read, never written
    bool     has_fast_boot = false;             bool     fast_boot = false;
    bool     has_bios_hle = false;              bool     bios_hle = false;
    bool     has_fullscreen = false;            uint32_t fullscreen = 0;      ///< 0 windowed, 1 borderless, 2 exclusive
    bool     has_low_latency_input = false;     bool     low_latency_input = true;
    bool     has_render_thread = false;         bool     render_thread = false;
    bool     has_present_thread = false;        bool     present_thread = false;
    bool     has_frame_generation = false;      bool     frame_generation = false;
    bool     has_vsync = false;                 int32_t  vsync = 1;           ///< 1 on, 0 immediate, -1 adaptive, 2 VRR
    bool     has_frame_interpolation = false;   bool     frame_interpolation = false;
    bool     has_frame_interpolation_fps = false; int32_t frame_interpolation_fps = 0;  ///< 0: the display's rate
    bool     has_linear_filtering = false;      bool     linear_filtering = true;   ///< the picture scaled linearly
    bool     has_post_shader = false;           std::filesystem::path post_shader;  ///< a "pfx 1" preset; empty: none
    // [audio]
    bool     has_volume = false;                uint32_t volume = 100;        ///< 0..100 percent of the console's output
    // [launcher]
    bool     has_skip_launcher = false;         bool     skip_launcher = false;
    // [netplay]
    bool        has_player_name = false;        std::string player_name;
    bool        has_lobby_url = false;          std::string lobby_url;
    // [video] aspect_ratio and adaptive_view
    bool     has_aspect_ratio = false;          int32_t  aspect_width = 4;    int32_t aspect_height = 3;
    bool     has_adaptive_view = false;         bool     adaptive_view = false;
    // [hotkeys]: pad hotkey codes (0 none; 1000 + a gamepad button mask is a chord)
    bool     has_rewind_pad = false;              uint32_t rewind_pad = 1272;
    bool     has_save_state_menu_pad = false;     uint32_t save_state_menu_pad = 2040;
    bool     has_fast_forward_pad = false;        uint32_t fast_forward_pad = 1528;
    bool     has_fast_forward_speed = false;      double   fast_forward_speed = 4.0;
    bool     has_fast_forward_mode = false;       bool     fast_forward_mode = false;   ///< false hold, true toggle
    bool     has_fast_forward_toggle_pad = false; uint32_t fast_forward_toggle_pad = 0;
    // [bios], [disc]; an empty bios_path that is present is the choice of the bundled BIOS
    bool                  has_bios_path = false;      std::filesystem::path bios_path;
    bool                  has_disc_path = false;      std::filesystem::path disc_path;
    bool                  has_disc_selected = false;  int32_t disc_selected = 1;     ///< from 1
    // [memcard]
    bool                  has_memcard_dir = false;    std::filesystem::path memcard_dir;
    bool                  has_card1 = false;          std::filesystem::path card1;
    bool                  has_card2 = false;          std::filesystem::path card2;
    bool                  has_enable1 = false;        bool enable1 = true;
    bool                  has_enable2 = false;        bool enable2 = true;
    // [controller]: per port, the five flags, then the five values
    bool has_p1_device = false, has_p2_device = false, has_p3_device = false, has_p4_device = false,
         has_p5_device = false;
    std::string p1_device = "keyboard", p2_device = "none", p3_device = "none", p4_device = "none",
                p5_device = "none";
    bool has_p1_mode = false, has_p2_mode = false, has_p3_mode = false, has_p4_mode = false,
         has_p5_mode = false;
    int32_t p1_mode = 1, p2_mode = 1, p3_mode = 1, p4_mode = 1, p5_mode = 1;   ///< 1 analog, 2 digital
    bool has_p1_deadzone = false, has_p2_deadzone = false, has_p3_deadzone = false,
         has_p4_deadzone = false, has_p5_deadzone = false;
    uint32_t p1_deadzone = 3277, p2_deadzone = 3277, p3_deadzone = 3277, p4_deadzone = 3277,
             p5_deadzone = 3277;                                                  ///< 0..32767
    bool     has_deadzone = false;               uint32_t deadzone = 3277;     ///< for ports without their own
    bool     has_multitap = false;               bool     multitap = true;
    bool     has_multitap_analog = false;        bool     multitap_analog = true;
    bool     has_jogcon_force_feedback = false;  bool     jogcon_force_feedback = false;
    // [localization]
    bool        has_language = false;            std::string language = "en";
    // [quillomb_timing]
    bool        has_timing_mode = false;         std::string timing_mode = "stock";
    bool        has_extra_early = false;         uint32_t extra_early = 0;      ///< 0..60
    bool        has_extra_late = false;          uint32_t extra_late = 0;       ///< 0..60

    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

/* The per-port [controller] keys, indexed by port (port 1 first). */
inline constexpr std::array<const char*, 5> kDevKeys = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
inline constexpr std::array<const char*, 5> kAnalogKeys = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
inline constexpr std::array<const char*, 5> kModeKeys = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
inline constexpr std::array<const char*, 5> kDzKeys = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone"};

/* The per-port fields of UserSettings, indexed like the key tables. */
inline constexpr std::array<bool UserSettings::*, 5> kDevFlags = {
    &UserSettings::has_p1_device, &UserSettings::has_p2_device, &UserSettings::has_p3_device,
    &UserSettings::has_p4_device, &UserSettings::has_p5_device};
inline constexpr std::array<std::string UserSettings::*, 5> kDevFields = {
    &UserSettings::p1_device, &UserSettings::p2_device, &UserSettings::p3_device,
    &UserSettings::p4_device, &UserSettings::p5_device};
inline constexpr std::array<bool UserSettings::*, 5> kModeFlags = {
    &UserSettings::has_p1_mode, &UserSettings::has_p2_mode, &UserSettings::has_p3_mode,
    &UserSettings::has_p4_mode, &UserSettings::has_p5_mode};
inline constexpr std::array<int32_t UserSettings::*, 5> kModeFields = {
    &UserSettings::p1_mode, &UserSettings::p2_mode, &UserSettings::p3_mode,
    &UserSettings::p4_mode, &UserSettings::p5_mode};
inline constexpr std::array<bool UserSettings::*, 5> kDzFlags = {
    &UserSettings::has_p1_deadzone, &UserSettings::has_p2_deadzone, &UserSettings::has_p3_deadzone,
    &UserSettings::has_p4_deadzone, &UserSettings::has_p5_deadzone};
inline constexpr std::array<uint32_t UserSettings::*, 5> kDzFields = {
    &UserSettings::p1_deadzone, &UserSettings::p2_deadzone, &UserSettings::p3_deadzone,
    &UserSettings::p4_deadzone, &UserSettings::p5_deadzone};

/* Reading and writing settings.toml. */

/// Reads settings.toml at `path`. An empty path, a path whose status cannot
/// be read and a missing file give the defaults; a file that cannot be read
/// or parsed gives the defaults with `parse_failed` set. Never throws for
/// either; a table name bound to a value that is not a table (video = 1)
/// lets the TOML library's toml::type_error through.
UserSettings load_user_settings(const std::filesystem::path& path);

/// Writes the whole record to `path`, creating its folder when missing, and
/// replaces the file atomically (a `path` that is a symbolic link stays one;
/// the file it leads to is replaced). Returns false, with a sentence naming
/// the file in *err when err is given, when the file could not be written or
/// moved into place (the previous file is then untouched), and also when a
/// text or path of the record is not valid UTF-8: TOML cannot hold it, so
/// that key alone is left out of the file written and *err names it.
[[nodiscard]] bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings,
                                      std::string* err = nullptr);

/// The text save_user_settings writes, with paths stored relative to
/// `folder` when they lie inside it.
std::string user_settings_text(const UserSettings& settings, const std::filesystem::path& folder);

/* Pad modes of settings.toml. */

/// Lower-cases `text`: 1 for "analog" and "hybrid", 2 for "digital",
/// `fallback` for anything else.
int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback);

/// "digital" for 2, "analog" for any other mode.
const char* pad_mode_to_string(int32_t mode);

}  // namespace VandroselV4
