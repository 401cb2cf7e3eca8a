// pgxp_support.h - a machine with the precision layer on and helpers that
// seed and read shadows, for the precision-geometry tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "../interp/interp_support.h"
#include "geometry/pgxp_internal.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

namespace pgxp_test {

constexpr int32_t fx(double v) { return static_cast<int32_t>(v * 65536.0); }

// A current shadow with both halves valid (and a depth when non-zero).
inline PGXPValue shadow(uint32_t native, int32_t x, int32_t y, uint16_t depth = 0, uint16_t extra = 0)
{
    PGXPValue v{};
    v.native = native;
    v.x = x;
    v.y = y;
    v.depth = depth;
    v.flags = static_cast<uint16_t>((depth ? 7 : 3) | extra);
    v.generation = g_pgxp.generation;
    return v;
}

inline PGXPValue* mem_shadow(uint32_t address) { return pgxp_shadow_of(address, nullptr); }

inline int g_fail_allocs;   // >0: the next allocations fail
inline void* failing_alloc(size_t bytes)
{
    if (g_fail_allocs > 0) {
        --g_fail_allocs;
        return nullptr;
    }
    return std::calloc(1, bytes);
}

// The machine's context outlives each test: the core keeps a pointer to it.
inline CPUState& machine_ctx()
{
    static CPUState ctx{};
    return ctx;
}

// A reset machine, both precision modules at power-on, PGXP enabled.
class PgxpTest : public ::testing::Test {
protected:
    CPUState& ctx = machine_ctx();
    void SetUp() override
    {
        interp_test::interp_machine_reset(&ctx);
        geometry_set_alloc_hook(nullptr);
        g_fail_allocs = 0;
        pgxp_test_reset();
        gte_precision_test_reset();
        pgxp_set_enabled(1);
        ASSERT_EQ(pgxp_active(), 1);
    }
    void TearDown() override
    {
        geometry_set_alloc_hook(nullptr);
        pgxp_test_reset();
        gte_precision_test_reset();
    }
};

}  // namespace pgxp_test
