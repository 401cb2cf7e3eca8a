// disc_choice.h - the path operations of the disc choice that start-up's
// settings copy needs: making a picked path ready to mount, resolving a
// remembered path and the roster of a multi-disc title.
//
// No state; main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The image to mount for `path` (the disc subsystem's resolution of a picked
// file: a bare track becomes its cue sheet and so on); empty for empty.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

// Empty for an empty remembered path; else the path resolved against base
// and made ready to mount.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& remembered,
                                                  const std::filesystem::path& base);

// 0-based index of the first roster entry whose file stem, ASCII upper-cased,
// equals the path's; -1 for an empty path or no match.
int32_t roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);

// The disc to use for the 1-based disc number: with a roster of more than one
// entry and a number that names one, the current path when it is the same
// disc (same upper-case stem), else the roster's entry; in every other case
// the current path unchanged.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int32_t number,
                                            const std::filesystem::path& current);
