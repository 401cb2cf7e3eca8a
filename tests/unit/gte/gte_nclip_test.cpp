// gte_nclip_test.cpp - NCLIP: the console's area and its overflow, and the
// precise back-face decisions taken from a fake precision layer seeded with
// 16.16 positions: zero safe, horizontally saturated vertices, the exact and
// native-wide sign queries, the correction and projective overrides, and the
// statistics tables.
#include <gtest/gtest.h>

#include <cstring>

#include "geometry/gte_internal.h"
#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

constexpr uint32_t NCLIP = 0x06;
constexpr uint32_t xy(int32_t x, int32_t y) { return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF); }

class GteNclip : public ::testing::Test {
protected:
    CPUState ctx;
    void SetUp() override
    {
        gte_test_reset();
        std::memset(&ctx, 0, sizeof ctx);
        gte_write_ctrl(&ctx, 26, 0x100);                       // H
        for (uint32_t r = 17; r <= 19; r++) gte_write_data(&ctx, r, 0x200);   // SZ1..SZ3: in front
    }
    void screen(uint32_t a, uint32_t b, uint32_t c)
    {
        gte_write_data(&ctx, 12, a);
        gte_write_data(&ctx, 13, b);
        gte_write_data(&ctx, 14, c);
    }
    // Precise positions in pixels and 1/65536ths.
    void precise(int i, int32_t x16, int32_t y16)
    {
        g_fake.precise_nclip = 1;
        g_fake.sxy_known[i] = 1;
        g_fake.sxy_x[i] = x16;
        g_fake.sxy_y[i] = y16;
    }
    int32_t run()
    {
        psx_hle_gte_execute(&ctx, NCLIP);
        return static_cast<int32_t>(gte_read_data(&ctx, 24));
    }
};

TEST_F(GteNclip, NativeAreaAndOverflow)
{
    const struct {
        const char* why;
        uint32_t a, b, c;
        uint32_t mac0, flag;
    } cases[] = {
        {"right triangle of legs 10", xy(0, 0), xy(10, 0), xy(0, 10), 100, 0},
        {"the other winding", xy(0, 0), xy(0, 10), xy(10, 0), static_cast<uint32_t>(-100), 0},
        {"above 2^31 - 1", xy(-32768, -32768), xy(32767, -32768), xy(-32768, 32767), 0xFFFE0001, 0x80010000},
        {"below -2^31", xy(-32768, -32768), xy(-32768, 32767), xy(32767, -32768), 0x0001FFFF, 0x80008000},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        screen(t.a, t.b, t.c);
        EXPECT_EQ(static_cast<uint32_t>(run()), t.mac0);
        EXPECT_EQ(gte_read_ctrl(&ctx, 31), t.flag);
    }
}

// A thin triangle whose integer area is 0 but whose precise area is
// positive, every vertex on its own pixel, inside the screen and in front.
TEST_F(GteNclip, ThinTriangleZeroIsSafeUntilTheNextRegisterWrite)
{
    screen(xy(0, 0), xy(10, 0), xy(20, 0));
    precise(0, 0, 0);
    precise(1, 10 << 16, 0);
    precise(2, 20 << 16, 1);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010000), 1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80010004), 1);
    int32_t sign = 0;
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0);   // nothing sat on a limit
    EXPECT_EQ(gte_nclip_zero_positive(5, 0x80010000), 0);  // not the value NCLIP produced

    gte_write_data(&ctx, 0, 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010000), 0);
    run();
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010000), 1);
    g_fake.generation = 2;   // the timeline moved on
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010000), 0);
}

TEST_F(GteNclip, SaturatedEdgeVertexDecidesThroughTheNativeWideQuery)
{
    screen(xy(0x3FF, 0), xy(0x3FF, 10), xy(0x3FF, 20));
    precise(0, 0x3FF << 16, 0);
    precise(1, 0x400 << 16, 10 << 16);   // beyond the right limit
    precise(2, 0x3FF << 16, 20 << 16);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010000), 0);
    int32_t sign = 0;
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 1);
    EXPECT_EQ(sign, 1);

    screen(xy(0, 0), xy(10, 0), xy(0, 10));   // the next NCLIP pushes it to "previous"
    run();
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0);
    sign = 0;
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(0, &sign), 1);
    EXPECT_EQ(sign, 1);
}

