// fg_camfit_test.cpp - the camera fit on synthetic point clouds: a pure
// shift, the turn limit, too few pairs, too many views, no projections,
// own-motion vertices, inferred vertices, the view transforms at the ends of
// the interval, determinism; the primitive list and the hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_framegen.h"

namespace {

constexpr float H = 256;   // projection distance

// A point in view space. Doubles keep the synthetic input exact until set_vertex rounds it to
// float, so the tight tolerances below test the fit rather than the input.
struct P3 {
    double x, y, z;
};

// A cloud of distinct points around depth 100.
std::vector<P3> cloud(int n)
{
    std::vector<P3> pts;
    // Six columns by rows of 8 units. The depth repeats every 5 points while the columns repeat
    // every 6, so the cloud is not one flat plane: i = 0 gives (-25, -20, 100), i = 7 gives (-15,
    // -12, 106).
    for (int i = 0; i < n; i++) pts.push_back({(i % 6) * 10.0 - 25, (i / 6) * 8.0 - 20, 100.0 + (i % 5) * 3});
    return pts;
}

P3 rotate_y(const P3& p, double a)
{
    // The factor of z in x is +sin(a), the element that the rotation test reads back as m[2].
    return {std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z};
}

void set_vertex(FgPrim* p, int v, uint32_t key, const P3& q)
{
    // The key ties a vertex of the older list to one of the newer list. Tests reuse a key for the
    // same point and take a fresh one to leave it without a partner.
    p->src[v] = key;
    p->vx[v] = static_cast<float>(q.x);
    p->vy[v] = static_cast<float>(q.y);
    p->vz[v] = static_cast<float>(q.z);
    p->h[v] = H;
    // Projects around the centre (160, 120) of the 320 x 240 rect set in blank_prim. The point
    // (-25, -20, 100) lands at x = -64 + 160 = 96 and y = -51.2 + 120 = 68.8.
    p->sx[v] = static_cast<float>(q.x * H / q.z + 160);
    p->sy[v] = static_cast<float>(q.y * H / q.z + 120);
}

FgPrim blank_prim(uint32_t view_key)
{
    FgPrim p{};
    p.view_key = view_key;
    // Depends on the view key alone, so all blank primitives of one view share an identity. A test
    // that must tell two of them apart sets its own.
    p.identity = view_key ^ 0x55u;
    p.rect[2] = 320;
    p.rect[3] = 240;
    return p;
}

// Triangles (i, i+1, i+2) over the first n points, keys 1 + index.
void add_strip(FgPrimList* list, const std::vector<P3>& pts, int n, uint32_t view_key = 7)
{
    for (int i = 0; i < n; i++) {
        FgPrim p = blank_prim(view_key);
        for (int v = 0; v < 3; v++) {
            // The strip wraps around: with n = 30 the last triangle uses points 29, 0 and 1. That
            // makes n triangles and 3n vertices, but only n distinct keys, which is why the tests
            // expect 30 pairs and 90 camera vertices.
            const int k = (i + v) % n;
            set_vertex(&p, v, static_cast<uint32_t>(1 + k), pts[k]);
        }
        // A failure here returns from this helper only; the calling test goes on with a shorter
        // list.
        ASSERT_EQ(fg_prims_add(list, &p), 1);
    }
}

template <class F>
std::vector<P3> moved(const std::vector<P3>& pts, F f)
{
    std::vector<P3> out;
    for (const P3& p : pts) out.push_back(f(p));
    return out;
}

// One fit from the older list a to the newer list b. The struct owns both lists, and its
// destructor frees them even when an ASSERT leaves the test early. The entries in verts describe
// the vertices of b, three per primitive.
struct Fit {
    FgPrimList a{}, b{};
    FgCamParams prm{};
    FgCamFit fit{};
    std::vector<FgVertexPlace> verts;
    Fit() { fg_cam_defaults(&prm); }
    ~Fit()
    {
        fg_prims_free(&a);
        fg_prims_free(&b);
    }
    int run()
    {
        // The 9s are marker values: a later check for state 0 or view -1 can pass only if the fit
        // wrote the entry. The extra element keeps the buffer non-empty even for an empty b.
        verts.assign(3 * b.count + 1, FgVertexPlace{9, 9, 9, 0, 0, 0});
        return fg_cam_fit(&a, &b, &prm, &fit, verts.data());
    }
};

TEST(FgCamFit, PureShiftFitsWithEveryPairAnInlier)
{
    const auto pts = cloud(30);
    Fit f;
    add_strip(&f.a, pts, 30);
    add_strip(&f.b, moved(pts, [](P3 p) { return P3{p.x + 1, p.y, p.z}; }), 30);
    ASSERT_EQ(f.run(), 1) << (f.fit.message ? f.fit.message : "");
    ASSERT_EQ(f.fit.view_count, 1u);
    const FgCamView& v = f.fit.views[0];
    EXPECT_EQ(v.ok, 1);
    // q[0] is the cosine of half the turn, so 1 means no rotation, and the whole motion must
    // appear in t.
    EXPECT_NEAR(v.q[0], 1, 1e-9);
    EXPECT_NEAR(v.t[0], 1, 1e-6);
    EXPECT_NEAR(v.t[1], 0, 1e-6);
    EXPECT_NEAR(v.t[2], 0, 1e-6);
    EXPECT_EQ(v.targets, 30u);
    EXPECT_EQ(v.pairs, 30u);
    EXPECT_EQ(v.inliers, 30u);
    // Counts vertices, not keys: 30 triangles x 3.
    EXPECT_EQ(f.fit.camera, 90);
    EXPECT_EQ(f.fit.prim_count, 30u);
    EXPECT_EQ(f.verts[0].state, FG_V_CAMERA);
    EXPECT_EQ(f.verts[0].view, 0);
    EXPECT_EQ(f.verts[0].found, 1);
    EXPECT_EQ(v.rect[2], 320.0f);

    float m[9], t[3];
    ASSERT_EQ(fg_view_affine_older(&f.fit, 0, 0.0, m, t), 1);
    // i % 4 == 0 picks the elements 0, 4 and 8, the diagonal of the 3 x 3 matrix.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-6);
    for (float c : t) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(fg_view_affine(&f.fit, 1, 0.5, m, t), 0) << "no second view";
    EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5, m, t), 0);
}

