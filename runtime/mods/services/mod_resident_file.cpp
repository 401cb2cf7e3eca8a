// mod_resident_file.cpp - the resident pack's blob store and its cache file:
// add_blob, index_lba, publish, load and sha (see mod_resident.h).
//
// Design notes
//  (1) The cache file, all integers little-endian:
//        0   magic "PSXRES01"            8  version (1)
//        12  F files  16 D derived  20 B blobs
//        24  the 32-byte cache key       56 L, data bytes (u64)
//        64  F x 20 file records, D x 28 derived records, B x 48 blob records
//            then the SHA-256 of everything before it (the index digest)
//        then the L data bytes; the file ends there.
//  (2) load trusts nothing before it checked it: the size is bounded before
//      anything is allocated, the index digest before any record is parsed,
//      every reference before the data is read, every blob digest before the
//      pack is handed out. One size query, then three reads.
//  (3) publish writes a temporary "<path>.<pid>.tmp" with two writes and moves
//      it over the path in one step, so a reader sees the old file or the new
//      one; a failed write removes the temporary and leaves the old file.
//  (4) by_lba is sorted with a stable sort, so files sharing a start sector
//      keep the order the pack's description lists them in, and a sector lookup answers the same every run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "disc/psx_sha256.h"
#include "mods/mod_resident.h"
#include "platform/plat_fs.h"

namespace VandroselV4::resident {

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderBytes = 64, kFileRecBytes = 20, kDerivedRecBytes = 28, kBlobRecBytes = 48;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_bytes(std::vector<uint8_t>& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
uint32_t get_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get_u64(const uint8_t* p) { return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32; }

// Header and records, followed by their SHA-256, see (1).
std::vector<uint8_t> serialise_index(const PSXResidentPack& pack, const PSXResidentDigest& key)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + kFileRecBytes * pack.files.size() + kDerivedRecBytes * pack.derived.size() +
                kBlobRecBytes * pack.blobs.size() + 32);
    put_bytes(out, reinterpret_cast<const uint8_t*>(kMagic), 8);
    put_u32(out, kVersion);
    put_u32(out, static_cast<uint32_t>(pack.files.size()));
    put_u32(out, static_cast<uint32_t>(pack.derived.size()));
    put_u32(out, static_cast<uint32_t>(pack.blobs.size()));
    put_bytes(out, key.data(), key.size());
    put_u64(out, pack.data.size());
    for (const auto& f : pack.files) {
        put_u32(out, f.lba), put_u32(out, f.size), put_u32(out, f.padded_size);
        put_u32(out, f.stock), put_u32(out, f.blob);
    }
    for (const auto& d : pack.derived) {
        put_u32(out, d.file), put_u32(out, d.kind);
        put_bytes(out, d.tag, sizeof d.tag);
        put_u32(out, d.blob);
    }
    for (const auto& b : pack.blobs) {
        put_u64(out, b.offset), put_u32(out, b.size), put_u32(out, 0);
        put_bytes(out, b.sha256.data(), b.sha256.size());
    }
    const PSXResidentDigest digest = sha(out.data(), out.size());
    put_bytes(out, digest.data(), digest.size());
    return out;
}

bool read_exact(std::FILE* f, void* dst, size_t n) { return n == 0 || std::fread(dst, 1, n, f) == n; }

// The records of a checked index, see (2); false at the first broken reference.
bool parse_records(const uint8_t* p, uint32_t nf, uint32_t nd, uint32_t nb, uint64_t data_len,
                   PSXResidentPack& pack)
{
    pack.files.resize(nf);
    for (auto& f : pack.files) {
        f = {get_u32(p), get_u32(p + 4), get_u32(p + 8), get_u32(p + 12), get_u32(p + 16)};
        p += kFileRecBytes;
    }
    pack.derived.resize(nd);
    for (auto& d : pack.derived) {
        d.file = get_u32(p), d.kind = get_u32(p + 4);
        std::memcpy(d.tag, p + 8, sizeof d.tag);
        d.blob = get_u32(p + 24);
        p += kDerivedRecBytes;
    }
    pack.blobs.resize(nb);
    for (auto& b : pack.blobs) {
        b.offset = get_u64(p), b.size = get_u32(p + 8);
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += kBlobRecBytes;
        if (b.offset > data_len || b.size > data_len - b.offset) return false;
    }
    for (const auto& f : pack.files) {
        if (f.blob >= nb || pack.blobs[f.blob].size != f.padded_size) return false;
        if (f.padded_size % 2048 != 0 || f.padded_size < f.size || f.padded_size - f.size > 2047) return false;
    }
    for (const auto& d : pack.derived)
        if (d.blob >= nb || d.file >= nf) return false;
    return true;
}

}  // namespace

