// crc_pack_bench.cpp - the CRC-keyed pack: opening 10,000 numeric PNGs with
// a Hashes.ini of 10,000 lines (warm file-system cache), and, with 8,192
// tracked uploads, tracking one more 16 x 16 upload and matching a draw.
// Targets: opening 100 ms, tracking 20 us, matching 10 us (medians).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_util.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_query.h"

namespace fs = std::filesystem;

int main()
{
    char tmpl[] = "/tmp/vandrosel_bench_crc_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const fs::path root(tmpl);
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 11);
    // The uploads the tracking phase makes: 8,192 of 16 x 4 over VRAM (each
    // lies in its own place), and their keys, so that matching finds them.
    auto texels_at = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> t(static_cast<size_t>(w) * h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) t[j * w + i] = vram[(y + j) * 1024 + x + i];
        return t;
    };
    std::ofstream ini(root / "Hashes.ini");
    char name[64];
    for (uint32_t i = 0; i < 10000; ++i) {
        uint32_t a = 0x9E3779B9u * (i + 1), b = i;
        if (i < 8192) {
            const std::vector<uint16_t> t = texels_at((i % 64) * 16, (i / 64) * 4, 16, 4);
            a = hd_texture_crc32_words_le(t.data(), t.size());
            b = 0;
        }
        std::snprintf(name, sizeof name, "%08X-%08X.png", a, b);
        std::ofstream(root / name).put('x');
        ini << name << "=label " << i << "\n";
    }
    ini.close();
    auto open_once = [&] {
        HdTexturePack* pack = nullptr;
        char err[256];
        if (hd_texture_pack_create(root.c_str(), &pack, err, sizeof err) != 1) {
            std::fprintf(stderr, "bench_textures_crc_pack: %s\n", err);
            std::exit(1);
        }
        return pack;
    };
    hd_texture_pack_destroy(open_once());
    const double open_us = bench_median_us(9, [&] { hd_texture_pack_destroy(open_once()); });

    HdTexturePack* pack = open_once();
    for (uint32_t i = 0; i < 8192; ++i) {
        const uint32_t x = (i % 64) * 16, y = (i / 64) * 4;
        const std::vector<uint16_t> t = texels_at(x, y, 16, 4);
        hd_texture_pack_track_upload(pack, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 16, 4, t.data(),
                                     t.size(), nullptr);
    }
    if (hd_texture_pack_tracking_upload_count(pack) != 8192) return 1;
    // Repeated 16 x 16 uploads over four of the uploads at (512, 256): each replaces the one before.
    const std::vector<uint16_t> t16 = texels_at(512, 256, 16, 16);
    const double track_us = bench_median_us(2001, [&] {
        hd_texture_pack_track_upload(pack, 512, 256, 16, 16, t16.data(), t16.size(), nullptr);
    });
    HdTextureDrawQuery q{};
    q.page_x = 0;
    q.page_y = 0;
    q.format = 2;
    q.u_min = 32;
    q.u_max = 47;
    q.v_min = 8;
    q.v_max = 11;
    q.vram = vram.data();
    q.vram_words = vram.size();
    HdTexturePackMatch m;
    const int found = hd_texture_pack_match(pack, &q, &m);
    const double match_us = bench_median_us(2001, [&] { hd_texture_pack_match(pack, &q, &m); });
    hd_texture_pack_destroy(pack);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (found != 1) {
        std::fprintf(stderr, "bench_textures_crc_pack: the draw matched %d\n", found);
        return 1;
    }
    bench_report_load("bench.textures.crc_pack");
    bool ok = bench_report("bench.textures.crc_pack", "open of 10,000 PNGs and a 10,000-line Hashes.ini, median",
                           open_us, 100000);
    ok = bench_report("bench.textures.crc_pack", "track a 16 x 16 upload beside 8,192 others, median", track_us, 20) &&
         ok;
    ok = bench_report("bench.textures.crc_pack", "match a draw among 8,192 uploads, median", match_us, 10) && ok;
    return ok ? 0 : 1;
}
