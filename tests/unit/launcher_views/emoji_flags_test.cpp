// emoji_flags_test.cpp - the country-flag sheet over sheets generated here:
// its cells, what it holds, its scaled flags and the sheets it refuses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "views_test_support.h"
#include "views/morvex_emoji.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using views_test::TempDir;
using views_test::write_file;
namespace fs = std::filesystem;

namespace {

// Four bytes in the order red, green, blue, alpha with no padding between them, so an array of
// these can go to the PNG writer as it is, as pixels of four components.
struct Px {
    uint8_t r, g, b, a;
};

// A sheet of w x h pixels, transparent but for the cells painted.
class Sheet {
public:
    Sheet(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, Px{0, 0, 0, 0}) {}
    // Paints the cell of one two-letter code: the first letter picks the row, the second the
    // column, both counted from 'A'. The letters must be capitals, since the index is not checked.
    // paint gets coordinates relative to the cell, not to the sheet.
    void cell(char row, char col, const std::function<Px(int, int)>& paint)
    {
        // The division drops any remainder. At 520 x 390 a cell is 20 x 15, so J (9) and P (15)
        // start at x = 300, y = 135; at 520 x 391 the cells are the same and one row of pixels is
        // left over at the bottom.
        const int cw = w_ / 26, ch = h_ / 26;
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) px_[static_cast<size_t>((row - 'A') * ch + y) * w_ + (col - 'A') * cw + x] = paint(x, y);
    }
    // Returns the path as a string so that saving can stand inside the call that loads the sheet.
    // The check has to be an EXPECT, because the ASSERT macros cannot be used in a function that
    // returns a value.
    std::string save(const fs::path& path) const
    {
        EXPECT_NE(stbi_write_png(path.string().c_str(), w_, h_, 4, px_.data(), w_ * 4), 0);
        return path.string();
    }

private:
    int             w_, h_;
    std::vector<Px> px_;
};

// Most significant byte first, the order PNG uses for its numbers: 4160 (0x1040) becomes 00 00 10
// 40.
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// One PNG chunk: length, type, data, checksum. type must have four characters.
std::string chunk(const char* type, const std::string& data)
{
    const std::string body = std::string(type, 4) + data;
    // The length counts the data alone, while the checksum covers the type and the data. A decoder
    // may reject the chunk if either range is changed.
    return be32(static_cast<uint32_t>(data.size())) + body +
           be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid black grey-scale PNG of w x h (one bit a pixel), small on disk however many pixels it has.
std::string black_png(uint32_t w, uint32_t h)
{
    // After the two sizes come a bit depth of 1 and colour type 0 (grey-scale), then zeros for
    // compression, filter and interlace.
    const std::string ihdr = be32(w) + be32(h) + std::string{1, 0, 0, 0, 0};
    // Each row is a filter byte followed by its pixels packed eight to a byte, rounded up: 4160
    // pixels take 1 + 520 bytes, 4082 take 1 + 511. All zeros mean no filter and black pixels.
    std::string raw(static_cast<size_t>(h) * (1 + (w + 7) / 8), '\0');
    // packed goes in as the room available and comes back as the size used, so the buffer starts
    // at the worst case and is cut down before it becomes a chunk.
    uLongf packed = compressBound(static_cast<uLong>(raw.size()));
    std::string idat(packed, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(idat.data()), &packed, reinterpret_cast<const Bytef*>(raw.data()),
                        static_cast<uLong>(raw.size()), 9),
              Z_OK);
    idat.resize(packed);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// Frees its pixels at the end of the scope, also when a failed ASSERT leaves the test early. The
// image starts zeroed, so one that was never rendered can be freed too.
struct Image {
    MorvexEmojiImage img{};
    ~Image() { morvex_emoji_free(&img); }
    // Rows follow each other without padding, four bytes a pixel. Nothing is checked, so the image
    // must have been rendered and the point must lie inside it.
    const uint8_t* at(int x, int y) const { return img.pixels + (static_cast<size_t>(y) * img.width + x) * 4; }
};

}  // namespace

