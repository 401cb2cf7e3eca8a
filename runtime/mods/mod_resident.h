// mod_resident.h - resident packs: in-memory copies of chosen disc files as
// whole 2048-byte sectors, with the blobs a plug-in derives from them, their
// cache file ("PSXRES01") and its writer and reader.
//
// A pack is prepared by psx_resident_prepare (mod_resident_prepare.cpp) and
// read through the psx_resident_ queries (mod_resident_query.cpp); plug-ins
// see PSXResidentPack and PSXResidentSink only as opaque pointers.
//
// Two rules plug-ins must keep:
//  - A second prepare of the same title and format frees the earlier pack
//    before it does anything else: drop every pointer into the old pack
//    (its files, derived blobs and sector lookups) before preparing again.
//  - psx_resident_record keeps the op text's pointer, not a copy: pass texts
//    that live for the whole run (literals).
//
// One thread builds or reads a given pack at a time; nothing here locks.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using PSXResidentDigest = std::array<uint8_t, 32>;

/// A prepared pack: the data area and its three record arrays.
struct PSXResidentPack {
    struct FileRec {
        uint32_t lba = 0;          ///< the file's first sector on the disc
        uint32_t size = 0;         ///< bytes
        uint32_t padded_size = 0;  ///< size rounded up to whole 2048-byte sectors
        uint32_t stock = 0;        ///< 1 when the content matched the expected SHA-256
        uint32_t blob = 0;         ///< index into blobs
    };
    struct DerivedRec {
        uint32_t file = 0;         ///< index into files of the file it came from
        uint32_t kind = 0;         ///< the plug-in's code
        uint8_t tag[16] = {};      ///< the plug-in's opaque bytes
        uint32_t blob = 0;
    };
    struct Blob {
        uint64_t offset = 0;       ///< into data, a multiple of 16
        uint32_t size = 0;
        PSXResidentDigest sha256{};
    };
    std::vector<uint8_t> data;     ///< every blob's bytes
    std::vector<FileRec> files;    ///< in the order the pack's description (PSXResidentSpec) lists them
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;       ///< distinct contents, in insertion order
    std::vector<uint32_t> by_lba;  ///< file indices by start sector (stable for equal sectors)
    uint32_t modified = 0;         ///< files whose stock is 0
};

/// The build-time side of a pack: its blob de-duplication and the first error
/// a failed emit leaves.
struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<PSXResidentDigest, uint32_t> by_digest;
    uint32_t file_count = 0;
    std::string error;
};

namespace VandroselV4::resident {

inline constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr uint64_t kPackLimit = 2147483648ull;   // 2^31: the data area and the whole file

/// A path as UTF-8 text.
inline std::string utf8(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
/// SHA-256 of the bytes (the tree's own routine).
PSXResidentDigest sha(const void* bytes, uint64_t length);
/// Stores the bytes once per distinct content, 16-byte aligned; the blob's
/// index. Throws std::runtime_error("pack size limit") past 2^31 bytes,
/// before changing anything.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t length);
/// Rebuilds by_lba and modified from files.
void index_lba(PSXResidentPack& pack);
/// Writes the pack as a cache file at path (through "<path>.<pid>.tmp" and an
/// atomic replace). Throws std::runtime_error("cannot write <tmp>") or
/// ("cannot publish <path>"); a folder that cannot be made throws the
/// std::filesystem error. The old file at path stays unless the move succeeded.
void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const PSXResidentDigest& key);
/// Reads a cache file written for key with file_count files; null for any
/// missing, short, foreign or damaged file. Never throws for a bad file.
std::unique_ptr<PSXResidentPack> load(const std::filesystem::path& path, const PSXResidentDigest& key,
                                      uint32_t file_count);

/// The outcome of the last prepare of one title and format (created at the
/// first prepare of the pair, kept for the run, listed in creation order).
struct StatusRec {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;   ///< null when none
    double ms = 0;                           ///< time the last prepare took
};
/// The status records, for the diagnostics text (mod_resident_prepare.cpp).
const std::vector<std::unique_ptr<StatusRec>>& status_records();

}  // namespace VandroselV4::resident
