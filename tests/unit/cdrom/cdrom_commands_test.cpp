// The controller's command table and interrupt timing, asserted to the cycle
// by stepping the drive from deadline to deadline on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdrom_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Renders each byte as two uppercase hex digits and a space, so a failed comparison prints
// readable text: {0x02, 0x10} gives "02 10 ", and an empty response gives an empty string.
std::string hex(const Bytes& b)
{
    std::string s;
    // Exactly two digits, the space and the terminator; a longer format needs a larger buffer.
    char t[4];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02X ", v);
        s += t;
    }
    return s;
}

// Each test starts from a freshly reset drive with the cue sheet mounted, no mod disc and the
// speed divisor at 1.
struct CdromCommands : ::testing::Test {
    TestDiscs discs;
    CdDriver cd;
    void SetUp() override
    {
        // These globals outlive a test, so they are set back before the reset.
        g_test_mod = TestModDisc{};
        g_disc_speed_divisor = 1;
        cd.reset(discs.cue.c_str());
    }
    // The init also returns the speed divisor to 1, so a changed speed does not reach the next
    // test.
    void TearDown() override { cdrom_init(nullptr); }

    // Runs a command to its end: first response and, when one comes, the
    // second; acknowledges each at once.
    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cd.run(cmd, params, 40000000); }
};

// One command with its expected answers; the row test walks the fields in order: disc state,
// earlier commands, command, first response, second response.
struct Row {
    const char* name;
    bool disc;
    std::vector<std::pair<uint8_t, Bytes>> before;   // commands run to their end first
    uint8_t cmd;
    Bytes params;
    Bytes first;
    uint8_t first_type;
    // Counted from the command write to the posting of the second response; the interrupt follows
    // 5,000 cycles after that.
    uint64_t second_delay;   // 0: no second response
    Bytes second;
    uint8_t second_type;
};

