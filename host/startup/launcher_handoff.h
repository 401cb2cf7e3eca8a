// launcher_handoff.h - handing the session to the launcher and taking the
// player's choices back: the launcher's records filled from host state, the
// results, the read-back into host state, the launch request and
// settings.toml; the committed mods entering the session; and the small
// launcher glue of the host (the profile filler, the input-source codes).
//
// host_run_launcher and apply_committed_mods are declared in
// psx_host_startup.h. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "psx_launcher.h"
#include "startup/startup.h"

namespace VandroselV4 {
/// 0 none (empty or "none"), 1 keyboard, 2 a controller (anything else);
/// blanks at both ends and ASCII case are ignored.
int launcher_source_from_device(const std::string& device);
}  // namespace VandroselV4

// True when text equals the profile's platform id "psx", ignoring ASCII case.
bool lps_streq_ci(const char* text);
// Fills the console profile of a cleared description for platform_id
// ("psx", "ps1" or "playstation" in any case: the PlayStation profile); any
// other id leaves the record as it is.
void launcher_profile_apply(MorvexLauncherCGameInfo* info, const char* platform_id);

// host_run_launcher with the install folder given (bios.cfg, disc.cfg, the
// setup script and the BIOS search start there): the whole hand-off, up to
// and including the read-back for the results "play" and "closed".
int launcher_handoff_run(HostLaunchRequest& req, const std::filesystem::path& exe_dir, std::string* relaunch_path);

// The window scale shown for a window width, and the dead zone in percent
// for a dead zone of 0..32767 (and back).
int32_t launcher_window_scale(uint32_t window_width);
int32_t launcher_deadzone_percent(int32_t deadzone);
int32_t launcher_deadzone_from_percent(int32_t percent);

// Host load acceleration as the committed mods chose it (off: multiplier 0,
// 6 release frames; on: g_host_settings.fast_loading).
extern int32_t g_host_load_accel_multiplier;
extern int32_t g_host_load_accel_release_frames;
// Forgets the baseline of mod-owned values (tests).
void apply_committed_mods_reset(void);
