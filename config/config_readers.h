// config_readers.h - the typed readers and the message texts of the title
// configuration loader (internal to config/).
//
// Every text a check of game.toml can throw is defined once, in the message
// section below, and every loader step reads keys through the typed readers:
// presence tests, TOML-typed reads, hexadecimal words and range-checked
// integers. A reader of a key that is present with the wrong TOML type lets
// the TOML library's toml::type_error through; a missing required key lets
// its std::out_of_range through. Range checks compare the 64-bit TOML integer
// reinterpreted as unsigned, so a negative value fails as out of range, and
// messages show the value as written (negative values with their sign).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <toml.hpp>

#include "config_types.h"

namespace VandroselV4::cfg {

//---- messages -----------------------------------------------------------------
// "{}" is {fmt}'s default form (paths as UTF-8 text, numbers in decimal);
// "{:08X}" eight upper-case hex digits. A leading "{}: " is the file's path.
namespace msg {
// loading frame and [game]
inline constexpr char not_found[]        = "game config not found: {}";
inline constexpr char unreadable[]       = "game config could not be read: {}: {}";
inline constexpr char syntax[]           = "TOML syntax error in {}: {}";
inline constexpr char over_limit[]       = "{} is over a TOML size limit: {}";
inline constexpr char too_deep[]         = "tables, arrays and dotted keys nested deeper than {} levels";
inline constexpr char bad_utf8[]         = "invalid UTF-8 at byte offset {}";
inline constexpr char missing_game[]     = "{}: missing [game] (or [program]) block";
inline constexpr char missing_exe[]      = "{}: [game] missing 'exe' or 'rom' field";
inline constexpr char exe_not_found[]    = "{}: [game] {} names a file that does not exist: {}";
inline constexpr char no_load_address[]  =
    "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header";
inline constexpr char no_text_size[]     =
    "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header";
inline constexpr char bad_hex[]          = "config field '{}': expected hex string, got '{}' ({})";
inline constexpr char quality_retired[]  =
    "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
    "title's [video] keys are its only look, and players adjust it through the built-in CRT Filter "
    "and Image Filtering mods, docs/config_schema.md)";

// value readers of the widescreen tables
inline constexpr char cone_triple_count[] = "{}: [widescreen.cull.aspect_cone] {} must contain exactly three values";
inline constexpr char cone_triple_sign[]  = "{}: [widescreen.cull.aspect_cone] {} values must be non-negative";
inline constexpr char cone_register[]     = "{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]";
inline constexpr char bg2d_count[]        = "widescreen.bg2d.{} must be a positive 32-bit integer";

// [netplay]
inline constexpr char np_viewport[]        = "[netplay] local_viewport must be \"vertical_split\", got '{}'";
inline constexpr char np_aspect[]          =
    "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'";
inline constexpr char np_aspect_needs[]    = "[netplay] local_viewport_aspect requires local_viewport";
inline constexpr char np_renderer[]        =
    "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'";
inline constexpr char np_renderer_needs[]  = "[netplay] local_viewport_renderer requires local_viewport";
inline constexpr char np_width_renderer[]  = "[netplay] local_viewport_width_sites requires projection renderer";
inline constexpr char np_width_count[]     = "[netplay] local_viewport_width_sites supports at most 16 sites";
inline constexpr char np_width_ram[]       = "[netplay] local_viewport_width_sites requires aligned main RAM addresses";
inline constexpr char np_width_dup[]       = "[netplay] duplicate local_viewport_width_sites address";
inline constexpr char np_state_pair[]      =
    "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together";
inline constexpr char np_state_needs[]     = "[netplay] local_viewport_state_addr requires local_viewport";
inline constexpr char np_state_empty[]     = "[netplay] local_viewport_state_values must not be empty";

// [recompiler], [load_accel.vsync_query]
inline constexpr char missing_recompiler[] = "{}: missing [recompiler] block";
inline constexpr char missing_seeds[]      = "{}: [recompiler] missing 'seeds' field";
inline constexpr char discovery[]          = "{}: [recompiler].discovery must be 'whole-image' or 'reachable'";
inline constexpr char patch_empty_id[]     = "recompiler.patch.id must not be empty";
inline constexpr char patch_unaligned[]    = "{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned";
inline constexpr char patch_dup_id[]       = "{}: duplicate [[recompiler.patch]] id '{}'";
inline constexpr char patch_dup_phys[]     =
    "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)";
inline constexpr char mod_site[]           = "mod instruction site must be aligned main RAM";
inline constexpr char vsync_together[]     =
    "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
    "timer1_cache_addr must be set together";

// [[draw_distance.clamp]], [[mod_immediate.sites]]
inline constexpr char clamp_unaligned[] = "{}: draw-distance clamp address 0x{:08X} is not instruction-aligned";
inline constexpr char clamp_dup[]       = "{}: duplicate draw-distance clamp address 0x{:08X}";
inline constexpr char clamp_reg[]       = "{}: draw-distance clamp at 0x{:08X}: reg must be 1..31";
inline constexpr char clamp_max[]       = "{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value";
inline constexpr char clamp_expected[]  =
    "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}";
inline constexpr char imm_value[]       = "{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits";
inline constexpr char imm_site[]        = "{}: mod_immediate site 0x{:08X}: {}";
inline constexpr char imm_dup[]         = "{}: duplicate mod_immediate site 0x{:08X}";
inline constexpr char imm_unaligned[]   = "address is not instruction-aligned";
inline constexpr char imm_not_ram[]     = "address is not main RAM";
inline constexpr char imm_opcode[]      =
    "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
inline constexpr char imm_group[]       = "group must be 0..63";
inline constexpr char imm_no_values[]   = "values must list at least one immediate";
inline constexpr char imm_many_values[] = "at most 15 values";

// [runtime]
inline constexpr char rt_debug_port[]     = "[runtime] debug_port out of range (0..65535): {}";
inline constexpr char rt_controller[]     = "[runtime] controller must be 'digital' or 'dualshock', got '{}'";
inline constexpr char rt_instant_max[]    = "[runtime] instant_max_per_frame out of range (1..4096): {}";
inline constexpr char rt_warm_deprecated[] =
    "vandrosel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]";
inline constexpr char rt_warm_count[]     = "[[runtime.warm_cd_routes]] must contain 1..16 routes";
inline constexpr char rt_warm_tables[]    = "[[runtime.warm_cd_routes]] entries must be tables";
inline constexpr char rt_warm_single[]    = "[runtime.warm_cd_route]";
inline constexpr char rt_warm_entry[]     = "[[runtime.warm_cd_routes]] entry {}";
inline constexpr char route_required[]    = "{} arm_lba and lbas are required";
inline constexpr char route_arm[]         = "{} arm_lba out of range: {}";
inline constexpr char route_lba_count[]   = "{} lbas must contain 1..64 entries";
inline constexpr char route_lba[]         = "{} LBA out of range: {}";
inline constexpr char route_instant[]     = "{} instant_max_per_frame out of range (1..4096): {}";
inline constexpr char route_dup[]         = "{} duplicates route arm {} / first LBA {}";
inline constexpr char persist_nul[]       = "{} must not contain a NUL byte";
inline constexpr char persist_absolute[]  = "{} must be project-relative";
inline constexpr char persist_escapes[]   = "{} must stay inside the project";
inline constexpr char region_floor_int[]  =
    "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): {}";
inline constexpr char region_floor_hex[]  =
    "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x{:08X}";

// [quillomb_timing], [timing], [audio]
inline constexpr char quillomb_range[]  = "[quillomb_timing] {} out of range (0..60): {}";
inline constexpr char cycle_scale[]     = "[timing] guest_cycle_scale must be 1..64";
inline constexpr char gate_count[]      = "[timing] guest_cycle_scale_gate: at most 8 predicates";
inline constexpr char gate_word[]       = "[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF";
inline constexpr char gate_addr[]       =
    "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
inline constexpr char audio_buffer[]    = "[audio] buffer_ms out of range (30..500): {}";

// [controller]
inline constexpr char pad_hybrid[]      =
    "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
    "game.toml value. Use \"analog\" or \"digital\" here.";
inline constexpr char ctl_deadzone[]    = "[controller] deadzone out of range (0..32767): {}";
inline constexpr char ctl_deadzone_anti[] = "[controller] anti_deadzone out of range (0..32767): {}";
inline constexpr char ctl_multitap[]    = "[controller] multitap_port must be 1 or 2, got {}";
inline constexpr char ctl_shortcut[]    =
    "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got '{}'";
inline constexpr char ctl_shortcut_btn[] = "[controller] direct_shortcut needs direct_shortcut_button";

// [video]
inline constexpr char vid_supersampling[]   = "[video] supersampling out of range (1..32): {}";
inline constexpr char vid_depth24_margin[]  = "[video] depth24_trailing_margin out of range (0..64): {}";
inline constexpr char vid_internal_res[]    =
    "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines";
inline constexpr char vid_dynamic_min[]     =
    "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";
inline constexpr char vid_reference_lines[] = "[video] resolution_reference_lines out of range (120..1024): {}";
inline constexpr char vid_match_max[]       = "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}";
inline constexpr char vid_ss_disable[]      = "[video] supersample_disable_at_lines must be 0 or 240..8640: {}";
inline constexpr char vid_window_width[]    = "[video] window_width out of range (640..7680): {}";
inline constexpr char vid_aa_mode[]         = "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}";
inline constexpr char vid_bloom[]           = "[video] bloom out of range (0.0..2.0): {}";
inline constexpr char vid_supersample[]     = "[video] supersample out of range (1.0..4.0): {}";
inline constexpr char vid_texture_filter[]  =
    "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}";
inline constexpr char vid_fmv_filter[]      =
    "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}";
inline constexpr char vid_renderer[]        = "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}";
inline constexpr char vid_texture_lod[]     = "[video] texture_lod must be \"off\" or \"mipmap\": {}";
inline constexpr char vid_anisotropic[]     = "[video] anisotropic_filtering must be 1..16: {}";
inline constexpr char vid_dithering[]       = "[video] dithering must be \"on\", \"fine\" or \"off\": {}";
inline constexpr char vid_pgxp_seam[]       = "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"";
inline constexpr char vid_crt_filter[]      =
    "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}";
inline constexpr char vid_no_xa_hold[]      = "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks";
inline constexpr char vid_framegen_method[] =
    "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}";
inline constexpr char vid_vsync[]           =
    "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}";
inline constexpr char vid_interp_fps[]      = "[video] frame_interpolation_fps must be 0 (display) or >= 90";
inline constexpr char vid_aspect[]          =
    "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): {}";

// [widescreen]
inline constexpr char ws_anchor_needed[]   = "{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr";
inline constexpr char ws_ui_anchor[]       = "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"";
inline constexpr char ws_ui_size[]         =
    "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"";
inline constexpr char ws_state_pair[]      =
    "{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together";
inline constexpr char ws_state_empty[]     = "{}: [widescreen] gameplay_state_values must not be empty";
inline constexpr char ws_hud_pair[]        =
    "{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together";
inline constexpr char ws_hud_range[]       = "{}: [widescreen] nw_left_hud_packet range is empty or reversed";
inline constexpr char ws_edge_scale[]      = "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]";
inline constexpr char ws_bound_rs[]        = "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero";
inline constexpr char ws_bound_rt[]        = "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero";
inline constexpr char ws_bound_imm[]       =
    "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge";
inline constexpr char ws_bound_opcode[]    = "{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI";
inline constexpr char ws_bound_dup[]       = "{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}";

// [widescreen.cull]
inline constexpr char cull_clip_width[]    = "{}: [widescreen.cull] clip_edge_width must be 1..1024";
inline constexpr char cull_masked_form[]   =
    "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
inline constexpr char cull_masked_dup[]    = "duplicate masked_reject address";
inline constexpr char cull_masked_count[]  = "masked_reject supports at most 256 sites";
inline constexpr char cull_packed_form[]   = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
inline constexpr char cull_packed_dup[]    = "duplicate packed_x address";
inline constexpr char cull_packed_count[]  = "packed_x supports at most 256 sites";
inline constexpr char cull_keep_form[]     = "{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
inline constexpr char cull_keep_result[]   = "{}: [[widescreen.cull.keep]] result must be 0 or 1";
inline constexpr char cull_keep_dup[]      = "{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}";
inline constexpr char cull_sxy_count[]     = "{}: [[widescreen.cull.sxy]] supports at most 64 sites";
inline constexpr char cull_scale_operand[] = "{}: [[widescreen.cull.scale]] operand must be rs or rt";
inline constexpr char cull_scale_extent[]  = "{}: [[widescreen.cull.scale]] half_extent must be 1..1024";
inline constexpr char cull_scale_form[]    = "{}: [[widescreen.cull.scale]] expected must be SLT/SLTU";
inline constexpr char cull_scale_dup[]     = "{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}";
inline constexpr char cull_angle_form[]    =
    "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
inline constexpr char cull_angle_align[]   = "{}: cull-angle address 0x{:08X} is not instruction-aligned";
inline constexpr char cull_angle_dup[]     = "{}: duplicate cull-angle address 0x{:08X}";
inline constexpr char cone_type_offset[]   =
    "{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]";
inline constexpr char cone_registers[]     = "{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]";
inline constexpr char cone_hysteresis[]    =
    "{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]";
inline constexpr char cone_forward_align[] = "{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned";
inline constexpr char cone_forward_perm[]  =
    "{}: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world "
    "vertical)";
inline constexpr char cone_count_align[]   =
    "{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned";
inline constexpr char cone_capacity[]      =
    "{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]";
inline constexpr char cone_reserve[]       =
    "{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity";
inline constexpr char cone_masks[]         = "{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap";
inline constexpr char cone_no_sites[]      =
    "{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry";
inline constexpr char cone_site_form[]     =
    "{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT";
inline constexpr char cone_site_cosine[]   =
    "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)";
inline constexpr char cone_site_align[]    = "{}: aspect-cone address 0x{:08X} is not instruction-aligned";
inline constexpr char cone_site_dup[]      = "{}: duplicate aspect-cone address 0x{:08X}";
inline constexpr char cull_guard[]         = "{}: [widescreen.cull] guard_pixels must be in [0, 256]";
inline constexpr char cull_activation[]    = "{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]";

// [[widescreen.cull.sxy]]: every text below is thrown as sxy_frame
inline constexpr char sxy_frame[]          = "{}: [[widescreen.cull.sxy]] {}";
inline constexpr char sxy_kind[]           = "kind must be \"tri\" or \"quad\"";
inline constexpr char sxy_vertex_reg[]     = "vertex_regs: {} is not a GPR 1..31";
inline constexpr char sxy_counts[]         = "{} needs exactly {} vertex_regs, fold_addresses and fold_expected";
inline constexpr char sxy_distinct[]       = "vertex_regs must be distinct";
inline constexpr char sxy_segment[]        = "0x{:08X} must be word-aligned and in the segment of the first AND";
inline constexpr char sxy_follow[]         = "0x{:08X} must follow 0x{:08X}";
inline constexpr char sxy_used[]           = "address 0x{:08X} is already used by another sxy site";
inline constexpr char sxy_span[]           = "the AND fold spans more than 16 instructions";
inline constexpr char sxy_consumer_near[]  = "consumer_address must be within 4 instructions of the last AND";
inline constexpr char sxy_fold_zero[]      = "the AND fold must not write $zero";
inline constexpr char sxy_fold_form[]      =
    "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND";
inline constexpr char sxy_vertex_is_fold[] = "vertex register {} is the fold register";
inline constexpr char sxy_reads[]          = "fold_expected 0x{:08X} does not read vertex register {}";
inline constexpr char sxy_mask[]           =
    "first AND 0x{:08X} must combine vertex register {} with a separate mask register";
inline constexpr char sxy_chain[]          =
    "fold_expected 0x{:08X} must combine vertex register {} with the fold register {}";
inline constexpr char sxy_consumer[]       =
    "consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero";

// [widescreen.bg2d]
inline constexpr char bg2d_ring_pow2[]     = "widescreen.bg2d.ring_cols must be a power of two";
}  // namespace msg

/// Throws std::runtime_error with the formatted message.
template <typename... T>
[[noreturn]] void fail(fmt::format_string<T...> text, T&&... args)
{
    throw std::runtime_error(fmt::format(text, std::forward<T>(args)...));
}

//---- small helpers --------------------------------------------------------------
inline constexpr uint32_t PHYS_MASK = 0x1FFFFFFF;       // clears the KUSEG/KSEG0/KSEG1 bits
inline constexpr uint32_t MAIN_RAM_TEST = 0x1F800000;   // zero exactly for the first 8 MiB (and mirrors)

inline uint32_t phys(uint32_t address) { return address & PHYS_MASK; }
inline uint32_t op_of(uint32_t word) { return word >> 26; }
inline uint32_t rs_of(uint32_t word) { return (word >> 21) & 31; }
inline uint32_t rt_of(uint32_t word) { return (word >> 16) & 31; }
inline uint32_t funct_of(uint32_t word) { return word & 63; }
inline uint32_t rd_of(uint32_t word) { return (word >> 11) & 31; }
inline uint32_t imm_of(uint32_t word) { return word & 0xFFFF; }

/// ASCII letters A-Z become a-z; every other byte is kept.
std::string lower_ascii(std::string text);

/// The value read as unsigned 64-bit lies in lo..hi.
inline bool fits(int64_t value, uint64_t lo, uint64_t hi)
{
    const uint64_t u = static_cast<uint64_t>(value);
    return u >= lo && u <= hi;
}

/// The low 32 bits of a TOML integer as a signed value.
inline int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

//---- typed readers ----------------------------------------------------------------
// `table` must be a TOML table: asking a non-table for a key raises the TOML
// library's type error, as does reading a key of the wrong TOML type.

bool                 has(const toml::value& table, const char* key);
const toml::value&   at(const toml::value& table, const char* key);   ///< std::out_of_range when missing
bool                 get_bool(const toml::value& table, const char* key);
int64_t              get_int(const toml::value& table, const char* key);
const std::string&   get_string(const toml::value& table, const char* key);
/// A hex string value through parse_hex with `label`.
uint32_t             hex_value(const toml::value& value, std::string_view label);
/// An array of hex strings, each through parse_hex with `label`, appended in order.
void                 append_hex_list(const toml::value& array, std::string_view label, std::vector<uint32_t>& out);

// Optional keys: when present, read into `out` and return true; else leave it.
bool opt_bool(const toml::value& table, const char* key, bool& out);
bool opt_string(const toml::value& table, const char* key, std::string& out);
bool opt_int(const toml::value& table, const char* key, int64_t& out);
bool opt_hex(const toml::value& table, const char* key, std::string_view label, uint32_t& out);
bool opt_hex_list(const toml::value& table, const char* key, std::string_view label, std::vector<uint32_t>& out);

/// An optional integer key that must lie in lo..hi (unsigned reading), else
/// `text` is thrown with the value; stored in the field's width.
template <typename Out>
bool opt_int_in(const toml::value& table, const char* key, uint64_t lo, uint64_t hi,
                fmt::format_string<int64_t&> text, Out& out)
{
    int64_t v = 0;
    if (!opt_int(table, key, v)) return false;
    if (!fits(v, lo, hi)) fail(text, v);
    out = static_cast<Out>(v);
    return true;
}

//---- value readers of the widescreen tables -----------------------------------------
// `path_text` is the configuration file's path in messages.

/// [widescreen.cull] `key`: an array of hex strings appended to `out`; absent
/// leaves `out` as it was.
void read_cull_site_list(const toml::value& cull, const char* key, std::vector<uint32_t>& out);
/// [widescreen.cull.aspect_cone] `key`: exactly three hex strings.
std::array<uint32_t, 3> read_aspect_cone_hex_triple(const toml::value& cone, const char* key,
                                                    const std::string& path_text);
/// [widescreen.cull.aspect_cone] `key`: exactly three non-negative integers.
std::array<uint32_t, 3> read_aspect_cone_count_triple(const toml::value& cone, const char* key,
                                                      const std::string& path_text);
/// A register number of one aspect-cone site, `fallback` when absent; 0..31.
int32_t read_aspect_cone_register(const toml::value& site, const char* key, int32_t fallback,
                                  const std::string& path_text);
/// [widescreen.bg2d] `key`: 1..4294967295, `fallback` (unchecked) when absent.
uint32_t read_bg2d_count(const toml::value& bg2d, const char* key, uint32_t fallback);
/// [widescreen.bg2d] `key`: a hex string, 0 when absent.
uint32_t read_bg2d_word(const toml::value& bg2d, const char* key);

//---- document guard ------------------------------------------------------------------

/// Deepest table nesting the loader hands to the TOML parser, which recurses
/// once per level of arrays and inline tables and builds one table per dotted
/// key part; a few thousand levels exhaust its stack.
inline constexpr int TOML_MAX_NESTING = 64;

/// The deepest value in the TOML text, counting each table-header key part,
/// dotted key part, array and inline table as one level; the scan stops as
/// soon as the depth passes `limit` and then returns a value above it. Strings
/// and comments are skipped. For valid TOML this is the depth of the value
/// tree, except that a header reaching through arrays of tables ([[a]] then
/// [a.b]) is counted one level per part, so the tree is at most twice as deep
/// as counted; arrays and inline tables, where the parser recurses, count
/// exactly. Invalid text may be counted too deep, which the parser would
/// refuse anyway.
int toml_nesting_depth(std::string_view text, int limit);

/// The size a TOML text may have before the parser sees it. The parser's
/// time grows with the file (tens of microseconds a key), and with each
/// value by the length of its line (it scans the line for comments per
/// value), so a long list on one line costs its length times its items.
/// These keep the largest text it is given under a second.
inline constexpr size_t TOML_MAX_FILE_BYTES = 256 * 1024;
inline constexpr size_t TOML_MAX_LINE_BYTES = 16 * 1024;
inline constexpr size_t TOML_MAX_LINE_COMMAS = 256;   ///< separators outside strings and comments

/// Empty when `text` is within the three limits above; else the first one
/// it breaks, as a sentence naming the line (counted from 1) and the limit.
std::string toml_size_error(std::string_view text);

/// Byte offset of the first invalid UTF-8 sequence in `text` (overlong forms,
/// surrogates and code points past U+10FFFF included), or -1 when the whole
/// text is valid. TOML documents must be UTF-8; the TOML parser refuses bad
/// bytes in most places itself but mishandles them inside literal strings.
std::ptrdiff_t utf8_error_offset(std::string_view text);

//---- loader steps --------------------------------------------------------------------
// One function per table of game.toml, in the order load_game_config runs them.

struct LoadContext {
    const toml::value&    doc;           ///< the parsed document's root table
    std::string           path_text;     ///< config_path as text, for messages
    std::filesystem::path project_root;
    bool                  header_from_disc = false;   ///< ExeHeader::from_disc_if_missing
};

/// A file the configuration names (exe, disc, discs, seeds): an absolute text
/// as written; a relative one below the configuration file's own folder when
/// something exists there, else below the project root. A copied folder of a
/// title (game.toml with its files beside it) so finds its own files.
std::filesystem::path resolve_named_file(const LoadContext& ctx, const std::string& text);

/// [game] (or [program]); `exe_text` receives the exe (or rom) string as written.
void read_program_table(const LoadContext& ctx, GameConfig& cfg, std::string& exe_text);
void read_netplay_table(const LoadContext& ctx, GameConfig& cfg);
void read_recompiler_table(const LoadContext& ctx, const std::string& exe_text, GameConfig& cfg);
void read_video_offer(const LoadContext& ctx, GameConfig& cfg);
void read_data_shards(const LoadContext& ctx, GameConfig& cfg);
void read_code_site_lists(const LoadContext& ctx, GameConfig& cfg);
void read_vsync_query(const LoadContext& ctx, GameConfig& cfg);
void read_widescreen_tables(const LoadContext& ctx, GameConfig& cfg);

// Steps of parse_runtime_block, one per table, in its order.
void read_localization_table(const toml::value& table, RuntimeConfig& rt);
void read_runtime_table(const toml::value& table, const std::filesystem::path& project_root, RuntimeConfig& rt);
void read_quillomb_timing_table(const toml::value& table, RuntimeConfig& rt);
void read_timing_table(const toml::value& table, RuntimeConfig& rt);
void read_video_table(const toml::value& table, const std::filesystem::path& project_root, RuntimeConfig& rt);
void read_launcher_table(const toml::value& table, RuntimeConfig& rt);
void read_audio_table(const toml::value& table, RuntimeConfig& rt);
void read_controller_table(const toml::value& table, RuntimeConfig& rt);

}  // namespace VandroselV4::cfg