// Every row resets the drive, runs its preparing commands, then times one command from its write
// at t0. Both responses are checked for cycle, type and bytes.
TEST_F(CdromCommands, EveryCommandRow)
{
    // Setloc and Play take BCD, so 0x0A, second 0x60 and sector 0x75 are refused with type 5.
    // GetTD answers minute and second only: track 2 starts at 00:04, track 3 at 00:06, the
    // lead-out is at 00:07. GetlocP after a seek to 01:02:03 gives the position in the track,
    // 01:00:03, before the absolute one; they differ by the two seconds that come before LBA 0.
    const Row rows[] = {
        {"Getstat", true, {}, 0x01, {}, {0x02}, 3, 0, {}, 0},
        {"Getstat no disc", false, {}, 0x01, {}, {0x10}, 3, 0, {}, 0},
        {"Setloc", true, {}, 0x02, {0x00, 0x02, 0x00}, {0x02}, 3, 0, {}, 0},
        {"Setloc two params", true, {}, 0x02, {0x00, 0x02}, {0x02}, 3, 0, {}, 0},
        {"Setloc digit above 9", true, {}, 0x02, {0x00, 0x0A, 0x00}, {0x03, 0x10}, 5, 0, {}, 0},
        {"Setloc second 0x60", true, {}, 0x02, {0x00, 0x60, 0x00}, {0x03, 0x10}, 5, 0, {}, 0},
        {"Setloc sector 0x75", true, {}, 0x02, {0x00, 0x02, 0x75}, {0x03, 0x10}, 5, 0, {}, 0},
        {"Play track 2", true, {}, 0x03, {0x02}, {0x82}, 3, 0, {}, 0},
        {"Play data track", true, {}, 0x03, {0x01}, {0x03, 0x10}, 5, 0, {}, 0},
        {"Play track past last", true, {}, 0x03, {0x04}, {0x03, 0x10}, 5, 0, {}, 0},
        {"Play at Setloc in data", true, {{0x02, {0x00, 0x02, 0x10}}}, 0x03, {}, {0x82}, 3, 0, {}, 0},
        {"Play no disc", false, {}, 0x03, {0x02}, {0x11}, 5, 0, {}, 0},
        {"ReadN no disc", false, {}, 0x06, {}, {0x11}, 5, 0, {}, 0},
        {"ReadS no disc", false, {}, 0x1B, {}, {0x11}, 5, 0, {}, 0},
        {"MotorOn with motor on", true, {}, 0x07, {}, {0x03, 0x20}, 5, 0, {}, 0},
        {"MotorOn after Stop", true, {{0x08, {}}}, 0x07, {}, {0x00}, 3, 30000, {0x02}, 2},
        {"Stop", true, {}, 0x08, {}, {0x02}, 3, 30000, {0x00}, 2},
        {"Pause idle", true, {}, 0x09, {}, {0x02}, 3, 5000, {0x02}, 2},
        {"Init", true, {}, 0x0A, {}, {0x02}, 3, 131072, {0x02}, 2},
        {"Init no disc", false, {}, 0x0A, {}, {0x10}, 3, 131072, {0x10}, 2},
        {"Mute", true, {}, 0x0B, {}, {0x02}, 3, 0, {}, 0},
        {"Demute", true, {}, 0x0C, {}, {0x02}, 3, 0, {}, 0},
        {"Setfilter", true, {}, 0x0D, {0x01, 0x02}, {0x02}, 3, 0, {}, 0},
        {"Setmode", true, {}, 0x0E, {0x80}, {0x02}, 3, 0, {}, 0},
        {"Getparam", true, {{0x0E, {0xA0}}, {0x0D, {0x03, 0x04}}}, 0x0F, {}, {0x02, 0xA0, 0x00, 0x03, 0x04}, 3, 0, {}, 0},
        {"GetlocL before any sector", true, {}, 0x10, {}, {0, 0, 0, 2, 0, 0, 0, 0}, 3, 0, {}, 0},
        {"GetlocP before any sector", true, {}, 0x11, {}, {1, 1, 0, 0, 0, 0, 0, 0}, 3, 0, {}, 0},
        {"GetlocP after Seek", true, {{0x02, {0x01, 0x02, 0x03}}, {0x15, {}}}, 0x11, {},
         {0x01, 0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03}, 3, 0, {}, 0},
        {"GetTN", true, {}, 0x13, {}, {0x02, 0x01, 0x03}, 3, 0, {}, 0},
        {"GetTN no disc", false, {}, 0x13, {}, {0x10, 0x01, 0x01}, 3, 0, {}, 0},
        {"GetTD lead-out", true, {}, 0x14, {0x00}, {0x02, 0x00, 0x07}, 3, 0, {}, 0},
        {"GetTD 0xAA", true, {}, 0x14, {0xAA}, {0x02, 0x00, 0x07}, 3, 0, {}, 0},
        {"GetTD no param", true, {}, 0x14, {}, {0x02, 0x00, 0x07}, 3, 0, {}, 0},
        {"GetTD track 2", true, {}, 0x14, {0x02}, {0x02, 0x00, 0x04}, 3, 0, {}, 0},
        {"GetTD track 3", true, {}, 0x14, {0x03}, {0x02, 0x00, 0x06}, 3, 0, {}, 0},
        {"GetTD no disc", false, {}, 0x14, {0x00}, {0x11, 0x80}, 5, 0, {}, 0},
        {"SeekL far", true, {{0x02, {0x00, 0x02, 0x00}}}, 0x15, {}, {0x42}, 3, 1806336, {0x22}, 2},
        {"SeekP far", true, {{0x02, {0x00, 0x02, 0x00}}}, 0x16, {}, {0x42}, 3, 1806336, {0x22}, 2},
        {"SeekL near", true, {{0x02, {0x00, 0x02, 0x00}}, {0x15, {}}, {0x02, {0x00, 0x02, 0x10}}}, 0x15, {},
         {0x62}, 3, 2048, {0x22}, 2},
        {"SeekL no disc", false, {}, 0x15, {}, {0x15}, 5, 0, {}, 0},
        {"Test 0x20", true, {}, 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3, 0, {}, 0},
        {"Test other", true, {}, 0x19, {0x04}, {0x02}, 3, 0, {}, 0},
        {"Test none", true, {}, 0x19, {}, {0x02}, 3, 0, {}, 0},
        {"GetID", true, {}, 0x1A, {}, {0x02}, 3, 33868, {0x02, 0x00, 0x20, 0x00}, 2},
        {"GetID no disc", false, {}, 0x1A, {}, {0x10}, 3, 33868, {0x18, 0x80}, 5},
        {"ReadTOC", true, {}, 0x1E, {}, {0x02}, 3, 30000000, {0x02}, 2},
        {"unknown 0x1F", true, {}, 0x1F, {}, {0x03}, 5, 0, {}, 0},
        {"unknown 0x00", true, {}, 0x00, {}, {0x03}, 5, 0, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cd.reset(row.disc ? discs.cue.c_str() : nullptr);
        if (!row.disc) cdrom_init(discs.dir.path().string().c_str());   // a folder: no disc mounts
        for (const auto& b : row.before) {
            // Selects register index 0, where port 2 takes parameters and port 1 the command. The
            // command byte goes last because writing it starts the command with the parameters
            // sent so far.
            cd.write(0, 0, 0);
            for (uint8_t p : b.second) cd.write(2, 0, p);
            cd.write(1, 0, b.first);
            IrqRecord r;
            ASSERT_TRUE(cd.next_irq(cd.now() + 10000, &r));
            cd.response();
            cd.ack();
            // Drains any later response of the preparing command. The longest here is a far seek
            // at 1,806,336 cycles, so the 4,000,000 limit must stay above that.
            while (cd.next_irq(cd.now() + 4000000, &r)) {
                cd.response();
                cd.ack();
            }
        }
        cd.step_to(cd.now() + 1000);
        // Leaves no interrupt of the preparing commands in the list.
        g_test_irqs.clear();

        const uint64_t t0 = cd.now();
        cd.write(0, 0, 0);
        for (uint8_t p : row.params) cd.write(2, 0, p);
        cd.write(1, 0, row.cmd);
        EXPECT_EQ(cd.flag(), row.first_type);   // the flag is visible at once
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(t0 + 100000, &r));
        EXPECT_EQ(r.cycle, t0 + 5000);
        EXPECT_EQ(r.line, 2u);
        EXPECT_EQ(r.flag, row.first_type);
        EXPECT_EQ(hex(cd.response()), hex(row.first));
        cd.ack();
        // The limit must exceed the slowest second response, ReadTOC's 30,000,000 cycles. For rows
        // with one response it is also how long the drive has to stay silent.
        const bool more = cd.next_irq(t0 + 40000000, &r);
        if (row.second_delay == 0) {
            EXPECT_FALSE(more);
            continue;
        }
        ASSERT_TRUE(more);
        // The second response cannot be posted before the first is acknowledged, 5,000 cycles in,
        // and its interrupt takes 5,000 more. Stop gives t0 + 30,000 + 5,000; the near seek's
        // 2,048 is raised to 5,000 and gives t0 + 10,000.
        EXPECT_EQ(r.cycle, std::max<uint64_t>(row.second_delay, 5000) + t0 + 5000);
        EXPECT_EQ(r.flag, row.second_type);
        EXPECT_EQ(hex(cd.response()), hex(row.second));
    }
}

