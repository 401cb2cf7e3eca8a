// Serial-port registers and byte pacing: the byte timeline, /ACK and its
// interrupt, the one-byte transmit buffer, cancelled and unanswered bytes,
// and the synchronous pad mode.
#include <cstdlib>
#include <string>

#include "sio_test_util.h"

#include "platform/plat_fs.h"

namespace {

// Adds nothing to the shared fixture; it only gives these tests their suite name.
class SioPort : public SioFixture {};

// Without SIO_CTRL_PORT2 this selects the first port, the one where the tests connect a pad.
constexpr uint16_t kCtrlRun = SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN;   // 0x1003

TEST_F(SioPort, PowerOnRegisters)
{
    // 5 is bits 0 and 2, the two transmit-ready bits; bit 1, receive data ready, is clear.
    EXPECT_EQ(sio_read(SIO_REG_STAT), 5u);
    EXPECT_EQ(sio_read(SIO_REG_DATA), 0xFFu);
    EXPECT_EQ(sio_read(SIO_REG_CTRL), 0u);
    sio_write(SIO_REG_MODE, 0x000D);
    sio_write(SIO_REG_BAUD, 0x0088);
    EXPECT_EQ(sio_read(SIO_REG_MODE), 0x000Du);
    EXPECT_EQ(sio_read(SIO_REG_BAUD), 0x0088u);
    EXPECT_EQ(sio_read(0x1F80104C), 0u);
}

TEST_F(SioPort, ByteTimelineAckAndInterrupt)
{
    sio_set_pad_connected(0, 1);
    ctrl(kCtrlRun);
    sio_write(SIO_REG_DATA, 0x01);
    // Both transmit bits drop with the first byte, although the port would still take one more
    // into its buffer.
    EXPECT_EQ(sio_peek_stat() & 5, 0);
    EXPECT_EQ(g_sio_timing_active, 1);
    // The value is the distance to the next event, not to the interrupt itself: first the end of
    // the byte, then the /ACK. A caller has to ask again after each event.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t(SIO_BYTE_CYCLES));
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << "line 7 masked: no event even while a byte shifts";

    // Stopping one cycle short and then adding one pins the event to its exact cycle; the same is
    // done for the /ACK below.
    sio_advance(SIO_BYTE_CYCLES - 1);
    EXPECT_EQ(sio_get_seq(), 0u) << "the pad has not seen the byte before it ends";
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), 1u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 7, 7);
    EXPECT_EQ(sio_peek_stat() & SIO_STAT_ACK, 0) << "/ACK comes later";
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t(SIO_ACK_DELAY_CYCLES));

    sio_advance(SIO_ACK_DELAY_CYCLES - 1);
    EXPECT_EQ(g_test_irqs.count, 0u);
    sio_advance(1);
    EXPECT_EQ(g_test_irqs.count, 1u);
    EXPECT_EQ(g_test_irqs.last_line, 7u);
    EXPECT_EQ(g_test_irqs.last_detail, 0u);
    EXPECT_EQ(g_sio_timing_active, 0);

    // Reading STAT through sio_read uses up the visibility of the /ACK bit, so the checks above
    // use sio_peek_stat. One more sio_read of STAT before this point would break the count.
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & SIO_STAT_ACK);
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & SIO_STAT_ACK);
    const uint32_t third = sio_read(SIO_REG_STAT);
    EXPECT_FALSE(third & SIO_STAT_ACK) << "bit 7 is visible for two STAT reads";
    EXPECT_TRUE(third & SIO_STAT_IRQ) << "bit 9 stays until acknowledged";
    // The run bits are written along with the acknowledge bit, because a CTRL write replaces the
    // whole setting and would otherwise drop the selection.
    ctrl(kCtrlRun | SIO_CTRL_ACKNOWLEDGE);
    EXPECT_FALSE(sio_read(SIO_REG_STAT) & SIO_STAT_IRQ);
}

TEST_F(SioPort, AckWithoutInterruptEnable)
{
    sio_set_pad_connected(0, 1);
    ctrl(SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT);
    sio_write(SIO_REG_DATA, 0x01);
    sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY_CYCLES);
    EXPECT_TRUE(sio_peek_stat() & SIO_STAT_ACK);
    // The /ACK level appears in STAT regardless; the enable bit decides only whether it is latched
    // as an interrupt.
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_IRQ);
    EXPECT_EQ(g_test_irqs.count, 0u);
}

