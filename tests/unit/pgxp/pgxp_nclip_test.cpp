// NCLIP's precise area against the real precision layer: the SXY shadows
// are seeded as RTPS leaves them and the GTE asks the layer itself (the
// precise area, the tolerance, culling).
#include <cstring>

#include "pgxp_support.h"

using namespace pgxp_test;

namespace {

constexpr uint32_t NCLIP = 0x06;
// A negative x is masked to 16 bits so that its sign does not spill into y; the shift already
// drops y's upper bits. xy(20, 1) is 0x00010014.
constexpr uint32_t xy(int32_t x, int32_t y) { return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF); }

class PgxpNclip : public PgxpTest {
protected:
    void SetUp() override
    {
        PgxpTest::SetUp();
        gte_geometry_correction_set(1);
        ASSERT_EQ(pgxp_active(), 1);
        gte_write_ctrl(&ctx, 26, 0x100);
        // The three screen depths equal the 0x200 that thin_triangle seeds into the shadows.
        for (uint32_t r = 17; r <= 19; r++) gte_write_data(&ctx, r, 0x200);
    }
    void TearDown() override
    {
        gte_geometry_correction_set(0);
        PgxpTest::TearDown();
    }
    // Native (0,0) (10,0) (20,1), area +10; precisely (0,0) (10,0.99) (20,1), area -9.8.
    void thin_triangle()
    {
        // With the first vertex at the origin the area is x1 * y2 - x2 * y1: natively 10 * 1 - 20
        // * 0 = 10, precisely 10 * 1 - 20 * 0.99 = -9.8. The shadows are seeded after the register
        // writes, with the same words as their natives.
        const uint32_t w[3] = {xy(0, 0), xy(10, 0), xy(20, 1)};
        for (uint32_t i = 0; i < 3; i++) gte_write_data(&ctx, 12 + i, w[i]);
        pgxp_test_seed_gte_sxy(0, w[0], 0, 0, 0x200, 1);
        pgxp_test_seed_gte_sxy(1, w[1], fx(10), fx(0.99), 0x200, 1);
        pgxp_test_seed_gte_sxy(2, w[2], fx(20), fx(1), 0x200, 1);
    }
    int32_t run()
    {
        psx_hle_gte_execute(&ctx, NCLIP);
        return static_cast<int32_t>(gte_read_data(&ctx, 24));
    }
};

TEST_F(PgxpNclip, ThePreciseAreaOverridesOnlyWithCulling)
{
    // MAC0 receives -9.8 as -10. A negative tolerance sets no limit; with 0.5 the second vertex,
    // whose y is 0.99 off its native 0, rules the precise area out.
    const struct {
        const char* why;
        int32_t culling;
        float tolerance;
        int32_t mac0;
        uint64_t applied;
    } cases[] = {
        {"culling takes the precise area in pixels", 1, -1.0f, -10, 1},
        {"without culling the sign is only reported", 0, -1.0f, 10, 0},
        {"a deviation beyond the tolerance keeps the native area", 1, 0.5f, 10, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        pgxp_set_culling(t.culling);
        pgxp_set_tolerance(t.tolerance);
        PgxpStats before{};
        pgxp_get_stats(&before);
        thin_triangle();
        EXPECT_EQ(run(), t.mac0);
        PgxpStats after{};
        pgxp_get_stats(&after);
        EXPECT_EQ(after.nclip_applied - before.nclip_applied, t.applied);
    }
}

// Culling and tolerance are set as in the case that yields -10, so the invalidation alone accounts
// for the native 10.
TEST_F(PgxpNclip, AStaleShadowLeavesTheNativeArea)
{
    pgxp_set_culling(1);
    pgxp_set_tolerance(-1.0f);
    thin_triangle();
    pgxp_invalidate_all();
    EXPECT_EQ(run(), 10);
}

}  // namespace
