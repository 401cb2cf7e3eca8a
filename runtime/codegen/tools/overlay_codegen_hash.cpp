// overlay_codegen_hash.cpp - a build step: writes overlay_codegen_hash.h,
// the CRC-32 over the contents of the given files taken in the given order
// (psx-recomp's emitter sources and the inline instruction headers that
// generated code compiles against). Only contents count, so the same
// sources give the same hash wherever the tree lives.
//
//   overlay_codegen_hash <header> <file>...
//
// The header is rewritten only when its text changes. Exit code 0 on
// success, 1 with a message otherwise.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codegen/tools/header_write.h"
#include "disc/crc32.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: overlay_codegen_hash <header> <file>...\n");
        return 1;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 2; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in.is_open()) {
            std::fprintf(stderr, "overlay_codegen_hash: cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "overlay_codegen_hash: cannot read %s\n", argv[i]);
            return 1;
        }
        reg = crc32_update(reg, bytes.data(), bytes.size());
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "// Written by the build from the emitter sources; do not edit.\n"
                  "#pragma once\n"
                  "#define PSX_OVERLAY_CODEGEN_HASH 0x%08Xu\n",
                  static_cast<unsigned>(~reg));
    return header_write_if_changed("overlay_codegen_hash", argv[1], text);
}
