// acquire_bench.cpp - replacement images for the OpenGL renderer's draws,
// repeated as a frame repeats them: one XXH3-named replacement covering the
// draw that the renderer already holds (its cache probe answers), a cached
// composition of two, and a CRC-keyed match among 2,000 tracked uploads.
// Targets: 3 us, 5 us and 5 us medians. The renderer is not up; its cache
// probe is answered here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_util.h"
#include "psx_hd_textures.h"
#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"

namespace fs = std::filesystem;

namespace {

bool g_cached = false;
void no_mode(int32_t) {}
void no_clear(void) {}
void no_sync(const char*) {}
int32_t cached(uint64_t, uint64_t, int32_t* w, int32_t* h)
{
    if (!g_cached) return 0;
    *w = 32;
    *h = 32;
    return 1;
}

// A 1 x 1 RGBA PNG in the stored form, byte by byte (the bench links no encoder).
void write_png(const fs::path& p)
{
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01,
        0x59, 0x00, 0xAB, 0x48, 0xCF, 0xFD, 0xF5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
        0x82};
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
}

std::string duck_name(const std::vector<uint16_t>& vram, uint16_t ox, uint16_t w)
{
    DuckTextureKey k{};
    k.mode = 2;
    k.texture_hash = duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 16, 16);
    k.source_width = k.source_height = 16;
    k.offset_x = ox;
    k.width = w;
    k.height = 16;
    char name[192];
    duck_texture_format_name(&k, name, sizeof name);
    return std::string(name) + ".png";
}

// Median microseconds of one acquire and release, in batches of 1,000.
double time_acquire(uint32_t texpage, int32_t u0, int32_t v0, int32_t u1, int32_t v1, int* result)
{
    GpuHdTextureImage img{};
    *result = gpu_hd_textures_acquire_gl_draw(texpage, 0, 480, u0, v0, u1, v1, 0, 0, &img);
    gpu_hd_textures_release_image(&img);
    return bench_median_us(31, [&] {
               for (int i = 0; i < 1000; ++i) {
                   gpu_hd_textures_acquire_gl_draw(texpage, 0, 480, u0, v0, u1, v1, 0, 0, &img);
                   gpu_hd_textures_release_image(&img);
               }
           }) /
           1000.0;
}

}  // namespace

int main()
{
    *hd_renderer_calls() = HdRendererCalls{no_mode, no_clear, no_sync, cached};
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u >> 9) | 1);
    gpu_hd_textures_set_vram(vram.data());
    char tmpl[] = "/tmp/vandrosel_bench_acquire_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const fs::path root(tmpl);
    char err[256];
    int r1 = 0, r2 = 0, r3 = 0;

    // One covering replacement, held by the renderer.
    write_png(root / "one" / "replacements" / duck_name(vram, 0, 16));
    if (gpu_hd_textures_configure((root / "one").c_str(), 1, 0, err, sizeof err) != 1) return 1;
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    g_cached = true;
    const double single_us = time_acquire(0x100, 0, 0, 15, 15, &r1);
    g_cached = false;

    // Two halves: a composition, cached after the first draw.
    write_png(root / "two" / "replacements" / duck_name(vram, 0, 8));
    write_png(root / "two" / "replacements" / duck_name(vram, 8, 8));
    if (gpu_hd_textures_configure((root / "two").c_str(), 1, 0, err, sizeof err) != 1) return 1;
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    const double composed_us = time_acquire(0x100, 0, 0, 15, 15, &r2);

    // A CRC-keyed pack among 2,000 tracked uploads of 16 x 4.
    std::vector<uint16_t> t(64);
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 16; ++i) t[j * 16 + i] = vram[j * 1024 + 512 + i];
    char name[40];
    std::snprintf(name, sizeof name, "%08X-00000000.png", hd_texture_crc32_words_le(t.data(), t.size()));
    write_png(root / "crc" / name);
    if (gpu_hd_textures_configure((root / "crc").c_str(), 1, 0, err, sizeof err) != 1) return 1;
    for (uint32_t i = 0; i < 2000; ++i) gpu_hd_textures_track_upload((i % 64) * 16, (i / 64) * 4, 16, 4, nullptr);
    const double crc_us = time_acquire(0x108, 0, 0, 15, 3, &r3);   // the page at 512, direct colour

    gpu_hd_textures_shutdown();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (r1 != 1 || r2 != 1 || r3 != 1) {
        std::fprintf(stderr, "bench_textures_acquire: the draws answered %d, %d, %d\n", r1, r2, r3);
        return 1;
    }
    bench_report_load("bench.textures.acquire");
    bool ok = bench_report("bench.textures.acquire", "one covering part held by the renderer, median", single_us, 3);
    ok = bench_report("bench.textures.acquire", "cached composition of two parts, median", composed_us, 5) && ok;
    ok = bench_report("bench.textures.acquire", "CRC-keyed match among 2,000 uploads, median", crc_us, 5) && ok;
    return ok ? 0 : 1;
}
