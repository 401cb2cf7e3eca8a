// config_loader.h - reads the title's game.toml into a GameConfig.
//
// load_game_config reads the file once, checks every table it understands in
// a fixed order and returns the whole record; the first problem ends loading
// with a std::runtime_error whose text names the table and key (and, for most
// tables, begins with the file's path). A missing required key or a value of
// the wrong TOML type surfaces as the TOML library's own exception
// (std::out_of_range, toml::type_error), so callers catch std::exception.
// Start-up calls it on the main thread before the launcher opens; nothing here
// keeps state between calls or writes any file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <toml.hpp>

#include "config_types.h"
#include "psx_ir_presets.h"

namespace Vandrosel {
struct PS1ExeHeader;
}

namespace VandroselV4 {

/* Loading the title configuration. */

/// Where the [game] values the file leaves out come from when its executable
/// cannot be read: nowhere (loading fails, the tools' rule), or the header of
/// the disc's boot EXE, which the program reads once the disc is known (a
/// title whose program exists only on the player's disc).
enum class ExeHeader { required, from_disc_if_missing };

/// The [game] values an executable's header gives a key that is absent: the
/// load address, the entry point, the text size (the payload rounded up to
/// whole 4 KiB pages) and the stack base (the header's stack word, or
/// 0x801FFFF0 when that is zero).
struct ExeHeaderValues {
    uint32_t load_address, entry_pc, text_size, stack_base;
};
ExeHeaderValues exe_header_values(const Vandrosel::PS1ExeHeader& header);

/// Reads game.toml at `path` (made absolute against the current directory
/// when relative). Throws on the first problem; never returns a partial record.
GameConfig load_game_config(const std::filesystem::path& path, ExeHeader header = ExeHeader::required);

/// The one-line sentence a caller reports for an exception that a loader of
/// this layer (load_game_config, load_user_settings, load_game_options,
/// load_bios_config) threw while reading `file`. A wrong TOML type becomes
/// "wrong value type in <file>: <the library's text>" and a missing key
/// "missing key in <file>: <the library's text>"; the library's text shows
/// the key's line. A message of this layer that names the file already is
/// kept as it is; any other gets "error in <file>: " in front. Line breaks
/// become blanks.
std::string config_error_text(const std::exception& e, const std::filesystem::path& file);

/// The folder relative paths of a configuration file resolve against: the
/// file's folder when it holds licenses/vandrosel-LICENSE; else the first of
/// the file's folder and its next seven parents that holds .gitignore, .git
/// or CMakeLists.txt; else the file's folder.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

/// `name` without a final ".bin" or ".exe" (any letter case); otherwise unchanged.
std::string derive_out_stem(const std::string& name);

/* Values shared by every configuration reader. */

/// Reads a hexadecimal word the way strtoul(text, nullptr, 16) does (leading
/// blanks, a sign, an optional 0x, digits up to the first non-digit) and
/// requires it to fit 32 bits. A minus sign in front of a non-zero value is
/// out of range, whatever the width of the host's unsigned long. Throws
/// "config field '<label>': expected hex string, got '<text>' (stoul)".
uint32_t parse_hex(std::string_view text, std::string_view label);

/* The runtime block and its helpers. */

/// Fills a RuntimeConfig from the document's [localization], [runtime],
/// [quillomb_timing], [timing], [video], [launcher], [audio] and [controller]
/// tables, in that order; relative paths resolve against `project_root`.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

/// The value of `key` in `table` as a double: an integer converted, a float
/// as it is; other types raise toml::type_error, a missing key std::out_of_range.
double toml_number(const toml::value& table, const std::string& key);

/// Pad mode code of a name, compared without letter case: "analog" 1,
/// "digital" 2, anything else `fallback`; "hybrid" throws.
int32_t pad_mode_from_string(std::string_view name, int32_t fallback);

/* Guest-code patch sites. */

/// [[draw_distance.clamp]] entries in file order; `config_path` only names the
/// file in messages.
std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value& root,
                                                          const std::filesystem::path& config_path);

/// True when `word` is an accepted ALU instruction (immediate ALU ops, shifts,
/// register ALU ops, set-less-than) that reads general register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);

/// [[mod_immediate.sites]] entries in file order.
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& config_path);

/// Why `site` cannot be patched, or an empty text when it can.
std::string mod_immediate_site_error(const ModImmediateSite& site);

/* [video] values shared with the player settings and the launcher. */

/// The internal-resolution presets (k_psx_ir_presets) are in psx_ir_presets.h.

/// Reads "W:H" (each part a whole decimal number 1..99, leading blanks and a
/// sign allowed, nothing after it) no narrower than 4:3 and no wider than
/// 32:9. Returns true and sets both outputs, unreduced; false leaves them.
bool parse_aspect_ratio(std::string_view text, int32_t& width, int32_t& height);

/* Widescreen cull sites. */

/// One [[widescreen.cull.sxy]] entry, checked; `path_text` names the file in
/// messages. The physical addresses of its AND and consumer instructions are
/// added to `used_addresses`, which all entries of one array share, and must
/// not be there already.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<uint32_t>& used_addresses);

}  // namespace VandroselV4
