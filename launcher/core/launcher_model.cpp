// launcher_model.cpp - the launcher model's start, its commit, the view
// switch, restoring the host's defaults, the medium and roster accessors,
// the verdict headline and report, and the name tables.
//
// Design notes
//  (1) Initialisation cannot fail: every missing input takes its default,
//      every count is clamped, files that do not open leave the medium empty.
//  (2) The description is copied whole into the model with its counts
//      clamped in the copy; later operations read only the copy. Setup
//      members other than the PGO and FMV-timing jobs exist only with a
//      setup host.
//  (3) A stored rewind interval of 30 is legal (the settings cycle produces
//      it) and survives the start.
// Sections: name tables, initialisation, commit, view and defaults,
// accessors, headline and report, labels.
#include "core/launcher_model.h"

#include <cstdio>
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model_internal.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_text.h"

//---- name tables --------------------------------------------------------------------------------------------
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
// The position of a string is the hotkey index that launcher_hotkey_name() takes, so entries must
// keep their order. The array length comes from LAUNCHER_HOTKEYS: raising it without adding names
// here leaves null pointers at the end.
const char* const kHotkeyNames[LAUNCHER_HOTKEYS] = {
    "Fullscreen",      "Reset",          "Pause",           "Pause (dimmed)",   "Fast-forward", "Window bigger",
    "Window smaller",  "Volume up",      "Volume down",     "FPS readout",      "Toggle renderer",
    "Solar level up",  "Solar level down", "Resume live solar", "Rewind",       "Save states menu",
    "Open launcher",   "Fast-forward toggle",
};
// Shares its order with kP1Defaults below: index 4 is button "A" and its default key is "X".
// Reordering one table means reordering the other.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

//---- initialisation -----------------------------------------------------------------------------------------
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Tests membership only and never rounds: callers replace a value that is not in the set with a
// fixed choice. An empty set (n of 0) holds nothing and gives false.
static bool one_of(int v, const int* set, int n)
{
    for (int i = 0; i < n; i++)
        if (set[i] == v) return true;
    return false;
}

// The description copy, see (2).
static void init_copy_description(LauncherModel* m, const MorvexLauncherCGameInfo* src)
{
    // A reference into the model, so every correction below lands in the copy and the host's own
    // structure stays as it was.
    MorvexLauncherCGameInfo& g = m->info;
    // Index 0 is a real shortcut, so "none" has to be -1. It is set ahead of the early return
    // because the zeroed model would otherwise name the first shortcut.
    m->assist_chord_index = -1;
    // Without a description only the texts and the player count need values. The rest is still
    // zero from the memset in launcher_model_init(): counts are 0, callbacks are null, and
    // have_info stays false, which skips the BIOS refresh and the lobby start.
    if (src == nullptr) {
        g.title = "Unknown Game";
        g.region_label = "";
        g.media_noun = "ROM";
        m->player_count = 2;
        return;
    }
    // The copy is shallow: titles, disc rows, hash tables and callbacks still point into the
    // host's memory, which must stay valid and unchanged for as long as the model is used.
    g = *src;
    m->have_info = true;
    m->rom_patch_offered = g.rom_patch_supported != 0;
    if (launcher_empty(g.title)) g.title = "Unknown Game";
    if (g.region_label == nullptr) g.region_label = "";
    if (launcher_empty(g.media_noun)) g.media_noun = "ROM";
    // Zero means unset and becomes 2, while other values are pulled into 1..8: -3 gives 1 and 12
    // gives 8.
    g.max_players = g.max_players == 0 ? 2 : clampi(g.max_players, 1, 8);
    m->player_count = g.max_players;
    g.default_pad_mode = clampi(g.default_pad_mode, 0, 2);
    g.pak_port_count = clampi(g.pak_port_count, 0, 4);
    g.host_shortcut_count = clampi(g.host_shortcut_count, 0, 8);
    // The host counts shortcuts from 1 and uses 0 for none, so with four shortcuts a value of 3
    // gives index 2, and 5 leaves -1. The count must be clamped before this test.
    if (g.assist_pad_chord_shortcut >= 1 && g.assist_pad_chord_shortcut <= g.host_shortcut_count)
        m->assist_chord_index = g.assist_pad_chord_shortcut - 1;
    // A missing minimum becomes 2, not 1, and the maximum is then raised to meet it: 0 and 1 end
    // as 2 and 2. init_normalise() needs this order of the limits for its clamp.
    if (g.fast_forward_min < 1) g.fast_forward_min = 2;
    if (g.fast_forward_max < g.fast_forward_min) g.fast_forward_max = g.fast_forward_min;
    if (g.fast_forward_fixed < 1 || g.fast_forward_fixed > 1000) g.fast_forward_fixed = 1;
    // The flag also vouches for the callback table: code that has tested netplay_available uses
    // the pointer without another null check.
    m->netplay_available = g.netplay_supported != 0 && g.netplay_callbacks != nullptr;
    g.netplay_mode_count = m->netplay_available && g.netplay_modes != nullptr ? clampi(g.netplay_mode_count, 0, 16) : 0;

    int discs = 0;
    // Counting stops at the first row without a path, so the usable discs are an unbroken run from
    // index 0. With paths in rows 0, 1 and 3 the count is 2, and row 3 is not offered.
    if (g.discs != nullptr)
        while (discs < g.disc_count && discs < LAUNCHER_MAX_DISCS && !launcher_empty(g.discs[discs].path)) discs++;
    m->disc_count = discs;
    // From here on a count above zero implies a table that is present, so later loops over these
    // tables test the count alone. Negative counts also end as 0.
    if (g.accepted_roms == nullptr || g.accepted_rom_count < 1) g.accepted_rom_count = 0;
    if (g.media_patterns == nullptr || g.media_pattern_count < 1) g.media_pattern_count = 0;
    if (g.bios_patterns == nullptr || g.bios_pattern_count < 1) g.bios_pattern_count = 0;
    if (g.texture_filter_labels == nullptr || g.texture_filter_values == nullptr || g.texture_filter_count < 1)
        g.texture_filter_count = 0;
    if (g.rom_sha256 == nullptr) g.rom_sha256_size = 0;
    if (g.rom_sha1 == nullptr) g.rom_sha1_count = 0;

    // Clearing these pointers lets later code use a plain null test in place of asking again
    // whether a setup host is present.
    if (g.setup_host_present == 0) {
        g.prepare_disc = nullptr;
        g.generate = nullptr;
        g.rebuild = nullptr;
        g.bios_prepare = nullptr;
        g.bios_prepare_title = g.bios_prepare_note = g.bios_prepare_button = nullptr;
        g.bios_prepare_progress_text = g.bios_prepare_done_text = nullptr;
        g.setup_action_label = g.setup_action_note = nullptr;
        g.generate_label = g.generate_progress_text = g.generate_done_text = nullptr;
        g.rebuild_progress_text = g.rebuild_done_text = nullptr;
        g.generate_supported = g.generate_then_rebuild = g.rebuild_relaunches = 0;
        g.toolchain_ready = nullptr;
        g.ensure_toolchain = nullptr;
        g.toolchain_update_available = nullptr;
        g.toolchain_update_cancel = nullptr;
        g.toolchain_download_cancel = nullptr;
        g.toolchain_repair_note = nullptr;
    }
}

