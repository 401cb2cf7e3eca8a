// hd_scene_check.cpp - makes the packs of the HD texture runs of the
// hd_texture guest program (main.c) and judges what the runs left.
//
//   dumps DIR one|none          exactly one dump of the texture in DIR/dumps, named
//                               texupload-P4-<hash>-<hash>-16x64-0-0-64x64-P0-15.png, whose pixels are
//                               the texture's colours widened as (c * 255 + 15) / 31; or no file there
//   same-dumps DIR1 DIR2        the two dumps/ folders hold the same names with the same bytes
//   recolour DIR PACK R G B S   the one dump of DIR/dumps as a solid S x S picture of R G B under
//                               its name in PACK/replacements
//   split DIR PACK              the dump's texture as two replacements of 32 x 64 texels (offsets 0
//                               and 32, 128 x 256 pixels each): magenta, then green
//   crc VRAM PACK R G B         from a raw VRAM dump, the CRC-keyed name <texture>-<palette>.png of
//                               the uploaded texture and its palette, as a solid 64 x 64 picture in PACK
//   sprite PICTURE BASE R G B   every window pixel of the sprite (one in from its edges) is R G B,
//                               and every pixel outside it equals BASE's
//   halves PICTURE R G B R G B  the sprite's left half the first colour, its right half the second
//   same-picture A B            the two pictures are equal
//   long-chunks PACK N          N replacements in PACK/replacements of 49 bytes each: a 4 x 4 PNG's
//                               signature and IHDR, then a tEXt chunk that declares 2^31-1 bytes and
//                               holds 8; their names cover textures the program never draws
//   peak-rss PROGRAM ARGS...    runs the program with its output on ours, then prints
//                               "peak_rss_kib=<n>", its peak resident size; exits with its status
// Exit 0 when the check holds (or the pack was made), 1 with a line on standard error otherwise.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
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

std::vector<unsigned char> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The one dump's name, or "".
std::string the_dump(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "dumps", ec)) names.push_back(e.path().filename().string());
    return names.size() == 1 ? names[0] : "";
}

bool write_solid(const fs::path& file, int w, int h, unsigned r, unsigned g, unsigned b)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<unsigned char>(r);
        px[i + 1] = static_cast<unsigned char>(g);
        px[i + 2] = static_cast<unsigned char>(b);
        px[i + 3] = 255;
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return stbi_write_png(file.string().c_str(), w, h, 4, px.data(), w * 4) != 0;
}

int same_dumps(const fs::path& a, const fs::path& b)
{
    const std::string na = the_dump(a), nb = the_dump(b);
    if (na.empty() || na != nb) return fail("the dumps differ: \"" + na + "\" and \"" + nb + "\"");
    return read_file(a / "dumps" / na) == read_file(b / "dumps" / nb) ? 0 : fail(na + ": the bytes differ");
}

// A decoded picture; empty when unreadable.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    unsigned at(int x, int y) const
    {
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return p[0] | p[1] << 8 | p[2] << 16;
    }
};

Picture load(const fs::path& file)
{
    Picture p;
    const std::vector<unsigned char> bytes = read_file(file);
    int comp = 0;
    unsigned char* d = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &p.w, &p.h, &comp, 4);
    if (d != nullptr) {
        p.px.assign(d, d + static_cast<size_t>(p.w) * p.h * 4);
        stbi_image_free(d);
    }
    return p;
}

// The sprite's rectangle in the window picture: display (128, 88) 64 x 64 of 320 x 240.
void sprite_rect(const Picture& p, int* x0, int* y0, int* x1, int* y1)
{
    *x0 = 128 * p.w / 320;
    *x1 = 192 * p.w / 320;
    *y0 = 88 * p.h / 240;
    *y1 = 152 * p.h / 240;
}

unsigned rgb(const char* r, const char* g, const char* b)
{
    return static_cast<unsigned>(std::atoi(r)) | static_cast<unsigned>(std::atoi(g)) << 8 |
           static_cast<unsigned>(std::atoi(b)) << 16;
}

int sprite(const fs::path& file, const fs::path& base_file, unsigned colour)
{
    const Picture p = load(file), base = load(base_file);
    if (p.px.empty() || base.px.empty() || p.w != base.w || p.h != base.h) return fail("the pictures do not compare");
    int x0, y0, x1, y1, inside = 0, outside = 0;
    sprite_rect(p, &x0, &y0, &x1, &y1);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const bool in = x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1;
            const bool edge = !in && x >= x0 && x < x1 && y >= y0 && y < y1;
            if (in && p.at(x, y) != colour) ++inside;
            if (!in && !edge && p.at(x, y) != base.at(x, y)) ++outside;
        }
    if (inside != 0 || outside != 0)
        return fail(std::to_string(inside) + " sprite pixels are not the replacement, " + std::to_string(outside) +
                    " others differ from the run without replacements");
    return 0;
}

