// host_settings_title.cpp - the title's configuration into host state.
//
// host_settings_apply_title walks the title's values in a fixed order:
//   identity, netplay, discs, runtime block, load acceleration, idle skipping,
//   slicing and event horizons, video, field of view, renderer threads, guest
//   cycle scale, presentation and movie skipping, widescreen, look and force
//   feedback, direct shortcut, controller, BIOS and scheduling, the guest
//   overlay region and the overlay worker's inputs.
// Sections: helpers, identity to timing, video, widescreen, input to overlays.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <SDL3/SDL_gamepad.h>

#include "config_hash.h"
#include "disc/load_accel.h"
#include "devices/sio.h"
#include "projection_scale.h"
#include "psx_code_guards.h"
#include "psx_cycles.h"
#include "psx_gl.h"
#include "psx_gte.h"
#include "psx_host_frame.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_netplay_mods.h"
#include "psx_savestate.h"
#include "psx_threads.h"
#include "psx_widescreen.h"
#include "startup/disc_choice.h"
#include "startup/ws_title_setup.h"
#include "startup/host_env.h"
#include "startup/host_settings.h"
#include "startup/host_state.h"
#include "startup/netplay_glue.h"
#include "startup/overlay_worker_inputs.h"

using VandroselV4::GameConfig;
using VandroselV4::RuntimeConfig;

