// duck_names_test.cpp - the XXH3-named packs' file names: format and parse
// agree for every kind, mode and flag; the refusals of the grammar.
#include <gtest/gtest.h>

#include <random>

#include "textures/duck_internal.h"

using namespace duckpack;

namespace {

// Checks that duck_texture_format_name and duck_texture_parse_name undo each other, then that the
// parser turns down malformed names without touching the caller's key. make_key builds keys the
// grammar accepts for a given kind, mode and flag, and same compares them after the trip through
// text. The last test goes below whole names to the number, dimensions and image_extension
// helpers. The tests share no state, so they run in any order.
DuckTextureKey make_key(uint8_t kind, uint8_t mode, uint8_t st, uint64_t th, uint64_t ph)
{
    DuckTextureKey k{};
    k.kind = kind;
    k.mode = mode;
    k.semi_transparent = st;
    k.texture_hash = th;
    const uint32_t t = texels_per_word(mode);
    if (kind == 1) {
        // A page is 256 texels wide but its width is stored in words, so it depends on the mode:
        // 64 words for mode 0, 128 for mode 1, 256 for mode 2.
        k.source_width = static_cast<uint16_t>(256 / t);
        k.source_height = 256;
    } else {
        k.source_width = 64;
        k.source_height = 32;
    }
    // Offset and width are in texels and must cover whole words, hence the factor t. In mode 0, t
    // is 4: offset 16 and width 32 take words 4 to 11 of the source.
    k.offset_x = static_cast<uint16_t>(4 * t);
    k.offset_y = 3;
    k.width = static_cast<uint16_t>(8 * t);
    k.height = 20;
    // Mode 2 names carry no palette fields, so these stay zero from k{}; a value set here would be
    // lost in the text and same would fail.
    if (mode != 2) {
        k.palette_hash = ph;
        k.palette_min = 2;
        k.palette_max = mode == 0 ? 15 : 200;
    }
    return k;
}

bool same(const DuckTextureKey& a, const DuckTextureKey& b)
{
    // Members are compared one by one, so padding bytes, if the struct has them, cannot make equal
    // keys differ.
    return a.texture_hash == b.texture_hash && a.palette_hash == b.palette_hash &&
           a.source_width == b.source_width && a.source_height == b.source_height && a.offset_x == b.offset_x &&
           a.offset_y == b.offset_y && a.width == b.width && a.height == b.height && a.kind == b.kind &&
           a.mode == b.mode && a.semi_transparent == b.semi_transparent && a.palette_min == b.palette_min &&
           a.palette_max == b.palette_max;
}

}  // namespace

TEST(DuckNames, FormatThenParseGivesTheKeyBack)
{
    // The fixed seed repeats the same hashes on each run, so a failure can be reproduced. The
    // loops make 2 * 3 * 2 * 16 = 192 keys, each parsed under three spellings.
    std::mt19937_64 rng(0xD0C5);
    for (uint8_t kind = 0; kind < 2; ++kind)
        for (uint8_t mode = 0; mode < 3; ++mode)
            for (uint8_t st = 0; st < 2; ++st)
                for (int round = 0; round < 16; ++round) {
                    const DuckTextureKey k = make_key(kind, mode, st, rng(), rng());
                    char buf[192];
                    ASSERT_TRUE(duck_texture_format_name(&k, buf, sizeof buf));
                    EXPECT_EQ(stem(k), buf);
                    for (const std::string& name : {std::string(buf), std::string(buf) + ".png",
                                                   std::string(buf) + ".WebP"}) {
                        // A new key per spelling, so a field the parser forgot to set cannot pass
                        // on a value left from the spelling before.
                        DuckTextureKey back{};
                        ASSERT_TRUE(duck_texture_parse_name(name.c_str(), &back)) << name;
                        EXPECT_TRUE(same(k, back)) << name;
                    }
                }
}

TEST(DuckNames, ExampleNamesRoundTripByteForByte)
{
    // Starting from fixed text catches a mistake that formatter and parser share, which would
    // cancel out when starting from a key.
    for (const char* name : {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15",
                             "texpage-STC16-00000000000000AB-256x256-16-32-64x48"}) {
        DuckTextureKey k{};
        ASSERT_TRUE(duck_texture_parse_name(name, &k)) << name;
        char buf[192];
        ASSERT_TRUE(duck_texture_format_name(&k, buf, sizeof buf));
        EXPECT_STREQ(buf, name);
    }
    DuckTextureKey k{};
    ASSERT_TRUE(duck_texture_parse_name("texupload-P4-0123456789abcdef-fedcba9876543210-64x64-0-0-256x64-P0-15.old.png",
                                        &k));   // lower-case hex; cut at the first dot
    EXPECT_EQ(k.texture_hash, 0x0123456789ABCDEFull);
    // Twenty bytes cannot hold the name; the formatter has to report that instead of passing off a
    // cut name as a success.
    char small[20];
    EXPECT_FALSE(duck_texture_format_name(&k, small, sizeof small));
}

