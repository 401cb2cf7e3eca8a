// mod_resolution_basics.cpp - semantic versions, version requirements,
// channel names and the text fingerprint for the package catalog.
#include "mods/mod_resolution_basics.h"

#include <charconv>

#include "disc/psx_sha256.h"

namespace VandroselV4 {

//---- versions -----------------------------------------------------------------------------------

// One run of decimal digits that fits in int64.
static bool parse_digit_run(const char* first, const char* last, int64_t& out)
{
    if (first == last) return false;
    for (const char* p = first; p != last; ++p)
        if (*p < '0' || *p > '9') return false;
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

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

static int three_way(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

static int compare_bytes(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_semver(const std::string& a, const std::string& b)
{
    const ModSemver va = parse_semver(a), vb = parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (int c = three_way(va.major, vb.major)) return c;
    if (int c = three_way(va.minor, vb.minor)) return c;
    if (int c = three_way(va.patch, vb.patch)) return c;
    if (va.has_prerelease != vb.has_prerelease) return va.has_prerelease ? -1 : 1;
    return compare_bytes(va.prerelease, vb.prerelease);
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
        const ModSemver have = parse_semver(version), floor = parse_semver(rest(1));
        return have.valid && floor.valid && have.major == floor.major && compare_semver(version, rest(1)) >= 0;
    }
    return version == requirement;
}

//---- constraints --------------------------------------------------------------------------------

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* explanation)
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
        if (!parse_canonical_int64(value_of(a), va) || !parse_canonical_int64(value_of(b), vb)) {
            if (explanation != nullptr) *explanation = "constraint references a non-integer value";
            return false;
        }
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
    if (name == "stable") out = ModChannel::stable;
    else if (name == "experimental") out = ModChannel::experimental;
    else if (name == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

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

}  // namespace VandroselV4
