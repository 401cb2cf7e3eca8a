// The dispatch rings, the segment-miss ledger, the guest cycle profile and
// the trace-range parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../core_support/core_machine.h"
#include "diag_test_util.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"

namespace {

//---- unknown dispatches --------------------------------------------------------------------------
void unknown_dispatch_counts(void)
{
    // The test measures from the current sequence number instead of assuming that the ring starts
    // at 0.
    const uint64_t seq0 = crash_trace_unknown_seq_get();
    // The counter is wider than 32 bits, while the record keeps its low 32: 0x100000005 is read
    // back as frame 5.
    s_frame_count = 0x100000005ull;
    psx_unknown_dispatch_record(0x80010000, 0x00010000, 1, 2, 3);
    // The same physical address reached through another segment. Counting goes by the physical
    // address, so there is one unique entry with a count of 2, while the ring keeps both records
    // with their own addr.
    psx_unknown_dispatch_record(0x00010000, 0x00010000, 4, 5, 6);
    s_frame_count = 0;
    EXPECT_EQ(crash_trace_unknown_count_of(0x00010000), 2u);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1u);
    const PsxUnknownDispatch e = crash_trace_unknown_get(seq0);
    EXPECT_EQ(e.seq, seq0);
    EXPECT_EQ(e.addr, 0x80010000u);
    EXPECT_EQ(e.ra, 1u);
    EXPECT_EQ(e.frame, 5u);

    // Starts at 1 because 0x00010000 already takes one entry; the loop fills the unique table
    // exactly.
    for (uint32_t i = 1; i < PSX_UNKNOWN_UNIQUE; i++) psx_unknown_dispatch_record(0, 0x00100000 + 4 * i, 0, 0, 0);
    ASSERT_EQ(crash_trace_unknown_unique_count(), PSX_UNKNOWN_UNIQUE);
    psx_unknown_dispatch_record(0, 0x00300000, 0, 0, 0);   // ringed, not counted
    EXPECT_EQ(crash_trace_unknown_unique_count(), PSX_UNKNOWN_UNIQUE);
    EXPECT_EQ(crash_trace_unknown_count_of(0x00300000), 0u);
    // The sequence number is that of the next record, so the newest is one below it.
    EXPECT_EQ(crash_trace_unknown_get(crash_trace_unknown_seq_get() - 1).phys, 0x00300000u);

    // The 65,537th record overwrites the first's slot.
    while (crash_trace_unknown_seq_get() < seq0 + PSX_UNKNOWN_RING + 1) psx_unknown_dispatch_record(7, 7, 0, 0, 0);
    // Reading does not check for age: asking for seq0 returns whatever now occupies its slot. A
    // caller has to compare the seq field with the one it asked for.
    EXPECT_EQ(crash_trace_unknown_get(seq0).seq, seq0 + PSX_UNKNOWN_RING);
    // Recording unknown dispatches leaves the dispatch ring alone; its sequence and the slot read
    // here are both 0.
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
    EXPECT_EQ(crash_trace_dispatch_ring_get(12), 0u);
}

TEST(UnknownDispatchDeathTest, CountsOnePhysicalAddressAndStopsCountingWhenFull)
{
    // Runs in a forked child, since filling the table and the ring would otherwise leave them full
    // for the rest of the process.
    DIAG_IN_CHILD(unknown_dispatch_counts());
}

TEST(CallEntryProfile, IsConstant)
{
    char buf[200];
    // The return value is used as the text length, so the comparison also proves that it matches
    // the number of characters written.
    const int n = ce_profile_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
              "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
}

//---- segment misses ------------------------------------------------------------------------------
uint32_t g_compiled[4];
// Stands in for the lookup of compiled code. It compares the full address, segment bits included,
// which lets a test mark one alias compiled and the others not; 0 marks a free slot, so address 0
// never counts as compiled.
int is_compiled(uint32_t address)
{
    for (uint32_t c : g_compiled)
        if (c != 0 && c == address) return 1;
    return 0;
}

