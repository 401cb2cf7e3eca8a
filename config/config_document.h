// config_document.h - reading a whole TOML file and parsing it behind the
// document guards (internal to config/).
//
// The player settings, the persistent game options and the BIOS profiles read
// their files the way the title loader does: the file is read into memory
// here (never sized by seeking, so a folder, a device or a pipe is refused
// instead of read without end), then the text must be within the size and
// line limits, valid UTF-8 and nested no deeper than TOML_MAX_NESTING
// (config_readers.h) before the TOML parser sees it. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include <toml.hpp>

namespace VandroselV4::cfg {

/// Reads the regular file at `path` whole into `out`. On failure returns
/// false with `why` set ("not a regular file", the size past
/// TOML_MAX_FILE_BYTES, or the system's error text) and `out` untouched; no
/// more than one byte past that limit is ever read.
bool read_text_file(const std::filesystem::path& path, std::string& out, std::string& why);

/// A text past the reader's size limits (toml_size_error): thrown as
/// "<path_text> is over a TOML size limit: <the limit and where>", so a
/// caller can tell the player which limit it was rather than a syntax error.
struct TomlLimitError : std::runtime_error {
    TomlLimitError(const std::string& what, std::string limit_text) : std::runtime_error(what), limit(std::move(limit_text)) {}
    std::string limit;   ///< the limit and where alone, without the file's name
};

/// A text the TOML parser (or a document guard) refused: what() is "TOML
/// syntax error in <path_text>: <reason>", the parser's own text in full;
/// `line` and `brief` say the same in one line without the file's name, for
/// a caller that names the file its own way.
struct TomlSyntaxError : std::runtime_error {
    TomlSyntaxError(const std::string& what, uint32_t line_number, std::string brief_text)
        : std::runtime_error(what), line(line_number), brief(std::move(brief_text)) {}
    uint32_t    line = 0;   ///< 1-based line of the fault; 0 when the guard has none (bad UTF-8, nesting)
    std::string brief;      ///< the reason in one line and the line as written, in brackets
};

/// Parses `text` as a TOML document named `path_text` in the parser's own
/// messages. A text past the size limits throws TomlLimitError; invalid
/// UTF-8, too deep a nesting and every syntax error throw TomlSyntaxError.
toml::value parse_toml_text(const std::string& text, const std::string& path_text);

/// One line for a TOML library message: its first line without the
/// "[error] " mark and the name of the library function that raised it
/// ("missing key-value separator `=`" for "[error] toml::parse_key_value_pair:
/// missing key-value separator `=`" and the excerpt below it).
std::string toml_message_brief(const std::string& what);

/// True when `text` is valid UTF-8 throughout.
bool is_valid_utf8(const std::string& text);

}  // namespace VandroselV4::cfg
