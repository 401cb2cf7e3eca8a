// Shadow stores: generation wrap, invalidation by guest stores through the
// memory map (RAM mask, I/O and ROM), reconciliation, capture and restore.
#include "pgxp_support.h"
#include "psx_memory.h"

#include <cstring>

using namespace pgxp_test;

namespace {

using PgxpStore = PgxpTest;

// When the counter wraps, old stamps could match new generations again, so the stores are zeroed.
// Counting restarts at 1, which keeps a zeroed shadow, with generation 0, from passing as current.
TEST_F(PgxpStore, AForcedWrapZeroesEveryStore)
{
    *mem_shadow(0x80001000) = shadow(1, 2, 3);
    g_pgxp.reg[5] = shadow(1, 2, 3);
    g_pgxp.gd[14] = shadow(1, 2, 3);
    g_pgxp.scratch[7] = shadow(1, 2, 3);
    g_pgxp.sreg[5] = PgxpScalar{1.5, 1, g_pgxp.generation};
    // Set after the seeding, so the entries carry an older stamp; the checks below look at their
    // contents, not just at whether they are current.
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(mem_shadow(0x80001000)->native, 0u);
    EXPECT_EQ(mem_shadow(0x80001000)->generation, 0u);
    EXPECT_EQ(g_pgxp.reg[5].flags, 0u);
    EXPECT_EQ(g_pgxp.gd[14].x, 0);
    EXPECT_EQ(g_pgxp.scratch[7].generation, 0u);
    EXPECT_EQ(g_pgxp.sreg[5].generation, 0u);
}

TEST_F(PgxpStore, InvalidationFollowsTheAddressMapping)
{
    // Two addresses share a shadow when they reach the same RAM: 0x80200000 & 0x1FFFFF is 0, the
    // same word as 0x80000000. The ROM address 0xBFC00000 would also mask to 0, so the mask may be
    // applied to RAM addresses only.
    struct Case {
        const char* name;
        uint32_t store_at;      // the store's address
        uint32_t shadow_at;     // the shadow looked at
        bool invalidated;
    };
    const Case cases[] = {
        {"the word itself", 0x80001000, 0x80001000, true},
        {"a byte inside it", 0x80001003, 0x80001000, true},
        {"the 2 MiB mirror", 0x80200000, 0x80000000, true},
        {"the uncached segment", 0xA0001000, 0x80001000, true},
        {"the scratchpad", 0x1F800010, 0x1F800010, true},
        {"another scratchpad word", 0x1F800014, 0x1F800010, false},
        {"an I/O register", 0x1F801810, 0x80000000, false},
        {"the BIOS ROM", 0xBFC00000, 0x80000000, false},
    };
    g_psx_ram_mask = 0x1FFFFF;
    EXPECT_EQ(mem_shadow(0x1F801810), nullptr);
    EXPECT_EQ(mem_shadow(0xBFC00000), nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PGXPValue* s = mem_shadow(k.shadow_at);
        ASSERT_NE(s, nullptr);
        *s = shadow(0, fx(1.5), fx(2.5));
        pgxp_invalidate_word(k.store_at);
        EXPECT_EQ(pgxp_current(*s), !k.invalidated);
        *s = PGXPValue{};
    }
}

TEST_F(PgxpStore, AHostStoreThroughTheMemoryMapInvalidates)
{
    PGXPValue* s = mem_shadow(0x80003000);
    *s = shadow(0, fx(1.5), fx(2.5));
    // The test makes no invalidation call of its own; the write path has to do it.
    psx_host_write_word(0x80003000, 0x1234);
    EXPECT_FALSE(pgxp_current(*s));
}

TEST_F(PgxpStore, ReconciliationOfAHighHalfChange)
{
    PGXPValue v = shadow(0x00C80064, fx(100.5), fx(200.5), 9, PGXP_PROJECTION | PGXP_Y_OFFGRID | PGXP_UNCLAMPED);
    // The low half 0x0064 is unchanged, so x stays. The high half goes from 200 to 201, which
    // takes away y together with the depth, the projection and the two extra marks, leaving PGXP_X
    // alone.
    pgxp_reconcile(v, 0x00C90064);
    EXPECT_EQ(v.flags, PGXP_X);
    EXPECT_EQ(v.x, fx(100.5));
    EXPECT_EQ(v.native, 0x00C90064u);
}

TEST_F(PgxpStore, CaptureAndRestore)
{
    const uint32_t a = 0x80004000;
    *mem_shadow(a) = shadow(0x00010002, fx(2.5), fx(1.5), 4);
    PgxpWordCapture c{};
    ASSERT_EQ(pgxp_capture_word_shadow(a, 0x00010002, &c), 1);
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(pgxp_capture_word_shadow(a + 1, 0, &c), 0);       // unaligned
    EXPECT_EQ(pgxp_capture_word_shadow(0x1F801000, 0, &c), 0);  // I/O
    // Captured again because the two refused calls above were handed the same struct.
    ASSERT_EQ(pgxp_capture_word_shadow(a, 0x00010002, &c), 1);

    EXPECT_EQ(pgxp_restore_word_shadow(a, 0x00010002, &c), 0);   // no checkpoint open
    pgxp_checkpoint_begin();
    // Makes the word stale by hand, so that a current shadow afterwards can only come from the
    // restore.
    mem_shadow(a)->generation = 0;
    EXPECT_EQ(pgxp_restore_word_shadow(a, 0x00010002, &c), 1);
    EXPECT_TRUE(pgxp_current(*mem_shadow(a)));
    EXPECT_EQ(mem_shadow(a)->x, fx(2.5));
    EXPECT_EQ(pgxp_restore_word_shadow(a + 4, 0x00010002, &c), 0);            // another address
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(a + 4, 0x00010002, &c), 1);  // moved word
    pgxp_checkpoint_rollback();

