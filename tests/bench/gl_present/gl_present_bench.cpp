// gl_present_bench.cpp - the cost of a present on llvmpipe: a 320 x 240
// display at internal scale 4 drawn into a 1280 x 960 window (every tile
// marked before each, so none is skipped; the GPU finished after each so the
// time is the whole present's), and the skip of an unchanged display.
// Medians of 200 presents and 20,000 skips; exits with 1 when a median is
// above its target (8 ms, 0.05 ms), 77 when no OpenGL 3.3 context exists.
#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "gl_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace {

constexpr double k_present_target_ms = 8.0;
constexpr double k_skip_target_ms = 0.05;

double now_ms(void)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    if (!SDL_Init(SDL_INIT_VIDEO)) return 77;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("bench", 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr) return 77;
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_scale(4);
    gr_init(gpu_get_vram());
    gl_renderer_set_swap_interval(0);
    if (gl_renderer_init_context(w) != 1) return 77;

    const GpuRenderBackend& b = *gl_backend_get();
    b.fill_rect(0, 0, 320, 240, 0x0842);
    b.draw_flat_triangle(20, 20, 300, 60, 100, 220, 0x7C1F);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    p_glFinish();

    std::vector<double> present, skip;
    for (int i = 0; i < 200; i++) {
        present_tiles_mark_all();
        const double t0 = now_ms();
        gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
        p_glFinish();
        present.push_back(now_ms() - t0);
    }
    for (int i = 0; i < 20000; i++) {
        const double t0 = now_ms();
        gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
        skip.push_back(now_ms() - t0);
    }
    uint64_t skipped = 0;
    gl_renderer_present_probe_take(&skipped, nullptr, nullptr, nullptr);
    const double pm = median(present), sm = median(skip);
    std::printf("present 320x240 at 4x into 1280x960: median %.3f ms (target %.1f)\n", pm, k_present_target_ms);
    std::printf("skip of an unchanged display: median %.5f ms (target %.2f), %llu skipped\n", sm, k_skip_target_ms,
                static_cast<unsigned long long>(skipped));
    gl_renderer_shutdown();
    SDL_DestroyWindow(w);
    SDL_Quit();
    return (pm <= k_present_target_ms && sm <= k_skip_target_ms && skipped >= 20000) ? 0 : 1;
}
