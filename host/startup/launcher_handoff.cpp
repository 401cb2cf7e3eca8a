// launcher_handoff.cpp - the launcher hand-off: the records the launcher
// gets, its results, and the player's choices coming back.
//
// Design notes
//  (1) The launcher's records live in this frame for the call only; every
//      text or table they point to is a static of this file or a string of
//      this frame, so it outlives the call.
//  (2) A path is passed to the launcher whole or not at all: the settings
//      record holds 511 bytes, and a path cut there names another file (a
//      card would be saved there, a BIOS looked up there). A path that does
//      not fit leaves its slot empty, the player is told why, and since the
//      launcher returns nothing for it, the host keeps its own value.
//  (3) The choices come back over the player's settings file as it is on
//      disk: only the keys the launcher edits change, every other key the
//      player set is written back unchanged.
//  (4) Result "closed" saves settings.toml only; "play" also remembers disc
//      and BIOS (disc.cfg, bios.cfg) and saves the settings once more with
//      the values host state took. "Relaunch" reads nothing back; after a
//      generate it stores the BIOS the rebuilt program carries as the
//      settings' BIOS. "No window" and unknown results read nothing back and
//      save nothing.
// Sections: small glue, filling the settings, filling the description,
// reading back, the hand-off.
#include "startup/launcher_handoff.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <SDL3/SDL_init.h>

#include "input/controller_slots.h"
#include "psx_bios_backend.h"
#include "psx_codegen_host.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "user_settings.h"
#include "config_edit.h"
#include "startup/bios_choice.h"
#include "startup/disc_choice.h"
#include "startup/host_paths.h"
#include "startup/host_settings.h"
#include "startup/host_state.h"
#include "psx_launch_timing.h"
#include "startup/launcher_callbacks.h"
#include "startup/launcher_glue.h"
#include "startup/netplay_glue.h"
#include "startup/sbi_import.h"
#include "video/psx_window_icon.h"

namespace fs = std::filesystem;

//---- small glue -------------------------------------------------------------------------------------------
namespace VandroselV4 {
int launcher_source_from_device(const std::string& device)
{
    std::string d = trim_copy(device);
    for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (d.empty() || d == "none") return 0;
    if (d == "keyboard") return 1;
    return 2;
}
}  // namespace VandroselV4

