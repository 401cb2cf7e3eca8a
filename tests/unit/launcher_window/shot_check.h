// shot_check.h - picture checks of the launcher's window tests: a CRC-32 of
// the RGB pixels of a shot, compared with its golden in
// tests/fixtures/launcher/shots.txt only where the picture is reproducible
// (the pinned llvmpipe and the staged fonts and pictures); VANDROSEL_UPDATE_GOLDENS=1
// rewrites the golden. Pixel rules run everywhere. A picture that shows a
// folder's path takes the folder, of a fixed name, under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace shot_check {

/// CRC-32 of the RGB bytes (alpha dropped) of a PNG; false when it does not load.
bool rgb_crc(const std::string& png, uint32_t* crc, int* width, int* height);

/// Whether goldens apply: the renderer string and the staged assets' SHA-256 match
/// those the goldens were taken with (why names the first difference).
bool goldens_apply(const std::string& gl_renderer, std::string* why);

/// Compares (or, with VANDROSEL_UPDATE_GOLDENS=1, records) the golden of name.
/// Returns an empty text when it matches or was recorded, else the failure.
std::string compare(const std::string& name, uint32_t crc);

/// Pixels of a PNG within tolerance of an RGB colour in the rectangle [x0, x1) x [y0, y1) (clipped to the
/// picture); -1 when the PNG does not load.
int near_count(const std::string& png, const uint8_t rgb[3], int tolerance, int x0, int y0, int x1, int y1);

/// The pictures of the 1100 x 880 dashboard, by colours the build draws them in
/// (launcher/assets/make_launcher_assets.py): the brand mark in the header, the
/// cover case's disc in the game card, the pad in the player panel and the contacts
/// of both memory-card tiles. Empty when all show, else the ones missing.
std::string dashboard_pictures(const std::string& png);

/// A folder of a fixed name, for a picture that shows its path: made empty
/// under an exclusive lock on "<path>.lock" and removed with the lock's
/// release, so that a run of the same test from another tree on this machine
/// waits instead of emptying the folder under this one.
class FixedFolder {
public:
    explicit FixedFolder(const std::filesystem::path& path);
    ~FixedFolder();
    FixedFolder(const FixedFolder&) = delete;
    FixedFolder& operator=(const FixedFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
    int                   lock_ = -1;
};

}  // namespace shot_check
