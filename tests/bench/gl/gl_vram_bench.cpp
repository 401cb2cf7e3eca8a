// gl_vram_bench.cpp - the whole VRAM through both copies of the OpenGL
// backend on a hidden offscreen window: queued and flushed into the staging,
// raw and scaled surfaces (conversion, two stencil passes), the scaled
// surface packed into the raw one, and the raw one read back into the CPU
// copy. Targets per round trip on llvmpipe in a release build: 10 ms at 1x,
// 40 ms at 4x; the program exits with 1 when a mean is above its target.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "gl_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace {

double g_mean_ms[5];   // by scale, of the last run

// CPU time of the whole process (llvmpipe's threads included), in ms: on a
// loaded machine it says more about the cost than the wall clock does.
double process_cpu_ms(void)
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Brings the renderer up at scale on w with its status line silenced.
bool bring_up(SDL_Window* w, int32_t scale)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    const bool ok = gl_renderer_init_context(w) == 1;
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
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w = SDL_CreateWindow("bench", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr || !bring_up(w, scale) || s_hr_scale != scale) {
        state.SkipWithError(w == nullptr ? SDL_GetError() : "bring-up failed at this scale");
        if (w != nullptr) gl_renderer_shutdown(), SDL_DestroyWindow(w);
        SDL_Quit();
        return;
    }
    uint16_t* vram = gpu_get_vram();
    std::mt19937 rng(7);
    for (size_t i = 0; i < 1024u * 512u; i++) vram[i] = static_cast<uint16_t>(rng());
    flush_uploads_if_any();
    int64_t trips = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        mark_gpu_write(0, 0, 1023, 511);
        ensure_cpu();   // packs, then reads back
        benchmark::DoNotOptimize(vram[12345]);
        trips++;
    }
    p_glFinish();
    const double cpu_ms = process_cpu_ms() - cpu0;
    if (p_glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    gl_renderer_shutdown();
    SDL_DestroyWindow(w);
    SDL_Quit();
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
            const std::string name = r.benchmark_name();
            const int32_t scale = name.find("/4/") != std::string::npos ? 4 : 1;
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
        const double ms = g_mean_ms[t.scale];
        if (ms <= 0.0) {
            std::fprintf(stderr, "bench_gl: no measurement at %dx\n", t.scale);
            ok = false;
            continue;
        }
        std::fprintf(stderr, "bench_gl: %.2f ms per VRAM upload, pack and read-back at %dx (target %.0f ms)\n", ms,
                     t.scale, t.target_ms);
        ok = ok && ms <= t.target_ms;
    }
    return ok ? 0 : 1;
}
