// sio_test_util.h - shared helpers of the serial-port tests: the recorded
// interrupt raises, a fixture that powers the port on, and byte exchanges
// paced through the guest clock exactly as the guest sees them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/sio.h"

struct SioTestIrqLog {
    uint32_t count, last_line, last_detail;
};
extern SioTestIrqLog g_test_irqs;
extern uint32_t i_stat;

// One byte of an exchange: the byte received and whether the device pulled /ACK.
struct SioXfer {
    uint8_t rx;
    bool    ack;
};

class SioFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sio_init();
        g_test_irqs = SioTestIrqLog{};
        i_stat = 0;
    }

    static void ctrl(uint16_t v) { sio_write(SIO_REG_CTRL, v); }

    // Sends b and walks the clock past its shift and its /ACK; the /ACK and its
    // interrupt are then acknowledged so the next byte starts clean.
    static SioXfer send(uint8_t b)
    {
        sio_write(SIO_REG_DATA, b);
        sio_advance(SIO_BYTE_CYCLES);
        const uint8_t rx = static_cast<uint8_t>(sio_read(SIO_REG_DATA));
        sio_advance(SIO_ACK_DELAY_CYCLES);
        const bool ack = (sio_peek_stat() & SIO_STAT_ACK) != 0;
        const uint16_t c = sio_peek_ctrl();
        ctrl(static_cast<uint16_t>(c | SIO_CTRL_ACKNOWLEDGE));
        ctrl(c);
        return {rx, ack};
    }

    // A whole exchange on a port: select, the bytes, release.
    static std::vector<SioXfer> exchange(const std::vector<uint8_t>& bytes, int port = 0)
    {
        const uint16_t c = static_cast<uint16_t>(SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN |
                                                 (port ? SIO_CTRL_PORT2 : 0));
        ctrl(c);
        std::vector<SioXfer> out;
        for (uint8_t b : bytes) out.push_back(send(b));
        ctrl(0);
        return out;
    }

    static std::vector<uint8_t> rx_of(const std::vector<SioXfer>& x)
    {
        std::vector<uint8_t> v;
        for (const SioXfer& e : x) v.push_back(e.rx);
        return v;
    }
};
