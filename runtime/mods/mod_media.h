// mod_media.h - donor media: verified media a package asks the player for
// (a disc of another game, a cartridge dump, any fixed file), loaded into
// memory in a canonical form and accepted only when its size and SHA-256
// match the manifest exactly.
//
// A PS1 disc becomes the 2048-byte user data of its data track from sector
// 0 (whatever image format holds it); an N64 ROM becomes its big-endian byte
// order. No state; any thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VandroselV4 {

/// Largest medium of any format (512 MiB).
inline constexpr uint64_t kModMediaMaxBytes = 0x20000000u;

/// Loads the medium at path in format "psx-disc", "n64-rom" or "file". On
/// success `out` holds the canonical bytes; on failure `out` is empty and
/// *error (when given) holds the message. `out` is released first.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<uint8_t>>& out, std::string* error);

/// One sector's 2048 user-data bytes into dst: the raw sector's Mode 1 or
/// Mode 2 (Form 1) user data, else, when the raw read fails, the reader's
/// cooked sector. Null on success, else the message. Any reader with
/// ReadRawSector and ReadSector will do (the disc image reader in use).
template <typename Reader>
const char* read_disc_sector(Reader& reader, uint32_t lba, uint8_t* dst)
{
    uint8_t raw[2352] = {};
    if (reader.ReadRawSector(lba, raw)) {
        if (raw[15] == 1) std::memcpy(dst, raw + 16, 2048);
        else if (raw[15] == 2) std::memcpy(dst, raw + 24, 2048);
        else return "donor volume contains a non-data sector";
        return nullptr;
    }
    if (reader.ReadSector(lba, dst)) return nullptr;
    return "cannot read donor volume sector";
}

}  // namespace VandroselV4
