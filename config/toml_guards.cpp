// toml_guards.cpp - the document guards every TOML reader of the tree runs
// before the parser sees a text: its size, the nesting depth and UTF-8
// validity.
//
// Design notes
//  (1) The TOML parser recurses once per nested array or inline table and
//      builds one table per dotted key part, and its tables are freed
//      recursively; a few thousand levels exhaust the stack and long dotted
//      keys take quadratic time. toml_nesting_depth measures the nesting
//      before the text reaches the parser, tokenizing only what decides
//      depth: strings (four kinds), comments, keys with their dots, table
//      headers, and the brackets and braces of values.
//  (2) The TOML parser refuses invalid UTF-8 in keys, comments and basic
//      strings, but inside a literal string ('...' or '''...''') its error path
//      rewinds an iterator of one buffer over another and reads out of
//      bounds. TOML documents must be UTF-8 throughout, so the loader checks
//      the whole text first (utf8_error_offset) and the parser never sees a
//      bad byte.
//  (3) The parser spends tens of microseconds on every key and, for every
//      value, scans the value's whole line for comments: a list of n items
//      on one line of length L costs n * L. toml_size_error bounds the file,
//      each physical line and the separators on a line before parsing, so the
//      largest text accepted parses in well under a second and a long list
//      has to be spread over lines (where it costs only its own length).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "config_readers.h"

namespace VandroselV4 {
namespace cfg {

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
    // Separators of arrays and inline tables, see (3): strings and comments
    // skipped, counted per physical line (a list may go on over several lines).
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