static bool streq_ci(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

bool lps_streq_ci(const char* text) { return streq_ci(text, "psx"); }

void launcher_profile_apply(MorvexLauncherCGameInfo* info, const char* platform_id)
{
    if (info == nullptr) return;
    if (!lps_streq_ci(platform_id) && !streq_ci(platform_id, "ps1") && !streq_ci(platform_id, "playstation")) return;
    info->platform_name = "PLAYSTATION";
    info->platform_id = "psx";
    info->media_noun = "Disc";
    info->input_sources_supported = 1;
    info->pad_modes_supported = 1;
    info->bios_supported = 1;
    info->deadzone_steps = 1;
    info->window_size_supported = 1;
    info->renderer_supported = 1;
    info->vsync_supported = 1;
    info->display_controls_extra = 1;
}

int32_t launcher_window_scale(uint32_t window_width)
{
    if (window_width >= 1280) return 4;
    return window_width / 320 >= 2 ? static_cast<int32_t>(window_width / 320) : 1;
}

int32_t launcher_deadzone_percent(int32_t deadzone) { return (deadzone * 100 + 16383) / 32767; }
int32_t launcher_deadzone_from_percent(int32_t percent)
{
    return static_cast<int32_t>(static_cast<int64_t>(percent) * 32767 / 100);
}

//---- tables the description points to, see (1) ------------------------------------------------------------
static const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
static const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
static constexpr int32_t k_ff_scale = 10;   // the record's fast-forward speed is speed x 10

// Everything the description points to that is built per call.
struct LauncherTexts {
    std::string title, region, config_ini, keybinds, icon, artwork, window_title, setup_note;
    std::vector<std::string> language_names;
    std::vector<const char*> languages;
    std::vector<std::string> disc_paths;
    std::vector<MorvexLauncherCDiscEntry> discs;
    int32_t default_pads[8] = {};
};

//---- filling the settings ----------------------------------------------------------------------------------
// A path into a 512-byte slot, whole or not at all; see (2).
template <size_t N>
static void put_path(char (&slot)[N], const std::string& path, const char* what)
{
    slot[0] = '\0';
    if (path.size() < N) {
        std::memcpy(slot, path.c_str(), path.size() + 1);
        return;
    }
    const std::string text = std::string("The ") + what + " path is " + std::to_string(path.size()) +
                             " bytes long; the launcher takes at most " + std::to_string(N - 1) +
                             ", so it is not shown there and stays as it is:\n" + path;
    launcher_warning("Path Too Long", text.c_str());
}

template <size_t N>
static void put_text(char (&slot)[N], const std::string& text)
{
    std::snprintf(slot, N, "%s", text.c_str());
}

static int32_t vsync_to_launcher(int32_t vsync) { return vsync == 0 ? 2 : vsync == -1 ? 3 : 1; }

static int32_t renderers_offered(const HostSettings& h) { return h.offer_vulkan ? 3 : 2; }

// The renderer the Settings page opens on: the host's, except that a
// renderer outside the list, or software the player never chose (a
// fallback), shows as OpenGL.
static int32_t renderer_shown(const HostSettings& h)
{
    return h.renderer < 0 || h.renderer > renderers_offered(h) - 1 || (h.renderer == 0 && !h.renderer_named_by_player)
               ? 1
               : h.renderer;
}

static int32_t aspect_code(void)
{
    const int32_t n = g_host_settings.aspect_num, d = g_host_settings.aspect_den;
    if (n == 21 && d == 9) return 2;
    if (n == 16 && d == 9) return 1;
    return 0;
}

static fs::path card_path_for(const HostLaunchRequest& req, int i)
{
    if (!req.card_path[i].empty()) return req.card_path[i];
    return req.memcard_dir / (i == 0 ? "card1.mcd" : "card2.mcd");
}

// The BIOS of the view: the command line's, the settings', bios.cfg's, or a
// retail dump found near the program when the player has chosen none (the
// settings keep a choice of the bundled BIOS; bios.cfg is never left empty).
// A chosen file that is not there (a drive unplugged, a folder renamed)
// stays the choice, made absolute: the launcher shows that OpenBIOS plays
// for it for now, and reads it back unchanged, so it plays again once it is
// back.
static std::string view_bios(const HostLaunchRequest& req, const fs::path& exe_dir, bool bios_choice)
{
    if (!bios_choice) return {};
    std::string bios = req.bios_given ? req.bios_path : std::string();
    if (bios.empty()) bios = read_cached_path_in(exe_dir, "bios.cfg").string();
    std::error_code ec;
    if (bios.empty() && !req.bios_none_chosen && !fs::exists(exe_dir / "bios.cfg", ec)) {
        const fs::path found = discover_retail_bios_near_from(exe_dir);
        if (!found.empty()) {
            bios = found.string();
            write_cached_path_in(exe_dir, "bios.cfg", found);
            std::fprintf(stderr, "vandrosel: setup adopted retail BIOS %s\n", bios.c_str());
        }
    }
    if (bios.empty()) return {};
    const fs::path p = resolve_bios_path(bios.c_str(), req.argv0());
    if (!fs::is_regular_file(p, ec)) {
        const fs::path kept = fs::absolute(p, ec);
        return (ec ? p : kept.lexically_normal()).string();
    }
    fs::path canon = fs::canonical(p, ec);
    if (ec) canon = fs::absolute(p, ec);
    return canon.string();
}

static void fill_settings(MorvexLauncherCSettings& s, const HostLaunchRequest& req, const std::string& bios)
{
    const HostSettings& h = g_host_settings;
    std::memset(&s, 0, sizeof s);
    s.output_method = 2;
    s.window_scale = launcher_window_scale(h.window_width);
    s.window_width = static_cast<int32_t>(h.window_width);
    s.fullscreen = h.fullscreen <= 2 ? static_cast<int32_t>(h.fullscreen) : 0;
    s.linear_filtering = h.antialiasing ? 1 : 0;
    s.widescreen = s.ignore_aspect_ratio = aspect_code() != 0 ? 1 : 0;
    s.audio_enabled = 1;
    s.audio_frequency = 44100;
    s.volume = host_volume_get();
    s.player_source[0] = VandroselV4::launcher_source_from_device(req.p1_device);
    std::string dev = trim_copy(req.p1_device);
    for (char& c : dev) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.player_source[0] == 2 && dev != "auto" && dev != "gamepad" && dev != "controller")
        put_text(s.player_pad_name[0], req.p1_device);
    const int32_t dz = req.p1_deadzone >= 0 ? req.p1_deadzone : req.global_deadzone >= 0 ? req.global_deadzone : 0xCCD;
    s.deadzone[0] = s.deadzone[1] = launcher_deadzone_percent(dz);
    s.skip_launcher = h.skip_launcher ? 1 : 0;
    put_text(s.netplay_name, h.netplay_player_name);
    s.display_aspect = aspect_code();
    s.renderer_index = renderer_shown(h);
    s.render_pipeline[0] = h.render_thread ? 1 : 0;
    s.render_pipeline[1] = h.present_thread ? 1 : 0;
    s.render_pipeline[2] = h.frame_generation ? 1 : 0;
    s.render_pipeline[3] = h.frame_generation_method;
    s.vsync = vsync_to_launcher(h.vsync);
    s.frame_interpolation = h.frame_interpolation ? 1 : 0;
    s.interp_fps = h.frame_interpolation_fps;
    s.skip_fmv = g_auto_skip_fmv;
    s.turbo_loads = h.fast_loading ? 1 : 0;
    s.assist_pads[0] = host_hotkey_rule(g_hotkey_pad_rewind, HOST_HOTKEY_REWIND_DEFAULT);
    s.assist_pads[1] = host_hotkey_rule(g_hotkey_pad_save_state_menu, HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT);
    s.assist_pads[2] = host_hotkey_rule(g_hotkey_pad_fast_forward, HOST_HOTKEY_FAST_FORWARD_DEFAULT);
    s.assist_pads[3] = host_hotkey_rule(g_hotkey_pad_fast_forward_toggle, HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT);
    s.fast_forward_speed = static_cast<int32_t>(std::lround(h.fast_forward_speed * k_ff_scale));
    s.fast_forward_mode = h.fast_forward_toggle ? 1 : 0;
    for (size_t i = 0; i < h.languages.size(); i++)
        if (h.languages[i].code == req.language) s.language = static_cast<int32_t>(i);
    put_path(s.bios_path, bios, "BIOS");
    for (int i = 0; i < 2; i++) {
        put_path(s.memcard_path[i], card_path_for(req, i).string(), i == 0 ? "memory card 1" : "memory card 2");
        s.memcard_enabled[i] = req.card_inserted[i] ? 1 : -1;
    }
    put_path(s.shader_path, h.post_shader.string(), "post shader");
    s.multitap = h.multitap ? 1 : 0;
    s.multitap_analog = h.multitap_analog ? 1 : 0;
    s.pad_mode[0] = req.controller_mode;
    s.disc_number = req.disc_number;
}

