// config_readers.cpp - typed readers and hexadecimal words of the title
// configuration loader (the document guards are in toml_guards.cpp).
//
// Design notes
//  (1) parse_hex follows strtoul's base-16 grammar (blanks, sign, optional 0x,
//      digits up to the first non-digit) but decides the range itself on a
//      64-bit accumulator: strtoul negates a '-' value in unsigned long, so
//      "-1" would fit 32 bits where long is 32 bits wide and not where it is
//      64. Here a minus sign in front of a non-zero value is always out of
//      range, so the same file loads the same way on every host.
//  (2) "0x" counts as a prefix only when a hex digit follows it; otherwise the
//      '0' is the one converted digit and the 'x' ends the number, as with
//      strtoul ("0x" reads 0).
#include "config_readers.h"

#include <algorithm>

#include "config_loader.h"

namespace VandroselV4 {

//---- parse_hex ------------------------------------------------------------------
namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

uint32_t parse_hex(std::string_view text, std::string_view label)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0)
        i += 2;                                          // see (2)

    uint64_t value = 0;
    bool any = false, overflow = false;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
        any = true;
        if (!overflow) {
            value = value * 16 + static_cast<uint64_t>(hex_digit(text[i]));
            overflow = value > 0xFFFFFFFFu;
        }
    }
    if (!any || overflow || (negative && value != 0))   // see (1)
        cfg::fail(cfg::msg::bad_hex, label, text, "stoul");
    return static_cast<uint32_t>(value);
}

namespace cfg {

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

//---- typed readers ----------------------------------------------------------------
bool has(const toml::value& table, const char* key) { return table.contains(key); }

const toml::value& at(const toml::value& table, const char* key) { return toml::find(table, key); }

bool get_bool(const toml::value& table, const char* key) { return at(table, key).as_boolean(); }

int64_t get_int(const toml::value& table, const char* key) { return at(table, key).as_integer(); }

const std::string& get_string(const toml::value& table, const char* key)
{
    return at(table, key).as_string().str;
}

uint32_t hex_value(const toml::value& value, std::string_view label)
{
    return parse_hex(value.as_string().str, label);
}

void append_hex_list(const toml::value& array, std::string_view label, std::vector<uint32_t>& out)
{
    for (const toml::value& v : array.as_array()) out.push_back(hex_value(v, label));
}

bool opt_bool(const toml::value& table, const char* key, bool& out)
{
    if (!has(table, key)) return false;
    out = get_bool(table, key);
    return true;
}

bool opt_string(const toml::value& table, const char* key, std::string& out)
{
    if (!has(table, key)) return false;
    out = get_string(table, key);
    return true;
}

bool opt_int(const toml::value& table, const char* key, int64_t& out)
{
    if (!has(table, key)) return false;
    out = get_int(table, key);
    return true;
}

bool opt_hex(const toml::value& table, const char* key, std::string_view label, uint32_t& out)
{
    if (!has(table, key)) return false;
    out = hex_value(at(table, key), label);
    return true;
}

bool opt_hex_list(const toml::value& table, const char* key, std::string_view label, std::vector<uint32_t>& out)
{
    if (!has(table, key)) return false;
    append_hex_list(at(table, key), label, out);
    return true;
}

//---- value readers of the widescreen tables -----------------------------------------
void read_cull_site_list(const toml::value& cull, const char* key, std::vector<uint32_t>& out)
{
    opt_hex_list(cull, key, fmt::format("widescreen.cull.{}", key), out);
}

std::array<uint32_t, 3> read_aspect_cone_hex_triple(const toml::value& cone, const char* key,
                                                    const std::string& path_text)
{
    const toml::array& values = at(cone, key).as_array();
    if (values.size() != 3) fail(msg::cone_triple_count, path_text, key);
    const std::string label = fmt::format("widescreen.cull.aspect_cone.{}", key);
    return {hex_value(values[0], label), hex_value(values[1], label), hex_value(values[2], label)};
}

std::array<uint32_t, 3> read_aspect_cone_count_triple(const toml::value& cone, const char* key,
                                                      const std::string& path_text)
{
    const toml::array& values = at(cone, key).as_array();
    if (values.size() != 3) fail(msg::cone_triple_count, path_text, key);
    std::array<uint32_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
        const int32_t v = low32(values[i].as_integer());
        if (v < 0) fail(msg::cone_triple_sign, path_text, key);
        out[i] = static_cast<uint32_t>(v);
    }
    return out;
}

int32_t read_aspect_cone_register(const toml::value& site, const char* key, int32_t fallback,
                                  const std::string& path_text)
{
    const int64_t v = has(site, key) ? get_int(site, key) : fallback;
    if (!fits(v, 0, 31)) fail(msg::cone_register, path_text, key);
    return static_cast<int32_t>(v);
}

uint32_t read_bg2d_count(const toml::value& bg2d, const char* key, uint32_t fallback)
{
    if (!has(bg2d, key)) return fallback;
    const int64_t v = get_int(bg2d, key);
    if (!fits(v, 1, 0xFFFFFFFFu)) fail(msg::bg2d_count, key);
    return static_cast<uint32_t>(v);
}

uint32_t read_bg2d_word(const toml::value& bg2d, const char* key)
{
    if (!has(bg2d, key)) return 0;
    return hex_value(at(bg2d, key), fmt::format("widescreen.bg2d.{}", key));
}

}  // namespace cfg
}  // namespace VandroselV4
