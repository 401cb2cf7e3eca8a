// Read streams: first delay and period to the cycle, overshoot carry,
// deferred data-ready, the data FIFO by port and by DMA words, whole-sector
// sizes, and the sector ring.
#include <gtest/gtest.h>

#include <vector>

#include "cdrom_test_support.h"

namespace {

struct CdromRead : ::testing::Test {
    TestDiscs discs;
    CdDriver cd;
    void SetUp() override
    {
        g_test_mod = TestModDisc{};
        cd.reset(discs.cue.c_str());
    }
    void TearDown() override
    {
        g_disc_speed_divisor = 1;
        cdrom_init(nullptr);
    }

    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cd.run(cmd, params); }

    // Setloc to lba, then the read command; returns the cycle of the command
    // with its acknowledge taken.
    uint64_t start_read(uint32_t lba, uint8_t cmd = 0x06)
    {
        const uint32_t a = lba + 150;
        auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); };
        run(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
        const uint64_t t0 = cd.now();
        cd.command(cmd);
        IrqRecord r;
        EXPECT_TRUE(cd.next_irq(t0 + 10000, &r));
        EXPECT_EQ(r.flag, 3u);
        cd.response();
        cd.ack();
        return t0;
    }

    std::vector<uint32_t> dma_words(int max)
    {
        std::vector<uint32_t> w;
        while (static_cast<int>(w.size()) < max && cdrom_dma_ready()) w.push_back(cdrom_dma_read());
        return w;
    }
};

uint32_t user_word(uint32_t lba, uint32_t i)
{
    return test_user_byte(lba, i) | (test_user_byte(lba, i + 1) << 8) | (test_user_byte(lba, i + 2) << 16) |
           (static_cast<uint32_t>(test_user_byte(lba, i + 3)) << 24);
}

TEST_F(CdromRead, ReadNAndReadSTimelineAtBothSpeeds)
{
    struct Case {
        uint8_t cmd, mode;
        uint64_t first, period;
    } cases[] = {{0x06, 0x00, 903168, 451584}, {0x1B, 0x00, 903168, 451584}, {0x06, 0x80, 451584, 225792}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cmd " << int(c.cmd) << " mode " << int(c.mode));
        cd.reset(discs.cue.c_str());
        run(0x0E, {c.mode});
        const uint64_t t0 = start_read(3, c.cmd);
        for (uint32_t k = 0; k < 4; ++k) {
            IrqRecord r;
            ASSERT_TRUE(cd.next_irq(t0 + 10000000, &r));
            EXPECT_EQ(r.cycle, t0 + c.first + k * c.period + 5000) << "sector " << k;
            EXPECT_EQ(r.flag, 1u);
            EXPECT_EQ(cd.response(), std::vector<uint8_t>{0x22});
            cd.ack();
            EXPECT_EQ(cdrom_get_delivered_lba(), static_cast<int32_t>(3 + k));
        }
    }
}

TEST_F(CdromRead, SecondReadNContinuesTheStream)
{
    const uint64_t t0 = start_read(0);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));
    cd.ack();
    cd.command(0x06);                       // no new Setloc: the stream goes on
    ASSERT_TRUE(cd.next_irq(cd.now() + 10000, &r));
    EXPECT_EQ(r.flag, 3u);
    cd.ack();
    ASSERT_TRUE(cd.next_irq(t0 + 3000000, &r));
    EXPECT_EQ(r.cycle, t0 + 903168 + 451584 + 5000);
}