class SegmentMiss : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_segment_miss_reset();
        for (uint32_t& c : g_compiled) c = 0;
    }
};

TEST_F(SegmentMiss, HomeIsTheCompiledAlias)
{
    g_compiled[0] = 0x80012000;
    // 0x00012000 is not compiled, but its alias 0x80012000 is, so the miss is recorded and the
    // alias returned as its home.
    EXPECT_EQ(psx_segment_miss_note(0x00012000, is_compiled, 1, 2, 3), 0x80012000u);
    PsxSegmentMiss m;
    psx_segment_miss_get(&m, 0);
    EXPECT_EQ(m.pc, 0x00012000u);
    EXPECT_EQ(m.home, 0x80012000u);
    EXPECT_STREQ(psx_segment_miss_kind_name(m.kind), "game");
    g_compiled[0] = 0xA0014000;
    EXPECT_EQ(psx_segment_miss_note(0x80014000, is_compiled, 0, 0, 0), 0xA0014000u);
    // A result of 0 means that nothing was recorded, here because the address itself is compiled
    // and below because there is no lookup. That leaves the total at the two real misses.
    EXPECT_EQ(psx_segment_miss_note(0xA0014000, is_compiled, 0, 0, 0), 0u);   // compiled itself
    EXPECT_EQ(psx_segment_miss_note(0x80014000, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_total(), 2u);
}

TEST_F(SegmentMiss, TableFillsAt1024AndTheSummaryOrdersByCountThenPc)
{
    psx_segment_miss_record_kind(0x80001000, 0x1000, 0, 0, 0, 1);
    psx_segment_miss_record_kind(0x80000800, 0x800, 0, 0, 0, 0);
    psx_segment_miss_record_kind(0x80001000, 0x1000, 0, 0, 0, 1);
    psx_segment_miss_record(0x80000400, 0x400, 0, 0, 0);
    psx_segment_miss_record(0, 0, 0, 0, 0);   // counted in the total only
    EXPECT_EQ(psx_segment_miss_total(), 5u);
    EXPECT_EQ(psx_segment_miss_unique(), 3u);
    uint32_t pcs[4], kinds[4];
    uint64_t counts[4];
    // A null output column is accepted, and the return value is the number of rows filled, here
    // fewer than the four there is room for.
    ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, kinds, 4), 3u);
    EXPECT_EQ(pcs[0], 0x80001000u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kinds[0]), "bios");
    EXPECT_EQ(pcs[1], 0x80000400u);   // equal counts: the lower pc first
    EXPECT_EQ(pcs[2], 0x80000800u);

    psx_segment_miss_reset();
    // One distinct pc more than the table can hold: the unique count stops at the limit while the
    // total goes on.
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_UNIQUE + 1; i++) psx_segment_miss_record(0x80100000 + 4 * i, 1, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), PSX_SEGMENT_MISS_UNIQUE);
    EXPECT_EQ(psx_segment_miss_total(), PSX_SEGMENT_MISS_UNIQUE + 1u);
    PsxSegmentMiss last;
    psx_segment_miss_get(&last, PSX_SEGMENT_MISS_UNIQUE);
    EXPECT_EQ(last.pc, 0x80100000u + 4 * PSX_SEGMENT_MISS_UNIQUE);   // the 1,025th is in the ring only
}

//---- guest cycle profile -------------------------------------------------------------------------
PsxDeviceOps quiet_devices()
{
    // Builds a device table in which nothing happens: advancing does nothing, and each question
    // about the next event answers 0xFFFFFFFF cycles. No device event then cuts a clock stretch
    // short, so the sample counts depend on the profile period alone. Starting from the defaults
    // keeps the remaining entries filled in.
    PsxDeviceOps ops = k_psx_device_ops_default;
    ops.sio_advance = ops.cdrom_advance = ops.dma_advance = ops.timers_advance = [](uint32_t) {};
    ops.interrupts_advance_cycles = [](uint32_t) {};
    ops.sio_cycles_to_irq = ops.cdrom_cycles_to_irq = ops.timers_cycles_to_irq = [](uint32_t) { return 0xFFFFFFFFu; };
    ops.dma_cycles_to_deliverable_irq = [](uint32_t) { return 0xFFFFFFFFu; };
    ops.dma_cycles_to_internal_event = ops.interrupts_cycles_to_vblank = [] { return 0xFFFFFFFFu; };
    ops.spu_sample_event_cycles_to_next = [] { return 0xFFFFFFFFu; };
    ops.spu_sample_event_service = ops.service_scheduled_events = [] {};
    ops.sio_tick = [](int32_t) {};
    return ops;
}
// Has static storage, so the pointer given to psx_devices_install stays valid up to the end of the
// child.
const PsxDeviceOps k_quiet = quiet_devices();

