// host_state.h - process-wide host state that start-up fills from the title
// configuration, the player's settings and the environment.
//
// Built by static initialisation before main runs; start-up writes it once,
// on the main thread, before any device is initialised; the machine bring-up,
// the launcher hand-off and the frame loop read it afterwards. Tests reset it
// with host_state_reset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "config_types.h"        // RuntimeConfig's language and warm-route records
#include "disc/disc_identity.h"  // VandroselV4::NetplayDiscExpect
#include "psx_codegen_host.h"     // OverlayWorkerInputs
#include "startup/sbi_check.h"    // VandroselV4::SbiRequirement

//---- process arguments -------------------------------------------------------------------------------
extern int    g_main_argc;
extern char** g_main_argv;

//---- title identity and the disc tables --------------------------------------------------------------
extern std::filesystem::path g_active_config_path;   // the title configuration in use; empty when none
extern std::string           s_picker_game_name;     // the name the file pickers show ("Vandrosel")
// Upper-case stem of each listed disc image -> its serial / its netplay disc fingerprint.
extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
extern VandroselV4::NetplayDiscExpect g_netplay_disc_expect;
// The SBI requirement table the disc checks and the SBI import apply: the
// built-in one (tests put a row of their own over a fixture disc).
extern const VandroselV4::SbiRequirement* g_sbi_requirements;
extern size_t                             g_sbi_requirement_count;

//---- pad hotkeys ----------------------------------------------------------------------------------------
// 0 none; 1..26 one pad button; 100..111 one of twelve further inputs; above
// 1000, 1000 + a mask of pad buttons (a chord).
inline constexpr int32_t HOST_HOTKEY_REWIND_DEFAULT = 0x4F8;
inline constexpr int32_t HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT = 0x7F8;
inline constexpr int32_t HOST_HOTKEY_FAST_FORWARD_DEFAULT = 0x5F8;
inline constexpr int32_t HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT = 0;
extern int32_t g_hotkey_pad_rewind;
extern int32_t g_hotkey_pad_save_state_menu;
extern int32_t g_hotkey_pad_fast_forward;
extern int32_t g_hotkey_pad_fast_forward_toggle;

// The hotkey rule: 0, 1..26, 100..111 and codes above 1000 are kept; any
// other code (27..99, 112..1000, negative) becomes def.
int32_t host_hotkey_rule(int64_t code, int32_t def);

//---- the title's own look (the in-game menu returns to it) -----------------------------------------------
struct HostTitleLook {
    int32_t screen_model = 0;        // 0 none, 1 crt, 2 composite, 3 trinitron
    bool    scanlines = false;
    int32_t scanline_percent = 50;   // strength x 100, rounded
    bool    antialiasing = true;
    int32_t texture_filter = 0;
    int32_t fmv_filter = 0;
    bool    spu_hq = false;
};
extern HostTitleLook g_title_look;

//---- launcher glue ---------------------------------------------------------------------------------------
extern std::filesystem::path g_lnch_settings_path;      // settings.toml beside the executable
extern std::filesystem::path g_overlay_settings_path;
extern std::string           g_lnch_lobby_url;
extern std::string           g_lnch_expected_serial;
extern uint32_t              g_lnch_expected_crc;
extern bool                  g_lnch_has_crc;
extern std::string           g_lnch_argv0;

//---- everything else start-up copies ---------------------------------------------------------------------
struct HostSettings {
    // The title (defaults: no configuration).
    std::string title_name, title_id, title_region;
    int32_t     players = 1;
    std::string expected_serial;
    bool        has_expected_crc = false;
    uint32_t    expected_crc = 0;
    int32_t     audio_buffer_ms = 180;
    std::vector<std::filesystem::path> discs;   // the title's disc list (roster)
    std::string default_disc;                   // the first listed disc; empty when none
    std::filesystem::path title_exe_path;       // the title's executable image; empty when none
    // The title's program when game.toml leaves it to the disc's boot EXE:
    // what the file gave, filled in from the disc once it is chosen.
    bool        program_from_disc = false;
    std::string title_exe_text;                 // the file name of the exe (or rom) game.toml names
    bool        has_load_address = false, has_entry_pc = false, has_text_size = false, has_stack_base = false;
    uint32_t    load_address = 0, entry_pc = 0, text_size = 0, stack_base = 0;
    bool        has_overlay_region_floor = false;   // [runtime] overlay_region_floor
    uint32_t    overlay_region_floor = 0;

