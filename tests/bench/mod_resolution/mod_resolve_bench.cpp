// mod_resolve_bench.cpp - plan resolution of a large catalog, end to end.
//
// Catalog: 200 packages, each with one default-enabled feature, 20 whole
// patches of 4 bytes at addresses of its own and one file overlay of 1 MiB
// (a file of the package, at a disc range of its own). Warm: the files are
// in the page cache after the first run. Prints the best of 5 runs with the
// machine's load and exits 1 when it exceeds the target (150 ms).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

using namespace VandroselV4;
namespace fs = std::filesystem;

static std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

int main()
{
    std::string tmpl = (fs::temp_directory_path() / "vandrosel_resolve_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 2;
    const fs::path dir(tmpl);
    ModPackageManager m(dir);
    for (int i = 0; i < 200; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "pkg%03d", i);
        ModPackage p;
        p.id = name;
        p.version = "1.0.0";
        p.name = name;
        p.directory = dir / name;
        p.targets.push_back({"*", "", ""});
        ModFeature f;
        f.id = "main";
        f.default_enabled = true;
        p.features.push_back(f);
        for (int k = 0; k < 20; k++) {
            ModPatch patch;
            patch.feature = "main";
            patch.offset = 0x80010000 + (i * 20 + k) * 4;
            patch.expected = {0, 0, 0, 0};
            patch.replace = {1, 2, 3, static_cast<uint8_t>(k)};
            patch.order = k;
            p.patches.push_back(patch);
        }
        std::vector<uint8_t> payload(1 << 20);
        for (size_t b = 0; b < payload.size(); b++) payload[b] = static_cast<uint8_t>(b * 31 + i);
        fs::create_directories(p.directory);
        std::ofstream(p.directory / "payload.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        ModOverlay o;
        o.feature = "main";
        o.target = ModPatchTarget::disc_user;
        o.offset = static_cast<int64_t>(i) << 20;
        o.file = p.directory / "payload.bin";
        o.size = static_cast<int64_t>(payload.size());
        o.sha256 = fingerprint_text(payload.data(), payload.size());
        p.overlays.push_back(o);
        m.catalog[p.id]["1.0.0"] = std::move(p);
    }

    double best = 1e30;
    bool ok = true;
    for (int run = 0; run < 6; run++) {
        const auto t0 = std::chrono::steady_clock::now();
        const ModResolution plan = m.resolve("GAME", "", "", false);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ok = ok && plan.ok && plan.writes.size() == 4000 && plan.overlays.size() == 200;
        if (run > 0 && ms < best) best = ms;   // the first run warms the page cache
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("resolve 200 packages x (20 patches + 1 MiB overlay): %.1f ms warm (target 150 ms)%s; load %s\n", best,
                ok ? "" : " PLAN WRONG", load_average().c_str());
    return ok && best <= 150.0 ? 0 : 1;
}
