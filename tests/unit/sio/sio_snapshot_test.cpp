// Serial-port snapshot section: a mid-transaction round trip, the accepted
// earlier layouts, and payloads whose indices or states are out of range,
// which are refused without changing anything.
#include <cstring>

#include "sio_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every test starts from the init done in SetUp and compares whole snapshots byte for byte, so a
// change to any saved field shows up.
class SioSnapshot : public SioFixture {
protected:
    static Bytes snap()
    {
        // The writer is given no length, so the buffer must already have its full size.
        Bytes b(sio_snapshot_bytes());
        sio_snapshot_write(b.data());
        return b;
    }
    // A pad exchange stopped after its command byte, with the motor map set.
    static void mid_pad_exchange()
    {
        sio_set_pad_connected(0, 1);
        sio_set_pad_state_slot(0, 0x7BFE);
        sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
        ctrl(SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN);
        send(0x01);
        send(0x42);
        sio_write(SIO_REG_DATA, 0x00);   // a byte still shifting
        // Must stay below SIO_BYTE_CYCLES, or the byte would finish before the save; the round
        // trip waits out the remainder using this same 300.
        sio_advance(300);
    }
};

TEST_F(SioSnapshot, SizeAndPartBoundaries)
{
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    uint32_t ends[5];
    // Each entry is the offset just past a part, so the parts are 10, 24, 437, 58 and 20 bytes
    // long and the last end equals the total size.
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[0], 10u);
    EXPECT_EQ(ends[1], 34u);
    EXPECT_EQ(ends[2], 471u);
    EXPECT_EQ(ends[3], 529u);
    EXPECT_EQ(ends[4], 549u);
}

TEST_F(SioSnapshot, RoundTripResumesTheExchange)
{
    mid_pad_exchange();
    const Bytes saved = snap();
    EXPECT_EQ(saved[29], 1) << "pad_response_idx at its offset";
    // Restarts the port, so the exchange resumed below has to come from the payload.
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0x7BFE);
    sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
    ASSERT_TRUE(sio_snapshot_validate(saved.data(), uint32_t(saved.size())));
    ASSERT_TRUE(sio_snapshot_read(saved.data(), uint32_t(saved.size())));
    EXPECT_EQ(snap(), saved);
    sio_advance(SIO_BYTE_CYCLES - 300);
    EXPECT_EQ(sio_peek_rx_data(), 0x5A) << "the byte in flight completes after the restore";
    // The low byte of the pad state 0x7BFE set before the exchange.
    EXPECT_EQ(send(0x00).rx, 0xFE);
}

TEST_F(SioSnapshot, EarlierLayoutsAreAccepted)
{
    mid_pad_exchange();
    const Bytes full = snap();
    const struct {
        uint32_t len;
        // Lengths must match a layout exactly: 548 and 538 lie between accepted sizes and are
        // refused.
        bool ok;
    } cases[] = {{549, true}, {547, true}, {545, true}, {537, true}, {548, false}, {538, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        EXPECT_EQ(sio_snapshot_validate(full.data(), c.len), c.ok);
        EXPECT_EQ(sio_snapshot_read(full.data(), c.len), c.ok);
    }
    // The length is a valid one, so only the null pointer can cause the refusal.
    EXPECT_FALSE(sio_snapshot_validate(nullptr, 549));
    // Bytes from 537 on are outside this payload, so what the next save holds there was filled in
    // by the reader.
    ASSERT_TRUE(sio_snapshot_read(full.data(), 537));
    const Bytes after = snap();
    EXPECT_EQ(Bytes(after.begin() + 537, after.begin() + 543), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "a 537-byte layout gets the default motor map";
    EXPECT_EQ(after[547], 0) << "and an unlocked mode";
}

TEST_F(SioSnapshot, OutOfRangeIndicesAreRefusedAndNothingChanges)
{
    mid_pad_exchange();
    const Bytes good = snap();
    const struct {
        const char* why;
        // Offsets count from the start of the payload. The saved slots start at 181 and 324, 143
        // bytes apart, so 324 + 137 is a field inside slot 1.
        size_t offset;
        uint32_t value;
        int width;
    } cases[] = {
        {"pad_response_idx past the reply buffer", 29, 9, 1},
        {"pad exchange state", 12, 3, 4},
        {"pad type", 10, 4, 1},
        {"selected slot", 16, 2, 4},
        {"card state", 34, 23, 4},
        {"mc_slot", 38, 2, 4},
        {"mc_data_idx past the sector", 175, 129, 4},
        {"negative mc_data_idx", 175, 0xFFFFFFFF, 4},
        {"saved slot 0 state", 181, 99, 4},
        {"saved slot 1 data index", 324 + 137, 200, 4},
        {"active device", 467, 3, 4},
        {"shift flag", 475, 2, 4},
        {"bus owner", 509, 4, 4},
        {"/ACK visibility", 525, 7, 4},
        {"type request", 32, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy each time leaves one bad field per payload, so a refusal can be pinned on
        // it.
        Bytes bad = good;
        // Stored low byte first: 129 at offset 175 becomes 81 00 00 00.
        for (int i = 0; i < c.width; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_FALSE(sio_snapshot_read(bad.data(), uint32_t(bad.size())));
        EXPECT_EQ(snap(), good);
    }
}

TEST_F(SioSnapshot, OverlongReplyResetsThePadExchange)
{
    mid_pad_exchange();
    Bytes b = snap();
    // Unlike an index past the buffer, this length doesn't get the payload refused: the load
    // succeeds and drops the exchange.
    b[28] = 30;   // reply length beyond the eight bytes saved
    ASSERT_TRUE(sio_snapshot_read(b.data(), uint32_t(b.size())));
    const Bytes after = snap();
    EXPECT_EQ(after[12], 0) << "exchange idle";
    EXPECT_EQ(after[28], 0);
    EXPECT_EQ(after[29], 0);
}

}  // namespace
