// Access timing and the load-delay scoreboard, the unaligned load/store
// merges, multiply/divide and GTE latency, and the CPU-timing snapshot
// section.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../core_support/core_machine.h"
#include "psx_generated.h"
#include "psx_icache.h"
#include "psx_savestate.h"
#include "psx_timing.h"

namespace {

CPUState g_ctx;

class Timing : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        g_psx_icache_active = 0;
        psx_timing_switches_reset();
        g_psx_load_delay = 1;
        psx_load_gates_refresh();
    }
    void TearDown() override
    {
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_LOAD_DELAY");
        psx_timing_switches_reset();
        g_psx_icache_active = -1;
        g_boot_state_cpu_timing_restored = 0;
    }
    static uint64_t now() { return psx_get_cycle_count(); }
    // Cycles one call costs.
    template <class F> static uint64_t cost(F&& f)
    {
        const uint64_t before = now();
        f();
        return now() - before;
    }
};

constexpr uint32_t T8 = 8, T9 = 9;

TEST_F(Timing, LoneRamLoadAndItsOverlapCredit)
{
    EXPECT_EQ(cost([] { psx_cyc_load_word(&g_ctx, 0x80001000, T8, 0); }), 8u);   // issue + 5 + 2
    EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 0); }), 1u);
    EXPECT_EQ(g_ctx.ld_slots[T8], 5u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 1u << 4); }), 0u) << i;
    EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 0); }), 1u);
}

TEST_F(Timing, BackToBackLoadsAndReadingTheTarget)
{
    psx_cyc_load_word(&g_ctx, 0x80001000, T8, 0);
    EXPECT_EQ(cost([] { psx_cyc_load_word(&g_ctx, 0x80001004, T9, 0); }), 6u);   // issue + 5, no +2
    EXPECT_EQ(g_ctx.ld_slots[T8], 0u);                                             // first credit cancelled
    psx_cyc_step(&g_ctx, 0);
    EXPECT_EQ(g_ctx.ld_slots[T9], 5u);
    EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 1u << T9); }), 0u);   // consumes one credit, then names T9
    EXPECT_EQ(g_ctx.ld_slots[T9], 0u);
    EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 0); }), 1u);

    // The slow path charges the same for RAM.
    core_machine_reset(&g_ctx);
    g_psx_load_delay = 1;
    EXPECT_EQ(cost([] { psx_cyc_load_byte(&g_ctx, 0x80001000, T8, 0); }), 8u);
    EXPECT_EQ(cost([] { psx_cyc_load_half_slow(&g_ctx, 0x80001000, T9, 0); }), 6u);
}

TEST_F(Timing, ScratchpadLoadCostsOnlyItsIssue)
{
    EXPECT_EQ(cost([] { psx_cyc_load_word(&g_ctx, 0x1F800010, T8, 0); }), 1u);
    EXPECT_EQ(g_ctx.ld_pending, T8);
    EXPECT_EQ(g_ctx.ld_pending_stall, 0);
    psx_cyc_step(&g_ctx, 0);
    EXPECT_EQ(g_ctx.ld_slots[T8], 0u);
}

