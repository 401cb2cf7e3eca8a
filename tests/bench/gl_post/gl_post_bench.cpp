// gl_post_bench.cpp - the picture features the frame loop drives, timed on a
// hidden offscreen window on llvmpipe. Targets (the program exits with 1
// when one is missed):
//  - bloom over a 1280 x 960 window: at most 6 ms per run (mean of 60, GPU
//    work finished), and no blit the size of the whole picture;
//  - blended presents at 120 per second from 60: 95 % of them start within
//    0.5 ms of their due time (two seconds of presents);
//  - the live switch 4x -> 2x and back with a 320 x 240 display: at most
//    100 ms per step (mean of 10), with the switch's own timing line.
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gl_internal.h"
#include "gl_bench_bring_up.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_frame_interp.h"

namespace {


double ms_since(uint64_t t0)
{
    return static_cast<double>(SDL_GetPerformanceCounter() - t0) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

PFNGLBLITFRAMEBUFFERPROC g_real_blit;
int32_t g_full_w, g_full_h, g_full_blits;
void APIENTRY counting_blit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                            GLbitfield mask, GLenum filter)
{
    if ((mask & GL_COLOR_BUFFER_BIT) && dx1 - dx0 == g_full_w && dy1 - dy0 == g_full_h) g_full_blits++;
    g_real_blit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

bool bloom_bench(SDL_Window* w)
{
    SDL_SetWindowSize(w, 1280, 960);
    if (!bench_gl_bring_up(w, 2)) return false;
    gl_renderer_set_bloom(1.0f);
    g_full_w = 1280;
    g_full_h = 960;
    g_real_blit = p_glBlitFramebuffer;
    p_glBlitFramebuffer = counting_blit;
    double total = 0.0;
    const int runs = 60;
    for (int i = 0; i < runs + 5; ++i) {
        postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
        p_glFinish();
        const uint64_t t0 = SDL_GetPerformanceCounter();
        postfx_present(1, 1, 0, 0, 1280, 960);
        p_glFinish();
        if (i >= 5) total += ms_since(t0);   // the first runs compile the passes
    }
    p_glBlitFramebuffer = g_real_blit;
    gl_renderer_set_bloom(0.0f);
    gl_renderer_shutdown();
    const double mean = total / runs;
    const bool ok = mean <= 6.0 && g_full_blits == 0;
    std::printf("bloom 1280x960: %.2f ms per run (target 6), %d full-size blits (target 0)%s\n", mean, g_full_blits,
                ok ? "" : "  MISSED");
    return ok;
}

bool pacing_bench(SDL_Window* w)
{
    SDL_SetWindowSize(w, 640, 480);
    if (!bench_gl_bring_up(w, 1)) return false;
    SDL_GL_SetSwapInterval(0);
    std::fflush(stdout);
    gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
    interp_capture(s_hr_fbo, 0, 0, 320, 240, 0, 0, 0, 0, 0, 1);
    const uint64_t freq = SDL_GetPerformanceFrequency();
    FrameInterpSchedule sched{};
    std::vector<double> late_ms;
    for (int frame = 0; frame < 120; ++frame) {
        if (!frame_interpolation_schedule_begin(&sched, SDL_GetPerformanceCounter(), freq, 60.0, 120.0)) break;
        uint64_t due = 0;
        float weight = 0.0f;
        while (frame_interpolation_schedule_next(&sched, SDL_GetPerformanceCounter(), &due, &weight)) {
            interp_wait_until(due);
            late_ms.push_back(static_cast<double>(SDL_GetPerformanceCounter() - due) * 1000.0 / freq);
            interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], weight, 0);
        }
        interp_wait_until(frame_interpolation_schedule_end(&sched));
    }
    gl_renderer_set_interpolation(0, 120.0, 0.0, 0.0, 0);
    gl_renderer_shutdown();
    size_t on_time = 0;
    for (double l : late_ms) on_time += std::fabs(l) <= 0.5;
    const double share = late_ms.empty() ? 0.0 : static_cast<double>(on_time) / static_cast<double>(late_ms.size());
    const bool ok = share >= 0.95;
    std::printf("paced presents: %zu of %zu (%.1f %%) within 0.5 ms of due (target 95 %%)%s\n", on_time, late_ms.size(),
                share * 100.0, ok ? "" : "  MISSED");
    return ok;
}

bool switch_bench(SDL_Window* w)
{
    SDL_SetWindowSize(w, 640, 480);
    s_dyn_on = 1;
    if (!bench_gl_bring_up(w, 4)) return false;
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);
    gpu_write_gp1(0x07000000 | (0x100u << 10) | 0x010u);
    gpu_write_gp1(0x08000001);
    // Double buffering: the display shows one 320 x 240 page, the game draws the other.
    s_area_x1 = 0;
    s_area_y1 = 240;
    s_area_x2 = 319;
    s_area_y2 = 479;
    flush_uploads_if_any();
    setenv("PSX_DYNRES_TIMING", "1", 1);
    dyn_stats_reset();
    double total = 0.0;
    const int steps = 10;
    for (int i = 0; i < steps; ++i) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        dyn_apply(i % 2 == 0 ? 2 : 4);
        total += ms_since(t0);
    }
    unsetenv("PSX_DYNRES_TIMING");
    s_dyn_on = 0;
    gl_renderer_shutdown();
    const double mean = total / steps;
    const bool ok = mean <= 100.0;
    std::printf("switch 4x <-> 2x, 320x240 display: %.2f ms per step (target 100)%s\n", mean, ok ? "" : "  MISSED");
    return ok;
}

}  // namespace

int main()
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::printf("SKIP: no video (%s)\n", SDL_GetError());
        return 0;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("gl post bench", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr) {
        std::printf("SKIP: no window (%s)\n", SDL_GetError());
        return 0;
    }
    bool ok = bloom_bench(w);
    ok = pacing_bench(w) && ok;
    ok = switch_bench(w) && ok;
    SDL_DestroyWindow(w);
    SDL_Quit();
    return ok ? 0 : 1;
}
