// bundled_bios_identity.cpp - a build step: writes the header that gives the
// zero-record built-in BIOS glue the size, CRC-32 and word sum of the image
// the build bundles (the project's own test BIOS).
//
//   bundled_bios_identity <image> <header>
//
// The header is rewritten only when its text changes, so an unchanged image
// rebuilds nothing. Exit code 0 on success, 1 with a message otherwise.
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: bundled_bios_identity <image> <header>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> image;
    if (in.is_open()) image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad() || image.empty() || image.size() > 0x800000) {
        std::fprintf(stderr, "bundled_bios_identity: cannot read the BIOS image %s (or it is not 1 byte to 8 MiB)\n",
                     argv[1]);
        return 1;
    }
    uint32_t wordsum = 0;   // wrapping sum of the little-endian words; a partial last word counts its bytes
    for (size_t i = 0; i < image.size(); i++)
        wordsum += static_cast<uint32_t>(static_cast<uint8_t>(image[i])) << (8 * (i & 3));
    char text[512];
    std::snprintf(text, sizeof text,
                  "// Written by the build from %s; do not edit.\n"
                  "#pragma once\n"
                  "#define VANDROSEL_BUNDLED_BIOS_PRESENT 1\n"
                  "#define VANDROSEL_BUNDLED_BIOS_SIZE 0x%Xu\n"
                  "#define VANDROSEL_BUNDLED_BIOS_CRC32 0x%08Xu\n"
                  "#define VANDROSEL_BUNDLED_BIOS_WORDSUM 0x%08Xu\n",
                  argv[1], static_cast<unsigned>(image.size()),
                  static_cast<unsigned>(crc32_compute(image.data(), image.size())), static_cast<unsigned>(wordsum));
    return header_write_if_changed("bundled_bios_identity", argv[2], text);
}
