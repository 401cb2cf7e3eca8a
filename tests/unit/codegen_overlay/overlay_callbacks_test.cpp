// The shard callbacks: the interrupt-check knobs (suppression with a rate
// limit, the cycle budget, CD-ROM deferral), the cycle charge with the
// guest cycle scale and a pending batch, and the bad-entry report.
#include "overlay_test_support.h"

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;

namespace {

// A snapshot of the loader's skip counters. They keep adding up until a reset, so a second
// snapshot in the same test shows totals, not differences.
struct Diag {
    uint64_t unit, supp, none, sr, deliv, enter;
};

Diag diag()
{
    Diag d{};
    overlay_loader_get_ci_skip_diag(&d.unit, &d.supp, &d.none, &d.sr, &d.deliv, &d.enter);
    return d;
}

class OverlayCallbacks : public OverlayTest {
protected:
    CPUState ctx{};
    uint32_t saved_stat = 0, saved_mask = 0;
    // The interrupt registers are globals shared with other tests, so their values are saved here
    // and put back in TearDown. Each test starts with nothing pending or enabled.
    void SetUp() override
    {
        OverlayTest::SetUp();
        psx_cpu_state_init(&ctx);
        saved_stat = i_stat;
        saved_mask = i_mask;
        i_stat = i_mask = 0;
        // The largest 64-bit value lies beyond every cycle count set below, so no service falls
        // due during a test.
        psx_next_service_cycle = ~0ull;
    }
    void TearDown() override
    {
        i_stat = saved_stat;
        i_mask = saved_mask;
        overlay_callbacks_reset_for_tests();
        OverlayTest::TearDown();
    }
};

TEST_F(OverlayCallbacks, RateLimitLetsEveryNthCheckThrough)
{
    setenv("PSX_OVERLAY_IRQ_RATELIMIT", "3", 1);
    overlay_callbacks_configure_from_env();
    EXPECT_STREQ(g_ovl.last_msg, "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 3 call(s)");
    for (int i = 0; i < 9; i++) overlay_ci_wrapper(&ctx);
    Diag d = diag();
    EXPECT_EQ(d.supp, 6u);
    EXPECT_EQ(d.none, 3u);   // the three carried out found nothing pending

    // Drops the limit of 3 and zeroes the counters, so the totals below count only the five calls
    // that follow.
    overlay_callbacks_reset_for_tests();
    overlay_loader_set_irq_suppress(1, 0);   // suppression without a rate limit: none passes
    for (int i = 0; i < 5; i++) overlay_ci_at_wrapper(&ctx, 0x80100000u);
    d = diag();
    EXPECT_EQ(d.supp, 5u);
    EXPECT_EQ(d.none, 0u);
    // The starting values differ from the expected 1 and 0, so a getter that wrote nothing would
    // fail.
    int32_t on = 0, rate = -1;
    uint64_t calls = 0, suppressed = 0;
    overlay_loader_get_irq_suppress(&on, &rate, &calls, &suppressed);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(suppressed, 5u);
}

TEST_F(OverlayCallbacks, BudgetCarriesOutOneCheckPerWindow)
{
    setenv("PSX_OVERLAY_IRQ_BUDGET", "1000", 1);
    overlay_callbacks_configure_from_env();
    EXPECT_STREQ(g_ovl.last_msg, "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 1000 guest cycle(s)");
    // The check at 5000 opens the window. 5999 is 999 cycles later and is suppressed; 6000 is
    // exactly 1000 later and passes, so the bound is inclusive.
    psx_cycle_count = 5000;
    overlay_ci_wrapper(&ctx);
    psx_cycle_count = 5999;
    overlay_ci_wrapper(&ctx);
    Diag d = diag();
    EXPECT_EQ(d.none, 1u);
    EXPECT_EQ(d.supp, 1u);
    psx_cycle_count = 6000;
    overlay_ci_wrapper(&ctx);
    EXPECT_EQ(diag().none, 2u);
}

TEST_F(OverlayCallbacks, SkipReasonsInOrder)
{
    // Bit 0 is both pending and enabled, so the check gets past the nothing-pending case and stops
    // at SR.
    i_mask = i_stat = 1;
    ctx.cop0[PSX_COP0_SR] = 0x400;   // IEc clear
    overlay_ci_wrapper(&ctx);
    EXPECT_EQ(diag().sr, 1u);
    setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
    overlay_callbacks_configure_from_env();
    // IEc is still clear, yet this call counts as suppressed: the CD-ROM test comes before the SR
    // test.
    i_mask = i_stat = 4;
    overlay_ci_wrapper(&ctx);
    EXPECT_EQ(diag().supp, 1u);
}

TEST_F(OverlayCallbacks, CdromDeferralHidesAndRestoresBit2)
{
    setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
    overlay_callbacks_configure_from_env();
    i_mask = 4;
    i_stat = 4;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    // Taking an exception would overwrite EPC, so this marker shows whether one was taken.
    ctx.cop0[PSX_COP0_EPC] = 0x12345678u;
    overlay_ci_wrapper(&ctx);
    EXPECT_EQ(diag().enter, 1u);
    EXPECT_EQ(i_stat, 4u);                                // set again after the check
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], 0x12345678u);       // the hidden request was not taken
}

TEST_F(OverlayCallbacks, CycleChargeScaleAndBatch)
{
    psx_cycle_count = 100;
    g_psx_cyc_batch = 0;
    overlay_cpu_charge(7);
    EXPECT_EQ(psx_cycle_count, 107u);   // 1:1: unscaled

    g_psx_cyc_batch = 5;
    // A nonzero limit, so that the 0 expected below proves the charge closed the batch: 107 + 5 +
    // 10 = 122.
    psx_cyc_set_batch_limit(64);
    overlay_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count, 122u);   // the batch is folded in
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);

    const uint32_t recip = g_psx_gcs_recip_q16, frac = g_psx_gcs_frac;
    // In 16.16 fixed point, 3 * 0x8000 = 0x18000: one whole cycle and 0x8000 left over. The next
    // charge adds 0x8000, making 0x10000: one more cycle, nothing left.
    g_psx_gcs_recip_q16 = 0x8000;   // half speed
    g_psx_gcs_frac = 0;
    overlay_cpu_charge(3);   // 1.5 cycles: 1 now, the half kept
    EXPECT_EQ(psx_cycle_count, 123u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    overlay_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 124u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    g_psx_gcs_recip_q16 = recip;
    g_psx_gcs_frac = frac;
}

TEST_F(OverlayCallbacks, BadEntryIsCounted)
{
    psx_native_bad_entry(&ctx, 0x80100000u, 0x80100010u);
    // Different addresses from the first report: the count adds up, while owner and pc hold the
    // latest report.
    psx_native_bad_entry(&ctx, 0x80100020u, 0x80100024u);
    uint32_t owner = 0, pc = 0, count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(owner, 0x80100020u);
    EXPECT_EQ(pc, 0x80100024u);
    EXPECT_EQ(g_native_bad_entry, 1u);
}

}  // namespace