TEST_F(SioPort, BackToBackBytesAndDroppedThird)
{
    sio_set_pad_connected(0, 1);
    ctrl(kCtrlRun);
    // No time passes between the three writes: 0x01 is shifting, 0x42 waits in the buffer, and
    // 0x00 finds no room.
    sio_write(SIO_REG_DATA, 0x01);
    sio_write(SIO_REG_DATA, 0x42);
    sio_write(SIO_REG_DATA, 0x00);   // both slots busy: dropped
    int64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[9], 1) << "one byte buffered";
    EXPECT_EQ(pace[10], 1) << "one byte dropped";

    // The second byte ends at exactly two byte times, so the port does not wait for the first
    // byte's /ACK.
    sio_advance(2 * SIO_BYTE_CYCLES - 1);
    EXPECT_EQ(sio_get_seq(), 1u);
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), 2u) << "the second byte shifts right after the first";
    EXPECT_EQ(sio_peek_rx_data(), 0x41) << "the pad answered the command byte";
    sio_advance(100000);
    EXPECT_EQ(sio_get_seq(), 2u) << "the dropped byte never reaches the pad";
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[12], 1) << "one buffered byte promoted";
}

TEST_F(SioPort, UnansweredAndCancelledBytes)
{
    ctrl(kCtrlRun | SIO_CTRL_PORT2);
    sio_write(SIO_REG_DATA, 0x01);
    sio_advance(SIO_BYTE_CYCLES + 10000);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_ACK);
    EXPECT_EQ(g_test_irqs.count, 0u) << "no device on port 2";
    ctrl(0);

    sio_set_pad_connected(0, 1);
    ctrl(kCtrlRun);
    // The count is compared with this value rather than with zero, so the result does not depend
    // on the port 2 byte sent before.
    const uint32_t seq = sio_get_seq();
    sio_write(SIO_REG_DATA, 0x01);
    // Must stay below SIO_BYTE_CYCLES, or the byte would be complete before it is cancelled.
    sio_advance(500);
    ctrl(SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN);   // transmit disabled mid-byte
    sio_advance(10000);
    EXPECT_EQ(sio_get_seq(), seq) << "a cancelled byte reaches no device";
    EXPECT_EQ(sio_peek_stat() & 5, 5);
    EXPECT_EQ(g_sio_timing_active, 0);

    sio_write(SIO_REG_DATA, 0x01);   // TX disabled: gated
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(g_sio_timing_active, 0);
}

TEST_F(SioPort, ResetClearsTheExchange)
{
    sio_set_pad_connected(0, 1);
    ctrl(kCtrlRun);
    sio_write(SIO_REG_MODE, 0x0D);
    sio_write(SIO_REG_DATA, 0x01);
    // Stops after the byte has ended and before its /ACK is due, so the reset has both a received
    // byte and a pending /ACK to clear.
    sio_advance(SIO_BYTE_CYCLES);
    ctrl(SIO_CTRL_RESET | kCtrlRun);
    // The reset wins over the other bits of the same write: kCtrlRun was sent with it, yet CTRL
    // reads zero.
    EXPECT_EQ(sio_read(SIO_REG_CTRL), 0u);
    EXPECT_EQ(sio_read(SIO_REG_MODE), 0u);
    EXPECT_EQ(sio_peek_stat(), 5);
    EXPECT_EQ(g_sio_timing_active, 0);
    sio_advance(10000);
    EXPECT_EQ(g_test_irqs.count, 0u) << "the pending /ACK went with the reset";
}

// Synchronous pad mode reads its switch once per process, so the check runs
// in a child process of this binary with the switch set.
TEST(SioSyncMode, PadAnswersAtOnceAndAcksLater)
{
    // The parent run has no marker variable, so it starts the child and returns. The child finds
    // the marker and goes on to the real checks; without it each run would start another.
    if (std::getenv("SIO_TEST_SYNC_CHILD") == nullptr) {
        char exe[4096];
        ASSERT_GT(plat_executable_path(exe, sizeof exe), 0u);
        // The variable prefixes and the redirection need a POSIX shell. The quotes allow spaces in
        // the path, but not a single quote. The child's output is dropped, so its exit code is all
        // the parent sees.
        const std::string cmd = std::string("SIO_TEST_SYNC_CHILD=1 PSX_SIO_PAD_SYNC_RX=1 '") + exe +
                                "' --gtest_filter=SioSyncMode.PadAnswersAtOnceAndAcksLater >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "the child run failed: " << cmd;
        return;
    }
    // This is a plain TEST without the fixture, so it resets the port and the interrupt log
    // itself.
    sio_init();
    g_test_irqs = SioTestIrqLog{};
    sio_set_pad_connected(0, 1);
    sio_write(SIO_REG_CTRL, kCtrlRun);
    sio_write(SIO_REG_DATA, 0x01);
    sio_write(SIO_REG_DATA, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41) << "the answer is there right after the write";
    // Both writes happened at the same cycle, and a single interrupt follows them after
    // SIO_SYNC_ACK_CYCLES.
    sio_advance(SIO_SYNC_ACK_CYCLES - 1);
    EXPECT_EQ(g_test_irqs.count, 0u);
    sio_advance(1);
    EXPECT_EQ(g_test_irqs.count, 1u);
}

}  // namespace
