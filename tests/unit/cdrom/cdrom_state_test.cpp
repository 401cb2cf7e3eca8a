// The drive as a whole: the snapshot section at its byte offsets, round
// trips of its three layouts, every validation rule refusing its case with
// no state change, a restore during a lid cycle; the disc roster, swapping
// and the lid cycle with its notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom_test_support.h"

namespace {

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

uint32_t rd32(const std::vector<uint8_t>& b, size_t o)
{
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}
void wr32(std::vector<uint8_t>& b, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct CdromState : ::testing::Test {
    TestDiscs discs;
    CdDriver cd;
    void SetUp() override
    {
        g_test_mod = TestModDisc{};
        cd.reset(discs.cue.c_str());
    }
    void TearDown() override
    {
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init(discs.cue.c_str());
        cdrom_init(nullptr);
    }
    void take()
    {
        cd.response();
        cd.ack();
    }
    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cd.run(cmd, params); }
    void setloc(uint32_t lba)
    {
        const uint32_t a = lba + 150;
        run(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    }
    std::vector<uint8_t> snap()
    {
        std::vector<uint8_t> v(cdrom_snapshot_bytes());
        EXPECT_EQ(cdrom_snapshot_write(v.data(), v.size()), 1);
        return v;
    }
    // Reading with a sector in the FIFO, a data-ready deferred behind an
    // unacknowledged one, and a ReadTOC second response pending.
    void busy_state()
    {
        run(0x0E, {0x80});
        setloc(5);
        cd.command(0x06);
        cd.step_to(cd.now() + 6000);
        take();
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(cd.now() + 600000, &r));   // data-ready of LBA 5
        take();
        cd.write(3, 0, 0x80);                                // load the FIFO
        cd.command(0x1E);                                     // ReadTOC: answered, then pending
        cd.step_to(cd.now() + 6000);
        cd.step_to(cd.now() + 230000);                        // the next sector defers behind the ack
    }
};

TEST_F(CdromState, SectionByteOffsets)
{
    busy_state();
    const std::vector<uint8_t> s = snap();
    ASSERT_EQ(s.size(), 23744u);
    EXPECT_EQ(cdrom_snapshot_write(nullptr, 0), 1);                       // sizing only
    EXPECT_EQ(static_cast<int32_t>(rd32(s, 4757)), cdrom_get_delivered_lba());
    EXPECT_EQ(rd32(s, 4761), 2048u);                                      // last sector size
    EXPECT_EQ(s[4895], 0x1E);                                             // pending command
    EXPECT_EQ(rd32(s, 4896), 1u);                                         // pending active
    EXPECT_GT(rd32(s, 4900), 29000000u);                                  // cycles until due
    EXPECT_EQ(s[4933], 1);                                                // deferred data-ready
    EXPECT_EQ(std::memcmp(&s[4935], "CDF2", 4), 0);
    EXPECT_EQ(std::memcmp(&s[23739], "CDF3", 4), 0);
    std::vector<uint8_t> small(100);
    EXPECT_EQ(cdrom_snapshot_write(small.data(), small.size()), 0);
}

TEST_F(CdromState, RoundTripsOfEachLayout)
{
    busy_state();
    const std::vector<uint8_t> a = snap();
    const uint64_t t = cd.now();

    // Full section: everything comes back, then the pending ReadTOC still
    // arrives when it was due.
    cd.reset(discs.cue.c_str());
    psx_cycle_count = t;
    ASSERT_EQ(cdrom_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(snap(), a);
    const uint32_t left = rd32(a, 4900);
    cd.ack();
    cd.step_to(t + left - 10);
    EXPECT_NE(cd.flag(), 2);

    // Base block only: the ring keeps just the FIFO's sector, in slot 0.
    cd.reset(discs.cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(a.data(), 4935), 1);
    const std::vector<uint8_t> b = snap();
    EXPECT_EQ(std::memcmp(b.data() + 3, a.data() + 3, 14), 0);
    EXPECT_EQ(std::memcmp(b.data() + 21, a.data() + 21, 4935 - 21), 0);
    EXPECT_EQ(rd32(b, 4939), 0u);
    EXPECT_EQ(rd32(b, 4943), 0u);
    EXPECT_EQ(std::memcmp(&b[4955], &a[65], 2340), 0);                      // slot 0 = the FIFO bytes
    EXPECT_EQ(rd32(b, 4955 + 2344), rd32(a, 2413));                         // its length = the FIFO size
    EXPECT_EQ(rd32(b, 4955 + 2348 + 2344), 0u);                             // slot 1 empty

    // Without "CDF3": no Setloc pending.
    cd.reset(discs.cue.c_str());
    setloc(7);
    const std::vector<uint8_t> c = snap();
    ASSERT_EQ(c[23743], 1);
    cd.reset(discs.cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(c.data(), 23739), 1);
    EXPECT_EQ(snap()[23743], 0);
}

TEST_F(CdromState, ValidationRefusesWithoutChangingState)
{
    busy_state();
    const std::vector<uint8_t> good = snap();
    const size_t slot3 = 4935 + 20 + 3 * 2348 + 2340;
    struct Case {
        const char* name;
        size_t length;
        size_t offset;
        int width;   // 1 or 4
        uint32_t value;
    } cases[] = {
        {"length between layouts", 4936, 0, 0, 0},
        {"length short of the base", 4934, 0, 0, 0},
        {"length past the full section", 23745, 0, 0, 0},
        {"CDF2 word", 23744, 4935, 1, 'X'},
        {"ring read index", 23744, 4939, 4, 8},
        {"ring write index", 23744, 4943, 4, 8},
        {"deferred slot", 23744, 4947, 4, 8},
        {"deferred time", 23744, 4951, 4, 502},
        {"slot length", 23744, slot3 + 4, 4, 2341},
        {"slot consumed negative", 23744, slot3, 4, 0xFFFFFFFF},
        {"slot consumed past its length", 23744, slot3, 4, 4000},
        {"CDF3 word", 23744, 23739, 1, 'X'},
        {"Setloc-pending byte", 23744, 23743, 1, 2},
        {"index register", 23744, 0, 1, 4},
        {"parameter count", 23744, 37, 4, 17},
        {"response count", 23744, 61, 4, 17},
        {"response read past the count", 23744, 57, 4, 16},
        {"last sector size", 23744, 4761, 4, 2341},
        {"read position sector", 23744, 4815, 4, 75},
        {"read position negative", 23744, 4807, 4, 0xFFFFFFFF},
        {"queued parameter count", 23744, 4925, 4, 17},
        {"speed divisor", 23744, 4883, 4, 3},
        {"instant rate", 23744, 4891, 4, 0},
        {"base-only index register", 4935, 0, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        bad.resize(std::max(c.length, good.size()), 0);
        if (c.width == 1) bad[c.offset] = static_cast<uint8_t>(c.value);
        if (c.width == 4) wr32(bad, c.offset, c.value);
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), c.length), 0);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), c.length), 0);
        EXPECT_EQ(snap(), good);
    }
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23744), 0);
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), 23744), 1);
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), 23739), 1);
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), 4935), 1);
}