//---- filling the description ------------------------------------------------------------------------------
static void fill_game_info(MorvexLauncherCGameInfo& g, LauncherTexts& t, const HostLaunchRequest& req,
                           const fs::path& exe_dir)
{
    const HostSettings& h = g_host_settings;
    std::memset(&g, 0, sizeof g);
    launcher_profile_apply(&g, "psx");
    t.title = h.title_name;
    g.title = t.title.empty() ? nullptr : t.title.c_str();
    t.region = !h.title_region.empty() ? h.title_region : region_label_from_serial(h.expected_serial);
    g.region_label = t.region.c_str();
    g.max_players = req.config_path.empty() ? 1 : h.players;
    // The menu bridge's paths when it has them, else the files the game reads
    // beside the program (load_key_map, load_input_config); the launcher's
    // window-size file lands beside them.
    t.config_ini = g_mui_config_ini_path[0] != '\0' ? g_mui_config_ini_path : (exe_dir / "config.ini").string();
    t.keybinds = g_mui_keybinds_path[0] != '\0' ? g_mui_keybinds_path : (exe_dir / "keybinds.ini").string();
    g.config_path = t.config_ini.empty() ? nullptr : t.config_ini.c_str();
    g.keybinds_path = t.keybinds.empty() ? nullptr : t.keybinds.c_str();
    g.pad_modes_supported = h.lock_mode ? 0 : 1;
    g.default_pad_mode = req.controller_mode;
    g.bios_supported = psx_bios_has_selectable() != 0 ? 1 : 0;
    for (const auto& l : h.languages) t.language_names.push_back(l.label);
    for (const std::string& n : t.language_names) t.languages.push_back(n.c_str());
    g.languages = t.languages.empty() ? nullptr : t.languages.data();
    g.language_count = static_cast<int32_t>(t.languages.size());
    g.disc_verify = ae_disc_verify;
    g.memcard_inspect = ae_memcard_inspect;
    g.renderer_labels = kPsxRendererLabels;
    g.renderer_count = renderers_offered(h);
    g.bios_verify = ae_bios_verify;
    if (!launcher_prepare_disc_script(exe_dir).empty()) {
        g.prepare_disc = ae_prepare_disc;
        g.setup_action_label = "Convert 2448-byte dump\xE2\x80\xA6";
        g.setup_action_note = "If you have a 2448-byte/sector Glar ISO dump, convert it to a MODE2/2352 .bin/.cue under "
                              "glar/ (same as tools/prepare_disc.py).";
    }
    g.mod_provider = VandroselV4::mod_runtime_launcher_provider();
    g.host_shortcuts_supported = 1;
    g.host_shortcut_labels = kPsxHostShortcutLabels;
    g.host_shortcut_count = 4;
    if (h.direct_shortcut >= 0 && h.direct_shortcut < 3 && h.direct_shortcut_button >= 0) {
        // Eight slots as the launcher reads them: the three pad defaults, the direct one replaced.
        t.default_pads[0] = HOST_HOTKEY_REWIND_DEFAULT;
        t.default_pads[1] = HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT;
        t.default_pads[2] = HOST_HOTKEY_FAST_FORWARD_DEFAULT;
        t.default_pads[h.direct_shortcut] = 1000 + (1 << h.direct_shortcut_button);
        g.host_shortcut_default_keys = t.default_pads;
        g.host_shortcut_default_pads = t.default_pads;
    }
    g.fast_forward_min = 10;
    g.fast_forward_max = 50;
    if (h.discs.size() > 1) {
        for (const fs::path& d : h.discs) t.disc_paths.push_back(normalize_disc_path_for_launch(d).string());
        for (size_t i = 0; i < t.disc_paths.size(); i++)
            t.discs.push_back({static_cast<int32_t>(i + 1), nullptr, t.disc_paths[i].c_str()});
        g.discs = t.discs.data();
        g.disc_count = static_cast<int32_t>(t.discs.size());
    }
    t.icon = psx_window_icon_path(req.argv0());
    g.icon_path = t.icon.empty() ? nullptr : t.icon.c_str();
    g.import_sbi = ae_import_sbi;
    g.render_pipeline_supported = h.offer_render_pipeline ? 1 : 0;
    g.assist_pad_chord_shortcut = h.direct_shortcut >= 0 ? h.direct_shortcut + 1 : 0;
    g.fast_forward_fixed = 10;
    g.media_locked = VandroselV4::regional::disc_selection_locked ? 1 : 0;
    if (!VandroselV4::regional::root.empty()) {
        t.artwork = (VandroselV4::regional::root / "artwork").string();
        g.locked_media_artwork = t.artwork.c_str();
    }
    g.quick_controls = h.quick_controls ? 1 : 0;
    g.resume_mode = req.from_game ? 1 : 0;   // PLAY reads RESUME, QUIT GAME ends, closing plays again
    g.shader_supported = 1;   // the OpenGL renderer's post shader, a "pfx 1" preset
}

