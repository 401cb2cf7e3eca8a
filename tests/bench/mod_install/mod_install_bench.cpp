// mod_install_bench.cpp - installs a package from a 64 MiB deflated archive
// of 2,000 files and expands every entry in memory.
//
// Prints the install time (read, list, extract, manifest, publish), the
// decoder's throughput over the expanded bytes (DEFLATE alone, and with the
// CRC-32 check of each entry) and the machine's load. Exits 1 when the
// install takes more than 5 s. Wall-clock figures: run it on a quiet machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_zip.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;
using namespace VandroselV4;

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("vandrosel_mod_install_bench_" + std::to_string(plat_process_id()));
    fs::create_directories(dir);
    const fs::path spec = dir / "spec.json", zip = dir / "package.zip";
    // 2,000 files: a manifest, and text-like payloads of 48 KiB (they deflate
    // to about two thirds) with every tenth file random (does not deflate).
    std::string entries = "{\"name\": \"manifest.toml\", \"text\": \"format_version = 11\\nid = \\\"bench\\\"\\n"
                          "version = \\\"1.0.0\\\"\\nname = \\\"Bench\\\"\\n[[target]]\\ngame_id = \\\"*\\\"\\n\"}";
    for (int i = 1; i < 2000; i++)
        entries += ", {\"name\": \"data/" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin\", \"random\": " +
                   std::to_string(i % 10 == 0 ? 36 * 1024 : 48 * 1024) + ", \"seed\": " + std::to_string(i) +
                   (i % 10 == 0 ? "" : ", \"text_like\": true") + ", \"method\": \"deflated\"}";
    {
        std::ofstream out(spec);
        out << "{\"out\": \"" << zip.string() << "\", \"entries\": [" << entries << "]}";
    }
    const std::string command =
        "python3 '" + std::string(VANDROSEL_SOURCE_DIR) + "/tests/tools/make_zip.py' '" + spec.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench: make_zip.py failed\n");
        return 1;
    }

    ModPackageManager manager(dir / "mods");
    std::string err;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = manager.install_archive(zip, nullptr, nullptr, &err);
    const double install_s = seconds_since(t0);
    if (!ok) {
        std::fprintf(stderr, "bench: install failed: %s\n", err.c_str());
        return 1;
    }

    std::vector<uint8_t> image;
    std::vector<ZipEntry> list;
    if (!read_file(zip, image, &err) || !read_zip_directory(image, list, &err)) {
        std::fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    uint64_t expanded = 0;
    auto t1 = std::chrono::steady_clock::now();
    for (const ZipEntry& e : list) {
        // The compressed bytes start after the local header's name and extra field.
        const uint8_t* local = image.data() + e.local_header_offset;
        const size_t start = e.local_header_offset + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
        std::vector<uint8_t> out;
        if (e.method == 8 && !inflate_deflate(image.data() + start, e.compressed_size, e.uncompressed_size, out)) {
            std::fprintf(stderr, "bench: cannot inflate %s\n", e.name.c_str());
            return 1;
        }
        expanded += e.uncompressed_size;
    }
    const double inflate_s = seconds_since(t1);
    t1 = std::chrono::steady_clock::now();
    for (const ZipEntry& e : list) {
        ZipEntryData d;
        if (!read_zip_entry_data(image, e, d, &err)) return 1;
    }
    const double entries_s = seconds_since(t1);

    const double mb = static_cast<double>(expanded) / 1e6;
    std::printf("archive %.1f MiB, %zu entries, %.1f MiB expanded\n", static_cast<double>(image.size()) / 1048576.0,
                list.size(), static_cast<double>(expanded) / 1048576.0);
    std::printf("install %.3f s (target 5 s)\n", install_s);
    std::printf("inflate %.1f MB/s; inflate + CRC-32 %.1f MB/s\n", mb / inflate_s, mb / entries_s);
    std::printf("load average: %s\n", load_average().c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return install_s <= 5.0 ? 0 : 1;
}
