// config_readers.cpp - typed readers, hexadecimal words and the document
// guards of the title configuration loader.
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
//  (3) The TOML parser recurses once per nested array or inline table and
//      builds one table per dotted key part, and its tables are freed
//      recursively; a few thousand levels exhaust the stack and long dotted
//      keys take quadratic time. toml_nesting_depth measures the nesting
//      before the text reaches the parser, tokenizing only what decides
//      depth: strings (four kinds), comments, keys with their dots, table
//      headers, and the brackets and braces of values.
//  (4) The TOML parser refuses invalid UTF-8 in keys, comments and basic
//      strings, but inside a literal string ('...' or '''...''') its error path
//      rewinds an iterator of one buffer over another and reads out of
//      bounds. TOML documents must be UTF-8 throughout, so the loader checks
//      the whole text first (utf8_error_offset) and the parser never sees a
//      bad byte.
//  (5) The parser spends tens of microseconds on every key and, for every
//      value, scans the value's whole line for comments: a list of n items
//      on one line of length L costs n * L. toml_size_error bounds the file,
//      each physical line and the separators on a line before parsing, so the
//      largest text accepted parses in well under a second and a long list
//      has to be spread over lines (where it costs only its own length).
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

//---- document guard ------------------------------------------------------------------
namespace {

// Index just past the string that starts at s[i] (a quote): basic "..." and
// literal '...' strings end at their closing quote or, unterminated, at the
// line end; multi-line """...""" and '''...''' strings end after the closing
// triple and up to two more quotes that belong to the content.
size_t skip_string(std::string_view s, size_t i)
{
    const char q = s[i];
    const bool escapes = q == '"';
    const size_t n = s.size();
    if (i + 2 < n && s[i + 1] == q && s[i + 2] == q) {
        size_t j = i + 3;
        while (j < n) {
            if (escapes && s[j] == '\\') { j += 2; continue; }
            if (j + 2 < n && s[j] == q && s[j + 1] == q && s[j + 2] == q) {
                j += 3;
                for (int extra = 0; extra < 2 && j < n && s[j] == q; ++extra) ++j;
                return j;
            }
            ++j;
        }
        return n;
    }
    for (size_t j = i + 1; j < n; ++j) {
        if (escapes && s[j] == '\\') { ++j; continue; }
        if (s[j] == q) return j + 1;
        if (s[j] == '\n') return j;
    }
    return n;
}

}  // namespace

int toml_nesting_depth(std::string_view s, int limit)
{
    struct Open { char kind; int depth; };      // an open array '[' or inline table '{'
    std::vector<Open> open;
    bool key_mode = true;      // reading a key (else a value, or what follows one)
    bool line_start = true;    // key mode at the start of a top-level line
    int  table_depth = 0;      // depth of the table the current [header] opened
    int  key_parts = 1;        // parts of the key being read
    int  value_depth = 0;      // depth of a value that would start here
    int  deepest = 0;
    const auto reach = [&](int depth) {
        deepest = std::max(deepest, depth);
        return deepest > limit;
    };

    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '#') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '\n') {
            if (open.empty()) { key_mode = true; line_start = true; key_parts = 1; }
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }

        if (key_mode) {
            if (c == '[' && open.empty() && line_start) {        // [table] or [[array of tables]]
                const bool array = i + 1 < n && s[i + 1] == '[';
                i += array ? 2 : 1;
                int parts = 1;
                while (i < n && s[i] != ']' && s[i] != '\n') {
                    if (s[i] == '"' || s[i] == '\'') { i = skip_string(s, i); continue; }
                    if (s[i] == '.') ++parts;
                    ++i;
                }
                while (i < n && s[i] == ']') ++i;
                table_depth = parts + (array ? 1 : 0);
                if (reach(table_depth)) return deepest;
                key_mode = false;                                // only a comment may follow
                line_start = false;
                continue;
            }
            line_start = false;
            if (c == '"' || c == '\'') { i = skip_string(s, i); continue; }   // quoted key part
            if (c == '.') ++key_parts;
            else if (c == '=') {
                value_depth = (open.empty() ? table_depth : open.back().depth) + key_parts;
                if (reach(value_depth)) return deepest;
                key_mode = false;
            } else if (c == '}' && !open.empty()) {             // {} or a trailing separator
                open.pop_back();
                key_mode = false;
            }
            ++i;
            continue;
        }

        if (c == ',') {
            if (!open.empty()) {
                if (open.back().kind == '[') value_depth = open.back().depth + 1;
                else { key_mode = true; key_parts = 1; }
            }
            ++i;
            continue;
        }
        if (c == ']' || c == '}') {
            if (!open.empty()) open.pop_back();
            ++i;
            continue;
        }
        if (reach(value_depth)) return deepest;                   // a value starts (or goes on) here
        if (c == '"' || c == '\'') { i = skip_string(s, i); continue; }
        if (c == '[') {
            open.push_back({c, value_depth});
            value_depth += 1;                                     // its elements
        } else if (c == '{') {
            open.push_back({c, value_depth});
            key_mode = true;
            key_parts = 1;
        }
        ++i;
    }
    return deepest;
}

std::string toml_size_error(std::string_view s)
{
    if (s.size() > TOML_MAX_FILE_BYTES)
        return fmt::format("{} bytes, more than the {} bytes a TOML file may have", s.size(), TOML_MAX_FILE_BYTES);
    const size_t n = s.size();
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && s[i] != '\n') continue;
        const size_t len = i - line_start;
        if (len > TOML_MAX_LINE_BYTES)
            return fmt::format("line {} is {} bytes long, more than the {} bytes a line may have", line, len,
                               TOML_MAX_LINE_BYTES);
        ++line;
        line_start = i + 1;
    }
    // Separators of arrays and inline tables: strings and comments skipped,
    // counted per physical line (a list may go on over several lines).
    line = 1;
    size_t commas = 0;
    for (size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '#') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            const size_t end = skip_string(s, i);
            for (size_t j = i; j < end; ++j)
                if (s[j] == '\n') ++line, commas = 0;
            i = end;
        } else {
            if (c == '\n') ++line, commas = 0;
            if (c == ',' && ++commas > TOML_MAX_LINE_COMMAS)
                return fmt::format("line {} holds more than {} comma-separated items; split the list over several "
                                   "lines",
                                   line, TOML_MAX_LINE_COMMAS);
            ++i;
        }
    }
    return "";
}

std::ptrdiff_t utf8_error_offset(std::string_view s)
{
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) { ++i; continue; }
        size_t len = 0;
        uint32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) { len = 2; cp = lead & 0x1Fu; }
        else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; cp = lead & 0x0Fu; }
        else if (lead >= 0xF0 && lead <= 0xF4) { len = 4; cp = lead & 0x07u; }
        else return static_cast<std::ptrdiff_t>(i);
        if (len > n - i) return static_cast<std::ptrdiff_t>(i);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return static_cast<std::ptrdiff_t>(i);
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return static_cast<std::ptrdiff_t>(i);
        i += len;
    }
    return -1;
}

}  // namespace cfg
}  // namespace VandroselV4
