// gte_rtp_test.cpp - perspective projection: the reciprocal divide and its
// table, the IR3 flag quirk, the field of view, the widescreen, dome and
// suppress scales, saturation, RTPT's depth cue, the render pose and the
// dome probe with the depth statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "geometry/gte_internal.h"
#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

// A command word is the opcode with these bits added. SF shifts the MAC results right by 12, and
// LM raises the lower limit of IR1 to IR3 from -0x8000 to 0.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10, RTPS = 0x01, RTPT = 0x30;

class GteRtp : public ::testing::Test {
protected:
    CPUState ctx;
    void SetUp() override
    {
        gte_test_reset();
        std::memset(&ctx, 0, sizeof ctx);
        // Two tests depend on this return address: the dome site lookup expects the call at ra - 8
        // = 0x80012340, and the dome probe reports the address as 0x00012348.
        ctx.gpr[PSX_REG_RA] = 0x80012348;
    }
    void d(uint32_t r, uint32_t v) { gte_write_data(&ctx, r, v); }
    void c(uint32_t r, uint32_t v) { gte_write_ctrl(&ctx, r, v); }
    uint32_t D(uint32_t r) { return gte_read_data(&ctx, r); }
    uint32_t C(uint32_t r) { return gte_read_ctrl(&ctx, r); }
    // After a projection, register 14 holds the newest screen point, x in the low half and y in
    // the high half. The casts restore the sign of each half.
    int32_t sx() { return static_cast<int16_t>(D(14)); }
    int32_t sy() { return static_cast<int16_t>(D(14) >> 16); }
    // V0 = 0 and no rotation: camera space is the translation, so with sf
    // IR1 = TRX, IR2 = TRY and SZ3 = TRZ; MAC0 = n with DQA 1.
    void place(int32_t trx, int32_t try_, int32_t trz, uint32_t h)
    {
        c(5, static_cast<uint32_t>(trx));
        c(6, static_cast<uint32_t>(try_));
        c(7, static_cast<uint32_t>(trz));
        c(26, h);
        c(27, 1);
    }
    void run(uint32_t command) { psx_hle_gte_execute(&ctx, command); }
};

TEST_F(GteRtp, DivideTableIsTheClosedFormula)
{
    const uint8_t* t = gte_div_table();
    for (int i = 0; i <= 256; i++) {
        // Entry 0 is (1024 + 1) / 2 - 257 = 255. The last entry, 256, comes to (512 + 1) / 2 - 257
        // = -1, which is why negative results are taken as 0.
        const int closed = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        ASSERT_EQ(t[i], closed < 0 ? 0 : closed) << i;
    }
}