//---- helpers ------------------------------------------------------------------------------------------
std::string uppercase_ascii(std::string_view text)
{
    // The explicit a to z range keeps the result independent of the C locale and leaves the bytes
    // of UTF-8 sequences untouched. copy_discs builds its map keys with this, so lookups need the
    // same folding.
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Spelled out instead of calling std::isspace, whose result depends on the locale and which is
// undefined for negative char values.
static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_copy(std::string_view text)
{
    // b and e bound a half-open range that shrinks from both ends: " ab " ends with b = 1 and e =
    // 3, giving "ab". Text of white space alone ends with b equal to e and gives an empty string.
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

uint32_t gcs_gate_read_ram(uint32_t address, uint32_t count)
{
    if (g_psx_ram == nullptr || g_psx_ram_size == 0 || count == 0) return 0;
    // The result holds four bytes; a fifth would shift a 32-bit value by 32, which is undefined.
    if (count > 4) count = 4;
    uint32_t v = 0;
    // The bytes 34 12 read with count 2 give 0x1234. The modulo also folds segment addresses: with
    // 2 MiB of RAM, 0x80010000 reads offset 0x10000, and a read running past the end continues at
    // offset 0.
    for (uint32_t i = 0; i < count; i++) v |= static_cast<uint32_t>(g_psx_ram[(address + i) % g_psx_ram_size]) << (8 * i);
    return v;
}

// Caps a size at the largest int32_t, so that a huge list cannot turn into a negative count.
static int32_t n_of(size_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }

// data() of an empty vector need not be null, so the empty case is turned into a plain null
// pointer to go with a count of 0.
static const uint32_t* data_or_null(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }

// PSX_IDLE_SKIP and friends: "set" is enough, and only a leading '1' means on.
static bool env_first_is_one(const char* name, bool fallback, bool* was_set)
{
    // An empty variable counts as set and means off. "1" and "10" mean on, "true" means off, and
    // the configuration's value is used only when the variable does not exist.
    const char* v = std::getenv(name);
    *was_set = v != nullptr;
    return v != nullptr ? v[0] == '1' : fallback;
}

//---- identity to timing -----------------------------------------------------------------------------
static void copy_identity_and_netplay(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    h.title_name = cfg.name;
    h.title_id = cfg.id;
    h.title_region = cfg.region;
    h.players = cfg.players;
    // The configuration's id serves twice: as the title's id, which also names the file of saved
    // options, and as the serial expected of the disc.
    h.expected_serial = cfg.id;
    h.has_expected_crc = cfg.has_disc_crc;
    h.expected_crc = cfg.disc_crc;
    h.audio_buffer_ms = cfg.runtime.buffer_ms;

    // Filled as a fresh local and assigned whole, so no field of an earlier expectation can remain
    // in the global.
    VandroselV4::NetplayDiscExpect expect;
    expect.require_cue = cfg.require_cue;
    expect.required_tracks = cfg.required_tracks;
    // The lead-out value is copied whether or not the configuration has one, so check_leadout has
    // to be consulted before it is used.
    expect.check_leadout = cfg.has_required_leadout_lba;
    expect.required_leadout_lba = static_cast<uint32_t>(cfg.required_leadout_lba);
    expect.required_disc_fp = cfg.required_disc_fp;
    g_netplay_disc_expect = expect;

    h.split_view = cfg.local_viewport == "vertical_split";
    const std::string& a = cfg.local_viewport_aspect;
    // The codes are 1 for 16:9, 2 for 21:9, 3 for adaptive and 4 for fixed; any other text,
    // including an empty one, gives 0.
    h.local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "fixed" ? 4 : a == "adaptive" ? 3 : 0;
    h.local_viewport_projection = cfg.local_viewport_renderer == "projection";
    // Reads split_view and local_viewport_projection from host state, so both must be assigned
    // before this call.
    gpu_ws_set_local_viewport_native_wide(h.split_view && !h.local_viewport_projection ? 1 : 0);
    // The profile may be null. Negotiation is turned on by the configuration or by a profile that
    // names a settings package; neither can switch off what the other asks for.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    h.content_negotiation = cfg.content_negotiation || (profile != nullptr && profile->settings_package != nullptr);
    VandroselV4::mod_runtime_set_netplay_content_negotiation(h.content_negotiation);
    netplay_glue_set_local_viewport(h.split_view ? 1 : 0, h.local_viewport_aspect);
}

static void copy_discs(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    h.discs = cfg.discs;
    // The first listed disc is the default; a title without discs gets an empty string.
    h.default_disc = cfg.discs.empty() ? std::string() : cfg.discs.front().string();
    // Both maps are emptied first, since the loops below only add or replace entries and would
    // leave those of an earlier configuration.
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    // Serials are matched to discs by position, and the loop stops at the shorter list. The key is
    // the upper-cased file name without folder or extension, so "discs/Disc1.cue" is stored under
    // "DISC1". Two discs with the same stem share one entry and the later one wins.
    for (size_t i = 0; i < cfg.discs.size() && i < cfg.disc_serials.size(); i++)
        if (!cfg.disc_serials[i].empty()) g_disc_serials[uppercase_ascii(cfg.discs[i].stem().string())] = cfg.disc_serials[i];
    // The same keys as the serials, so one folded stem finds both records of a disc. An empty
    // fingerprint leaves no entry.
    for (size_t i = 0; i < cfg.discs.size() && i < cfg.required_disc_fps.size(); i++)
        if (!cfg.required_disc_fps[i].empty())
            g_disc_netplay_fps[uppercase_ascii(cfg.discs[i].stem().string())] = cfg.required_disc_fps[i];
}

static void copy_runtime_block(const GameConfig& cfg, HostLaunchRequest& req)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    // These are starting values for the request: the player's file may replace both the memory
    // card folder and the language later.
    if (rt.has_memcard_dir) req.memcard_dir = rt.memcard_dir;
    if (rt.has_window_title) h.window_title = rt.window_title;
    const std::string folder = cfg.config_path.parent_path().string();
    text_xlate_init(folder.c_str(), rt.language.c_str());
    h.languages = rt.languages;
    req.language = rt.language;

    // An empty string stands for no disc speed given. It is assigned either way, so nothing older
    // is left in the field.
    h.disc_speed = rt.has_disc_speed ? rt.disc_speed : std::string();
    h.warm_cd_routes = rt.warm_cd_routes;
    h.has_instant_max_per_frame = rt.has_instant_max_per_frame;
    h.instant_max_per_frame = rt.instant_max_per_frame;

    // Either key triggers the line, and with both present it names them as "turbo_loads /
    // offer_turbo_loads". Neither value is copied anywhere.
    if (rt.has_turbo_loads || rt.has_offer_turbo_loads)
        std::printf("vandrosel: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rt.has_turbo_loads ? "turbo_loads" : "",
                    rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
                    rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // Only ever switched on here; a false value leaves the field as it was.
    if (rt.turbo_audio_sink) {
        h.turbo_audio_sink = true;
        std::printf("vandrosel: turbo_audio_sink enabled (opt-in)\n");
    }
}

static void copy_idle_skip_and_horizons(const GameConfig& cfg)
{
    const RuntimeConfig& rt = cfg.runtime;
    bool env_set = false, ext_env_set = false;
    const bool idle = env_first_is_one("PSX_IDLE_SKIP", rt.idle_skip, &env_set);
    const bool ext = env_first_is_one("PSX_IDLE_SKIP_EXT", rt.idle_skip_store_counters, &ext_env_set);
    // Stored before the refresh that follows, so that gates worked out from this flag would see
    // the new value.
    g_idle_skip_enabled = idle ? 1 : 0;
    psx_irq_gen_gates_refresh();
    g_idle_skip_ext = ext ? 1 : 0;
    std::printf("vandrosel: idle_skip %s%s\n", idle ? "enabled" : "disabled", env_set ? " (environment override)" : "");
    // The store-counter mode is reported only when idle skipping itself is on. With an empty site
    // list the line says that nothing is skipped.
    if (idle && ext)
        std::printf("vandrosel: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    ext_env_set ? " (environment override)" : "", rt.idle_skip_store_counter_sites.size(),
                    rt.idle_skip_store_counter_sites.empty() ? " -- none listed, so nothing is skipped" : "");
    // The store-counter mode reads the guest's last word store from the
    // store path's tracker and writes the counter back through the host.
    psx_idle_skip_set_host_writer(psx_host_write_word);
    // The addresses of the tracker's variables are handed over, not their values, because the
    // guest keeps changing them while it runs.
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    psx_idle_skip_set_store_counter_sites(data_or_null(rt.idle_skip_store_counter_sites),
                                          n_of(rt.idle_skip_store_counter_sites.size()));

    psx_precise_slice_init_from_env();
    // The two lists go to different setters, so a site has to be in the right list of the
    // configuration; nothing here merges or compares them.
    for (uint32_t site : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : cfg.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);
}

//---- video --------------------------------------------------------------------------------------------
static void copy_video(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    h.depth24_trailing_margin = rt.depth24_trailing_margin;
    // The special value -2 is stored here and also turns dynamic resolution on in the next line.
    // The separate switch further down can do the same, and neither of them ever turns it off.
    h.title_resolution = rt.internal_resolution;
    if (rt.internal_resolution == -2) h.dynamic_resolution = true;
    h.title_scale = rt.supersampling;
    h.resolution_reference_lines = rt.resolution_reference_lines;
    h.match_display_max_lines = rt.match_display_max_lines;
    h.supersample_disable_at_lines = rt.supersample_disable_at_lines;
    if (rt.dynamic_resolution) h.dynamic_resolution = true;
    h.dynamic_resolution_min = rt.dynamic_resolution_min;
    // Zero or a negative width keeps the width already in host state; cast to unsigned, -1 would
    // ask for 4294967295 pixels.
    if (rt.window_width > 0) h.window_width = static_cast<uint32_t>(rt.window_width);
    h.antialiasing = rt.antialiasing;
    h.bloom = rt.bloom;
    h.antialiasing_mode = rt.antialiasing_mode;
    h.post_shader = rt.post_shader;
    h.title_ss_milli = rt.supersample_milli;
    h.texture_filter = rt.texture_filtering;
    h.fmv_filter = rt.fmv_filter;
    h.geometry_correction = rt.geometry_correction;
    h.perspective_texturing = rt.perspective_texturing;
    h.pgxp_cpu_mode = rt.pgxp_cpu_mode;
    // Flag and value are copied as a pair: the value counts only when the flag says the
    // configuration named it.
    h.has_pgxp_tolerance = rt.has_pgxp_tolerance;
    h.pgxp_tolerance = rt.pgxp_tolerance;
    h.has_pgxp_position_fallback = rt.has_pgxp_position_fallback;
    h.pgxp_position_fallback = rt.pgxp_position_fallback;
    h.pgxp_preserve_projection = rt.pgxp_preserve_projection;
    h.pgxp_mod_only = rt.pgxp_mod_only;
    h.pgxp_depth_buffer = rt.pgxp_depth_buffer;
    h.fmv_chroma_smoothing = rt.fmv_chroma_smoothing;
    h.texture_lod = rt.texture_lod;
    h.anisotropic_filtering = rt.anisotropic_filtering;
    h.pgxp_depth_threshold = rt.pgxp_depth_threshold;
    h.scanline_strength = rt.scanline_strength;
    h.accurate_blending = rt.accurate_blending;
    h.dithering = rt.dithering;
    h.pgxp_color_correction = rt.pgxp_color_correction;
    h.pgxp_seam = rt.pgxp_seam;
    // Copied as given. The check whether Vulkan is offered sits in the player's copy and applies
    // to a renderer named in settings.toml.
    h.renderer = rt.renderer;
    h.screen_model = rt.crt_filter;
    h.scanlines = rt.scanlines;
    h.aspect_num = rt.aspect_width;
    h.aspect_den = rt.aspect_height;

    // This value does not come from cfg: the configuration file is passed by path and its scale is
    // loaded separately. The player's key and PSX_GTE_FOV_SCALE may replace it later.
    h.fov_scale = psx_projection_scale_load_config(cfg.config_path.string().c_str());

    h.low_latency_input = rt.low_latency_input;
    // Goes straight to the renderer's setter; no field of the host settings keeps it.
    gl_renderer_set_texture_window_batching(rt.texture_window_batching ? 1 : 0);
    h.render_thread = rt.render_thread;
    h.offer_render_pipeline = rt.offer_render_pipeline;
    h.quick_controls = rt.quick_controls;
    h.frame_generation = rt.frame_generation;
    h.frame_generation_method = rt.frame_generation_method;
}

static void copy_cycle_scale(const GameConfig& cfg)
{
    const RuntimeConfig& rt = cfg.runtime;
    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated);
    bool batch_env = false;
    g_host_settings.gcs_batch = env_first_is_one("PSX_GCS_BATCH", rt.guest_cycle_scale_batch, &batch_env);
    // Gates are added one at a time, so the list is cleared first; otherwise applying a
    // configuration twice would leave each gate in it twice.
    psx_guest_cycle_scale_ram_gate_clear();
    // The timing code gets its view of guest memory through this function, which returns 0 while
    // no RAM exists, so it can be installed this early.
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const RuntimeConfig::CycleScaleGate& g : rt.guest_cycle_scale_gates)
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    // The title's scale goes in first and the environment may then replace it. Only a positive
    // number counts: "4" sets 4, while "0" or "abc" leaves the title's scale in force.
    psx_guest_cycle_scale_set(static_cast<uint32_t>(rt.guest_cycle_scale));
    if (const char* v = host_env_value("PSX_GUEST_CYCLE_SCALE")) {
        const int n = std::atoi(v);
        if (n > 0) psx_guest_cycle_scale_set(static_cast<uint32_t>(n));
    }
    // Read back rather than taken from the configuration, so the line reports the scale really in
    // force. At 3, an instruction is charged a third of its cycles; at 1 nothing is printed.
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rt.guest_cycle_scale_gated ? ", mod gate" : "",
                     rt.guest_cycle_scale_gates.empty() ? "" : ", RAM gate", scale);
}