static void offer_bios_prepare(MorvexLauncherCGameInfo& g)
{
    g.bios_prepare = ae_bios_prepare;
    g.bios_prepare_button = "Prepare this BIOS";
    g.bios_prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image "
                          "on this machine, once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to "
                          "play now.";
    g.bios_prepare_title = "Prepare BIOS";
    g.bios_prepare_progress_text = "Compiling your BIOS for this build\xE2\x80\xA6";
    g.bios_prepare_done_text = "BIOS ready \xE2\x80\x94 continue to the launcher.";
}

// The disc the launcher opens with is the one a start without it would play
// (resolve_disc_for_runtime, less its checks and prompt): the command line's
// alone; else the settings' remembered disc or, without one, the title's first
// listed disc, when that image exists; else the one in disc.cfg, where the
// launcher remembers its disc (without it a finished setup would ask again).
// A remembered disc that no longer exists is not offered: the launcher then
// opens on its own remembered medium. A disc is offered in the form it is
// remembered (disc_path_to_remember): a cue sheet that cannot be used stays
// the sheet, so the launcher's check names the image that plays for it.
static bool offered_disc_exists(const fs::path& disc)
{
    std::error_code ec;
    return !disc.empty() && fs::exists(normalize_disc_path_for_launch(disc), ec);
}

static std::string offered_disc(const HostLaunchRequest& req, const fs::path& exe_dir)
{
    if (!req.cli_disc.empty()) return req.cli_disc;
    const std::string& configured = !req.disc_path.empty() ? req.disc_path : g_host_settings.default_disc;
    const fs::path disc = configured_disc_path(configured, req.argv0());
    if (offered_disc_exists(disc)) return disc.string();
    const fs::path remembered = disc_path_to_remember(read_cached_path_in(exe_dir, "disc.cfg"));
    return offered_disc_exists(remembered) ? remembered.string() : std::string();
}

// The first-run setup is wanted unless a valid disc and a usable BIOS are
// chosen. A remembered disc that is not valid is dropped; the disc the
// player named with --disc stays, so the launcher shows it refused with its
// reason, and the reason is also said on standard error.
static int32_t setup_wanted(MorvexLauncherCSettings& s, std::string* disc, bool named_by_player)
{
    MorvexLauncherCBiosVerify b;
    ae_bios_verify(s.bios_path, &b);
    const bool bios_ok = b.usable != 0;
    // A dump that needs preparing (or compiling in) is the player's choice:
    // the setup starts from it rather than from the bundled BIOS.
    if (!bios_ok && b.needs_prepare == 0) s.bios_path[0] = '\0';
    if (disc->empty()) return 1;
    std::error_code ec;
    DiscImageCheck c;
    if (fs::exists(fs::path(*disc), ec)) {
        c = validate_disc_image(fs::path(*disc), g_host_settings.expected_serial);
    } else {
        c.message = "The file does not exist.";
    }
    if (c.opened && c.has_header && c.serial_ok) return bios_ok ? 0 : 1;
    if (named_by_player) {
        std::fprintf(stderr, "vandrosel: the disc %s cannot be played: %s\n", disc->c_str(),
                     !c.message.empty() ? c.message.c_str() : "it is not a disc image.");
    } else {
        disc->clear();
    }
    return 1;
}

