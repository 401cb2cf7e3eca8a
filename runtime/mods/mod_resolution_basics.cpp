// mod_resolution_basics.cpp - semantic versions, version requirements,
// channel names, the text fingerprint, constraints and the selection rules
// the package catalog shares with mod resolution.
//
// Sections: versions, constraints, channels and fingerprints, selections,
// requirement cascades, implicit features.
#include "mods/mod_resolution_basics.h"

#include <charconv>
#include <iterator>

#include "disc/psx_sha256.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

//---- versions -----------------------------------------------------------------------------------

// One run of decimal digits that fits in int64.
static bool parse_digit_run(const char* first, const char* last, int64_t& out)
{
    // An empty run is refused here, so texts such as "1..3" or "1.2." do not parse.
    if (first == last) return false;
    // The digits are checked by hand because from_chars would also take a leading minus sign.
    for (const char* p = first; p != last; ++p)
        if (*p < '0' || *p > '9') return false;
    // A number too large for int64 comes back with an error code and fails the run, so it is
    // neither wrapped nor clamped.
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

// Splits at the first dash before counting dots, so "1.2.3-rc.1" gives the core "1.2.3" and the
// prerelease "rc.1", whose own dot does no harm. Callers must test valid before using the numbers:
// on a bad core the prerelease fields, and perhaps the leading numbers, are already filled in.
ModSemver parse_semver(const std::string& text)
{
    ModSemver v;
    const size_t dash = text.find('-');
    const std::string core = dash == std::string::npos ? text : text.substr(0, dash);
    if (dash != std::string::npos) {
        v.has_prerelease = true;
        v.prerelease = text.substr(dash + 1);
    }
    const size_t dot1 = core.find('.');
    const size_t dot2 = dot1 == std::string::npos ? std::string::npos : core.find('.', dot1 + 1);
    if (dot2 == std::string::npos || core.find('.', dot2 + 1) != std::string::npos) return v;
    const char* s = core.data();
    v.valid = parse_digit_run(s, s + dot1, v.major) && parse_digit_run(s + dot1 + 1, s + dot2, v.minor) &&
              parse_digit_run(s + dot2 + 1, s + core.size(), v.patch);
    return v;
}

// Compares instead of subtracting, because an int64 difference may not fit in the int result.
static int three_way(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

static int compare_bytes(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Returns -1, 0 or 1, decided by the first of major, minor, patch and prerelease that differs. If
// either text fails to parse, both are compared as plain bytes, so "1.10" sorts before "1.9.0".
int compare_semver(const std::string& a, const std::string& b)
{
    const ModSemver va = parse_semver(a), vb = parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (int c = three_way(va.major, vb.major)) return c;
    if (int c = three_way(va.minor, vb.minor)) return c;
    if (int c = three_way(va.patch, vb.patch)) return c;
    // With equal numbers a prerelease ranks below the release: "1.2.0-beta" comes before "1.2.0".
    if (va.has_prerelease != vb.has_prerelease) return va.has_prerelease ? -1 : 1;
    return compare_bytes(va.prerelease, vb.prerelease);
}

// Takes a single operator followed directly by a version. Nothing is trimmed, so a space after the
// operator makes the version unparseable and compare_semver falls back to bytes.
bool version_satisfies(const std::string& version, const std::string& requirement)
{
    if (requirement.empty() || requirement == "*") return true;
    auto rest = [&](size_t n) { return requirement.substr(n); };
    // The two-character operators must be tested before '>' and '<'; otherwise ">=1.0.0" would
    // match '>' and leave "=1.0.0" to compare.
    if (requirement.rfind(">=", 0) == 0) return compare_semver(version, rest(2)) >= 0;
    if (requirement.rfind("<=", 0) == 0) return compare_semver(version, rest(2)) <= 0;
    if (requirement[0] == '>') return compare_semver(version, rest(1)) > 0;
    if (requirement[0] == '<') return compare_semver(version, rest(1)) < 0;
    // Same major and not lower than the floor: "^1.2.0" accepts "1.9.3" but refuses "1.1.9" and
    // "2.0.0". Unlike the other operators, this one fails when either version does not parse, with
    // no byte comparison to fall back on.
    if (requirement[0] == '^') {
        const ModSemver have = parse_semver(version), floor = parse_semver(rest(1));
        return have.valid && floor.valid && have.major == floor.major && compare_semver(version, rest(1)) >= 0;
    }
    // With no operator the text must match exactly, so "1.02.0" does not satisfy "1.2.0" although
    // compare_semver calls them equal.
    return version == requirement;
}

//---- constraints --------------------------------------------------------------------------------

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* explanation)
{
    // Other kinds fail without writing an explanation; package_constraints_satisfied handles
    // requires_feature itself.
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o != nullptr ? o->label : id;
    };
    const bool up = constraint.direction == ModConstraintDirection::nondecreasing;
    // Checking neighbours is enough, since the order carries along the chain. Writing i + 1 <
    // size() rather than i < size() - 1 keeps an empty list from wrapping around; a list of none
    // or one holds without a value being read.
    for (size_t i = 0; i + 1 < constraint.options.size(); i++) {
        const std::string& a = constraint.options[i];
        const std::string& b = constraint.options[i + 1];
        int64_t va = 0, vb = 0;
        if (!parse_canonical_int64(value_of(a), va) || !parse_canonical_int64(value_of(b), vb)) {
            if (explanation != nullptr) *explanation = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours pass in both directions. For nondecreasing, 2, 5, 5 holds, while 2, 5,
        // 4 fails at the second pair because 4 < 5, and the explanation names those two options.
        if (up ? vb < va : vb > va) {
            if (explanation != nullptr)
                *explanation = label(a) + (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                               label(b);
            return false;
        }
    }
    return true;
}

//---- channels, fingerprints ---------------------------------------------------------------------

bool mod_channel_from_name(const std::string& name, ModChannel& out)
{
    // Names match exactly, including case. An unknown name returns false and leaves out as it was.
    if (name == "stable") out = ModChannel::stable;
    else if (name == "experimental") out = ModChannel::experimental;
    else if (name == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

// Writes the SHA-256 digest as 64 lowercase hex digits, high half of the byte first: 0xA7 becomes
// "a7".
std::string fingerprint_text(const void* data, size_t size)
{
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 32; i++) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

//---- selections ---------------------------------------------------------------------------------

const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package, const ModSelection& selection)
{
    const auto it = catalog.find(package);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        return v == it->second.end() ? nullptr : &v->second;
    }
    // With no version chosen, the highest by compare_semver wins, which puts "1.10.0" above
    // "1.9.0" where text order would not. Prereleases take part as well, so "2.0.0-beta" beats
    // "1.9.0".
    const ModPackage* best = nullptr;
    for (const auto& [version, record] : it->second)
        if (best == nullptr || compare_semver(version, best->version) > 0) best = &record;
    return best;
}

bool feature_switched_on(const ModPackage& package, const ModSelection& selection, const std::string& feature)
{
    const ModFeature* f = find_feature(package, feature);
    if (f == nullptr) return false;
    // A legacy feature has no switch of its own; it follows the enabled flag of the whole package
    // selection.
    if (f->legacy) return selection.enabled;
    const auto it = selection.features.find(feature);
    // An entry may exist just to hold values or resources, so its enabled flag counts only when
    // enabled_set is true; otherwise the package default applies.
    if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
    return f->default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection)
{
    for (const ModFeature& f : package.features)
        if (feature_switched_on(package, selection, f.id)) return true;
    return false;
}

// Looks first for a stored value, then for the option's default, and gives an empty string if
// neither exists. A stored value is returned as it is, without a check against the option's
// definition.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option)
{
    if (const ModFeature* f = find_feature(package, feature)) {
        const std::map<std::string, std::string>* values = nullptr;
        if (f->legacy) {
            values = &selection.values;
        } else {
            const auto it = selection.features.find(feature);
            if (it != selection.features.end()) values = &it->second.values;
        }
        if (values != nullptr) {
            const auto v = values->find(option);
            if (v != values->end()) return v->second;
        }
    }
    const ModOption* o = find_option(package, feature, option);
    return o != nullptr ? o->default_value : std::string();
}

// A path from its UTF-8 text (the stored form of chosen paths).
static fs::path path_from_utf8(const std::string& text)
{
    // Going through char8_t makes the path constructor read the bytes as UTF-8; a plain char
    // string would be read in the platform's native narrow encoding, which on Windows need not be
    // UTF-8.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The order is the chosen path, the package's own default, then generated_default. An unknown or
// legacy feature gives an empty path even when a generated default was passed. The result is not
// checked for existence.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                                 const std::string& resource, const fs::path& generated_default)
{
    const ModFeature* f = find_feature(package, feature);
    if (f == nullptr || f->legacy) return {};
    const auto it = selection.features.find(feature);
    if (it != selection.features.end()) {
        const auto r = it->second.resources.find(resource);
        // An empty stored path counts as no choice, so the defaults below still apply.
        if (r != it->second.resources.end() && !r->second.empty()) return path_from_utf8(r->second);
    }
    const ModResource* r = find_resource(package, feature, resource);
    // Without a package directory the default would become relative to the process's current
    // directory, so it is skipped.
    if (r != nullptr && !r->default_path.empty() && !package.directory.empty())
        return package.directory / path_from_utf8(r->default_path);
    return generated_default;
}

//---- requirement cascades -----------------------------------------------------------------------

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature,
                                std::set<std::string>& in_progress, std::string* err)
{
    // A feature already on the current path ends the recursion as a success. If A requires B and B
    // requires A, the second visit to A stops here with both switched on.
    if (!in_progress.insert(feature).second) return true;
    bool ok = true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (required == nullptr || required->legacy) {
            if (err != nullptr) *err = feature + ": has an invalid feature requirement";
            ok = false;
            break;
        }
        ModFeatureSelection& entry = selection.features[c.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        if (!c.requires_option.empty()) entry.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, in_progress, err)) {
            ok = false;
            break;
        }
    }
    // in_progress holds the path being followed, not everything visited, so a feature must leave
    // it on return, on failure too.
    in_progress.erase(feature);
    return ok;
}

// Whether a requires_feature constraint holds: the required feature is on
// and, when it names one, its option has the required value.
static bool requirement_holds(const ModPackage& package, const ModSelection& selection, const ModConstraint& c)
{
    if (!feature_switched_on(package, selection, c.requires_feature)) return false;
    return c.requires_option.empty() ||
           effective_option_value(package, selection, c.requires_feature, c.requires_option) == c.requires_value;
}

// Switches features off until no requirement is broken. With A requiring B listed before B
// requiring C, and C off, the first pass drops B, the second drops A and the third changes
// nothing. It ends because features here only go from on to off.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* f = find_feature(package, c.feature);
            if (f == nullptr || f->legacy || !feature_switched_on(package, selection, c.feature)) continue;
            if (requirement_holds(package, selection, c)) continue;
            ModFeatureSelection& entry = selection.features[c.feature];
            entry.enabled = false;
            // Without enabled_set, feature_switched_on would go on returning the default, and a
            // feature that is on by default would keep this loop running forever.
            entry.enabled_set = true;
            changed = true;
        }
    }
}

