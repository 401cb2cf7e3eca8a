// mod_resolution.h - mod resolution's records and rules: the content plan,
// the order and matching of package versions, package constraints, the
// feature state and option values of a selection, the requirement rules
// inside one package, and the plan's canonical text with its fingerprint.
//
// Everything here is pure: no state, no file access, nothing thrown; any
// thread. The selections across packages (effective selections) and the
// implicit-feature query are members of ModPackageManager (mod_packages.h),
// since they read its catalog.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_package_records.h"

namespace VandroselV4 {

//---- the content plan -----------------------------------------------------------------------------
/// Everything the enabled packages contribute to one game image, resolved
/// and flattened into plain records. A value: copies are member-wise; a move
/// leaves the source's strings, lists and map empty and its `ok` as it was.
/// `packages` shares the catalog records the plan was made from, so the plan
/// stays whole when the catalog is rescanned while it is in use.
struct ModResolution {
    /// One guarded write: `expected` must be at `offset` before anything is
    /// written. Whole (`replace` as long as `expected`, no fields) or sparse
    /// (`fields` sorted, disjoint and inside the guard; `replace` empty).
    struct Write {
        struct Field {
            uint64_t offset = 0;          ///< relative to the write's offset
            std::vector<uint8_t> bytes;   ///< never empty
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t offset = 0;            ///< guest address, raw-image byte or user-data byte
        std::vector<uint8_t> expected;  ///< never empty
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    /// A disc range replaced by a payload (disc targets only).
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        std::string payload_sha256;     ///< of bytes, lower-case hex
        std::string expected_sha256;    ///< of the stock range replaced, as declared; may be empty
        std::string package_id;
        std::string feature_id;
    };
    /// A legacy whole-disc conversion by a binary delta.
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch_path;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    /// A compiled-in plug-in the plan activates, with its netplay role (at most one flag).
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    /// A file or folder an enabled feature uses; verified media carry their
    /// bytes (one buffer per resource of a package within a resolution).
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
        std::string format;             ///< "psx-disc", "n64-rom" or empty
        std::string sha256;             ///< verified media's digest, or empty
        std::shared_ptr<const std::vector<uint8_t>> data;   ///< set exactly when sha256 is
    };
    /// A structured problem for the launcher; `message` also stands in `errors`.
    struct Diagnostic {
        std::string message;
        std::string key;                ///< "plugin:<id>", a byte location, or "requirement:<package>/<feature>"
        std::string package_id;
        std::string feature_id;
        std::string related_package_id;
        std::string related_feature_id;
    };
    /// A feature on only because an enabled feature requires it.
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };

    bool ok = false;                    ///< resolution finished with no errors (its very last step)
    std::string fingerprint;            ///< SHA-256 of the canonical text, lower-case hex; empty unless ok
    std::vector<std::shared_ptr<const ModPackage>> packages;   ///< active packages, dependencies first
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;   ///< the effective selections; filled only when ok
    std::vector<std::string> errors;

    ModResolution() = default;
    ModResolution(const ModResolution&) = default;
    ModResolution& operator=(const ModResolution&) = default;
    ModResolution(ModResolution&& other) noexcept;
    ModResolution& operator=(ModResolution&& other) noexcept;
    ~ModResolution() = default;
};

//---- versions and package constraints (mod_semver.cpp) -------------------------------------------
/// A version text read as MAJOR.MINOR.PATCH[-pre-release]. Only a record
/// with `valid` set takes part in numeric ordering.
struct ParsedSemver {
    int64_t major = 0, minor = 0, patch = 0;
    std::string prerelease;   ///< the text after the first '-', possibly empty
    bool valid = false;
};
/// Three decimal parts (leading zeros allowed, each within int64, one
/// trailing '.' tolerated), then optionally '-' and a pre-release of any
/// text without control bytes. Anything else is not valid.
ParsedSemver parse_semver(const std::string& text);
/// Sign: numbers first, a release after its pre-releases, pre-releases as
/// unsigned bytes; when either text is not valid, the whole texts as bytes.
int compare_semver(const std::string& a, const std::string& b);
/// The version a selection stands for: the pinned one exactly (none when
/// absent), else the highest by compare_semver, the first in key order among
/// equals; none without versions.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                const ModSelection& selection);
/// The same rule over one package's versions (version text -> record).
const ModPackage* find_selected(const std::map<std::string, ModPackage>& versions, const ModSelection& selection);
/// "" and "*" accept anything; ">=", "<=", ">", "<" compare; "^" accepts the
/// same major at least as high; any other text accepts only itself.
bool version_satisfies(const std::string& version, const std::string& requirement);
/// "stable", "experimental" or "developer" (exact) into out; false and out
/// untouched for any other text. Defined with the channel names in mod_plugins.cpp.
bool mod_channel_from_name(const std::string& name, ModChannel& out);