TEST_F(Timing, AccessCostTable)
{
    struct Row {
        uint32_t address, kind, cost;
    } rows[] = {
        {0x80001000, PSX_ACC_WORD, 5}, {0x00001000, PSX_ACC_LWC2, 4}, {0x1F800000, PSX_ACC_WORD, 0},
        {0x1F801C00, PSX_ACC_WORD, 38}, {0x1F801DFE, PSX_ACC_HALF, 18}, {0x1F801C00, PSX_ACC_LWC2, 37},
        {0x1F801801, PSX_ACC_BYTE, 8}, {0x1F801801, PSX_ACC_HALF, 14}, {0x1F801800, PSX_ACC_WORD, 26},
        {0x1F801810, PSX_ACC_WORD, 3}, {0x1F801824, PSX_ACC_HALF, 3}, {0x1F801070, PSX_ACC_WORD, 3},
        {0x1F80113C, PSX_ACC_LWC2, 2}, {0x1F801040, PSX_ACC_BYTE, 3}, {0x1F801060, PSX_ACC_WORD, 2},
        {0xBFC00000, PSX_ACC_WORD, 2}, {0x1F000000, PSX_ACC_LWC2, 1}, {0x1F802041, PSX_ACC_BYTE, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(psx_access_cost(r.address, r.kind), r.cost) << std::hex << r.address << " kind " << r.kind;

    // A word read of an SPU register: 38 + 2 with nothing in flight, plus the issue.
    EXPECT_EQ(cost([] { psx_cyc_load_word_timing_only(&g_ctx, 0x1F801C00, T8, 0); }), 41u);
    // Any load issued while another is in flight is charged S, without the +2.
    EXPECT_EQ(cost([] { psx_cyc_load_word_timing_only(&g_ctx, 0x1F801800, T9, 0); }), 27u);
}

TEST_F(Timing, Switches)
{
    setenv("PSX_MMIO_WAIT", "0", 1);
    psx_timing_switches_reset();
    g_psx_load_delay = 1;
    EXPECT_EQ(psx_access_cost(0x1F801C00, PSX_ACC_WORD), 2u);
    EXPECT_EQ(psx_access_cost(0x1F801801, PSX_ACC_LWC2), 1u);
    EXPECT_EQ(psx_access_cost(0x80000000, PSX_ACC_WORD), 5u);   // RAM is not an I/O wait state
    EXPECT_EQ(cost([] { psx_cyc_load_word_timing_only(&g_ctx, 0x1F801C00, T8, 0); }), 5u);

    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_timing_switches_reset();
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    const uint8_t pending = g_ctx.ld_pending;
    EXPECT_EQ(cost([] { psx_cyc_load_word(&g_ctx, 0x80001000, T9, 0); }), 0u);
    EXPECT_EQ(cost([] { psx_cyc_load_byte(&g_ctx, 0x1F801C00, T9, 0); }), 0u);
    EXPECT_EQ(g_ctx.ld_pending, pending);                       // the scoreboard is not touched
    EXPECT_EQ(cost([] { psx_cyc_step(&g_ctx, 0); }), 1u);       // other instructions still cost one
    setenv("PSX_LOAD_DELAY", "1", 1);
    psx_timing_switches_reset();
    EXPECT_EQ(psx_load_delay_enabled(), 1);
}

TEST_F(Timing, UnalignedMerges)
{
    const uint32_t W = 0x44332211, R = 0xDDCCBBAA;
    struct Row {
        uint32_t k, lwl, lwr, swl, swr;
    } rows[] = {
        {0, 0x11CCBBAA, 0x44332211, 0x443322DD, 0xDDCCBBAA},
        {1, 0x2211BBAA, 0xDD443322, 0x4433DDCC, 0xCCBBAA11},
        {2, 0x332211AA, 0xDDCC4433, 0x44DDCCBB, 0xBBAA2211},
        {3, 0x44332211, 0xDDCCBB44, 0xDDCCBBAA, 0xAA332211},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.k);
        EXPECT_EQ(psx_lwl_merge(r.k, W, R), r.lwl);
        EXPECT_EQ(psx_lwr_merge(r.k, W, R), r.lwr);
        EXPECT_EQ(psx_swl_merge(r.k, W, R), r.swl);
        EXPECT_EQ(psx_swr_merge(r.k, W, R), r.swr);
    }
    // Through guest memory: LWL reads the aligned word, SWR writes it back merged.
    core_poke(0x2000, W);
    EXPECT_EQ(psx_lwl(&g_ctx, 0x80002001, R, T8, 0), 0x2211BBAAu);
    psx_swr(&g_ctx, 0x80002002, R);
    EXPECT_EQ(core_peek(0x2000), 0xBBAA2211u);
}

TEST_F(Timing, MultiplyLatencyClasses)
{
    struct Row {
        int32_t rt;
        uint32_t cycles;
    } rows[] = {{0x7FF, 7},   {0x800, 10}, {0xFFFFF, 10}, {0x100000, 14}, {-1, 7},
                {-2048, 7}, {-2049, 10}, {0, 7},        {INT32_MIN, 14}};
    for (const Row& r : rows) EXPECT_EQ(psx_mult_latency_s(r.rt), r.cycles) << r.rt;
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFF), 14u);
    EXPECT_EQ(psx_mult_latency_u(0x7FF), 7u);
    EXPECT_EQ(psx_gte_cmd_latency(0x0280030), 22u);   // RTPT
    EXPECT_EQ(psx_gte_cmd_latency(0x3F), 38u);        // NCCT
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
}