TEST_F(CdromCommands, InterruptOncePerResponseAndOnlyWhenEnabled)
{
    // Issued at cycle 0 of the reset clock, so the limits and the expected 5,000 are absolute.
    cd.command(0x01);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(100000, &r));
    EXPECT_EQ(r.cycle, 5000u);
    EXPECT_FALSE(cd.next_irq(1000000, &r));   // not raised again while unacknowledged
    // Without this the next command would be queued instead of run.
    cd.ack();

    // Masked by the enable register: never raised, until enabled.
    cd.write(2, 1, 0x00);
    const uint64_t t0 = cd.now();
    cd.command(0x01);
    EXPECT_FALSE(cd.next_irq(t0 + 50000, &r));
    // Masking holds back only the interrupt; the response is posted and its flag can be read.
    EXPECT_EQ(cd.flag(), 3);
    cd.write(2, 1, 0x1F);
    ASSERT_TRUE(cd.next_irq(cd.now() + 10, &r));
    // The 5,000 cycles ran out while masked, so the interrupt comes one cycle after the enable.
    EXPECT_EQ(r.cycle, t0 + 50000 + 1);
    cd.ack();

    // The interrupt-controller mask: no deadline without bit 2.
    cd.command(0x01);
    // The mask has every bit but bit 2; all ones as a result means there is no deadline.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFB), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0x4), 5000u);
}

