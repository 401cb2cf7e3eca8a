// config_types.h - the title configuration records: GameConfig and RuntimeConfig.
//
// Plain value types that own all their strings, paths and lists and have no
// behaviour of their own (a defaulted equality aside, which tests and callers
// use to compare whole records). Every field starts at the value that applies
// when game.toml does not set it, so a default-constructed record is what an
// empty table gives. load_game_config (config_loader.h) fills them; start-up
// keeps the result for the whole run. Lists keep the order of the file.
// Guest addresses are kept as written (any KUSEG/KSEG0/KSEG1 alias); the
// loaders compare physical addresses (address & 0x1FFFFFFF) for duplicates.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandroselV4 {

//---- code-generation and patch-site records ------------------------------------

/// One [[recompiler.patch]] entry: an instruction word the code generator
/// replaces.
struct RecompilerPatch {
    std::string id;              ///< unique, non-empty name
    uint32_t    address = 0;     ///< guest address as written, instruction-aligned
    uint32_t    expected = 0;    ///< word the generator must find there
    uint32_t    replacement = 0; ///< word it emits instead
    std::string note;            ///< free text, empty when not given
    friend bool operator==(const RecompilerPatch&, const RecompilerPatch&) = default;
};

/// One [[draw_distance.clamp]] entry: before the ALU instruction at `address`
/// runs, register `reg` keeps the smaller (signed) of its value and `max`.
struct DrawDistanceClamp {
    uint32_t address = 0;        ///< guest address as written
    uint32_t expected = 0;       ///< instruction word that must be there
    uint32_t reg = 0;            ///< general register 1..31
    int32_t  max = 0;            ///< the limit
    friend bool operator==(const DrawDistanceClamp&, const DrawDistanceClamp&) = default;
};

/// One [[mod_immediate.sites]] entry: an I-type instruction whose 16-bit
/// immediate a mod may replace by one of `values`, chosen by selector `group`.
struct ModImmediateSite {
    uint32_t              address = 0;  ///< guest address as written
    uint32_t              expected = 0; ///< instruction word that must be there
    int32_t               group = 0;    ///< selector group 0..63
    std::vector<uint16_t> values;       ///< 1..15 immediates (low 16 bits), file order
    friend bool operator==(const ModImmediateSite&, const ModImmediateSite&) = default;
};

//---- widescreen site records ----------------------------------------------------
// A site is a guest code address as written plus the instruction word expected
// there.

/// [[widescreen.signed_x_bound]]: a LUI, or an ADDIU/ORI from $zero, that
/// loads a signed screen edge.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    friend bool operator==(const WidescreenSignedBoundSite&, const WidescreenSignedBoundSite&) = default;
};

/// [[widescreen.cull.masked_reject]]: a BNE reg,$zero or BLTZ reg whose
/// rejection is limited to `reject_mask`.
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
    friend bool operator==(const WidescreenMaskedRejectSite&, const WidescreenMaskedRejectSite&) = default;
};

/// [[widescreen.cull.packed_x]]: an SLTU over packed screen x values.
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    friend bool operator==(const WidescreenPackedXSite&, const WidescreenPackedXSite&) = default;
};

/// [[widescreen.cull.keep]]: a set-less-than whose result is forced.
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t  result = 0;         ///< 0 or 1
    friend bool operator==(const WidescreenCullKeepSite&, const WidescreenCullKeepSite&) = default;
};

/// [[widescreen.cull.sxy]]: `kind` AND instructions folding the packed screen
/// XY words of the vertices, then a BEQ/BNE of the fold register against zero.
/// The three lists hold exactly `kind` entries, position j describing AND j.
struct WidescreenSxyCullSite {
    uint32_t              kind = 0;          ///< vertex count: 3 "tri", 4 "quad"
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;       ///< register numbers 1..31
    uint32_t              consumer_address = 0;
    uint32_t              consumer_expected = 0;
    friend bool operator==(const WidescreenSxyCullSite&, const WidescreenSxyCullSite&) = default;
};

/// [[widescreen.cull.scale]]: an SLT/SLTU whose operand is scaled.
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t  operand = 0;        ///< 0 = rs, 1 = rt
    int32_t  half_extent = 0;    ///< 1..1024
    friend bool operator==(const WidescreenCullScaleSite&, const WidescreenCullScaleSite&) = default;
};