TEST_F(Timing, DivideAndTheMfhiStall)
{
    psx_muldiv_set(&g_ctx, 37);
    psx_advance_cycles(37);
    EXPECT_EQ(cost([] { psx_muldiv_stall(&g_ctx); }), 0u);   // issued 37 cycles later: ready

    psx_muldiv_set(&g_ctx, 37);
    psx_advance_cycles(10);
    EXPECT_EQ(cost([] { psx_muldiv_stall(&g_ctx); }), 27u);  // the remaining cycles

    g_ctx.ld_slots[g_ctx.ld_cur] = 30;
    psx_muldiv_set(&g_ctx, 10);
    EXPECT_EQ(cost([] { psx_muldiv_stall(&g_ctx); }), 10u);
    EXPECT_EQ(g_ctx.ld_slots[g_ctx.ld_cur], 20u);             // the wait used up overlap credit

    psx_muldiv_set(&g_ctx, 5);
    psx_advance_cycles(4);                                    // exactly one cycle left
    EXPECT_EQ(cost([] { psx_muldiv_stall(&g_ctx); }), 0u);
    EXPECT_EQ(g_ctx.muldiv_ready_cycle, now());
}

TEST_F(Timing, GteCommandsChainAndReadsHandTheWaitToTheScoreboard)
{
    psx_gte_set(&g_ctx, psx_gte_cmd_latency(0x30));
    psx_advance_cycles(5);
    const uint64_t waited = cost([] { psx_gte_set(&g_ctx, psx_gte_cmd_latency(0x30)); });
    EXPECT_EQ(waited, 17u);                                   // 22 minus what elapsed
    EXPECT_EQ(g_ctx.gte_ready_cycle, now() + 22);

    EXPECT_EQ(cost([] { psx_gte_read(&g_ctx, T8); }), 22u);
    EXPECT_EQ(g_ctx.ld_pending, T8);
    EXPECT_EQ(g_ctx.ld_pending_stall, 22);
    EXPECT_EQ(cost([] { psx_gte_stall(&g_ctx); }), 0u);
}

TEST_F(Timing, DivideAtHalfSpeedCarriesTheFraction)
{
    g_psx_gcs_recip_q16 = 0x8000;   // guest cycle scale 2
    g_psx_gcs_frac = 0;
    const uint64_t a = psx_muldiv_set(&g_ctx, 37) - now();
    const uint64_t b = psx_muldiv_set(&g_ctx, 37) - now();
    EXPECT_EQ(a, 18u);
    EXPECT_EQ(b, 19u);
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
}

TEST_F(Timing, SnapshotSectionRoundTrips)
{
    psx_advance_cycles(1000);
    g_ctx.gte_ready_cycle = now() + 17;
    g_ctx.muldiv_ready_cycle = now() - 3;   // already reached: stored as 0
    for (uint32_t i = 0; i < 33; i++) g_ctx.ld_slots[i] = static_cast<uint8_t>(i);
    g_ctx.ld_cur = 9;
    g_ctx.ld_last = 32;
    g_ctx.ld_pending = 4;
    g_ctx.ld_pending_stall = 38;
    uint8_t buf[PSX_CPU_TIMING_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_cpu_timing_snapshot_write(&g_ctx, buf));
    EXPECT_EQ(buf[0], 17u);
    EXPECT_EQ(buf[4], 0u);
    EXPECT_EQ(buf[8 + 5], 5u);
    EXPECT_EQ(buf[41], 9u);
    EXPECT_EQ(buf[44], 38u);

    CPUState other{};
    EXPECT_FALSE(psx_cpu_timing_snapshot_read(&other, buf, 47));
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0u);
    psx_advance_cycles(500);
    ASSERT_TRUE(psx_cpu_timing_snapshot_read(&other, buf, sizeof buf));
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 1u);
    EXPECT_EQ(other.gte_ready_cycle, now() + 17);
    EXPECT_EQ(other.muldiv_ready_cycle, now());
    uint8_t again[PSX_CPU_TIMING_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_cpu_timing_snapshot_write(&other, again));
    EXPECT_EQ(std::memcmp(buf, again, sizeof buf), 0);

    // A cursor outside the scoreboard is refused before anything changes.
    buf[41] = 40;
    other.ld_cur = 1;
    EXPECT_FALSE(psx_cpu_timing_snapshot_read(&other, buf, sizeof buf));
    EXPECT_EQ(other.ld_cur, 1u);
}

