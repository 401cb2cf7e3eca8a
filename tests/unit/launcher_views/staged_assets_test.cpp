// staged_assets_test.cpp - the pictures and fonts the build makes and stages
// in bin/assets, read the way the launcher reads them: the TGA pictures
// through its image loader, the flag sheet through the flag module, and the
// fonts through Dear ImGui's atlas with the ranges the views ask for.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "core/launcher_gl.h"
#include "views/morvex_emoji.h"

namespace {

std::string staged(const char* rel) { return std::string(VANDROSEL_BINARY_DIR) + "/bin/assets/" + rel; }

// The 18-byte TGA header's pixel depth, or -1 when the file cannot be read.
int tga_depth(const std::string& path)
{
    unsigned char header[18] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    const size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return got == sizeof header ? header[16] : -1;
}

}  // namespace

TEST(StagedAssets, EveryPictureTheViewsLoadDecodesAt32BitsWithItsLayoutsProportions)
{
    // Sizes the views lay out: the card tile is 0.9024 as wide as tall, the pad fits 120 by 78, the icons are square.
    const struct {
        const char* name;
        int         w, h;
    } pictures[] = {{"verdict_ok.tga", 64, 64},   {"verdict_warn.tga", 64, 64}, {"verdict_bad.tga", 64, 64},
                    {"verdict_none.tga", 64, 64}, {"memcard.tga", 148, 164},    {"pad.tga", 240, 156},
                    {"pad_analog.tga", 240, 156}, {"pad_digital.tga", 240, 156}, {"brand_psx.tga", 96, 64},
                    {"boxart.tga", 288, 320}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string path = staged("img/") + p.name;
        EXPECT_EQ(tga_depth(path), 32);   // the pad is colour-keyed unless it carries its own alpha
        int w = 0, h = 0;
        uint8_t* px = launcher_image_load_rgba(path.c_str(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, p.w);
        EXPECT_EQ(h, p.h);
        // Drawn on a transparent ground: the top-left corner is see-through, something is opaque.
        EXPECT_EQ(px[3], 0);
        bool opaque = false;
        for (int i = 0; i < w * h && !opaque; i++) opaque = px[4 * i + 3] == 255;
        EXPECT_TRUE(opaque);
        launcher_image_free(px);
    }
}

TEST(StagedAssets, TheFlagSheetHoldsTheFontsFlagsAndNoInventedOnes)
{
    ASSERT_EQ(morvex_emoji_flags_load(staged("img/flags.png").c_str()), 1);
    EXPECT_EQ(morvex_emoji_flags_available(), 1);
    for (const char* code : {"JP", "US", "DE", "BR", "GB", "EU", "UN"}) EXPECT_EQ(morvex_emoji_flags_has(code[0], code[1]), 1) << code;
    for (const char* code : {"AA", "ZZ", "QQ", "XX"}) EXPECT_EQ(morvex_emoji_flags_has(code[0], code[1]), 0) << code;
    MorvexEmojiImage image{};
    ASSERT_EQ(morvex_emoji_flags_render('j', 'p', 18, &image), 1);
    EXPECT_EQ(image.height, 18);
    EXPECT_EQ(image.width, 24);   // cells of 32 by 24
    morvex_emoji_free(&image);
}

TEST(StagedAssets, TheFontsGiveTheGlyphsTheViewsAskThemFor)
{
    ImFontAtlas atlas;
    static const ImWchar kEmoji[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0};
    ImFont* japanese = atlas.AddFontFromFileTTF(staged("fonts/NotoSansJP-Subset.ttf").c_str(), 16.0f, nullptr,
                                                atlas.GetGlyphRangesJapanese());
    ImFont* emoji = atlas.AddFontFromFileTTF(staged("fonts/Symbola.ttf").c_str(), 16.0f, nullptr, kEmoji);
    // A kanji outside the views' ranges (in the full face) beside a kana: an atlas font needs one glyph.
    static const ImWchar kRare[] = {0x3042, 0x3042, 0x9F98, 0x9F98, 0};
    ImFont* rare = atlas.AddFontFromFileTTF(staged("fonts/NotoSansJP-Subset.ttf").c_str(), 16.0f, nullptr, kRare);
    ASSERT_NE(japanese, nullptr);
    ASSERT_NE(emoji, nullptr);
    ASSERT_NE(rare, nullptr);
    ASSERT_TRUE(atlas.Build());
    // Kana, common kanji, a full-width letter; a kanji the views do not load was cut away.
    for (ImWchar c : {0x3042, 0x30AB, 0x65E5, 0x672C, 0xFF21}) EXPECT_NE(japanese->FindGlyphNoFallback(c), nullptr) << c;
    EXPECT_EQ(rare->FindGlyphNoFallback(0x9F98), nullptr);
    for (ImWchar c : {0x1F600, 0x1F3AE}) EXPECT_NE(emoji->FindGlyphNoFallback(c), nullptr) << c;
}