/// [[widescreen.cull.angle]]: an ADDI/ADDIU rt,$zero,imm angle bound.
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    friend bool operator==(const WidescreenAngleSite&, const WidescreenAngleSite&) = default;
};

/// [[widescreen.cull.aspect_cone.sites]]: a signed SLTI/SLT against a view
/// cone cosine.
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t  cosine_threshold = 0;  ///< 1..1023
    int32_t  object_reg = 0;        ///< register numbers 0..31
    int32_t  x_reg = 0;
    int32_t  z_reg = 0;
    int32_t  y_reg = 0;
    bool     queue_guard = true;
    friend bool operator==(const WidescreenAspectConeSite&, const WidescreenAspectConeSite&) = default;
};

//---- runtime block ----------------------------------------------------------------

/// The settings the runtime starts with, from [localization], [runtime],
/// [quillomb_timing], [timing], [video], [launcher], [audio] and [controller].
/// A has_ flag records that its key was present (or, where noted, that a text
/// is non-empty).
struct RuntimeConfig {
    /// One selectable language of [localization] languages.
    struct LanguageOption {
        std::string code;        ///< never empty
        std::string label;       ///< the code when the entry gives none
        friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
    };
    /// A warm CD route: after the drive reads `arm_lba`, the sectors `lbas`
    /// are served instantly, at most `instant_max_per_frame` a frame.
    struct WarmCdRoute {
        int32_t              arm_lba = 0;               ///< 0..2147483647
        std::vector<int32_t> lbas;                      ///< 1..64 entries, written order
        int32_t              instant_max_per_frame = 32;///< 1..4096
        friend bool operator==(const WarmCdRoute&, const WarmCdRoute&) = default;
    };
    /// A RAM predicate gating the guest cycle scale: the `size`-byte value at
    /// `addr`, masked with `mask`, equals `value`.
    struct CycleScaleGate {
        uint32_t addr = 0;           ///< main-RAM address, segment prefix allowed
        uint32_t size = 4;           ///< 1, 2 or 4 bytes
        uint32_t mask = 0xFFFFFFFF;
        uint32_t value = 0;
        friend bool operator==(const CycleScaleGate&, const CycleScaleGate&) = default;
    };

    // [runtime], [localization]
    bool                        has_debug_port = false;
    uint16_t                    debug_port = 0;           ///< developer debug server port
    std::string                 language = "en";
    std::vector<LanguageOption> languages;
    bool                        has_window_title = false;
    std::string                 window_title;
    bool                        has_controller = false;
    std::string                 controller;               ///< "digital" or "dualshock"
    bool                        has_memcard_dir = false;
    std::filesystem::path       memcard_dir;              ///< resolved against the project root
    bool                        has_disc_speed = false;
    std::string                 disc_speed;               ///< interpreted by start-up
    bool                        has_instant_max_per_frame = false;
    int32_t                     instant_max_per_frame = 0;
    std::vector<WarmCdRoute>    warm_cd_routes;
    bool                        fast_boot = false;
    bool                        openbios = true;
    bool                        bios_hle = true;
    bool                        bios_hle_keep_intro = false;
    bool                        hide_hidden_mod_features = false;
    bool                        hle_scheduler = true;
    bool                        overlay_cache = false;
    bool                        overlay_capture_history = false;
    std::string                 overlay_capture_persist_dir;  ///< project-relative, as written
    bool                        turbo_loads = false;
    bool                        has_turbo_loads = false;
    bool                        offer_turbo_loads = false;
    bool                        has_offer_turbo_loads = false;
    bool                        turbo_audio_sink = false;
    bool                        idle_skip = false;
    bool                        idle_skip_store_counters = false;
    std::vector<uint32_t>       idle_skip_store_counter_sites;
    bool                        has_overlay_autocompile_cmd = false;     ///< the command is non-empty
    std::string                 overlay_autocompile_cmd;
    bool                        has_overlay_autocompile_cmd_tcc = false; ///< the command is non-empty
    std::string                 overlay_autocompile_cmd_tcc;
    std::string                 overlay_backend;
    bool                        has_overlay_region_floor = false;
    uint32_t                    overlay_region_floor = 0; ///< as written, prefix bits included
    std::vector<uint32_t>       overlay_native_block;