TEST(FgCamFit, TurnLimitAndTransformsOfARotation)
{
    const struct {
        double angle;
        // Radians, about 19.5 and 20.6 degrees. The two angles bracket the limit closely, so a
        // small change of it makes one case fail.
        int ok;
    } cases[] = {{0.34, 1}, {0.36, 0}};
    const auto pts = cloud(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Fit f;
        add_strip(&f.a, pts, 30);
        add_strip(&f.b, moved(pts, [&](P3 p) { return rotate_y(p, c.angle); }), 30);
        EXPECT_EQ(f.run(), c.ok);
        EXPECT_EQ(f.fit.ok, c.ok);
        if (!c.ok) {
            EXPECT_STREQ(f.fit.message, "camera turned too far");
            EXPECT_EQ(f.fit.camera, 0) << "a failed fit leaves every vertex unplaced";
            EXPECT_EQ(f.verts[0].state, 0);
            EXPECT_EQ(f.verts[0].view, -1);
            continue;
        }
        // Recovers the angle from the half-angle cosine: for 0.34, q[0] is cos(0.17), about
        // 0.9856.
        EXPECT_NEAR(2 * std::acos(f.fit.views[0].q[0]), c.angle, 1e-6);
        float m[9], t[3];
        // This transform starts from the newer frame, so at t = 1 nothing is left to undo. The
        // older variant below starts from the older frame and must carry the full turn at the same
        // phase.
        ASSERT_EQ(fg_view_affine(&f.fit, 0, 1.0, m, t), 1);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-6) << "R_1 R^T is the identity";
        for (float x : t) EXPECT_NEAR(x, 0, 1e-4);
        ASSERT_EQ(fg_view_affine_older(&f.fit, 0, 1.0, m, t), 1);
        EXPECT_NEAR(m[2], std::sin(c.angle), 1e-6) << "the full rotation at t = 1";
    }
}

