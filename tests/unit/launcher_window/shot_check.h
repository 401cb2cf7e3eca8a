// shot_check.h - picture checks of the launcher's window tests: a CRC-32 of
// the RGB pixels of a shot, compared with its golden in
// tests/fixtures/launcher/shots.txt only where the picture is reproducible
// (the pinned llvmpipe and the shipped fonts); VANDROSEL_UPDATE_GOLDENS=1
// rewrites the golden. Pixel rules run everywhere. A picture that shows a
// folder's path takes the folder, of a fixed name, under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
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