//---- reading back, see (3) --------------------------------------------------------------------------------
// A text slot of the record as a string, bounded by the slot even without a terminator.
template <size_t N>
static std::string slot_text(const char (&slot)[N])
{
    return std::string(slot, strnlen(slot, N));
}

// The post shader, only when the player changed it: the slot held the
// host's path (or nothing, see (2)). The shader row stores a preset relative
// to the working folder; the settings keep it absolute or relative to their
// own folder, so a later start from another folder finds the same file.
static void read_back_post_shader(const MorvexLauncherCSettings& s, VandroselV4::UserSettings& u)
{
    HostSettings& h = g_host_settings;
    const std::string chosen = slot_text(s.shader_path);
    if (chosen == h.post_shader.string()) return;
    std::error_code ec;
    fs::path p = chosen;
    if (!p.empty() && p.is_relative()) {
        const fs::path abs = fs::absolute(p, ec);
        if (!ec) p = abs.lexically_normal();
    }
    u.has_post_shader = true;
    u.post_shader = p;
    h.post_shader = p;
}

// The window width the player chose: the "Window size" row (which this
// profile offers in place of the window scale) keeps one of its four widths
// in the record; a record without one falls back to the scale.
static uint32_t launcher_window_width(const MorvexLauncherCSettings& s)
{
    for (int32_t w : {960, 1280, 1600, 1920})
        if (s.window_width == w) return static_cast<uint32_t>(w);
    return static_cast<uint32_t>((s.window_scale >= 1 ? s.window_scale : 1) * 320);
}

