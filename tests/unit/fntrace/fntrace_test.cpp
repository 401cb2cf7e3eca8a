// Function-entry trace: game start on the configured entry (physical match)
// with its start actions, the snapshot flag, arming and its limits, the
// function-entry ring, the instruction-log freeze, the stack-region ring and
// arming from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../core_support/core_machine.h"

namespace {

CPUState g_ctx;

class Fntrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        fntrace_reset();
        g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    }
    void TearDown() override { fntrace_reset(); }
    static void fill_boot_scratch()
    {
        for (uint32_t a = 0; a < 16; a += 4) core_poke(a, 0x11111111);
    }
    static bool boot_scratch_clear()
    {
        for (uint32_t a = 0; a < 16; a += 4)
            if (core_peek(a) != 0) return false;
        return true;
    }
};

TEST_F(Fntrace, GameStartsOnTheEntryComparedPhysically)
{
    fill_boot_scratch();
    fntrace_record(&g_ctx, 0xA0010000);   // no entry configured yet: nothing starts
    EXPECT_EQ(fntrace_is_game_started(), 0u);

    fntrace_set_game_range(0x80010000);
    fntrace_record(&g_ctx, 0x80010004);   // not the entry (and no text image registered)
    fntrace_record(&g_ctx, 0xBFC00000);
    EXPECT_EQ(fntrace_is_game_started(), 0u);
    EXPECT_FALSE(boot_scratch_clear());

    fntrace_record(&g_ctx, 0xA0010000);   // KSEG1 alias of the entry
    EXPECT_EQ(fntrace_is_game_started(), 1u);
    EXPECT_TRUE(boot_scratch_clear());

    fill_boot_scratch();                  // the start actions run once
    fntrace_record(&g_ctx, 0x80010000);
    EXPECT_FALSE(boot_scratch_clear());

    fntrace_set_game_range(0x80010000);   // start-up clears the flag
    EXPECT_EQ(fntrace_is_game_started(), 0u);
    fntrace_maybe_mark_game_started(&g_ctx, 0x00010000);   // the rule alone, as the interpreter calls it
    EXPECT_EQ(fntrace_is_game_started(), 1u);
}

TEST_F(Fntrace, RestoringTheFlagRunsNoStartActions)
{
    fntrace_set_game_range(0x80010000);
    fill_boot_scratch();
    const uint8_t section[4] = {1, 0, 0, 0};
    EXPECT_EQ(fntrace_snapshot_read(section, 4), 1);
    EXPECT_EQ(fntrace_is_game_started(), 1u);
    EXPECT_FALSE(boot_scratch_clear());
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(fntrace_snapshot_write(out), 1);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1] | out[2] | out[3], 0);
    EXPECT_EQ(fntrace_snapshot_read(nullptr, 4), 0);
    EXPECT_EQ(fntrace_snapshot_read(section, 0), 0);
}

TEST_F(Fntrace, ArmingLimits)
{
    for (uint32_t i = 0; i < 33; i++) fntrace_arm(0x80010000 + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 4 * 31);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm_clear();
    fntrace_arm(0x80010000);
    fntrace_arm(0x80010000);   // duplicates are not added
    EXPECT_EQ(fntrace_arm_count(), 1u);

    fntrace_arm(0xFFFFFFFF);   // record-all
    fntrace_record(&g_ctx, 0x80050000);
    EXPECT_EQ(g_fntrace_seq, 1u);
    fntrace_arm(0);            // clears the list and record-all
    EXPECT_EQ(fntrace_arm_count(), 0u);
    fntrace_record(&g_ctx, 0x80050000);
    EXPECT_EQ(g_fntrace_seq, 1u);
}