// A wait longer than the model's own longest (the divide's 37 cycles, the
// slowest GTE command's 43, a stall or slot credit past them) was never
// written by it: one bit flip in a distance would otherwise stall the next
// MFHI for minutes. Each is refused, with a reason, before anything changes.
TEST_F(Timing, SnapshotSectionRefusesWaitsPastTheLongestLatency)
{
    const struct {
        const char* why;
        uint32_t offset, value;   // a little-endian u32 (or byte for a slot) written at offset
        bool byte, ok;
        const char* reason;
    } cases[] = {
        {"HI/LO ready in the divide's time", 4, 37, false, true, ""},
        {"HI/LO a bit flip away", 4, 0x40000000, false, false,
         "cycles until HI/LO are ready 1073741824, want at most 37"},
        {"HI/LO never ready", 4, 0xFFFFFFFF, false, false, "cycles until HI/LO are ready 4294967295, want at most 37"},
        {"the slowest GTE command", 0, 43, false, true, ""},
        {"one cycle past it", 0, 44, false, false, "cycles until the GTE is ready 44, want at most 43"},
        {"a negative stall", 44, 0xFFFFFFFF, false, false, "load-delay stall -1, want 0..43"},
        {"a stall past the longest", 44, 44, false, false, "load-delay stall 44, want 0..43"},
        {"a slot with more credit than any load leaves", 8 + 7, 200, true, false,
         "scoreboard slot 7 holds 200 cycles, want at most 43"},
    };
    CPUState ctx{};
    ctx.ld_cur = 0;
    ctx.ld_last = 32;
    ctx.ld_pending = 32;
    uint8_t good[PSX_CPU_TIMING_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_cpu_timing_snapshot_write(&ctx, good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t buf[PSX_CPU_TIMING_SNAPSHOT_BYTES];
        std::memcpy(buf, good, sizeof buf);
        if (c.byte) buf[c.offset] = static_cast<uint8_t>(c.value);
        else std::memcpy(buf + c.offset, &c.value, 4);
        char why[128] = "untouched";
        EXPECT_EQ(psx_cpu_timing_snapshot_validate(buf, sizeof buf, why, sizeof why), c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_STREQ(why, c.reason);
        }
        CPUState other{};
        other.ld_cur = 5;
        EXPECT_EQ(psx_cpu_timing_snapshot_read(&other, buf, sizeof buf), c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_EQ(other.ld_cur, 5u);
        }
    }
}

// Translated code's inline loads and steps, and the byte load's inline case,
// leave the scoreboard, the batch, its limit and the count exactly as the
// helpers and the full path do, from every state: a load in flight to
// another or the same register, credit on the cursor, the batch folding
// inside the pair of charges, no batch open, the limit deferred, scaled
// time, the model off, a load outside RAM, charges reaching the service
// deadline or stopping one short of it, a DMA block moving, the RAM read
// watch and extra poll cycles.
TEST_F(Timing, TranslatedInlineLoadsAndStepsMatchTheHelpers)
{
    struct Row {
        const char* what;
        void (*set)();
        uint32_t address, base;
    } rows[] = {
        {"idle", [] {}, 0x80001000, 4},
        {"load in flight, credit on the cursor", [] {
             g_ctx.ld_pending = T9;
             g_ctx.ld_pending_stall = 5;
             g_ctx.ld_cur = 3;
             g_ctx.ld_slots[3] = 2;
         }, 0x80001004, 3},
        {"load in flight to the target", [] {
             g_ctx.ld_pending = T8;
             g_ctx.ld_pending_stall = 5;
         }, 0x80001008, 4},
        {"base is the cursor's register", [] {
             g_ctx.ld_cur = 6;
             g_ctx.ld_slots[6] = 1;
         }, 0x8000100C, 6},
        {"batch folds inside", [] {
             g_psx_cyc_batch = 1;
             psx_cyc_set_batch_limit(4);
         }, 0x80001010, 4},
        {"no batch open", [] {
             g_psx_cyc_batch = 0;
             psx_cyc_set_batch_limit(0);
         }, 0x80001014, 4},
        {"limit deferred", [] {
             g_psx_cyc_bb_defer = 1;
             g_psx_cyc_batch = 3;
             psx_cyc_set_batch_limit(4);
         }, 0x80001018, 4},
        {"scaled time", [] {
             g_psx_gcs_recip_q16 = 0x8000;
             psx_cyc_plain_refresh();
         }, 0x8000101C, 4},
        {"model off", [] {
             g_psx_load_delay = 0;
             psx_load_gates_refresh();
         }, 0x80001020, 4},
        {"scratchpad", [] {}, 0x1F800010, 4},
        {"charges reach the deadline", [] { psx_next_service_cycle = psx_cycle_count + 8; }, 0x80001024, 4},
        {"charges stop short of the deadline", [] { psx_next_service_cycle = psx_cycle_count + 9; }, 0x80001028, 4},
        {"a DMA block moving", [] { g_dma_exec_depth = 1; }, 0x8000102C, 4},
        {"the RAM read watch on", [] { g_ram_read_watch_active = 1; }, 0x80001030, 4},
        {"extra poll cycles", [] {
             setenv("PSX_POLL_PROOF", "3", 1);
             g_psx_poll_proof = -1;
         }, 0x80001034, 4},
    };
    struct Seen {
        CPUState ctx;
        uint32_t batch, limit, value;
        uint64_t count, deadline;   // a device service moves the deadline
    };
    for (const Row& r : rows) {
        for (int form = 0; form < 4; form++) {   // LW, LHU, a plain step, LBU
            SCOPED_TRACE(std::string(r.what) + (form == 0 ? " / lw" : form == 1 ? " / lhu" : form == 2 ? " / step" : " / lbu"));
            Seen seen[2];
            for (int inl = 0; inl < 2; inl++) {
                SetUp();
                psx_poll_proof_cycles();   // decided (none), as the first full load decides it
                psx_next_service_cycle = 1u << 30;   // no device steps inside
                core_poke(0x1000 + (r.address & 0xFF), 0x8001F00Du);
                r.set();
                const uint32_t mask = 1u << r.base;
                uint32_t v = 0;
                if (form == 0) v = inl ? psx_gen_lw(&g_ctx, r.address, T8, mask) : psx_insn_lw(&g_ctx, r.address, T8, mask);
                else if (form == 1) v = inl ? psx_gen_lhu(&g_ctx, r.address, T8, mask) : psx_insn_lhu(&g_ctx, r.address, T8, mask);
                else if (form == 3) v = inl ? psx_cyc_load_byte(&g_ctx, r.address + 1, T8, mask)
                                            : psx_cyc_load_byte_slow(&g_ctx, r.address + 1, T8, mask);
                else if (inl) psx_gen_cyc_step(&g_ctx, mask | 1u << T9);
                else psx_cyc_step(&g_ctx, mask | 1u << T9);
                seen[inl] = {g_ctx, g_psx_cyc_batch, g_psx_cyc_batch_limit, v, psx_cycle_count, psx_next_service_cycle};
                g_dma_exec_depth = 0;
                g_ram_read_watch_active = 0;
                unsetenv("PSX_POLL_PROOF");
                g_psx_cyc_bb_defer = 0;
                g_psx_gcs_recip_q16 = 0x10000;
                g_psx_gcs_frac = 0;
                psx_cyc_plain_refresh();
            }
            EXPECT_EQ(seen[1].value, seen[0].value);
            EXPECT_EQ(std::memcmp(seen[1].ctx.ld_slots, seen[0].ctx.ld_slots, sizeof seen[0].ctx.ld_slots), 0);
            EXPECT_EQ(seen[1].ctx.ld_cur, seen[0].ctx.ld_cur);
            EXPECT_EQ(seen[1].ctx.ld_last, seen[0].ctx.ld_last);
            EXPECT_EQ(seen[1].ctx.ld_pending, seen[0].ctx.ld_pending);
            EXPECT_EQ(seen[1].ctx.ld_pending_stall, seen[0].ctx.ld_pending_stall);
            EXPECT_EQ(seen[1].batch, seen[0].batch);
            EXPECT_EQ(seen[1].limit, seen[0].limit);
            EXPECT_EQ(seen[1].count, seen[0].count);
            EXPECT_EQ(seen[1].deadline, seen[0].deadline);
        }
    }
}

// Translated code's inline loads read one word for the three switches
// behind them; each writer refreshes it.
TEST_F(Timing, LoadGatesWordFollowsTheModelSwitchAndTheRecorders)
{
    EXPECT_EQ(g_psx_load_gates, 0u);   // the model on (SetUp)
    psx_timing_switches_reset();
    EXPECT_NE(g_psx_load_gates, 0u);   // undecided
    unsetenv("PSX_LOAD_DELAY");
    EXPECT_EQ(psx_load_delay_enabled(), 1);
    EXPECT_EQ(g_psx_load_gates, 0u);
    psx_timing_switches_reset();
    setenv("PSX_LOAD_DELAY", "0", 1);
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    EXPECT_NE(g_psx_load_gates, 0u);
    unsetenv("PSX_LOAD_DELAY");
    g_psx_load_delay = 1;
    g_ds_recording = 1;
    psx_load_gates_refresh();
    EXPECT_NE(g_psx_load_gates, 0u);
    g_ds_recording = 0;
    psx_load_gates_refresh();
    EXPECT_EQ(g_psx_load_gates, 0u);
}

}  // namespace