    // [quillomb_timing]
    bool        has_quillomb_timing = false;
    std::string quillomb_mode = "stock";
    int32_t     quillomb_extra_early = 0;
    int32_t     quillomb_extra_late = 0;

    // [video], with the [launcher] and [timing] fields among its own
    int32_t               supersampling = 1;
    int32_t               depth24_trailing_margin = 8;
    int32_t               internal_resolution = 0;    ///< 0: not set
    bool                  dynamic_resolution = false;
    int32_t               dynamic_resolution_min = 720;
    int32_t               resolution_reference_lines = 240;
    int32_t               match_display_max_lines = 0;
    int32_t               supersample_disable_at_lines = 0;
    int32_t               window_width = 0;           ///< 0: not set
    bool                  antialiasing = true;
    int32_t               antialiasing_mode = 0;
    float                 bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t               supersample_milli = 1000;
    int32_t               texture_filtering = 0;
    int32_t               fmv_filter = 0;
    int32_t               renderer = 1;
    bool                  geometry_correction = false;
    bool                  perspective_texturing = false;
    bool                  pgxp_cpu_mode = false;
    double                pgxp_tolerance = 0.5;
    bool                  has_pgxp_tolerance = false;
    bool                  pgxp_position_fallback = true;
    bool                  has_pgxp_position_fallback = false;
    bool                  pgxp_preserve_projection = false;
    bool                  pgxp_depth_buffer = false;
    bool                  fmv_chroma_smoothing = false;
    int32_t               texture_lod = 0;
    int32_t               anisotropic_filtering = 1;
    bool                  accurate_blending = true;
    int32_t               dithering = 1;
    bool                  pgxp_color_correction = false;
    int32_t               pgxp_seam = 0;
    double                pgxp_depth_threshold = 4096.0;
    bool                  pgxp_mod_only = false;
    bool                  offer_vulkan = false;
    bool                  offer_render_pipeline = true;
    bool                  quick_controls = false;     ///< [launcher]
    bool                  texture_window_batching = false;
    bool                  render_thread = false;
    bool                  frame_generation = false;
    int32_t               frame_generation_method = 0;
    int32_t                     guest_cycle_scale = 1;          ///< [timing], 1..64
    bool                        guest_cycle_scale_gated = false;
    bool                        guest_cycle_scale_batch = false;
    std::vector<CycleScaleGate> guest_cycle_scale_gates;        ///< at most 8
    bool                  present_thread = false;
    bool                  low_latency_input = true;
    int32_t               vsync = 1;
    bool                  frame_interpolation = false;
    int32_t               frame_interpolation_fps = 0;
    bool                  offer_frame_interpolation = true;
    int32_t               crt_filter = 0;
    bool                  scanlines = false;
    double                scanline_strength = 0.5;
    bool                  auto_skip_fmv = false;
    bool                  offer_skip_fmv = true;
    uint32_t              fmv_skip_total_table = 0;
    uint32_t              fmv_skip_movie_id = 0;
    uint32_t              fmv_skip_end_total = 0;
    bool                  fmv_skip_no_xa = false;
    int32_t               fmv_skip_no_xa_hold = 4;
    int32_t               aspect_width = 4;
    int32_t               aspect_height = 3;

    // [audio]
    int32_t buffer_ms = 180;     ///< host audio buffer target fill, 30..500
    bool    spu_hq = false;

    // [controller]
    bool        has_pad_modes = false;   ///< any of the six mode keys was present
    int32_t     p1_pad_mode = 1;         ///< 1 analog, 2 digital
    int32_t     p2_pad_mode = 1;
    bool        has_p1_device = false;   ///< p1_device is non-empty
    bool        has_p2_device = false;   ///< p2_device is non-empty
    std::string p1_device;
    std::string p2_device;
    bool        lock_mode = false;
    bool        lock_device = false;
    bool        has_deadzone = false;
    int32_t     deadzone = 0;            ///< 0..32767 on the 16-bit axis scale
    bool        has_multitap_port = false;
    int32_t     multitap_port = 1;       ///< 1 or 2
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool        jogcon_force_feedback = false;
    bool        jogcon_force_feedback_invert = false;
    bool        has_multitap_analog = false;
    bool        multitap_analog = true;
    bool        has_multitap = false;
    bool        multitap = true;
    bool        legacy_pad_config = false;
    bool        has_anti_deadzone = false;
    int32_t     anti_deadzone = 0;       ///< 0..32767