// The divide overflows when H is at least twice SZ3: 0x80 doubled equals 0x100 and overflows,
// while 0x81 doubled is 0x102 and divides, giving 0x1FC08, just under 2.0 in 16.16.
TEST_F(GteRtp, DivideAndItsOverflow)
{
    const struct {
        const char* why;
        uint32_t h, sz3, n;
        bool overflow;
    } cases[] = {
        {"SZ3 0 always overflows", 0x100, 0, 0x1FFFF, true},
        {"2 SZ3 not above H overflows", 0x100, 0x80, 0x1FFFF, true},
        {"just above half H divides", 0x100, 0x81, 0x1FC08, false},
        {"H equal to SZ3 is 1.0", 0x100, 0x100, 0x10000, false},
        {"H 0 with depth gives 0", 0, 5, 0, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        uint32_t flag = 0;
        EXPECT_EQ(gte_unr_divide(t.h, t.sz3, &flag), t.n);
        EXPECT_EQ(flag != 0, t.overflow);
        // The same pair then goes through a whole RTPS, where the quotient must arrive in MAC0 and
        // the overflow in FLAG bit 17.
        SetUp();
        place(0, 0, static_cast<int32_t>(t.sz3), t.h);
        run(RTPS | SF);
        EXPECT_EQ(D(24), t.n);                            // MAC0 = DQA n + DQB
        EXPECT_EQ((C(31) >> 17) & 1, t.overflow ? 1u : 0u);
    }
}

// IR3 saturates with lm, but FLAG bit 22 says whether Z >> 12 fits 16 bits.
TEST_F(GteRtp, Ir3FlagFollowsTheDepthNotTheClamp)
{
    // With sf, MAC3 equals TRZ, so -1 is clamped to 0 by lm yet fits 16 bits and raises no flag.
    // Without sf, TRZ 8 makes MAC3 8 << 12 = 0x8000, which saturates IR3 at 0x7FFF although Z >>
    // 12 is only 8.
    const struct {
        const char* why;
        int32_t trz;
        uint32_t command;
        uint32_t ir3;
        bool flag22;
    } cases[] = {
        {"MAC3 -1 with lm clamps silently", -1, RTPS | SF | LM, 0, false},
        {"Z >> 12 below -0x8000 flags", -0x8001, RTPS | SF | LM, 0, true},
        {"without sf MAC3 saturates, Z >> 12 fits", 8, RTPS, 0x7FFF, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        place(0, 0, t.trz, 0x100);
        run(t.command);
        EXPECT_EQ(D(11), t.ir3);
        EXPECT_EQ((C(31) >> 22) & 1, t.flag22 ? 1u : 0u);
    }
}

TEST_F(GteRtp, FieldOfViewScalesH)
{
    // The scale is numerator over denominator, rounded down: 512 * 1000 / 1250 = 409.6 becomes 409
    // = 0x199.
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(gte_h_scaled(0x200), 0x199u);
    EXPECT_EQ(gte_h_scaled(0), 0u);
    place(0, 0, 0x400, 0x200);
    run(RTPS | SF);
    uint32_t flag = 0;
    EXPECT_EQ(D(24), gte_unr_divide(0x199, 0x400, &flag));   // the divide used H'
    EXPECT_EQ(C(26), 0x200u);                                 // H itself is unchanged

    // The scaled H is held to 16 bits at the top and to at least 1 at the bottom, but an H of 0
    // stays 0. A numerator of 0 leaves H unscaled.
    gte_set_fov_scale(8, 1);
    EXPECT_EQ(gte_h_scaled(0xFFFF), 0xFFFFu);
    gte_set_fov_scale(1, 1000);
    EXPECT_EQ(gte_h_scaled(1), 1u);
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(gte_h_scaled(0x200), 0x200u);
}

TEST_F(GteRtp, FieldOfViewIsIgnoredUnderNetplayWithOneWarning)
{
    gte_set_fov_scale(1000, 1250);
    g_fake.netplay = 1;
    // The capture spans both calls and is compared whole, so a second warning would fail the test.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gte_h_scaled(0x200), 0x200u);
    EXPECT_EQ(gte_h_scaled(0x200), 0x200u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vandrosel: fov_scale ignored while netplay is active\n");
}

TEST_F(GteRtp, HorizontalScalesForWideDisplaysAndFarGeometry)
{
    // At 16:9 the x scale is 3/4, so 4 becomes 3, and the dome scale is its inverse 4/3, so 3
    // becomes 4. The depths 899 and 950 lie on either side of the far limit of 900.
    const struct {
        const char* why;
        bool wide, suppress, dome, native43, dome_site;
        int32_t trx, sz3;
        int32_t sx;
    } cases[] = {
        {"16:9 narrows x to 3/4", true, false, false, false, false, 4, 0x100, 3},
        {"suppress keeps far geometry unscaled", true, true, false, false, false, 4, 950, 4},
        {"suppress still scales near geometry", true, true, false, false, false, 4, 899, 3},
        {"a dome site skips the x scale", true, false, false, false, true, 4, 0x100, 4},
        {"the dome widens far geometry", false, false, true, false, false, 3, 950, 4},
        {"the dome leaves near geometry", false, false, true, false, false, 3, 899, 3},
        {"suppressed far geometry takes the dome", true, true, true, false, false, 3, 950, 4},
        {"a plain 4:3 frame takes no x scale", true, false, false, true, false, 4, 0x100, 4},
        {"a plain 4:3 frame takes no dome", false, false, true, true, false, 3, 950, 3},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        // Only wide rows set the aspect, so the other rows need SetUp to have put it back; the
        // sites, by contrast, are configured for every row, with a count of 0 for none.
        if (t.wide) gte_set_display_aspect(16, 9);
        gte_ws_set_suppress(t.suppress);
        gte_ws_set_dome_expand(t.dome, 16, 9);
        g_fake.native43 = t.native43;
        const uint32_t site = 0x80012340;   // the jal before ra
        gte_ws_configure_dome_sites(&site, t.dome_site ? 1 : 0);
        place(t.trx, 0, t.sz3, static_cast<uint32_t>(t.sz3));   // n = 1.0 in 16.16
        run(RTPS | SF);
        EXPECT_EQ(sx(), t.sx);
    }
}

TEST_F(GteRtp, ScreenPositionSaturation)
{
    // With n = 1.0, y is -0x500 and is clamped to -0x400, which sets bit 13. The x sum 0x10000 +
    // 0x7FFF0000 is one past the largest signed 32-bit value, which sets bit 16, and its upper
    // half is then clamped to 0x3FF, which sets bit 14.
    place(1, -0x500, 0x100, 0x100);
    c(24, 0x7FFF0000);   // x64 = 0x80000000
    run(RTPS | SF);
    EXPECT_EQ(sx(), 0x3FF);
    EXPECT_EQ(sy(), -0x400);
    const uint32_t flag = C(31);
    EXPECT_TRUE(flag & (1u << 16));
    EXPECT_TRUE(flag & (1u << 14));
    EXPECT_TRUE(flag & (1u << 13));
    EXPECT_TRUE(flag & 0x80000000u);
    EXPECT_EQ(g_fake.last_sx, 0x3FF);
    EXPECT_EQ(g_fake.last_sy, -0x400);
}

TEST_F(GteRtp, RtptDepthCuesFromTheLastVertexOnly)
{
    c(4, 0x1000);   // RT33 = 1.0: SZ = VZ
    c(26, 0x100);
    c(27, 0x10);    // DQA
    c(28, 0x123);   // DQB
    // The three depths differ, so a depth cue taken from the first or second vertex would give
    // another MAC0.
    d(1, 0x300), d(3, 0x200), d(5, 0x180);
    run(RTPT | SF);
    EXPECT_EQ(D(17), 0x300u);
    EXPECT_EQ(D(18), 0x200u);
    EXPECT_EQ(D(19), 0x180u);
    uint32_t flag = 0;
    const uint32_t n2 = gte_unr_divide(0x100, 0x180, &flag);
    EXPECT_EQ(D(24), 0x10 * n2 + 0x123);
    // IR0 is about 0xAA here, far below its limit of 0x1000, so the plain shift is the expected
    // value.
    EXPECT_EQ(D(8), (0x10 * n2 + 0x123) >> 12);
}

TEST_F(GteRtp, RenderPoseRotatesOnlyWhenEnabled)
{
    GteRenderPose pose{};
    // The matrix maps (x, y) to (-y, x), so the point (4, 0) lands on (0, 4). The view offset is
    // added after the rotation, giving (2, 4); added before it, the result would be (0, 6).
    pose.R12 = -4096, pose.R21 = 4096, pose.R33 = 4096;   // a quarter turn about z
    const struct {
        const char* why;
        uint32_t size;
        int32_t view_x;
        int32_t sx, sy;
    } cases[] = {
        {"size 0 keeps the plain projection", 0, 0, 4, 0},
        {"an enabled pose turns x into y", 176, 0, 0, 4},
        {"the view offset moves the rotated point", 176, 2, 2, 4},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        pose.size = t.size;
        pose.view_x = t.view_x;
        // The pose must be set after SetUp, and SetUp must run again before the view test below,
        // so that the last rotation does not carry over into it.
        gte_render_pose_set(&pose);
        place(4, 0, 0x100, 0x100);
        run(RTPS | SF);
        EXPECT_EQ(sx(), t.sx);
        EXPECT_EQ(sy(), t.sy);
    }

    SetUp();   // without rotation the view offset goes into the translation
    GteRenderView view{3, 0, 0};
    gte_render_view_set(&view);
    place(4, 0, 0x100, 0x100);
    run(RTPS | SF);
    EXPECT_EQ(sx(), 7);
}

TEST_F(GteRtp, DomeProbeAndDepthStatistics)
{
    // With a threshold of 0x180 the probe counts the vertices at 0x200 and 0x400 but not the one
    // at 0x100. All come from the same return address, so they share one entry that keeps the
    // greatest depth.
    gte_dome_probe(1, 0x180);
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);   // every vertex takes the far test
    for (int32_t z : {0x100, 0x200, 0x400}) {
        place(0, 0, z, 0x100);
        run(RTPS | SF);
    }
    uint32_t callers[4] = {}, counts[4] = {};
    int32_t depths[4] = {};
    ASSERT_EQ(gte_dome_probe_dump(callers, counts, depths, 4), 1);
    EXPECT_EQ(callers[0], 0x00012348u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(depths[0], 0x400);

    int32_t mn, mx, count, far;
    // Unlike the probe, the statistics take in all three vertices, whatever the probe threshold.
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 0x100);
    EXPECT_EQ(mx, 0x400);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(far, 1);   // only 0x400 is at or beyond 900
}

}  // namespace
