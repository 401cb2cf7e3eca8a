// pack_open_bench.cpp - opening an XXH3-named pack of 10,000 replacement
// names, half of them in one sub-folder, with a config.yaml of 100 aliases,
// after a first opening warmed the file-system cache. Target: the median
// opening at most 100 ms.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_util.h"
#include "textures/duck_texture_pack.h"

namespace fs = std::filesystem;

// Builds a throwaway pack on disk, opens it once untimed, then hands the same lambda to the median
// timer. The lambda reports through the captured ok and entries, which are judged only after the
// directory is gone, so a failed run leaves no pack behind.
int main()
{
    char tmpl[] = "/tmp/vandrosel_bench_pack_XXXXXX";
    // mkdtemp overwrites the X's in tmpl, so root must be built after this call.
    if (mkdtemp(tmpl) == nullptr) return 1;
    const fs::path root(tmpl), r = root / "replacements";
    fs::create_directories(r / "sub");
    char name[96];
    for (int i = 0; i < 10000; ++i) {
        // The multiplier is odd, so the products stay distinct modulo 2^64 and no two files share
        // a name.
        std::snprintf(name, sizeof name, "texupload-P4-%016llX-%016llX-64x64-0-0-256x64-P0-15.png",
                      0x9E3779B97F4A7C15ull * static_cast<unsigned long long>(i + 1), 0x1234ull + i);
        std::ofstream(i % 2 ? r / "sub" / name : r / name).put('x');
    }
    std::ofstream cfg(root / "config.yaml");
    cfg << "ReducePaletteRange: false\nAliases:\n";
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "texupload-C16-%016llX-16x16-0-0-16x16", 0xA11A5ull + i);
        // Every alias targets the file written for i = 0: 1 times the multiplier, and 0x1234 + 0.
        cfg << "  " << name << ": texupload-P4-9E3779B97F4A7C15-0000000000001234-64x64-0-0-256x64-P0-15.png\n";
    }
    // Flushes the buffered aliases to disk before the first opening reads them.
    cfg.close();

    bool ok = true;
    size_t entries = 0;
    auto open_once = [&] {
        DuckTexturePack* pack = nullptr;
        char err[256];
        if (duck_texture_pack_create(root.c_str(), &pack, err, sizeof err) != 1) {
            std::fprintf(stderr, "bench_textures_pack_open: %s\n", err);
            // Never set back to true, so one failed opening fails the whole run.
            ok = false;
            return;
        }
        DuckTexturePackInfo info;
        duck_texture_pack_get_info(pack, &info);
        entries = info.replacement_count;
        duck_texture_pack_destroy(pack);
    };
    open_once();
    const double us = bench_median_us(9, open_once);
    std::error_code ec;
    fs::remove_all(root, ec);
    // 10,000 files plus 100 aliases.
    if (!ok || entries != 10100) {
        std::fprintf(stderr, "bench_textures_pack_open: %zu entries, 10100 expected\n", entries);
        return 1;
    }
    bench_report_load("bench.textures.pack_open");
    return bench_report("bench.textures.pack_open", "open of 10,000 files and 100 aliases, median", us, 100000) ? 0 : 1;
}
