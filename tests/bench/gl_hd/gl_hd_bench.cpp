// gl_hd_bench.cpp - HD-texture cache lookups with every entry live: a
// working set of 256 images (a scene's worth) found again and again, mostly
// through their hints, against a miss, which searches all 4,096 entries.
// The entries carry made-up texture names: a lookup never touches GL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl_internal.h"

namespace {

double g_ns[2];   // per lookup: the working set, a miss
constexpr int32_t kWorkingSet = 256;

uint64_t id_a(int32_t i) { return 0x1000u + static_cast<uint64_t>(i) * 0x9E37u; }

void fill_cache(void)
{
    for (int32_t i = 0; i < GL_HD_CACHE_ENTRIES; i++) {
        s_hd_gl_cache[i] = GlHdCacheEntry{7, id_a(i), static_cast<uint64_t>(i + 1), static_cast<GLuint>(i + 1), 4, 1, 1};
        s_hd_gl_hint[hd_gl_hint_index(id_a(i), 7)] = static_cast<int16_t>(i + 1);
    }
}

void BM_HdCacheLookup(benchmark::State& state)
{
    const bool miss = state.range(0) != 0;
    fill_cache();
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kWorkingSet; i++)
            found += hd_gl_find(miss ? ~id_a(i) : id_a(i * (GL_HD_CACHE_ENTRIES / kWorkingSet)), 7) >= 0;
    }
    benchmark::DoNotOptimize(found);
    const int64_t lookups = static_cast<int64_t>(state.iterations()) * kWorkingSet;
    state.counters["ns_per_lookup"] =
        benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (found != (miss ? 0 : lookups)) state.SkipWithError("a lookup answered wrongly");
}
BENCHMARK(BM_HdCacheLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const bool searched = r.benchmark_name().find("/1") != std::string::npos;   // the miss
            auto it = r.counters.find("ns_per_lookup");
            if (it != r.counters.end() && !r.error_occurred) g_ns[searched ? 1 : 0] = it->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_ns[0] <= 0.0 || g_ns[1] <= 0.0) {
        std::fprintf(stderr, "bench_gl_hd: a lookup was not measured\n");
        return 1;
    }
    std::fprintf(stderr, "bench_gl_hd: %.1f ns per lookup of a 256-image working set, %.1f ns per miss searching "
                         "4,096 entries (target: at most a tenth)\n",
                 g_ns[0], g_ns[1]);
    return g_ns[0] * 10.0 <= g_ns[1] ? 0 : 1;
}