// Runs in a child (the period is read once per process): installs the
// profile with PSX_GCP_PERIOD = period, runs the clock and writes the CSV.
// Exit code 0 when the samples are as expected.
void profile_run(const char* period, const std::string& csv)
{
    // Static because its address is handed to the core and the debug server, and std::exit runs
    // handlers while leaving this function.
    static CPUState ctx;
    core_machine_reset(&ctx);
    psx_devices_install(&k_quiet);
    // Must be set before debug_server_set_cpu, which reads the period and returns it.
    setenv("PSX_GCP_PERIOD", period, 1);
    const uint32_t p = static_cast<uint32_t>(debug_server_set_cpu(&ctx));
    // 2048 cycles in steps of 256. The first step just sets the first sample point, so a period of
    // 256 gives seven samples, not eight.
    for (int i = 0; i < 8; i++) psx_advance_cycles(256);
    const uint64_t steady = guest_cycle_profile_total();
    // Set after the steady samples, so that the CSV limited to frames 3 to 3 holds the long
    // stretch alone.
    s_frame_count = 3;
    psx_advance_cycles(2560);   // one long stretch: one sample of weight 10
    PsxGcpSample last{};
    // With a period of 0 there is no sample to fetch, and last keeps its zero weight for the line
    // printed below.
    guest_cycle_profile_get(guest_cycle_profile_total() - 1, &last);
    uint64_t rows = 0, weights = 0;
    const int ok = guest_cycle_profile_write_csv(csv.c_str(), 3, 3, &rows, &weights);
    // The parent cannot see the variables of the child; it matches this line on standard error
    // instead.
    std::fprintf(stderr, "period=%u steady=%llu total=%llu last_weight=%u rows=%llu weights=%llu\n", p,
                 static_cast<unsigned long long>(steady),
                 static_cast<unsigned long long>(guest_cycle_profile_total()), last.weight,
                 static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weights));
    std::exit(ok ? 0 : 4);
}

TEST(GuestCycleProfileDeathTest, PeriodDecidesTheSamples)
{
    DiagTempDir dir;
    const std::string csv = dir.file("gcp.csv");
    EXPECT_EXIT(profile_run("0", csv), ::testing::ExitedWithCode(0),
                "period=0 steady=0 total=0 last_weight=0 rows=0 weights=0");
    // A profile that is switched off still writes a valid file, with the header and no rows.
    EXPECT_EQ(diag_read_file(csv), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n");
    // The first service schedules the first sample point; every later 256
    // cycles give one sample.
    EXPECT_EXIT(profile_run("0x100", csv), ::testing::ExitedWithCode(0),
                "period=256 steady=7 total=8 last_weight=10 rows=1 weights=10");
    const std::string text = diag_read_file(csv);
    // The row starts with seq 7, the eighth sample, which shows that the seven earlier ones were
    // filtered out by frame. rfind with position 0 is a test for a prefix.
    EXPECT_EQ(text.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n7,", 0), 0u) << text;
}

void old_samples_are_gone(void)
{
    // Records directly, without running the clock, so the cycle values 100 to 102 identify the
    // samples.
    for (uint32_t i = 0; i < 3; i++) gcp_record(100 + i, 1);
    PsxGcpSample s{};
    EXPECT_EQ(guest_cycle_profile_get(guest_cycle_profile_total(), &s), 0);
    ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_total() - 1, &s), 1);
    EXPECT_EQ(s.cycle, 102u);
    while (guest_cycle_profile_total() < PSX_GCP_RING + 1) gcp_record(0, 1);
    // With one sample more than the capacity, sample 0 has been overwritten and 1 is the oldest
    // left.
    EXPECT_EQ(guest_cycle_profile_oldest(), 1u);
    EXPECT_EQ(guest_cycle_profile_get(0, &s), 0);   // 524,289 behind the total
    EXPECT_EQ(guest_cycle_profile_capacity(), PSX_GCP_RING);
}

