// Diagnostics: the trace ring's wrap-around, the command and sector
// histories, the last-sector copy and its guards, the timing probes with
// their statistics window, and the debug record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom_test_support.h"

namespace {

// Packs two decimal digits into one byte: 74 gives 7 * 16 + 4 = 0x74. The input must be 0 to 99,
// as a larger tens digit does not fit its half of the byte.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

struct CdromDiag : ::testing::Test {
    TestDiscs discs;
    CdDriver cd;
    void SetUp() override
    {
        g_test_mod = TestModDisc{};
        cd.reset(discs.cue.c_str());
    }
    // Tests here change the divisor and the instant rate, both global, so they go back to 1 and 32
    // before the drive is shut down.
    void TearDown() override
    {
        g_disc_speed_divisor = 1;
        cdrom_set_instant_rate(32);
        cdrom_init(nullptr);
    }
    // Takes one answer as a guest would, response first, and frees the flag for the next one.
    void take()
    {
        cd.response();
        cd.ack();
    }
    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cd.run(cmd, params); }
    // Sends Setloc and ReadN and takes both acknowledges, which leaves the stream running with its
    // first sector still to come.
    void start_read(uint32_t lba)
    {
        // Disc time starts 150 sectors, two seconds, before LBA 0: LBA 4 becomes 154, which is
        // 00:02:04.
        const uint32_t a = lba + 150;
        cd.command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
        // One cycle past the 5,000 of the response interrupt. The answer must be taken here, or
        // ReadN would be queued behind it.
        cd.step_to(cd.now() + 5001);
        take();
        cd.command(0x06);
        cd.step_to(cd.now() + 5001);
        take();
    }
};

TEST_F(CdromDiag, TraceRingWrapsAround)
{
    cdrom_debug_clear_trace();
    for (uint32_t i = 0; i < 65537; ++i) cdrom_read(0x1F801800);
    const PsxCdromTraceEntry* t = nullptr;
    // The count is of all entries ever written since the clear, not of those still held.
    EXPECT_EQ(cdrom_debug_get_trace(&t), 65537u);
    ASSERT_NE(t, nullptr);
    // Entry 65,536 lands in slot 65,536 % 65,536 = 0 and replaces entry 0, while slot 1 still
    // holds entry 1.
    EXPECT_EQ(t[0].seq, 65536u);
    EXPECT_EQ(t[0].code, 'R');
    EXPECT_EQ(t[0].kind, 1);
    EXPECT_EQ(t[0].arg, 0x1F801800);
    EXPECT_EQ(t[1].seq, 1u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

// Skipped poll reads enter the ring as if read one by one, interleaved with direct reads,
// across more skips than are queued at once and more entries than the ring holds.
TEST_F(CdromDiag, SkippedReadsKeepTheirPlaceBesideDirectOnes)
{
    cdrom_debug_clear_trace();
    // Indexed by sequence number, which works only because the clear above restarts the numbering
    // at 0.
    std::vector<int32_t> arg;   // the address each sequence number read
    // A fixed seed makes every run of the test the same.
    uint32_t rng = 12345;
    for (int round = 0; round < 3; ++round) {
        for (int run = 0; run < 400; ++run) {
            rng = rng * 1103515245u + 12345u;
            // Gives 1 to 700 skipped reads after 0 to 2 direct ones, so some skips follow each
            // other with no direct read between.
            const uint32_t n = 1 + (rng >> 16) % 700, direct = (rng >> 8) % 3;
            for (uint32_t i = 0; i < direct; ++i) {
                cdrom_read(0x1F801800);
                arg.push_back(0x1F801800);
            }
            const uint64_t now = cd.now();
            cdrom_reads_skipped(0x1F801801, now, now + 4, 8, n);
            arg.insert(arg.end(), n, 0x1F801801);
        }
        const PsxCdromTraceEntry* t = nullptr;
        const uint64_t total = cdrom_debug_get_trace(&t);
        ASSERT_EQ(total, arg.size());
        ASSERT_NE(t, nullptr);
        // Checks just the entries still in the ring. The total must be at least the ring size, or
        // the unsigned subtraction would wrap.
        for (uint64_t s = total - CDROM_TRACE_ENTRIES; s < total; ++s) {
            const PsxCdromTraceEntry& e = t[s % CDROM_TRACE_ENTRIES];
            ASSERT_EQ(e.seq, s);
            ASSERT_EQ(e.arg, arg[s]) << "at " << s;
        }
    }
    cdrom_debug_clear_trace();
    cdrom_reads_skipped(0x1F801801, cd.now(), cd.now(), 8, 5);
    cdrom_debug_clear_trace();   // a queued run is dropped with the ring
    const PsxCdromTraceEntry* t = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&t), 0u);
    // The clear also zeroes the slots, not only the count.
    EXPECT_EQ(t[0].seq, 0u);
    EXPECT_EQ(t[0].arg, 0);
}

