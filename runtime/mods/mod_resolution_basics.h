// mod_resolution_basics.h - the few operations of mod resolution that the
// package catalog needs: semantic versions and their order, version
// requirements, channel names, the text fingerprint, the constraint checks,
// and the selection rules (which version is in effect, which feature is on,
// which option value and resource path apply, and how requirements cascade).
//
// They belong to mod resolution and move into its module, under the same
// names, when it is built. All are pure and never throw; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "mods/mod_packages.h"

namespace VandroselV4 {

/// A version text split at its first '-'.
struct ModSemver {
    int64_t major = 0, minor = 0, patch = 0;
    bool has_prerelease = false;   ///< the text has a '-'
    std::string prerelease;        ///< everything after the first '-' (any text)
    bool valid = false;            ///< the part before the '-' is three dot-separated digit runs in int64
};
ModSemver parse_semver(const std::string& text);

/// "stable", "experimental" or "developer" (exact) into out; false and out
/// untouched for any other text.
bool mod_channel_from_name(const std::string& name, ModChannel& out);

/// Negative, zero or positive: numbers first, then a release above its
/// pre-releases, then pre-release texts byte-wise; two texts of which one
/// does not parse compare byte-wise as a whole.
int compare_semver(const std::string& a, const std::string& b);

/// Whether version meets requirement: "" and "*" accept anything; ">=",
/// "<=", ">", "<" compare; "^x.y.z" accepts the same major at least as high;
/// any other text accepts only itself.
bool version_satisfies(const std::string& version, const std::string& requirement);

/// Whether an ordered_integer constraint holds for the option values that
/// value_of gives (by option id): adjacent pairs in list order must not
/// decrease (nondecreasing) or increase (nonincreasing). Other kinds give
/// false. On failure *explanation (when given) names the first broken pair
/// by the options' labels, or says a value is not a canonical integer.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of,
                          std::string* explanation);

/// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const void* data, size_t size);

//---- selections ---------------------------------------------------------------------------------
/// The record in effect for package under selection: the pinned version
/// (null when absent), else the one compare_semver ranks highest (the first
/// in byte order among equals); null without catalog versions.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package, const ModSelection& selection);

/// Whether the feature is on under the selection: "legacy" by the package
/// switch, others by a recorded choice, else default_enabled. False for a
/// feature the package does not have.
bool feature_switched_on(const ModPackage& package, const ModSelection& selection, const std::string& feature);
/// Whether any feature of the package is on under the selection.
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);

/// The chosen value of an option, else its default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option);
/// The chosen path (stored as UTF-8), else the resource's default inside the
/// package folder, else generated_default; empty for a "legacy" or unknown feature.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature, const std::string& resource,
                                              const std::filesystem::path& generated_default);

/// Switches on, recursively, every feature of the package that feature
/// requires through requires_feature constraints, with their required
/// option values. in_progress guards against cycles. False with "<feature>:
/// has an invalid feature requirement" in *err for a requirement on a
/// missing or "legacy" feature.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature,
                                std::set<std::string>& in_progress, std::string* err);
/// Switches off, until nothing changes, every switched-on feature whose
/// requires_feature constraint no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
/// Whether every constraint of a switched-on feature holds; on the first
/// failure its feature id and explanation go to the outputs (when given).
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* explanation);

}  // namespace VandroselV4