    friend bool operator==(const RuntimeConfig&, const RuntimeConfig&) = default;
};

//---- the title configuration ------------------------------------------------------

/// Everything game.toml says about the title. Invariants of a loaded record:
/// config_path, project_root, exe_path and every disc path are absolute.
struct GameConfig {
    // Source
    std::filesystem::path config_path;   ///< the game.toml that was read
    std::filesystem::path project_root;  ///< relative paths in the file resolve against it

    // Program identity ([game], or [program] when there is no [game])
    std::string           name;
    std::string           id;            ///< empty when not given
    std::string           region;        ///< as written, empty when not given
    int32_t               players = 1;
    std::filesystem::path exe_path;      ///< the PS-X EXE named by exe (or rom)
    uint32_t              load_address = 0;
    uint32_t              entry_pc = 0;
    uint32_t              text_size = 0;
    uint32_t              stack_base = 0x801FFFF0;
    /// Which of load_address, entry_pc, text_size and stack_base the file
    /// gave; the others came from the executable's header.
    bool                  has_load_address = false, has_entry_pc = false, has_text_size = false,
                          has_stack_base = false;
    /// The executable could not be read and the file left header values to
    /// it: they are taken from the boot EXE of the disc at start-up (only
    /// when loaded with ExeHeader::from_disc_if_missing).
    bool                  exe_header_from_disc = false;

    // Discs
    std::vector<std::filesystem::path> discs;
    std::vector<std::string>           disc_serials;
    bool                               has_disc_crc = false;
    uint32_t                           disc_crc = 0;
    std::string                        disc_sha1;   ///< lower-case

    // Netplay
    bool                     require_cue = false;
    int32_t                  required_tracks = 0;     ///< 0 or less: no check
    bool                     has_required_leadout_lba = false;
    int32_t                  required_leadout_lba = 0;
    std::string              required_disc_fp;        ///< lower-case, empty: no check
    std::vector<std::string> required_disc_fps;       ///< entry i belongs to discs[i]
    std::string              local_viewport;          ///< "" or "vertical_split"
    std::string              local_viewport_aspect;   ///< "", "16:9", "21:9", "fixed", "adaptive"
    std::string              local_viewport_renderer; ///< "", "native_wide", "projection"
    std::vector<uint32_t>    local_viewport_width_sites;   ///< at most 16
    uint32_t                 local_viewport_state_addr = 0;
    std::vector<uint32_t>    local_viewport_state_values;
    bool                     content_negotiation = false;

    // Code generation ([recompiler])
    std::filesystem::path        seeds;
    std::filesystem::path        bios_thunks;     ///< empty when not given
    std::filesystem::path        bios_config;     ///< empty when not given
    std::filesystem::path        out_dir;
    bool                         strict = true;
    std::string                  discovery = "whole-image";  ///< or "reachable"
    std::string                  out_stem;
    std::vector<RecompilerPatch> patches;

    // Runtime block
    RuntimeConfig runtime;

    // Widescreen sprite tags
    std::vector<uint32_t> widescreen_sprite_tag_funcs;
    uint32_t              widescreen_sprite_anchor_addr = 0;
    bool                  widescreen_hud_sprt_squash = false;
    bool                  widescreen_auto_ui_squash = false;
    bool                  widescreen_auto_ui_in_place = false;      ///< auto_ui_anchor "in_place"
    bool                  widescreen_auto_ui_proportional = false;  ///< auto_ui_size "proportional"

    // Code-site lists and data shards
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool                  load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // Vsync-query replacement ([load_accel.vsync_query]): all five set or all 0
    uint32_t              vsync_query_func = 0;
    uint32_t              vsync_query_counter_addr = 0;
    uint32_t              vsync_query_gpustat_ptr_addr = 0;
    uint32_t              vsync_query_timer1_ptr_addr = 0;
    uint32_t              vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool                  event_horizon_any = false;

