// psx_host_startup.h - what the configuration's BIOS-profile reader needs of
// host start-up: the BIOS image look-up.
//
// Host start-up owns these; until it provides them
// runtime/standin/standin_host_startup.cpp holds the least the reader needs.
#pragma once
#include <filesystem>
#include <string>

namespace VandroselV4 {

/// The stem of the file name of `path` after its last "-", upper-cased.
std::string bios_model_token(const std::filesystem::path& path);

/// `path` when it names an existing entry that is not a folder; else the
/// first regular ".bin" or ".rom" file (any case) in its parent folder, then
/// in that folder's "bios" subfolder, whose model token equals the path's;
/// else `path` unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace VandroselV4
