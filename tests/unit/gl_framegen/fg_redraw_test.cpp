// fg_redraw_test.cpp - the replay of a recorded frame, seen through a backend
// table that logs every call: which fills and rectangles are drawn again,
// when a triangle is drawn with integer vertices and when in 16.16, what the
// objects-only form leaves out, and that HUD elements jumping too far stay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_test_support.h"

namespace {

std::vector<std::string> g_calls;

void logf(const char* fmt, ...)
{
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_calls.emplace_back(text);
}

// The backend table the replay draws through: draws and fills are logged,
// the precise-triangle state only when it is switched on.
GpuRenderBackend logging_backend()
{
    GpuRenderBackend b{};
    b.set_semi_transparency = [](int32_t, int32_t) {};
    b.set_mask_bits = [](int32_t, int32_t) {};
    b.set_texture_window = [](uint32_t) {};
    b.set_color_modulation = [](int32_t, int32_t, int32_t, int32_t) {};
    b.set_precise_triangle = [](int32_t en, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        if (en) logf("precise %d %d %d %d %d %d", x0, y0, x1, y1, x2, y2);
    };
    b.set_perspective_triangle = [](int32_t, float, float, float) {};
    b.set_depth_triangle = [](int32_t, float, float, float) -> int32_t { return 0; };
    b.set_dither = [](int32_t) {};
    b.fill_rect = [](int32_t x, int32_t y, int32_t w, int32_t h, uint16_t) { logf("fill %d %d %d %d", x, y, w, h); };
    b.draw_flat_triangle = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t) {
        logf("flat %d %d %d %d %d %d", x0, y0, x1, y1, x2, y2);
    };
    b.draw_textured_triangle = [](int32_t x0, int32_t y0, int32_t, int32_t, int32_t x1, int32_t y1, int32_t, int32_t,
                                  int32_t x2, int32_t y2, int32_t, int32_t, int32_t, int32_t, uint32_t) {
        logf("tex %d %d %d %d %d %d", x0, y0, x1, y1, x2, y2);
    };
    b.draw_flat_rect = [](int32_t x, int32_t y, int32_t w, int32_t h, uint16_t) { logf("rect %d %d %d %d", x, y, w, h); };
    b.set_draw_area = [](int32_t, int32_t, int32_t, int32_t) {};
    b.set_draw_offset = [](int32_t, int32_t) {};
    return b;
}

constexpr GlFgRect kA{0, 0, 320, 240}, kB{0, 256, 320, 240};

class FgRedraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend_ = logging_backend();
        s_fg_replay_backend = &backend_;
        s_fg_replay_objects_only = 0;
        s_fg_nbuf = 0;
        fg_lists_reset();
        fg_buffers_note(kA.x, kA.y, kA.w, kA.h);
        fg_buffers_note(kB.x, kB.y, kB.w, kB.h);
        s_fg_fit = FgCamFit{};
        s_fg_verts = nullptr;
        s_fg_verts_cap = 0;
        g_calls.clear();
    }
    void TearDown() override
    {
        s_fg_replay_backend = &GL_BACKEND;
        s_fg_replay_objects_only = 0;
        s_fg_verts = nullptr;
        s_fg_verts_cap = 0;
        s_fg_fit = FgCamFit{};
    }
    // A placement table for every vertex the lists may hold, all unplaced.
    void placement_table(FgVertexPlace fill = FgVertexPlace{0, -1, 0, 0, 0, 0})
    {
        verts_.assign(64 * 3, fill);
        s_fg_verts = verts_.data();
        s_fg_verts_cap = static_cast<uint32_t>(verts_.size());
    }

    GpuRenderBackend backend_{};
    std::vector<FgVertexPlace> verts_;
};