static void copy_presentation(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    h.present_thread = rt.present_thread;
    h.vsync = rt.vsync;
    // A title's interpolation request ends at host_settings_mod_owned_resets, which clears both
    // fields when the player's settings are applied.
    h.frame_interpolation = rt.frame_interpolation;
    h.frame_interpolation_fps = rt.frame_interpolation_fps;
    g_fmv_skip_total_table = rt.fmv_skip_total_table;
    g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
    // 0 means the configuration names no end total, and the global keeps the value it already has.
    if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = rt.fmv_skip_end_total;
    g_fmv_skip_no_xa = rt.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;
}

//---- widescreen -----------------------------------------------------------------------------------------
static void copy_mod_sites(const GameConfig& cfg)
{
    // The records live in a local vector that is gone when this function returns, so the setter
    // must not keep the pointer it is given. The same holds for the immediate sites below.
    std::vector<PsxDrawDistanceClampSite> clamps;
    for (const auto& c : cfg.draw_distance_clamps) clamps.push_back({c.address, c.expected, c.reg, c.max});
    psx_draw_distance_set_clamp_sites(clamps.empty() ? nullptr : clamps.data(), n_of(clamps.size()));
    std::vector<PsxModImmediateSite> imms;
    for (const auto& s : cfg.mod_immediate_sites) {
        // Zero-initialised, so the slots of values past value_count hold 0 and not leftovers from
        // the stack.
        PsxModImmediateSite r{};
        r.address = s.address;
        r.expected = s.expected;
        r.group = static_cast<uint32_t>(s.group);
        // At most 16 values are taken: a site listing 20 keeps the first 16 and the rest are
        // dropped without a message.
        r.value_count = static_cast<uint32_t>(s.values.size() > 16 ? 16 : s.values.size());
        for (uint32_t i = 0; i < r.value_count; i++) r.values[i] = s.values[i];
        imms.push_back(r);
    }
    psx_mod_immediate_set_sites(imms.empty() ? nullptr : imms.data(), n_of(imms.size()));
}

