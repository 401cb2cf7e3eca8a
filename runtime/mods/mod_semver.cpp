// mod_semver.cpp - package versions (reading, order, the selected version,
// requirement texts) and package constraints against a selection.
//
// Design notes
//  (1) A version's pre-release may be any text but control bytes: the
//      canonical plan text writes versions as stored, one per line, so a line
//      feed inside one could forge a second line and two plans could share a
//      fingerprint. Such a version does not parse, so the manifest reader
//      refuses it as an invalid semantic version.
//  (2) Texts that do not parse never take part in numeric order: they
//      compare as unsigned bytes, whole.
// Sections: versions, constraints.
#include <charconv>

#include "mods/mod_resolution.h"

namespace VandroselV4 {

//---- versions -----------------------------------------------------------------------------------

// One part of the core [first, last): one or more ASCII digits within int64.
static bool read_part(const char* first, const char* last, int64_t& out)
{
    if (first == last) return false;
    for (const char* p = first; p != last; ++p)
        if (*p < '0' || *p > '9') return false;
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

ParsedSemver parse_semver(const std::string& text)
{
    ParsedSemver v;
    const size_t dash = text.find('-');
    const std::string core = dash == std::string::npos ? text : text.substr(0, dash);
    if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);
    for (const char c : v.prerelease)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return ParsedSemver{};   // see (1)
    size_t at = 0;
    int64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; i++) {
        if (at > core.size()) return ParsedSemver{};   // the core ended before this part
        size_t end = core.find('.', at);
        if (end == std::string::npos) end = core.size();
        if (!read_part(core.data() + at, core.data() + end, *parts[i])) return ParsedSemver{};
        at = end + 1;   // behind the terminating '.', or one past the end
    }
    v.valid = at >= core.size();   // nothing behind the third part (and its one '.')
    if (!v.valid) return ParsedSemver{};
    return v;
}

static int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
static int three_way(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_semver(const std::string& a, const std::string& b)
{
    const ParsedSemver va = parse_semver(a), vb = parse_semver(b);
    if (!va.valid || !vb.valid) return sign_of(a.compare(b));   // see (2)
    if (int c = three_way(va.major, vb.major)) return c;
    if (int c = three_way(va.minor, vb.minor)) return c;
    if (int c = three_way(va.patch, vb.patch)) return c;
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    return sign_of(va.prerelease.compare(vb.prerelease));
}

const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id, const ModSelection& selection)
{
    const auto it = catalog.find(package_id);
    return it == catalog.end() ? nullptr : find_selected(it->second, selection);
}

const ModPackage* find_selected(const std::map<std::string, ModPackage>& versions, const ModSelection& selection)
{
    if (versions.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto v = versions.find(selection.version);
        return v == versions.end() ? nullptr : &v->second;
    }
    const std::string* best_key = nullptr;
    const ModPackage* best = nullptr;
    for (const auto& [version, record] : versions)
        if (best == nullptr || compare_semver(version, *best_key) > 0) {
            best_key = &version;
            best = &record;
        }
    return best;
}

bool version_satisfies(const std::string& version, const std::string& requirement)
{
    if (requirement.empty() || requirement == "*") return true;
    auto rest = [&](size_t n) { return requirement.substr(n); };
    if (requirement.rfind(">=", 0) == 0) return compare_semver(version, rest(2)) >= 0;
    if (requirement.rfind("<=", 0) == 0) return compare_semver(version, rest(2)) <= 0;
    if (requirement[0] == '>') return compare_semver(version, rest(1)) > 0;
    if (requirement[0] == '<') return compare_semver(version, rest(1)) < 0;
    if (requirement[0] == '^') {
        const ParsedSemver have = parse_semver(version), floor = parse_semver(rest(1));
        return have.valid && floor.valid && have.major == floor.major && compare_semver(version, rest(1)) >= 0;
    }
    return version == requirement;
}

//---- constraints --------------------------------------------------------------------------------

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* message)
{
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o != nullptr ? o->label : id;
    };
    const bool up = constraint.direction == ModConstraintDirection::nondecreasing;
    for (size_t i = 0; i + 1 < constraint.options.size(); i++) {
        const std::string& a = constraint.options[i];
        const std::string& b = constraint.options[i + 1];
        int64_t va = 0, vb = 0;
        const std::string ta = value_of(a), tb = value_of(b);   // the previous option first
        if (!parse_canonical_int64(ta, va) || !parse_canonical_int64(tb, vb)) {
            if (message != nullptr) *message = "constraint references a non-integer value";
            return false;
        }
        if (up ? va > vb : va < vb) {
            if (message != nullptr)
                *message = label(a) + (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                           label(b);
            return false;
        }
    }
    return true;
}

// A feature that exists and is on: the legacy one by the package switch.
static bool owner_on(const ModPackage& package, const ModSelection& selection, const ModFeature* f)
{
    return f != nullptr && (f->legacy ? selection.enabled : is_feature_enabled(package, selection, *f));
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message)
{
    if (!owner_on(package, selection, find_feature(package, constraint.feature))) return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        const auto value_of = [&](const std::string& option) {
            return effective_option_value(package, selection, constraint.feature, option);
        };
        return constraint_satisfied(package, constraint, value_of, message);
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        const std::string name =
            required != nullptr && !required->name.empty() ? required->name : constraint.requires_feature;
        if (!owner_on(package, selection, required)) {
            if (message != nullptr) *message = "requires " + name + " to be enabled";
            return false;
        }
        if (!constraint.requires_option.empty() &&
            effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) !=
                constraint.requires_value) {
            const ModOption* o = find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string label = o != nullptr && !o->label.empty() ? o->label : constraint.requires_option;
            if (message != nullptr) *message = "requires " + name + " " + label + " = " + constraint.requires_value;
            return false;
        }
        return true;
    }
    if (message != nullptr) *message = "unsupported constraint kind";
    return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message)
{
    for (const ModConstraint& c : package.constraints) {
        std::string why;
        if (runtime_constraint_satisfied(package, selection, c, &why)) continue;
        if (failing_feature != nullptr) *failing_feature = c.feature;
        if (message != nullptr) *message = why;
        return false;
    }
    return true;
}

}  // namespace VandroselV4