TEST(EmojiFlags, CellsPresenceAndRendering)
{
    TempDir dir;
    Sheet   sheet(520, 390);   // cells of 20 x 15
    // White above, red below: the two halves let the corners of the rendering show that the
    // picture is not upside down.
    sheet.cell('J', 'P', [](int, int y) { return y < 8 ? Px{255, 255, 255, 255} : Px{200, 0, 0, 255}; });
    sheet.cell('Q', 'Q', [](int, int) { return Px{255, 255, 255, 0}; });   // colour but no alpha: no flag
    ASSERT_EQ(morvex_emoji_flags_load(sheet.save(dir / "flags.png").c_str()), 1);
    EXPECT_EQ(morvex_emoji_flags_available(), 1);
    // Either letter may be in lower case, but the order counts, so PJ is not JP. '@' and '[' are
    // the characters just before 'A' and just after 'Z', which catch a range check that is off by
    // one.
    const struct {
        char a, b;
        int  has;
    } cases[] = {{'J', 'P', 1}, {'j', 'p', 1}, {'J', 'p', 1}, {'P', 'J', 0}, {'Q', 'Q', 0}, {'J', '1', 0}, {'@', 'P', 0}, {'[', 'A', 0}};
    for (const auto& c : cases) EXPECT_EQ(morvex_emoji_flags_has(c.a, c.b), c.has) << c.a << c.b;

    Image upper, lower;
    // The width follows the shape of the cell: 30 x 20 / 15 = 40.
    ASSERT_EQ(morvex_emoji_flags_render('J', 'P', 30, &upper.img), 1);
    EXPECT_EQ(upper.img.width, 40);
    EXPECT_EQ(upper.img.height, 30);
    ASSERT_EQ(morvex_emoji_flags_render('j', 'p', 30, &lower.img), 1);
    EXPECT_EQ(std::memcmp(upper.img.pixels, lower.img.pixels, 40 * 30 * 4), 0);
    EXPECT_EQ(upper.at(0, 0)[0], 255);
    EXPECT_EQ(upper.at(39, 29)[1], 0);
    EXPECT_EQ(upper.at(39, 29)[3], 255);
    Image none;
    EXPECT_EQ(morvex_emoji_flags_render('Q', 'Q', 30, &none.img), 0);
    EXPECT_EQ(none.img.pixels, nullptr);
    // A height of zero, a code that is not two letters and a missing output are each refused.
    EXPECT_EQ(morvex_emoji_flags_render('J', 'P', 0, &none.img), 0);
    EXPECT_EQ(morvex_emoji_flags_render('J', '5', 30, &none.img), 0);
    EXPECT_EQ(morvex_emoji_flags_render('J', 'P', 30, nullptr), 0);

    // Through the dispatch: a regional-indicator pair the sheet has.
    Image via;
    ASSERT_EQ(morvex_emoji_render("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, 30, &via.img), 1);
    // 40 wide at a height of 30 is the 4:3 shape of this sheet's cells, so the picture has the
    // flag's proportions.
    EXPECT_EQ(via.img.width, 40);
    char a = 0, b = 0;
    EXPECT_EQ(morvex_emoji_flags_code("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, &a, &b), 1);
    EXPECT_EQ(a, 'J');
    EXPECT_EQ(b, 'P');
    // Half a pair is no code, nor is a face followed by one indicator. The outputs may be null
    // when just the answer is wanted.
    EXPECT_EQ(morvex_emoji_flags_code("\xF0\x9F\x87\xAF", 4, &a, &b), 0);
    EXPECT_EQ(morvex_emoji_flags_code("\xF0\x9F\x98\x80\xF0\x9F\x87\xB5", 8, nullptr, nullptr), 0);
    EXPECT_EQ(morvex_emoji_flags_code("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, nullptr, nullptr), 1);
}

TEST(EmojiFlags, TheBoxFilterWeighsByAlpha)
{
    TempDir dir;
    Sheet   sheet(520, 520);   // cells of 20 x 20, drawn at 10: boxes of 2 x 2
    sheet.cell('A', 'B', [](int x, int y) {
        // Numbers the pixels of each 2 x 2 box: 0 is opaque red, 1 is half-transparent blue, 2 and
        // 3 are green with no alpha.
        const int corner = (y % 2) * 2 + x % 2;
        return corner == 0 ? Px{255, 0, 0, 255} : corner == 1 ? Px{0, 0, 255, 128} : Px{0, 255, 0, 0};
    });
    ASSERT_EQ(morvex_emoji_flags_load(sheet.save(dir / "flags.png").c_str()), 1);
    Image img;
    ASSERT_EQ(morvex_emoji_flags_render('A', 'B', 10, &img.img), 1);
    ASSERT_EQ(img.img.width, 10);
    // Weights 1 and 128/255; the transparent green counts for nothing but the mean alpha.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            const uint8_t* p = img.at(x, y);
            // Red is 255 x 255 / (255 + 128) = 169.8 and blue 255 x 128 / 383 = 85.2, both
            // rounded. The alpha is the plain mean of the four, 383 / 4 = 95.75. A mean without
            // weights would let the green through.
            ASSERT_EQ(p[0], 170);
            ASSERT_EQ(p[1], 0);
            ASSERT_EQ(p[2], 85);
            ASSERT_EQ(p[3], 96);
        }
}

TEST(EmojiFlags, RefusedSheetsKeepTheLoadedOne)
{
    TempDir dir;
    Sheet   good(520, 390);
    good.cell('J', 'P', [](int, int) { return Px{1, 2, 3, 255}; });
    ASSERT_EQ(morvex_emoji_flags_load(good.save(dir / "good.png").c_str()), 1);
    // 390 is 15 x 26, so 391 does not divide into 26 rows. A cell is painted so that the sheet is
    // not refused merely for being blank.
    Sheet odd(520, 391);
    odd.cell('A', 'A', [](int, int) { return Px{1, 2, 3, 255}; });
    EXPECT_EQ(morvex_emoji_flags_load(odd.save(dir / "odd.png").c_str()), 0);
    Sheet small(13, 13);
    EXPECT_EQ(morvex_emoji_flags_load(small.save(dir / "small.png").c_str()), 0);
    write_file(dir / "junk.png", "not an image");
    EXPECT_EQ(morvex_emoji_flags_load((dir / "junk.png").string().c_str()), 0);
    EXPECT_EQ(morvex_emoji_flags_load((dir / "missing.png").string().c_str()), 0);
    EXPECT_EQ(morvex_emoji_flags_load(""), 0);
    EXPECT_EQ(morvex_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(morvex_emoji_flags_has('J', 'P'), 1);   // the sheet loaded before
    // 4,160 x 4,160 (a multiple of 26) is 17,305,600 pixels: refused before it is decoded.
    write_file(dir / "huge.png", black_png(4160, 4160));
    EXPECT_EQ(morvex_emoji_flags_load((dir / "huge.png").string().c_str()), 0);
    // 4082 is 157 x 26, so both large sheets have a valid shape and differ in their pixel count;
    // the limit lies between the two.
    write_file(dir / "big.png", black_png(4082, 4082));   // 16,662,724 pixels: taken
    EXPECT_EQ(morvex_emoji_flags_load((dir / "big.png").string().c_str()), 1);
    // A grey-scale PNG has no alpha channel and decodes as opaque, so a cell left black still
    // counts as a flag.
    EXPECT_EQ(morvex_emoji_flags_has('A', 'A'), 1);   // black and opaque everywhere
    ASSERT_EQ(morvex_emoji_flags_load((dir / "good.png").string().c_str()), 1);
    EXPECT_EQ(morvex_emoji_flags_has('J', 'P'), 1);
    // A sheet that is taken replaces the one before it entirely: the cell that the large sheet
    // filled is empty again.
    EXPECT_EQ(morvex_emoji_flags_has('A', 'A'), 0);
}
