// make_overlay_cache.cpp - puts the hand-written shards of the two overlays
// into a shard cache tree the way the loader expects one, each with its
// range manifest (the CRC-32 of every function's 0x100 bytes in the overlay
// file) and the resident marker that has the loader take it at start-up.
//
// Usage: make_overlay_cache <root> <game id> <shard A .so> <OVL_A.BIN> <shard B .so> <OVL_B.BIN>
//
// The tree: <root>/<game>/gcc/linux-x64/<tag for configuration hash 0>/
// 000A0000_0000000A.so (A) and 000A0000_0000000B.so (B). Exits 0 on
// success, 1 with a message otherwise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "psx_codegen_identity.h"

namespace {

namespace fs = std::filesystem;

uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

bool put(const fs::path& folder, const char* name, const char* so, const char* bin)
{
    std::ifstream in(bin, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 0x400) {
        std::fprintf(stderr, "make_overlay_cache: %s is not an overlay file\n", bin);
        return false;
    }
    std::error_code ec;
    fs::copy_file(so, folder / (std::string(name) + ".so"), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "make_overlay_cache: cannot copy %s: %s\n", so, ec.message().c_str());
        return false;
    }
    std::ofstream m(folder / (std::string(name) + ".ranges"), std::ios::binary);
    m << "# vandrosel overlay provenance hosted-v1\n";
    for (uint32_t f = 0; f < 3; f++) {
        const uint32_t off = 0x100 * (f + 1);
        char line[64];
        std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 100\n", 0x800A0000u + off, crc32(&b[off], 0x100),
                      0x800A0000u + off);
        m << line;
    }
    std::ofstream(folder / (std::string(name) + ".resident"), std::ios::binary) << PSX_OVERLAY_RESIDENT_MARKER_TEXT
                                                                                   << "\n";
    return m.good();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fputs("usage: make_overlay_cache <root> <game id> <shard A .so> <OVL_A.BIN> <shard B .so> <OVL_B.BIN>\n",
                   stderr);
        return 1;
    }
    char tag[64];
    std::snprintf(tag, sizeof tag, PSX_OVERLAY_TAG_NAME_FMT, PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH, 0u,
                  PSX_OVERLAY_FLAVOUR);
    const fs::path folder = fs::path(argv[1]) / argv[2] / "gcc" / PSX_OVERLAY_ARCH_TAG / tag;
    std::error_code ec;
    fs::remove_all(fs::path(argv[1]) / argv[2], ec);
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "make_overlay_cache: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    return put(folder, "000A0000_0000000A", argv[3], argv[4]) && put(folder, "000A0000_0000000B", argv[5], argv[6])
               ? 0
               : 1;
}
