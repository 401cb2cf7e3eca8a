// mod_package_records.h - mod packages: the records one manifest.toml turns
// into, the player's selections, the identifier and option-value rules the
// whole mod system shares, and package file access. The manager that holds
// them is in mod_packages.h, the resolved content plan in mod_resolution.h.
//
// Every record is a plain value (member-wise copy and move, no virtuals, no
// shared ownership). Only the manifest reader, the catalog scan, the archive
// installer and the developer-feature stripping write them; the resolution,
// the mod runtime and the launcher read them. Nothing here takes a lock: the
// records are built on one thread and read afterwards.
#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VandroselV4 {

//---- enumerations --------------------------------------------------------------------------------
/// Release channel of a package and the default channel of its features.
enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
/// Which catalog root a package was found in (or installed into).
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
/// The kind of value an option holds.
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
/// Where a patch or an overlay writes.
enum class ModPatchTarget : int32_t {
    main_exe = 0,    ///< a 32-bit guest address in the running game
    disc_raw = 1,    ///< bytes of the image as consecutive 2,352-byte raw sectors
    disc_user = 2,   ///< bytes of the 2,048-byte user-data areas laid end to end
};
/// How an option's integer value is written into a guarded span.
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
/// Comparison of a `when_integer` condition (option value on the left).
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

/// Bytes an encoding occupies and the largest value it carries. The LUI/ORI
/// pair is 8 bytes: the upper half goes into bytes 0-1, the lower into 4-5.
struct ModValueEncodingInfo {
    uint32_t width_bytes;
    uint64_t largest;
};
inline constexpr ModValueEncodingInfo kModValueEncodings[4] = {
    {1, 0xFFu}, {2, 0xFFFFu}, {4, 0xFFFFFFFFu}, {8, 0xFFFFFFFFu}};
inline constexpr const ModValueEncodingInfo& mod_value_encoding_info(ModValueEncoding e)
{
    return kModValueEncodings[static_cast<int32_t>(e)];
}

/// Option id -> required value text, in byte order of the ids: the options of
/// the owning feature under which a conditional record applies.
using ModConditionMap = std::map<std::string, std::string>;

//---- package, targets, features, options, resources -----------------------------------------------
struct ModAuthorLink {
    std::string name;   ///< non-empty, unique within the package
    std::string url;    ///< begins with "https://" or "http://"
};

/// A game (and optionally the exact images) a package applies to; the three
/// texts are kept as written.
struct ModTarget {
    std::string game_id;       ///< the game's id, or "*" for any game
    std::string exe_sha256;    ///< empty: any executable
    std::string disc_sha256;   ///< empty: any disc
};

/// A dependency on another package.
struct ModRequirement {
    std::string id;
    std::string version = "*";   ///< a version requirement for the resolution's matcher
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;                       ///< empty: readers show the package's author
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;  ///< the package's channel unless the feature names one
    bool default_enabled = false;             ///< on while the user recorded no choice
    bool hidden = false;
    bool legacy = false;      ///< the one feature of a package without feature tables (id "legacy")
    bool quick = false;       ///< offers a quick toggle unless the user's state says otherwise
    bool host_only = false;   ///< contributes only netplay host-only plug-ins
    bool vsync_off = false;   ///< forces vertical sync off
};

struct ModChoice {
    std::string value;   ///< stored as the option's value
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;                           ///< unique within the feature
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;                ///< "true"/"false", a choice value, or a decimal integer
    int64_t min = 0;                          ///< integer options only
    int64_t max = 0;
    int64_t step = 1;                         ///< distance between selectable values, counted from min
    std::vector<ModChoice> choices;           ///< choice options only
    std::string disabled_by;                  ///< a boolean option of the same feature, or empty
};

