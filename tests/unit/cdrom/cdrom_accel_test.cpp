// Loading accelerations: warm routes (arm, match, mismatch, abandon, their
// rate, the seventeenth route), the post-load boost, resident reads with
// their preconditions, and the load-in-progress window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom_test_support.h"
#include "psx_diag.h"

namespace {

// Packs a decimal number into two BCD digits, as Setloc expects: 25 becomes 2 * 16 + 5 = 0x25. It
// holds for 0 to 99 only, which covers the values setloc passes for the small LBAs used here.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// The fixture drives the controller by guest cycles. The mod disc, the frame counter, the speed
// divisor and the registered routes are globals that outlive a test, so set-up and tear-down reset
// them around each one.
struct CdromAccel : ::testing::Test {
    TestDiscs discs;
    CdDriver cd;
    void SetUp() override
    {
        g_test_mod = TestModDisc{};
        s_frame_count = 0;
        cd.reset(discs.cue.c_str());
    }
    void TearDown() override
    {
        g_disc_speed_divisor = 1;
        // Initialising without a disc also drops the registered warm routes, as the
        // seventeenth-route test checks, so none leaks into the next test.
        cdrom_init(nullptr);
    }
    void take()
    {
        cd.response();
        cd.ack();
    }
    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}, uint64_t tail = 4000000)
    {
        cd.run(cmd, params, tail);
    }
    // Turns an LBA into minute, second and frame with 75 frames a second, after adding the
    // two-second offset of 150 sectors. LBA 100 becomes 250, which is 0 minutes, 3 seconds, 25
    // frames.
    void setloc(uint32_t lba)
    {
        const uint32_t a = lba + 150;
        run(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)}, 0);
    }
    // ReadN with its acknowledge taken and nothing else stepped.
    uint64_t readn()
    {
        const uint64_t t0 = cd.now();
        cd.command(0x06);
        // The acknowledge is presented 5,000 cycles after the command, so this steps just past it
        // and stops well before a sector would normally arrive.
        cd.step_to(cd.now() + 5001);
        EXPECT_EQ(cd.flag(), 3);
        take();
        return t0;
    }
    std::string stats()
    {
        char buf[1024];
        cdrom_warm_route_stats_json(buf, sizeof buf);
        return buf;
    }
    // Takes the whole controller state as bytes, so a refused call can be shown to have changed
    // nothing.
    std::vector<uint8_t> snap()
    {
        std::vector<uint8_t> v(cdrom_snapshot_bytes());
        cdrom_snapshot_write(v.data(), v.size());
        return v;
    }
};

// A plain substring search: a literal holding several members also fixes their order and that they
// are adjacent.
bool has(const std::string& s, const std::string& member) { return s.find(member) != std::string::npos; }

TEST_F(CdromAccel, WarmRouteArmMatchMismatchAbandon)
{
    const int32_t lbas[3] = {5, 6, 7};
    ASSERT_EQ(cdrom_register_warm_route(100, lbas, 3, 64), 1);
    EXPECT_TRUE(has(stats(), "\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":0,\"routes\":1"));

    setloc(100);
    EXPECT_TRUE(has(stats(), "\"armed\":1"));
    setloc(8);   // not the route's first LBA: one mismatch, never active
    EXPECT_TRUE(has(stats(), "\"armed\":0,\"active\":0"));
    EXPECT_TRUE(has(stats(), "\"matches\":0,\"mismatches\":1"));

    setloc(100);   // re-arms
    setloc(5);
    EXPECT_TRUE(has(stats(), "\"active\":1,\"routes\":1,\"active_route\":0,\"arm_lba\":100,\"route_entries\":3,"
                             "\"next_entry\":1,\"rate\":64,\"matches\":1"));
    setloc(5);   // the same target again changes nothing
    setloc(6);
    setloc(7);
    EXPECT_TRUE(has(stats(), "\"active\":1"));
    // Entries 5, 6 and 7 have all matched, so the index equals the route's length. The route stays
    // active until a further, different target arrives.
    EXPECT_TRUE(has(stats(), "\"next_entry\":3"));
    setloc(9);   // past the route's end: abandoned
    EXPECT_TRUE(has(stats(), "\"active\":0,\"routes\":1,\"active_route\":-1"));
    // One mismatch came from LBA 8 while armed, the other from LBA 9 past the end.
    EXPECT_TRUE(has(stats(), "\"mismatches\":2"));

    // With no buffer the call still returns the length of the text, as snprintf does.
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 0), static_cast<int>(stats().size()));
}

