// config_edit.cpp - one boolean key of game.toml's [controller] table set in
// place, and paths stored relative to a folder.
//
// Design notes
//  (1) The edit works on lines, so comments, blank lines and the order of
//      every other key survive: the first [controller] header starts the
//      table, the next line that starts with "[" (any header, a sub-table or
//      an array of tables included) ends it; the first line of the table that
//      sets the key is replaced whole, else the new line goes after the
//      table's last non-blank line (a comment counts), else the table is
//      appended to the file. A header is recognised with blanks inside its
//      brackets or its name quoted, and a key quoted or followed by several
//      blanks or a tab before "=", so the edit never adds a second table or
//      a second copy of the key beside one written in another TOML form.
//  (2) A file that exists but cannot be read is never replaced: an edit of
//      an empty text would put the [controller] table alone in its place.
//      Only a file that does not exist counts as empty.
//  (3) A line edit cannot see every form TOML allows (the table given by
//      dotted keys or an inline table, a multi-line string holding a line
//      that starts with "["). When the file parsed before the edit, the
//      edited text must parse too and give the key exactly the new value;
//      otherwise nothing is written and the edit reports failure, so it
//      never leaves a title configuration that the next start refuses.
//  (4) The new text replaces the file atomically (a temporary beside it,
//      then a rename), so a failed or interrupted write leaves the previous
//      game.toml whole; a game.toml that is a symbolic link stays one and
//      its target is replaced.
//  (5) Only the edited line changes: every other line keeps its bytes and
//      its end, CR LF or newline, and a new line takes the end the file's
//      first line has, so a file written on Windows stays a CR LF file.
//  (6) A replaced line keeps the comment that ended it (the player's note
//      on the key); indentation and the old value go. The comment is the
//      first "#" after the "=" outside a quoted string.
//  (7) A file that already gives the key the value is not written at all:
//      the launcher stores the player's choice at every start, and the
//      title's game.toml is a tracked file of the checkout that must not
//      change (bytes or time) when the choice did not.
#include "config_edit.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <toml.hpp>

#include "config_document.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Index of the first character other than blanks and tabs, npos for a blank line.
size_t first_content(std::string_view line)
{
    for (size_t i = 0; i < line.size(); ++i)
        if (!is_blank(line[i])) return i;
    return std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_header(std::string_view line)
{
    const size_t at = first_content(line);
    return at != std::string_view::npos && line[at] == '[';
}

// `name` bare, in double quotes or in single quotes.
bool names(std::string_view text, std::string_view name)
{
    if (text == name) return true;
    if (text.size() == name.size() + 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        return text.substr(1, name.size()) == name;
    return false;
}

// The table name between the first "[" and the first "]" is "controller".
bool is_controller_header(std::string_view line)
{
    if (!is_header(line)) return false;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (close == std::string_view::npos || close <= open + 1) return false;   // an empty name
    return names(trim_blanks(line.substr(open + 1, close - open - 1)), "controller");
}

// The line sets `key`: the key (bare or quoted) after leading blanks, then
// blanks or tabs, then "=".
bool sets_key(std::string_view line, std::string_view key)
{
    const size_t at = first_content(line);
    if (at == std::string_view::npos || line[at] == '#') return false;
    std::string_view rest = line.substr(at);
    size_t key_len = 0;
    if (rest.substr(0, key.size()) == key) {
        key_len = key.size();
    } else if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'') && rest.size() >= key.size() + 2 &&
               rest.substr(1, key.size()) == key && rest[key.size() + 1] == rest[0]) {
        key_len = key.size() + 2;
    } else {
        return false;
    }
    rest.remove_prefix(key_len);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    return !rest.empty() && rest.front() == '=';
}

// One line of the file: its text and the end it had ("\n", "\r\n", or none
// for a last line without one), see (5).
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> split_lines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        Line line;
        if (nl == std::string::npos) {
            line.text = text.substr(start);
            nl = text.size();
        } else {
            line.text = text.substr(start, nl - start);
            line.end = "\n";
        }
        if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r\n";
        }
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

