// fg_place_test.cpp - vertex placement of a generated frame on hand-built
// fits: the unchanged cases, the near plane, the depth clamp, edge snapping,
// averaging of shared inferred vertices, small views held, edge gaps.
#include <gtest/gtest.h>

#include <vector>

#include "psx_framegen.h"

namespace {

// Vertices at depth 100 with projection distance 100: a view-space unit is a
// screen unit, so offsets read directly.
struct Scene {
    FgPrimList list{};
    std::vector<FgVertexPlace> vp;
    FgCamFit fit{};
    Scene()
    {
        fit.ok = 1;
        fit.view_count = 1;
        fit.views[0].q[0] = 1;
        fit.views[0].ok = 1;
        fit.views[0].rect[2] = fit.views[0].rect[3] = 100;
    }
    ~Scene() { fg_prims_free(&list); }
    // Adds a triangle; returns the index of its first vertex.
    uint32_t tri(const float xyz[3][3], uint32_t view_key = 7)
    {
        FgPrim p{};
        p.view_key = view_key;
        for (int v = 0; v < 3; v++) {
            p.vx[v] = xyz[v][0];
            p.vy[v] = xyz[v][1];
            p.vz[v] = xyz[v][2];
            p.h[v] = 100;
            p.sx[v] = xyz[v][2] >= 1 ? xyz[v][0] * 100 / xyz[v][2] : xyz[v][0];
            p.sy[v] = xyz[v][2] >= 1 ? xyz[v][1] * 100 / xyz[v][2] : xyz[v][1];
            vp.push_back(FgVertexPlace{0, -1, 0, 0, 0, 0});
        }
        fg_prims_add(&list, &p);
        return 3 * (list.count - 1);
    }
    void own(uint32_t i, float ex, float ey, float ez) { vp[i] = FgVertexPlace{FG_V_OWN, 0, 1, ex, ey, ez}; }
    void camera(uint32_t i, int8_t view = 0) { vp[i] = FgVertexPlace{FG_V_CAMERA, view, 1, 0, 0, 0}; }
    void inferred(uint32_t i) { vp[i] = FgVertexPlace{FG_V_INFERRED, 0, 0, 0, 0, 0}; }
    void place(double t, float* gaps = nullptr)
    {
        x.assign(3 * list.count, -1);
        y.assign(3 * list.count, -1);
        fg_cam_place(&list, &fit, vp.data(), t, x.data(), y.data(), gaps);
    }
    std::vector<float> x, y;
};

TEST(FgPlace, UnchangedAtPhaseOneOrWithoutAFit)
{
    Scene s;
    s.fit.views[0].t[0] = 2;
    const float tri[3][3] = {{10, 10, 100}, {20, 10, 100}, {10, 20, 100}};
    const uint32_t i = s.tri(tri);
    for (int v = 0; v < 3; v++) s.camera(i + v);
    s.place(1.0);
    EXPECT_FLOAT_EQ(s.x[0], 10);
    s.fit.ok = 0;
    s.place(0.5);
    EXPECT_FLOAT_EQ(s.x[0], 10);
    s.fit.ok = 1;
    s.place(0.5);
    EXPECT_FLOAT_EQ(s.x[0], 9) << "halfway back along T = (2, 0, 0)";
    s.place(-3);
    EXPECT_FLOAT_EQ(s.x[0], 8) << "a negative phase counts as 0";
}

TEST(FgPlace, NearPlaneAndDepthClamp)
{
    Scene s;
    s.fit.views[0].t[0] = 2;
    const float tri[3][3] = {{10, 10, 0.5f}, {10, 0, 20}, {30, 30, 100}};
    const uint32_t i = s.tri(tri);
    s.camera(i);                // z < 1: no projection to move
    s.own(i + 1, 10, 0, 1);     // comes from depth 1: at t = 0.5 depth 10.5, clamped to 16
    s.place(0.5);
    EXPECT_FLOAT_EQ(s.x[i], 10) << "z < 1 keeps its position";
    EXPECT_FLOAT_EQ(s.x[i + 1], 50 + 12.5f) << "10 x 100 / 16 - 10 x 100 / 20";
    EXPECT_EQ(s.fit.depth_clamped, 1);
    EXPECT_FLOAT_EQ(s.x[i + 2], 30) << "unplaced";
}

TEST(FgPlace, InferredVertexSnapsOntoANearbyEdge)
{
    const struct {
        float dist;
        float want_dx;
    } cases[] = {{0.5f, 3}, {0.8f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dist);
        Scene s;
        const float placed[3][3] = {{0, 0, 100}, {10, 0, 100}, {0, 50, 100}};
        const uint32_t a = s.tri(placed);
        s.own(a, 4, 0, 100);        // offset +2 at t = 0.5
        s.own(a + 1, 18, 0, 100);   // offset +4
        s.own(a + 2, 0, 50, 100);   // still
        const float lone[3][3] = {{5, c.dist, 100}, {200, 200, 100}, {210, 200, 100}};
        const uint32_t v = s.tri(lone);
        s.inferred(v);
        s.place(0.5);
        EXPECT_FLOAT_EQ(s.x[v] - 5, c.want_dx) << "the mean of the edge's two offsets, or nothing";
    }
}

TEST(FgPlace, SharedInferredVertexTakesTheMeanOfItsTriangles)
{
    Scene s;
    const float t1[3][3] = {{0, 0, 100}, {10, 0, 100}, {50, 50, 100}};
    const float t2[3][3] = {{0, 20, 100}, {10, 20, 100}, {50, 50, 100}};
    const uint32_t a = s.tri(t1), b = s.tri(t2);
    s.own(a, 2, 0, 100);        // offsets +1, +1: mean 1
    s.own(a + 1, 12, 0, 100);
    s.own(b, 6, 20, 100);       // offsets +3, +3: mean 3
    s.own(b + 1, 16, 20, 100);
    s.inferred(a + 2);
    s.inferred(b + 2);
    s.place(0.5);
    EXPECT_FLOAT_EQ(s.x[a + 2], 52);
    EXPECT_FLOAT_EQ(s.x[b + 2], 52);
}

TEST(FgPlace, SmallViewHeldAndEdgeGaps)
{
    Scene s;
    s.fit.view_count = 2;
    s.fit.views[1] = s.fit.views[0];
    s.fit.views[1].rect[2] = 10;   // 10 % of the first view's area
    s.fit.views[0].t[0] = s.fit.views[1].t[0] = 2;
    const float tri[3][3] = {{0, 50, 100}, {50, 50, 100}, {5, 5, 100}};
    const uint32_t i = s.tri(tri);
    s.own(i, 6, 50, 100);   // at the left edge, moving 3 right at t = 0.5
    s.camera(i + 1);
    s.camera(i + 2, 1);
    float gaps[16];
    s.place(0.5, gaps);
    EXPECT_FLOAT_EQ(s.x[i + 1], 49);
    EXPECT_FLOAT_EQ(s.x[i + 2], 5) << "a view of 10 % of the largest does not move";
    EXPECT_FLOAT_EQ(gaps[0], 3) << "left gap of view 0";
    EXPECT_FLOAT_EQ(gaps[1], 0);
    EXPECT_FLOAT_EQ(gaps[4 + 0], 0) << "the held view opens no gap";
}

}  // namespace