// Stops at the first constraint that fails, in package order, and writes the two outputs only
// then. Constraints of features that are off are not checked.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* explanation)
{
    auto name_of = [&](const std::string& id) {
        const ModFeature* f = find_feature(package, id);
        return f != nullptr && !f->name.empty() ? f->name : id;
    };
    for (const ModConstraint& c : package.constraints) {
        if (!feature_switched_on(package, selection, c.feature)) continue;   // also a missing feature
        std::string why;
        if (c.kind == ModConstraintKind::requires_feature) {
            if (!feature_switched_on(package, selection, c.requires_feature)) {
                why = "requires " + name_of(c.requires_feature) + " to be enabled";
            } else if (!c.requires_option.empty() &&
                       effective_option_value(package, selection, c.requires_feature, c.requires_option) !=
                           c.requires_value) {
                const ModOption* o = find_option(package, c.requires_feature, c.requires_option);
                const std::string label = o != nullptr && !o->label.empty() ? o->label : c.requires_option;
                // For a feature named "Video" with an option labelled "Scale" and a required value
                // of 2, this reads "requires Video Scale = 2".
                why = "requires " + name_of(c.requires_feature) + " " + label + " = " + c.requires_value;
            } else {
                continue;
            }
        } else if (c.kind == ModConstraintKind::ordered_integer) {
            // The option ids of an ordering constraint belong to the constrained feature, so the
            // lookup is tied to it and values not set by the user come from the defaults.
            const auto value_of = [&](const std::string& id) {
                return effective_option_value(package, selection, c.feature, id);
            };
            if (constraint_satisfied(package, c, value_of, &why)) continue;
        } else {
            why = "unsupported constraint kind";
        }
        if (failing_feature != nullptr) *failing_feature = c.feature;
        if (explanation != nullptr) *explanation = why;
        return false;
    }
    return true;
}

