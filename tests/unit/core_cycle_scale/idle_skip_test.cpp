// Idle-loop skip at the check point: a register countdown proven over four
// identical iterations is skipped to the next vblank, never past the
// counter's last iteration; stores, varying costs and the switch being off
// keep every iteration.
#include "cycle_machine.h"

using namespace cyctest;

namespace {

constexpr uint32_t kLoopPc = 0x80010000;

class IdleSkip : public CycleMachine {
protected:
    void SetUp() override
    {
        CycleMachine::SetUp();
        g_idle_skip_enabled = 1;
        psx_idle_skip_resync(0);
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
    }
    void TearDown() override
    {
        g_idle_skip_enabled = -1;
        CycleMachine::TearDown();
    }
    // One iteration of `loop: addiu v0,v0,-1; bnez v0,loop` costing `cost`,
    // then the check at the loop head.
    static void iterate(uint32_t cost, bool store = false)
    {
        --g_ctx.gpr[PSX_REG_V0];
        if (store) ++g_guest_store_count;
        psx_advance_cycles(cost);
        psx_idle_note_check(&g_ctx, kLoopPc);
    }
};

TEST_F(IdleSkip, ACountdownIsSkippedToTheVblank)
{
    g_ctx.gpr[PSX_REG_V0] = 1000000;
    g_vblank_at = 6 * 40 + 4000;   // 4,000 cycles away after the sixth iteration
    for (int i = 0; i < 5; i++) iterate(40);
    EXPECT_EQ(g_idle_skip_count, 0u);
    iterate(40);                   // the fourth identical iteration after the snapshot
    ASSERT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 100u * 40);
    EXPECT_EQ(g_idle_skip_last_quantum, 40u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 1000000u - 6 - 100);
    EXPECT_EQ(psx_cycle_count, g_vblank_at);   // lands on the vblank
}

TEST_F(IdleSkip, TheCounterKeepsItsLastIteration)
{
    g_ctx.gpr[PSX_REG_V0] = 16;
    g_vblank_at = 6 * 40 + 4000;
    for (int i = 0; i < 6; i++) iterate(40);
    ASSERT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 1u);      // 9 of the 10 left were skipped
    EXPECT_EQ(psx_cycle_count, 6u * 40 + 9 * 40);
}

TEST_F(IdleSkip, LoopsThatAreNotIdleAreNeverSkipped)
{
    g_vblank_at = 1000000;
    g_ctx.gpr[PSX_REG_V0] = 1000000;
    for (int i = 0; i < 50; i++) iterate(40, true);            // stores to RAM (plain mode)
    for (int i = 0; i < 50; i++) iterate(40 + (i & 1));        // the iteration time varies
    for (int i = 0; i < 50; i++) {                             // two registers change
        ++g_ctx.gpr[PSX_REG_S0];
        iterate(40);
    }
    EXPECT_EQ(g_idle_skip_count, 0u);

    g_idle_skip_enabled = 0;                                   // PSX_IDLE_SKIP unset
    for (int i = 0; i < 50; i++) iterate(40);
    EXPECT_EQ(g_idle_skip_count, 0u);
    EXPECT_FALSE(psx_idle_skip_is_enabled());
}

}  // namespace
