// Guest cycle scale (reciprocals, the carried fraction, the plug-in gate and
// RAM gates, snapshot), frozen and uncharged windows, and the cycle replay.
#include "cycle_machine.h"

using namespace cyctest;

namespace {

using CycleScale = CycleMachine;
using CycleWindows = CycleMachine;

TEST_F(CycleScale, ReciprocalOfTheClampedScale)
{
    const struct {
        uint32_t set, live, recip;
    } rows[] = {{0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000}, {3, 3, 0x5555}, {64, 64, 0x400}, {100, 64, 0x400}};
    for (const auto& r : rows) {
        psx_guest_cycle_scale_set(r.set);
        EXPECT_EQ(psx_guest_cycle_scale(), r.live) << r.set;
        EXPECT_EQ(psx_guest_cycle_scale_config(), r.live) << r.set;
        EXPECT_EQ(g_psx_gcs_recip_q16, r.recip) << r.set;
    }
}

TEST_F(CycleScale, TheFractionCarriesToTheNextCharge)
{
    psx_guest_cycle_scale_set(3);
    const uint64_t c0 = psx_get_cycle_count();
    for (int i = 0; i < 3; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), c0);        // 3 x 0x5555 = 0xFFFF: not a whole cycle yet
    EXPECT_EQ(g_psx_gcs_frac, 0xFFFFu);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), c0 + 1);
    psx_guest_cycle_scale_set(2);                 // a change of the live scale resets the fraction
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(CycleScale, GateAndRamGatesDecideTheLiveScale)
{
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(true);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_gate_open(true), 0x4000u);   // the new reciprocal
    EXPECT_EQ(psx_guest_cycle_scale_gate_open(true), 4u);        // unchanged: the live scale
    EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(false), 0x10000u);
    psx_guest_cycle_scale_set_gated(false);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);

    EXPECT_FALSE(psx_guest_cycle_scale_ram_gate_add(0x80010001, 2, 0xFFFF, 1));   // odd halfword
    EXPECT_FALSE(psx_guest_cycle_scale_ram_gate_add(0x80010000, 3, 0xFF, 1));
    EXPECT_FALSE(psx_guest_cycle_scale_ram_gate_add(0x1F800000, 4, 1, 1));        // not RAM
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);                                        // refusals change nothing

    static uint32_t s_value;
    psx_guest_cycle_scale_set_ram_reader([](uint32_t, uint32_t) { return s_value; });
    ASSERT_TRUE(psx_guest_cycle_scale_ram_gate_add(0x80010000, 2, 0xFFFF, 0x12345));   // value masked to 0x2345
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);      // unsatisfied until the next vblank
    s_value = 0x2345;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    s_value = 0x2346;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    for (uint32_t i = 1; i < 8; i++) EXPECT_TRUE(psx_guest_cycle_scale_ram_gate_add(0x80010000 + 4 * i, 4, ~0u, 0));
    EXPECT_FALSE(psx_guest_cycle_scale_ram_gate_add(0x80010100, 4, ~0u, 0));      // a ninth
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(CycleScale, SnapshotRestoresGatesAndTheFraction)
{
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_set_gated(true);
    psx_guest_cycle_scale_gate_open(true);
    psx_cyc_charge(1);
    PsxCycleScaleSnapshot s;
    psx_guest_cycle_scale_snapshot(&s);
    EXPECT_EQ(s.fraction, 0x5555u);
    EXPECT_EQ(s.gate_open, 1u);
    psx_guest_cycle_scale_gate_open(false);
    psx_guest_cycle_scale_restore(&s);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);
    EXPECT_EQ(g_psx_gcs_frac, 0x5555u);
    s.gate_open = 0;                              // closed gate: scale 1, no fraction
    psx_guest_cycle_scale_restore(&s);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(CycleWindows, AFreezeRestoresTheClockExactly)
{
    psx_advance_cycles(1000);
    ++g_psx_cyc_bb_defer;
    psx_cyc_charge(5);                            // stays in the batch
    const uint64_t count = psx_cycle_count, deadline = psx_next_service_cycle;
    PsxCycleClockSave save;
    static int s_overruns;
    s_overruns = 0;
    ASSERT_TRUE(psx_cycle_freeze_begin(&save, 0x8000, [] { ++s_overruns; }));
    EXPECT_FALSE(psx_cycle_freeze_begin(&save, 0, nullptr));   // windows do not nest
    EXPECT_EQ(g_psx_render_pass_active, 1u);
    const uint64_t steps = g_steps;
    for (int i = 0; i < 400; i++) psx_advance_cycles(0x100);  // 0x19000 cycles, past the limit
    EXPECT_EQ(g_steps, steps);                                 // devices never step while frozen
    EXPECT_EQ(s_overruns, 1);                                  // the overrun is reported once
    EXPECT_EQ(psx_cycle_count, count + 0x19000);
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, count);
    EXPECT_EQ(psx_next_service_cycle, deadline);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    EXPECT_EQ(g_psx_guest_time_frozen, 0u);
    EXPECT_EQ(g_psx_render_pass_active, 0u);
}

TEST_F(CycleWindows, AnUnchargedWindowPastItsLimitThaws)
{
    psx_advance_cycles(1000);
    PsxCycleClockSave save;
    ASSERT_TRUE(psx_cycle_uncharged_begin(&save, 50));
    psx_advance_cycles(40);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 40u);
    EXPECT_TRUE(psx_cycle_uncharged_end(&save));               // within the limit: nothing charged
    EXPECT_EQ(psx_cycle_count, 1000u);

    ASSERT_TRUE(psx_cycle_uncharged_begin(&save, 100));
    EXPECT_EQ(g_psx_render_pass_active, 0u);
    psx_advance_cycles(0x5000);                                // reaches the frozen deadline: thaws
    EXPECT_EQ(g_psx_guest_time_frozen, 0u);
    const uint64_t steps = g_steps;
    psx_advance_cycles(1);                                     // the devices catch up at once
    EXPECT_GT(g_steps, steps);
    EXPECT_FALSE(psx_cycle_uncharged_end(&save));
    EXPECT_EQ(psx_cycle_count, 1000u + 0x5000 + 1);            // the consumed cycles stay
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);
}

TEST_F(CycleWindows, CycleReplayOnlyUnderLockstepReplay)
{
    psx_advance_cycles(2000);
    EXPECT_FALSE(psx_cycle_replay_begin(500));
    g_ls_replay_active = 1;
    ASSERT_TRUE(psx_cycle_replay_begin(500));
    EXPECT_FALSE(psx_cycle_replay_begin(600));
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_replay_end(), 507u);
    EXPECT_EQ(psx_cycle_count, 2000u);
    psx_cyc_charge(7);                                         // replay over: charges are ignored
    EXPECT_EQ(psx_cycle_count, 2000u);
    EXPECT_EQ(psx_cycle_replay_end(), 2000u);
}

}  // namespace
