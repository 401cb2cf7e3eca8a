// The instruction-cache model: cold misses and line refills, uncached
// fetches, the switch, isolated tag stores, the shadow copy and the tag
// snapshot section.
#include <gtest/gtest.h>

#include "../core_support/core_machine.h"
#include "psx_icache.h"
#include "psx_timing.h"

namespace {

CPUState g_ctx;

class Icache : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        psx_icache_reset();
        g_psx_icache_active = 1;
    }
    void TearDown() override { g_psx_icache_active = -1; }
    static uint64_t fetch(uint32_t a)
    {
        const uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&g_ctx, a);
        return psx_get_cycle_count() - before;
    }
    static bool valid(uint32_t a) { return g_psx_icache_tv[(a >> 2) & 0x3FF] == a; }
};

TEST_F(Icache, ColdMissRefillsFromTheFetchedWord)
{
    EXPECT_EQ(fetch(0x80010008), 5u);
    EXPECT_TRUE(valid(0x80010008));
    EXPECT_TRUE(valid(0x8001000C));
    EXPECT_FALSE(valid(0x80010000));
    EXPECT_FALSE(valid(0x80010004));
    EXPECT_EQ(fetch(0x8001000C), 0u);   // hit
    EXPECT_EQ(fetch(0x80010000), 7u);   // the rest of the line misses, whole-line refill
    EXPECT_EQ(fetch(0x80010004), 0u);
    EXPECT_EQ(fetch(0x8001000C), 0u);
    EXPECT_EQ(fetch(0x80011000), 7u);   // same line index, other tag
    EXPECT_EQ(fetch(0x80010000), 7u);
}

TEST_F(Icache, UncachedAndKusegFetches)
{
    EXPECT_EQ(fetch(0xA0010000), 4u);
    EXPECT_EQ(fetch(0xA0010000), 4u);   // never filled
    EXPECT_EQ(fetch(0xBFC00000), 4u);
    EXPECT_EQ(fetch(0x00010000), 7u);   // KUSEG fills under its own address
    EXPECT_EQ(fetch(0x00010004), 0u);
    EXPECT_EQ(fetch(0x80010000), 7u);   // so the KSEG0 form of the same word misses
}

TEST_F(Icache, SwitchedOffChargesNothing)
{
    g_psx_icache_active = 0;
    EXPECT_EQ(fetch(0x80010008), 0u);
    EXPECT_EQ(fetch(0xA0010000), 0u);
    psx_icache_isc_store(0x804, 0x80020000, 0xF);
    EXPECT_FALSE(valid(0x80020000));
}

TEST_F(Icache, IsolatedStoresSetTheTags)
{
    struct Row {
        uint32_t ctrl, address, value;
        bool v[4];
    } rows[] = {
        {0x804, 0x80020000, 0x5, {true, false, true, false}},   // tag test: the value's low bits
        {0x804, 0x80020001, 0x5, {false, false, false, false}}, // shifted by the byte lane
        {0x801, 0x80020000, 0xF, {false, false, false, false}}, // invalidate the line
        {0x004, 0x80020000, 0xF, {false, false, false, false}}, // cache disabled: unchanged (cold)
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.ctrl << " " << r.address);
        psx_icache_reset();
        psx_icache_isc_store(r.ctrl, r.address, r.value);
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(valid(0x80020000 + 4 * i), r.v[i]) << i;
    }
    psx_icache_reset();
    fetch(0x80020000);
    psx_icache_isc_store(0x800, 0x80020000, 0);   // no mode bit: nothing happens
    EXPECT_TRUE(valid(0x80020000));
}

TEST_F(Icache, MissEndsLoadOverlap)
{
    g_psx_load_delay = 1;
    psx_cyc_load_word(&g_ctx, 0x80001000, 8, 0);
    psx_cyc_step(&g_ctx, 0);
    ASSERT_EQ(g_ctx.ld_slots[8], 5u);
    ASSERT_EQ(g_ctx.ld_cur, 8u);
    fetch(0x80030000);
    EXPECT_EQ(g_ctx.ld_slots[8], 0u);
    EXPECT_EQ(g_ctx.ld_cur, 0u);
    g_psx_load_delay = -1;
}

TEST_F(Icache, ShadowCopyAndSnapshot)
{
    fetch(0x80010000);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    fetch(0x80040000);                       // live tags move on
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_TRUE(valid(0x80010000));
    EXPECT_FALSE(valid(0x80040000));         // the replay sees the recorded tags
    psx_icache_shadow_replay_end();
    EXPECT_TRUE(valid(0x80040000));
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);

    uint8_t buf[PSX_ICACHE_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_icache_snapshot_write(buf));
    EXPECT_EQ(buf[0], 0x00);                  // entry 0: 0x80040000 (little-endian)
    EXPECT_EQ(buf[3], 0x80);
    EXPECT_EQ(buf[8], 0x08);                  // entry 2: 0x80040008; untouched entries hold 1
    EXPECT_EQ(buf[4 * 100], 0x01);
    psx_icache_reset();
    EXPECT_FALSE(psx_icache_snapshot_read(buf, 4092));
    EXPECT_FALSE(valid(0x80040000));
    ASSERT_TRUE(psx_icache_snapshot_read(buf, sizeof buf));
    uint8_t again[PSX_ICACHE_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_icache_snapshot_write(again));
    EXPECT_EQ(std::memcmp(buf, again, sizeof buf), 0);
}

}  // namespace
