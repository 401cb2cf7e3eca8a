// Idle-loop skip at the check point: a register countdown proven over four
// identical iterations is skipped to the next vblank, never past the
// counter's last iteration; stores, varying costs and the switch being off
// keep every iteration. A RAM countdown at an audited site is skipped the
// same way in the store-counter mode, read through the store path's tracker.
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
        g_idle_skip_ext = -1;
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        g_psx_track_last_store = 0;
        psx_store_gates_refresh();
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

// The store-counter mode as start-up arms it: the host writer, the store
// path's tracker and one audited site. Each iteration stores the word one
// less through the real store path; while the mode is on the store gates are
// published, so translated code's inline stores track too.
TEST_F(IdleSkip, ARamCountdownAtAnAuditedSiteIsSkippedThroughTheStoreTracker)
{
    constexpr uint32_t kWord = 0x80100000;
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    psx_idle_skip_set_store_counter_sites(&kLoopPc, 1);
    g_idle_skip_ext = 1;
    psx_write_word(kWord, 1000000);
    g_vblank_at = 6 * 40 + 4000;
    auto iterate_ram = [] {
        const uint32_t v = psx_read_word(kWord) - 1;   // lw; addiu; sw; bnez
        g_ctx.gpr[PSX_REG_T0] = v;
        psx_write_word(kWord, v);
        psx_advance_cycles(40);
        psx_idle_note_check(&g_ctx, kLoopPc);
    };
    for (int i = 0; i < 6; i++) iterate_ram();
    EXPECT_EQ(g_psx_track_last_store, 1);
    EXPECT_NE(g_psx_store_watch_armed & PSX_STORE_WATCH_GATES, 0u);
    ASSERT_EQ(g_idle_skip_count, 1u);
    const uint32_t skipped = static_cast<uint32_t>(g_idle_skip_cycles / 40);
    EXPECT_GT(skipped, 90u);
    EXPECT_EQ(psx_read_word(kWord), 1000000u - 6 - skipped);   // written back as if the iterations ran
    EXPECT_EQ(psx_cycle_count, 6u * 40 + skipped * 40);

    // Without the tracker (start-up handing none over) the mode skips nothing.
    psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
    psx_idle_skip_resync(psx_cycle_count);
    g_vblank_at = psx_cycle_count + 6 * 40 + 4000;
    for (int i = 0; i < 12; i++) iterate_ram();
    EXPECT_EQ(g_idle_skip_count, 1u);

    // The mode switched off: the store path stops tracking and the gates close.
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    g_idle_skip_ext = 0;
    iterate_ram();
    EXPECT_EQ(g_psx_track_last_store, 0);
    EXPECT_EQ(g_psx_store_watch_armed & PSX_STORE_WATCH_GATES, 0u);
}

}  // namespace