int halves(const fs::path& file, unsigned left, unsigned right)
{
    const Picture p = load(file);
    if (p.px.empty()) return fail("unreadable picture");
    int x0, y0, x1, y1, bad = 0;
    sprite_rect(p, &x0, &y0, &x1, &y1);
    const int mid = (x0 + x1) / 2;
    for (int y = y0 + 1; y < y1 - 1; ++y)
        for (int x = x0 + 1; x < x1 - 1; ++x) {
            if (x >= mid - 1 && x <= mid) continue;   // the seam
            if (p.at(x, y) != (x < mid ? left : right)) ++bad;
        }
    return bad == 0 ? 0 : fail(std::to_string(bad) + " sprite pixels are not their half's replacement");
}

uint32_t crc32_of(const std::vector<unsigned char>& vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w * 2; ++i) {
            c ^= vram[((y + j) * 1024 + x) * 2 + i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
    return ~c;
}

int long_chunks(const fs::path& pack, int count)
{
    static const unsigned char head[41] = {
        0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 4,
        8, 6, 0, 0, 0, 0xA9, 0xF1, 0x9E, 0x7E, 0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'};
    std::error_code ec;
    fs::create_directories(pack / "replacements", ec);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "texupload-C16-%016x-64x64-0-0-64x64.png", 0x5EED0 + i);
        std::ofstream out(pack / "replacements" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write("Comment", 8);   // with its terminating zero: 49 bytes
        if (!out) return fail(std::string("cannot write ") + name);
    }
    return 0;
}

int peak_rss(char** argv)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    if (pid < 0) return fail("cannot start " + std::string(argv[0]));
    int status = 0;
    rusage use{};
    while (wait4(pid, &status, 0, &use) < 0)
        if (errno != EINTR) return fail("cannot wait for " + std::string(argv[0]));
    std::printf("peak_rss_kib=%ld\n", use.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto is = [&](const char* cmd, int n) { return argc == n && std::strcmp(argv[1], cmd) == 0; };
    if (is("same-dumps", 4)) return same_dumps(argv[2], argv[3]);
    if (is("recolour", 8)) {
        const std::string name = the_dump(argv[2]);
        const int side = std::atoi(argv[7]);
        if (name.empty()) return fail("no single dump to recolour");
        return write_solid(fs::path(argv[3]) / "replacements" / name, side, side, std::atoi(argv[4]), std::atoi(argv[5]),
                           std::atoi(argv[6]))
                   ? 0
                   : fail("cannot write the replacement");
    }
    if (is("split", 4)) {
        std::string name = the_dump(argv[2]);
        const std::string whole = "-16x64-0-0-64x64-P0-15.png";
        if (name.size() < whole.size() || name.compare(name.size() - whole.size(), whole.size(), whole) != 0)
            return fail("no single dump of the texture to split");
        const std::string stem = name.substr(0, name.size() - whole.size());
        const fs::path dir = fs::path(argv[3]) / "replacements";
        return write_solid(dir / (stem + "-16x64-0-0-32x64-P0-15.png"), 128, 256, 255, 0, 255) &&
                       write_solid(dir / (stem + "-16x64-32-0-32x64-P0-15.png"), 128, 256, 0, 255, 0)
                   ? 0
                   : fail("cannot write the replacements");
    }
    if (is("crc", 7)) {
        const std::vector<unsigned char> vram = read_file(argv[2]);
        if (vram.size() != 1024u * 512 * 2) return fail("not a raw VRAM dump");
        char name[40];
        std::snprintf(name, sizeof name, "%08X-%08X.png", crc32_of(vram, 640, 0, 16, 64), crc32_of(vram, 0, 480, 16, 1));
        return write_solid(fs::path(argv[3]) / name, 64, 64, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]))
                   ? 0
                   : fail("cannot write the replacement");
    }
    if (is("sprite", 7)) return sprite(argv[2], argv[3], rgb(argv[4], argv[5], argv[6]));
    if (is("halves", 9)) return halves(argv[2], rgb(argv[3], argv[4], argv[5]), rgb(argv[6], argv[7], argv[8]));
    if (is("same-picture", 4)) {
        const Picture a = load(argv[2]), b = load(argv[3]);
        return !a.px.empty() && a.w == b.w && a.h == b.h && a.px == b.px ? 0 : fail("the pictures differ");
    }
    if (is("long-chunks", 4)) return long_chunks(argv[2], std::atoi(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "peak-rss") == 0) return peak_rss(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "dumps") == 0 &&
        (std::strcmp(argv[3], "one") == 0 || std::strcmp(argv[3], "none") == 0))
        return check_dumps(argv[2], std::strcmp(argv[3], "one") == 0);
    return fail("usage: hd_scene_check dumps|same-dumps|recolour|split|crc|sprite|halves|same-picture|long-chunks|"
                "peak-rss ...");
}
