// gl_bench.cpp - the OpenGL backend on a hidden offscreen window, on
// llvmpipe:
//  - the whole VRAM through both copies: queued and flushed into the
//    staging, raw and scaled surfaces (conversion, two stencil passes), the
//    scaled surface packed into the raw one, and the raw one read back into
//    the CPU copy. Targets per round trip in a release build: 10 ms at 1x,
//    40 ms at 4x; the program exits with 1 when a mean is above its target.
//  - drawing: the software bench's 320 x 240 frame (bench_frame.h) at 1x and
//    4x, each frame's batches drawn and finished, with the draw calls the
//    backend issued per frame (counter draws_per_frame). Reported, no target.
//  - the surfaces beside the VRAM surface as a present reads them: the
//    high-resolution window's tile at 8x looked up and blitted to the window
//    (target 16 ms), a 428-column native-wide surface at 4x with its centre
//    composed and blitted (target 10 ms).
//  - a recorded guest run (psx-harness --record-calls, the file named by
//    BENCH_GL_CALLS; skipped without it) replayed at 1x and 4x: the draw
//    calls per guest frame, mean and most. Target: at most 16 on average at
//    1x; the program exits with 1 above it.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <cstring>
#include <ctime>
#include <random>

#include "gl_internal.h"
#include "gl_bench_bring_up.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "bench_frame.h"
#include "harness_calls.h"

namespace {

double g_mean_ms[5];   // by scale, of the last run
bool g_round_trip_ran;  // the round trip was among the benchmarks run (not filtered out)
double g_recorded_draws_1x = -1.0;   // mean draw calls per guest frame of the recording at 1x; -1 = not run

// CPU time of the whole process (llvmpipe's threads included), in ms: on a
// loaded machine it says more about the cost than the wall clock does.
double process_cpu_ms(void)
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}


// Every draw call the backend issues, counted.
PFNGLDRAWARRAYSPROC g_real_draw;
int64_t g_draws;
void counting_draw(GLenum mode, GLint first, GLsizei count)
{
    g_draws++;
    g_real_draw(mode, first, count);
}

// A hidden window with the renderer brought up at scale; null (and the
// state skipped) when that cannot be had.
SDL_Window* open_renderer(benchmark::State& state, int32_t scale)
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w = SDL_CreateWindow("bench", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr || !bench_gl_bring_up(w, scale) || s_hr_scale != scale) {
        state.SkipWithError(w == nullptr ? SDL_GetError() : "bring-up failed at this scale");
        if (w != nullptr) gl_renderer_shutdown(), SDL_DestroyWindow(w);
        SDL_Quit();
        return nullptr;
    }
    return w;
}

void close_renderer(SDL_Window* w)
{
    gl_renderer_shutdown();
    SDL_DestroyWindow(w);
    SDL_Quit();
}

void BM_VramRoundTrip(benchmark::State& state)
{
    const int32_t scale = static_cast<int32_t>(state.range(0));
    SDL_Window* w = open_renderer(state, scale);
    if (w == nullptr) return;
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
    close_renderer(w);
    state.SetItemsProcessed(trips);
    state.counters["cpu_ms"] = trips > 0 ? cpu_ms / static_cast<double>(trips) : 0.0;
    state.SetLabel(std::to_string(scale) + "x");
}
BENCHMARK(BM_VramRoundTrip)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The typical frame: drawn through the dispatch layer, the pending batches
// flushed and the GPU work finished, as at the end of a guest frame.
void BM_Frame320x240(benchmark::State& state)
{
    const int32_t scale = static_cast<int32_t>(state.range(0));
    SDL_Window* w = open_renderer(state, scale);
    if (w == nullptr) return;
    bench_frame_textures(gpu_get_vram());
    flush_uploads_if_any();
    // One frame first, untimed: llvmpipe compiles its shader variants on first use.
    bench_frame_320x240();
    flush_batches(1);
    p_glFinish();
    g_real_draw = p_glDrawArrays;
    p_glDrawArrays = counting_draw;
    g_draws = 0;
    int64_t frames = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        bench_frame_320x240();
        flush_batches(1);   // the bench's own site
        p_glFinish();
        frames++;
    }
    const double cpu_ms = process_cpu_ms() - cpu0;
    p_glDrawArrays = g_real_draw;
    if (p_glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    close_renderer(w);
    state.SetItemsProcessed(frames);
    state.counters["draws_per_frame"] = frames > 0 ? static_cast<double>(g_draws) / static_cast<double>(frames) : 0.0;
    state.counters["cpu_ms"] = frames > 0 ? cpu_ms / static_cast<double>(frames) : 0.0;
    state.SetLabel(std::to_string(scale) + "x");
}
BENCHMARK(BM_Frame320x240)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The surfaces beside the VRAM surface as a present reads them, after one
// frame drawn into them (untimed): arg 0, the high-resolution window at 8x
// (a limit of 4096 texels keeps the full surface at 1x): the displayed
// 320-column tile looked up and its 320 x 240 area blitted to the window;
// arg 1, a 428-column native-wide target at 4x: the 4:3 centre composed and
// the 428 x 240 area blitted to the window. Targets: 16 ms and 10 ms.
double g_surface_ms[2] = {-1.0, -1.0};