TEST_F(CdromCommands, QueuedCommandWaitsForTheAcknowledge)
{
    cd.command(0x01);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(100000, &r));
    // Two commands while the response is unacknowledged: the second replaces the first.
    cd.command(0x19, {0x20});
    // Bit 7 reads as busy for as long as a command waits in the queue.
    EXPECT_TRUE(cd.status() & 0x80);
    cd.command(0x13);
    EXPECT_TRUE(cd.status() & 0x80);
    EXPECT_TRUE(cd.status() & 0x08);   // the parameters went with the queued command
    cd.step_to(200000);
    EXPECT_EQ(g_test_irqs.size(), 1u);   // nothing runs meanwhile
    // Read before the acknowledge, which runs the queued command and posts that command's own
    // response.
    cd.response();
    cd.ack();                            // runs the queued GetTN at once
    EXPECT_FALSE(cd.status() & 0x80);
    ASSERT_TRUE(cd.next_irq(400000, &r));
    // The 5,000 cycles count from the acknowledge at 200,000, not from the write of the queued
    // command.
    EXPECT_EQ(r.cycle, 200000u + 5000u);
    // GetTN's three bytes; the replaced Test 0x20 would have answered 94 09 19 C0.
    EXPECT_EQ(hex(cd.response()), hex({0x02, 0x01, 0x03}));
    cd.ack();
    EXPECT_FALSE(cd.next_irq(1000000, &r));
}

TEST_F(CdromCommands, AcknowledgeBits)
{
    // Its response stays unacknowledged, so the flag is 3 while single acknowledge bits are tried.
    cd.command(0x01);
    cd.write(2, 0, 0x11);                 // a parameter byte left behind
    cd.ack(0x40);                         // only clears the parameter FIFO
    EXPECT_EQ(cd.flag(), 3);
    EXPECT_TRUE(cd.status() & 0x08);
    // The low three bits clear the response type, and the flag drops from 3 to 0.
    cd.ack(0x07);
    EXPECT_EQ(cd.flag(), 0);
    EXPECT_EQ(cd.read(3, 1), 0xE0);       // bits 5-7 read as set
    EXPECT_EQ(cd.read(3, 0), 0x1F);       // enable register at index 0
    // FIFO limits: the 17th parameter is dropped, reads past the response give 0.
    for (int i = 0; i < 17; ++i) cd.write(2, 0, static_cast<uint8_t>(i));
    // Bit 4 means there is room for a parameter; it goes to 0 once 16 are held.
    EXPECT_FALSE(cd.status() & 0x10);
    cd.command(0x01);
    // Port 1 read directly: Getstat's one byte, then zeros once the response is used up.
    EXPECT_EQ(cdrom_read(0x1F801801), 0x02u);
    EXPECT_EQ(cdrom_read(0x1F801801), 0x00u);
    EXPECT_EQ(cdrom_read(0x1F801801), 0x00u);
}

// GetID is acknowledged at 5,000 and Getstat is answered at 10,000, before GetID's second response
// would interrupt at 38,868. The wait to 2,000,000 shows that it was dropped and not just delayed.
TEST_F(CdromCommands, GetstatCancelsThePendingGetID)
{
    cd.command(0x1A);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(100000, &r));
    cd.ack();
    cd.command(0x01);
    ASSERT_TRUE(cd.next_irq(200000, &r));
    cd.response();
    cd.ack();
    EXPECT_FALSE(cd.next_irq(2000000, &r));
}