    // A capture from before the checkpoint's generation is refused.
    PgxpWordCapture old{};
    ASSERT_EQ(pgxp_capture_word_shadow(a, 0x00010002, &old), 1);
    pgxp_invalidate_all();
    pgxp_checkpoint_begin();
    // The bytes are compared around the call, since a refused restore must leave the shadow as it
    // was.
    const PGXPValue before = *mem_shadow(a);
    EXPECT_EQ(pgxp_restore_word_shadow(a, 0x00010002, &old), 0);
    EXPECT_EQ(std::memcmp(&before, mem_shadow(a), sizeof before), 0);
    pgxp_checkpoint_rollback();
}

// A failed allocation makes the enable itself fail, so pgxp_enabled reads 0 and not just
// pgxp_active. The failure is not remembered: once memory is available the next enable succeeds.
TEST_F(PgxpStore, WithoutItsMemoryStoreTheLayerStaysOff)
{
    pgxp_test_release_stores();
    geometry_set_alloc_hook(failing_alloc);
    g_fail_allocs = 100;
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_active(), 0);
    EXPECT_EQ(mem_shadow(0x80000000), nullptr);
    // Starts at 1 so that the 0 below proves the call wrote it.
    uint32_t cap = 1;
    EXPECT_EQ(pgxp_store_ring(nullptr, 0, &cap), 0u);
    EXPECT_EQ(cap, 0u);
    g_fail_allocs = 0;
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
}

TEST_F(PgxpStore, RingsAreCopiedOut)
{
    g_pgxp.reg[8] = shadow(0x00010002, fx(2.5), fx(1.5));
    // The value stored matches the native of register 8's shadow, which is why the record shows a
    // current source and x 2.5, or 163840 in 16.16.
    psx_pgxp_store(nullptr, (43u << 26) | (8u << 16), 0x80002000, 0x00010002);   // SW $t0
    static PgxpStoreRecord copy[PGXP_STORE_RING];
    uint32_t cap = 0;
    const uint64_t next = pgxp_store_ring(copy, PGXP_STORE_RING, &cap);
    EXPECT_EQ(cap, PGXP_STORE_RING);
    // The return value is the index the next record will take, so 1 means a single record, in slot
    // 0.
    ASSERT_EQ(next, 1u);
    EXPECT_EQ(copy[0].opcode, 43);
    EXPECT_EQ(copy[0].address, 0x80002000u);
    EXPECT_EQ(copy[0].source_current, 1);
    EXPECT_EQ(copy[0].dest_x, static_cast<uint32_t>(fx(2.5)));
}

}  // namespace