//---- implicit features --------------------------------------------------------------------------

fs::path ModPackageManager::generated_resource_default(const std::string& package, const std::string& feature,
                                                       const std::string& resource) const
{
    // All three parts of the key must match. An empty path means that no default was generated.
    const auto it = generated_resource_defaults.find(ModResourceKey{package, feature, resource});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// Whether every condition of a requirement holds for the option values in
// effect of its own feature.
static bool conditions_hold(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                            const ModConditionMap& conditions)
{
    // Values are compared as text, so "01" does not meet a condition of "1". An empty condition
    // map holds.
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value) return false;
    return true;
}

// Works on a copy, so the stored selections stay as they are. New records are appended to implicit
// and diagnostics without clearing them.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<std::string>* diagnostics,
    std::map<std::string, ModSelection>* inactive) const
{
    // This first form applies feature requirements across packages (and,
    // through apply_feature_requirements, the requires_feature constraints
    // inside the package they switch on); it reports no inactive selections.
    std::map<std::string, ModSelection> out = selections;
    if (inactive != nullptr) inactive->clear();
    auto note = [&](std::string line) {
        if (diagnostics != nullptr) diagnostics->push_back(std::move(line));
    };
    // An unmet requirement is met again on each pass; this set keeps it to one note per requiring
    // feature and required package.
    std::set<std::string> noted;
    // Passes repeat because a feature switched on late may have requirements of its own. If a/x
    // requires b/y, b/y requires c/z and b is visited before a, then c/z waits for the second
    // pass. Features are only switched on here, so the passes come to an end.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, versions] : catalog) {
            (void)versions;
            const ModPackage* p = find_selected(catalog, id, out[id]);
            if (p == nullptr) continue;
            for (const ModFeatureRequirement& r : p->requirements) {
                if (!feature_switched_on(*p, out[id], r.feature) || !conditions_hold(*p, out[id], r.feature, r.conditions))
                    continue;
                const std::string who = id + "/" + r.feature;
                const ModPackage* q = find_selected(catalog, r.package, out[r.package]);
                const ModFeature* target = q != nullptr ? find_feature(*q, r.requires_feature) : nullptr;
                // A missing package, an unsuitable version and a missing feature all give the same
                // note. The requirement is then skipped, and the requiring feature stays on.
                if (q == nullptr || !version_satisfies(q->version, r.version) || target == nullptr) {
                    if (noted.insert(who + " " + r.package).second)
                        note(who + ": requires " + r.package + "/" + r.requires_feature + " " + r.version +
                             ", which is not installed");
                    continue;
                }
                ModSelection& sel = out[r.package];
                // A target that is already on is not recorded as implicit and does not ask for
                // another pass, which is what lets the loop settle.
                if (feature_switched_on(*q, sel, target->id)) continue;
                if (target->legacy) {
                    sel.enabled = true;
                } else {
                    // This replaces a stored "off" choice too: a requirement outranks what was
                    // chosen for the target.
                    ModFeatureSelection& entry = sel.features[target->id];
                    entry.enabled = true;
                    entry.enabled_set = true;
                    std::set<std::string> in_progress;
                    std::string why;
                    // A failure here is only noted; the target stays on and is still recorded
                    // below.
                    if (!apply_feature_requirements(*q, sel, target->id, in_progress, &why))
                        note(r.package + "/" + why);
                }
                // Holds the feature switched on, then the package and feature that asked for it.
                // Features that apply_feature_requirements switches on inside the package get no
                // record.
                if (implicit != nullptr) implicit->push_back({r.package, target->id, id, r.feature});
                changed = true;
            }
        }
    }
    // Entries made only to look a package up are not selections.
    for (auto it = out.begin(); it != out.end();) {
        // The out[...] lookups above insert blank entries. One is dropped if it was not in the
        // stored selections and nothing was switched on in it; a legacy target shows in enabled,
        // others in features.
        const bool made = selections.count(it->first) == 0 && !it->second.enabled && it->second.features.empty();
        it = made ? out.erase(it) : std::next(it);
    }
    return out;
}

}  // namespace VandroselV4