static void copy_widescreen(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    h.ws_anchor_addr = cfg.widescreen_sprite_anchor_addr;
    h.ws_hud_sprt = cfg.widescreen_hud_sprt_squash;
    gpu_ws_set_auto_ui_squash(cfg.widescreen_auto_ui_squash ? 1 : 0);
    gpu_ws_set_auto_ui_in_place(cfg.widescreen_auto_ui_in_place ? 1 : 0);
    // Kept in host state as well as handed to the graphics module, unlike the neighbouring
    // switches that only go to a setter.
    h.ws_auto_ui_proportional = cfg.widescreen_auto_ui_proportional;
    gpu_ws_set_auto_ui_proportional(cfg.widescreen_auto_ui_proportional ? 1 : 0);
    gpu_ws_set_full_2d(cfg.widescreen_full_2d ? 1 : 0);
    gpu_ws_set_gte_game_mode(cfg.widescreen_gte_game_mode ? 1 : 0);
    gpu_ws_set_precise_nclip(cfg.widescreen_precise_nclip ? 1 : 0);
    h.ws_native_wide = cfg.widescreen_native_wide;
    // What the wide-or-4:3 decision can go by: without any of these every frame is shown 4:3.
    h.ws_title_widens = cfg.widescreen_full_2d || cfg.widescreen_gte_game_mode ||
                        !cfg.widescreen_gameplay_state_values.empty() || !cfg.widescreen_sprite_tag_funcs.empty();
    gpu_ws_set_nw_hud_corners(cfg.widescreen_nw_hud_corners ? 1 : 0);
    gpu_ws_set_nw_left_hud_packet_range(cfg.widescreen_nw_left_hud_packet_lo, cfg.widescreen_nw_left_hud_packet_hi);
    // The sense is inverted: asking for the full mirror turns the fast wide path off, and without
    // that key the fast path is on.
    gl_renderer_set_wide_fast(cfg.widescreen_nw_full_mirror ? 0 : 1);
    gpu_ws_set_clear_reveal(cfg.widescreen_clear_reveal ? 1 : 0);
    // The site records, backdrop options, bg2d layout and state gates.
    ws_title_setup(cfg);
    copy_mod_sites(cfg);
    gte_ws_configure_dome_sites(data_or_null(cfg.dome_call_sites), n_of(cfg.dome_call_sites.size()));
    // The offer may stand in either of two places in the configuration. It has to be settled
    // before the player's file is applied, since a request for Vulkan there is checked against it.
    h.offer_vulkan = cfg.offer_vulkan || cfg.runtime.offer_vulkan;
}