TEST_F(CdromAccel, ActiveRouteReadsAtItsOwnRate)
{
    const int32_t lbas[2] = {3, 9};
    cdrom_register_warm_route(100, lbas, 2, 64);
    run(0x0E, {0x00});
    setloc(100);
    setloc(3);
    readn();
    // The route counts down only while the guest has taken the previous
    // response: each sector comes one route period after the acknowledge.
    for (int i = 0; i < 2; ++i) {
        const uint64_t acked = cd.now();
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(acked + 100000, &r));
        // The period is 564480 / 64 = 8,820 cycles, and with the 5,000 until the interrupt is
        // presented the sector comes 13,820 cycles after the acknowledge.
        EXPECT_EQ(r.cycle - acked, 564480u / 64 + 5000) << "sector " << i;
        // Needed for the next pass: while a response is waiting, the route does not count down.
        take();
    }
    EXPECT_TRUE(has(stats(), "\"sectors\":2"));
}

TEST_F(CdromAccel, SeventeenthRouteIsReported)
{
    const int32_t lba = 1;
    EXPECT_EQ(cdrom_register_warm_route(-1, &lba, 1, 8), 0);     // malformed: silently ignored
    EXPECT_EQ(cdrom_register_warm_route(1, &lba, 0, 8), 0);
    EXPECT_EQ(cdrom_register_warm_route(1, nullptr, 1, 8), 0);
    // Sixteen distinct arm LBAs, 200 to 215, fill the table. The malformed calls come earlier, so
    // their refusal cannot be due to a full table.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(cdrom_register_warm_route(200 + i, &lba, 1, 8), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_register_warm_route(300, &lba, 1, 8), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warm route armed at LBA 300 ignored"), std::string::npos) << err;
    EXPECT_TRUE(has(stats(), "\"routes\":16"));
    cdrom_init(nullptr);
    EXPECT_TRUE(has(stats(), "\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0"));
}

TEST_F(CdromAccel, PostLoadBoostBringsPendingWorkForward)
{
    cd.command(0x1E);   // ReadTOC: second response 30,000,000 cycles on
    // Long enough for the acknowledge at 5,000 cycles, far too short for the second response.
    cd.step_to(cd.now() + 6000);
    take();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    const uint64_t t = cd.now();
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t + 100000, &r));
    EXPECT_EQ(r.cycle - t, 4096u + 5000u);   // due 4,096 cycles on, presented 5,000 after posting
    EXPECT_EQ(cd.flag(), 2);
    take();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    // More calls than the 180 frames of the boost, so the counter has to stop at zero and not
    // wrap.
    for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

// Counts the callback's runs and sets its return value, where 0 stands for a failed copy.
struct CopyProbe {
    int calls = 0;
    int result = 1;
};
int copy_cb(void* arg)
{
    auto* p = static_cast<CopyProbe*>(arg);
    ++p->calls;
    return p->result;
}

// Rebuilds the 2,048 user bytes of a sector with the test disc's own generator, so they equal what
// the controller reads there.
std::vector<uint8_t> user_of(uint32_t lba)
{
    std::vector<uint8_t> u(2048);
    for (uint32_t i = 0; i < 2048; ++i) u[i] = test_user_byte(lba, i);
    return u;
}