// The working settings brought into their legal values, see (3).
static void init_normalise(LauncherModel* m)
{
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCGameInfo& g = m->info;
    // The upper limit is the count clamped during the copy. It is 0 without usable netplay, and
    // then every stored mode falls back to 0.
    if (s.netplay_mode < 0 || s.netplay_mode >= g.netplay_mode_count) s.netplay_mode = 0;
    // The stored disc number counts from 1 and the selection from 0: number 2 selects index 1, and
    // number 5 with two discs also selects index 1. Without discs the selection is -1.
    m->disc_selected = m->disc_count > 0 ? clampi(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    static const int kDepths[] = {50, 100, 150, 200};
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    // Values off the list take the default instead of the nearest entry, so a depth of 120 becomes
    // 50, not 100. launcher_model_restore_defaults() repeats both lists, and the two places have
    // to agree.
    if (!one_of(s.rewind_depth, kDepths, 4)) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, kIntervals, 6)) s.rewind_interval = 15;
    // A patch can be enabled only with a path to apply. Without host support the path goes too, so
    // a stored one cannot come back into use through these settings.
    if (g.rom_patch_supported == 0) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (s.rom_patch_path[0] == '\0') {
        s.rom_patch_enabled = 0;
    }
    // The output hashes loaded with the settings are dropped at each start, so neither carries
    // over from an earlier run.
    s.rom_patch_output_sha1[0] = '\0';
    s.rom_patch_output_crc32[0] = '\0';
    s.render_pipeline[3] = s.render_pipeline[3] != 0 ? 1 : 0;
    if (s.fast_forward_speed < 1) s.fast_forward_speed = g.fast_forward_min;
    // With limits 2 and 8, a stored 0 becomes 2 and 12 becomes 8. Without a description both
    // limits are 0, and so is the speed.
    s.fast_forward_speed = clampi(s.fast_forward_speed, g.fast_forward_min, g.fast_forward_max);
    s.fast_forward_mode = s.fast_forward_mode != 0 ? 1 : 0;
}

// The host shortcuts' defaults and the filter, blend and run-ahead switches.
static void init_shortcuts_and_switches(LauncherModel* m)
{
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCGameInfo& g = m->info;
    // Both tables are needed for either to be used. The copies below take the full size of the
    // model's arrays whatever host_shortcut_count says, so the host's tables must be at least that
    // long.
    if (g.host_shortcut_default_keys != nullptr && g.host_shortcut_default_pads != nullptr) {
        std::memcpy(m->assist_default_keys, g.host_shortcut_default_keys, sizeof m->assist_default_keys);
        std::memcpy(m->assist_default_pads, g.host_shortcut_default_pads, sizeof m->assist_default_pads);
        for (int i = 0; i < g.host_shortcut_count; i++) {
            // Zero stands for unset, so a stored 0 takes the host's default at every start and
            // cannot express a binding the player removed.
            if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
        }
    } else {
        // With no host tables, the bindings as loaded become the defaults, so going back to
        // defaults returns to the state at start.
        std::memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
        std::memcpy(m->assist_default_pads, s.assist_pads, sizeof m->assist_default_pads);
    }
    if (g.scaling_filter_supported != 0) {
        s.linear_filtering = s.linear_filtering != 0 ? 1 : 0;
        // The two filters exclude each other and linear filtering wins: turning it on resets the
        // scaling filter to 0.
        if (s.linear_filtering != 0) s.scaling_filter = 0;
    }
    if (g.frame_blend_supported != 0) s.frame_blend = s.frame_blend != 0 ? 1 : 0;
    if (g.run_ahead_supported != 0) s.run_ahead = clampi(s.run_ahead, 0, 4);
}