    // Widescreen culling ([widescreen.cull])
    std::vector<uint32_t> cull_bias_sites;
    std::vector<uint32_t> cull_bias_lower_sites;
    std::vector<uint32_t> cull_range_sites;
    std::vector<uint32_t> cull_a1_sites;
    std::vector<uint32_t> cull_screen_x_sites;
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_slti_lower_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> cull_negsub_sites;
    std::vector<uint32_t> cull_vxrange_sites;
    std::vector<uint32_t> cull_depth_sites;
    std::vector<uint32_t> cull_plane_nx_sites;
    std::vector<uint32_t> cull_xclip_load_sites;
    std::vector<uint32_t> cull_nclip_keep_sites;
    std::vector<uint32_t> cull_nclip_exact_sites;
    std::vector<uint32_t> cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite>   cull_keep_sites;
    std::vector<WidescreenSxyCullSite>    cull_sxy_sites;     ///< at most 64
    std::vector<WidescreenCullScaleSite>  cull_scale_sites;
    std::vector<WidescreenAngleSite>      cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t                aspect_cone_forward_addr = 0;
    std::array<uint32_t, 3> aspect_cone_forward_offsets{0, 2, 4};   ///< X, Z, Y
    int32_t                 aspect_cone_object_type_offset = 0;
    int32_t                 aspect_cone_object_reg = 0;
    int32_t                 aspect_cone_x_reg = 0;
    int32_t                 aspect_cone_z_reg = 0;
    int32_t                 aspect_cone_y_reg = 0;
    int32_t                 aspect_cone_hysteresis_pixels = 0;
    int32_t                 aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{0, 0, 0};
    std::array<uint32_t, 3> aspect_cone_queue_capacities{0, 0, 0};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{0, 0, 0};
    int32_t                 cull_guard_pixels = 0;
    int32_t                 cull_activation_guard_pixels = 0;
    std::vector<uint32_t>   cull_screen_w_imms{0x140, 0x141};
    std::vector<uint32_t>   cull_screen_h_imms{0xE0, 0xF1};

    // Backdrop and dome sites
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool                  cull_auto_screen_x = false;
    bool                  cull_auto_backdrop = false;

    // Widescreen presentation and the launcher offer flags
    bool                  widescreen_full_2d = false;
    bool                  widescreen_gte_game_mode = false;
    bool                  widescreen_precise_nclip = false;
    uint32_t              widescreen_gameplay_state_addr = 0;
    std::vector<uint32_t> widescreen_gameplay_state_values;
    bool                  widescreen_native_wide = true;
    bool                  widescreen_nw_hud_corners = false;
    uint32_t              widescreen_nw_left_hud_packet_lo = 0;
    uint32_t              widescreen_nw_left_hud_packet_hi = 0;
    bool                  widescreen_nw_backdrop = false;
    bool                  widescreen_clear_reveal = false;
    bool                  widescreen_nw_flat_backdrop = false;
    bool                  widescreen_nw_phase_backdrop = false;
    bool                  widescreen_nw_textured_edges = false;
    int32_t               widescreen_nw_textured_edge_scale = 0;   ///< 0 or 100..400 percent
    bool                  widescreen_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> widescreen_signed_x_bound_sites;
    bool                  widescreen_offer = true;
    bool                  offer_vulkan = false;        ///< [video] offer_vulkan
    bool                  widescreen_adaptive_view = false;
    bool                  widescreen_offer_ultrawide = false;

    // 2D background streamer ([widescreen.bg2d]); a code site of 0 is not configured
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;                ///< a power of two
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;

    // Remaining cull lists and the guest-code patch sites
    std::vector<uint32_t>                   cull_bgez_sites;
    std::vector<uint32_t>                   cull_clip_edge_x_load_sites;
    uint32_t                                cull_clip_edge_width = 0;   ///< 0: not configured
    std::vector<WidescreenMaskedRejectSite> cull_masked_reject_sites;   ///< at most 256
    std::vector<DrawDistanceClamp>          draw_distance_clamps;
    std::vector<ModImmediateSite>           mod_immediate_sites;
    std::vector<WidescreenPackedXSite>      cull_packed_x_sites;        ///< at most 256

    friend bool operator==(const GameConfig&, const GameConfig&) = default;
};

}  // namespace VandroselV4
