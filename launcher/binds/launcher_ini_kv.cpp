// launcher_ini_kv.cpp - the INI key writer.
//
// Design notes
//  (1) A header is a line whose first non-blank character is "["; its name
//      runs to "]" or the end. Sections match by name without case and with
//      equal length; keys match without case over the key's length, then
//      blanks, then "=" (so "Controls" does not match "ControlsP2").
//  (2) A commented-out setting ("# key = ...") of the section is replaced by
//      the new line when no live line has the key: the setting is
//      un-commented in place.
//  (3) The file is written whole through binds_write_text, with line feeds
//      only (a CR LF file comes back LF). A file that exists but cannot be
//      read is never written: its other lines would be lost.
#include "binds/launcher_ini_kv.h"

#include <cstdio>
#include <string>
#include <vector>

#include "binds/binds_io.h"

static bool blank(char c) { return c == ' ' || c == '\t'; }
static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

static size_t skip_blanks(const std::string& s, size_t i)
{
    while (i < s.size() && blank(s[i])) i++;
    return i;
}

static bool equal_ci(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return i == a.size() && b[i] == '\0';
}

// The header name of line, or false when it is no header, see (1).
static bool header_name(const std::string& line, std::string* name)
{
    const size_t at = skip_blanks(line, 0);
    if (at >= line.size() || line[at] != '[') return false;
    const size_t close = line.find(']', at + 1);
    *name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    return true;
}

// Whether the text from `from` starts with key (no case) and then blanks and "=".
static bool key_matches(const std::string& line, size_t from, const char* key)
{
    size_t i = from;
    for (size_t k = 0; key[k] != '\0'; k++, i++)
        if (i >= line.size() || lower(line[i]) != lower(key[k])) return false;
    i = skip_blanks(line, i);
    return i < line.size() && line[i] == '=';
}

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value)
{
    if (path == nullptr || section == nullptr || key == nullptr || key[0] == '\0') return;
    std::string text;
    if (binds_read_text(path, &text) == BINDS_READ_FAILED) return;   // see (3)
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    char buf[768];
    std::snprintf(buf, sizeof buf, "%s = %s", key, value != nullptr ? value : "");
    const std::string entry = buf;

    size_t header = lines.size();
    std::string name;
    for (size_t i = 0; i < lines.size() && header == lines.size(); i++)
        if (header_name(lines[i], &name) && equal_ci(name, section)) header = i;
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !header_name(lines[end], &name)) end++;
        bool done = false;
        for (size_t i = header + 1; i < end && !done; i++) {   // live lines first
            const size_t at = skip_blanks(lines[i], 0);
            if (at < lines[i].size() && lines[i][at] == '#') continue;
            if (key_matches(lines[i], at, key)) lines[i] = entry, done = true;
        }
        for (size_t i = header + 1; i < end && !done; i++) {   // then a commented-out one, see (2)
            size_t at = skip_blanks(lines[i], 0);
            if (at >= lines[i].size() || lines[i][at] != '#') continue;
            at = skip_blanks(lines[i], at + 1);
            if (key_matches(lines[i], at, key)) lines[i] = entry, done = true;
        }
        if (!done) {
            size_t last = header;   // the last non-blank line of the body, or the header
            for (size_t i = header + 1; i < end; i++)
                if (skip_blanks(lines[i], 0) < lines[i].size()) last = i;
            lines.insert(lines.begin() + static_cast<long>(last + 1), entry);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    (void)binds_write_text(path, out);
}
