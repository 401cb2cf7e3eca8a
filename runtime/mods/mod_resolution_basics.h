// mod_resolution_basics.h - the few operations of mod resolution that the
// package catalog needs: semantic versions and their order, version
// requirements, channel names and the text fingerprint.
//
// They belong to mod resolution and move into its module, under the same
// names, when it is built. All are pure and never throw; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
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

}  // namespace VandroselV4