// The netplay view's defaults.
static void init_netplay(LauncherModel* m)
{
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCNetplayCallbacks* cb = m->info.netplay_callbacks;
    // Launch data belongs to a single session, so whatever came in with the settings is wiped
    // before the view can act on it.
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    // A stored name wins, and the host is asked only when it is empty. This tests the callback
    // itself rather than netplay_available, so the name is filled even when the netplay view is
    // not offered.
    if (s.netplay_name[0] == '\0' && cb != nullptr && cb->display_name != nullptr) {
        const char* name = cb->display_name(cb->user);
        std::snprintf(s.netplay_name, sizeof s.netplay_name, "%.63s", name != nullptr ? name : "");
    }
    launcher_copy(m->np_local_name, s.netplay_name);
    if (cb != nullptr && cb->lobby_url != nullptr) {
        const char* url = cb->lobby_url(cb->user);
        std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%.255s", url != nullptr ? url : "");
    }
    // With the name "P1" the room becomes "P1's Lobby". Without a name the field stays empty
    // rather than reading "'s Lobby".
    if (m->np_local_name[0] != '\0')
        std::snprintf(m->np_room_name, sizeof m->np_room_name, "%s's Lobby", m->np_local_name);
    launcher_copy(m->np_host_port, "7777");
    launcher_copy(m->np_join_port, "7777");
    launcher_copy(m->np_host_ip, "127.0.0.1");
    launcher_copy(m->np_detect_text, "Detecting...");
    // This is the starting value only: init_start_in_lobby() runs later and may replace it with
    // the delay of the room the host is already in.
    m->np_input_delay = 6;
    m->np_timeout_s = 10;
    m->np_tab = 1;
    // Row 0 is a valid choice, so no selection has to be -1.
    m->np_selected_lobby = -1;
    m->np_requested_players = 2;
    m->np_input_prediction = 8;
}

// The netplay room size and the players' pad types.
static void init_room_and_pad_types(LauncherModel* m)
{
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCGameInfo& g = m->info;
    const MorvexLauncherCNetplayCallbacks* cb = g.netplay_callbacks;
    // A room needs at least two seats, so a one-player game still starts at 2. The player count
    // must already be cut to the profile's limit when this runs.
    m->np_room_size = clampi(m->player_count, 2, 8);
    if (m->netplay_available && cb->room_max_players_for != nullptr) {
        const int n = cb->room_max_players_for(cb->user, 0);
        // An answer below 2 is ignored and keeps the size from above, and 12 is cut to 8.
        if (n >= 2) m->np_room_size = n > 8 ? 8 : n;
    }
    if (m->netplay_available && cb->set_max_players != nullptr) {
        // The host is told the final size, so this follows the room query. A negative answer gives
        // no information and leaves np_rollback as it was; 0 clears it and a positive answer sets
        // it.
        const int rollback = cb->set_max_players(cb->user, m->np_room_size);
        if (rollback >= 0) m->np_rollback = rollback != 0;
    }
    if (g.input_sources_supported == 0) return;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < LAUNCHER_MAX_PLAYERS; i++) {
        int32_t& mode = s.pad_mode[i];
        // Three cases: a host without pad modes gets its default for every player; a profile with
        // a list keeps a listed id and otherwise takes the first one; without a list, 0 becomes 1
        // and a player on source 1, the keyboard, gets 2.
        if (g.pad_modes_supported == 0) {
            mode = g.default_pad_mode;
        } else if (p->pad_modes != nullptr && p->pad_mode_count > 0) {
            bool known = false;
            for (int k = 0; k < p->pad_mode_count; k++) known = known || p->pad_modes[k].id == mode;
            if (!known) mode = p->pad_modes[0].id;
        } else {
            if (mode == 0) mode = 1;
            if (s.player_source[i] == 1) mode = 2;
        }
    }
}

