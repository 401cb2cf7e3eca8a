// mods_provider_bench.cpp - a full refresh of the launcher's mods screen
// through the mod table: package_count, every package_get, feature_count,
// every feature_get and every feature's diagnostic_count, over a catalog
// of 200 packages with 5 features each (two options and a resource per
// feature; one feature on in every tenth package, the others all off),
// after a commit measured a disc so the preview plan is resolved.
//
// Prints the best and the median of 20 refreshes and the machine's load;
// exits 1 when the best takes more than 10 ms. Wall-clock figures: run it on
// a quiet machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "platform/plat_fs.h"
#include "psx_launcher.h"
#include "psx_mods.h"

namespace fs = std::filesystem;
using namespace VandroselV4;

static constexpr int kPackages = 200;
static constexpr int kFeatures = 5;
static constexpr int kRounds = 20;
static constexpr double kLimitMs = 10.0;

static std::string manifest(int n)
{
    std::string m = "format_version = 11\nid = \"bench.p" + std::to_string(1000 + n) +
                    "\"\nversion = \"1.0.0\"\nname = \"Package " + std::to_string(n) +
                    "\"\nauthor = \"Author\"\n[[target]]\ngame_id = \"GAME\"\n";
    for (int f = 0; f < kFeatures; f++) {
        const std::string id = "f" + std::to_string(f);
        m += "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
             (f == 0 && n % 10 == 0 ? "true" : "false") + "\n";
        m += "[[option]]\nfeature = \"" + id + "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
        m += "[[option]]\nfeature = \"" + id + "\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
             "min = 0\nmax = 10\ndefault = 5\ndisabled_by = \"on\"\n";
        m += "[[resource]]\nfeature = \"" + id + "\"\nid = \"file\"\nlabel = \"File\"\n";
    }
    return m;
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
    const fs::path dir =
        fs::temp_directory_path() / ("vandrosel_mods_provider_bench_" + std::to_string(plat_process_id()));
    const fs::path mods = dir / "mods";
    for (int n = 0; n < kPackages; n++) {
        const fs::path folder = mods / "installed" / ("bench.p" + std::to_string(1000 + n)) / "1.0.0";
        fs::create_directories(folder);
        std::ofstream(folder / "manifest.toml") << manifest(n);
    }
    std::ofstream(dir / "disc.iso", std::ios::binary) << std::string(16 * 2048, '\x5a');
    std::string err;
    int status = 1;
    const MorvexLauncherCModProvider* t = mod_runtime_launcher_provider();
    if (!mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err)) {
        std::fprintf(stderr, "bench_mods_provider: %s\n", err.c_str());
    } else if (t->commit(t->user, (dir / "disc.iso").c_str()) == 0) {
        std::fprintf(stderr, "bench_mods_provider: %s\n", t->error(t->user));
    } else {
        static MorvexLauncherCModPackage p;
        static MorvexLauncherCModFeature f;
        std::vector<double> ms;
        long checksum = 0;
        for (int round = 0; round < kRounds; round++) {
            const auto t0 = std::chrono::steady_clock::now();
            const int packages = t->package_count(t->user);
            for (int i = 0; i < packages; i++) checksum += t->package_get(t->user, i, &p) + p.enabled;
            const int features = t->feature_count(t->user);
            for (int i = 0; i < features; i++) {
                checksum += t->feature_get(t->user, i, &f);
                checksum += t->diagnostic_count(t->user, f.package_id, f.id);
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (packages != kPackages || features != kPackages * kFeatures) {
                std::fprintf(stderr, "bench_mods_provider: %d packages, %d features\n", packages, features);
                ms.back() = 1e9;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("mods screen refresh (%d packages x %d features): best %.2f ms, median %.2f ms over %d rounds "
                    "(checksum %ld); load %s\n",
                    kPackages, kFeatures, ms.front(), ms[ms.size() / 2], kRounds, checksum, load_average().c_str());
        status = ms.front() <= kLimitMs ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "bench_mods_provider: the refresh takes more than %.0f ms\n", kLimitMs);
    }
    mod_runtime_initialize(fs::path(), "", 0, fs::path(), &err);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