TEST(FgCamFit, RefusalsNameTheirReason)
{
    const auto pts = cloud(30);
    {
        SCOPED_TRACE("23 pairs among 30 primitives");
        Fit f;
        // The older strip holds the keys 1 to 23 only, so the keys 24 to 30 of the newer one find
        // no partner.
        add_strip(&f.a, pts, 23);
        add_strip(&f.b, pts, 30);
        EXPECT_EQ(f.run(), 0);
        EXPECT_STREQ(f.fit.message, "few pairs");
        EXPECT_EQ(f.fit.views[0].pairs, 23u);
    }
    {
        SCOPED_TRACE("a small view may fail alone");
        Fit f;
        add_strip(&f.a, pts, 30);
        add_strip(&f.b, pts, 30);
        FgPrim small = blank_prim(99);
        // The keys 500 to 502 do not occur in the older list, so view 99 gets no pair at all. The
        // main view still fits, and the overall result stays 1.
        for (int v = 0; v < 3; v++) set_vertex(&small, v, 500 + v, pts[v]);
        ASSERT_EQ(fg_prims_add(&f.b, &small), 1);
        EXPECT_EQ(f.run(), 1);
        EXPECT_EQ(f.fit.view_count, 2u);
        EXPECT_STREQ(f.fit.views[1].message, "few pairs");
        EXPECT_EQ(f.verts[3 * 30].state, 0);
    }
    {
        SCOPED_TRACE("five views");
        Fit f;
        for (uint32_t k = 0; k < 5; k++) {
            // Only the view key differs between these five primitives. None of the views could
            // have more than three pairs, yet the reason given is the number of views, which
            // therefore takes precedence.
            FgPrim p = blank_prim(100 + k);
            for (int v = 0; v < 3; v++) set_vertex(&p, v, 1 + v, pts[v]);
            ASSERT_EQ(fg_prims_add(&f.b, &p), 1);
        }
        add_strip(&f.a, pts, 3);
        EXPECT_EQ(f.run(), 0);
        EXPECT_STREQ(f.fit.message, "too many views");
    }
    {
        SCOPED_TRACE("all 2D");
        Fit f;
        for (int i = 0; i < 40; i++) {
            // A blank primitive has zero for its keys, depths and projection distances. Such
            // primitives do not open a view although they carry a view key, hence the view count
            // of 0.
            FgPrim p = blank_prim(7);
            p.sx[0] = static_cast<float>(i);
            ASSERT_EQ(fg_prims_add(&f.b, &p), 1);
        }
        EXPECT_EQ(f.run(), 0);
        EXPECT_STREQ(f.fit.message, "no projections");
        EXPECT_EQ(f.fit.view_count, 0u);
    }
}

