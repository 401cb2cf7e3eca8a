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
inline constexpr char too_deep[]         = "tables, arrays and dotted keys nested deeper than {} levels";
inline constexpr char bad_utf8[]         = "invalid UTF-8 at byte offset {}";
inline constexpr char missing_game[]     = "{}: missing [game] (or [program]) block";
inline constexpr char missing_exe[]      = "{}: [game] missing 'exe' or 'rom' field";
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
};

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
