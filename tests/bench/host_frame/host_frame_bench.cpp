// host_frame_bench.cpp - the host frame's own cost and the pacer's accuracy.
//
// 1. 10,000 headless host frames back to back: the mean time of one is the
//    frame's overhead (no guest runs, no renderer presents). Target 0.2 ms.
// 2. 120 frames paced at 1000/59.94 ms on the real clock: the mean period
//    must be 16.683 ms +- 0.3 ms.
// Prints both figures; exits 1 when a target is missed.
#include <cstdio>

#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "platform/plat_time.h"
#include "psx_host_frame.h"
#include "startup/host_paths.h"

int main()
{
    g_headless = true;
    host_frame_reset();
    sdl_vblank_present();   // the host fiber is created on the first frame
    constexpr int k_frames = 10000;
    const uint64_t t0 = plat_time_ns();
    for (int i = 0; i < k_frames; i++) sdl_vblank_present();
    const double overhead_ms = static_cast<double>(plat_time_ns() - t0) / 1e6 / k_frames;

    constexpr int k_paced = 120;
    const double period_ms = 1000.0 / 59.94;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, period_ms);   // takes the grid
    const uint64_t p0 = plat_time_ns();
    for (int i = 0; i < k_paced; i++) frame_pacer_wait(&deadline, period_ms);
    const double paced_ms = static_cast<double>(plat_time_ns() - p0) / 1e6 / k_paced;

    const bool overhead_ok = overhead_ms < 0.2;
    const bool paced_ok = paced_ms > period_ms - 0.3 && paced_ms < period_ms + 0.3;
    std::printf("host frame overhead: %.4f ms/frame over %d headless frames (target < 0.2) %s\n", overhead_ms, k_frames,
                overhead_ok ? "ok" : "MISSED");
    std::printf("paced period: %.4f ms/frame over %d frames (target %.3f +- 0.3) %s\n", paced_ms, k_paced, period_ms,
                paced_ok ? "ok" : "MISSED");
    return overhead_ok && paced_ok ? 0 : 1;
}
