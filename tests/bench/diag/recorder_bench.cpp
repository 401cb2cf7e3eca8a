// recorder_bench.cpp - what the debug server's frame recorder costs per
// frame: with the display ring (one 1 MiB VRAM copy a frame) and without it
// (PSX_DISPLAY_RING=0, the history and fingerprint only). Each case runs in
// its own process, since the switch is read once. Prints one line with its
// limit; exit code 1 when it passes the limit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/frame_recorder.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_diag.h"

int main(int argc, char** argv)
{
    const bool without = argc > 1 && std::strcmp(argv[1], "--no-display-ring") == 0;
    if (without) setenv("PSX_DISPLAY_RING", "0", 1);
    static CPUState cpu;
    debug_server_set_cpu(&cpu);
    frame_recorder_rings();
    for (int i = 0; i < 200; i++) debug_server_record_frame();   // every slot's pages in
    const int frames = without ? 100000 : 2000;
    const uint64_t t0 = plat_time_ns();
    for (int i = 0; i < frames; i++) debug_server_record_frame();
    const double us = static_cast<double>(plat_time_ns() - t0) / frames / 1000.0;
    const double limit = without ? 5.0 : 150.0;
    std::printf("debug_server_record_frame %s the display ring: %.2f us (limit %.0f)\n", without ? "without" : "with",
                us, limit);
    return us <= limit ? 0 : 1;
}