//---- input to overlays --------------------------------------------------------------------------------
static void copy_look_and_feedback(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    // Built from a fresh object, so a field not set here holds the type's default and not a value
    // from an earlier look.
    HostTitleLook look;
    look.screen_model = rt.crt_filter;
    look.scanlines = rt.scanlines;
    // Rounded because a decimal strength is rarely exact in binary: 0.29 times 100 comes out just
    // below 29, and a plain cast would give 28.
    look.scanline_percent = static_cast<int32_t>(std::lround(rt.scanline_strength * 100.0));
    look.antialiasing = rt.antialiasing;
    look.texture_filter = rt.texture_filtering;
    look.fmv_filter = rt.fmv_filter;
    look.spu_hq = rt.spu_hq;
    // This is the base look of the session. The player's linear filtering is written over it
    // later, so this assignment must come first.
    g_title_look = look;
    h.spu_hq = rt.spu_hq;
    // A title's request to skip movies is cleared again by host_settings_mod_owned_resets once the
    // player's settings are applied.
    g_auto_skip_fmv = rt.auto_skip_fmv ? 1 : 0;
    g_jogcon_ffb = rt.jogcon_force_feedback;
    g_jogcon_ffb_invert = rt.jogcon_force_feedback_invert;
    if (g_jogcon_ffb)
        std::printf("vandrosel: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
}

static void copy_direct_shortcut(const GameConfig& cfg)
{
    const RuntimeConfig& rt = cfg.runtime;
    if (rt.direct_shortcut.empty()) return;
    // The two tables run in parallel: the name at an index belongs to the variable at the same
    // index of codes. The index is also what direct_shortcut stores, so reordering one table
    // changes the meaning of both.
    static const char* const names[4] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    int32_t* const codes[4] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                               &g_hotkey_pad_fast_forward_toggle};
    int32_t which = -1;
    for (int32_t i = 0; i < 4; i++)
        if (rt.direct_shortcut == names[i]) which = i;
    // SDL returns its invalid button, which is -1, for a name it does not know; the test below
    // relies on that.
    const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(rt.direct_shortcut_button.c_str());
    // All checks come before the first write, so a bad name or button leaves every binding as it
    // was. The code is 1000 plus the button's bit: button 0 gives 1001 and button 6 gives 1064.
    // The upper limit of 25 keeps the shift well within an int.
    if (which < 0 || button < 0 || button > 25) {
        std::fprintf(stderr, "vandrosel: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     rt.direct_shortcut.c_str(), rt.direct_shortcut_button.c_str());
        return;
    }
    *codes[which] = 1000 + (1 << static_cast<int>(button));
    g_host_settings.direct_shortcut = which;
    g_host_settings.direct_shortcut_button = static_cast<int32_t>(button);
}

static void copy_controller(const GameConfig& cfg, HostLaunchRequest& req)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    req.controller_mode = rt.p1_pad_mode;
    // Left alone when the title names no device. If it is still empty when the player's settings
    // are applied, their default device is used.
    if (rt.has_p1_device) req.p1_device = rt.p1_device;
    h.lock_mode = rt.lock_mode;
    h.lock_device = rt.lock_device;
    // One value from the title fills both the general and player 1's dead zone; the player's file
    // can set them separately.
    if (rt.has_deadzone) {
        req.global_deadzone = rt.deadzone;
        req.p1_deadzone = rt.deadzone;
    }
    if (rt.has_anti_deadzone) controller_anti_deadzone = rt.anti_deadzone;
    // The configuration counts ports from 1 and the setter from 0: 2 becomes 1, and any other
    // number becomes 0.
    if (rt.has_multitap_port) sio_set_multitap_port(1, rt.multitap_port == 2 ? 1 : 0);
    // Without the key, analog pads on the multitap are allowed. The player's file may change that,
    // and a title that locks the pad mode may take it back.
    h.multitap_analog = rt.has_multitap_analog ? rt.multitap_analog : true;
    sio_set_multitap_analog(h.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);
}

