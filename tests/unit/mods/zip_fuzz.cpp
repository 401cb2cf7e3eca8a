// zip_fuzz.cpp - the ZIP reader and the DEFLATE decoder on arbitrary bytes.
//
// Each input is listed as an archive and every file entry it lists is read
// (entries declaring more than 1 MiB are skipped, to keep the run fast: the
// caps are tested elsewhere); the same bytes are also expanded as a raw
// DEFLATE stream. A crash, a hang, a sanitizer report or an exception is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_zip.h"

using namespace VandroselV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image(data, data + size);
    std::vector<ZipEntry> entries;
    std::string err;
    if (read_zip_directory(image, entries, &err)) {
        for (const ZipEntry& e : entries) {
            if (e.is_directory || e.uncompressed_size > (1u << 20)) continue;
            ZipEntryData d;
            read_zip_entry_data(image, e, d, &err);
        }
    }
    std::vector<uint8_t> out;
    inflate_deflate(data, size, size > 0 ? data[0] * 64u : 0u, out);
    return 0;
}