void set_area(const GlFgRect& b)
{
    const GlRthDrawArea a{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
    fg_record(GL_RTH_DRAW_AREA, 0, &a, sizeof a, -1, 0);
}

void fill(const GlFgRect& b, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const GlRthFill f{b.x + x, b.y + y, w, h, 0};
    fg_record(GL_RTH_FILL, 0, &f, sizeof f, f.x, f.y);
}

// px < 0: the rectangle selects no buffer (the executor hands over the
// drawing area's corner, which may lie outside every display buffer).
void rect(const GlFgRect& b, int32_t x, int32_t y, int32_t px = 0)
{
    const GlRthFlatRect r{b.x + x, b.y + y, 8, 8, 0};
    fg_record(GL_RTH_FLAT_RECT, 0, &r, sizeof r, px < 0 ? -1 : b.x, b.y);
}

// A triangle recorded in buffer b at the given positions (relative to b),
// with an optional projection source; op 9 flat or 11 textured.
void tri(const GlFgRect& b, const float x[3], const float y[3], int32_t op = GL_RTH_FLAT_TRI,
         const GlFgSource* src = nullptr, uint32_t hash = 0x51)
{
    if (src != nullptr) fg_record(GL_RTH_FG_SOURCE, 0, src, sizeof *src, -1, 0);
    float vx[3], vy[3];
    int32_t ix[3], iy[3];
    for (int v = 0; v < 3; v++) {
        vx[v] = x[v] + static_cast<float>(b.x);
        vy[v] = y[v] + static_cast<float>(b.y);
        ix[v] = std::isfinite(vx[v]) ? static_cast<int32_t>(vx[v]) : 0;
        iy[v] = static_cast<int32_t>(vy[v]);
    }
    int32_t cmd;
    if (op == GL_RTH_TEX_TRI) {
        const GlRthTexTri t{ix[0], iy[0], 0, 0, ix[1], iy[1], 0, 0, ix[2], iy[2], 0, 0, 0, 0, 0};
        cmd = fg_record(op, 0, &t, sizeof t, b.x, b.y);
    } else {
        const GlRthFlatTri t{ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], 0};
        cmd = fg_record(op, 0, &t, sizeof t, b.x, b.y);
    }
    const int32_t area[4] = {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
    fg_record_triangle(cmd, hash, vx, vy, area);
}

void present(const GlFgRect& b) { fg_present_buffer(b.x, b.y, b.w, b.h); }

const GlFgList* newer() { return &s_fg_l[s_fg_newer]; }
const GlFgList* older() { return &s_fg_l[s_fg_older]; }

TEST_F(FgRedraw, LeadingFillsAreSkippedLaterOnesAndInsideRectanglesReplayed)
{
    const float x[3] = {10, 20, 10}, y[3] = {10, 10, 20};
    fill(kA, 0, 0, 320, 240);   // clears the screen: the background already holds it
    set_area(kA);
    fill(kA, 0, 0, 64, 64);
    rect(kA, 4, 4);             // drawn: later fills are replayed
    fill(kA, 8, 8, 16, 16);
    fill(kA, 400, 0, 16, 16);   // beside the display: never
    set_area(kB);               // the drawing area in the other buffer
    rect(kA, 40, 40, -1);
    set_area(kA);
    tri(kA, x, y);
    present(kA);
    ASSERT_TRUE(newer()->valid);

    fg_replay(older(), newer(), 0.5f, 0);
    const std::vector<std::string> want = {"rect 4 4 8 8", "fill 8 8 16 16", "flat 10 10 20 10 10 20"};
    EXPECT_EQ(g_calls, want);

    // Objects only: no fill and no rectangle at all.
    g_calls.clear();
    s_fg_replay_objects_only = 1;
    fg_replay(older(), newer(), 0.5f, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(FgRedraw, WholePositionsDrawIntegerVerticesFractionalOnesSetThePreciseState)
{
    struct Case {
        float x0;
        const char* want[2];
    } cases[] = {
        {10.0f, {"flat 10 276 20 276 10 286", nullptr}},
        {10.25f, {"precise 671744 18087936 1310720 18087936 655360 18743296", "flat 10 276 20 276 10 286"}},
        {10.5f, {"precise 688128 18087936 1310720 18087936 655360 18743296", "flat 11 276 20 276 10 286"}},
        {NAN, {nullptr, nullptr}},   // placement could not place it: left out
    };
    placement_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        present(kB);   // an empty frame: nothing of the last case to follow
        g_calls.clear();
        const float x[3] = {c.x0, 20, 10}, y[3] = {20, 20, 30};
        tri(kB, x, y);
        present(kB);
        fg_replay(older(), newer(), 0.5f, 0);
        std::vector<std::string> want;
        for (const char* w : c.want)
            if (w != nullptr) want.emplace_back(w);
        EXPECT_EQ(g_calls, want);
    }
}

// A source record whose screen positions match the triangle, view-space
// positions (0, 0, z) and distance 100.
GlFgSource source_for(const float x[3], const float y[3], uint32_t id0, int32_t z)
{
    GlFgSource s{};
    for (int v = 0; v < 3; v++) {
        s.id[v] = id0 + static_cast<uint32_t>(v);
        s.screen[2 * v] = static_cast<int32_t>(x[v]);
        s.screen[2 * v + 1] = static_cast<int32_t>(y[v]);
        s.view[3 * v + 2] = z;
        s.h[v] = 100;
    }
    return s;
}

TEST_F(FgRedraw, ObjectsOnlyDrawsSmallMovingObjectsOfAnArmedViewOnly)
{
    // One view that does not move; an object vertex matched 10 units to the
    // side in the other frame has moved on its own.
    s_fg_fit.ok = 1;
    s_fg_fit.view_count = 1;
    s_fg_fit.views[0].ok = 1;
    s_fg_fit.views[0].q[0] = 1;
    placement_table(FgVertexPlace{FG_V_OWN, 0, 1, -10.0f, 0.0f, 100.0f});

    const float cx[3] = {10, 20, 10}, cy[3] = {10, 10, 20};       // small object
    const float bx[3] = {100, 200, 100}, by[3] = {10, 10, 20};    // 100 wide
    const float sx[3] = {50, 60, 50}, sy[3] = {50, 50, 60};       // the scenery: placed by the camera
    const GlFgSource sc = source_for(cx, cy, 10, 100), sb = source_for(bx, by, 20, 100), ss = source_for(sx, sy, 30, 100);
    set_area(kA);
    tri(kA, cx, cy, GL_RTH_TEX_TRI, &sc);   // prim 0: its view is not armed yet
    tri(kA, sx, sy, GL_RTH_TEX_TRI, &ss);   // prim 1: arms view 0, not drawn itself
    tri(kA, cx, cy, GL_RTH_TEX_TRI, &sc);   // prim 2: drawn
    tri(kA, bx, by, GL_RTH_TEX_TRI, &sb);   // prim 3: too wide, whatever its motion
    tri(kA, cx, cy, GL_RTH_FLAT_TRI, &sc);  // prim 4: untextured
    present(kA);
    ASSERT_EQ(newer()->prims.count, 5u);
    for (int v = 0; v < 3; v++) verts_[3 + v].state = FG_V_CAMERA;

    s_fg_replay_objects_only = 1;
    fg_replay(older(), newer(), 0.5f, 0);
    // Half way back towards x = -10: x moves by 100 * (-5 / 100) = -5.
    const std::vector<std::string> want = {"tex 5 10 15 10 5 20"};
    EXPECT_EQ(g_calls, want);
}

TEST_F(FgRedraw, ObjectsOnlyRedrawsTheMarkedHudElementsAtTheirInterpolatedPlace)
{
    const float ox[3] = {58, 78, 58}, x[3] = {50, 70, 50}, y[3] = {40, 40, 50};
    const float kx[3] = {100, 120, 100}, ky[3] = {100, 100, 110};
    tri(kA, ox, y);
    tri(kA, kx, ky, GL_RTH_FLAT_TRI, nullptr, 0x52);
    present(kA);
    tri(kA, x, y);
    tri(kA, kx, ky, GL_RTH_FLAT_TRI, nullptr, 0x52);
    present(kA);
    uint8_t marks[2] = {1, 0};   // the first moved and is redrawn; the second is not marked
    s_rp_needle = marks;
    s_rp_needle_n = 2;
    s_fg_replay_objects_only = 1;
    fg_replay(older(), newer(), 0.5f, 0);
    s_rp_needle = nullptr;
    s_rp_needle_n = 0;
    const std::vector<std::string> want = {"flat 54 40 74 40 54 50"};
    EXPECT_EQ(g_calls, want);
}

TEST_F(FgRedraw, HudElementsFollowSmallMovesAndStayAfterJumps)
{
    struct Case {
        float dx;
        const char* want;
    } cases[] = {
        {10.0f, "flat 55 40 75 40 55 50"},   // the other frame had it 10 to the right: half way
        {30.0f, "flat 50 40 70 40 50 50"},   // more than 24 pixels: where the source drew it
    };
    placement_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        const float ox[3] = {50 + c.dx, 70 + c.dx, 50 + c.dx}, x[3] = {50, 70, 50}, y[3] = {40, 40, 50};
        tri(kA, ox, y);
        present(kA);
        tri(kA, x, y);
        present(kA);
        g_calls.clear();
        fg_replay(older(), newer(), 0.5f, 0);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], c.want);
    }
}