// Pause's second response grows with the distance into the disc and doubles
// at single speed; the delay is computed in 64 bits.
TEST_F(CdromCommands, PauseDelays)
{
    struct Case {
        const char* name;
        uint8_t mode;
        // BCD, as Setloc takes it: 0x20 is minute 20, and 20:02:00 is LBA 90,000.
        uint8_t min;
        // X * 42,596 / 4,500 + 1,124,584, doubled at single speed. For X = 90,000 that is (851,920
        // + 1,124,584) * 2 = 3,953,008.
        uint64_t delay;
    } cases[] = {
        {"LBA 0 double speed", 0x80, 0x00, 1124584},
        {"LBA 0 single speed", 0x00, 0x00, 2249168},
        // 20 minutes in (LBA 90,000): 90,000 * 42,596 does not fit in 32 bits.
        {"20 minutes single speed", 0x00, 0x20, (90000ull * 42596 / 4500 + 1124584) * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cd.reset(discs.cue.c_str());
        run(0x0E, {c.mode});
        run(0x02, {c.min, 0x02, 0x00});
        if (c.min == 0) {
            run(0x15);   // after the seek the status has its reading bit; no sector yet: X = 0
        } else {
            cd.command(0x06);   // reading: X is the read position
            IrqRecord r;
            ASSERT_TRUE(cd.next_irq(cd.now() + 10000, &r));
            // Frees the flag so that Pause runs at once and t0 is its true start.
            cd.ack();
        }
        const uint64_t t0 = cd.now();
        cd.command(0x09);
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(t0 + 10000, &r));
        cd.response();
        cd.ack();
        ASSERT_TRUE(cd.next_irq(t0 + 10000000, &r));
        EXPECT_EQ(r.cycle, t0 + c.delay + 5000);
        EXPECT_EQ(r.flag, 2u);
    }
}

TEST_F(CdromCommands, SpeedDivisorScalesMotorAndSeek)
{
    // Only stores the speed; the divisor changes when the game start is notified.
    cdrom_set_game_speed(4);
    EXPECT_EQ(g_disc_speed_divisor, 1);   // not before the game starts
    cdrom_notify_game_started();
    EXPECT_EQ(g_disc_speed_divisor, 4);
    run(0x02, {0x10, 0x00, 0x00});
    const uint64_t t0 = cd.now();
    cd.command(0x15);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 10000, &r));
    cd.ack();
    ASSERT_TRUE(cd.next_irq(t0 + 10000000, &r));
    // 1,806,336 / 4 = 451,584, so the interrupt is due 456,584 cycles after the command.
    EXPECT_EQ(r.cycle, t0 + 1806336 / 4 + 5000);
    cd.ack();

    // The rate is clamped to 1 through 4,096, as the values on either side show.
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(5000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_speed(0);   // instant: 564,480 / 4,096 = 137, raised to 500
    run(0x02, {0x00, 0x02, 0x00});
    const uint64_t t1 = cd.now();
    cd.command(0x15);
    ASSERT_TRUE(cd.next_irq(t1 + 10000, &r));
    cd.ack();
    ASSERT_TRUE(cd.next_irq(t1 + 10000000, &r));
    // The 500-cycle seek is over before the first response is acknowledged, so that acknowledge
    // sets the time.
    EXPECT_EQ(r.cycle, t1 + 5000 + 5000);   // posted at the acknowledge, 5,000 cycles in
    // Put back by hand, since the rate is a setting of its own beside the divisor.
    cdrom_set_instant_rate(32);
    cdrom_init(nullptr);
    EXPECT_EQ(g_disc_speed_divisor, 1);   // reset restores native speed
    // The stored game speed is separate from the divisor, so it is put back separately.
    cdrom_set_game_speed(1);
}

}  // namespace