TEST_F(GteNclip, ExactSignAndTheSiteTable)
{
    screen(xy(0, 0), xy(10, 0), xy(0, 10));
    precise(0, 0, 0);
    precise(1, 0, 10 << 16);   // the precise winding is the other way
    precise(2, 10 << 16, 0);
    ASSERT_EQ(run(), 100);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x100), -1);   // precise sign overrules
    EXPECT_EQ(gte_nclip_exact_sign(7, 0x100), 1);      // another value: its own sign
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x200), 1);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);

    GteNclipStat st[4];
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 2);
    const GteNclipStat& a = st[0].key == 0x100 ? st[0] : st[1];
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.first, 1u);    // overruled once
    EXPECT_EQ(a.second, 1u);   // answered once without a precise sign

    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(disagreements, 1u);
    g_fake.sxy_known[2] = 0;
    run();
    gte_nclip_precise_stats(&hits, &fallbacks, nullptr);
    EXPECT_EQ(fallbacks, 1u);
    gte_nclip_exact_set_enabled(1);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x100), 1);   // no precise sign for this NCLIP
}

TEST_F(GteNclip, StatisticsTablesAreBounded)
{
    for (uint32_t site = 1; site <= 257; site++) gte_nclip_exact_sign(1, site * 4);
    GteNclipStat st[GTE_NCLIP_STAT_SLOTS + 1];
    EXPECT_EQ(gte_nclip_site_stats(st, GTE_NCLIP_STAT_SLOTS + 1), GTE_NCLIP_STAT_SLOTS);
    uint32_t site_dropped = 0, func_dropped = 0;
    gte_nclip_dropped(&site_dropped, &func_dropped);
    EXPECT_EQ(site_dropped, 1u);
    EXPECT_EQ(func_dropped, 0u);
    EXPECT_EQ(gte_nclip_func_stats(st, 0), 0);
    EXPECT_EQ(gte_nclip_site_stats(st, 3), 3);

    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(st, 4), 0);
    gte_nclip_dropped(&site_dropped, nullptr);
    EXPECT_EQ(site_dropped, 0u);
}

TEST_F(GteNclip, FunctionTableKeysTheLastStore)
{
    g_debug_last_store_pc = 0x80020000;
    screen(xy(-0x400, 0), xy(10, 0), xy(0, 10));
    precise(0, -0x400 << 16, 0);
    precise(1, 10 << 16, 0);
    precise(2, 0, 10 << 16);
    run();
    GteNclipStat st[2];
    ASSERT_EQ(gte_nclip_func_stats(st, 2), 1);
    EXPECT_EQ(st[0].key, 0x80020000u);
    EXPECT_EQ(st[0].count, 1u);
    EXPECT_EQ(st[0].second, 1u);   // a native coordinate on the screen limit
    g_debug_last_store_pc = 0;
}

TEST_F(GteNclip, CorrectionAndProjectiveOverrides)
{
    const struct {
        const char* why;
        int32_t culling;
        int64_t precise_area;
        int32_t mac0;
    } cases[] = {
        {"culling takes the precise area in pixels", 1, -(int64_t{150} << 32), -150},
        {"a tiny opposite area still flips the sign", 1, -1, -1},
        {"without culling the sign is only reported", 0, -(int64_t{150} << 32), 100},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        g_fake.correction = 1;
        g_fake.nclip_precise = 1;
        g_fake.nclip_value = t.precise_area;
        g_fake.culling = t.culling;
        screen(xy(0, 0), xy(10, 0), xy(0, 10));
        EXPECT_EQ(run(), t.mac0);
        EXPECT_EQ(g_fake.nclip_notes, 1);
    }

    SetUp();
    GteRenderPose pose{};
    pose.projective = 1;
    gte_render_pose_set(&pose);
    g_fake.projective = 1;
    g_fake.projection_known = 1;
    const float rec[3][4] = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};   // opposite winding
    std::memcpy(g_fake.projection, rec, sizeof rec);
    screen(xy(0, 0), xy(10, 0), xy(0, 10));
    EXPECT_EQ(run(), -1);
}

}  // namespace