    // Netplay local view.
    bool    split_view = false;
    int32_t local_viewport_aspect = 0;          // 1 16:9, 2 21:9, 3 adaptive, 4 fixed, else 0
    bool    local_viewport_projection = false;  // g_netplay_local_viewport_projection
    bool    content_negotiation = false;

    // Runtime block.
    std::string window_title = "QuillfernDriftwards";
    std::vector<VandroselV4::RuntimeConfig::LanguageOption> languages;
    std::string disc_speed;
    std::vector<VandroselV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    bool    has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;
    bool    turbo_audio_sink = false;
    bool    fast_loading = false;            // host load acceleration (owned by a mod)

    // Video (meanings: internal resolution, renderer options).
    int32_t depth24_trailing_margin = 8;
    int32_t title_resolution = 0;            // g_title_resolution
    bool    dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    int32_t title_scale = 1;                 // g_title_scale
    int32_t title_ss_milli = 1000;
    int32_t resolution_reference_lines = 240;
    int32_t match_display_max_lines = 0;
    int32_t supersample_disable_at_lines = 0;
    uint32_t window_width = 1280;
    bool    antialiasing = true;
    float   bloom = 0.0f;
    int32_t antialiasing_mode = 0;
    std::filesystem::path post_shader;
    bool    has_pgxp_tolerance = false;       double pgxp_tolerance = 0.5;
    int32_t texture_filter = 0;
    int32_t fmv_filter = 0;
    bool    geometry_correction = false;
    bool    perspective_texturing = false;
    bool    pgxp_cpu_mode = false;
    bool    has_pgxp_position_fallback = false; bool pgxp_position_fallback = true;
    bool    pgxp_preserve_projection = false;
    bool    pgxp_mod_only = false;
    bool    pgxp_depth_buffer = false;
    bool    fmv_chroma_smoothing = false;
    int32_t texture_lod = 0;
    int32_t anisotropic_filtering = 1;
    double  pgxp_depth_threshold = 4096.0;
    double  scanline_strength = 0.5;
    bool    accurate_blending = true;
    int32_t dithering = 1;
    bool    pgxp_color_correction = false;
    int32_t pgxp_seam = 0;
    int32_t renderer = 1;                    // 0 software, 1 OpenGL, 2 Vulkan
    bool    renderer_named_by_player = false;
    int32_t screen_model = 0;                // crt_filter
    bool    scanlines = false;
    int32_t aspect_num = 4, aspect_den = 3;  // display aspect
    double  fov_scale = 1.0;
    bool    low_latency_input = true;
    bool    render_thread = false;
    bool    offer_render_pipeline = true;
    bool    quick_controls = false;
    bool    frame_generation = false;
    int32_t frame_generation_method = 0;
    bool    gcs_batch = false;               // batch profile of the guest cycle scale
    bool    present_thread = false;
    int32_t vsync = 1;
    bool    frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool    smooth_60 = false;
    uint32_t fullscreen = 0;                 // 0 windowed, 1 borderless, 2 exclusive
    bool    offer_vulkan = false;
    bool    gl_force_cpu_present = false;

    // Widescreen values the host keeps.
    uint32_t ws_anchor_addr = 0;             // g_ws_anchor_addr
    bool     ws_hud_sprt = false;            // g_ws_hud_sprt
    bool     ws_auto_ui_proportional = false;
    bool     ws_native_wide = true;          // g_ws_native_wide
    bool     ws_title_widens = false;        // the title's [widescreen] tells gameplay frames apart

    // Audio and input.
    bool    spu_hq = false;                  // g_audio_spu_hq
    int32_t direct_shortcut = -1;            // 0 rewind, 1 save-state menu, 2 fast forward, 3 toggle; -1 none
    int32_t direct_shortcut_button = -1;     // SDL gamepad button number
    bool    lock_mode = false;               // the title fixes the controller mode
    bool    lock_device = false;
    bool    digital_pads_forced = false;
    bool    multitap = true;
    bool    multitap_analog = true;

    // Player preferences.
    std::string netplay_player_name;
    double  fast_forward_speed = 4.0;
    bool    fast_forward_toggle = false;     // mode "toggle" (else "hold")
    bool    skip_launcher = false;           // start without the launcher

    // BIOS and scheduling.
    bool fast_boot = false;                  // boot skip wanted
    bool bios_hle = false;                   // BIOS call emulation wanted
    bool bios_hle_keep_intro = false;
    bool openbios_allowed = true;

    // The overlay worker (started when the title asks for guest overlays).
    bool overlay_cache = false;
};
extern HostSettings g_host_settings;
extern OverlayWorkerInputs g_overlay_worker_inputs;

// Restores every value above to its state before main (tests).
void host_state_reset(void);
