// resident_pack_fuzz.cpp - fuzz target: resident pack cache files.
//
// Each input becomes a cache file loaded with the key and file count its own
// header names, so the reader gets past the header checks. When the input
// holds the whole index, its index digest is recomputed first (so record
// parsing and the reference checks are reached rather than stopped by the
// digest). An accepted pack must keep every invariant the queries rely on.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_resident.h"

namespace {

namespace fs = std::filesystem;
using namespace VandroselV4;

fs::path s_dir;

void remove_dir()
{
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_dir.empty()) {
        char tmpl[] = "/tmp/vandrosel_resident_fuzz_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        s_dir = tmpl;
        std::atexit(remove_dir);
    }
    std::vector<uint8_t> file(data, data + size);
    PSXResidentDigest key{};
    uint32_t files = 0;
    if (file.size() >= 64) {
        files = le32(&file[12]);
        std::memcpy(key.data(), &file[24], 32);
        const uint64_t records = 20ull * files + 28ull * le32(&file[16]) + 48ull * le32(&file[20]);
        if (64 + records + 32 <= file.size()) {
            const PSXResidentDigest d = resident::sha(file.data(), 64 + records);
            std::memcpy(&file[64 + records], d.data(), 32);
        }
    }
    const fs::path path = s_dir / "input.pack";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    auto pack = resident::load(path, key, files);
    if (pack == nullptr) return 0;
    if (pack->files.size() != files || pack->by_lba.size() != files) std::abort();
    for (const auto& f : pack->files) {
        if (f.blob >= pack->blobs.size()) std::abort();
        const auto& b = pack->blobs[f.blob];
        if (b.offset + b.size > pack->data.size() || b.size != f.padded_size || f.padded_size % 2048 != 0)
            std::abort();
    }
    for (const auto& d : pack->derived)
        if (d.blob >= pack->blobs.size() || d.file >= files) std::abort();
    return 0;
}
