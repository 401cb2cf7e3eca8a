// passes_bench.cpp - throughput of the render-command ring (64-byte records
// through a trivial executor, the producer blocking whenever the render
// thread falls behind), and the cost of one camera fit of two 5,000-triangle
// frames and of placing their 15,000 vertices. Targets: at least 5 million
// records/s, a fit within 2 ms, a placement within 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_framegen.h"
#include "psx_render_thread.h"

namespace {

uint64_t s_executed;

void trivial_exec(void*, const RtRecordHeader* h, const void*) { s_executed += h->size; }
void no_ctx(void*, int32_t) {}

void BM_RingRecords64(benchmark::State& state)
{
    RtConfig cfg{32u << 20, 2, trivial_exec, no_ctx, nullptr, nullptr};
    if (!rt_start(&cfg)) {
        state.SkipWithError("the render thread did not start");
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4096; i++) {
            void* p = rt_cmd_begin(1, 0, 48);   // 48 + 16 = one 64-byte record
            std::memset(p, i, 48);
            rt_cmd_commit();
        }
        n += 4096;
    }
    rt_drain();   // the consumer's share counts too
    rt_stop();
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_RingRecords64)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two frames of one 5,000-triangle mesh (51 x 51 points, two triangles per
// cell, depths 300 to 340): a turn of 0.05 rad and a small shift of the
// camera, a 10 x 10-point patch moving on its own, and in every 40th
// triangle a vertex without a projection source.
struct Frames {
    FgPrimList a{}, b{};
    std::vector<FgVertexPlace> verts;
    FgCamFit fit{};
    FgCamParams prm{};
    static constexpr int SIDE = 51;
    Frames()
    {
        const double c = std::cos(0.05), s = std::sin(0.05);
        auto point = [&](int frame, int col, int row, double out[3]) {
            double x = (col - 25) * 8.0, y = (row - 25) * 6.0, z = 300 + 0.5 * col + 0.3 * row;
            if (frame == 1) {
                if (col >= 10 && col < 20 && row >= 10 && row < 20) y += 3;   // the patch's own motion
                const double rx = c * x + s * z, rz = -s * x + c * z;
                x = rx + 2;
                z = rz + 1;
            }
            out[0] = x;
            out[1] = y;
            out[2] = z;
        };
        for (int frame = 0; frame < 2; frame++) {
            int tri = 0;
            for (int row = 0; row + 1 < SIDE; row++)
                for (int col = 0; col + 1 < SIDE; col++)
                    for (int half = 0; half < 2; half++, tri++) {
                        const int cols[2][3] = {{col, col + 1, col}, {col + 1, col + 1, col}};
                        const int rows[2][3] = {{row, row, row + 1}, {row, row + 1, row + 1}};
                        FgPrim p{};
                        p.view_key = 0x1234;
                        p.rect[2] = 320;
                        p.rect[3] = 240;
                        for (int v = 0; v < 3; v++) {
                            double q[3];
                            point(frame, cols[half][v], rows[half][v], q);
                            p.src[v] = frame == 1 && v == 2 && tri % 40 == 0
                                           ? 0
                                           : static_cast<uint32_t>(1 + rows[half][v] * SIDE + cols[half][v]);
                            p.vx[v] = static_cast<float>(q[0]);
                            p.vy[v] = static_cast<float>(q[1]);
                            p.vz[v] = static_cast<float>(q[2]);
                            p.h[v] = 256;
                            p.sx[v] = static_cast<float>(q[0] * 256 / q[2] + 160);
                            p.sy[v] = static_cast<float>(q[1] * 256 / q[2] + 120);
                        }
                        fg_prims_add(frame ? &b : &a, &p);
                    }
        }
        verts.resize(3 * b.count);
        fg_cam_defaults(&prm);
    }
    ~Frames()
    {
        fg_prims_free(&a);
        fg_prims_free(&b);
    }
};

void BM_CamFit5000(benchmark::State& state)
{
    Frames f;
    for (auto _ : state) benchmark::DoNotOptimize(fg_cam_fit(&f.a, &f.b, &f.prm, &f.fit, f.verts.data()));
    if (!f.fit.ok) state.SkipWithError(f.fit.message ? f.fit.message : "the fit failed");
    state.counters["inferred"] = f.fit.inferred;
    state.counters["own_motion"] = f.fit.own_motion;
}
BENCHMARK(BM_CamFit5000)->Unit(benchmark::kMillisecond);

void BM_CamPlace15000(benchmark::State& state)
{
    Frames f;
    if (!fg_cam_fit(&f.a, &f.b, &f.prm, &f.fit, f.verts.data())) {
        state.SkipWithError("the fit failed");
        return;
    }
    std::vector<float> x(3 * f.b.count), y(3 * f.b.count);
    float gaps[16];
    for (auto _ : state) {
        fg_cam_place(&f.b, &f.fit, f.verts.data(), 0.5, x.data(), y.data(), gaps);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["vertices"] = static_cast<double>(x.size());
}
BENCHMARK(BM_CamPlace15000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
