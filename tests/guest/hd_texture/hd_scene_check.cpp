// hd_scene_check.cpp - judges the HD texture runs of the hd_texture guest
// program (main.c): the dumps a run left.
//
//   hd_scene_check dumps DIR one    exactly one dump of the texture in DIR/dumps, named
//                                   texupload-P4-<hash>-<hash>-16x64-0-0-64x64-P0-15.png, whose
//                                   pixels are the texture's colours widened as (c * 255 + 15) / 31
//   hd_scene_check dumps DIR none   no file in DIR/dumps
// Exit 0 when the check holds, 1 with a line on standard error otherwise.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

// The guest's palette entry i and texel colour index, as main.c makes them.
unsigned palette(unsigned i) { return (2 * i + 1) | ((31 - 2 * i) << 5) | ((i ^ 9) << 10); }
unsigned index_at(unsigned x, unsigned y) { return (x + 3 * y) & 15; }
unsigned widen(unsigned v) { return (v * 255 + 15) / 31; }

int fail(const std::string& why)
{
    std::fprintf(stderr, "hd_scene_check: %s\n", why.c_str());
    return 1;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int check_dumps(const fs::path& dir, bool want_one)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "dumps", ec)) files.push_back(e.path());
    if (!want_one) return files.empty() ? 0 : fail("dumps/ holds " + files[0].filename().string());
    if (files.size() != 1) return fail("dumps/ holds " + std::to_string(files.size()) + " files, one expected");
    const std::string name = files[0].filename().string();
    if (name.rfind("texupload-P4-", 0) != 0 || !ends_with(name, "-16x64-0-0-64x64-P0-15.png") || name.size() != 72)
        return fail("unexpected dump name " + name);
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 4);
    if (px == nullptr || w != 64 || h != 64) return fail(name + " is not a 64 x 64 picture");
    int bad = 0;
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const unsigned c = palette(index_at(x, y));
            const unsigned char* p = px + (y * 64 + x) * 4;
            if (p[0] != widen(c & 31) || p[1] != widen((c >> 5) & 31) || p[2] != widen((c >> 10) & 31) || p[3] != 255)
                ++bad;
        }
    stbi_image_free(px);
    return bad == 0 ? 0 : fail(name + ": " + std::to_string(bad) + " pixels differ from the texture");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "dumps") == 0 &&
        (std::strcmp(argv[3], "one") == 0 || std::strcmp(argv[3], "none") == 0))
        return check_dumps(argv[2], std::strcmp(argv[3], "one") == 0);
    return fail("usage: hd_scene_check dumps DIR one|none");
}