// Every choice brought into its list.
static void init_clamp_choices(LauncherModel* m)
{
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCGameInfo& g = m->info;
    const LauncherSystemProfile* p = m->profile;
    // With a table of choices the setting is an index into it. Without one it is a fixed mode
    // whose bit must be set in aspect_modes: with a mask of 4, a stored 2 stays and a stored 1
    // becomes 0. Mode 0 is accepted without looking at the mask.
    if (g.aspect_choices != nullptr && g.aspect_choice_count > 0) {
        s.display_aspect = clampi(s.display_aspect, 0, g.aspect_choice_count - 1);
    } else {
        const bool offered = s.display_aspect == 0 || (s.display_aspect == 1 && (g.aspect_modes & 2) != 0) ||
                             (s.display_aspect == 2 && (g.aspect_modes & 4) != 0);
        if (!offered) s.display_aspect = 0;
    }
    s.display_layout = g.display_layouts != nullptr && g.display_layout_count > 0
                           ? clampi(s.display_layout, 0, g.display_layout_count - 1)
                           : 0;
    static const int kWidths[] = {960, 1280, 1600, 1920};
    if (!one_of(s.window_width, kWidths, 4)) s.window_width = 960;
    s.supersampling = clampi(s.supersampling, 1, 4);
    // The setting holds the value itself, not an index, so it is looked up in the host's list and
    // falls back to the first entry. Without a list it stays as stored.
    if (g.internal_resolution_values != nullptr && g.internal_resolution_count > 0 &&
        !one_of(s.internal_resolution, g.internal_resolution_values, g.internal_resolution_count))
        s.internal_resolution = g.internal_resolution_values[0];
    // Four kinds are assumed when the profile names none, which allows 0..3.
    const int kinds = p->screen_kinds != nullptr && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    s.screen_kind = clampi(s.screen_kind, 0, kinds - 1);
    // The count was set to 0 when either the label or the value table was missing, so it is enough
    // to test it here. Without a table the setting is a plain switch.
    if (g.texture_filter_count > 0) {
        if (!one_of(s.texture_filter, g.texture_filter_values, g.texture_filter_count))
            s.texture_filter = g.texture_filter_values[0];
    } else {
        s.texture_filter = s.texture_filter != 0 ? 1 : 0;
    }
    // Anything out of range goes to 4, not to the nearest end, so a stored 0 also becomes 4.
    if (s.fmv_filter < 1 || s.fmv_filter > 4) s.fmv_filter = 4;
    static const int kRates[] = {0, 90, 120, 144, 165, 240};
    if (!one_of(s.interp_fps, kRates, 6)) s.interp_fps = 0;
    if (s.vsync < 1 || s.vsync > 3) s.vsync = 1;
    s.language = g.languages != nullptr && g.language_count > 0 ? clampi(s.language, 0, g.language_count - 1) : 0;
    if (g.deadzone_steps != 0) {
        // Integer division rounds down to a step of 5: 33 gives 6 and then 30, and 57 is first cut
        // to 50. Both entries take the value of the first, so a differing second one is lost.
        const int dz = clampi(s.deadzone[0], 0, 50) / 5 * 5;
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (g.mouse_supported != 0) {
        // A sensitivity of 0 or less marks mouse settings that were never set up. The whole group
        // then gets its defaults, including the switch of the first player to the keyboard. Once
        // it is positive, only the sensitivity is adjusted and the player's other choices stay.
        if (s.mouse_sensitivity <= 0.0f) {
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_button_bind[0] = 0;
            s.mouse_button_bind[1] = 2;
            s.mouse_button_bind[2] = -1;
        } else {
            s.mouse_sensitivity = clampf(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // Zero or less means unset and gives 1.0, while a small positive value such as 0.1 is raised
    // to 0.25.
    if (g.gyro_supported != 0)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clampf(s.gyro_sensitivity, 0.25f, 4.0f);
    // Only an exact 0 takes the default of 8. A negative value is clamped to 1 and 20 to 16.
    if (p->ws_cells_supported != 0) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

// The medium: the caller's, else the remembered one. A path the caller
// names is taken even when it does not open, so its check says on screen
// why it cannot be played (the host names the player's own choice only).
static void init_choose_medium(LauncherModel* m, const char* media_path)
{
    const MorvexLauncherCGameInfo& g = m->info;
    char chosen[1024] = "";
    // A locked medium never falls back to a remembered path, even when the caller passes an empty
    // one.
    if (g.media_locked != 0 || !launcher_empty(media_path)) {
        launcher_copy(chosen, media_path);
    } else {
        // The host's own sidecar is tried first, then rom.cfg, then disc.cfg. The name comparisons
        // keep a file that already failed as the host's choice from being tried again.
        const char* sidecar = launcher_empty(g.media_sidecar_name) ? "rom.cfg" : g.media_sidecar_name;
        bool found = lm_try_cached_rom_name(sidecar, chosen, sizeof chosen) != 0;
        if (!found && std::strcmp(sidecar, "rom.cfg") != 0)
            found = lm_try_cached_rom_name("rom.cfg", chosen, sizeof chosen) != 0;
        if (!found && std::strcmp(sidecar, "disc.cfg") != 0)
            (void)lm_try_cached_rom_name("disc.cfg", chosen, sizeof chosen);
    }
    launcher_model_set_rom(m, chosen);
    // The lock is set only after launcher_model_set_rom() has run, so that call still finds the
    // flag false from the memset.
    m->media_locked = g.media_locked != 0;
    m->locked_media_artwork = g.locked_media_artwork;
    m->quick_controls = g.quick_controls != 0;
    m->resume_mode = g.resume_mode != 0;
}

// The lobby opened at start, when the host is in a room already.
static void init_start_in_lobby(LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    const MorvexLauncherCNetplayCallbacks* cb = g.netplay_callbacks;
    if (g.start_in_lobby == 0 || !m->netplay_available) return;
    // The host's answer overrides its start flag: 0 means the room is gone and the launcher opens
    // normally. Without the callback the flag alone decides.
    if (cb->in_lobby != nullptr && cb->in_lobby(cb->user) == 0) return;
    // Entering is recorded and announced here directly, not through launcher_model_set_view().
    // Because the flag is already set, a later move to another netplay view does not announce the
    // lobby a second time.
    m->np_lobby_entered = true;
    if (g.view_changed != nullptr) g.view_changed(1, 3);
    m->view = 3;
    m->np_lobby_opened_at_start = true;
    m->np_list_requested = true;
    std::snprintf(m->np_lobby_notice, sizeof m->np_lobby_notice, "%.95s",
                  g.lobby_notice != nullptr ? g.lobby_notice : "");
    if (cb->input_delay != nullptr) {
        const int d = cb->input_delay(cb->user);
        // A delay below 2 is taken as unusable and gives the usual 6, not 2; a delay of 4 is kept.
        m->np_input_delay = d < 2 ? 6 : d;
    }
}

// The toolchain's state. The update check may wait on the network: it runs
// off the window thread and the frame poll takes its answer.
static void init_toolchain(LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.toolchain_supported == 0) return;
    // A missing callback counts as not ready. The repair note is asked for only in this branch, so
    // it stays empty when the toolchain is installed.
    if (g.toolchain_ready == nullptr || g.toolchain_ready() == 0) {
        m->toolchain_needed = true;
        const char* note = g.toolchain_repair_note != nullptr ? g.toolchain_repair_note() : nullptr;
        std::snprintf(m->toolchain_repair_note, sizeof m->toolchain_repair_note, "%.255s", note != nullptr ? note : "");
    } else {
        m->toolchain_installed = true;
    }
    lm_setup_start_update_check(m);
}

// The binding labels before the bindings are read.
static void init_labels(LauncherModel* m)
{
    // No profile means the 12 standard buttons, while a profile with a count below 1 gets no rows.
    // The cap on the next line keeps the writes inside the label arrays.
    const int count = m->profile == nullptr ? 12 : m->profile->button_count < 1 ? 0 : m->profile->button_count;
    const int rows = count > LAUNCHER_LABEL_ROWS ? LAUNCHER_LABEL_ROWS : count;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++)
        for (int r = 0; r < rows; r++) {
            // Only the first player shows default keys, and only in the first 12 rows, the length
            // of kP1Defaults; the row test must come before the table is read.
            launcher_copy(m->key_label[p][r], p == 0 && r < 12 ? kP1Defaults[r] : "(unbound)");
            launcher_copy(m->key_label_alt[p][r], "(unbound)");
            launcher_copy(m->pad_label[p][r], "(unbound)");
        }
    std::memset(m->assist_key_label, 0, sizeof m->assist_key_label);
    std::memset(m->assist_pad_label, 0, sizeof m->assist_pad_label);
}

// The accessory ports as stored.
static void init_accessory_ports(LauncherModel* m)
{
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; port++) lm_inspect_tpak(m, port);
}

// The order of steps matters: zeroing comes first, then the cleaned description, the settings and
// the profile, since the clamps read all three. The medium follows the clamps, and the wizard
// decision follows both the medium and the BIOS state.
void launcher_model_init(LauncherModel* m, const MorvexLauncherCSettings* settings,
                         const MorvexLauncherCGameInfo* info, const char* media_path)
{
    if (m == nullptr) return;
    // The steps below set only what differs from zero and rely on this for every other flag,
    // count, pointer and string.
    std::memset(m, 0, sizeof *m);
    lm_warn_code_page_once();
    init_copy_description(m, info);
    // The model works on its own copy, and the caller's settings change only through
    // launcher_model_commit(). A null pointer leaves everything 0, which the steps below turn into
    // usable values.
    if (settings != nullptr) m->settings = *settings;
    m->profile = launcher_profile_choose(info);   // chosen before the clamps, which need it
    init_normalise(m);
    init_shortcuts_and_switches(m);
    init_netplay(m);
    if (info != nullptr && info->default_settings != nullptr) {
        // Stored as the host gave them, without the normalising done above;
        // launcher_model_restore_defaults() corrects a few members when they are applied.
        m->defaults = *info->default_settings;
        m->defaults_present = true;
    }
    MorvexLauncherCSettings& s = m->settings;
    m->zapper_mouse_on = s.zapper_mouse >= 0;   // 1 on, -1 off; unset counts as on
    m->zapper_crosshair_on = s.zapper_crosshair >= 0;
    s.adaptive_view = m->info.adaptive_view_supported != 0 && s.adaptive_view != 0 ? 1 : 0;
    for (int i = 0; i < 2; i++) s.memcard_enabled[i] = s.memcard_enabled[i] < 0 ? 0 : 1;
    // Has to come before init_room_and_pad_types(), which derives the room size from this count.
    if (m->player_count > m->profile->max_players) m->player_count = m->profile->max_players;
    init_room_and_pad_types(m);
    init_accessory_ports(m);
    init_clamp_choices(m);
    launcher_model_apply_renderer_settings(m);
    init_choose_medium(m, media_path);
    launcher_model_password_reload(m);
    for (int slot = 0; slot < 2; slot++) lm_inspect_memcard(m, slot);

    // The view state.
    m->view = 0;
    m->exit_action = LAUNCHER_EXIT_STAY;
    m->setup_built = false;
    m->setup_wizard_open = false;
    // These resets must stay ahead of init_toolchain(), which raises the needed or the installed
    // flag; placed after it they would erase its result.
    m->toolchain_needed = m->toolchain_installed = m->toolchain_update_offered = m->toolchain_update_skipped = false;
    m->bios_usable = m->bios_needs_prepare = m->bios_crc_mismatch = m->bios_not_needed = false;
    m->bios_status[0] = '\0';

    if (m->have_info) {
        // The toolchain callbacks survive only when the host both has a setup host and supports a
        // toolchain; the first condition was applied during the description copy.
        if (m->info.toolchain_supported == 0) {
            m->info.toolchain_ready = nullptr;
            m->info.ensure_toolchain = nullptr;
            m->info.toolchain_update_available = nullptr;
            m->info.toolchain_update_cancel = nullptr;
            m->info.toolchain_download_cancel = nullptr;
            m->info.toolchain_repair_note = nullptr;
        }
        launcher_model_refresh_bios_status(m);
        init_start_in_lobby(m);
    }
    if (m->info.setup_host_present != 0) {
        // A BIOS blocks the start only when the host uses one and it is neither usable nor merely
        // waiting to be prepared. The flags must be refreshed before they are read here.
        const bool bios_blocked = m->info.bios_supported != 0 && !m->bios_usable && !m->bios_needs_prepare;
        // Any one reason is enough to open the wizard: no medium, a serial still at "--", a
        // blocking BIOS, or the host's own demand.
        if (!m->media_loaded || std::strcmp(m->disc_serial, "--") == 0 || bios_blocked || m->info.setup_required != 0)
            m->setup_wizard_open = true;
    }
    init_toolchain(m);
    init_labels(m);
}

//---- commit -------------------------------------------------------------------------------------------------
void launcher_model_commit(const LauncherModel* m, MorvexLauncherCSettings* out)
{
    if (m == nullptr) return;
    // With a null out the settings are not handed over, but the step below still runs. With a null
    // model, out is left untouched.
    if (out != nullptr) *out = m->settings;
    lm_persist_cart_rom(m);
}

//---- view and defaults --------------------------------------------------------------------------------------
void launcher_model_set_view(LauncherModel* m, int view)
{
    // Views 8 and 9 are accepted here although the name table ends at 7, so launcher_view_name()
    // gives "?" for them.
    if (m == nullptr || view < 0 || view > 9) return;
    const MorvexLauncherCGameInfo& g = m->info;
    // Only the dashboard ends the lobby. Going from view 3 to view 1 keeps it entered, and the
    // host hears nothing.
    if (view == 0 && m->np_lobby_entered) {
        m->np_lobby_entered = false;
        if (g.view_changed != nullptr) g.view_changed(0, 0);
    }
    // The host is told once per stay: 0 to 3 sends (1, 3), 3 to 7 sends nothing, and 7 to 0 sends
    // (0, 0).
    if ((view == 3 || view == 7 || view == 8 || view == 9) && m->netplay_available && !m->np_lobby_entered) {
        m->np_lobby_entered = true;
        if (g.view_changed != nullptr) g.view_changed(1, view);
    }
    if (m->view == 3 && view != 3) m->np_lobby_opened_at_start = false;
    // Written after the callbacks, so a host that looks at the model from view_changed still sees
    // the old view.
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player)
{
    if (m == nullptr) return;
    // Sets the view directly, so view_changed is not called and the lobby flags keep their state.
    m->view = 2;
    m->config_player = clampi(player, 0, 7);
}

int launcher_model_profile_is(const LauncherModel* m, const char* id)
{
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && id != nullptr &&
                   std::strcmp(m->profile->id, id) == 0
               ? 1
               : 0;
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m != nullptr && m->defaults_present ? 1 : 0; }

// The first half of a two-step action: it only raises the question, and
// launcher_model_cancel_restore_defaults() or launcher_model_restore_defaults() lowers it again.
// Without host defaults the question never appears.
void launcher_model_request_restore_defaults(LauncherModel* m)
{
    if (m != nullptr && m->defaults_present) m->restore_confirm = true;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m)
{
    if (m != nullptr) m->restore_confirm = false;
}

void launcher_model_restore_defaults(LauncherModel* m)
{
    if (m == nullptr || !m->defaults_present) return;
    // Replaces the whole settings block, bindings and netplay name included. State kept beside it
    // in the model, such as the selected disc and the view, is not touched.
    m->settings = m->defaults;
    MorvexLauncherCSettings& s = m->settings;
    static const int kDepths[] = {50, 100, 150, 200};
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    if (!one_of(s.rewind_depth, kDepths, 4)) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, kIntervals, 6)) s.rewind_interval = 15;
    if (m->info.run_ahead_supported != 0) s.run_ahead = clampi(s.run_ahead, 0, 4);
    m->restore_confirm = false;
}