TEST(FgCamFit, OutliersThatMoveLittleMoveOnTheirOwn)
{
    const auto pts = cloud(30);
    const P3 near_pt{5, 5, 100}, far_pt{-5, 5, 100}, base[2] = {pts[0], pts[1]};
    Fit f;
    // A triangle of two camera-following vertices and one of key `key` at `at`.
    auto extra = [&](FgPrimList* list, uint32_t key, const P3& at, bool second) {
        FgPrim p = blank_prim(7);
        // Reuses the keys 1 and 2 at the strip's positions, so these corners add no new pairs.
        // Just the third vertex does, which gives 30 + 2 = 32 pairs below.
        for (int v = 0; v < 2; v++)
            set_vertex(&p, v, 1 + v, second ? P3{base[v].x + 1, base[v].y, base[v].z} : base[v]);
        set_vertex(&p, 2, key, at);
        ASSERT_EQ(fg_prims_add(list, &p), 1);
    };
    add_strip(&f.a, pts, 30);
    add_strip(&f.b, moved(pts, [](P3 p) { return P3{p.x + 1, p.y, p.z}; }), 30);
    extra(&f.a, 100, near_pt, false);
    extra(&f.b, 100, P3{near_pt.x + 1, near_pt.y + 5, near_pt.z}, true);   // 5.1 < 100 x 0.25 + 1
    extra(&f.a, 101, far_pt, false);
    extra(&f.b, 101, P3{far_pt.x + 1, far_pt.y + 40, far_pt.z}, true);    // 40.01 > 26
    FgPrim partial = blank_prim(7);   // two sourced vertices and one without a source
    set_vertex(&partial, 0, 1, P3{pts[0].x + 1, pts[0].y, pts[0].z});
    set_vertex(&partial, 1, 2, P3{pts[1].x + 1, pts[1].y, pts[1].z});
    // Key 0 means no source, which is why the strip's keys start at 1. With its two neighbours
    // placed, this vertex is to be inferred.
    partial.src[2] = 0;
    ASSERT_EQ(fg_prims_add(&f.b, &partial), 1);

    ASSERT_EQ(f.run(), 1) << (f.fit.message ? f.fit.message : "");
    EXPECT_EQ(f.fit.views[0].pairs, 32u);
    EXPECT_EQ(f.fit.views[0].inliers, 30u);
    // Primitives 0 to 29 are the strip, 30 the near point, 31 the far one and 32 the partial one;
    // + 2 selects the third vertex.
    const FgVertexPlace& own = f.verts[3 * 30 + 2];
    EXPECT_EQ(own.state, FG_V_OWN);
    // An own-motion entry holds the older position, here (5, 5), not the newer one at (6, 10).
    EXPECT_FLOAT_EQ(own.ex, 5);
    EXPECT_FLOAT_EQ(own.ey, 5);
    EXPECT_EQ(f.verts[3 * 31 + 2].state, FG_V_CAMERA) << "moved too far for own motion";
    EXPECT_EQ(f.verts[3 * 32 + 2].state, FG_V_INFERRED);
    EXPECT_EQ(f.verts[3 * 32 + 2].view, 0);
    EXPECT_EQ(f.fit.own_motion, 1);
    EXPECT_EQ(f.fit.inferred, 1);
    // 99 vertices less the one with its own motion and the inferred one.
    EXPECT_EQ(f.fit.camera, 3 * 33 - 2);
    EXPECT_EQ(f.fit.unplaced, 0);
}

TEST(FgCamFit, SameInputTwiceGivesBitIdenticalOutput)
{
    auto pts = cloud(60);
    Fit f;
    add_strip(&f.a, pts, 60);
    std::vector<P3> next = moved(pts, [](P3 p) { return rotate_y(P3{p.x + 0.5, p.y - 0.25, p.z + 2}, 0.05); });
    // Moves the points 0, 7, ..., 56, which is 9 of 60.
    for (size_t i = 0; i < next.size(); i += 7) next[i].y += 3;   // outliers make the sampling matter
    add_strip(&f.b, next, 60);
    ASSERT_EQ(f.run(), 1);
    // Copies, because the second run overwrites both the fit and the vertex entries.
    const FgCamFit first = f.fit;
    const std::vector<FgVertexPlace> first_verts = f.verts;
    ASSERT_EQ(f.run(), 1);
    // Compares bytes because a tolerance, or even ==, would accept 0.0 against -0.0.
    EXPECT_EQ(std::memcmp(first.views[0].q, f.fit.views[0].q, sizeof first.views[0].q), 0);
    EXPECT_EQ(std::memcmp(first.views[0].t, f.fit.views[0].t, sizeof first.views[0].t), 0);
    EXPECT_EQ(first.views[0].inliers, f.fit.views[0].inliers);
    EXPECT_EQ(first.camera, f.fit.camera);
    EXPECT_EQ(first.own_motion, f.fit.own_motion);
    for (size_t i = 0; i < f.verts.size(); i++) {
        EXPECT_EQ(first_verts[i].state, f.verts[i].state);
        // Covers ex, ey and ez in one go, which relies on the three floats being adjacent.
        EXPECT_EQ(std::memcmp(&first_verts[i].ex, &f.verts[i].ex, 3 * sizeof(float)), 0);
    }
}

