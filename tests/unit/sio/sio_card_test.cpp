// Memory-card protocol over the serial port, with real card files in a
// scratch directory: sector reads with checksum and "G", writes that are on
// disk when the exchange ends, bad checksums, the identity command, the flag
// byte, slot switching and a failing card file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/memcard.h"
#include "platform/plat_fs.h"
#include "sio_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts with two newly made card images in a directory of its own, and the replies are
// compared both with the protocol and with the bytes in the files.
class SioCard : public SioFixture {
protected:
    fs::path dir_;

    void SetUp() override
    {
        SioFixture::SetUp();
        static int n = 0;
        // The process id keeps test processes running in parallel apart, and the counter keeps
        // apart the tests of one process.
        dir_ = fs::temp_directory_path() /
               ("vandrosel_sio_card_" + std::to_string(plat_process_id()) + "_" + std::to_string(++n));
        fs::remove_all(dir_);
        memcard_init(dir_.string().c_str());
        ASSERT_TRUE(memcard_is_present(0));
    }
    void TearDown() override
    {
        // The card module is set up again without this directory before the files under it are
        // deleted.
        memcard_init_slots(nullptr, nullptr);
        std::error_code ec;
        // The error_code overload does not throw, so a directory that cannot be deleted does not
        // fail the test.
        fs::remove_all(dir_, ec);
    }

    // Builds a read of 140 bytes: 6 of command and sector number (0x123 goes out as 0x01, 0x23),
    // then zeros that only clock the reply out. In the reply the data is at 10 to 137, the
    // checksum at 138 and the end byte at 139.
    static Bytes read_cmd(uint16_t sector)
    {
        Bytes b = {0x81, 0x52, 0x00, 0x00, static_cast<uint8_t>(sector >> 8), static_cast<uint8_t>(sector)};
        b.resize(b.size() + 4 + 128 + 2, 0x00);
        return b;
    }
    // Builds a write of 138 bytes: 6 of header, 128 of data, the checksum and 3 zeros that clock
    // out the closing reply. The checksum is the XOR of both sector bytes and all data; a
    // checksum_delta of 1 makes it wrong.
    static Bytes write_cmd(uint16_t sector, const Bytes& data, int checksum_delta = 0)
    {
        const uint8_t msb = static_cast<uint8_t>(sector >> 8), lsb = static_cast<uint8_t>(sector);
        Bytes b = {0x81, 0x57, 0x00, 0x00, msb, lsb};
        uint8_t sum = msb ^ lsb;
        for (uint8_t d : data) {
            b.push_back(d);
            sum ^= d;
        }
        b.push_back(static_cast<uint8_t>(sum + checksum_delta));
        b.insert(b.end(), {0x00, 0x00, 0x00});
        return b;
    }
    // The factor 7 is odd, so the 128 bytes all differ even after wrapping at 256, and a shifted
    // or swapped byte shows up.
    static Bytes pattern(uint8_t seed)
    {
        Bytes d(128);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
        return d;
    }
    // Reads the image straight from disk, past the card module. A missing or short file gives an
    // empty result. The sector must be below 1024 (131072 / 128); 0x123 starts at byte 291 * 128 =
    // 37248.
    Bytes file_sector(int slot, uint16_t sector) const
    {
        std::ifstream f(dir_ / (slot == 0 ? "card1.mcd" : "card2.mcd"), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (all.size() < 131072) return {};
        return Bytes(all.begin() + sector * 128, all.begin() + sector * 128 + 128);
    }
};

TEST_F(SioCard, FormattedSectorZeroReadsWithChecksumAndG)
{
    const auto x = exchange(read_cmd(0));
    const Bytes r = rx_of(x);
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    Bytes frame(128, 0);
    frame[0] = 'M';
    frame[1] = 'C';
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E, the XOR of the frame's first 127 bytes.
    frame[127] = 0x0E;
    EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 138), frame);
    EXPECT_EQ(r[138], 0x00) << "checksum: the frame's own XOR byte cancels it";
    EXPECT_EQ(r[139], 0x47);
    for (size_t i = 0; i < 139; ++i) EXPECT_TRUE(x[i].ack) << "byte " << i;
    EXPECT_FALSE(x[139].ack);
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
    EXPECT_FALSE(sio_card_protocol_active());
}