TEST(GuestCycleProfileDeathTest, AnOldSampleIsGone) { DIAG_IN_CHILD(old_samples_are_gone()); }

//---- trace ranges and hints ----------------------------------------------------------------------
TEST(TraceRanges, ParseTable)
{
    const struct {
        const char* why;
        const char* text;
        int capacity;
        // The number of ranges parsed, -1 for malformed text or bad arguments, or -2 when the text
        // holds more ranges than the capacity.
        int result;
        // The first range expected, as physical addresses: 0x80010000 becomes 0x00010000. Numbers
        // follow the C prefixes, so 010 is 8.
        uint32_t lo0, hi0;
    } cases[] = {
        {"one range made physical", "0x80010000,0x80020000", 4, 1, 0x00010000, 0x00020000},
        {"blanks around every separator", " 16 , 32 ;\t0x40 ,\n0x50 ", 4, 2, 16, 32},
        {"octal", "010,020", 4, 1, 8, 16},
        {"empty", "", 4, 0, 0, 0},
        {"blanks only", "  \t", 4, 0, 0, 0},
        {"hi not above lo", "0x20,0x20", 4, -1, 0, 0},
        {"no hi", "0x20", 4, -1, 0, 0},
        {"comma without hi", "0x20,", 4, -1, 0, 0},
        {"ends after a semicolon", "1,2;", 4, -1, 0, 0},
        {"a sign", "-1,2", 4, -1, 0, 0},
        {"past 32 bits", "1,0x100000000", 4, -1, 0, 0},
        {"junk after the range", "1,2 x", 4, -1, 0, 0},
        {"one too many for the capacity", "1,2;3,4", 1, -2, 1, 2},
        {"negative capacity", "1,2", -1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PsxTraceRange r[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.capacity), c.result);
        // On -2 the ranges that did fit have been stored: "1,2;3,4" with room for one still yields
        // 1 to 2. After -1 the output is not checked.
        if (c.result > 0 || c.result == -2) {
            EXPECT_EQ(r[0].lo, c.lo0);
            EXPECT_EQ(r[0].hi, c.hi0);
        }
    }
    PsxTraceRange r[1];
    // A null text is an error, unlike an empty one, which parses as zero ranges.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
}

void intro_hints(void)
{
    // Refused because it is not a multiple of 4; the next address is aligned but lies outside the
    // window. Neither changes the hint, which stays 0.
    psx_qorm_note_wood_batch_ot(0x800F0002);
    psx_qorm_note_wood_batch_ot(0x800F8000);
    EXPECT_EQ(psx_qorm_wood_batch_ot(), 0u);
    psx_qorm_note_wood_batch_ot_tagged(0x800F0100, 0x574F4C47);   // "GLOW"
    // Aligned and inside the window, yet ignored, because a tagged address has already been noted
    // and an untagged one does not replace it.
    psx_qorm_note_wood_batch_ot(0x800F0200);
    EXPECT_EQ(psx_qorm_wood_batch_ot(), 0x800F0100u);
    // The last word below 0x800F8000 is still accepted, and the sibling hint is kept apart from
    // the batch hint.
    psx_qorm_note_sibling_ot_hint(0x800F7FFC);
    EXPECT_EQ(psx_qorm_sibling_ot_hint(), 0x800F7FFCu);
}

TEST(IntroHintsDeathTest, OnlyAlignedAddressesInTheWindowAndTagsWin) { DIAG_IN_CHILD(intro_hints()); }

}  // namespace