static void read_back(const MorvexLauncherCSettings& s, int result, bool bios_choice, const char* out_path,
                      HostLaunchRequest& req, VandroselV4::UserSettings& u)
{
    const HostSettings& h = g_host_settings;
    u.has_player_name = true;
    u.player_name = slot_text(s.netplay_name);
    if (result == MORVEX_LAUNCHER_PLAY && out_path[0] != '\0') req.disc_path = out_path;
    if (h.discs.size() > 1 && s.disc_number > 0) req.disc_number = s.disc_number;

    u.has_fullscreen = true;
    u.fullscreen = s.fullscreen >= 0 && s.fullscreen <= 2 ? static_cast<uint32_t>(s.fullscreen) : 0;
    u.has_linear_filtering = true;
    u.linear_filtering = s.linear_filtering != 0;
    u.has_skip_launcher = true;
    u.skip_launcher = s.skip_launcher != 0;
    u.has_window_width = true;
    u.window_width = launcher_window_width(s);
    u.has_aspect_ratio = true;
    u.aspect_width = s.display_aspect == 1 ? 16 : s.display_aspect == 2 ? 21 : 4;
    u.aspect_height = s.display_aspect == 1 || s.display_aspect == 2 ? 9 : 3;

    const std::string pad_name = slot_text(s.player_pad_name[0]);
    std::string device;
    if (s.player_source[0] == 1) device = "keyboard";
    else if (s.player_source[0] == 0) device = "none";
    else if (!pad_name.empty()) device = pad_name;
    else device = VandroselV4::launcher_source_from_device(req.p1_device) == 2 ? req.p1_device : "gamepad";
    req.p1_device = device;
    u.has_p1_device = true;
    u.p1_device = device;
    g_players[0].preferred_instance_id = result == MORVEX_LAUNCHER_PLAY ? s.player_pad_slot[0] - 1 : -1;

    if (g_mod_controller_mode_override > 0) req.controller_mode = g_mod_controller_mode_override;
    else if (!h.lock_mode && (s.pad_mode[0] == 1 || s.pad_mode[0] == 2)) req.controller_mode = s.pad_mode[0];
    u.has_p1_mode = true;
    u.p1_mode = req.controller_mode;
    const int32_t dz = launcher_deadzone_from_percent(s.deadzone[0]);
    req.p1_deadzone = req.global_deadzone = dz;
    u.has_p1_deadzone = u.has_deadzone = true;
    u.p1_deadzone = u.deadzone = static_cast<uint32_t>(dz < 0 ? 0 : dz);

    // The renderer and the multitap as the Settings page left them are kept
    // on a close, as PLAY keeps them. A choice left as it was shown writes
    // nothing, so a title's own default stays the default.
    if (s.renderer_index >= 0 && s.renderer_index < renderers_offered(h) && s.renderer_index != renderer_shown(h)) {
        u.has_renderer = true;
        u.renderer = s.renderer_index;
    }
    if ((s.multitap != 0) != h.multitap) {
        g_host_settings.multitap = s.multitap != 0;
        u.has_multitap = true;
        u.multitap = s.multitap != 0;
    }

    u.has_render_thread = u.has_present_thread = u.has_frame_generation = true;
    u.render_thread = s.render_pipeline[0] != 0;
    u.present_thread = s.render_pipeline[1] != 0;
    u.frame_generation = s.render_pipeline[2] != 0;
    u.has_vsync = true;
    u.vsync = h.vsync;
    if (s.vsync == 1) u.vsync = h.vsync == 2 ? 2 : 1;
    else if (s.vsync == 2) u.vsync = 0;
    else if (s.vsync == 3) u.vsync = -1;

    u.has_frame_interpolation = u.has_frame_interpolation_fps = true;
    u.frame_interpolation = s.frame_interpolation != 0;
    u.frame_interpolation_fps = s.interp_fps;
    u.has_auto_skip_fmv = true;
    u.auto_skip_fmv = s.skip_fmv != 0;
    host_volume_set(s.volume);
    u.has_volume = true;
    u.volume = static_cast<uint32_t>(host_volume_get());
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad = true;
    u.rewind_pad = static_cast<uint32_t>(host_hotkey_rule(s.assist_pads[0], HOST_HOTKEY_REWIND_DEFAULT));
    u.save_state_menu_pad = static_cast<uint32_t>(host_hotkey_rule(s.assist_pads[1], HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT));
    u.fast_forward_pad = static_cast<uint32_t>(host_hotkey_rule(s.assist_pads[2], HOST_HOTKEY_FAST_FORWARD_DEFAULT));
    u.fast_forward_toggle_pad =
        static_cast<uint32_t>(host_hotkey_rule(s.assist_pads[3], HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT));
    u.has_fast_forward_speed = u.has_fast_forward_mode = true;
    u.fast_forward_speed = static_cast<double>(s.fast_forward_speed) / k_ff_scale;
    u.fast_forward_mode = s.fast_forward_mode != 0;

    read_back_post_shader(s, u);
    u.has_bios_path = true;
    u.bios_path.clear();
    const std::string bios = slot_text(s.bios_path);
    if (bios_choice && !bios.empty()) {
        const fs::path p = resolve_bios_path(bios.c_str(), req.argv0());
        std::error_code ec;
        if (!p.empty() && fs::is_regular_file(p, ec)) {
            fs::path canon = fs::canonical(p, ec);
            if (ec) canon = fs::absolute(p, ec);
            u.bios_path = canon;
        } else {
            u.bios_path = bios;
        }
    }
    const fs::path card_before[2] = {card_path_for(req, 0), card_path_for(req, 1)};
    for (int i = 0; i < 2; i++) {
        const std::string card = slot_text(s.memcard_path[i]);
        fs::path& path = i == 0 ? u.card1 : u.card2;
        (i == 0 ? u.has_card1 : u.has_card2) = true;
        path = card.empty() ? card_before[i] : fs::path(card);   // an empty slot keeps the card, see (2)
        req.card_path[i] = path;
        req.card_inserted[i] = s.memcard_enabled[i] > 0;
        (i == 0 ? u.has_enable1 : u.has_enable2) = true;
        (i == 0 ? u.enable1 : u.enable2) = req.card_inserted[i];
    }
    if (!h.languages.empty() && s.language >= 0 && static_cast<size_t>(s.language) < h.languages.size()) {
        req.language = h.languages[static_cast<size_t>(s.language)].code;
        u.has_language = true;
        u.language = req.language;
    }
    if (!h.digital_pads_forced) {
        g_host_settings.multitap_analog = s.multitap_analog != 0;
        u.has_multitap_analog = true;
        u.multitap_analog = s.multitap_analog != 0;
        std::string why;
        if (!req.config_path.empty() &&
            !VandroselV4::upsert_game_toml_controller_bool(req.config_path, "multitap_analog", u.multitap_analog, &why))
            std::fprintf(stderr, "vandrosel: could not store multitap_analog in %s: %s\n",
                         req.config_path.string().c_str(), why.c_str());
    }
}

static void save_settings(const VandroselV4::UserSettings& u)
{
    std::string err;
    if (!VandroselV4::save_user_settings(g_lnch_settings_path, u, &err))
        std::fprintf(stderr, "vandrosel: %s\n", err.c_str());
}

