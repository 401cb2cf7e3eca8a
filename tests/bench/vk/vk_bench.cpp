// vk_bench.cpp - the Vulkan backend on lavapipe's offscreen device: the whole
// VRAM through both copies, queued and flushed into the raw mirror and the
// scaled image (conversion, two stencil passes), the scaled image packed into
// the raw mirror, and the raw mirror read back into the CPU copy. Targets per
// round trip in a release build: 10 ms at 1x, 40 ms at 4x (the OpenGL
// bench's); the program exits with 1 when a mean is above its target.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "vk_internal.h"

using namespace vkr;

namespace {

double g_mean_ms[5];     // by scale, of the last run
bool g_round_trip_ran;   // the round trip was among the benchmarks run

double process_cpu_ms(void)
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The renderer at a scale, its status lines kept off the bench output.
bool bring_up(int32_t scale)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    gr_set_backend(GR_KIND_VULKAN);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    const bool ok = vk_renderer_init_offscreen(640, 480) == 1 && s_scale == scale;
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return ok;
}

void BM_VramRoundTrip(benchmark::State& state)
{
    const int32_t scale = static_cast<int32_t>(state.range(0));
    if (!bring_up(scale)) {
        state.SkipWithError("no Vulkan device at this scale");
        vk_renderer_shutdown();
        return;
    }
    uint16_t* vram = gpu_get_vram();
    std::mt19937 rng(7);
    for (size_t i = 0; i < 1024u * 512u; i++) vram[i] = static_cast<uint16_t>(rng());
    vk_renderer_sync_cpu();
    int64_t trips = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        vk_pack_dirty_add(0, 0, 1023, 511);
        s_gpu_dirty = 1;
        vk_readback();   // packs, then reads back
        benchmark::DoNotOptimize(vram[12345]);
        trips++;
    }
    const double cpu_ms = process_cpu_ms() - cpu0;
    if (s_device_lost) state.SkipWithError("device lost");
    vk_renderer_shutdown();
    state.SetItemsProcessed(trips);
    state.counters["cpu_ms"] = trips > 0 ? cpu_ms / static_cast<double>(trips) : 0.0;
    state.SetLabel(std::to_string(scale) + "x");
}
BENCHMARK(BM_VramRoundTrip)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the mean real time of each run for the target check.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.benchmark_name().find("VramRoundTrip") == std::string::npos) continue;
            g_round_trip_ran = true;
            const int32_t scale = r.benchmark_name().find("/4/") != std::string::npos ? 4 : 1;
            if (r.iterations > 0 && !r.error_occurred) g_mean_ms[scale] = r.GetAdjustedRealTime();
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
    bool ok = true;
    const struct {
        int32_t scale;
        double target_ms;
    } targets[] = {{1, 10.0}, {4, 40.0}};
    for (const auto& t : targets) {
        if (!g_round_trip_ran) break;
        const double ms = g_mean_ms[t.scale];
        if (ms <= 0.0) {
            std::fprintf(stderr, "bench_vk: no measurement at %dx\n", t.scale);
            ok = false;
            continue;
        }
        std::fprintf(stderr, "bench_vk: %.2f ms per VRAM upload, pack and read-back at %dx (target %.0f ms)\n", ms,
                     t.scale, t.target_ms);
        ok = ok && ms <= t.target_ms;
    }
    return ok ? 0 : 1;
}