// The end the file's own lines use: that of its first line, a newline for a
// file without any.
std::string file_line_end(const std::vector<Line>& lines)
{
    for (const Line& l : lines)
        if (!l.end.empty()) return l.end;
    return "\n";
}

// The comment that ends a key line, with the blanks before it ("  # mine"),
// or empty: the first "#" after the "=" that stands outside a string, see (6).
std::string trailing_comment(std::string_view line)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    char quote = 0;
    for (size_t i = eq + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == '\\' && quote == '"') ++i;   // an escape in a basic string
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            size_t from = i;
            while (from > eq + 1 && is_blank(line[from - 1])) --from;
            return std::string(line.substr(from));
        }
    }
    return {};
}

// The edited text of (1), keeping every line's end and the replaced line's
// comment (5), (6).
std::string edited_text(const std::string& text, std::string_view key, const std::string& new_line)
{
    std::vector<Line> lines = split_lines(text);
    const std::string end = file_line_end(lines);
    size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header].text)) ++header;
    if (header == lines.size()) {
        std::string out = text;
        if (!out.empty() && out.back() != '\n') out += end;
        return out + end + "[controller]" + end + new_line + end;
    }

    size_t table_end = header + 1;                // one past the table's last line
    while (table_end < lines.size() && !is_header(lines[table_end].text)) ++table_end;
    bool replaced = false;
    for (size_t i = header + 1; i < table_end && !replaced; ++i) {
        if (sets_key(lines[i].text, key)) {
            lines[i].text = new_line + trailing_comment(lines[i].text);
            replaced = true;
        }
    }
    if (!replaced) {
        size_t at = table_end;
        while (at > header + 1 && first_content(lines[at - 1].text) == std::string_view::npos) --at;
        // Only the file's last line can lack an end: the new line then
        // follows it and the file still ends without one.
        std::string new_end = end;
        if (lines[at - 1].end.empty()) {
            lines[at - 1].end = end;
            new_end.clear();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{new_line, new_end});
    }

    std::string out;
    for (const Line& l : lines) out += l.text + l.end;
    return out;
}

bool parses(const std::string& text, toml::value* doc)
{
    try {
        toml::value v = cfg::parse_toml_text(text, "game.toml");
        if (doc != nullptr) *doc = std::move(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The edited document has [controller] `key` = `value`, see (3).
bool holds_value(const std::string& text, const std::string& key, bool value)
{
    toml::value doc;
    if (!parses(text, &doc)) return false;
    try {
        const toml::value& table = toml::find(doc, "controller");
        const toml::value& v = toml::find(table, key);
        return v.is_boolean() && v.as_boolean() == value;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value, std::string* why)
{
    auto refuse = [why](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return false;
    };
    if (key == nullptr || *key == '\0') return refuse("no key");

    std::string text;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() != fs::file_type::not_found) {   // see (2)
        std::string reason;
        if (ec) return refuse("it cannot be examined: " + ec.message());
        if (!cfg::read_text_file(path, text, reason)) return refuse("it cannot be read: " + reason);
    }
    const std::string key_text(key);
    if (holds_value(text, key_text, value)) return true;   // see (7)
    const std::string out = edited_text(text, key_text, key_text + " = " + (value ? "true" : "false"));
    if (parses(text, nullptr) && !holds_value(out, key_text, value))   // see (3)
        return refuse("its [controller] table cannot take the line \"" + key_text + " = " + (value ? "true" : "false") +
                      "\" and stay valid TOML with that value");
    std::string reason;
    if (!psx::atomic_write_file(path, out, &reason)) return refuse("it cannot be written: " + reason);
    return true;
}

fs::path relative_to_folder(const fs::path& p, const fs::path& folder)
{
    if (p.empty() || folder.empty() || !p.is_absolute()) return p;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return p;
    const fs::path target = fs::weakly_canonical(p, ec);
    if (ec) return p;
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();   // a trailing separator
    const fs::path rel = target.lexically_relative(base);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return p;
    return rel;
}

}  // namespace VandroselV4
