// input_text.h - the line reading and text rules the input files share
// (input.ini, keybinds.ini and config.ini's [KeyMap]).
//
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Largest input file read: these files hold a few kilobytes of settings.
inline constexpr uint64_t INPUT_TEXT_MAX_FILE_BYTES = 1u << 20;   // 1 MiB

// Calls fn once per line of the file, lines separated by '\n' and read as
// bytes (a '\r' before the '\n' stays in the line). A line longer than
// max_chars is cut to its first max_chars characters; the rest of it is
// dropped, never read as a line of its own. False when the file cannot be
// opened, and, with a line on standard error naming the file and why, when
// it is not a regular file (opened without waiting, so a FIFO never holds
// start-up) or holds more than INPUT_TEXT_MAX_FILE_BYTES; no line is then
// read.
bool input_text_for_each_line(const std::filesystem::path& path, size_t max_chars,
                              const std::function<void(std::string_view line)>& fn);

// True only when nothing exists at path (a link leading nowhere counts as
// missing; a path the system refuses, or a folder that cannot be searched,
// does not, and nothing is created there).
bool input_text_file_missing(const std::filesystem::path& path);

std::string_view input_text_trim(std::string_view s);   // blanks, tabs, CR, LF, FF and VT at both ends
std::string      input_text_lower(std::string_view s);  // ASCII letters only
bool             input_text_iequal(std::string_view a, std::string_view b);   // ASCII, whole text
// A leading decimal integer as atoi reads it, clamped to [lo, hi]; 0 (then
// clamped) when the text does not start with a number.
int32_t          input_text_int_clamped(std::string_view s, int32_t lo, int32_t hi);
