// mod_disc_bench.cpp - what a committed plan costs the drive's sector reads.
//
// Disc: 4,000 raw Mode 2 Form 1 sectors. Plan: 10,000 one-byte disc writes
// (half raw, half user data) on sectors past the disc, so every read pays
// the index lookups and nothing is copied. Every sector is read cooked and
// raw through iso_read_sector / iso_read_raw_sector, best of 5 runs, with
// and without the plan. Prints both figures with the machine's load and
// exits 1 when the plan costs more than 1 us per sector. Wall-clock
// figures: run it on a quiet machine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "disc/iso_reader_c.h"
#include "disc_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"

using namespace VandroselV4;

static constexpr uint32_t kSectors = 4000;

static std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// Best of 5 passes over every sector, in nanoseconds per sector read.
static double best_ns(void* disc, int raw)
{
    std::vector<uint8_t> buf(2352);
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t lba = 0; lba < kSectors; ++lba)
            if ((raw ? iso_read_raw_sector(disc, lba, buf.data(), 2352) : iso_read_sector(disc, lba, buf.data(), 2048)) != 1)
                return -1;
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (ns / kSectors < best) best = ns / kSectors;
    }
    return best;
}

int main()
{
    disc_fixture::TempDir dir;
    const auto image = dir / "bench.bin";
    disc_fixture::write_file(image, disc_fixture::raw_from_cooked(std::vector<uint8_t>(size_t(kSectors) * 2048, 0x3C)));
    void* disc = iso_open(image.string().c_str());
    if (disc == nullptr) return 1;

    RuntimeMods& m = state();
    m.initialized = true;
    m.disc_patches_enabled = true;
    const double base_cooked = best_ns(disc, 0), base_raw = best_ns(disc, 1);

    m.plan.ok = true;
    for (uint32_t i = 0; i < 10000; ++i) {
        ModResolution::Write w;
        w.target = i % 2 ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
        w.offset = uint64_t(kSectors + 10 + i) * (i % 2 ? 2352 : 2048);
        w.expected = {0};
        w.replace = {1};
        m.plan.writes.push_back(w);
    }
    rebuild_disc_indexes(m);
    const double plan_cooked = best_ns(disc, 0), plan_raw = best_ns(disc, 1);
    iso_close(disc);
    if (base_cooked < 0 || base_raw < 0 || plan_cooked < 0 || plan_raw < 0) return 1;

    std::printf("sector reads, %u sectors, best of 5 (load %s)\n", kSectors, load_average().c_str());
    std::printf("  cooked: %.0f ns without a plan, %.0f ns with 10,000 writes (+%.0f ns)\n", base_cooked, plan_cooked,
                plan_cooked - base_cooked);
    std::printf("  raw:    %.0f ns without a plan, %.0f ns with 10,000 writes (+%.0f ns)\n", base_raw, plan_raw,
                plan_raw - base_raw);
    const bool ok = plan_cooked - base_cooked <= 1000 && plan_raw - base_raw <= 1000;
    if (!ok) std::printf("  over the target of 1 us per sector\n");
    return ok ? 0 : 1;
}
