// emoji_scan_test.cpp - finding emoji sequences in UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "views/morvex_emoji.h"

namespace {

// What a scan found, as a byte offset and a byte length. The comparison covers all three members,
// so a scan that finds nothing has to give the same numbers each time.
struct Found {
    bool   any;
    size_t at, len;
    bool   operator==(const Found&) const = default;
};

Found scan(const std::string& text, size_t start = 0)
{
    // 99 fits none of the expected results, so an output that was not written shows up when
    // something was found. When nothing was found, both outputs are dropped and zeros take their
    // place.
    size_t at = 99, len = 99;
    const bool any = morvex_emoji_scan(text.data(), text.size(), start, &at, &len) != 0;
    return any ? Found{true, at, len} : Found{false, 0, 0};
}

// UTF-8 of one code point.
std::string u8(uint32_t cp)
{
    std::string s;
    // The range of the code point decides the length, from one byte to four: 0xA9 gives C2 A9,
    // 0x20E3 gives E2 83 A3. Surrogates and values past 0x10FFFF are not checked.
    if (cp < 0x80) s += static_cast<char>(cp);
    else if (cp < 0x800) s += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
        s += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    else
        s += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
              static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    return s;
}

// The lengths expected below are sums over these: the selector, the keycap and the joiner take
// three bytes each, the tone four.
const std::string kVs = u8(0xFE0F), kKeycap = u8(0x20E3), kZwj = u8(0x200D), kTone = u8(0x1F3FB);

}  // namespace

// Pins down where a sequence ends. A digit or a text-style sign needs what follows it to count as
// emoji, and a joiner, a tag run or a second tone that completes nothing is left out of the
// length.
TEST(EmojiScan, Elements)
{
    const std::string man = u8(0x1F468), woman = u8(0x1F469), girl = u8(0x1F467);
    const struct {
        const char* why;
        std::string text;
        // Lengths are in bytes, not characters: the family is 4 + 3 + 4 + 3 + 4 = 18, and the
        // closed tag run 4 x 4 = 16. Broken bytes are passed over but still count towards the
        // offset, as with the three before the face at 3.
        Found       want;
    } cases[] = {
        {"a keycap", "#" + kKeycap, {true, 0, 4}},
        {"a keycap after a variation selector", "#" + kVs + kKeycap, {true, 0, 7}},
        {"a lone digit", "7", {false, 0, 0}},
        {"a digit and a variation selector only", "7" + kVs, {false, 0, 0}},
        {"a text-style sign alone", u8(0xA9), {false, 0, 0}},
        {"a text-style sign with the selector", u8(0xA9) + kVs, {true, 0, 5}},
        {"and a skin tone", u8(0xA9) + kVs + kTone, {true, 0, 9}},
        {"a heart alone", u8(0x2764), {false, 0, 0}},
        {"a heart with the selector", u8(0x2764) + kVs, {true, 0, 6}},
        {"one regional indicator", u8(0x1F1EF), {true, 0, 4}},
        {"two regional indicators", u8(0x1F1EF) + u8(0x1F1F5), {true, 0, 8}},
        {"two skin tones", kTone + u8(0x1F3FC), {true, 0, 4}},
        {"a presentation emoji with a tone", u8(0x1F44D) + kTone, {true, 0, 8}},
        {"and a selector before it", u8(0x1F44D) + kVs + kTone, {true, 0, 11}},
        {"a tag run without its cancel", u8(0x1F3F4) + u8(0xE0067) + u8(0xE0062), {true, 0, 4}},
        {"a closed tag run", u8(0x1F3F4) + u8(0xE0067) + u8(0xE0062) + u8(0xE007F), {true, 0, 16}},
        {"a family", man + kZwj + woman + kZwj + girl, {true, 0, 18}},
        {"a joiner and letters", man + kZwj + "abc", {true, 0, 4}},
        {"a trailing joiner", man + kZwj, {true, 0, 4}},
        {"in text", "ab" + u8(0x1F600) + "cd", {true, 2, 4}},
        {"an invalid byte and a cut form", std::string("\xFF\xE2\x82") + u8(0x1F600), {true, 3, 4}},
        {"a cut four-byte form", std::string("\xF0\x9F\x98"), {false, 0, 0}},
        {"nothing", "plain text", {false, 0, 0}},
        {"an empty text", "", {false, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.why;
    // The start is a byte offset too, here just past a face and one letter. The place found is
    // counted from the beginning of the text, not from the start. Starting at the very end finds
    // nothing.
    EXPECT_EQ(scan(u8(0x1F600) + "x" + u8(0x1F601), 5), (Found{true, 5, 4}));
    EXPECT_EQ(scan(u8(0x1F600), 4), (Found{false, 0, 0}));
    size_t a = 0, b = 0;
    // A null text or a null output gives 0.
    EXPECT_EQ(morvex_emoji_scan(nullptr, 4, 0, &a, &b), 0);
    EXPECT_EQ(morvex_emoji_scan("x", 1, 0, nullptr, &b), 0);
    EXPECT_EQ(morvex_emoji_scan("x", 1, 0, &a, nullptr), 0);
}
