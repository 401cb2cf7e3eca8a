// match_bench.cpp - draw matching in an XXH3-named pack with 1,000 live
// uploads and 10,000 entries (half upload names, half page names over 256
// page rectangles): a repeated draw answered from a full match cache, a new
// box whose page rectangles are already hashed, and the first hashing of a
// 256 x 256 direct-colour page (128 KiB). 16 of the page names match VRAM. Targets: 2 us and 50 us medians;
// the page hash is reported.
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "bench_util.h"
#include "textures/duck_internal.h"
#include "textures/hd_texture_query.h"

using namespace duckpack;

int main()
{
    char tmpl[] = "/tmp/vandrosel_bench_match_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    DuckTexturePack* pack = nullptr;
    char err[256];
    if (duck_texture_pack_create(tmpl, &pack, err, sizeof err) != 1) return 1;
    std::vector<uint16_t> vram(1024 * 512);
    std::mt19937 rng(7);
    for (auto& w : vram) w = static_cast<uint16_t>(rng());

    // 1,000 uploads of 16 x 16 over VRAM, each with five upload names (every 50th upload's match).
    std::string e;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = (i % 40) * 24, y = (i / 40) * 20;
        duck_texture_pack_track_upload(pack, x, y, 16, 16, vram.data(), vram.size());
        const Source& s = *pack->uploads.back().source;
        for (uint16_t k = 0; k < 5; ++k) {
            DuckTextureKey key{};
            key.texture_hash = i % 50 == 0 ? s.hash : rng();   // a few match, the rest are candidates only
            key.mode = 2;
            key.source_width = key.source_height = 16;
            key.offset_x = key.offset_y = k;
            key.width = key.height = 8;
            add_entry(pack, key, "p", &e);
        }
    }
    // 5,000 page names on a 16 x 16 grid of rectangles of the direct-colour page at (512, 256).
    for (int i = 0; i < 5000; ++i) {
        DuckTextureKey key{};
        key.kind = 1;
        key.mode = 2;
        key.source_width = key.source_height = 256;
        key.offset_x = static_cast<uint16_t>((i % 16) * 16);
        key.offset_y = static_cast<uint16_t>((i / 16 % 16) * 16);
        key.width = key.height = 16;
        key.texture_hash = i < 16 ? duck_texture_hash_rect(vram.data(), vram.size(), 512 + key.offset_x,
                                                            256 + key.offset_y, 16, 16)
                                   : rng();
        add_entry(pack, key, "p", &e);
    }
    if (pack->entries.size() != 10000 || pack->uploads.size() != 1000) {
        std::fprintf(stderr, "bench_textures_match: %zu entries, %zu uploads\n", pack->entries.size(),
                     pack->uploads.size());
        return 1;
    }
    auto query = [&](uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) {
        HdTextureDrawQuery q{};
        q.page_x = 512;
        q.page_y = 256;
        q.format = 2;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.vram = vram.data();
        q.vram_words = vram.size();
        return q;
    };
    DuckTextureMatch parts[64];
    size_t n = 0;
    // Hash every page rectangle once, then fill the match cache with 256 questions.
    const HdTextureDrawQuery whole = query(0, 255, 0, 255);
    const int first = duck_texture_pack_match_parts(pack, &whole, 0, parts, 64, &n);
    const size_t first_parts = n;
    for (int i = 0; i < 256; ++i) {
        const HdTextureDrawQuery q = query(static_cast<uint8_t>(i), 255, 0, 255);
        duck_texture_pack_match_parts(pack, &q, 0, parts, 64, &n);
    }
    const HdTextureDrawQuery last = query(255, 255, 0, 255);   // the newest record: a full scan
    const double cached_us = bench_median_us(51, [&] {
                                 for (int i = 0; i < 1000; ++i) duck_texture_pack_match_parts(pack, &last, 0, parts, 64, &n);
                             }) / 1000.0;
    // New boxes: each misses the match cache, every page rectangle is in the hash cache.
    uint32_t box = 0;
    const double new_box_us = bench_median_us(501, [&] {
        const uint8_t v0 = static_cast<uint8_t>(box % 200), v1 = static_cast<uint8_t>(200 + (box / 200) % 56);
        ++box;
        const HdTextureDrawQuery q = query(0, 255, v0, v1);
        duck_texture_pack_match_parts(pack, &q, 0, parts, 64, &n);
    });
    volatile uint64_t sink = 0;
    const double page_hash_us = bench_median_us(101, [&] {
        sink = sink + duck_texture_hash_rect(vram.data(), vram.size(), 512, 256, 256, 256);
    });
    duck_texture_pack_destroy(pack);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    if (first != 1 || first_parts < 16) {
        std::fprintf(stderr, "bench_textures_match: the whole page answered %d with %zu parts\n", first, first_parts);
        return 1;
    }
    bench_report_load("bench.textures.match");
    const bool ok = bench_report("bench.textures.match", "repeated draw from a full match cache, median", cached_us, 2) &
                    bench_report("bench.textures.match", "new box over hashed page rectangles, median", new_box_us, 50);
    bench_report("bench.textures.match", "first hash of a 256 x 256 direct-colour page, median", page_hash_us, 0);
    return ok ? 0 : 1;
}
