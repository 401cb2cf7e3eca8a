// host_settings.h - host settings from the title and player configuration.
//
// The configuration service parses game.toml into a GameConfig and
// settings.toml into a UserSettings; this module copies what the host and
// the runtime need into host state (host_state.h), the launch request and the
// setters of the other subsystems, applies the rules by which the title's
// built-in plug-ins own some features, and lets the environment override.
// The copies happen once, in a fixed order, on the main thread, before any
// device is initialised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config_types.h"
#include "startup/startup.h"

// Every byte upper-cased by the standard classification (only ASCII letters change).
std::string uppercase_ascii(std::string_view text);
// The text without leading and trailing white space.
std::string trim_copy(std::string_view text);
// count (1..4) bytes of guest RAM at address, little-endian, each offset taken
// modulo the RAM size; 0 when RAM is absent, empty or count is 0. The guest
// cycle scale's RAM gates read through it.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t count);

// The title's configuration into host state and req (cfg.config_path names
// the file). Prints the lines the title's values call for.
void host_settings_apply_title(const VandroselV4::GameConfig& cfg, HostLaunchRequest& req);
// The title's program values the configuration left to the disc, from the
// header of its boot EXE: into host state, req and the mod runtime, one line
// on standard output for each value saying where it came from.
struct DiscBootProgram;
void host_settings_apply_disc_program(const DiscBootProgram& p, HostLaunchRequest& req);
// The defaults of a run without a title configuration.
void host_settings_apply_no_title(HostLaunchRequest& req);

// The player's settings file (settings.toml beside the executable): read (a
// file with a syntax error is moved to "<name>.bad" with a warning), copied
// over the title's values, then the mod-owned resets and the environment
// overrides. Returns HOST_STAGE_CONTINUE, or 1 when the file holds a table of
// the wrong type (reported naming the file), so the player's file is never
// overwritten.
int host_settings_apply_player(HostLaunchRequest& req, const std::filesystem::path& settings_path);

// The player's linear filtering of the presented picture: the base the
// session's look starts from (g_title_look) and the host setting, so the
// in-game menu returns to the player's choice, not to the title's default.
void host_settings_set_linear_filtering(bool on);

// The mod-owned resets and the environment overrides (the last two steps of
// host_settings_apply_player).
void host_settings_mod_owned_resets(void);
void host_settings_env_overrides(void);

// game_options.toml of the title configuration's folder: arms persistence of
// the options it lists in the writable-state directory. Returns the number
// of options armed (0 without a title configuration or when the file is
// unreadable, which is reported).
int host_arm_game_options(const HostLaunchRequest& req);
