// Precise vertex queries against the GPU's integer position (half test,
// off-grid halves, tolerance, the 11-bit wrap, the correction-cache
// fallback), and the GTE side: precise projection of a saturated RTPS,
// scalars across GTE commands, the SXY FIFO on guest writes.
#include <cstring>

#include "pgxp_support.h"

using namespace pgxp_test;

namespace {

constexpr uint32_t A = 0x80005000;

class PgxpVertex : public PgxpTest {
protected:
    int32_t query(uint32_t word, int32_t gx, int32_t gy, int32_t* x = nullptr, uint16_t* d = nullptr)
    {
        int32_t px = 0, py = 0;
        uint16_t depth = 0;
        const int32_t r = pgxp_get_precise_vertex(A, word, gx, gy, &px, &py, &depth);
        if (x) *x = px;
        if (d) *d = depth;
        EXPECT_EQ(pgxp_probe_precise_vertex(A, word, gx, gy), r);
        return r;
    }
};

TEST_F(PgxpVertex, ShadowAgainstTheGpuPosition)
{
    struct Case {
        const char* name;
        int32_t x;            // precise x of the shadow
        uint16_t extra;       // extra flags
        int32_t gpu_x;
        float tolerance;
        int32_t result;
    };
    const Case cases[] = {
        {"100.5 against 100", fx(100.5), 0, 100, 0.5f, 2},
        {"100.5 against 101 is rejected", fx(100.5), 0, 101, 0.5f, 0},
        {"100.5 off-grid against 101", fx(100.5), PGXP_X_OFFGRID, 101, 0.5f, 2},
        {"off-grid 101.7 against 100, tolerance 0.5", fx(101.7), PGXP_X_OFFGRID, 100, 0.5f, 0},
        {"off-grid 101.7 against 100, no tolerance", fx(101.7), PGXP_X_OFFGRID, 100, -1.0f, 2},
        {"100.9 against 100, tolerance 0.5", fx(100.9), 0, 100, 0.5f, 0},
        {"100.9 against 100, negative tolerance", fx(100.9), 0, 100, -0.25f, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t word = (50u << 16) | 100u;
        *mem_shadow(A) = shadow(word, k.x, fx(50.25), 12, k.extra);
        pgxp_set_tolerance(k.tolerance);
        int32_t x = 0;
        uint16_t depth = 0;
        EXPECT_EQ(query(word, k.gpu_x, 50, &x, &depth), k.result);
        if (k.result == 2) {
            EXPECT_EQ(x, k.x);
            EXPECT_EQ(depth, 12);
        } else {
            EXPECT_EQ(x, k.gpu_x * 65536);
        }
    }
}

TEST_F(PgxpVertex, AnElevenBitWrapKeepsThePreciseVertex)
{
    const uint32_t word = (20u << 16) | 1100u;   // the GPU draws x 1100 at -948
    *mem_shadow(A) = shadow(word, fx(1100.25), fx(20.5));
    int32_t x = 0;
    EXPECT_EQ(query(word, -948, 20, &x), 2);
    EXPECT_EQ(x, fx(-947.75));
}

TEST_F(PgxpVertex, FallbackToTheCorrectionCache)
{
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    gte_geometry_cache_note(30, 40, fx(30.25), fx(40.5));
    const uint32_t word = (40u << 16) | 30u;
    int32_t x = 0;
    EXPECT_EQ(query(word, 30, 40, &x), 1);   // no shadow: the cache knows the position
    EXPECT_EQ(x, fx(30.25));
    pgxp_set_position_fallback(0);
    EXPECT_EQ(query(word, 30, 40, &x), 0);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.precise_fallback, 1u);
    EXPECT_EQ(st.native_vertices, 1u);
}

TEST_F(PgxpVertex, SaturatedProjectionNeedsPreserveProjection)
{
    // MAC1 beyond IR1's range: IR1 saturated at 0x7FFF.
    const int64_t mac1 = int64_t{0x9000} << 12, mac2 = int64_t{100} << 12, mac3 = int64_t{0x4000} << 12;
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_project_precise(mac1, mac2, mac3, 12, 0x7FFF, 100, 0x4000, 0x200, 0, 0, 1, 1, &x, &y), 0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_project_precise(mac1, mac2, mac3, 12, 0x7FFF, 100, 0x4000, 0x200, 0, 0, 1, 1, &x, &y), 2);
    EXPECT_EQ(x, fx(0x9000 / 32.0));   // MAC1 H / MAC3, with H / SZ3 = 1/32
    EXPECT_EQ(y, fx(100 / 32.0));
    // The projection code then pushes the pair and marks the unclamped depth.
    pgxp_gte_push_sxy(x, y, 0x4000 & 0xFFFF, 0x0032FFFF);
    pgxp_gte_mark_unclamped(0x12345);
    EXPECT_TRUE(g_pgxp.gd[14].flags & PGXP_UNCLAMPED);
    float f;
    std::memcpy(&f, &g_pgxp.gd[14].projection[2], 4);
    EXPECT_EQ(f, static_cast<float>(0x12345));
    EXPECT_EQ(g_pgxp.gd[15].flags, g_pgxp.gd[14].flags);
    // An unsaturated projection is result 1.
    EXPECT_EQ(pgxp_project_precise(int64_t{50} << 12, mac2, mac3, 12, 50, 100, 0x4000, 0x200, 0, 0, 1, 1, &x, &y), 1);
}

