// bench_frame.h - the benches' typical 320 x 240 frame, shared by the
// software rasteriser's bench and the OpenGL renderer's so both time the
// same primitives: a clear, 300 textured and 300 shaded textured triangles
// (4-bit CLUT), 100 gouraud triangles, 200 16 x 16 sprites and 50 lines,
// all through the gr_ dispatch layer into the active backend.
#pragma once
#include <cstdint>

#include "gpu/gpu_render.h"

inline constexpr uint32_t BENCH_PAGE4 = 10;   // texture page at x 640, 4-bit
inline constexpr int32_t BENCH_CLUT_Y = 500;  // its CLUT at (0, 500)

// Writes the 4-bit page at (640, 0) and its 16-entry CLUT into vram.
inline void bench_frame_textures(uint16_t* vram)
{
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x)
            vram[y * 1024 + 640 + x] = static_cast<uint16_t>((x * 0x1357 + y * 0x2468) | 0x1111);
    for (int i = 0; i < 16; ++i) vram[BENCH_CLUT_Y * 1024 + i] = static_cast<uint16_t>(0x1000 + i * 0x421);
}

// One frame; the drawing area is set to the 320 x 240 frame first.
inline void bench_frame_320x240(void)
{
    gr_set_draw_area(0, 0, 319, 239);
    gr_fill_rect(0, 0, 320, 240, 0);
    for (int i = 0; i < 300; ++i) {
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        gr_draw_textured_triangle(x, y, 0, 0, x + 24, y, 32, 0, x, y + 20, 0, 32, 0, BENCH_CLUT_Y, BENCH_PAGE4);
        gr_draw_shaded_textured_triangle(x + 24, y, 32, 0, 0x808080, x, y + 20, 0, 32, 0x606060, x + 24, y + 20, 32,
                                         32, 0x404040, 0, BENCH_CLUT_Y, BENCH_PAGE4, 0);
    }
    for (int i = 0; i < 100; ++i) {
        const int x = (i * 71) % 300, y = (i * 29) % 220;
        gr_draw_gouraud_triangle(x, y, 0x001F, x + 20, y + 4, 0x03E0, x + 6, y + 18, 0x7C00);
    }
    for (int i = 0; i < 200; ++i)
        gr_draw_textured_rect((i * 13) % 304, (i * 31) % 224, 16, 16, 0, 0, 0, BENCH_CLUT_Y, BENCH_PAGE4);
    for (int i = 0; i < 50; ++i) gr_draw_line(i * 6, 0, 319 - i * 6, 239, 0x7FFF);
}
