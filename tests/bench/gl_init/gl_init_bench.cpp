// gl_init_bench.cpp - one OpenGL bring-up and shutdown at 4x on a hidden
// offscreen window: the context, the eight programs, the 4096 x 2048 scaled
// surface with its depth-stencil and scratch targets, then all of it torn
// down again. The target is at most one second per cycle on llvmpipe in a
// release build; the program exits with 1 when the mean is above it.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_gl_renderer.h"

namespace {

constexpr double TARGET_S = 1.0;
double g_mean_s;   // of the last run

void BM_BringUpAndShutdown4x(benchmark::State& state)
{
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
    if (w == nullptr) {
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    // The status lines of every cycle go nowhere; the report comes after.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    int64_t cycles = 0;
    for (auto _ : state) {
        gr_set_backend(GR_KIND_OPENGL);
        gr_set_scale(4);
        gr_init(gpu_get_vram());
        if (gl_renderer_init_context(w) != 1) {
            state.SkipWithError("bring-up failed");
            break;
        }
        gl_renderer_shutdown();
        cycles++;
    }
    std::fflush(stdout);
    if (saved_stdout >= 0) {
        dup2(saved_stdout, 1);
        close(saved_stdout);
    }
    SDL_DestroyWindow(w);
    SDL_Quit();
    state.SetItemsProcessed(cycles);
}
BENCHMARK(BM_BringUpAndShutdown4x)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the mean real time of each run for the target check.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) g_mean_s = r.GetAdjustedRealTime() / 1000.0;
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
    if (g_mean_s <= 0.0) {
        std::fprintf(stderr, "bench_gl_init: no measurement\n");
        return 1;
    }
    std::fprintf(stderr, "bench_gl_init: %.3f s per bring-up and shutdown at 4x (target %.1f s)\n", g_mean_s,
                 TARGET_S);
    return g_mean_s <= TARGET_S ? 0 : 1;
}
