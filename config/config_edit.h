// config_edit.h - editing files a player may also edit by hand: one boolean
// key of game.toml's [controller] table set in place, and paths stored
// relative to a folder.
//
// The edit rewrites the file's text with every other line, comment and blank
// line where it was, each line keeping its own end (CR LF or newline), and
// replaces the file atomically (through a symbolic link, the file it leads
// to). Both run on the caller's thread and keep no state; callers do not run
// the edit while another writer works on the same file.
#pragma once

#include <filesystem>
#include <string>

namespace VandroselV4 {

/// Sets `key` = `value` in the [controller] table of the TOML file at `path`:
/// replaces the first line of the table that sets the key (keeping the
/// comment that ended it), else inserts the line after the table's last
/// non-blank line, else appends the table. A missing file is created.
/// Returns true when the new file is in place; false
/// (the file untouched) for a null or empty key, a file that exists but
/// cannot be read, an edit that would not leave valid TOML with exactly that
/// value, or a failed write, with the reason in *why when why is not null.
[[nodiscard]] bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key,
                                                    bool value, std::string* why = nullptr);

/// `p` relative to `folder` when `p` is absolute and lies inside it ("." for
/// the folder itself); otherwise, and on any doubt, `p` unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& p, const std::filesystem::path& folder);

}  // namespace VandroselV4
