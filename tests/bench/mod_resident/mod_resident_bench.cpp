// mod_resident_bench.cpp - what a resident pack costs: loading a 64 MiB
// cache file (32 files of 2 MiB, every blob digest checked) from a warm page
// cache, and recording one resident read event.
//
// The pack is published once, read once to warm the cache, then loaded 5
// times; the best load and the mean event cost over 10 million events are
// printed with the machine's load. Exits 1 when a load takes more than
// 300 ms or an event more than 50 ns. Wall-clock figures: run it on a quiet
// machine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "mods/mod_resident.h"
#include "psx_mod_api.h"

using namespace VandroselV4;

static std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

int main()
{
    disc_fixture::TempDir dir;
    PSXResidentPack pack;
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = 32;
    constexpr uint32_t kFileBytes = 2u << 20;
    std::vector<uint8_t> bytes(kFileBytes);
    for (uint32_t f = 0; f < 32; f++) {
        for (uint32_t i = 0; i < kFileBytes; i++) bytes[i] = static_cast<uint8_t>(i * 7 + f * 13 + (i >> 11));
        pack.files.push_back({1000 + f * 1024, kFileBytes, kFileBytes, 1, resident::add_blob(sink, bytes.data(), kFileBytes)});
    }
    resident::index_lba(pack);
    PSXResidentDigest key{};
    key.fill(0x5A);
    const auto path = dir / "bench.pack";
    resident::publish(path, pack, key);
    if (resident::load(path, key, 32) == nullptr) return 1;   // warms the page cache

    double best_ms = 1e30;
    for (int run = 0; run < 5; run++) {
        const auto t0 = std::chrono::steady_clock::now();
        auto loaded = resident::load(path, key, 32);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (loaded == nullptr) return 1;
        if (ms < best_ms) best_ms = ms;
    }

    constexpr uint32_t kEvents = 10000000;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kEvents; i++) psx_resident_record("read", static_cast<int32_t>(i & 31), i, 2048, i & 1);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kEvents;

    std::printf("resident packs (load %s)\n", load_average().c_str());
    std::printf("  64 MiB pack from a warm cache: %.1f ms (best of 5; target 300 ms)\n", best_ms);
    std::printf("  psx_resident_record: %.1f ns per event (target 50 ns)\n", ns);
    return best_ms <= 300.0 && ns <= 50.0 ? 0 : 1;
}
