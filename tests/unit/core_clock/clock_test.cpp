// Guest clock and device stepping: the charge batch, event-by-event stepping,
// the deadline cap, the I/O sync and conservative stepping, observed through
// test devices that record every advance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../core_support/core_machine.h"
#include "psx_timing.h"

namespace {

CPUState g_ctx;

// Each call appends "<device><cycles>@<count>"; a vblank and a root-counter
// event can be scheduled at absolute cycles (0 = none).
std::string g_log;
uint64_t g_vblank_at, g_timer_at;
uint32_t g_sio_every;   // when non-zero, the serial port always has an event this far ahead
int g_advances;

void note(const char* dev, uint32_t n)
{
    if (!g_log.empty()) g_log += ' ';
    g_log += dev + std::to_string(n) + "@" + std::to_string(psx_cycle_count);
}
uint32_t until(uint64_t at)
{
    if (at == 0 || at <= psx_cycle_count) return 0xFFFFFFFF;
    return static_cast<uint32_t>(at - psx_cycle_count);
}

PsxDeviceOps recording_ops()
{
    PsxDeviceOps ops = k_psx_device_ops_default;
    ops.sio_advance = [](uint32_t n) { ++g_advances; note("S", n); };
    ops.sio_cycles_to_irq = [](uint32_t) { return g_sio_every ? g_sio_every : 0xFFFFFFFFu; };
    ops.cdrom_advance = [](uint32_t n) { note("C", n); };
    ops.dma_advance = [](uint32_t n) { note("D", n); };
    ops.timers_advance = [](uint32_t n) { note("T", n); };
    ops.timers_cycles_to_irq = [](uint32_t) { return until(g_timer_at); };
    ops.interrupts_advance_cycles = [](uint32_t n) { note("I", n); };
    ops.interrupts_cycles_to_vblank = [] { return until(g_vblank_at); };
    ops.spu_sample_event_service = [] { note("P", 0); };
    ops.sio_tick = [](int32_t) { note("tick", 0); };
    return ops;
}
const PsxDeviceOps k_ops = recording_ops();

// Only the serial port's advances, the first of the fixed order.
std::string sio_steps()
{
    std::string out;
    size_t pos = 0;
    while ((pos = g_log.find('S', pos)) != std::string::npos) {
        const size_t end = g_log.find(' ', pos);
        if (!out.empty()) out += ' ';
        out += g_log.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        g_vblank_at = g_timer_at = 0;
        g_sio_every = 0;
        psx_devices_install(&k_ops);
        g_log.clear();
        g_advances = 0;
    }
    void TearDown() override
    {
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
        psx_cycle_check_hook = nullptr;
        psx_cycle_check_period = 0;
        psx_devices_install(nullptr);
    }

    // Brings the clock to `count` with the next event at `event` (0 = none).
    void start_at(uint64_t count, uint64_t event)
    {
        g_timer_at = event;
        psx_advance_cycles(static_cast<uint32_t>(count));
        ASSERT_EQ(psx_cycle_count, count);
        g_log.clear();
        g_advances = 0;
    }
};

TEST_F(Clock, BatchOpensWithTheDistanceToTheDeadline)
{
    start_at(1000, 1010);
    ASSERT_EQ(psx_next_service_cycle, 1010u);
    for (int i = 0; i < 9; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 1000u);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(psx_get_cycle_count(), 1009u);   // includes the open batch
    EXPECT_EQ(g_log, "");
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 1010u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // The event cycle is stepped alone, in the fixed device order.
    EXPECT_EQ(g_log, "S9@1009 C9@1009 D9@1009 T9@1009 I9@1009 P0@1009 S1@1010 C1@1010 D1@1010 T1@1010 I1@1010 P0@1010");
}

TEST_F(Clock, ChargesInsideAGeneratedFunctionWaitForTheFlushPoint)
{
    start_at(1000, 1010);
    ++g_psx_cyc_bb_defer;
    for (int i = 0; i < 30; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 1000u);
    EXPECT_EQ(g_psx_cyc_batch, 30u);
    EXPECT_EQ(g_log, "");
    psx_cyc_bb_defer_end();
    EXPECT_EQ(psx_cycle_count, 1030u);
    EXPECT_EQ(sio_steps(), "S9@1009 S1@1010 S20@1030");
}

TEST_F(Clock, EveryChargeServicesWhenTheDeadlineIsOneCycleAway)
{
    start_at(100, 0);
    g_sio_every = 1;
    psx_next_service_cycle = psx_cycle_count;   // at or past the deadline: limit 1
    for (int i = 0; i < 5; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 105u);
    EXPECT_EQ(g_advances, 5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Clock, AVblankInsideAServiceSplitsTheSteps)
{
    start_at(1000, 0);
    g_vblank_at = 1005;
    ASSERT_EQ(psx_devices_recompute_deadline(), 1005u);
    psx_advance_cycles(20);
    EXPECT_EQ(sio_steps(), "S4@1004 S1@1005 S15@1020");
}

TEST_F(Clock, DeadlineIsCappedAt0x4000)
{
    start_at(5000, 0);
    EXPECT_EQ(psx_next_service_cycle, 5000u + 0x4000);
    g_timer_at = 5000 + 0x3000;
    EXPECT_EQ(psx_devices_recompute_deadline(), 5000u + 0x3000);
    // With nothing scheduled the devices still see the clock every 0x4000 cycles.
    g_timer_at = 0;
    psx_devices_recompute_deadline();
    for (int i = 0; i < 0x4000 / 64 + 2; i++) psx_cyc_charge(64);
    EXPECT_EQ(sio_steps().substr(0, 10), "S16384@213");
}

TEST_F(Clock, AnIoAccessFoldsTheBatchAndStepsTheDevicesFirst)
{
    start_at(2000, 0);
    for (int i = 0; i < 7; i++) psx_cyc_charge(1);
    ASSERT_EQ(g_psx_cyc_batch, 7u);
    (void)psx_read_word(0x1F801070);   // I_STAT: the serial port ticks after the sync
    EXPECT_EQ(psx_cycle_count, 2007u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_log, "S7@2007 C7@2007 D7@2007 T7@2007 I7@2007 P0@2007 tick0@2007");
    g_log.clear();
    psx_write_word(0x1F801074, 1);   // nothing new to step: only the deadline is recomputed
    EXPECT_EQ(g_log, "");
}

TEST_F(Clock, ExpansionRegionTwoFoldsTheBatchButStepsNoDevice)
{
    start_at(2000, 0);
    for (int i = 0; i < 5; i++) psx_cyc_charge(1);
    psx_write_byte(0x1F802084, 'x');   // a console text port
    (void)psx_read_word(0x1F802000);
    EXPECT_EQ(psx_cycle_count, 2005u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_log, "");
    for (int i = 0; i < 3; i++) psx_cyc_charge(1);
    (void)psx_read_word(0x1F801070);   // the next device access steps the whole stretch once
    EXPECT_EQ(g_log, "S8@2008 C8@2008 D8@2008 T8@2008 I8@2008 P0@2008 tick0@2008");
}

TEST_F(Clock, ConservativeSteppingAdvancesOneCycleAtATime)
{
    start_at(300, 0);
    g_event_step_conservative = 1;
    psx_cyc_charge(3);
    g_event_step_conservative = 0;
    EXPECT_EQ(psx_cycle_count, 303u);
    EXPECT_EQ(sio_steps(), "S1@301 S1@302 S1@303");
}

TEST_F(Clock, ConservativeSteppingStopsAtTheVblank)
{
    start_at(300, 0);
    g_vblank_at = 0;
    g_event_step_conservative = 1;
    psx_advance_cycles_slow(1);
    g_event_step_conservative = 0;
    EXPECT_EQ(sio_steps(), "S1@301");
    EXPECT_EQ(psx_next_service_cycle, 0u);   // the next charge services again
}

TEST_F(Clock, ChargesDuringDeviceServiceAreOnlyCounted)
{
    start_at(10, 0);
    PsxDeviceOps ops = k_ops;
    ops.dma_advance = [](uint32_t n) {
        note("D", n);
        psx_cyc_charge(2);   // a device callback that runs guest-timed work
    };
    psx_devices_install(&ops);
    psx_next_service_cycle = 0;   // forces a service at the next charge
    psx_advance_cycles(5);
    EXPECT_EQ(sio_steps(), "S5@15");
    EXPECT_EQ(psx_cycle_count, 17u);
}

TEST_F(Clock, FrozenTimeCountsButNeverStepsDevices)
{
    start_at(100, 0);
    g_psx_guest_time_frozen = 1;
    for (int i = 0; i < 0x5000 / 64; i++) psx_cyc_charge(64);
    (void)psx_read_word(0x1F801070);
    g_psx_guest_time_frozen = 0;
    EXPECT_EQ(psx_cycle_count, 100u + 0x5000);
    EXPECT_EQ(g_advances, 0);
}

TEST_F(Clock, CycleSampleHookFiresOncePerPeriodPassed)
{
    static uint64_t calls[3][3];
    static int ncalls;
    ncalls = 0;
    psx_cycle_sample_period = 100;
    psx_cycle_sample_hook = [](uint64_t target, uint32_t periods, uint64_t previous) {
        if (ncalls < 3) {
            calls[ncalls][0] = target;
            calls[ncalls][1] = periods;
            calls[ncalls][2] = previous;
        }
        ++ncalls;
    };
    start_at(50, 0);                             // schedules the first sample at 150
    EXPECT_EQ(psx_next_service_cycle, 150u);    // the deadline stops at the next sample
    psx_advance_cycles(110);                     // 160: one period passed
    psx_advance_cycles(300);                     // 460: past 250, 350 and 450
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    ASSERT_EQ(ncalls, 2);
    EXPECT_EQ(calls[0][0], 160u);
    EXPECT_EQ(calls[0][1], 1u);
    EXPECT_EQ(calls[0][2], 150u);
    EXPECT_EQ(calls[1][0], 460u);
    EXPECT_EQ(calls[1][1], 3u);
    EXPECT_EQ(calls[1][2], 250u);
}

// Profile samples as "target/periods/previous/synced", synced being the
// cycle the devices had been stepped to when the sample was taken.
std::string g_samples;
void record_sample(uint64_t target, uint32_t periods, uint64_t previous)
{
    if (!g_samples.empty()) g_samples += ' ';
    g_samples += std::to_string(target) + "/" + std::to_string(periods) + "/" + std::to_string(previous) + "/" +
                 std::to_string(psx_devices_synced_cycle());
}

TEST_F(Clock, ASamplePointAloneTakesTheSampleWithoutSteppingTheDevices)
{
    g_samples.clear();
    psx_cycle_sample_period = 100;
    psx_cycle_sample_hook = record_sample;
    start_at(50, 0);
    EXPECT_EQ(psx_cycle_wait_deadline(), 50u + 0x4000);   // a wait may run past the sample points
    psx_advance_cycles(110);
    EXPECT_EQ(g_samples, "160/1/150/50");
    EXPECT_EQ(g_advances, 0);
    EXPECT_EQ(psx_next_service_cycle, 250u);
    while (psx_cycle_count < 50 + 0x4000) psx_advance_cycles(100);
    // The devices step once, at the cap, over the whole stretch; no period is lost.
    EXPECT_EQ(sio_steps(), "S16410@16460");
    uint64_t weight = 0;
    for (size_t at = 0; (at = g_samples.find('/', at)) != std::string::npos; at = g_samples.find(' ', at))
        weight += std::strtoull(g_samples.c_str() + at + 1, nullptr, 10);
    EXPECT_EQ(weight, (16450u - 150) / 100 + 1);
}

TEST_F(Clock, TheHostCheckKeepsItsPointsWhateverTheSamplePeriod)
{
    static std::string checks;
    std::string first;
    for (uint32_t period : {0u, 100u, 1000u, 4096u, 65536u}) {
        SCOPED_TRACE(period);
        psx_cycles_reset_for_boot();
        g_vblank_at = 2500;
        checks.clear();
        psx_cycle_sample_period = period;
        psx_cycle_sample_hook = [](uint64_t, uint32_t, uint64_t) {};
        psx_cycle_check_period = 1000;
        psx_cycle_check_hook = [](uint64_t now) { checks += std::to_string(now) + " "; };
        for (int i = 0; i < 600; i++) psx_cyc_charge(7);
        if (period == 0) first = checks;
        EXPECT_EQ(checks, first);
    }
    // The first service (at 7) starts the grid: the charge that reaches each point.
    EXPECT_EQ(first, "1008 2009 3010 4011 ");
}

// When the points a wait taken ahead spans are recorded: at the skip when a
// device event ends the wait's stretch or the wait may end before it, else by
// the service the wait lasts to, or (a wait only an interrupt ends) when the
// run ends in it; a state load drops what was held.
TEST_F(Clock, AWaitRecordsThePointsItSpansInOneSample)
{
    struct Case {
        const char* what;
        uint64_t event, end, lasts_to;
        bool restore;
        const char* at_skip;
        const char* at_service;
        const char* at_release;
    } cases[] = {
        {"a device event at the deadline", 10000, 9990, UINT64_MAX, false, "9990/99/150/50", "", ""},
        {"a wait that may end first", 0, 9000, 9000, false, "9000/89/150/50", "16434/74/9050/16434", ""},
        {"a wait lasting to the service", 0, 16430, 16434, false, "", "16434/163/150/16434", ""},
        {"a wait only an interrupt ends", 0, 16430, UINT64_MAX, false, "", "", "16434/163/150/16434"},
        {"a state load while it is held", 0, 16430, UINT64_MAX, true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core_machine_reset(&g_ctx);
        psx_devices_install(&k_ops);
        g_samples.clear();
        psx_cycle_sample_period = 100;
        psx_cycle_sample_hook = record_sample;
        start_at(50, c.event);
        const uint64_t deadline = psx_cycle_wait_deadline();
        ASSERT_EQ(deadline, c.event != 0 ? c.event : 50u + 0x4000);
        psx_cycle_wait_samples(c.end, c.lasts_to);
        EXPECT_EQ(g_samples, c.at_skip);
        psx_advance_cycles(static_cast<uint32_t>(c.end - 50));
        EXPECT_EQ(g_samples, c.at_skip);   // the skipped cycles wake nothing
        g_samples.clear();
        psx_advance_cycles(static_cast<uint32_t>(deadline - c.end));
        EXPECT_EQ(g_samples, c.at_service);
        g_samples.clear();
        if (c.restore) psx_cycles_resync_after_restore(nullptr);
        psx_cycle_release_wait_samples();
        EXPECT_EQ(g_samples, c.at_release);
    }
}

TEST_F(Clock, HeldWaitSamplesAreTakenBeforeTheDevicesStepOverAnEvent)
{
    g_samples.clear();
    psx_cycle_sample_period = 100;
    psx_cycle_sample_hook = record_sample;
    start_at(50, 20000);
    psx_cycle_wait_samples(16430, UINT64_MAX);
    psx_advance_cycles(16384);   // the cap: a service with no event, the wait goes on
    EXPECT_EQ(g_samples, "");
    EXPECT_EQ(psx_cycle_wait_deadline(), 20000u);
    g_log.clear();
    psx_advance_cycles(20000 - 16434);
    // Every point before the event in one sample, read with the devices still at the cap.
    EXPECT_EQ(g_samples, "19999/199/150/16434");
    EXPECT_EQ(sio_steps(), "S3565@19999 S1@20000");
}

TEST_F(Clock, ScaledChargesCarryTheFraction)
{
    start_at(0, 0);
    g_psx_gcs_recip_q16 = 0x8000;   // scale 2: two instructions make one cycle
    for (int i = 0; i < 5; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), 2u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
}

TEST_F(Clock, InstructionStepChargesOneCycleUnlessALoadAbsorbsIt)
{
    start_at(0, 0);
    EXPECT_EQ(g_ctx.ld_pending, 32);
    psx_cyc_step(&g_ctx, 0);
    EXPECT_EQ(psx_get_cycle_count(), 1u);
    g_ctx.ld_pending = 5;       // a load into $a1 in flight, leaving 3 cycles of credit
    g_ctx.ld_pending_stall = 3;
    psx_cyc_step(&g_ctx, 0);    // retires the load: slot 5 gets the credit
    EXPECT_EQ(g_ctx.ld_slots[5], 3);
    EXPECT_EQ(g_ctx.ld_cur, 5);
    EXPECT_EQ(g_ctx.ld_last, 5);
    EXPECT_EQ(g_ctx.ld_pending, 32);
    psx_cyc_step(&g_ctx, 0);    // absorbed by the credit
    EXPECT_EQ(psx_get_cycle_count(), 2u);
    psx_cyc_step(&g_ctx, 1u << 5);   // reading $a1 ends the credit
    EXPECT_EQ(g_ctx.ld_slots[5], 0);
    psx_cyc_step(&g_ctx, 0);
    EXPECT_EQ(psx_get_cycle_count(), 3u);
}

TEST_F(Clock, ResyncAfterRestoreResetsPendingStateAndTheScoreboard)
{
    start_at(500, 0);
    psx_cyc_charge(3);
    g_ctx.ld_slots[7] = 4;
    g_ctx.ld_pending = 3;
    g_psx_cyc_bb_defer = 2;
    psx_cycles_resync_after_restore(&g_ctx);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(g_ctx.ld_slots[7], 0);
    EXPECT_EQ(g_ctx.ld_pending, 32);
    EXPECT_EQ(g_ctx.ld_last, 32);
    EXPECT_EQ(g_ctx.muldiv_ready_cycle, 500u);

    uint8_t snap[PSX_CYCLES_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_cycles_snapshot_write(snap));
    EXPECT_EQ(snap[0], 0xF4);   // 500, little-endian
    EXPECT_EQ(snap[1], 0x01);
    EXPECT_FALSE(psx_cycles_snapshot_read(snap, 7));
    psx_cycles_reset_for_boot();
    ASSERT_TRUE(psx_cycles_snapshot_read(snap, sizeof snap));
    EXPECT_EQ(psx_cycle_count, 500u);
}

// The one word translated code reads instead of the five behind a plain
// charge follows each of them: the cycle scale, conservative stepping, and
// the device service (cleared while it runs, set again after it).
TEST_F(Clock, PlainChargeWordFollowsEveryGlobalBehindIt)
{
    EXPECT_EQ(g_psx_cyc_plain, 1u);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(g_psx_cyc_plain, 0u);
    psx_guest_cycle_scale_set(1);
    EXPECT_EQ(g_psx_cyc_plain, 1u);

    setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
    psx_event_step_conservative_env_init();
    EXPECT_EQ(g_psx_cyc_plain, 0u);
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    psx_event_step_conservative_env_init();
    EXPECT_EQ(g_psx_cyc_plain, 1u);

    static uint32_t seen_in_service, limit_in_service;
    seen_in_service = limit_in_service = 2;
    PsxDeviceOps ops = k_ops;
    ops.dma_advance = [](uint32_t) {
        seen_in_service = g_psx_cyc_plain;
        limit_in_service = g_psx_cyc_gen_limit;   // translated code's inline charge limit, see below
    };
    psx_devices_install(&ops);
    psx_next_service_cycle = 0;   // forces a service at the next charge
    psx_advance_cycles(5);
    EXPECT_EQ(seen_in_service, 0u);
    EXPECT_EQ(limit_in_service, 0u);
    EXPECT_EQ(g_psx_cyc_plain, 1u);
}

// Translated code's inline charges compare with one word: the open batch's
// limit while the clock is plain, else 0 (0 in the device service too, see
// above). It follows the limit as a batch opens and folds, and the
// plain-clock word as it goes off and on.
TEST_F(Clock, InlineChargeLimitIsTheOpenLimitOnThePlainClockOnly)
{
    psx_next_service_cycle = psx_cycle_count + 1000;
    psx_cyc_charge(3);   // opens a batch below the deadline
    ASSERT_NE(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(g_psx_cyc_gen_limit, g_psx_cyc_batch_limit);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(g_psx_cyc_gen_limit, 0u);

    psx_cyc_charge(3);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(g_psx_cyc_gen_limit, 0u);
    psx_guest_cycle_scale_set(1);
    EXPECT_EQ(g_psx_cyc_gen_limit, g_psx_cyc_batch_limit);
}

}  // namespace
