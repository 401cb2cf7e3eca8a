// Controller pad protocol: digital and analog reads, configuration mode, the
// mode lock and pending type requests, the motor map, JogCon and NeGcon.
#include "sio_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every test begins with a pad connected on the first port and a fixed button word, which the
// replies carry low byte first: 0xFE, then 0x7B.
class SioPad : public SioFixture {
protected:
    void SetUp() override
    {
        SioFixture::SetUp();
        sio_set_pad_connected(0, 1);
        sio_set_pad_state_slot(0, 0x7BFE);   // two buttons held (active low)
    }
    // Keeps only the received bytes; tests that look at /ACK call exchange directly.
    static Bytes rx(const Bytes& b) { return rx_of(exchange(b)); }
};

TEST_F(SioPad, UnpluggedPadDoesNotAnswer)
{
    sio_set_pad_connected(0, 0);
    const auto x = exchange({0x01, 0x42});
    EXPECT_EQ(x[0].rx, 0xFF);
    // A connected pad also returns 0xFF for the address byte, so the missing /ACK is what tells
    // the two cases apart.
    EXPECT_FALSE(x[0].ack);
    EXPECT_EQ(g_test_irqs.count, 0u);
}

TEST_F(SioPad, DigitalReadAcksAllButTheLastByte)
{
    const auto x = exchange({0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(x), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0x7B}));
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(x[i].ack) << "byte " << i;
    EXPECT_FALSE(x[4].ack);
    // One interrupt for each acknowledged byte, none for the last.
    EXPECT_EQ(g_test_irqs.count, 4u);
}

TEST_F(SioPad, AnalogReadSendsRightStickThenLeft)
{
    // The arguments give the left stick first, while the reply puts 0x30, 0x40 of the right stick
    // ahead of 0x10, 0x20.
    sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0x73, 0x5A, 0xFE, 0x7B, 0x30, 0x40, 0x10, 0x20}));
}

TEST_F(SioPad, ConfigModeEnterAndLeave)
{
    // The command that enters configuration mode is still answered as a plain digital read; the
    // new mode shows from the next exchange on.
    EXPECT_EQ(rx({0x01, 0x43, 0x00, 0x01, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0x7B}));
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0xFE, 0x7B, 0x80, 0x80, 0x80, 0x80}))
        << "a digital pad in configuration mode answers F3 with eight bytes";
    EXPECT_EQ(rx({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(rx({0x01, 0x46, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}));
    // The leaving command is still answered with 0xF3, and with zeros in place of the buttons.
    EXPECT_EQ(rx({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rx({0x01, 0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0x7B}));
    const auto refused = exchange({0x01, 0x45, 0x00});
    EXPECT_EQ(refused[1].rx, 0xFF);
    EXPECT_FALSE(refused[1].ack) << "outside configuration mode only 0x42 and 0x43 are answered";
}

TEST_F(SioPad, ModeLockHoldsPendingRequestsButNotTheNegcon)
{
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    // 0x44 is answered in configuration mode only, so it has to stand between the entering and the
    // leaving 0x43.
    rx({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});   // analog, locked
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    rx({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});

    sio_request_pad_type(0, SIO_PAD_DIGITAL);
    // Three bytes are enough, since the pad type is in the second reply byte. The read is repeated
    // to show that the request is not taken up by a later exchange either.
    EXPECT_EQ(rx({0x01, 0x42, 0x00})[1], 0x73) << "locked: the digital request waits";
    EXPECT_EQ(rx({0x01, 0x42, 0x00})[1], 0x73);
    sio_request_pad_type(0, SIO_PAD_NEGCON);
    EXPECT_EQ(rx({0x01, 0x42, 0x00})[1], 0x23) << "switching to the NeGcon passes the lock";
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
}

TEST_F(SioPad, MotorMapDrivesTheMotors)
{
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // The reply holds the map sent just before, while this exchange itself carries zeros in the
    // map's place. That is why the map is sent once more before leaving configuration mode.
    EXPECT_EQ(rx({0x01, 0x4D, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    rx({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Map entry 0 is 0x00 and entry 1 is 0x01, so 0x40 goes to the small motor and 0xFF to the
    // large one.
    rx({0x01, 0x42, 0x00, 0x40, 0xFF});
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0xFF);
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0) << "unplugging stops the motors";
}

TEST_F(SioPad, JogconReportsSteeringAndDirection)
{
    const struct {
        // Steering is the stick's offset from 0x80 as a signed 16-bit value, low byte first: 0x70
        // - 0x80 = -16 gives 0xF0, 0xFF.
        uint8_t lx, steering, sign, dir;
    } steps[] = {{0x80, 0x00, 0x00, 0}, {0x90, 0x10, 0x00, 1}, {0x70, 0xF0, 0xFF, 2}};
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    for (const auto& s : steps) {
        // The cast prints the value as a number; a uint8_t would print as a character.
        SCOPED_TRACE(int(s.lx));
        sio_set_pad_sticks(0, s.lx, 0x80, 0x80, 0x80);
        const Bytes r = rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(r[1], 0xE3);
        EXPECT_EQ(r[5], s.steering);
        EXPECT_EQ(r[6], s.sign);
        EXPECT_EQ(r[7], s.dir);
    }
}

TEST_F(SioPad, NegconAnswersOnlyReads)
{
    // The left stick's X value, 0x44, is sent as the first analog byte, ahead of the three values
    // set below.
    sio_set_pad_type(0, SIO_PAD_NEGCON, 0x44, 0x80, 0x80, 0x80);
    sio_set_pad_negcon(0, 0x11, 0x22, 0x33);
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0x23, 0x5A, 0xFE, 0x7B, 0x44, 0x11, 0x22, 0x33}));
    const auto x = exchange({0x01, 0x43, 0x00});
    // Unlike the digital pad's refusal, which returns 0xFF, the type byte is still sent here; only
    // the missing /ACK shows that the command is not taken.
    EXPECT_EQ(x[1].rx, 0x23);
    EXPECT_FALSE(x[1].ack);
}

}  // namespace