/// Whether an ordered_integer constraint holds for the values value_of gives
/// (by option id). Another kind gives false without a message.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* message);
/// Whether a constraint holds under a selection; a constraint binds only
/// while its feature is on.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);
/// Every constraint in manifest order; at the first failure its feature and
/// reason go to the outputs (when given), which are untouched on success.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message);

//---- feature state and option values (mod_feature_state.cpp) -------------------------------------
/// The state of a feature that is not the legacy one: the recorded choice,
/// else its default_enabled. Callers take the legacy feature's state from
/// the selection's `enabled`.
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
/// Whether the feature with this id is on: the legacy feature by the
/// selection's `enabled`, any other by is_feature_enabled; false for a
/// feature the package does not have.
bool feature_switched_on(const ModPackage& package, const ModSelection& selection, const std::string& feature_id);
/// Whether at least one feature of the package is on.
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
/// The stored value of an option (the legacy feature's in the selection's
/// `values`, others in the feature entry's), else its default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
/// Whether every option/value pair holds, compared byte for byte ("5" is not "05").
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditionMap& conditions);
/// The chosen path (stored as UTF-8), else the resource's default inside the
/// package folder (package_default_path), else generated_default; empty for
/// a legacy or unknown feature. Defined in mod_prepare.cpp.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& generated_default);

/// The resource's `default` inside the package folder, when it exists as the
/// kind the format wants (a folder for "directory"/"folder", else a regular
/// file) and its canonical form stays inside the canonical package folder,
/// links included; else empty. The path is returned as joined, not canonical.
std::filesystem::path package_default_path(const ModPackage& package, const ModResource& resource);
/// Whether the joined path `path` resolves, links included, to somewhere
/// inside the package folder (false when either cannot be resolved).
bool path_inside_package(const ModPackage& package, const std::filesystem::path& path);

//---- requirements inside one package (mod_requirements.cpp) --------------------------------------
/// Switches on, depth first, every feature that feature_id requires through
/// requires_feature constraints, with their required option values (not
/// feature_id itself). `visiting` guards the path against cycles. False with
/// "<feature>: has an invalid feature requirement" in *error for a
/// requirement on a missing or legacy feature; the selection may then hold
/// part of the changes.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error);
/// Switches off, until nothing changes, every enabled feature whose
/// requires_feature constraint no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

//---- resolution steps (mod_resolve_writes.cpp) ---------------------------------------------------
/// The packages of `selected` in dependency order: one depth-first walk from
/// every id in ascending order, dependencies (only those present, sorted)
/// before the package. A cycle adds "dependency cycle includes <id>" to
/// `errors`; every package is still appended exactly once.
void order_packages_by_dependency(const std::map<std::string, const ModPackage*>& selected,
                                  std::vector<const ModPackage*>& order, std::vector<std::string>& errors);
/// Appends the writes of a declarative package's patches that apply under
/// its selection, stably sorted by `order`. Option values that cannot be
/// encoded add "<package>/<feature>: could not encode ..." to `errors` and
/// emit no write for that patch.
void declarative_writes(const ModPackage& package, const ModSelection& selection,
                        std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors);

/// Calls visit(address, guard bytes at address, new bytes, length) once per
/// owned span of the write, in field order (one call for a whole write).
void for_each_owned_span(const ModResolution::Write& write,
                         const std::function<void(uint64_t, const uint8_t*, const uint8_t*, uint64_t)>& visit);
/// Whether some owned span of a meets some owned span of b (same target).
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b);
/// Whether, at some address both own, the guard or the new bytes differ;
/// the first such address goes to *address (spans of a in order, within
/// them the spans of b, addresses ascending).
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address);
/// "<target>:0x<first>-0x<end>" for the overlap of [a_first, a_end) and
/// [b_first, b_end), lower-case hex without leading zeros.
std::string overlap_resource(ModPatchTarget target, uint64_t a_first, uint64_t a_end, uint64_t b_first,
                             uint64_t b_end);
/// The ownership checks over the collected contributions, in this order:
/// plug-in ids, writes (validity, duplicates, guards, owned bytes),
/// overlays (against writes, then overlays). Duplicates are dropped
/// silently; invalid writes add an error; every conflict drops the later
/// contribution and adds one Diagnostic and one `errors` line.
void check_contribution_ownership(ModResolution& plan);

//---- canonical text and fingerprint (mod_canonical.cpp) ------------------------------------------
/// The plan's canonical text: one line per fact, each ending in a line feed.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources, const std::string& source_disc);
/// Two lower-case hex digits per byte, no separator.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
/// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::string& text);
std::string fingerprint_text(const void* data, size_t size);

}  // namespace VandroselV4
