// bios_choice.h - which BIOS image a run boots: the image's identity against
// the backends this build carries, the explanation of every refusal, the
// search for a retail dump near the executable and the choice for a run.
//
// A BIOS image is known by its size and the CRC-32 of its whole content.
// It is accepted when a registered backend has that identity, or when it is
// a known retail dump a module can be prepared from; validating it also
// activates its backend. The choice for a run itself is
// resolve_bios_for_runtime (psx_host_startup.h). Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct PsxBiosBackend;

// The first registered backend whose image has the file's size and CRC-32;
// null when there is none, the file is not a regular file or cannot be read
// to its end. *crc32 and *size (each may be null) receive what was measured;
// they are untouched when the file cannot be opened.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc32, uint64_t* size);

// What this build accepts, for messages ("SCPH-1001 (512 KB, built on
// first use), ..."), or "(this build ships its own BIOS)".
std::string bios_accepted_images(void);
// The same, one image a line ("- SCPH-1001 (524,288 bytes, CRC32 37157331),
// translated once on first use"), with any other 512 KiB image (interpreted)
// and the bundled image when the title allows it; every line ends in '\n'.
std::string bios_accepted_lines(void);

// True when a backend for the image is active afterwards: its own backend,
// its BIOS module, or for any other 512 KiB image the interpreter backend
// (with a line on stderr saying it runs interpreted and why); explains a
// refusal ("BIOS Mismatch") to the player.
bool validate_bios_for_launch(const std::filesystem::path& path);

// The BIOS path the text names, for a choice made by the player: an existing
// path made absolute; else the image with the same model token beside it or
// in its bios folder; else an absolute text unchanged; else a relative one
// found from the executable's folder upwards (as it stands, by model token,
// or below a "vandrosel-v4" folder); else the text unchanged. Empty for an
// empty or null text.
std::filesystem::path resolve_bios_path(const char* text, const char* argv0);

// A usable retail dump near the executable (SCPH1001.BIN and its spellings,
// in the bios, system, firmware, vandrosel/bios and vandrosel-v4/bios
// folders and the folder itself, from the executable's folder up to the
// root), canonical; empty when none.
std::filesystem::path discover_retail_bios_near(const char* argv0);
// The same search starting in the folder start.
std::filesystem::path discover_retail_bios_near_from(const std::filesystem::path& start);
