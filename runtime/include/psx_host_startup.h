// psx_host_startup.h - what the rest of the system needs of host start-up:
// the BIOS image look-up (the configuration's BIOS-profile reader), and the
// orderly shutdown and the host-stack profile (the run report).
//
// Host start-up owns these; until it provides them
// runtime/standin/standin_host_startup.cpp holds the least the reader needs.
#pragma once
#include <cstddef>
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

// The orderly shutdown of the host's services before the process exits: host
// threads stopped, memory cards flushed, the audio stream closed. Emulation
// thread only.
void shutdown_runtime(void);
// The emulation thread's host-stack samples as one JSON object into buf;
// returns its length (0 when there are none).
int stack_profile_json(char* buf, size_t size);
