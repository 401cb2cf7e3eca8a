// emoji_freetype_test.cpp - the system rasteriser over the colour emoji font
// the build ships beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "views/morvex_emoji.h"

namespace {

// Before any test renders: the shipped font (the test binary has no assets folder beside it).
const bool kFontSet = (morvex_emoji_freetype_set_font_path(LAUNCHER_EMOJI_FONT), true);

// Zeroed at the start and freed at the end of the scope, whether or not the rendering succeeded.
struct Image {
    MorvexEmojiImage img{};
    ~Image() { morvex_emoji_free(&img); }
};

// Passes the length along with the bytes, so the sequence needs no terminator. The result is 1 for
// an image and 0 for none.
int render(const std::string& seq, int px, Image* out) { return morvex_emoji_render_freetype(seq.data(), seq.size(), px, &out->img); }

// Pixels that are visible and clearly coloured (not a shade of grey).
int coloured_pixels(const MorvexEmojiImage& img)
{
    int n = 0;
    for (int i = 0; i < img.width * img.height; i++) {
        const uint8_t* p = img.pixels + 4 * i;
        // The distance between the strongest and the weakest channel: (255, 200, 50) gives 205 and
        // counts, any grey gives 0 and does not. A font drawn in one shade of grey would therefore
        // score nothing.
        const int      spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        if (p[3] > 128 && spread > 60) n++;
    }
    return n;
}

// Looks at the alpha alone, for pictures whose colours are not what is being tested. An image of
// size zero gives 0 without its pixels being read.
int visible_pixels(const MorvexEmojiImage& img)
{
    int n = 0;
    for (int i = 0; i < img.width * img.height; i++) n += img.pixels[4 * i + 3] > 128 ? 1 : 0;
    return n;
}

}  // namespace

TEST(EmojiFreetype, AFaceAtTwoHeights)
{
    // The constant is true whatever the path was, because of the comma operator; what matters is
    // its initialiser, which sets the font path.
    ASSERT_TRUE(kFontSet);
    EXPECT_STREQ(morvex_emoji_backend_name(), "freetype");
    EXPECT_EQ(morvex_emoji_backend_available(), 1);
    EXPECT_STREQ(morvex_emoji_freetype_name(), "freetype");
    for (int px : {18, 36}) {
        Image face;
        ASSERT_EQ(render("\xF0\x9F\x98\x80", px, &face), 1) << px;
        EXPECT_EQ(face.img.height, px);
        // Emoji glyphs are not exactly square, so the width has some room: 16 to 21 at a height of
        // 18, and 32 to 43 at 36.
        EXPECT_GE(face.img.width, px * 9 / 10);
        EXPECT_LE(face.img.width, px * 12 / 10);
        // More than an eighth of a square of that height: over 40 pixels at 18 and over 162 at 36.
        EXPECT_GT(coloured_pixels(face.img), px * px / 8) << px;
    }
}

TEST(EmojiFreetype, SequencesShapeToOneGlyph)
{
    const struct {
        const char* why;
        std::string seq;
    } cases[] = {
        {"a family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"a flag pair", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},
        {"a keycap", "#\xEF\xB8\x8F\xE2\x83\xA3"},
        {"a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Image img;
        ASSERT_EQ(render(c.seq, 32, &img), 1);
        EXPECT_EQ(img.img.height, 32);
        // The limit is 64 pixels. The three people of the family drawn one beside the other would
        // need about 96.
        EXPECT_LE(img.img.width, 2 * 32);   // one glyph, not three side by side
        EXPECT_GT(visible_pixels(img.img), 32 * 32 / 4);
    }
}

TEST(EmojiFreetype, WhatTheFontLacksIsNoImage)
{
    Image img;
    // The sizes start at values no refusal should leave, so the zeros below must have been written
    // by the call. The pixels stay null because the destructor frees whatever is there.
    img.img.width = 7;
    img.img.height = 7;
    img.img.pixels = nullptr;
    EXPECT_EQ(render("A", 18, &img), 0);
    EXPECT_EQ(img.img.width, 0);
    EXPECT_EQ(img.img.height, 0);
    EXPECT_EQ(img.img.pixels, nullptr);
    // Each call breaks one condition: no height, no text, no length, no output. Freeing a null
    // image must be accepted as well.
    EXPECT_EQ(render("\xF0\x9F\x98\x80", 0, &img), 0);
    EXPECT_EQ(morvex_emoji_render_freetype(nullptr, 4, 18, &img.img), 0);
    EXPECT_EQ(morvex_emoji_render_freetype("x", 0, 18, &img.img), 0);
    EXPECT_EQ(morvex_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 18, nullptr), 0);
    morvex_emoji_free(nullptr);
}

TEST(EmojiFreetypeMissing, WithoutTheFontTheBackendIsNone)
{
    // A fresh process of this binary, whose rasteriser has not opened its font yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The path is changed in the child process alone, so the other tests keep the shipped font.
    // Its exit code carries the answer back: 0 if the name is "none", the backend is unavailable
    // and the rendering fails, otherwise 1.
    EXPECT_EXIT(
        {
            morvex_emoji_freetype_set_font_path("/nonexistent/NotoColorEmoji.ttf");
            MorvexEmojiImage img{};
            const bool none = std::strcmp(morvex_emoji_backend_name(), "none") == 0 && morvex_emoji_backend_available() == 0 &&
                              morvex_emoji_render("\xF0\x9F\x98\x80", 4, 18, &img) == 0;
            std::exit(none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
