// color_lut_test.cpp - colour tables, the colour-space matrices and the
// screen-kind names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gpu/color_lut.h"

namespace {

// Creates colour tables from parameters, looks up single 15-bit colours in them and checks the
// bytes that come out, then verifies the RGB to XYZ matrix and its inverse numerically. The table
// tests share one path: fill a ColorLutParams, create a table, read it through map, which gathers
// the three output bytes in one Rgb, and destroy the table.
struct Rgb {
    uint8_t r, g, b;
};

Rgb map(const ColorLut* lut, uint32_t colour)
{
    Rgb c{};
    color_lut_map555(lut, colour, &c.r, &c.g, &c.b);
    return c;
}

TEST(ScreenKind, NamesAreExactAndCaseSensitive)
{
    const struct {
        const char* text;
        bool ok;
        int32_t kind;
    } cases[] = {{"raw", true, 0},   {"crt", true, 1},    {"composite", true, 2}, {"trinitron", true, 3},
                 {"CRT", false, 7},  {"crt ", false, 7},  {"", false, 7},         {"pvm", false, 7}};
    for (const auto& c : cases) {
        // 7 is a value no accepted name yields, so a rejected name passes only if it leaves the
        // output untouched.
        int32_t out = 7;
        EXPECT_EQ(screen_kind_from_name(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.kind) << c.text;
    }
    int32_t out = 7;
    EXPECT_FALSE(screen_kind_from_name(nullptr, &out));
    EXPECT_EQ(out, 7);
}

TEST(ColorLut, PassThroughIsTheFullExpansion)
{
    const ColorLutParams raw{0, -1.0, 0};
    for (const ColorLutParams* p : {static_cast<const ColorLutParams*>(nullptr), &raw}) {
        ColorLut* lut = color_lut_create(p);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 1);
        // Red sits in the low five bits, and a channel v expands to v << 3 | v >> 2: blue 30 gives
        // 240 | 7 = 247, and 31 reaches 255 instead of 248.
        const Rgb white = map(lut, 0x7FFF), some = map(lut, 1 | 16 << 5 | 30 << 10);
        EXPECT_EQ(white.r, 255);
        EXPECT_EQ(white.b, 255);
        EXPECT_EQ(some.r, 8 | 0);
        EXPECT_EQ(some.g, 128 | 4);
        EXPECT_EQ(some.b, 240 | 7);
        EXPECT_EQ(map(lut, 0xFFFF).r, 255);   // bit 15 is ignored
        color_lut_destroy(lut);
    }
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, TelevisionBlackIsTheLiftedBlack)
{
    // 0.004 and 0.012 lie on the power part of the sRGB curve, 0.002 on its linear part.
    const struct {
        int32_t kind;
        // The lifted black, encoded as sRGB and scaled to 255: 0.002 * 12.92 * 255 = 6.6 gives 7,
        // and (1.055 * 0.004^(1/2.4) - 0.055) * 255 = 12.9 gives 13.
        int black;
    } cases[] = {{SCREEN_KIND_CRT, 13}, {SCREEN_KIND_COMPOSITE, 29}, {SCREEN_KIND_TRINITRON, 7}};
    for (const auto& c : cases) {
        const ColorLutParams p{c.kind, -1.0, 0};
        ColorLut* lut = color_lut_create(&p);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 0);
        const Rgb k = map(lut, 0);
        EXPECT_EQ(k.r, c.black) << c.kind;
        EXPECT_EQ(k.g, c.black) << c.kind;
        EXPECT_EQ(k.b, c.black) << c.kind;
        // White is dimmed by the model's scale but stays the brightest colour.
        const Rgb w = map(lut, 0x7FFF);
        EXPECT_LT(w.g, 255);
        EXPECT_GT(w.g, 230);
        color_lut_destroy(lut);
    }
}

TEST(ColorLut, StrengthSteepensTheGammaAndP3NarrowsSaturation)
{
    // The second and third sets each differ from plain in one field, so a changed colour can be
    // traced to that field.
    const ColorLutParams plain{SCREEN_KIND_CRT, -1.0, 0}, strong{SCREEN_KIND_CRT, 5.0, 0}, p3{SCREEN_KIND_CRT, -1.0, 1};
    ColorLut* a = color_lut_create(&plain);
    ColorLut* b = color_lut_create(&strong);
    ColorLut* c = color_lut_create(&p3);
    // A mid grey shows the gamma best, since a power curve leaves 0 and 1 where they are.
    const uint32_t grey = 16 | 16 << 5 | 16 << 10, red = 31;
    EXPECT_GT(map(a, grey).g, map(b, grey).g);   // gamma 2.8 (strength clamped to 1) is darker than 2.4
    EXPECT_LT(map(c, red).r, map(a, red).r);     // the wider P3 gamut needs less red drive
    color_lut_destroy(a);
    color_lut_destroy(b);
    color_lut_destroy(c);
}

TEST(ColorMatrices, SrgbToXyzAndInverse)
{
    double m[9], inv[9];
    rgb_to_xyz(m, kSrgb);
    // The well-known sRGB (D65) matrix, and white maps to the white point's Y = 1.
    const double expect[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], expect[i], 1.5e-3) << i;
    EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-12);
    mat_inverse(inv, m);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double v = 0;
            // Row r of m times column c of inv, both stored row by row; the product must be the
            // identity.
            for (int k = 0; k < 3; k++) v += m[r * 3 + k] * inv[k * 3 + c];
            EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-12);
        }
}

}  // namespace