TEST_F(CdromRead, OvershootIsCarriedIntoTheNextPeriod)
{
    const uint64_t t0 = start_read(0);
    // One step 1,000 cycles past the first sector: serviced late, next on the grid.
    cd.step_raw(static_cast<uint32_t>(t0 + 903168 + 1000 - cd.now()));
    EXPECT_EQ(cd.flag(), 1);
    cd.ack();
    g_test_irqs.clear();
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 3000000, &r));
    EXPECT_EQ(r.cycle, t0 + 903168 + 451584 + 5000);
    cd.ack();

    // An overshoot beyond a whole period restarts with a full period.
    const uint64_t due = t0 + 903168 + 2 * 451584;
    cd.step_raw(static_cast<uint32_t>(due + 451584 + 100 - cd.now()));
    const uint64_t serviced = cd.now();
    EXPECT_EQ(cd.flag(), 1);
    cd.ack();
    g_test_irqs.clear();
    ASSERT_TRUE(cd.next_irq(serviced + 1000000, &r));
    EXPECT_EQ(r.cycle, serviced + 451584 + 5000);
}

TEST_F(CdromRead, DeferredDataReadyFollowsTheAcknowledge)
{
    const uint64_t t0 = start_read(0);
    g_test_irqs.clear();
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));   // sector 0, left unacknowledged
    // Sector 1 arrives while the flag is busy: deferred.
    cd.step_to(t0 + 903168 + 451584 + 20000);
    EXPECT_EQ(g_test_irqs.size(), 1u);
    cd.response();
    cd.ack();
    const uint64_t acked = cd.now();
    ASSERT_TRUE(cd.next_irq(acked + 100000, &r));
    EXPECT_EQ(r.cycle, acked + 500 + 5000);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(cd.response(), std::vector<uint8_t>{0x22});
}

TEST_F(CdromRead, DataFifoByPortAndDmaWords)
{
    const uint64_t t0 = start_read(5);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));
    // Without request bit 7 the data port gives 0 and nothing moves.
    EXPECT_EQ(cd.read(2, 0), 0);
    EXPECT_FALSE(cd.status() & 0x40);
    EXPECT_FALSE(cdrom_dma_ready());
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
    cd.write(3, 0, 0x80);
    EXPECT_TRUE(cd.status() & 0x40);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
    EXPECT_EQ(cd.read(2, 0), 5);   // byte 0 of LBA 5 by the port
    const std::vector<uint32_t> w = dma_words(1000);
    ASSERT_EQ(w.size(), 511u);     // the rest of the sector, in whole words
    EXPECT_EQ(w[0], user_word(5, 1));
    EXPECT_EQ(w[510], user_word(5, 2041));
    EXPECT_EQ(cdrom_dma_read(), 0u);   // past the end
    EXPECT_EQ(cd.read(2, 0), test_user_byte(5, 2045));
    // Setting the bit again re-reads the current sector.
    cd.write(3, 0, 0x00);
    cd.write(3, 0, 0x80);
    const std::vector<uint32_t> again = dma_words(1000);
    ASSERT_EQ(again.size(), 512u);
    EXPECT_EQ(again[0], user_word(5, 0));
}

TEST_F(CdromRead, DmaRefillsFromTheRingOnlyDuringATransfer)
{
    const uint64_t t0 = start_read(0);
    g_test_irqs.clear();
    cd.write(3, 0, 0x80);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));   // sector 0 loaded into the FIFO at delivery
    EXPECT_EQ(dma_words(1000).size(), 512u);
    // Sector 1 arrives while the flag is set and a transfer runs: no
    // interrupt, but a running transfer takes it from the ring.
    g_test_dma_active = true;
    cd.step_to(t0 + 903168 + 451584);
    EXPECT_EQ(g_test_irqs.size(), 1u);
    std::vector<uint32_t> w = dma_words(1000);
    ASSERT_EQ(w.size(), 512u);
    EXPECT_EQ(w[0], user_word(1, 0));
    // With no transfer running an empty FIFO is not refilled.
    g_test_dma_active = false;
    cd.step_to(t0 + 903168 + 2 * 451584);
    EXPECT_FALSE(cdrom_dma_ready());
}