struct ModResource {
    std::string feature;
    std::string id;                 ///< unique within the feature
    std::string label;
    std::string description;
    std::string file_patterns;      ///< handed to the launcher's file chooser
    std::string file_description;
    std::string texture_game_id;    ///< kept, not interpreted
    std::string format = "file";    ///< "file", "directory", "folder", "n64-rom" or "psx-disc"
    bool required = false;          ///< an enabled feature needs a path for it
    int64_t size = 0;               ///< verified media: 1..536,870,912; else 0
    std::string sha256;             ///< verified media: 64 lower-case hex digits; else empty
    std::string shared_source;      ///< source binding shared between packages, or empty
    bool input_only = false;        ///< an input of the package's media preparer
    bool hidden = false;
    std::string default_path;       ///< relative to the package folder
};

//---- constraints, feature requirements, patches ---------------------------------------------------
struct ModConstraint {
    std::string feature;   ///< the feature of this package the constraint belongs to
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;   ///< ordered_integer only
    std::vector<std::string> options;   ///< ordered_integer: integer options of `feature`, in order
    std::string requires_feature;       ///< requires_feature: another feature of this package
    std::string requires_option;        ///< an option of requires_feature, or empty
    std::string requires_value;         ///< the value requires_option must have, or empty
};

/// A dependency of one feature on a feature of another package.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditionMap conditions;   ///< empty: always
};

/// One span a sparse patch writes inside its guard: literal bytes or an
/// option value in an encoding.
struct ModPatchField {
    int64_t offset = 0;                 ///< inside the guarded span, not negative
    std::vector<uint8_t> replace;       ///< literal field, or empty
    std::string option;                 ///< dynamic field's integer option, or empty
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

/// A guarded write: `expected` must be in place before anything is written.
/// Exactly one write form is set: `replace`, `replace_from_option`, or `fields`.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t offset = 0;                 ///< guest address (main_exe) or byte offset (disc targets)
    std::vector<uint8_t> expected;      ///< at least one byte
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;            ///< first entry of conditions, or empty
    std::string when_value;
    ModConditionMap conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;                  ///< sort key of the resolution; default: index among [[patch]]
};

//---- overlays, plug-ins, derived discs ------------------------------------------------------------
/// A run of disc bytes replaced from a package file or from a slice of a
/// verified file resource; exactly one of `file` and `resource` is set.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;   ///< disc_raw or disc_user
    int64_t offset = 0;
    std::filesystem::path file;         ///< package folder joined with the manifest's file
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;                 ///< of the payload bytes
    std::string expected_sha256;        ///< of the stock bytes replaced; empty: no check
    int64_t size = 0;
    ModConditionMap conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

/// A compiled-in plug-in a feature switches on, with its netplay role (at
/// most one of the four flags).
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditionMap conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

/// Largest derived disc a manifest may declare: a whole CD's 100 minutes of
/// 2,352-byte sectors, the most a disc's addresses reach.
inline constexpr int64_t kDerivedDiscMaxBytes = int64_t{100} * 60 * 75 * 2352;   // 1,058,400,000

/// A legacy package's whole derived disc image, made from the stock image by
/// a VCDIFF delta; its conditions name options of the "legacy" feature.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;        ///< package folder joined with the manifest's patch
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditionMap conditions;
};

/// One parsed manifest.
struct ModPackage {
    int32_t format_version = 0;          ///< 1..11 after a successful read
    std::string id;
    std::string version;                 ///< MAJOR.MINOR.PATCH[-pre-release]
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";        ///< or "builtin:<id>"
    std::string prepare;                         ///< trusted media preparer id, or empty
    std::string save_compatibility = "shared";   ///< or "isolated"
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;   ///< set by the scan or the installer
    std::filesystem::path directory;             ///< the folder holding the manifest
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

//---- identifier and value rules, lookups ----------------------------------------------------------
/// 1 to 96 bytes of a-z, 0-9, '-', '.', '_', neither starting nor ending with '.'.
bool valid_id(const std::string& text);
/// A decimal int64 written in its shortest form ("-" for negatives, no "+",
/// no leading zeros, no blanks); out is written only on true.
bool parse_canonical_int64(const std::string& text, int64_t& out);
/// Whether text is a value of the option.
bool valid_option_value(const ModOption& option, const std::string& text);
/// First match in list order, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature);
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option);
const ModResource* find_resource(const ModPackage& package, const std::string& feature,
                                 const std::string& resource);