TEST_F(CdromDiag, HistoriesRecordCommandsAndSectors)
{
    cd.command(0x01);
    cd.command(0x01);   // queued behind the unacknowledged first answer
    const PsxCdromCommandEntry* h = nullptr;
    ASSERT_EQ(cdrom_debug_get_command_history(&h), 2u);
    EXPECT_EQ(h[0].kind, 'C');
    EXPECT_EQ(h[0].cmd, 0x01);
    EXPECT_EQ(h[0].response_count, 1);
    EXPECT_EQ(h[0].response[0], 0x02);
    // 'C' marks a command that ran and 'Q' one that was put in the queue.
    EXPECT_EQ(h[1].kind, 'Q');
    take();
    // 6,000 cycles cover the 5,000 of the queued command's interrupt. Its answer has to be taken
    // before start_read, whose Setloc would otherwise queue.
    cd.step_to(cd.now() + 6000);   // the queued Getstat runs and is answered
    take();

    start_read(4);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(cd.now() + 1000000, &r));
    const PsxCdromSectorEntry* s = nullptr;
    ASSERT_GE(cdrom_debug_get_sector_history(&s), 1u);
    EXPECT_EQ(s[0].lba, 4);
    EXPECT_EQ(s[0].length, 2048);
    EXPECT_EQ(s[0].delivered, 1);
    // An entry keeps the first 128 bytes of the 2,048 delivered.
    EXPECT_EQ(s[0].kept, 128);
    EXPECT_EQ(s[0].head[0], test_user_byte(4, 0));
    EXPECT_EQ(s[0].head[127], test_user_byte(4, 127));
    EXPECT_GE(g_test_event_presented, 1);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST_F(CdromDiag, LastSectorCopyGuards)
{
    start_read(2);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(cd.now() + 1000000, &r));
    uint8_t buf[600];
    PsxCdromLastSectorInfo info{};
    // The copy is cut at the sector's end: 2,048 - 2,000 leaves 48 of the 500 bytes asked for.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 500, buf, &info), 48);
    EXPECT_EQ(buf[0], test_user_byte(2, 2000));
    EXPECT_EQ(info.last_sector_lba, 2);
    EXPECT_EQ(info.last_sector_size, 2048);
    struct Case {
        int32_t offset, length;
        // Each request copies nothing: negative offset or length, zero length, an offset right at
        // the end, no destination, and the lowest possible offset.
        bool dst;
    } zero[] = {{-1, 10, true}, {0, -5, true}, {0, 0, true}, {2048, 10, true}, {0, 10, false}, {INT32_MIN, 600, true}};
    for (const Case& c : zero)
        EXPECT_EQ(cdrom_debug_copy_last_sector(c.offset, c.length, c.dst ? buf : nullptr, nullptr), 0)
            << c.offset << " " << c.length;
}

TEST_F(CdromDiag, TimingWindowOfFiveThousandSectors)
{
    cdrom_set_instant_rate(4096);
    // 564,480 / 4,096 = 137 is below the floor, which raises it to 500.
    g_disc_speed_divisor = 0;   // instant: 500 cycles a sector
    start_read(0);
    cdrom_timing_reset();
    // Counting from a base works whether or not the reset returns the total to 0.
    const uint64_t base = cdrom_timing_total();
    while (cdrom_timing_total() - base < 5000) {
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(cd.now() + 100000, &r));
        take();
    }
    char buf[2048];
    const int n = cdrom_timing_stats_json(buf, sizeof buf);
    const std::string json(buf);
    EXPECT_EQ(n, static_cast<int>(json.size()));
    // With no buffer the call still returns the full length without the terminator, so a caller
    // can size its buffer first.
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 0), n);   // the length it needs
    // The window holds 4,096 records, so 5,000 - 4,096 = 904 are dropped.
    EXPECT_NE(json.find("\"records\":5000,\"dropped\":904,\"data_sectors\":4096"), std::string::npos) << json;
    EXPECT_NE(json.find("\"irq_armed\":4096"), std::string::npos) << json;

    const uint64_t total = cdrom_timing_total();
    PsxCdromTimingRecord rec{};
    // Valid numbers run from total - 4,096 to total - 1. One lower is already overwritten, and
    // total itself is not written yet.
    EXPECT_EQ(cdrom_timing_record(total - 4097, &rec), 0);
    EXPECT_EQ(cdrom_timing_record(total, &rec), 0);
    ASSERT_EQ(cdrom_timing_record(total - 4096, &rec), 1);
    EXPECT_EQ(rec.seq, total - 4096);
    EXPECT_EQ(rec.flags & 0x11, 0x11);
}

TEST_F(CdromDiag, DebugRecord)
{
    EXPECT_EQ(cdrom_debug_snapshot(nullptr), nullptr);
    start_read(1);
    PsxCdromDebugState d;
    // Filled with a nonzero pattern so that a field the snapshot does not write fails the checks,
    // above all those that expect 0.
    std::memset(&d, 0xCC, sizeof d);
    ASSERT_EQ(cdrom_debug_snapshot(&d), &d);
    EXPECT_EQ(d.disc_present, 1u);
    EXPECT_EQ(d.reading, 1u);
    // LBA 1 + 150 = 151 sectors, which is second 2, sector 1.
    EXPECT_EQ(d.read_sec, 2u);
    EXPECT_EQ(d.read_sect, 1u);
    EXPECT_EQ(d.read_cmd, 0x06);
    EXPECT_EQ(d.speed_divisor, 1u);
    // The first sector is not yet due, so the countdown is still running.
    EXPECT_GT(d.read_delay, 0u);
    EXPECT_EQ(d.pending_dataready, 0);
}

}  // namespace
