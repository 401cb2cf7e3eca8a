// mod_resolution_bench.cpp - the effective selections of a large catalog and
// the canonical text of a large plan.
//
// Catalog: 500 packages of 5 features; package 0 .. 49 form a chain in which
// each one's first feature requires the next package's first feature, so
// one enabled feature at the head switches on 49 more across the passes.
// Plan: 10,000 whole writes of 4 bytes. Prints the best of 5 runs of each,
// with the machine's load, and exits 1 when a best exceeds its target
// (50 ms, 20 ms). Wall-clock figures: run it on a quiet machine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

using namespace VandroselV4;

static std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

template <typename F>
static double best_ms(F&& f)
{
    double best = 1e30;
    for (int run = 0; run < 5; run++) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
    }
    return best;
}

static std::string pid(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "pkg%03d", i);
    return name;
}

int main()
{
    ModPackageManager m;
    for (int i = 0; i < 500; i++) {
        ModPackage p;
        p.id = pid(i);
        p.version = "1.0.0";
        for (int f = 0; f < 5; f++) {
            ModFeature feat;
            feat.id = "f" + std::to_string(f);
            feat.default_enabled = i == 0 && f == 0;   // the chain's head
            p.features.push_back(feat);
        }
        if (i < 49) {
            ModFeatureRequirement r;
            r.feature = "f0";
            r.package = pid(i + 1);
            r.requires_feature = "f0";
            r.version = "^1.0.0";
            p.requirements.push_back(r);
        }
        m.catalog[p.id][p.version] = p;
    }
    size_t activations = 0;
    const double sel_ms = best_ms([&] {
        std::vector<ModResolution::ImplicitFeature> implicit;
        m.effective_selections(&implicit, nullptr, nullptr);
        activations = implicit.size();
    });

    std::vector<ModResolution::Write> writes(10000);
    for (size_t i = 0; i < writes.size(); i++) {
        writes[i].offset = 0x80010000u + 4 * i;
        writes[i].expected = {1, 2, 3, 4};
        writes[i].replace = {5, 6, 7, 8};
        writes[i].package_id = "pkg000";
        writes[i].feature_id = "f0";
    }
    std::string fp;
    const double text_ms = best_ms([&] {
        fp = fingerprint_text(canonical_resolution({}, {}, writes, {}, {}, {}, {}, ""));
    });

    std::printf("effective selections, 500 packages x 5 features, 50-deep chain: %.2f ms (target 50; %zu activations)\n",
                sel_ms, activations);
    std::printf("canonical text and fingerprint of 10,000 writes: %.2f ms (target 20; %s)\n", text_ms,
                fp.substr(0, 16).c_str());
    std::printf("load: %s\n", load_average().c_str());
    return activations == 49 && sel_ms <= 50.0 && text_ms <= 20.0 ? 0 : 1;
}