TEST_F(PgxpVertex, ASaturatedRtpsIsPreciseOnlyWithPreserveProjection)
{
    // Identity rotation, TRX 0x2000 and VX 0x7000: MAC1 0x9000 saturates IR1;
    // TRZ 0x20000 puts the depth beyond SZ3's 0xFFFF.
    gte_write_ctrl(&ctx, 0, 0x1000);
    gte_write_ctrl(&ctx, 2, 0x1000);
    gte_write_ctrl(&ctx, 4, 0x1000);
    gte_write_ctrl(&ctx, 5, 0x2000);
    gte_write_ctrl(&ctx, 7, 0x20000);
    gte_write_ctrl(&ctx, 26, 50);
    for (int preserve = 0; preserve < 2; preserve++) {
        SCOPED_TRACE(preserve);
        pgxp_set_preserve_projection(preserve);
        gte_write_data(&ctx, 0, 0x7000);
        gte_write_data(&ctx, 1, 100);
        psx_hle_gte_execute(&ctx, 0x00180001);   // RTPS, sf
        ASSERT_EQ(gte_read_data(&ctx, 9), 0x7FFFu);
        const PGXPValue& s = g_pgxp.gd[14];
        ASSERT_TRUE(pgxp_current(s));
        EXPECT_EQ((s.flags & PGXP_UNCLAMPED) != 0, preserve == 1);
        if (preserve) {
            float depth;
            std::memcpy(&depth, &s.projection[2], 4);
            EXPECT_EQ(depth, static_cast<float>(0x20064));   // the depth before SZ3's clamp
            EXPECT_EQ(s.x >> 16, 0x9000 * 50 / 0x20064);     // MAC1 H / MAC3 from the unsaturated MAC1
        }
    }
}

TEST_F(PgxpVertex, ScalarsSurviveOnlyNclipMvmvaAvsz3Avsz4)
{
    pgxp_set_cpu_mode(1);
    for (uint32_t cmd = 0; cmd < 64; cmd++) {
        for (int r : {8, 9, 10, 11, 24, 25, 26, 27}) g_pgxp.sgd[r] = PgxpScalar{1.5, 1, g_pgxp.generation};
        pgxp_gte_op_end(cmd);
        const bool keep = cmd == 6 || cmd == 18 || cmd == 45 || cmd == 46;
        EXPECT_EQ(g_pgxp.sgd[24].generation, 0u) << cmd;
        EXPECT_EQ(g_pgxp.sgd[9].generation == g_pgxp.generation, keep) << cmd;
        EXPECT_EQ(g_pgxp.sgd[26].generation == g_pgxp.generation, keep) << cmd;
    }
}

TEST_F(PgxpVertex, AWriteToSxypPushesTheFifoWithoutAShadow)
{
    g_pgxp.gd[13] = shadow(0x00010001, fx(1.5), fx(1.5));
    g_pgxp.gd[14] = shadow(0x00020002, fx(2.5), fx(2.5));
    pgxp_gte_reg_written(15, 0x00030003);
    EXPECT_EQ(g_pgxp.gd[12].x, fx(1.5));
    EXPECT_EQ(g_pgxp.gd[13].x, fx(2.5));
    EXPECT_EQ(g_pgxp.gd[14].flags, 0u);
    EXPECT_EQ(g_pgxp.gd[14].native, 0x00030003u);
    EXPECT_EQ(g_pgxp.gd[15].native, 0x00030003u);
}

TEST_F(PgxpVertex, PreciseNclipFromTheFifo)
{
    const uint32_t w0 = 0x00000000, w1 = 0x0000000A, w2 = 0x000A0000;
    g_pgxp.gd[12] = shadow(w0, fx(0.25), fx(0.25));
    g_pgxp.gd[13] = shadow(w1, fx(10.25), fx(0.25));
    g_pgxp.gd[14] = shadow(w2, fx(0.25), fx(10.25));
    int64_t v = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(w0, w1, w2, &v), 1);
    EXPECT_EQ(v, int64_t{fx(10.0)} * fx(10.0));
    EXPECT_EQ(pgxp_gte_nclip_precise(w0, w1, w2 + 1, &v), 0);   // a native that differs
}

}  // namespace