TEST(FgCamFit, HashListsAndHud)
{
    const uint32_t w[2] = {0x04030201u, 0xFF};
    EXPECT_EQ(fg_hash(0x811C9DC5u, w, 0), 0x811C9DC5u) << "no words: the seed";
    uint32_t h = 0x811C9DC5u;
    // The two words spelled out as bytes, low byte first: 0x04030201 gives 1, 2, 3, 4 and 0xFF
    // gives 0xFF, 0, 0, 0. The product wraps at 32 bits.
    for (uint8_t b : {1, 2, 3, 4, 0xFF, 0, 0, 0}) h = (h ^ b) * 16777619u;
    EXPECT_EQ(fg_hash(0x811C9DC5u, w, 2), h) << "FNV-1a, low byte first";

    FgPrimList a{}, b{};
    FgPrim p = blank_prim(3);
    // One more than the first capacity of 1024, to force a single growth.
    for (int i = 0; i < 1025; i++) ASSERT_EQ(fg_prims_add(&a, &p), 1);
    EXPECT_EQ(a.capacity, 2048u) << "1024 first, then doubled";
    fg_prims_reset(&a);
    EXPECT_EQ(a.count, 0u);

    // A small 2D element moving by 4 in x is interpolated; one moving 40 is not.
    FgPrim small = blank_prim(3), big_jump = blank_prim(3);
    // Without its own identity this element would share that of the small one, and the two could
    // be confused when matched.
    big_jump.identity = 0x1234;
    for (int v = 0; v < 3; v++) {
        small.sx[v] = 10.0f + v * 5;
        small.sy[v] = 10.0f + (v == 2) * 5;
        big_jump.sx[v] = 100.0f + v * 5;
        big_jump.sy[v] = 10.0f + (v == 2) * 5;
    }
    ASSERT_EQ(fg_prims_add(&a, &small), 1);
    ASSERT_EQ(fg_prims_add(&a, &big_jump), 1);
    for (int v = 0; v < 3; v++) {
        small.sx[v] += 4;
        big_jump.sx[v] += 40;
    }
    ASSERT_EQ(fg_prims_add(&b, &small), 1);
    ASSERT_EQ(fg_prims_add(&b, &big_jump), 1);
    float xs[6] = {}, ys[6] = {};
    fg_hud_lerp(&a, &b, 1.0, xs, ys, 8);
    EXPECT_EQ(xs[0], 0.0f) << "t = 1 leaves the outputs untouched";
    fg_hud_lerp(&a, &b, 0.25, xs, ys, 8);
    // From 10 in the older list to 14 in the newer one: 10 + 0.25 x 4 = 11.
    EXPECT_FLOAT_EQ(xs[0], 11);
    // Index 3 is the first vertex of the second primitive. Its jump of 40 exceeds the tolerance of
    // 8, so the initial 0 stays.
    EXPECT_EQ(xs[3], 0.0f) << "beyond the tolerance";
    uint8_t flags[2] = {9, 9};
    fg_hud_match(&a, &b, 8, flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    fg_prims_free(&a);
    fg_prims_free(&b);
    EXPECT_EQ(a.prims, nullptr);
    EXPECT_EQ(a.capacity, 0u);
}

}  // namespace
