// present_bench.cpp - the cost of one 640 x 480 software present: the
// composition from VRAM into the staging pixels, the texture upload, the
// draw and the present on an SDL renderer (offscreen, Mesa's llvmpipe).
//
// 500 presents after 20 warm-up presents; the mean must stay under 1 ms.
// Prints the figure; exits 1 when the target is missed, 77 when no renderer
// can be made (no video driver).
#include <SDL3/SDL.h>

#include <cstdio>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "platform/plat_time.h"
#include "psx_devices.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_paths.h"

int main()
{
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::printf("present bench skipped: no video driver (%s)\n", SDL_GetError());
        return 77;
    }
    sdl_window = SDL_CreateWindow("present bench", 640, 480, SDL_WINDOW_HIDDEN);
    g_headless = false;
    g_swap_interval = 0;
    g_video_scale = 1;
    if (sdl_window == nullptr || ensure_sw_sdl_present() != 0) {
        std::printf("present bench skipped: no renderer (%s)\n", SDL_GetError());
        return 77;
    }
    SDL_SetRenderVSync(sdl_renderer, 0);
    gpu_init();
    gpu_write_gp1(0x08000007);   // 640 x 480 interlaced
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    uint16_t* vram = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    for (int i = 0; i < 20; ++i) host_sw_present_frame();
    constexpr int k_presents = 500;
    const uint64_t t0 = plat_time_ns();
    for (int i = 0; i < k_presents; ++i) host_sw_present_frame();
    const double ms = static_cast<double>(plat_time_ns() - t0) / 1e6 / k_presents;
    const bool ok = ms < 1.0;
    std::printf("software present %ux%u: %.4f ms/present over %d presents (target < 1) %s\n", info.width, info.height,
                ms, k_presents, ok ? "ok" : "MISSED");
    host_presenter_destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok ? 0 : 1;
}