// Result 0: the netplay launch record, host state, disc.cfg, bios.cfg and the window width.
static void take_play_choices(const MorvexLauncherCSettings& s, const fs::path& exe_dir, HostLaunchRequest& req,
                              VandroselV4::UserSettings& u)
{
    const MorvexLauncherCNetplayLaunch& n = s.netplay_launch;
    // A match the launcher negotiated returns to the lobby when it ends,
    // unless the lobby's own hand-off carries the session.
    netplay_glue_set_from_lobby(n.ok != 0 && psx_lobby_handoff_active() == 0 ? 1 : 0);
    if (n.ok != 0) {
        req.netplay.enabled = 1;
        req.netplay.slot = n.local_slot;
        req.netplay.slots = n.slot_count;
        req.netplay.match_id = n.session_id;
        req.netplay.delay = n.delay;
        req.netplay.prediction = n.prediction;
        req.netplay.rollback = n.mode;
        req.netplay.transport = n.transport;
        req.netplay.host_spectates = n.host_spectates;
        req.netplay.force_turn = n.force_turn;
        req.netplay.guest_memcard = n.guest_memcard;
        std::snprintf(req.netplay.bind, sizeof req.netplay.bind, "%.63s", slot_text(n.bind).c_str());
        std::snprintf(req.netplay.peer, sizeof req.netplay.peer, "%.63s", slot_text(n.peer).c_str());
        std::printf("vandrosel: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n",
                    n.local_slot, n.slot_count, n.input_mask, req.netplay.bind, req.netplay.peer, n.session_id);
    }
    HostSettings& h = g_host_settings;
    h.renderer = s.renderer_index;
    h.renderer_named_by_player = true;
    h.render_thread = u.render_thread;
    h.present_thread = u.present_thread;
    h.frame_generation = u.frame_generation;
    h.vsync = u.vsync;
    g_auto_skip_fmv = u.auto_skip_fmv ? 1 : 0;
    h.fast_loading = s.turbo_loads != 0;
    h.fullscreen = u.fullscreen;
    h.frame_interpolation = u.frame_interpolation;
    h.frame_interpolation_fps = u.frame_interpolation_fps;
    h.aspect_num = u.aspect_width;
    h.aspect_den = u.aspect_height;
    g_hotkey_pad_rewind = static_cast<int32_t>(u.rewind_pad);
    g_hotkey_pad_save_state_menu = static_cast<int32_t>(u.save_state_menu_pad);
    g_hotkey_pad_fast_forward = static_cast<int32_t>(u.fast_forward_pad);
    g_hotkey_pad_fast_forward_toggle = static_cast<int32_t>(u.fast_forward_toggle_pad);
    h.fast_forward_speed = std::isfinite(u.fast_forward_speed) ? u.fast_forward_speed : 4.0;
    h.fast_forward_toggle = u.fast_forward_mode;
    host_settings_set_linear_filtering(u.linear_filtering);
    h.netplay_player_name = u.player_name;
    h.skip_launcher = u.skip_launcher;

    if (!u.bios_path.empty()) {
        write_cached_path_in(exe_dir, "bios.cfg", u.bios_path);
        req.bios_path = u.bios_path.string();
        req.bios_given = true;
    } else {
        std::error_code ec;
        fs::remove(exe_dir / "bios.cfg", ec);   // never written empty; the settings keep the choice
        req.bios_path = "bios/openbios.bin";
        req.bios_given = false;
        req.bios_none_chosen = true;
    }
    if (!req.disc_path.empty()) {   // start-up resolves it again, and warns of a cue sheet it cannot use
        req.disc_path = disc_path_to_remember(req.disc_path).string();
        write_cached_path_in(exe_dir, "disc.cfg", req.disc_path);
    }
    for (int i = 0; i < 2; i++) req.card_path[i] = VandroselV4::host_resolve(exe_dir, req.card_path[i]);

    h.window_width = u.window_width;
    u.has_renderer = true;
    u.renderer = h.renderer;
    save_settings(u);
}

// Result 3 after a generate: the BIOS it compiled in is the player's BIOS
// from now on. Start-up reads settings.toml's BIOS before bios.cfg (which
// the relaunch writes), so an earlier choice kept there would ask for a
// rebuild with the dump the new build no longer carries; the choice goes
// into the settings beside this program and beside the rebuilt one.
static void remember_setup_bios(void)
{
    char bios[1100], program[1100];
    if (psx_game_codegen_setup_bios(bios, sizeof bios, program, sizeof program) == 0) return;
    std::vector<fs::path> files = {g_lnch_settings_path};
    std::error_code ec;
    if (program[0] != '\0') {
        const fs::path beside = fs::absolute(fs::path(program), ec).parent_path() / "settings.toml";
        const fs::path own = fs::absolute(g_lnch_settings_path, ec);
        if (!ec && beside.lexically_normal() != own.lexically_normal()) files.push_back(beside);
    }
    for (const fs::path& file : files) {
        if (file.empty()) continue;
        VandroselV4::UserSettings u = VandroselV4::load_user_settings(file);
        if (u.parse_failed) {   // the player's file is not replaced by one that holds only this
            std::fprintf(stderr, "vandrosel: the setup's BIOS is not stored in %s: %s\n", file.string().c_str(),
                         u.parse_error.c_str());
            continue;
        }
        u.has_bios_path = true;
        u.bios_path = bios;
        std::string err;
        if (!VandroselV4::save_user_settings(file, u, &err)) std::fprintf(stderr, "vandrosel: %s\n", err.c_str());
    }
}

