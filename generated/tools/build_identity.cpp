// build_identity.cpp - a build step: writes the source that defines the
// build identity start-up prints, the SHA-256 over the names and contents of
// the generated sources a program is built from.
//
//   build_identity <source> <name>=<file>...
//
// Each input is hashed on its own; the identity is the SHA-256 of the lines
// "<name>:<SHA-256 of the file, lower-case hex>\n" in the byte order of the
// names, so the order of the arguments does not matter and a file renamed
// or moved changes the identity as a changed byte does. Names are the
// files' paths below the tree they live in, so the same sources give the
// same identity wherever the tree is checked out or built.
//
// No input, an argument without a name, a name given twice or a file that
// cannot be read fails the step: an identity of nothing identifies nothing.
// The source is rewritten only when its text changes. Exit code 0 on
// success, 1 with a message otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codegen/tools/header_write.h"
#include "disc/psx_sha256.h"

static std::string hex(const uint8_t digest[32])
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; i++) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: build_identity <source> <name>=<file>...\n");
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> inputs;   // name, file
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == arg.size()) {
            std::fprintf(stderr, "build_identity: \"%s\" is not <name>=<file>\n", argv[i]);
            return 1;
        }
        inputs.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    std::sort(inputs.begin(), inputs.end());
    std::string lines, names;
    for (size_t i = 0; i < inputs.size(); i++) {
        const auto& [name, file] = inputs[i];
        if (i > 0 && name == inputs[i - 1].first) {
            std::fprintf(stderr, "build_identity: the name %s is given twice\n", name.c_str());
            return 1;
        }
        uint8_t digest[32];
        if (psx_sha256_file(file, digest) != PSX_FILE_HASH_OK) {
            std::fprintf(stderr, "build_identity: cannot read %s\n", file.c_str());
            return 1;
        }
        lines += name + ":" + hex(digest) + "\n";
        names += "//   " + name + "\n";
    }
    uint8_t identity[32];
    psx_sha256_compute(lines.data(), lines.size(), identity);
    const std::string text = "// Written by the build; do not edit. The build identity of a program: the\n"
                             "// SHA-256 over the names and contents of its generated sources,\n" +
                             names +
                             "extern const char g_host_build_identity[];\n"
                             "const char g_host_build_identity[] = \"" +
                             hex(identity) + "\";\n";
    return header_write_if_changed("build_identity", argv[1], text);
}