PSXResidentDigest sha(const void* bytes, uint64_t length)
{
    PSXResidentDigest out{};
    psx_sha256_compute(bytes, length, out.data());
    return out;
}

uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t length)
{
    PSXResidentPack& pack = *sink.pack;
    const PSXResidentDigest digest = sha(bytes, length);
    if (auto it = sink.by_digest.find(digest); it != sink.by_digest.end()) return it->second;
    const uint64_t offset = (pack.data.size() + 15) & ~uint64_t{15};
    if (offset + length > kPackLimit) throw std::runtime_error("pack size limit");
    pack.data.resize(offset);
    if (length != 0) pack.data.insert(pack.data.end(), bytes, bytes + length);
    pack.blobs.push_back(PSXResidentPack::Blob{offset, length, digest});
    const uint32_t index = static_cast<uint32_t>(pack.blobs.size() - 1);
    sink.by_digest.emplace(digest, index);
    return index;
}

void index_lba(PSXResidentPack& pack)
{
    pack.by_lba.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.by_lba.size(); i++) pack.by_lba[i] = i;
    std::stable_sort(pack.by_lba.begin(), pack.by_lba.end(),   // see (4)
                     [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = static_cast<uint32_t>(
        std::count_if(pack.files.begin(), pack.files.end(), [](const auto& f) { return f.stock == 0; }));
}

void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const PSXResidentDigest& key)
{
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::filesystem::path tmp = path;
    tmp += "." + std::to_string(plat_process_id()) + ".tmp";
    const std::vector<uint8_t> index = serialise_index(pack, key);
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(index.data(), 1, index.size(), f) == index.size();
        ok = ok && (pack.data.empty() || std::fwrite(pack.data.data(), 1, pack.data.size(), f) == pack.data.size());
        ok = (std::fclose(f) == 0) && ok;
    }
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        throw std::runtime_error("cannot write " + utf8(tmp));
    }
    if (!plat_atomic_replace(tmp.string().c_str(), path.string().c_str())) {
        std::filesystem::remove(tmp, ec);
        throw std::runtime_error("cannot publish " + utf8(path));
    }
}

std::unique_ptr<PSXResidentPack> load(const std::filesystem::path& path, const PSXResidentDigest& key,
                                      uint32_t file_count)
{
    std::error_code ec;
    const uint64_t file_size = std::filesystem::file_size(path, ec);
    if (ec || file_size < kHeaderBytes || file_size > kPackLimit) return nullptr;
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return nullptr;
    auto pack = std::make_unique<PSXResidentPack>();
    bool ok = false;
    do {
        uint8_t header[kHeaderBytes];
        if (!read_exact(f, header, sizeof header)) break;
        if (std::memcmp(header, kMagic, 8) != 0 || get_u32(header + 8) != kVersion) break;
        const uint32_t nf = get_u32(header + 12), nd = get_u32(header + 16), nb = get_u32(header + 20);
        if (nf != file_count || std::memcmp(header + 24, key.data(), 32) != 0) break;
        const uint64_t data_len = get_u64(header + 56);
        const uint64_t records = kFileRecBytes * nf + kDerivedRecBytes * nd + kBlobRecBytes * nb;
        if (file_size < 96 + records || 96 + records + data_len != file_size) break;

        std::vector<uint8_t> index(kHeaderBytes + records + 32);
        std::memcpy(index.data(), header, kHeaderBytes);
        if (!read_exact(f, index.data() + kHeaderBytes, records + 32)) break;
        const PSXResidentDigest digest = sha(index.data(), kHeaderBytes + records);
        if (std::memcmp(digest.data(), index.data() + kHeaderBytes + records, 32) != 0) break;
        if (!parse_records(index.data() + kHeaderBytes, nf, nd, nb, data_len, *pack)) break;

        pack->data.resize(data_len);
        if (!read_exact(f, pack->data.data(), data_len)) break;
        ok = std::all_of(pack->blobs.begin(), pack->blobs.end(), [&](const PSXResidentPack::Blob& b) {
            return sha(pack->data.data() + b.offset, b.size) == b.sha256;
        });
    } while (false);
    std::fclose(f);
    if (!ok) return nullptr;
    index_lba(*pack);
    return pack;
}

}  // namespace VandroselV4::resident
