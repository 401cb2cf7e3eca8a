// shot_check.h - picture checks of the launcher's window tests: a CRC-32 of
// the RGB pixels of a shot, compared with its golden in
// tests/fixtures/launcher/shots.txt only where the picture is reproducible
// (the pinned llvmpipe and the shipped fonts); VANDROSEL_UPDATE_GOLDENS=1
// rewrites the golden. Pixel rules run everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace shot_check {

/// CRC-32 of the RGB bytes (alpha dropped) of a PNG; false when it does not load.
bool rgb_crc(const std::string& png, uint32_t* crc, int* width, int* height);

/// Whether goldens apply: the renderer string and the fonts' SHA-256 match
/// those the goldens were taken with (why names the first difference).
bool goldens_apply(const std::string& gl_renderer, std::string* why);

/// Compares (or, with VANDROSEL_UPDATE_GOLDENS=1, records) the golden of name.
/// Returns an empty text when it matches or was recorded, else the failure.
std::string compare(const std::string& name, uint32_t crc);

}  // namespace shot_check