class FgRedrawGl : public GlHarness {
protected:
    void TearDown() override
    {
        s_fg_verts = nullptr;
        s_fg_verts_cap = 0;
        GlHarness::TearDown();
    }
};

TEST_F(FgRedrawGl, AReplayDrawsThroughTheRendererFromTheStateItsListBeganWith)
{
    ASSERT_EQ(bring_up(1), 1);
    const GpuRenderBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 1024, 512, 0);
    b.set_draw_area(kA.x, kA.y, kA.x + kA.w - 1, kA.y + kA.h - 1);
    b.set_draw_offset(0, 0);
    s_fg_nbuf = 0;
    fg_lists_reset();
    fg_buffers_note(kA.x, kA.y, kA.w, kA.h);
    // A HUD triangle 7 pixels further right in the older frame: at phase
    // 0.5 it is drawn 3.5 pixels right of the newer one, in 16.16.
    for (float dx : {7.0f, 0.0f}) {
        fill(kA, 0, 0, 0, 0);
        const float x[3] = {10 + dx, 30 + dx, 10 + dx}, y[3] = {10, 10, 30};
        const GlRthFlatTri t{static_cast<int32_t>(x[0]), 10, static_cast<int32_t>(x[1]), 10,
                             static_cast<int32_t>(x[2]), 30, 0x001F};
        const int32_t cmd = fg_record(GL_RTH_FLAT_TRI, 0, &t, sizeof t, kA.x, kA.y);
        const int32_t area[4] = {kA.x, kA.y, kA.x + kA.w - 1, kA.y + kA.h - 1};
        fg_record_triangle(cmd, 0x99, x, y, area);
        present(kA);
    }
    std::vector<FgVertexPlace> verts(3 * newer()->prims.count, FgVertexPlace{0, -1, 0, 0, 0, 0});
    s_fg_verts = verts.data();
    s_fg_verts_cap = static_cast<uint32_t>(verts.size());
    b.set_draw_area(0, 0, 2, 2);   // the renderer has moved on: the replay starts from the list's own state

    fg_replay(older(), newer(), 0.5f, 0);
    const uint32_t moved = gl_test_read_rgba(s_hr_fbo, 15, 12, 1, 1)[0];
    const uint32_t left_behind = gl_test_read_rgba(s_hr_fbo, 11, 27, 1, 1)[0];
    EXPECT_GT(moved & 0xFFu, 0xF0u) << std::hex << moved;
    EXPECT_EQ(left_behind & 0xFFFFFFu, 0u) << std::hex << left_behind;
    EXPECT_EQ(s_pc_valid, 0) << "no precise state is left behind";
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