void BM_SurfacePresent(benchmark::State& state)
{
    const bool wide = state.range(0) == 1;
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
    if (!wide) setenv("PSX_GL_MAX_DIM", "4096", 1);
    const bool up = w != nullptr && bench_gl_bring_up(w, wide ? 4 : 8);
    unsetenv("PSX_GL_MAX_DIM");
    if (!up || (wide ? s_hr_scale != 4 : (!s_hiw || s_out_scale != 8))) {
        state.SkipWithError("bring-up failed for this surface");
        if (w != nullptr) close_renderer(w);
        else SDL_Quit();
        return;
    }
    bench_frame_textures(gpu_get_vram());
    flush_uploads_if_any();
    if (wide) {
        glb_wide_configure(428, 54);
        glb_wide_set_target(0);
    } else if (hiw_ensure(0, 320) == nullptr) {
        state.SkipWithError("no tile for the displayed columns");
        close_renderer(w);
        return;
    }
    bench_frame_320x240();
    flush_batches(1);
    hiw_flush_queue();
    p_glFinish();
    const auto present = [wide]() {
        GLuint src = 0;
        int32_t w = 0, h = 0;
        if (wide) {
            wide_blit_center(s_wide_fbo[0], 0);
            src = s_wide_fbo[0];
            w = 428 * 4;
            h = 240 * 4;
        } else {
            const HiresWindowTile* t = hiw_ensure(0, 320);
            src = t != nullptr ? t->fbo : s_hr_fbo;
            w = 320 * 8;
            h = 240 * 8;
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        p_glBlitFramebuffer(0, 0, w, h, 0, 0, 640, 480, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glFinish();
    };
    present();   // untimed: the first blit sets llvmpipe up
    for (auto _ : state) present();
    if (p_glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    close_renderer(w);
    state.SetLabel(wide ? "wide 428 columns at 4x" : "window at 8x");
}
BENCHMARK(BM_SurfacePresent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Draw calls of the frame being replayed, and the largest frame's.
struct FrameDraws {
    int64_t at_frame_start = 0, most = 0, frames = 0;
};
void on_recorded_frame(void* user)
{
    FrameDraws* d = static_cast<FrameDraws*>(user);
    flush_batches(1);   // a present at the vblank draws what is pending
    const int64_t n = g_draws - d->at_frame_start;
    if (n > d->most) d->most = n;
    d->at_frame_start = g_draws;
    d->frames++;
}

void BM_RecordedRun(benchmark::State& state)
{
    const char* path = std::getenv("BENCH_GL_CALLS");
    if (path == nullptr || path[0] == '\0') {
        state.SkipWithError("BENCH_GL_CALLS names no recording");
        return;
    }
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<HarnessCall> calls;
    std::vector<uint16_t> pixels;
    char err[256] = "";
    if (!harness_calls_parse(bytes.data(), bytes.size(), &calls, &pixels, err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    const int32_t scale = static_cast<int32_t>(state.range(0));
    SDL_Window* w = open_renderer(state, scale);
    if (w == nullptr) return;
    g_real_draw = p_glDrawArrays;
    p_glDrawArrays = counting_draw;
    FrameDraws d;
    for (auto _ : state) {
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        gl_coherence_reset();
        g_draws = 0;
        d = FrameDraws{};
        harness_calls_replay(calls, pixels, GL_BACKEND, on_recorded_frame, &d);
        flush_batches(1);
        p_glFinish();
    }
    p_glDrawArrays = g_real_draw;
    if (p_glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    close_renderer(w);
    const double mean = d.frames > 0 ? static_cast<double>(d.at_frame_start) / static_cast<double>(d.frames) : 0.0;
    if (scale == 1) g_recorded_draws_1x = mean;
    state.counters["frames"] = static_cast<double>(d.frames);
    state.counters["draws_per_frame"] = mean;
    state.counters["most_draws_in_a_frame"] = static_cast<double>(d.most);
    state.SetLabel(std::to_string(scale) + "x");
}
BENCHMARK(BM_RecordedRun)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps the mean real time of each run for the target check.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (name.find("SurfacePresent") != std::string::npos && r.iterations > 0 && !r.error_occurred)
                g_surface_ms[name.find("/1/") != std::string::npos ? 1 : 0] = r.GetAdjustedRealTime();
            if (name.find("VramRoundTrip") == std::string::npos) continue;
            g_round_trip_ran = true;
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
        if (!g_round_trip_ran) break;   // --benchmark_filter left it out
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
    const struct {
        const char* what;
        double target_ms;
    } surfaces[] = {{"window-mode present source at 8x", 16.0}, {"428-column wide present source at 4x", 10.0}};
    for (int32_t i = 0; i < 2; i++) {
        if (g_surface_ms[i] < 0.0) continue;   // filtered out or skipped
        std::fprintf(stderr, "bench_gl: %.2f ms per %s (target %.0f ms)\n", g_surface_ms[i], surfaces[i].what,
                     surfaces[i].target_ms);
        ok = ok && g_surface_ms[i] <= surfaces[i].target_ms;
    }
    if (g_recorded_draws_1x >= 0.0) {
        std::fprintf(stderr, "bench_gl: %.2f draw calls per guest frame of the recorded run at 1x (target 16)\n",
                     g_recorded_draws_1x);
        ok = ok && g_recorded_draws_1x <= 16.0;
    }
    return ok ? 0 : 1;
}