//---- accessors ----------------------------------------------------------------------------------------------
int launcher_model_disc_count(const LauncherModel* m) { return m != nullptr ? m->disc_count : 0; }

// Returns an index from 0, or -1 without discs; launcher_model_disc_number() turns an index into
// the number shown to the player.
int launcher_model_disc_selected(const LauncherModel* m)
{
    if (m == nullptr || m->disc_count < 1) return -1;
    return clampi(m->disc_selected, 0, m->disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel* m, int i)
{
    if (m == nullptr || i < 0 || i >= m->disc_count) return 0;
    const int n = m->info.discs[i].number;
    // A row without a positive number is numbered by its place, so index 1 gives 2. The 0 returned
    // above therefore always means a bad index.
    return n > 0 ? n : i + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int i)
{
    if (m == nullptr || i < 0 || i >= m->disc_count) return "";
    if (!launcher_empty(m->info.discs[i].label)) return m->info.discs[i].label;
    // The made-up label goes into a buffer the model keeps for this disc, which is why the model
    // is not const. The pointer stays good as long as the model does, and labels of different
    // discs do not overwrite each other.
    std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", launcher_model_disc_number(m, i));
    return m->disc_labels[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, int i)
{
    if (m == nullptr || i < 0 || i >= m->disc_count) return "";
    // A path chosen in the launcher hides the host's path without changing it, so
    // launcher_model_disc_suggested_name() can still read the original.
    if (m->disc_override[i][0] != '\0') return m->disc_override[i];
    return m->info.discs[i].path != nullptr ? m->info.discs[i].path : "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i)
{
    if (m == nullptr || i < 0 || i >= m->disc_count || m->info.discs[i].path == nullptr) return "";
    const char* path = m->info.discs[i].path;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Picks whichever separator comes last, so "a/b\c.cue" gives "c.cue". The null test on back
    // comes before the pointers are compared, and with no separator at all the whole path is the
    // name.
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    return sep != nullptr ? sep + 1 : path;
}

// Nothing is remembered: each call runs lm_file_opens() again, and
// launcher_model_discs_ready_count() does so once per disc, which matters to callers that ask in
// every frame.
int launcher_model_disc_ready(const LauncherModel* m, int i) { return lm_file_opens(launcher_model_disc_path(m, i)) ? 1 : 0; }

int launcher_model_discs_ready_count(const LauncherModel* m)
{
    int n = 0;
    for (int i = 0; m != nullptr && i < m->disc_count; i++) n += launcher_model_disc_ready(m, i);
    return n;
}

int launcher_model_rom_has_fingerprint(const LauncherModel* m) { return m != nullptr && lm_rom_has_expectation(m) ? 1 : 0; }

const char* launcher_model_rom_path(const LauncherModel* m) { return m != nullptr ? m->media_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m)
{
    if (m == nullptr) return "";
    // A finished patched file takes precedence over the medium it was made from;
    // launcher_model_rom_path() keeps returning the unpatched one.
    return m->rom_patch_ready_path[0] != '\0' ? m->rom_patch_ready_path : m->media_path;
}

int launcher_model_rom_verified(const LauncherModel* m)
{
    return m != nullptr && m->media_loaded && m->media_verdict == MEDIA_VERIFIED ? 1 : 0;
}

// The model must not be null; launcher_model_rom_has_fingerprint() checks that first. Rows with
// accepted at 0 do not count, so a table made only of such rows, with no overall hash, gives
// false.
bool lm_rom_has_expectation(const LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.rom_crc32_set != 0 || g.rom_sha256_size > 0 || g.rom_sha1_count > 0) return true;
    for (int i = 0; i < g.accepted_rom_count; i++)
        if (g.accepted_roms[i].accepted != 0) return true;
    return false;
}

bool lm_disc_profile(const LauncherModel* m) { return m->profile != nullptr && m->profile->disc_media != 0; }
// Everything except 0 and 3 is accepted, so a verdict value added later passes unless it is
// excluded here.
bool lm_disc_accepted(const LauncherModel* m) { return m->disc_verdict != 0 && m->disc_verdict != 3; }

//---- headline and report ------------------------------------------------------------------------------------
int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    const char* noun = m != nullptr && !launcher_empty(m->info.media_noun) ? m->info.media_noun : "ROM";
    // Each format in this function must hold exactly one %s, because the noun is the only argument
    // passed to snprintf below.
    const char* fmt = "%s not recognized";
    switch (m != nullptr ? m->media_verdict : 0) {
    case MEDIA_VERIFIED: fmt = "%s verified"; break;
    case MEDIA_NOTHING_TO_VERIFY: fmt = "%s not verified"; break;
    case MEDIA_WRONG_KNOWN_ROM: fmt = "Wrong %s"; break;
    case MEDIA_UNKNOWN_DUMP: fmt = "%s not recognized"; break;
    case MEDIA_ARCHIVE: fmt = "Archive, not a %s"; break;
    case MEDIA_UNREADABLE: fmt = "%s unreadable"; break;
    // Reached when no verdict matched: the loaded flag then separates a medium without a match
    // from no medium at all.
    default: fmt = m != nullptr && m->media_loaded ? "%s not recognized" : "No %s loaded"; break;
    }
    const int n = std::snprintf(buf, size, fmt, noun);
    // This is the full length, not what fitted: "ROM verified" into 8 bytes returns 12 and stores
    // "ROM ver". launcher_model_rom_report() differs and returns the stored length.
    return n < 0 ? 0 : n;
}

// Builds one phrase such as "Game A (SHA-1 ...) or Game B (CRC32 ...)". The overall hashes are
// used only when no accepted row exists, and an empty result tells the report to leave out its
// line. The model must not be null.
void lm_rom_requirement(const LauncherModel* m, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    const MorvexLauncherCGameInfo& g = m->info;
    bool any_row = false;
    for (int i = 0; i < g.accepted_rom_count; i++) {
        const MorvexLauncherCRomEntry& r = g.accepted_roms[i];
        if (r.accepted == 0) continue;
        lm_appendf(buf, size, "%s%s", any_row ? " or " : "", launcher_empty(r.label) ? "the supported ROM" : r.label);
        // Each row shows one hash, the strongest it has: SHA-256, then SHA-1, then CRC32.
        if (!launcher_empty(r.sha256_hex)) lm_appendf(buf, size, " (SHA-256 %s)", r.sha256_hex);
        else if (!launcher_empty(r.sha1_hex)) lm_appendf(buf, size, " (SHA-1 %s)", r.sha1_hex);
        else if (!launcher_empty(r.crc32_hex)) lm_appendf(buf, size, " (CRC32 %s)", r.crc32_hex);
        any_row = true;
    }
    if (any_row) return;
    if (g.rom_sha256_size > 0) {
        lm_appendf(buf, size, "the ROM it was built from (SHA-256 ");
        // The digest is raw bytes rather than text, so it is written as 64 hex digits, two for
        // each byte; "%02x" keeps leading zeros.
        for (int i = 0; i < 32; i++) lm_appendf(buf, size, "%02x", g.rom_sha256[i]);
        lm_appendf(buf, size, ")");
    } else if (g.rom_sha1_count > 0 && !launcher_empty(g.rom_sha1[0])) {
        lm_appendf(buf, size, "the ROM it was built from (SHA-1 %s)", g.rom_sha1[0]);
    } else if (g.rom_crc32_set != 0) {
        lm_appendf(buf, size, "the ROM it was built from (CRC32 %08X)", g.rom_crc32);
    }
}

// Each fact gets its own line, and lines without a value are left out, except the file line, which
// then reads "(none)". The text is cut when the buffer is too small.
int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (m == nullptr) return 0;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    lm_appendf(buf, size, "%s: %s\n", m->info.title, headline);
    lm_appendf(buf, size, "File: %s\n", m->media_path[0] != '\0' ? m->media_path : "(none)");
    if (m->media_sha256[0] != '\0') lm_appendf(buf, size, "SHA-256: %s\n", m->media_sha256);
    if (m->media_sha1[0] != '\0') lm_appendf(buf, size, "SHA-1: %s\n", m->media_sha1);
    if (m->media_crc32[0] != '\0') lm_appendf(buf, size, "CRC32: %s\n", m->media_crc32);
    if (m->media_known_label[0] != '\0') lm_appendf(buf, size, "Identified as: %s\n", m->media_known_label);
    char required[640];
    lm_rom_requirement(m, required, sizeof required);
    if (required[0] != '\0') lm_appendf(buf, size, "Required: %s\n", required);
    if (m->media_message[0] != '\0') lm_appendf(buf, size, "%s\n", m->media_message);
    return static_cast<int>(std::strlen(buf));
}

