// gpu_sw_bench.cpp - fill rate of the software rasteriser at 1x: large
// flat, gouraud, textured (4-bit CLUT) and shaded textured triangles,
// semi-transparent triangles, 16 x 16 sprites, and one 320 x 240 frame of
// typical primitives (a clear, 600 small textured and shaded polygons, 200
// sprites, some lines). Pixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "bench_frame.h"

namespace {

uint16_t* bench_vram()
{
    static std::vector<uint16_t> v(1024 * 512);
    static bool ready = false;
    if (!ready) {
        bench_frame_textures(v.data());   // a 4-bit page at (640, 0), its CLUT at (0, 500)
        ready = true;
    }
    return v.data();
}

void setup(void)
{
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    gr_init(bench_vram());
    gr_set_scale(1);
    gr_set_draw_area(0, 0, 1023, 511);
}

constexpr uint32_t kPage4 = BENCH_PAGE4;

// A 256 x 256 right triangle: 32,896 pixels... (256 * 257 / 2).
constexpr int64_t kTriPixels = 256 * 257 / 2;

void BM_FlatTriangle(benchmark::State& st)
{
    setup();
    for (auto _ : st) gr_draw_flat_triangle(0, 0, 256, 0, 0, 256, 0x1234);
    st.SetItemsProcessed(st.iterations() * kTriPixels);
}
BENCHMARK(BM_FlatTriangle);

void BM_GouraudTriangle(benchmark::State& st)
{
    setup();
    for (auto _ : st) gr_draw_gouraud_triangle(0, 0, 0x001F, 256, 0, 0x03E0, 0, 256, 0x7C00);
    st.SetItemsProcessed(st.iterations() * kTriPixels);
}
BENCHMARK(BM_GouraudTriangle);

void BM_TexturedTriangle(benchmark::State& st)
{
    setup();
    for (auto _ : st) gr_draw_textured_triangle(0, 0, 0, 0, 256, 0, 255, 0, 0, 256, 0, 255, 0, 500, kPage4);
    st.SetItemsProcessed(st.iterations() * kTriPixels);
}
BENCHMARK(BM_TexturedTriangle);

void BM_ShadedTexturedTriangle(benchmark::State& st)
{
    setup();
    for (auto _ : st)
        gr_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 256, 0, 255, 0, 0x4080C0, 0, 256, 0, 255, 0xC08040, 0,
                                         500, kPage4, 0);
    st.SetItemsProcessed(st.iterations() * kTriPixels);
}
BENCHMARK(BM_ShadedTexturedTriangle);

void BM_SemiTransparentTexturedTriangle(benchmark::State& st)
{
    setup();
    gr_set_semi_transparency(1, 0);
    for (auto _ : st) gr_draw_textured_triangle(0, 0, 0, 0, 256, 0, 255, 0, 0, 256, 0, 255, 0, 500, kPage4 | 0x8000);
    gr_set_semi_transparency(0, 0);
    st.SetItemsProcessed(st.iterations() * kTriPixels);
}
BENCHMARK(BM_SemiTransparentTexturedTriangle);

void BM_Sprites16(benchmark::State& st)
{
    setup();
    for (auto _ : st)
        for (int i = 0; i < 64; ++i) gr_draw_textured_rect((i % 16) * 16, (i / 16) * 16, 16, 16, 0, 0, 0, 500, kPage4);
    st.SetItemsProcessed(st.iterations() * 64 * 256);
}
BENCHMARK(BM_Sprites16);

// One frame of a typical 3D scene at 320 x 240.
void BM_Frame320x240(benchmark::State& st)
{
    setup();
    for (auto _ : st) bench_frame_320x240();
}
BENCHMARK(BM_Frame320x240)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