//---- the hand-off --------------------------------------------------------------------------------------------
int launcher_handoff_run(HostLaunchRequest& req, const fs::path& exe_dir, std::string* relaunch_path)
{
    launcher_boot_timing_mark("host:before_sdl_init");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "vandrosel: launcher unavailable (SDL: %s); launching directly\n", SDL_GetError());
        return HOST_LAUNCHER_NO_WINDOW;
    }
    launcher_boot_timing_mark("host:after_sdl_init");
    morvex_launcher_set_preserve_sdl(1);
    launcher_callbacks_set_title(req.argv0());   // the checks judge by the title's serial

    const std::string exe_text = exe_dir.string();
    const bool modules = psx_bios_module_supported(exe_text.c_str()) != 0;
    psx_bios_bundled();   // seeds the registry
    const bool bios_choice = true;   // any 512 KiB image runs (interpreted when nothing translates it)

    // The records of the call, see (1).
    MorvexLauncherCSettings settings;
    MorvexLauncherCGameInfo info;
    LauncherTexts texts;
    const std::string bios = view_bios(req, exe_dir, bios_choice);
    g_lnch_chosen_bios = bios;
    fill_settings(settings, req, bios);
    fill_game_info(info, texts, req, exe_dir);
    std::string disc = offered_disc(req, exe_dir);
    // The setup host generates and rebuilds the project's own title; another
    // title's configuration (--game naming a file elsewhere, the test disc's
    // among them) is played as it stands, as it is outside a checkout. What
    // it offers decides what the BIOS check below tells the player.
    bool setup_job = false;
    if (psx_game_codegen_builds_config(g_active_config_path.string().c_str()) != 0)
        setup_job = psx_game_codegen_setup_apply(&info) != 0;
    else
        info.setup_host_present = 1;
    psx_bios_bundled();
    g_lnch_can_regen = setup_job || psx_bios_registry_count == 0;
    if (setup_wanted(settings, &disc, !req.cli_disc.empty()) != 0) info.setup_required = 1;   // the host may have asked for it already
    // A translation made from another program than this disc's would be
    // withdrawn when it plays: the setup is not finished for this disc.
    char foreign[512];
    if (setup_job && !disc.empty() && psx_game_codegen_translation_foreign(disc.c_str(), foreign, sizeof foreign) != 0) {
        std::fprintf(stderr, "vandrosel: %s\n", foreign);
        texts.setup_note = foreign;
        info.setup_action_note = texts.setup_note.c_str();
        info.setup_required = info.setup_incomplete = 1;
    }
    info.bios_supported = 1;
    if (modules && !setup_job) offer_bios_prepare(info);

    launcher_boot_timing_mark("host:setup_checks_done");
    char out_path[1024];
    std::memset(out_path, 0, sizeof out_path);
    texts.window_title = (g_host_settings.title_name.empty() ? std::string("PSX") : g_host_settings.title_name) +
                         " - Launcher";
    launcher_boot_timing_mark("host:before_run_window");
    const int result = morvex_launcher_run_window(texts.window_title.c_str(), &settings, &info, exe_text.c_str(),
                                                  disc.c_str(), out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");
    out_path[sizeof out_path - 1] = '\0';   // a launcher that filled the whole buffer is not trusted to end it

    switch (result) {
    case HOST_LAUNCHER_PLAY:
    case HOST_LAUNCHER_CLOSED: {
        VandroselV4::UserSettings u = VandroselV4::load_user_settings(g_lnch_settings_path);
        u.parse_failed = false;
        read_back(settings, result, bios_choice, out_path, req, u);
        save_settings(u);
        if (result == HOST_LAUNCHER_PLAY) take_play_choices(settings, exe_dir, req, u);
        return result;
    }
    case HOST_LAUNCHER_RELAUNCH: {
        // The program to relaunch is the launcher's own record of the run;
        // out_path holds the chosen medium, never a program.
        char exe[1024] = "";
        if (morvex_launcher_relaunch_exe(exe, sizeof exe) == 0) exe[0] = '\0';
        if (relaunch_path != nullptr) *relaunch_path = exe;
        remember_setup_bios();
        return result;
    }
    case HOST_LAUNCHER_REGIONAL:
        return result;
    default:   // "no window" and any unknown answer: a direct launch with the current choices
        return HOST_LAUNCHER_NO_WINDOW;
    }
}

int host_run_launcher(HostLaunchRequest& req, std::string* relaunch_path)
{
    return launcher_handoff_run(req, exe_dir_from_argv(req.argv0()), relaunch_path);
}
