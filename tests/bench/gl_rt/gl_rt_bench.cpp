// gl_rt_bench.cpp - what recording one busy frame costs the emulation
// thread: 2,730 triangles (textured, shaded textured, gouraud and flat) with
// their state changes, written through the recording table into a 32 MiB
// ring whose render thread only consumes them.
#include <chrono>
#include <cstdio>

#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_render_thread.h"


// Ignoring each record leaves the render thread almost nothing to do, so the time measured is that
// of recording, not drawing.
static void consume(void*, const RtRecordHeader*, const void*) {}
// With no GL calls in consume, the render thread needs no context made current.
static void no_context(void*, int32_t) {}

// Each of the 910 passes draws three triangles, 2,730 in all; the third alternates between flat
// and gouraud, 455 of each.
static void frame(const GpuRenderBackend& b)
{
    b.set_draw_area(0, 0, 319, 239);
    b.fill_rect(0, 0, 320, 240, 0);
    for (int i = 0; i < 910; ++i) {
        // Scatters the triangles: i = 10 gives x = 370 % 300 = 70 and y = 530 % 220 = 90. The pair
        // first repeats after 3,300 steps, so no two passes share a position.
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        b.set_semi_transparency(i & 1, i & 3);
        b.draw_textured_triangle(x, y, 0, 0, x + 24, y, 32, 0, x, y + 20, 0, 32, 0, 500, 10);
        b.draw_shaded_textured_triangle(x + 24, y, 32, 0, 0x808080, x, y + 20, 0, 32, 0x606060, x + 24, y + 20, 32,
                                        32, 0x404040, 0, 500, 10, 0);
        if (i & 1) b.draw_gouraud_triangle(x, y, 0x001F, x + 20, y + 4, 0x03E0, x + 6, y + 18, 0x7C00);
        else b.draw_flat_triangle(x, y, x + 20, y + 4, x + 6, y + 18, 0x1234);
    }
}

int main()
{
    static uint16_t vram[GL_VRAM_W * GL_VRAM_H];
    GL_BACKEND.init(vram);
    RtConfig cfg{};
    cfg.ring_bytes = 33554432;
    cfg.frames_in_flight = 2;
    cfg.exec = consume;
    cfg.make_current = no_context;
    if (!rt_start(&cfg)) {
        std::printf("ring did not start\n");
        return 1;
    }
    // Set only once the ring has started, and cleared again before rt_stop.
    s_rth_on = 1;
    rth_mirrors_seed(1);
    const int frames = 500;
    for (int i = 0; i < 20; ++i) {   // warm-up
        frame(GL_RT_BACKEND);
        rt_frame_end();
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Any wait inside rt_frame_end counts towards the frame's time.
        frame(GL_RT_BACKEND);
        rt_frame_end();
    }
    // Read before rt_stop, which keeps the shutdown out of the mean.
    const auto t1 = std::chrono::steady_clock::now();
    s_rth_on = 0;
    rt_stop();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    const bool ok = ms <= 1.0;
    std::printf("recording a 2,730-triangle frame: %.3f ms (target 1)%s\n", ms, ok ? "" : "  MISSED");
    return ok ? 0 : 1;
}
