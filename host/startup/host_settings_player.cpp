// host_settings_player.cpp - the player's settings.toml over the title's
// values, the features the title's built-in plug-ins own, the environment's
// last word, and the persisted game options.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "devices/sio.h"
#include "game_options.h"
#include "psx_host_frame.h"
#include "startup/disc_choice.h"
#include "startup/host_env.h"
#include "startup/host_paths.h"
#include "startup/host_settings.h"
#include "startup/host_state.h"
#include "startup/launcher_glue.h"
#include "user_settings.h"

namespace fs = std::filesystem;
using VandroselV4::UserSettings;

//---- the broken file -----------------------------------------------------------------------------------
// A settings.toml that cannot be used is moved aside to "settings.toml.bad"
// (an older one is replaced) so that nothing the player wrote is lost when a
// fresh file is saved later, and the player is told where it went. The move
// is one rename over the older file, never a removal first: two programs
// started in one folder both find the broken file, and the second must not
// delete what the first has just moved aside. The second finds the file
// gone and reports where the first put it.
static void quarantine_settings(const fs::path& path, const std::string& reason, const std::string& limit)
{
    // Every file system call here takes an error_code, so a failure reads as "not a regular file"
    // or as a failed move instead of throwing during startup.
    std::error_code ec;
    const bool regular = fs::is_regular_file(path, ec);
    bool readable = false;
    // The open only tries whether the file can be read. The result picks the wording below: a
    // readable file is reported as a syntax error, an unreadable one as a permission or access
    // problem.
    if (regular) {
        if (FILE* f = std::fopen(path.string().c_str(), "rb")) {
            readable = true;
            // Closed before the rename below, because Windows normally refuses to rename a file
            // that is still open.
            std::fclose(f);
        }
    }
    if (!regular) {
        // Not a file (a folder, a device): nothing to preserve, nothing to move.
        std::fprintf(stderr, "vandrosel: %s is not a regular file; settings ignored this run\n", path.string().c_str());
        return;
    }
    // The suffix is appended to the whole name and does not replace the extension: settings.toml
    // becomes settings.toml.bad.
    const fs::path bad = fs::path(path.string() + ".bad");
    std::error_code move_ec;
    fs::rename(path, bad, move_ec);
    // Reached when the file vanished between the check above and the rename. If a .bad file is
    // there, another program made the move, so the error is cleared and the message names that
    // file as the preserved copy.
    if (move_ec == std::errc::no_such_file_or_directory && fs::is_regular_file(bad, ec)) move_ec.clear();
    // A file past a size limit names that limit first: it is no syntax error.
    std::string text = !limit.empty() ? "settings.toml is over a TOML size limit (" + limit + ")"
                       : readable     ? std::string("settings.toml has a TOML syntax error")
                                      : std::string("settings.toml could not be read");
    text += ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
    if (!reason.empty()) text += reason + "\n\n";
    // The message follows the outcome of the rename, so it is built after the move and names the
    // place where the file really is.
    if (!move_ec) text += "The broken file was preserved as:\n" + bad.string();
    else text += "The broken file was left at:\n" + path.string();
    text += !limit.empty() ? "\n\nShorten it to fit and restore the file"
            : readable     ? "\n\nFix the syntax error and restore the file"
                           : "\n\nMake the file readable and restore it";
    text += ", or set your options again from the launcher (a fresh settings.toml will be written).";
    launcher_warning("Settings file ignored", text.c_str());
}

//---- the copies ----------------------------------------------------------------------------------------
void host_settings_set_linear_filtering(bool on)
{
    g_host_settings.antialiasing = on;
    // copy_look_and_feedback filled this from the title's configuration earlier. Changing only the
    // host setting would let a return to the base look undo the player's choice.
    g_title_look.antialiasing = on;
}