TEST_F(CdromAccel, ResidentCompleteRead)
{
    run(0x0E, {0x80});
    setloc(3);
    readn();
    const std::vector<uint8_t> before = snap();
    // Only the last sector's bytes are handed over: nine sectors from LBA 3 end at 3 + 9 - 1 = 11.
    const std::vector<uint8_t> good = user_of(11);
    std::vector<uint8_t> wrong = good;
    wrong[100] ^= 1;
    struct Case {
        const char* name;
        uint32_t lba, count;
        const uint8_t* data;
        int cb_result;
        int calls;
    } refused[] = {
        {"no data", 3, 9, nullptr, 1, 0},
        {"zero sectors", 3, 0, good.data(), 1, 0},
        {"lba not the read position", 4, 8, user_of(11).data(), 1, 0},
        {"past the disc's end", 3, 1000, good.data(), 1, 0},
        {"bytes differ from the disc", 3, 9, wrong.data(), 1, 0},
        {"callback fails", 3, 9, good.data(), 0, 1},
    };
    // Each refusal must leave the state byte for byte as it was. The callback runs only in the
    // last case, after the other checks have passed, and its failure must still change nothing,
    // which also lets the successful read below start from the same state.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        CopyProbe p;
        p.result = c.cb_result;
        EXPECT_EQ(cdrom_resident_complete_read(c.lba, c.count, c.data, copy_cb, &p), 0);
        EXPECT_EQ(p.calls, c.calls);
        EXPECT_EQ(snap(), before);
    }

    CopyProbe p;
    ASSERT_EQ(cdrom_resident_complete_read(3, 9, good.data(), copy_cb, &p), 1);
    EXPECT_EQ(p.calls, 1);
    const std::vector<uint8_t> s = snap();
    // These indices are offsets into the snapshot, so they have to move with its layout.
    EXPECT_EQ(s[4803], 0);                       // reading stopped
    EXPECT_EQ(s[4939], 1);                       // ring read index: 9 mod 8
    EXPECT_EQ(s[4943], 1);                       // ring write index
    PsxCdromLastSectorInfo info{};
    uint8_t last[2048];
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 2048, last, &info), 2048);
    EXPECT_EQ(info.last_sector_lba, 11);
    EXPECT_EQ(info.fifo_size, 2048);
    EXPECT_EQ(info.fifo_pos, 2048);              // already consumed
    EXPECT_EQ(std::memcmp(last, good.data(), 2048), 0);
    EXPECT_TRUE(g_test_irqs.empty() || cd.flag() == 0);   // no interrupt for a resident read
    run(0x10);                                            // GetlocL still answers
}

// The position, count and bytes are all right here; only the mode differs from the accepted read,
// so single speed alone is the reason for the refusal.
TEST_F(CdromAccel, ResidentCompleteReadNeedsDoubleSpeedNoWholeSector)
{
    run(0x0E, {0x00});
    setloc(3);
    readn();
    CopyProbe p;
    EXPECT_EQ(cdrom_resident_complete_read(3, 1, user_of(3).data(), copy_cb, &p), 0);
    EXPECT_EQ(p.calls, 0);
}

TEST_F(CdromAccel, ResidentSectorDeliversAtOnce)
{
    run(0x0E, {0x80});
    setloc(3);
    readn();
    const size_t irqs = g_test_irqs.size();
    EXPECT_EQ(cdrom_resident_feed_sector(4, user_of(4).data()), 0);   // not the read position
    ASSERT_EQ(cdrom_resident_feed_sector(3, user_of(3).data()), 1);
    EXPECT_EQ(cd.flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 3);
    // LBA 4 is now the read position, so only the waiting data-ready blocks it; the same call
    // succeeds once that is taken.
    EXPECT_EQ(cdrom_resident_feed_sector(4, user_of(4).data()), 0);   // the data-ready is not taken yet
    cd.step_to(cd.now() + 6000);
    EXPECT_GT(g_test_irqs.size(), irqs);
    take();
    EXPECT_EQ(cdrom_resident_feed_sector(4, user_of(4).data()), 1);
}

TEST_F(CdromAccel, LoadInProgressWindow)
{
    s_frame_count = 1000;   // bursts of earlier tests (never reset) are long past
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    run(0x0E, {0x80});
    setloc(3);
    readn();
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(cd.now() + 1000000, &r));
    take();
    run(0x09);   // Pause: no longer reading
    ASSERT_EQ(cdrom_data_read_active(), 0);
    // The window includes its last frame: 30 frames on, the load still counts as in progress, and
    // at 31 it does not.
    s_frame_count += 30;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count += 1;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    PsxCdromBurst b[4];
    // The total also counts bursts from earlier tests in the process, so the expected number is
    // capped at the array's four entries instead of being fixed. Entry 0 is this test's burst, as
    // its first frame of 1000 shows.
    ASSERT_EQ(cdrom_get_bursts(b, 4), static_cast<int32_t>(std::min<uint32_t>(cdrom_get_burst_total(), 4)));
    EXPECT_GE(b[0].sectors, 1u);
    EXPECT_EQ(b[0].first_frame, 1000u);
    EXPECT_EQ(b[0].divisor, 1u);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
}

}  // namespace
