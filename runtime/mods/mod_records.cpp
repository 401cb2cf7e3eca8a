// mod_records.cpp - the identifier rule, canonical integers, option values
// and the lookups by id that every part of the mod system shares.
#include <charconv>

#include "mods/mod_packages.h"

namespace VandroselV4 {

bool valid_id(const std::string& text)
{
    if (text.empty() || text.size() > 96) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return text.front() != '.' && text.back() != '.';
}

bool parse_canonical_int64(const std::string& text, int64_t& out)
{
    // from_chars takes no blank and no '+', and reads "-0" and "007" as
    // numbers; the rendering test below refuses those, so a text passes only
    // when it is exactly the shortest form of its value.
    int64_t v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return false;
    char buf[24];
    const auto w = std::to_chars(buf, buf + sizeof buf, v);
    if (std::string(buf, w.ptr) != text) return false;
    out = v;
    return true;
}

bool valid_option_value(const ModOption& option, const std::string& text)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return text == "true" || text == "false";
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices)
            if (c.value == text) return true;
        return false;
    case ModOptionType::integer: {
        int64_t v = 0;
        if (!parse_canonical_int64(text, v)) return false;
        if (v < option.min || v > option.max || option.step <= 0) return false;
        // The distance from min can exceed INT64_MAX (min INT64_MIN, v
        // INT64_MAX); as an unsigned difference it is exact.
        const uint64_t distance = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
        return distance % static_cast<uint64_t>(option.step) == 0;
    }
    }
    return false;
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature)
{
    for (const ModFeature& f : package.features)
        if (f.id == feature) return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option)
{
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == option) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature,
                                 const std::string& resource)
{
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == resource) return &r;
    return nullptr;
}

}  // namespace VandroselV4
