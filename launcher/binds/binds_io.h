// binds_io.h - whole-file reads and writes of the bindings files.
//
// Every bindings file is read through binds_read_text, which tells a missing
// file from one that exists but cannot be read, and written whole through
// binds_write_text: the text goes to "<name>.tmp" beside the file and moves
// over it only when complete, so a failed write keeps the old file. Tests
// can make the reads of one path fail. Launcher thread only.
#pragma once

#include <string>
#include <vector>

enum BindsRead { BINDS_READ_OK = 0, BINDS_READ_MISSING, BINDS_READ_FAILED };

/// Largest bindings file read: they hold a few kilobytes of settings.
inline constexpr unsigned long long BINDS_MAX_FILE_BYTES = 1ull << 20;   // 1 MiB

/// The whole file at path into *text (emptied first). Anything but a
/// regular file (opened without waiting, so a FIFO never holds the
/// launcher) and a file past BINDS_MAX_FILE_BYTES is BINDS_READ_FAILED,
/// said once on standard error, so it is never replaced either.
BindsRead binds_read_text(const char* path, std::string* text);
/// Replaces the file at path with text; false when it could not be written.
bool binds_write_text(const char* path, const std::string& text);
/// True when something (of any kind) is at path.
bool binds_path_exists(const char* path);

/// The file's lines: split at line feeds, a carriage return before each
/// dropped, no empty piece after the last line feed.
std::vector<std::string> binds_split_lines(const std::string& text);
/// Every line followed by a line feed.
std::string binds_join_lines(const std::vector<std::string>& lines);
/// Blanks and tabs skipped from the front, then blanks, tabs, CR and LF
/// removed from the back.
std::string binds_trim(const std::string& s);
/// ASCII lower case.
std::string binds_lower(std::string s);

/// Tests: every read of exactly this path fails as unreadable (null: none).
void binds_io_fail_reads_of(const char* path);