//---- labels -------------------------------------------------------------------------------------------------
const char* launcher_model_scale_label(const LauncherModel* m)
{
    // One buffer serves every call, so the text lasts only until the next one; copy it to keep it.
    // launcher_model_freq_label() has its own buffer under the same rule.
    static char s_label[24];
    const int v = m != nullptr && m->settings.window_scale >= 1 ? m->settings.window_scale : 1;
    std::snprintf(s_label, sizeof s_label, "%dx", v);
    return s_label;
}

const char* launcher_model_freq_label(const LauncherModel* m)
{
    static char s_label[24];
    std::snprintf(s_label, sizeof s_label, "%d Hz", m != nullptr ? m->settings.audio_frequency : 0);
    return s_label;
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player)
{
    if (m == nullptr) return "None";
    const int p = clampi(player, 0, 7);
    const int src = m->settings.player_source[p];
    if (src <= 0) return "None";
    if (src == 2) {
        // "Gamepad" is the placeholder for a pad without a name, so it is passed over in favour of
        // the name stored in the settings. The generic word is returned only when both are
        // missing.
        if (m->pad_name[p][0] != '\0' && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        if (m->settings.player_pad_name[p][0] != '\0') return m->settings.player_pad_name[p];
        return "Gamepad";
    }
    // Every positive source other than 2 ends here as the keyboard. The mouse belongs to the first
    // player alone, and both the host's support and the player's switch must be on.
    if (p == 0 && m->info.mouse_supported != 0 && m->settings.mouse_enabled != 0) return "Keyboard + Mouse";
    return "Keyboard";
}

// These three lookups answer "?" for an index outside their table, so callers can print the result
// without a check.
const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < LAUNCHER_HOTKEYS ? kHotkeyNames[i] : "?"; }
const char* launcher_view_name(int i) { return i >= 0 && i < 8 ? kViewNames[i] : "?"; }