//---- patch encodings and guards -------------------------------------------------------------------
/// Hex digits (either case) into out, cleared first; blanks and '_' are
/// dropped, an odd digit count or another character fails. Empty text gives
/// true with no bytes; "0x" is not accepted.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);
/// Whether every value of an integer option plus addend fits the encoding
/// (not negative, at most its largest value, no int64 overflow on the way).
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);
/// Manifest names ("u8", "u16le", "u32le", "mips_lui_ori_u32") and
/// ("eq", "ne", "lt", "le", "gt", "ge") into out; false for other names.
bool parse_value_encoding(const std::string& name, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& name, ModIntegerPredicateOp& out);
/// Writes value in the encoding at dst, which holds the guard's bytes and at
/// least the encoding's width: little-endian for u8/u16le/u32le; for the
/// LUI/ORI pair the upper half into bytes 0-1 and the lower into bytes 4-5,
/// the register bytes 2-3 and 6-7 left as the guard has them (ORI
/// zero-extends, so no carry is needed).
void encode_patch_value(ModValueEncoding encoding, uint64_t value, uint8_t* dst);
/// A LUI into register t (not $zero) followed by an ORI t, t: the pair
/// loads one 32-bit constant into t.
bool is_linked_lui_ori_pair(uint32_t w0, uint32_t w1);

//---- developer-channel stripping ------------------------------------------------------------------
/// Removes the developer-channel features and every option, constraint,
/// requirement, patch, overlay, plug-in and resource they own (the rest in
/// order); true when a feature remains.
bool strip_developer_features(ModPackage& package);

//---- package file access --------------------------------------------------------------------------
/// Largest file read_file reads, and the largest expanded archive.
inline constexpr uint64_t kModFileCapBytes = 268435456;   // 256 MiB

/// Reads the whole regular file into bytes; false with "cannot open <path>"
/// (followed by ": is a FIFO, not a regular file" and the like for anything
/// but a regular file, which is refused without waiting), "archive is too
/// large" or "cannot read <path>" in *err (when given).
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* err);
/// Whether a relative name may be placed inside a package folder: 1 to 512
/// bytes without control bytes, no leading separator or drive, and no ".",
/// ".." or empty element after lexical normalisation. Never looks at the disk.
bool safe_archive_name(const std::string& name);

//---- selections -----------------------------------------------------------------------------------
/// The player's choice for one feature of a package with feature tables.
struct ModFeatureSelection {
    bool enabled = false;       ///< the switch, valid when enabled_set
    bool enabled_set = false;   ///< false: the manifest's default_enabled applies
    std::map<std::string, std::string> values;      ///< option id -> value text
    std::map<std::string, std::string> resources;   ///< resource id -> chosen path as UTF-8 text
    friend bool operator==(const ModFeatureSelection&, const ModFeatureSelection&) = default;
};

/// The player's choice for one package, kept by package id (not by version)
/// so that it survives version changes and removals.
struct ModSelection {
    bool enabled = false;      ///< the switch of a package whose one feature is "legacy"
    std::string version;       ///< pinned version; empty: the highest installed one
    std::map<std::string, std::string> values;                ///< option values of a "legacy" package
    std::map<std::string, ModFeatureSelection> features;      ///< choices per feature
    friend bool operator==(const ModSelection&, const ModSelection&) = default;
};

/// Every usable package version: package id -> version text -> record.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

/// Key of a generated resource default: package id, feature id, resource id.
struct ModResourceKey {
    std::string package, feature, resource;
    friend auto operator<=>(const ModResourceKey&, const ModResourceKey&) = default;
};

/// A double-quoted TOML basic string of text: line feed, carriage return,
/// double quote and backslash escaped, other control bytes as \u00XX (a tab
/// stays as it is).
std::string quote_toml(const std::string& text);

}  // namespace VandroselV4