TEST_F(CdromRead, WholeSectorSizes)
{
    struct Case {
        const char* name;
        bool raw;
        int32_t bytes, words;
    } cases[] = {{"raw image", true, 2340, 585}, {"cooked image", false, 2060, 515}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cd.reset(c.raw ? discs.raw_bin.c_str() : discs.iso.c_str());
        EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
        run(0x0E, {0x20});
        EXPECT_EQ(cdrom_dma_sector_word_count(), 585);
        const uint64_t t0 = start_read(2);
        IrqRecord r;
        ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));
        cd.write(3, 0, 0x80);
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
        const std::vector<uint32_t> w = dma_words(1000);
        ASSERT_EQ(static_cast<int32_t>(w.size()), c.bytes / 4);
        EXPECT_EQ(w[0], 0x02020200u);   // header: 00:02:02 BCD, mode 2
        if (c.raw) {
            EXPECT_EQ(w[1], 0x00080000u);   // subheader: file 0, channel 0, submode 0x08, coding 0
            EXPECT_EQ(w[3], user_word(2, 0));
        } else {
            EXPECT_EQ(w[1], 0u);
            EXPECT_EQ(w[2], 0u);
            EXPECT_EQ(w[3], user_word(2, 0));
        }
        // GetlocL reports the sector's header and subheader.
        cd.ack();
        cd.command(0x10);
        ASSERT_TRUE(cd.next_irq(cd.now() + 10000, &r));
        const std::vector<uint8_t> loc = cd.response();
        const std::vector<uint8_t> want_raw = {0x00, 0x02, 0x02, 0x02, 0x00, 0x00, 0x08, 0x00};
        const std::vector<uint8_t> want_cooked = {0x00, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(loc, c.raw ? want_raw : want_cooked);
        cd.ack();
        run(0x09);
        run(0x0E, {0x00});
    }
}

TEST_F(CdromRead, RingKeepsOnlyTheNewestSector)
{
    const uint64_t t0 = start_read(0);
    IrqRecord r;
    ASSERT_TRUE(cd.next_irq(t0 + 2000000, &r));
    cd.ack();
    // Three more sectors the guest never asks for: each data-ready names the newest.
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(cd.next_irq(t0 + 10000000, &r));
        cd.ack();
    }
    cd.write(3, 0, 0x80);
    const std::vector<uint32_t> w = dma_words(1000);
    ASSERT_EQ(w.size(), 512u);
    EXPECT_EQ(w[0], user_word(3, 0));
}

// The guest takes each sector as soon as it is posted (polling the flag),
// so the accelerated reads never wait for it, except for the first: the
// countdown waits while ReadN's own response is unacknowledged (5,000
// cycles, until its interrupt), which real-time streams do not.
TEST_F(CdromRead, AcceleratedReadsAndRealTimeStreams)
{
    struct Case {
        const char* name;
        int32_t divisor, rate;
        uint8_t mode;
        uint64_t first, period;
    } cases[] = {
        {"divisor 4 at double speed", 4, 32, 0x80, 5000 + 112896, 56448},
        {"instant, 32 a frame", 0, 32, 0x80, 5000 + 17640, 17640},
        {"instant, 4096 a frame: the floor", 0, 4096, 0x80, 5000 + 500, 500},
        {"XA movie keeps real speed", 4, 32, 0xC0, 451584, 225792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cd.reset(discs.cue.c_str());
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        run(0x0E, {c.mode});
        const uint64_t t0 = start_read(0);
        std::vector<uint64_t> posted;
        while (posted.size() < 3 && cd.now() < t0 + 4000000) {
            cd.step_to(cd.now() + 1);
            if (cd.flag() == 1) {
                posted.push_back(cd.now());
                cd.ack();
            }
        }
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted[0], t0 + c.first);
        EXPECT_EQ(posted[1] - posted[0], c.period);
        EXPECT_EQ(posted[2] - posted[1], c.period);
    }
    cdrom_set_instant_rate(32);
}

}  // namespace