TEST_F(CdromState, RestoreDuringALidCycleResumesIt)
{
    debug_force_cd_reinsert();
    cd.step_to(cd.now() + 1000);
    take();
    cd.step_to(cd.now() + 33868800);   // one second into the cycle
    const std::vector<uint8_t> s = snap();
    cd.reset(discs.cue.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    const uint64_t t = cd.now();
    ASSERT_EQ(cdrom_snapshot_read(s.data(), s.size()), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    cd.step_to(t + 67737600 - 1000);
    EXPECT_EQ(cdrom_has_disc(), 0);    // a whole two-second cycle from the restore
    cd.step_to(t + 67737600 + 1000);
    EXPECT_EQ(cdrom_has_disc(), 1);
    run(0x01);
    cd.command(0x01);
    cd.step_to(cd.now() + 6000);
    EXPECT_EQ(cd.response(), (std::vector<uint8_t>{0x02}));   // the latched 0x10 went with the first Getstat
}

TEST_F(CdromState, RosterKeepsUpToEightPathsWithoutGaps)
{
    const std::string longp(1024, 'x');
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("disc" + std::to_string(i));
    const char* paths[10] = {names[0].c_str(), nullptr, longp.c_str(), names[3].c_str(), names[4].c_str(),
                             names[5].c_str(), names[6].c_str(), names[7].c_str(), names[8].c_str(),
                             names[9].c_str()};
    cdrom_disc_roster_set(paths, 10, 6);
    EXPECT_EQ(cdrom_disc_roster_count(), 6);   // entries 0, 3-7 of the first eight
    EXPECT_STREQ(cdrom_disc_roster_path(2), "disc3");
    EXPECT_STREQ(cdrom_disc_roster_path(6), "disc7");
    EXPECT_EQ(cdrom_disc_roster_path(7), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 6);
    cdrom_disc_roster_set(paths, 1, 2);
    EXPECT_EQ(cdrom_disc_selected(), 0);       // selection beyond the roster
    cdrom_disc_roster_set(nullptr, 3, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
}

TEST_F(CdromState, SwappingDiscsRunsTheLidCycle)
{
    const char* two[2] = {discs.cue.c_str(), discs.raw_bin.c_str()};
    cdrom_disc_roster_set(two, 2, 1);
    ASSERT_EQ(cdrom_disc_select(3), 0);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(g_test_disc_scope, 2);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cd.flag(), 5);                                   // the lid notice at once: the flag was free
    EXPECT_EQ(cd.response(), (std::vector<uint8_t>{0x11, 0x08}));
    cd.ack();
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    cd.step_to(cd.now() + 67737600 + 10);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_track_count(), 1);                 // the data track alone
    cd.command(0x01);
    cd.step_to(cd.now() + 6000);
    EXPECT_EQ(cd.response(), (std::vector<uint8_t>{0x12}));    // shell bit reported once
    cd.ack();
    cd.command(0x01);
    cd.step_to(cd.now() + 6000);
    EXPECT_EQ(cd.response(), (std::vector<uint8_t>{0x02}));
    cd.ack();

    // One disc: only disc 1, and without a save-state scope.
    const char* one[1] = {discs.cue.c_str()};
    cdrom_disc_roster_set(one, 1, 1);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(cdrom_disc_select(1), 1);
    EXPECT_EQ(g_test_disc_scope, 0);
    EXPECT_EQ(cdrom_mounted_track_count(), 3);
}

TEST_F(CdromState, SwapToAMissingImageLeavesTheDriveEmpty)
{
    const std::string missing = (discs.dir / "gone.cue").string();
    const char* two[2] = {discs.cue.c_str(), missing.c_str()};
    cdrom_disc_roster_set(two, 2, 1);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
    take();
    cd.step_to(cd.now() + 67737600 + 10);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
    cd.command(0x01);
    cd.step_to(cd.now() + 6000);
    EXPECT_EQ(cd.response()[0] & 0x10, 0x10);
}

TEST_F(CdromState, LidNoticeWaitsForTheAcknowledge)
{
    cd.command(0x01);
    cd.step_to(cd.now() + 6000);
    ASSERT_EQ(cd.flag(), 3);
    debug_force_cd_reinsert();
    cd.step_to(cd.now() + 20000);
    EXPECT_EQ(cd.flag(), 3);            // the Getstat answer still stands
    cd.response();
    cd.ack();
    EXPECT_EQ(cd.flag(), 5);
    EXPECT_EQ(cd.response(), (std::vector<uint8_t>{0x11, 0x08}));
}

}  // namespace
