// gl_wide_pure_test.cpp - the pure parts of the wide surfaces and the window
// tiles: the tile planner and its limits, the capture fit, the wide GPU
// limit, the aspect fit, the backdrop stretch and the homogeneous clip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl_internal.h"
#include "psx_widescreen.h"

namespace {

// A fixed-size list of tile spans. Only the first n pairs of t count, each a start column and an
// exclusive end column, so {{}, 0} means no tiles at all.
struct Spans {
    int32_t t[4][2];
    int32_t n;
};

TEST(HiwPlan, CoversReusesAndMergesInOrder)
{
    // Ranges grow outward to multiples of 64 before planning: 600 to 920 becomes 576 to 960, and
    // 700 to 760 becomes 640 to 768. The third number of an attempt is a bit mask of the tiles it
    // absorbs: 1 is tile 0, 3 is tiles 0 and 1, 15 is all four, and 0 is a separate tile. Attempts
    // are listed in the order they are to be tried, widest merge first.
    const struct {
        const char* why;
        Spans tiles;
        int32_t x0, x1;
        int32_t expect;          // -1 reuse, else the attempt count
        int32_t hit;
        HiwAttempt at[3];
    } cases[] = {
        {"no tiles: aligned outward to 64 columns", {{}, 0}, 100, 420, 1, -1, {{64, 448, 0}}},
        {"the same range reuses the tile", {{{64, 448}}, 1}, 64, 448, -1, 0, {}},
        {"a sub-range reuses it", {{{64, 448}}, 1}, 200, 300, -1, 0, {}},
        {"beside it: the union first, then a separate tile", {{{64, 448}}, 1}, 600, 920, 2, -1,
         {{64, 960, 1}, {576, 960, 0}}},
        {"overlapping one of two: union, the overlapping pair, separate", {{{0, 128}, {512, 640}}, 2}, 100, 200, 3,
         -1, {{0, 640, 3}, {0, 256, 1}, {64, 256, 0}}},
        {"meeting none of four: only the union can make room", {{{0, 64}, {256, 320}, {512, 576}, {960, 1024}}, 4},
         700, 760, 2, -1, {{0, 1024, 15}, {640, 768, 0}}},
        {"clamped to the VRAM", {{}, 0}, -50, 2000, 1, -1, {{0, 1024, 0}}},
        {"an empty range asks for nothing", {{}, 0}, 300, 300, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HiwAttempt at[3]{};
        int32_t hit = -1;
        // The result has two meanings: -1 says an existing tile already covers the range and hit
        // holds its index, while zero or more is the number of entries filled in at. Hit therefore
        // means something only in the first case.
        const int32_t k = hiw_plan(c.tiles.t, c.tiles.n, c.x0, c.x1, &hit, at);
        // This has to be an ASSERT, because k bounds the loop over the three-entry arrays below.
        ASSERT_EQ(k, c.expect);
        if (k < 0) {
            EXPECT_EQ(hit, c.hit);
        }
        for (int32_t i = 0; i < k; i++) {
            EXPECT_EQ(at[i].x0, c.at[i].x0) << "attempt " << i;
            EXPECT_EQ(at[i].x1, c.at[i].x1) << "attempt " << i;
            EXPECT_EQ(at[i].merge, c.at[i].merge) << "attempt " << i;
        }
    }
}

TEST(HiwPlan, AttemptLimits)
{
    // Four tiles of 64 columns each fill the table, so an attempt must absorb at least one of them
    // to fit.
    const int32_t four[4][2] = {{0, 64}, {256, 320}, {512, 576}, {960, 1024}};
    const struct {
        const char* why;
        HiwAttempt a;
        // The limit applies to scaled sizes in both directions. 1024 columns at scale 2 are
        // exactly 2048 and pass, at scale 4 they are 4096 and fail; 512 rows at scale 8 are 4096
        // and fail however narrow the tile is. A limit of 0 switches this check off.
        int32_t s, max_dim;
        // A budget of 0 is no budget. In the last two cases the merged tile of 128 columns at
        // scale 2 takes 2 MiB and the three tiles that stay take 1 MiB each, 5 MiB together:
        // exactly 5 << 20 is accepted and one byte less is refused.
        uint64_t budget;
        int32_t fits;
    } cases[] = {
        {"a fifth separate tile is refused", {640, 768, 0}, 2, 0, 0, 0},
        {"merging one leaves three: allowed", {0, 128, 1}, 2, 0, 0, 1},
        {"the union of all within the limit", {0, 1024, 15}, 2, 2048, 0, 1},
        {"the union past the limit", {0, 1024, 15}, 4, 2048, 0, 0},
        {"512 rows at the scale past the limit", {0, 64, 15}, 8, 2048, 0, 0},
        // 64 * 4 * 4096 = 1 MiB new; three staying tiles of 64 columns = 3 MiB.
        {"the new tile plus those that stay within the budget", {0, 128, 1}, 2, 0, 5u << 20, 1},
        {"over the budget", {0, 128, 1}, 2, 0, (5u << 20) - 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(hiw_attempt_fits(four, 4, c.a, c.s, c.max_dim, c.budget), c.fits);
    }
    // The cost of a tile grows with the square of the scale: 320 * 4 * 4 * 4096 is 20 MiB.
    EXPECT_EQ(hiw_tile_bytes(320, 4), uint64_t{320} * 16 * 4096);
}

TEST(HiwCapture, FitsTheWindowKeepingTheLimitingSide)
{
    // The result is the largest picture of the wanted aspect inside the window. For 16:9 in 1600 x
    // 1200 the width limits, and 1600 * 9 / 16 gives 900 rows. A capture is never enlarged in
    // these cases, and a window of 0 x 0 leaves its size alone.
    const struct {
        const char* why;
        int32_t w, h, four_three, ww, wh, num, den, ow, oh;
    } cases[] = {
        {"a 4x capture in a 640 x 480 window", 1280, 960, 1, 640, 480, 4, 3, 640, 480},
        {"a wide window: the height limits", 1280, 960, 1, 1920, 480, 4, 3, 640, 480},
        {"a tall window: the width limits", 1280, 960, 1, 640, 1000, 4, 3, 640, 480},
        {"display aspect 16:9", 2000, 2000, 0, 1600, 1200, 16, 9, 1600, 900},
        {"a smaller capture stays", 320, 240, 1, 640, 480, 4, 3, 320, 240},
        {"no window", 1280, 960, 1, 0, 0, 4, 3, 1280, 960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t ow = 0, oh = 0;
        hiw_capture_fit(c.w, c.h, c.four_three, c.ww, c.wh, c.num, c.den, &ow, &oh);
        EXPECT_EQ(ow, c.ow);
        EXPECT_EQ(oh, c.oh);
    }
}

TEST(WideLimits, SurfaceFitsTheGpuLimit)
{
    // The larger of out and alloc decides: 576 columns at scale 4 would need just 2304 texels, but
    // with alloc 16 they need 9216. Rows are checked as well, so 100 columns at 16x still fail a
    // limit of 4096 because 512 rows need 8192.
    const struct {
        const char* why;
        int32_t w, out, alloc, max_dim, fits;
    } cases[] = {
        {"576 columns at 16x is 9216 texels", 576, 16, 0, 8192, 0},
        {"576 columns at 14x is 8064 texels", 576, 14, 0, 8192, 1},
        {"the dynamic ceiling counts too", 576, 4, 16, 8192, 0},
        {"512 rows past a small limit", 100, 16, 0, 4096, 0},
        {"an unknown limit allows all", 4000, 32, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(wide_fits_limit(c.w, c.out, c.alloc, c.max_dim), c.fits);
    }
}

TEST(WideLimits, AspectFit)
{
    // The columns needed are a * (num / den) / (4 / 3), so 320 at 16:9 gives 426. With 8192 texels
    // at 16x there is room for 512 columns; 32:9 needs more and becomes 511:240, which gives 320 *
    // 511 / 240 * 3 / 4 = 511.
    const struct {
        const char* why;
        int32_t a, max_dim, e, num, den;
        int32_t changed, onum, oden;
    } cases[] = {
        {"16:9 for 320 columns at 16x within 8192 (426 <= 512)", 320, 8192, 16, 16, 9, 0, 16, 9},
        {"32:9 needs 854 columns: narrowed to 511 columns", 320, 8192, 16, 32, 9, 1, 511, 240},
        {"at 16x 512 rows exceed 4096: 4:3", 320, 4096, 16, 16, 9, 1, 4, 3},
        {"an unknown limit changes nothing", 320, 0, 16, 32, 9, 0, 32, 9},
        {"no width changes nothing", 0, 8192, 16, 32, 9, 0, 32, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The aspect is passed in and out through the same two variables, so each case works on
        // copies of its constant row.
        int32_t n = c.num, d = c.den;
        EXPECT_EQ(wide_fit_aspect(c.a, c.max_dim, c.e, &n, &d), c.changed);
        EXPECT_EQ(n, c.onum);
        EXPECT_EQ(d, c.oden);
    }
}

TEST(WideBackdrop, StretchOfEachKind)
{
    // The automatic factor is w / (w - 2 * off), here 428 / (428 - 108) = 1.3375, and the centre
    // is base plus half the inner width, 320 + 160 = 480. Kind 2 returns its factor negated, which
    // tells edges apart without another output.
    const struct {
        const char* why;
        int32_t k, on, pct, edge, w, off, base;
        float scale, centre;
        int32_t applied;
    } cases[] = {
        {"428 wide, 54 margins: 428/320 about base + 160", 1, 1, 0, 0, 428, 54, 320, 1.3375f, 480.0f, 1},
        {"a percentage replaces the automatic factor", 1, 1, 150, 0, 428, 54, 0, 1.5f, 160.0f, 1},
        {"edges: the negative factor", 2, 1, 0, 0, 428, 54, 0, -1.3375f, 160.0f, 1},
        {"edges with their own percentage", 2, 1, 0, 120, 428, 54, 0, -1.2f, 160.0f, 1},
        {"a factor of exactly 1 is not counted", 1, 1, 100, 0, 428, 54, 0, 1.0f, 160.0f, 0},
        {"kind 0: none", 0, 1, 0, 0, 428, 54, 0, 1.0f, 0.0f, 0},
        {"stretching off: none", 1, 0, 0, 0, 428, 54, 0, 1.0f, 0.0f, 0},
        {"no inner width: none", 1, 1, 0, 0, 100, 50, 0, 1.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both outputs start at 0, so the rows expecting a factor of 1 prove that it is written
        // even when nothing is applied.
        float sc = 0.0f, ce = 0.0f;
        EXPECT_EQ(wide_bd_scale_of(c.k, c.on, c.pct, c.edge, c.w, c.off, c.base, &sc, &ce), c.applied);
        EXPECT_FLOAT_EQ(sc, c.scale);
        EXPECT_FLOAT_EQ(ce, c.centre);
    }
}

// The gate starts in phase mode: a primitive inside the 4:3 area is a
// backdrop only when the widescreen machinery counts it one (here it counts
// none); by extent, 24 columns of tolerance around the area let it in.
TEST(WideBackdrop, GateStartsByMembershipWithTwentyFourColumnsOfTolerance)
{
    // These globals outlive the test, so they are saved here and put back at the end. The checks
    // between are EXPECTs, which do not return early and skip the restore.
    const int32_t w = g_wide_w, off = g_wide_off, base = g_wide_cur_base, mode = g_ws_bd_phase_mode;
    g_wide_w = 428;
    g_wide_off = 54;
    // With base 320 and 428 - 2 * 54 = 320 inner columns, the 4:3 area runs from 320 to 640.
    g_wide_cur_base = 320;
    EXPECT_EQ(g_ws_bd_stretch_on, 1);
    EXPECT_EQ(bd_prim_gate2(330.0f, 630.0f), 0) << "inside the 4:3 area, but no member";
    g_ws_bd_phase_mode = 0;
    EXPECT_EQ(bd_prim_gate2(297.0f, 660.0f), 1) << "23 and 20 columns outside";
    EXPECT_EQ(bd_prim_gate2(295.0f, 660.0f), 0) << "25 columns outside";
    g_ws_bd_phase_mode = mode;
    g_wide_w = w;
    g_wide_off = off;
    g_wide_cur_base = base;
}

// Builds a clip vertex from screen coordinates by multiplying x and y by w, so that c[0] / c[2]
// gives x back: pv(30, 40, 0.5) stores 15, 20 and 0.5. The texture coordinates are stored
// unmultiplied.
GlProjVertex pv(double x, double y, double w, double u = 0.0, double v = 0.0)
{
    return GlProjVertex{{x * w, y * w, w, u, v, 0.5, 0.5, 0.5}};
}

TEST(ProjectedClip, NearPlaneAndWideWindow)
{
    GlProjVertex out[GL_PROJ_MAX];
    {
        SCOPED_TRACE("a corner behind W = 1 is cut into a quadrilateral");
        // Two edges cross W = 1 and each gains a new corner there, which together with the two
        // kept corners makes four.
        const GlProjVertex in[3] = {pv(10, 10, 2), pv(50, 10, 2), pv(30, 40, 0.5)};
        const int32_t n = proj_clip(in, -100, 500, -100, 600, out);
        ASSERT_EQ(n, 4);
        for (int32_t i = 0; i < n; i++) EXPECT_GE(out[i].c[2], 1.0 - 1e-9);
    }
    {
        SCOPED_TRACE("into the right margin: cut at the window's right edge, not at 4:3");
        const GlProjVertex in[3] = {pv(300, 10, 1), pv(600, 10, 1), pv(300, 100, 1)};
        // The window reaches one column past the wide surface on both sides: with 428 columns and
        // a margin of 54 that surface spans -54 to 374.
        const int32_t n = proj_clip(in, -55, 375, -1, 240, out);
        ASSERT_GE(n, 3);
        double xmax = -1e9;
        for (int32_t i = 0; i < n; i++) xmax = std::fmax(xmax, out[i].c[0] / out[i].c[2]);
        EXPECT_NEAR(xmax, 375.0, 1e-9);
    }
    {
        SCOPED_TRACE("wholly behind the near plane or outside: nothing");
        const GlProjVertex behind[3] = {pv(0, 0, 0.5), pv(5, 0, 0.2), pv(0, 1, 0.9)};
        EXPECT_EQ(proj_clip(behind, -100, 500, -100, 600, out), 0);
        const GlProjVertex left[3] = {pv(-300, 10, 1), pv(-200, 10, 1), pv(-250, 50, 1)};
        EXPECT_EQ(proj_clip(left, -55, 375, -1, 240, out), 0);
    }
    {
        SCOPED_TRACE("a triangle crossing every side stays within 8 vertices");
        // Cutting a convex polygon with one plane adds at most one corner, so three corners, four
        // sides and the near plane can give no more than 8.
        const GlProjVertex big[3] = {pv(-1000, -1000, 1), pv(3000, 0, 1), pv(0, 3000, 1)};
        const int32_t n = proj_clip(big, 0, 100, 0, 100, out);
        EXPECT_GE(n, 3);
        EXPECT_LE(n, 8);
    }
}

}  // namespace