static void copy_bios_and_scheduling(const GameConfig& cfg, HostLaunchRequest& req)
{
    HostSettings& h = g_host_settings;
    const RuntimeConfig& rt = cfg.runtime;
    h.fast_boot = rt.fast_boot;
    h.bios_hle = rt.bios_hle;
    h.bios_hle_keep_intro = rt.bios_hle_keep_intro;
    VandroselV4::mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);
    h.openbios_allowed = rt.openbios;
    psx_hle_scheduler_set_default(rt.hle_scheduler);
    // Provisional when the program comes from the disc: host_settings_apply_disc_program then
    // writes the final entry point.
    req.entry_point = cfg.entry_pc;
}

// The overlay region floor and the text image's low end from the program's
// load address and text size, unless [runtime] or the environment names the
// floor.
static void set_overlay_region(uint32_t load_address, uint32_t text_size)
{
    const HostSettings& h = g_host_settings;
    // The modulo strips the segment bits and leaves a physical address: loading at 0x80010000 with
    // 0x80000 bytes of text ends at 0x80090000, which gives 0x90000.
    const uint32_t end = (load_address + text_size) % 0x20000000u;
    // An end at or below 0x10000, as with a zero address and size, is not taken for a real program
    // and leaves the floor as it was.
    if (end > 0x10000) g_overlay_region_floor = end;
    const uint32_t lo = load_address % 0x20000000u;
    // The comparison is strict, so a program loaded at 0x80010000 leaves the low end unchanged,
    // while one at 0x80018000 sets 0x18000. It is measured against the floor from the program's
    // end, before the configuration or the environment can move it.
    if (lo > 0x10000 && lo < g_overlay_region_floor) g_text_image_lo = lo;
    // The mask demands a physical address of at least 0x10000: 0x8000F000 gives 0 and is ignored,
    // while 0x80090000 passes and becomes 0x90000.
    if (h.has_overlay_region_floor && (h.overlay_region_floor & 0x1FFF0000u) != 0)
        g_overlay_region_floor = h.overlay_region_floor % 0x20000000u;
    if (const char* v = host_env_value("PSX_OVERLAY_REGION_FLOOR")) {
        // Base 0 accepts hexadecimal with 0x, octal with a leading 0, and decimal. Text that is no
        // number gives 0, which the mask test then refuses.
        const uint32_t floor = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        if ((floor & 0x1FFF0000u) != 0) g_overlay_region_floor = floor % 0x20000000u;
    }
    std::printf("vandrosel: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

static void copy_overlay_region(const GameConfig& cfg)
{
    HostSettings& h = g_host_settings;
    // set_overlay_region reads the configured floor from host state and not from cfg, so these two
    // fields must be stored before it is called.
    h.has_overlay_region_floor = cfg.runtime.has_overlay_region_floor;
    h.overlay_region_floor = cfg.runtime.overlay_region_floor;
    h.program_from_disc = cfg.exe_header_from_disc;
    // The has_ flags are kept along with the values because host_settings_apply_disc_program uses
    // them to tell which values the configuration fixed.
    h.has_load_address = cfg.has_load_address;
    h.has_entry_pc = cfg.has_entry_pc;
    h.has_text_size = cfg.has_text_size;
    h.has_stack_base = cfg.has_stack_base;
    h.load_address = cfg.load_address;
    h.entry_pc = cfg.entry_pc;
    h.text_size = cfg.text_size;
    h.stack_base = cfg.stack_base;
    if (cfg.exe_header_from_disc) {
        std::error_code ec;
        // Called missing only when the lookup itself succeeded. If the file system reports an
        // error, the other wording is used.
        const bool missing = !std::filesystem::exists(cfg.exe_path, ec) && !ec;
        std::printf("vandrosel: %s %s: the title's program is read from the disc's boot EXE\n",
                    cfg.exe_path.string().c_str(), missing ? "does not exist" : "holds no PS-X EXE");
        return;   // set_overlay_region runs once the disc's boot EXE is read
    }
    set_overlay_region(cfg.load_address, cfg.text_size);
}

// Needs the values and flags that copy_overlay_region stored, so the title must have been applied
// before.
void host_settings_apply_disc_program(const DiscBootProgram& p, HostLaunchRequest& req)
{
    HostSettings& h = g_host_settings;
    // Each row ties a key to its flag, to the field in host state and to the disc's value. The
    // field is a pointer, so the loop writes straight into g_host_settings.
    struct Value {
        const char* key;
        bool given;
        uint32_t* field;
        uint32_t from_disc;
    } values[] = {
        {"load_address", h.has_load_address, &h.load_address, p.load_address},
        {"entry_pc", h.has_entry_pc, &h.entry_pc, p.entry_pc},
        {"text_size", h.has_text_size, &h.text_size, p.text_size},
        {"stack_base", h.has_stack_base, &h.stack_base, p.stack_base},
    };
    for (Value& v : values) {
        // A value named in the configuration wins over the disc's header, one key at a time, so
        // the final program may mix both sources.
        if (v.given) {
            std::printf("vandrosel: %s = 0x%08X from game.toml\n", v.key, *v.field);
            continue;
        }
        *v.field = v.from_disc;
        std::printf("vandrosel: %s = 0x%08X from the header of the disc's boot EXE %s\n", v.key, *v.field,
                    p.name.c_str());
    }
    // Taken from host state after the loop, so it is the merged entry point and not simply the one
    // in the disc's header.
    req.entry_point = h.entry_pc;
    VandroselV4::mod_runtime_set_program(h.entry_pc, p.sha256);
    // The call copy_overlay_region put off: only now are load address and text size both final.
    set_overlay_region(h.load_address, h.text_size);
}

static void copy_overlay_worker_inputs(const GameConfig& cfg, const HostLaunchRequest& req)
{
    const RuntimeConfig& rt = cfg.runtime;
    g_host_settings.overlay_cache = rt.overlay_cache;
    // With the cache off the global inputs are left untouched, so overlay_cache has to be checked
    // before they are used.
    if (!rt.overlay_cache) return;
    OverlayWorkerInputs in = overlay_worker_inputs_from_title(cfg);
    // The program's arguments come from the launch request, not the title's configuration, so they
    // are added after the inputs are built.
    in.argv = req.argv;
    g_overlay_worker_inputs = in;
}

void host_settings_apply_title(const GameConfig& cfg, HostLaunchRequest& req)
{
    g_host_settings.title_exe_text = cfg.exe_path.filename().string();
    // The order matters where steps share state. copy_video and copy_presentation write the host
    // fields, copy_look_and_feedback builds the base look, and copy_controller and
    // copy_bios_and_scheduling fill the request that the player's settings then adjust. A step
    // moved past host_settings_apply_player would overwrite the player's choices.
    copy_identity_and_netplay(cfg);
    copy_discs(cfg);
    copy_runtime_block(cfg, req);
    copy_idle_skip_and_horizons(cfg);
    copy_video(cfg);
    copy_cycle_scale(cfg);
    copy_presentation(cfg);
    copy_widescreen(cfg);
    copy_look_and_feedback(cfg);
    copy_direct_shortcut(cfg);
    copy_controller(cfg, req);
    // Read from the environment alone; host_settings_apply_no_title has to repeat it because that
    // path never comes through here.
    g_host_settings.gl_force_cpu_present = host_env_flag("PSX_GL_FORCE_CPU_PRESENT");
    copy_bios_and_scheduling(cfg, req);
    copy_overlay_region(cfg);
    copy_overlay_worker_inputs(cfg, req);
    std::printf("vandrosel: loaded game config %s (%s, %s)\n", cfg.config_path.string().c_str(), cfg.name.c_str(),
                cfg.id.c_str());
}

void host_settings_apply_no_title(HostLaunchRequest& req)
{
    g_host_settings.players = 1;
    g_host_settings.audio_buffer_ms = 180;
    // Stands in for the pad mode a title would supply; the player's file can still replace it
    // afterwards.
    req.controller_mode = 1;
    req.entry_point = 0;
    // The same default copy_controller uses when the key is absent. Host state and the serial port
    // module are set together here too, so they agree from the start.
    g_host_settings.multitap_analog = true;
    sio_set_multitap_analog(1);
    g_host_settings.gl_force_cpu_present = host_env_flag("PSX_GL_FORCE_CPU_PRESENT");
}