TEST_F(SioCard, WriteIsOnDiskWhenTheExchangeEnds)
{
    const Bytes data = pattern(3);
    const Bytes r = rx_of(exchange(write_cmd(0x0123, data)));
    ASSERT_EQ(r.size(), 6u + 128 + 1 + 3);
    // The card returns the sector bytes one exchange late: 0x01 arrives while the low byte is
    // sent, 0x23 while the first data byte is sent.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x23}));
    EXPECT_EQ(r[r.size() - 3], 0x5C);
    EXPECT_EQ(r[r.size() - 2], 0x5D);
    EXPECT_EQ(r.back(), 0x47);
    // Nothing runs between the exchange and this check, so the write must have reached the file by
    // its last byte.
    EXPECT_EQ(file_sector(0, 0x123), data);
    EXPECT_EQ(memcard_last_flush_result(0), 0);

    const Bytes back = rx_of(exchange(read_cmd(0x123)));
    EXPECT_EQ(back[1], 0x00) << "the flag byte drops after the first write";
    EXPECT_EQ(Bytes(back.begin() + 10, back.begin() + 138), data);
    EXPECT_EQ(back.back(), 0x47);
    EXPECT_EQ(rx_of(exchange(read_cmd(0), 1))[1], 0x08) << "the other slot keeps its flag";
}

TEST_F(SioCard, BadChecksumAndOutOfRangeSector)
{
    const Bytes before = file_sector(0, 5);
    EXPECT_EQ(rx_of(exchange(write_cmd(5, pattern(9), 1))).back(), 0x4E);
    EXPECT_EQ(file_sector(0, 5), before);
    // 0x400 is 1024, the first number past the last sector. The end byte is 0xFF here, so it can
    // be told from the 0x4E of a bad checksum.
    EXPECT_EQ(rx_of(exchange(write_cmd(0x400, pattern(9)))).back(), 0xFF);
    const Bytes r = rx_of(exchange(read_cmd(0x400)));
    EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(r.back(), 0xFF);
}

TEST_F(SioCard, IdentityAndRefusedCommand)
{
    EXPECT_EQ(rx_of(exchange({0x81, 0x53, 0, 0, 0, 0, 0, 0})), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    const auto x = exchange({0x81, 0x99, 0x00});
    EXPECT_EQ(x[1].rx, 0xFF);
    EXPECT_FALSE(x[1].ack);
    const SioCardTxnRecord* ring = nullptr;
    uint32_t next = 0;
    // The refused command leaves a record too, with an end kind different from that of the
    // completed one.
    ASSERT_EQ(sio_get_card_txns(&ring, &next, nullptr), 2u);
    EXPECT_EQ(ring[0].end_kind, 1);
    EXPECT_EQ(ring[1].end_kind, 5);
}

TEST_F(SioCard, AbsentCardAndReleaseMidRead)
{
    // Slot 1 is the one rebound, so slot 0 still has its card for the second half of the test.
    memcard_rebind_path(1, "");
    const auto x = exchange({0x81, 0x52}, 1);
    EXPECT_FALSE(x[0].ack) << "an empty port answers the address without /ACK";

    Bytes half = read_cmd(0);
    // 20 bytes stop the read after 10 of its 128 data bytes. The full read below must then start
    // afresh, and the abort counter must not count the release.
    half.resize(20);
    exchange(half);
    EXPECT_FALSE(sio_card_protocol_active()) << "select release ends the transaction";
    EXPECT_EQ(rx_of(exchange(read_cmd(0))).back(), 0x47);
    EXPECT_EQ(sio_get_mc_abort_count(), 0u);
}

TEST_F(SioCard, FailedFlushAnswersNAndLeavesNoTemporary)
{
    const fs::path blocked = dir_ / "blocked.mcd";
    fs::create_directory(blocked);   // the card file's name is taken by a directory
    ASSERT_EQ(memcard_rebind_path(0, blocked.string().c_str()), 0);
    // Rebinding succeeded, so the trouble first shows when the finished write is flushed, and the
    // card reports it in the end byte.
    EXPECT_EQ(rx_of(exchange(write_cmd(7, pattern(1)))).back(), 0x4E);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_IO);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
    uint8_t sector[128];
    ASSERT_EQ(memcard_read_sector(0, 7, sector), 0);
    EXPECT_EQ(Bytes(sector, sector + 128), pattern(1)) << "the image keeps the write (still dirty)";
}

}  // namespace