TEST_F(Fntrace, ArmedEntriesAreRecordedWithTheirArguments)
{
    fntrace_arm(0x80030000);
    for (uint32_t r = 4; r < 8; r++) g_ctx.gpr[r] = 0xA00 + r;
    g_ctx.gpr[19] = 0x5353;
    g_ctx.gpr[PSX_REG_RA] = 0x80040008;
    fntrace_record(&g_ctx, 0x80031000);
    EXPECT_EQ(g_fntrace_seq, 0u);
    fntrace_record(&g_ctx, 0x80030000);
    ASSERT_EQ(g_fntrace_seq, 1u);
    ASSERT_NE(g_fntrace_ring, nullptr);
    const FntraceEntry& e = g_fntrace_ring[0];
    EXPECT_EQ(e.pc, 0x80030000u);
    EXPECT_EQ(e.ra, 0x80040008u);
    EXPECT_EQ(e.a0, 0xA04u);
    EXPECT_EQ(e.a3, 0xA07u);
    EXPECT_EQ(e.s3, 0x5353u);
    EXPECT_EQ(e.sp, 0x801FFF00u);
    fntrace_clear();
    EXPECT_EQ(g_fntrace_seq, 0u);

    // The dispatch tail keeps every dispatch.
    const uint64_t seq = g_disp_tail_seq;
    fntrace_record(&g_ctx, 0x80032000);
    EXPECT_EQ(g_disp_tail_seq, seq + 1);
    EXPECT_EQ(g_disp_tail[seq & (FNTRACE_DISP_TAIL - 1)].pc, 0x80032000u);
}

TEST_F(Fntrace, ADispatchBelow0x40FreezesTheLogAfterItsOwnRecord)
{
    fntrace_arm(0xFFFFFFFF);
    fntrace_record(&g_ctx, 0x80000000);   // physical 0: recorded, then the log freezes
    fntrace_record(&g_ctx, 0x80010000);
    fntrace_record(&g_ctx, 0x80010004);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].pc, 0x80000000u);
}

TEST_F(Fntrace, StackMovesIntoAnotherRegionAreRecorded)
{
    const uint64_t seq = g_spdom_seq;
    fntrace_record(&g_ctx, 0x80010000);   // the first sp seen: no record
    g_ctx.gpr[PSX_REG_SP] = 0x801FFE00;    // 256 bytes, same 64 KiB region
    fntrace_record(&g_ctx, 0x80010004);
    EXPECT_EQ(g_spdom_seq, seq);
    core_poke(0x108, 0x80000200);
    core_poke(0x200, 0x80000400);          // the current TCB
    g_ctx.gpr[PSX_REG_SP] = 0x801EFF00;
    fntrace_record(&g_ctx, 0x80010008);
    ASSERT_EQ(g_spdom_seq, seq + 1);
    const FntraceSpDom& r = g_spdom_ring[seq & (FNTRACE_SPDOM_RING - 1)];
    EXPECT_EQ(r.prev_sp, 0x801FFF00u);   // the sp that last moved regions
    EXPECT_EQ(r.new_sp, 0x801EFF00u);
    EXPECT_EQ(r.pc, 0x80010008u);
    EXPECT_EQ(r.tcb, 0x80000400u);
}

TEST_F(Fntrace, ArmingFromTheEnvironment)
{
    fntrace_arm_from_env("VANDROSEL_TEST_FNTRACE_UNSET");   // missing: nothing
    EXPECT_EQ(fntrace_arm_count(), 0u);
    setenv("VANDROSEL_TEST_FNTRACE_ARM", "0x80010000, 32;junk\t0777 0x80010000 12ab", 1);
    fntrace_arm_from_env("VANDROSEL_TEST_FNTRACE_ARM");
    ASSERT_EQ(fntrace_arm_count(), 3u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 32u);
    EXPECT_EQ(fntrace_arm_get(2), 0777u);
    fntrace_record(&g_ctx, 0x80020000);   // record-all is still off
    EXPECT_EQ(g_fntrace_seq, 0u);

    setenv("VANDROSEL_TEST_FNTRACE_ARM", "all", 1);
    fntrace_arm_from_env("VANDROSEL_TEST_FNTRACE_ARM");
    fntrace_record(&g_ctx, 0x80020000);
    EXPECT_EQ(g_fntrace_seq, 1u);
    setenv("VANDROSEL_TEST_FNTRACE_ARM", "0", 1);   // 0 clears
    fntrace_arm_from_env("VANDROSEL_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    unsetenv("VANDROSEL_TEST_FNTRACE_ARM");
}

}  // namespace