// Each key is copied only when its has_ flag is set, so a key absent from the file leaves the
// title's value standing. This must run after host_settings_apply_title, which supplies those
// values and offer_vulkan. Several values copied here last only until
// host_settings_mod_owned_resets.
static void copy_video(const UserSettings& s)
{
    HostSettings& h = g_host_settings;
    if (s.has_renderer) {
        h.renderer = s.renderer;
        // Set before the Vulkan fallback, so it stays true even when the player's renderer 2 is
        // turned into 1 below.
        h.renderer_named_by_player = true;
        // Here 2 is Vulkan and 1 is OpenGL. The fallback changes host state only; the settings
        // read from the file still hold 2.
        if (h.renderer == 2 && !h.offer_vulkan) {
            std::printf("vandrosel: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
            h.renderer = 1;
        }
    }
    if (s.has_player_name) h.netplay_player_name = s.player_name;
    if (s.has_lobby_url) g_lnch_lobby_url = s.lobby_url;
    if (s.has_window_width) h.window_width = s.window_width;
    if (s.has_fov_scale) {
        // isfinite refuses NaN and infinity before the range test. 8.0 is accepted, 0 is not, and
        // a refused value leaves the scale the title's configuration gave.
        if (std::isfinite(s.fov_scale) && s.fov_scale > 0.0 && s.fov_scale <= 8.0) h.fov_scale = s.fov_scale;
        else std::fprintf(stderr, "vandrosel: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n", s.fov_scale);
    }
    // This variable is handled here and not in host_settings_env_overrides. It is read after the
    // file's key, so a valid value replaces the player's.
    if (const char* v = host_env_value("PSX_GTE_FOV_SCALE")) {
        if (!host_parse_fov_scale(v, &h.fov_scale))
            std::fprintf(stderr, "vandrosel: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", v);
    }
    // A true value does not survive startup: host_settings_mod_owned_resets reports it and puts
    // the flag back to 0.
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv ? 1 : 0;
    // Only a stale key set to true is reported; false asks for nothing and passes silently.
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("vandrosel: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (s.has_fast_boot) h.fast_boot = s.fast_boot;
    if (s.has_bios_hle) h.bios_hle = s.bios_hle;
    if (s.has_fullscreen) h.fullscreen = s.fullscreen;
    if (s.has_linear_filtering) host_settings_set_linear_filtering(s.linear_filtering);
    if (s.has_volume) host_volume_set(static_cast<int32_t>(s.volume));
    // Numerator and denominator are taken as a pair. Any ratio other than 4:3 is put back by
    // host_settings_mod_owned_resets.
    if (s.has_aspect_ratio) {
        h.aspect_num = s.aspect_width;
        h.aspect_den = s.aspect_height;
    }
}

// The post-shader preset: a relative path is read against the settings
// file's folder, where the writer made it relative; an empty one is the
// player's "None" and also clears the title's preset.
static void copy_post_shader(const UserSettings& s, const fs::path& settings_path)
{
    if (!s.has_post_shader) return;
    std::error_code ec;
    // Made absolute first because a bare "settings.toml" has an empty parent path. If that fails,
    // ec is set and the preset's path is stored as written instead of being joined to an unknown
    // folder.
    const fs::path folder = fs::absolute(settings_path, ec).parent_path();
    HostSettings& h = g_host_settings;
    if (s.post_shader.empty()) h.post_shader.clear();
    else h.post_shader = s.post_shader.is_absolute() || ec ? s.post_shader : folder / s.post_shader;
}

// These copies run after copy_direct_shortcut, so a pad binding in the player's file replaces the
// one the title's shortcut put in the same variable. Without the key the title's binding stays.
static void copy_hotkeys(const UserSettings& s)
{
    HostSettings& h = g_host_settings;
    if (s.has_rewind_pad) g_hotkey_pad_rewind = host_hotkey_rule(s.rewind_pad, HOST_HOTKEY_REWIND_DEFAULT);
    if (s.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = host_hotkey_rule(s.save_state_menu_pad, HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT);
    if (s.has_fast_forward_pad)
        g_hotkey_pad_fast_forward = host_hotkey_rule(s.fast_forward_pad, HOST_HOTKEY_FAST_FORWARD_DEFAULT);
    if (s.has_fast_forward_toggle_pad)
        g_hotkey_pad_fast_forward_toggle =
            host_hotkey_rule(s.fast_forward_toggle_pad, HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT);
    // NaN or infinity becomes 4.0; a finite speed is taken as it is, with no range check at this
    // point.
    if (s.has_fast_forward_speed) h.fast_forward_speed = std::isfinite(s.fast_forward_speed) ? s.fast_forward_speed : 4.0;
    if (s.has_fast_forward_mode) h.fast_forward_toggle = s.fast_forward_mode;
}

// Settles BIOS, disc and memory cards with the command line ahead of the player's file: a BIOS
// already given or a disc named there is not replaced. It reads the disc list that copy_discs
// stored, so the title has to be applied first.
static void copy_media(const UserSettings& s, HostLaunchRequest& req)
{
    const HostSettings& h = g_host_settings;
    const char* argv0 = req.argv0();
    if (s.has_bios_path && !req.bios_given && !s.bios_path.empty()) {
        req.bios_path = anchor_on_exe_dir(argv0, s.bios_path).string();
        req.bios_given = true;
    }
    // A key that is present but empty means the player chose no BIOS, while an absent key means no
    // choice was made. The two must stay distinguishable.
    req.bios_none_chosen = s.has_bios_path && s.bios_path.empty();
    const bool cli_disc = !req.cli_disc.empty();
    fs::path remembered;
    // Stays empty when the command line names a disc or the file has no disc path; the steps below
    // treat empty as nothing remembered.
    if (!cli_disc && s.has_disc_path) remembered = resolve_persisted_disc_path(s.disc_path, exe_dir_from_argv(argv0));
    if (!h.discs.empty()) {
        const int32_t count = static_cast<int32_t>(h.discs.size());
        if (s.has_disc_selected) {
            // Disc numbers count from 1 and are clamped to the list: with three discs, 0 becomes 1
            // and 7 becomes 3. This happens even with a disc on the command line, which only keeps
            // its path.
            req.disc_number = s.disc_selected < 1 ? 1 : (s.disc_selected > count ? count : s.disc_selected);
            if (!cli_disc && count > 1) remembered = resolve_selected_disc(h.discs, req.disc_number, remembered);
        } else if (!cli_disc && count > 1) {
            // Without a stored number, it is derived from the remembered path. The index counts
            // from 0, so index 1 gives disc 2; a negative index means no match and leaves the
            // number alone.
            const int32_t index = roster_index_for_disc(h.discs, remembered);
            if (index >= 0) req.disc_number = index + 1;
        }
    }
    if (!cli_disc) {
        // remembered_disc is written even when empty, but disc_path only when there is something
        // to put in it, so an earlier disc path in the request survives.
        req.remembered_disc = remembered.string();
        if (!remembered.empty()) req.disc_path = remembered.string();
    }
    // host_arm_game_options builds its file path from this folder, so it has to be called after
    // this copy.
    if (s.has_memcard_dir) req.memcard_dir = anchor_on_exe_dir(argv0, s.memcard_dir);
    if (s.has_card1) req.card_path[0] = anchor_on_exe_dir(argv0, s.card1);
    if (s.has_card2) req.card_path[1] = anchor_on_exe_dir(argv0, s.card2);
    if (s.has_enable1) req.card_inserted[0] = s.enable1;
    if (s.has_enable2) req.card_inserted[1] = s.enable2;
}

// The multitap settings live in two places, host state and the serial port module, and both are
// updated together here. The lock at the end has to follow the copies because it overrides two of
// them.
static void copy_controller_and_threads(const UserSettings& s, HostLaunchRequest& req)
{
    HostSettings& h = g_host_settings;
    if (s.has_multitap) {
        h.multitap = s.multitap;
        sio_set_multitap(s.multitap ? 1 : 0);
    }
    if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback ? 1 : 0);
    if (s.has_multitap_analog) {
        h.multitap_analog = s.multitap_analog;
        sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    }
    if (s.has_language) req.language = s.language;
    // Player 1's device: the file's, else the title's, else the settings'
    // own default (the keyboard), so a first start without settings.toml
    // still has a pad to play with.
    if (s.has_p1_device || req.p1_device.empty()) req.p1_device = s.p1_device;
    if (s.has_p1_mode) req.controller_mode = s.p1_mode;
    // The title sets both dead zones from one value. The player's two keys are independent, so a
    // file with only the general one leaves player 1 on the title's value.
    if (s.has_p1_deadzone) req.p1_deadzone = static_cast<int32_t>(s.p1_deadzone);
    if (s.has_deadzone) req.global_deadzone = static_cast<int32_t>(s.deadzone);
    if (s.has_skip_launcher) h.skip_launcher = s.skip_launcher;
    if (s.has_low_latency_input) h.low_latency_input = s.low_latency_input;
    if (s.has_render_thread) h.render_thread = s.render_thread;
    if (s.has_present_thread) h.present_thread = s.present_thread;
    if (s.has_frame_generation) h.frame_generation = s.frame_generation;
    if (s.has_vsync) h.vsync = s.vsync;
    // Both interpolation values are cleared again by host_settings_mod_owned_resets; after that
    // only the environment can set them in this module.
    if (s.has_frame_interpolation) h.frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps) h.frame_interpolation_fps = s.frame_interpolation_fps;

    // A title that fixes digital pads keeps them whatever the player chose.
    if (h.lock_mode && req.controller_mode == 2) {
        // controller_mode itself stays 2; this flag is what records that digital pads are forced.
        h.digital_pads_forced = true;
        h.multitap_analog = false;
        // The player's key may already have switched analog on in the serial port module, so
        // clearing the host field alone would leave the two disagreeing.
        sio_set_multitap_analog(0);
    }
}

// The tests look at the merged state, so a value from the title's configuration is dropped just
// like one from the player's file. Each message appears only when there was something to reset.
void host_settings_mod_owned_resets(void)
{
    HostSettings& h = g_host_settings;
    if (g_auto_skip_fmv != 0) {
        std::printf("vandrosel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (h.fast_loading) {
        std::printf("vandrosel: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        h.fast_loading = false;
    }
    // A leftover frame rate is enough to trigger the reset, even with interpolation itself off.
    if (h.frame_interpolation || h.frame_interpolation_fps != 0) {
        std::printf("vandrosel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        h.frame_interpolation = false;
        h.frame_interpolation_fps = 0;
    }
    // Cross-multiplied to avoid a division: 16:9 gives 48 against 36 and is clamped, while 8:6
    // gives 24 on both sides and stays as written.
    if (h.aspect_num * 3 != h.aspect_den * 4) {
        std::printf("vandrosel: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", h.aspect_num,
                    h.aspect_den);
        h.aspect_num = 4;
        h.aspect_den = 3;
    }
}

// This has to follow the mod-owned resets, otherwise interpolation requested through the
// environment would be cleared. atoi yields 0 for text that is no number, so "true" or "on" turns
// a switch off; use 1.
void host_settings_env_overrides(void)
{
    HostSettings& h = g_host_settings;
    if (const char* v = host_env_value("PSX_LOW_LATENCY_INPUT")) h.low_latency_input = std::atoi(v) != 0;
    if (const char* v = host_env_value("PSX_VSYNC")) h.vsync = std::atoi(v);
    if (const char* v = host_env_value("PSX_SMOOTH_60FPS")) h.smooth_60 = std::atoi(v) != 0;
    if (const char* v = host_env_value("PSX_FRAME_INTERPOLATION")) h.frame_interpolation = std::atoi(v) != 0;
    if (const char* v = host_env_value("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = std::atoi(v);
        // 0 and rates from 90 up are accepted. A value such as 60 is ignored without a message and
        // the field keeps what it had.
        if (fps == 0 || fps >= 90) h.frame_interpolation_fps = fps;
    }
}

int host_settings_apply_player(HostLaunchRequest& req, const fs::path& path)
{
    // Both paths are recorded before the load, so they are set even when this function returns 1.
    g_lnch_settings_path = path;
    g_overlay_settings_path = path;
    UserSettings s;
    try {
        s = VandroselV4::load_user_settings(path);
    } catch (const std::exception& e) {
        // A table bound to a value of the wrong type: the file parses, so it
        // is not quarantined, and running on would let a later save replace it.
        std::fprintf(stderr, "vandrosel: failed to load settings %s: %s\n", path.string().c_str(), e.what());
        return 1;
    }
    // A syntax error comes back as a flag, not as an exception, and startup goes on after the file
    // is moved aside.
    if (s.parse_failed) {
        quarantine_settings(path, s.parse_error, s.parse_limit);
        // Replaced by a default object so that nothing from a partly read file reaches the copies
        // below.
        s = UserSettings{};
    }
    copy_video(s);
    copy_post_shader(s, path);
    copy_hotkeys(s);
    copy_media(s, req);
    copy_controller_and_threads(s, req);
    // The last two steps depend on their order: the resets clear what the title and the file asked
    // for, then the environment may set some of it again.
    host_settings_mod_owned_resets();
    host_settings_env_overrides();
    return HOST_STAGE_CONTINUE;
}

//---- persisted game options ----------------------------------------------------------------------------
int host_arm_game_options(const HostLaunchRequest& req)
{
    if (req.config_path.empty()) return 0;
    // The list belongs to the title and sits beside its configuration file, while the saved values
    // go to the memory card folder below.
    const fs::path list_path = req.config_path.parent_path() / "game_options.toml";
    std::vector<VandroselV4::GameOption> options;
    try {
        options = VandroselV4::load_game_options(list_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vandrosel: game_options.toml ignored: %s\n", e.what());
        return 0;
    }
    if (options.empty()) return 0;
    // The title's id keeps the option files of different titles apart in one folder; titles
    // without an id share "game.options".
    const std::string stem = g_host_settings.title_id.empty() ? std::string("game") : g_host_settings.title_id;
    const fs::path file = req.memcard_dir / (stem + ".options");
    // Five parallel arrays: index i describes the same option in each, so every pass of the loop
    // must push exactly one element to all of them.
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    for (const VandroselV4::GameOption& o : options) {
        addrs.push_back(o.addr);
        sizes.push_back(static_cast<uint8_t>(o.size));
        // The pointer refers to the string inside options, which must not be changed or destroyed
        // before the call below has returned.
        names.push_back(o.name.c_str());
        // The limits are widened to 64 bits so they can be compared before narrowing. An option
        // without a range gets the full 32-bit span, and a maximum of 4294967295 is cut to
        // 2147483647 instead of wrapping to -1.
        const int64_t lo = o.has_range ? o.min : INT32_MIN, hi = o.has_range ? o.max : INT32_MAX;
        mins.push_back(static_cast<int32_t>(lo < INT32_MIN ? INT32_MIN : (lo > INT32_MAX ? INT32_MAX : lo)));
        maxs.push_back(static_cast<int32_t>(hi < INT32_MIN ? INT32_MIN : (hi > INT32_MAX ? INT32_MAX : hi)));
    }
    const int armed = game_options_configure(file.string().c_str(), addrs.data(), sizes.data(), names.data(),
                                             mins.data(), maxs.data(), static_cast<int>(options.size()));
    if (armed > 0)
        std::printf("vandrosel: game options persistence armed (%d field(s)) -> %s\n", armed, file.string().c_str());
    else   // the only refusal left: a path longer than the options file's limit
        std::fprintf(stderr, "vandrosel: game options persistence not armed: %s is longer than %d bytes\n",
                     file.string().c_str(), GAME_OPTIONS_PATH_BYTES - 1);
    return armed;
}