TEST(DuckNames, RefusesWhatTheGrammarDoesNotAllow)
{
    const std::string p4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-";
    const std::string p8 = "texupload-P8-0123456789ABCDEF-FEDCBA9876543210-";
    const std::string c16 = "texupload-C16-0123456789ABCDEF-";
    std::string long_name = p4 + "64x64-0-0-256x64-P0-15.png";
    long_name.insert(long_name.size() - 4, 193 - long_name.size(), 'p');   // a valid-looking tail past 192 bytes
    // Some rows need arithmetic. In P4, 64 words are 256 texels, so offset 4 plus width 256 ends
    // at 260, past the area. 4294967551 is 2^32 + 255 and would wrap to 255, a legal P8 maximum;
    // 65536 would likewise wrap to 0 in 16 bits.
    const struct {
        const char* why;
        std::string name;
    } cases[] = {
        {"upper-case word", "TEXUPLOAD-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15"},
        {"lower-case mode", "texupload-p4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15"},
        {"bmp extension", p4 + "64x64-0-0-256x64-P0-15.bmp"},
        {"trailing dot", p4 + "64x64-0-0-256x64-P0-15."},
        {"C16 with 10 fields", c16 + "FEDCBA9876543210-64x64-0-0-64x64-P0-15"},
        {"P4 with 7 fields", "texupload-P4-0123456789ABCDEF-64x64-0-0-256x64"},
        {"empty field", p4 + "64x64--0-256x64-P0-15"},
        {"ST alone", "texupload-ST-0123456789ABCDEF-64x64-0-0-64x64"},
        {"15 hex digits", "texupload-C16-0123456789ABCDE-64x64-0-0-64x64"},
        {"17 hex digits", "texupload-C16-0123456789ABCDEF0-64x64-0-0-64x64"},
        {"upper-case size separator", c16 + "64X64-0-0-64x64"},
        {"hex size", c16 + "0x64-0-0-64x64"},
        {"zero height", c16 + "64x0-0-0-64x64"},
        {"P4 palette max 16", p4 + "64x64-0-0-256x64-P0-16"},
        {"P4 palette min above max", p4 + "64x64-0-0-256x64-P9-8"},
        {"P8 page 64 words wide", "texpage-P8-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-16x16-P0-255"},
        {"page height not 256", "texpage-P4-0123456789ABCDEF-FEDCBA9876543210-64x128-0-0-16x16-P0-15"},
        {"P4 offset not a multiple of 4", p4 + "64x64-2-0-16x64-P0-15"},
        {"P4 width not a multiple of 4", p4 + "64x64-0-0-18x64-P0-15"},
        {"rectangle past the area", p4 + "64x64-4-0-256x64-P0-15"},
        {"193 bytes", long_name},
        {"a slash", "sub/" + p4 + "64x64-0-0-256x64-P0-15.png"},
        {"a backslash", p4 + "64x64-0-0-256x64-P0-15\\.png"},
        {"vram-write names", "vram-write-0123456789ABCDEF-64x64.png"},
        {"16-bit field past 65535", c16 + "64x64-65536-0-64x64"},
        {"palette max past 255", p8 + "64x64-0-0-128x64-P0-256"},
        {"palette max that wraps in 32 bits", p8 + "64x64-0-0-128x64-P0-4294967551"},
        {"not UTF-8", std::string("texupload-C16-0123456789ABCDEF-64x64-0-0-64x64.\xFFpng")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DuckTextureKey k{};
        // 77 is a marker that no name in the table contains: if it survives, a refusal late in the
        // name has not left a half-filled key behind.
        k.width = 77;
        EXPECT_FALSE(duck_texture_parse_name(c.name.c_str(), &k)) << c.name;
        EXPECT_EQ(k.width, 77) << "the key is left alone";
    }
    DuckTextureKey k{};
    EXPECT_TRUE(duck_texture_parse_name((p8 + "64x64-0-0-128x64-P9-16").c_str(), &k)) << "P8 allows 16";
    EXPECT_TRUE(duck_texture_parse_name((p4 + "64x64-0-0-256x64-P00-015").c_str(), &k)) << "leading zeros";
    EXPECT_FALSE(duck_texture_parse_name(nullptr, &k));
    EXPECT_FALSE(duck_texture_parse_name("x", nullptr));
}

TEST(DuckNames, NumbersAndExtensions)
{
    // The output type picks the rules: 16-bit and 32-bit targets read decimal up to their own
    // maximum, a 64-bit target reads hex digits in either case without a 0x prefix.
    uint16_t v16 = 5;
    uint32_t v32 = 5;
    uint64_t v64 = 5;
    EXPECT_TRUE(number("65535", &v16));
    EXPECT_EQ(v16, 65535);
    EXPECT_FALSE(number("65536", &v16));
    // Signs, leading blanks and empty text are refused, though strtoul would take the first two.
    EXPECT_FALSE(number("+1", &v16));
    EXPECT_FALSE(number("", &v32));
    EXPECT_FALSE(number(" 1", &v32));
    EXPECT_TRUE(number("4294967295", &v32));
    EXPECT_FALSE(number("4294967296", &v32));
    EXPECT_TRUE(number("ffffFFFFffffFFFF", &v64));
    EXPECT_EQ(v64, ~0ull);
    EXPECT_FALSE(number("1ffffFFFFffffFFFF", &v64));
    EXPECT_FALSE(number("0x1", &v64));
    uint16_t w = 0, h = 0;
    EXPECT_TRUE(dimensions("12x34", &w, &h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 34);
    EXPECT_FALSE(dimensions("12x34x5", &w, &h));
    // The text after the last dot decides, in either case. At least one character must stand
    // before that dot: "..png" passes, ".png" does not.
    for (const char* ok : {"a.png", "a.PNG", "a.Jpeg", "a.jpg", "b.WebP", "..png", "dir.x/a.png"})
        EXPECT_TRUE(image_extension(ok)) << ok;
    for (const char* bad : {".png", "a.bmp", "a.", "a", "a.png.txt"}) EXPECT_FALSE(image_extension(bad)) << bad;
}
