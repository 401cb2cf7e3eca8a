// launcher_idle_bench.cpp - the launcher view loop's start and its idle
// frame on SDL's offscreen driver and llvmpipe (label "bench"; exit 1 when a
// target is missed, 77 when no OpenGL window can be had).
//
//   The real loop (launcher_backend_run) runs the PlayStation profile's
//   dashboard in a 1100 x 880 window with the shipped fonts. Figures:
//   - start: from the call of launcher_backend_run to the moment the second
//     frame is drawn, so the first frame has been swapped (an upper bound of
//     the time to the first swap). Target: at most 400 ms.
//   - idle frame: frames 60 to 300 with no input, the CPU time of the
//     loop's own thread per frame. Target: at most 8 ms. llvmpipe
//     rasterises on worker threads of its own, which stand in for the
//     graphics card; the whole process's CPU per frame is printed beside it.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

namespace {

double clock_ms(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr int kWarmFrames = 60;
constexpr int kTimedFrames = 240;

struct Probe {
    int    frame = 0;
    double start_wall = 0, second_frame_wall = -1;
    double thread0 = 0, process0 = 0, wall0 = 0;
    double thread1 = 0, process1 = 0, wall1 = 0;
};

void on_frame(LauncherPlatform*, LauncherModel* m, void* user)
{
    auto* p = static_cast<Probe*>(user);
    const int f = p->frame++;
    if (f == 1) p->second_frame_wall = clock_ms(CLOCK_MONOTONIC);
    if (f == kWarmFrames) {
        p->thread0 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
        p->process0 = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
        p->wall0 = clock_ms(CLOCK_MONOTONIC);
    }
    if (f == kWarmFrames + kTimedFrames) {
        p->thread1 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
        p->process1 = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
        p->wall1 = clock_ms(CLOCK_MONOTONIC);
        m->exit_action = LAUNCHER_EXIT_CLOSE;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 77;
    const std::string base = std::string(argv[1]) + "/";   // the build's bin folder: the shipped fonts
    launcher_platform_set_quit_sdl(false);
    LauncherPlatform platform;
    if (launcher_platform_open(&platform, "idle bench", 1100, 880) != 1) {
        std::fprintf(stderr, "bench: no OpenGL window: %s\n", SDL_GetError());
        return 77;
    }
    MorvexLauncherCGameInfo info{};
    info.title = "Idle Bench";
    info.platform_name = "Sony PlayStation";
    info.platform_id = "psx";
    info.media_noun = "Disc";
    info.bios_supported = 1;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &info, nullptr);
    const LauncherTheme theme = launcher_theme_for("psx");
    launcher_asset_set_base(base.c_str());

    Probe probe;
    launcher_view_loop_set_frame_hook(on_frame, &probe);
    probe.start_wall = clock_ms(CLOCK_MONOTONIC);
    launcher_backend_run(&platform, &model, &theme);
    launcher_view_loop_set_frame_hook(nullptr, nullptr);
    launcher_asset_set_base(nullptr);
    launcher_platform_close(&platform);
    launcher_platform_set_quit_sdl(true);
    SDL_Quit();

    if (probe.frame <= kWarmFrames + kTimedFrames) {
        std::fprintf(stderr, "bench: the loop ended after %d frames\n", probe.frame);
        return 1;
    }
    const double start_ms = probe.second_frame_wall - probe.start_wall;
    const double thread_ms = (probe.thread1 - probe.thread0) / kTimedFrames;
    const double process_ms = (probe.process1 - probe.process0) / kTimedFrames;
    const double wall_ms = (probe.wall1 - probe.wall0) / kTimedFrames;
    std::printf("launcher loop start -> first swap: at most %.1f ms (target <= 400 ms)\n", start_ms);
    std::printf("idle frame: %.2f ms CPU on the loop's thread (target <= 8 ms); whole process with llvmpipe's "
                "rasteriser threads %.2f ms; %.2f ms apart\n",
                thread_ms, process_ms, wall_ms);
    return start_ms <= 400.0 && thread_ms <= 8.0 ? 0 : 1;
}
