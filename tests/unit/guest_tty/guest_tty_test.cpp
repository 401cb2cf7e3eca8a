// guest_tty_test.cpp - guest console capture: the 64 KiB ring and the echoed lines.
#include "core/guest_tty.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GuestTty : public testing::Test {
protected:
    void SetUp() override { psx_guest_tty_reset(); }

    // Feeds the text and returns what the module wrote to standard error.
    static std::string feed(const std::string& text)
    {
        testing::internal::CaptureStderr();
        for (char ch : text) psx_guest_tty_putchar(static_cast<uint8_t>(ch));
        return testing::internal::GetCapturedStderr();
    }

    static std::string snapshot(uint64_t capacity, uint64_t* total = nullptr)
    {
        std::string out(capacity, '\0');
        out.resize(psx_guest_tty_snapshot(out.data(), capacity, total));
        return out;
    }
};

TEST_F(GuestTty, RingKeepsTheLast64KiBOldestFirst)
{
    std::string text(70000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    feed(text);   // no newline: the echoed 256-character lines are not the point here

    uint64_t total = 0;
    const std::string kept = snapshot(100000, &total);
    EXPECT_EQ(total, 70000u);
    ASSERT_EQ(kept.size(), 65536u);
    EXPECT_EQ(kept.front(), static_cast<char>('a' + 4464 % 26));   // character number 4,464 is the oldest
    EXPECT_EQ(kept, text.substr(70000 - 65536));

    // A smaller buffer gets the newest characters; a null buffer only counts.
    EXPECT_EQ(snapshot(10), text.substr(70000 - 10));
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 100000, nullptr), 65536u);
}

TEST_F(GuestTty, LinesAreEchoedAndCutAt256)
{
    const struct {
        const char* why;
        std::string in;
        std::string err;
    } cases[] = {
        {"carriage return dropped from the line", "abc\r\n", "tty: abc\n"},
        {"unfinished line is not echoed", "abc", ""},
        {"300 characters: 256, then the remaining 44", std::string(256, 'x') + std::string(44, 'y') + "\n",
         "tty: " + std::string(256, 'x') + "\ntty: " + std::string(44, 'y') + "\n"},
        {"carriage return after a full line leaves the next one empty", std::string(256, 'x') + "\r\n",
         "tty: " + std::string(256, 'x') + "\ntty: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        psx_guest_tty_reset();
        EXPECT_EQ(feed(c.in), c.err);
        uint64_t total = 0;
        EXPECT_EQ(snapshot(1 << 20, &total), c.in);   // the ring keeps \r and \n
        EXPECT_EQ(total, c.in.size());
    }

    // Only the low 8 bits of a character count.
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    psx_guest_tty_putchar(0x100 | 'A');
    psx_guest_tty_putchar(0x300 | '\n');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: A\n");
}

TEST_F(GuestTty, ResetForgetsTextAndTheUnfinishedLine)
{
    feed("partial");
    psx_guest_tty_reset();
    uint64_t total = 123;
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 100, &total), 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(feed("ok\n"), "tty: ok\n");
}

}  // namespace
