// hd_texture_query_test.cpp - the textured draw query: the texture window's
// fold, the page and depth from texpage, and the draws that build nothing.
#include <gtest/gtest.h>

#include <vector>

#include "textures/hd_texture_query.h"

namespace {

// One zero-filled VRAM of 1024 x 512 = 524,288 words, shared by the tests, which compare its
// address and size and not its texels.
const std::vector<uint16_t> g_vram(1024 * 512);

// Packs four 5-bit fields and masks none of them, so each argument must stay below 32. window(1,
// 2, 3, 5) is 1 | 64 | 3072 | 163840 = 0x28C41.
uint32_t window(uint32_t mask_x, uint32_t mask_y, uint32_t off_x, uint32_t off_y)
{
    return mask_x | mask_y << 5 | off_x << 10 | off_y << 15;
}

}  // namespace

TEST(HdTextureQuery, WindowFoldsEveryCoordinate)
{
    // Mask and offset count in steps of 8 texels. In the third case x has mask 1 and offset 3, so
    // bit 3 is forced on and 0..255 becomes 8..255; y has mask 2 and offset 5, which share no bit,
    // so bit 4 is cleared and the top is 255 - 16 = 239. The last case shows why folding the two
    // ends is not enough: 6 and 9 fold to 6 and 1, but 7 and 8 between them fold to 7 and 0.
    const struct {
        const char* why;
        int32_t rect[4];
        uint32_t window;
        uint8_t u_min, u_max, v_min, v_max;
    } cases[] = {
        {"mask x 31 maps 0..255 to 0..7", {0, 0, 255, 10}, window(31, 0, 0, 0), 0, 7, 0, 10},
        {"mask 0 keeps the rectangle", {3, 5, 40, 60}, window(0, 0, 0, 0), 3, 40, 5, 60},
        {"offsets place the folded range", {0, 0, 255, 255}, window(1, 2, 3, 5), 8, 255, 0, 239},
        {"a narrow range folds to its true bounds", {6, 0, 9, 0}, window(1, 0, 0, 0), 0, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HdTextureDrawQuery q{};
        ASSERT_TRUE(hd_texture_build_query(0, 0, 0, c.rect, c.window, g_vram.data(), &q));
        EXPECT_EQ(q.u_min, c.u_min);
        EXPECT_EQ(q.u_max, c.u_max);
        EXPECT_EQ(q.v_min, c.v_min);
        EXPECT_EQ(q.v_max, c.v_max);
    }
}

TEST(HdTextureQuery, PageDepthAndPalette)
{
    const int32_t rect[4] = {0, 0, 15, 15};
    // 0x1F gives x 15 * 64 = 960 and, from bit 4, y 256; bits 7 and 8 give the format; the high
    // half of 0xFFFF0005 must not leak into any field.
    const struct {
        uint32_t texpage;
        uint16_t page_x, page_y;
        uint8_t format;
    } cases[] = {{0x1F, 960, 256, 0}, {0x80, 0, 0, 1}, {0x100, 0, 0, 2}, {0xFFFF0005, 320, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texpage);
        HdTextureDrawQuery q{};
        ASSERT_TRUE(hd_texture_build_query(c.texpage, 0x123, 0x1F0, rect, 0, g_vram.data(), &q));
        EXPECT_EQ(q.page_x, c.page_x);
        EXPECT_EQ(q.page_y, c.page_y);
        EXPECT_EQ(q.format, c.format);
        EXPECT_EQ(q.clut_x, 0x123);
        EXPECT_EQ(q.clut_y, 0x1F0);
        EXPECT_EQ(q.vram, g_vram.data());
        EXPECT_EQ(q.vram_words, 524288u);
    }
}

TEST(HdTextureQuery, RefusedDrawsBuildNothing)
{
    const struct {
        const char* why;
        uint32_t texpage;
        int32_t rect[4];
        bool vram;
    } cases[] = {
        {"format 3", 0x180, {0, 0, 1, 1}, true},
        {"u_hi 256", 0, {0, 0, 256, 1}, true},
        {"u_hi below u_lo", 0, {5, 0, 4, 1}, true},
        {"v_hi below v_lo", 0, {0, 5, 1, 4}, true},
        {"negative u_lo", 0, {-1, 0, 1, 1}, true},
        {"no VRAM", 0, {0, 0, 1, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HdTextureDrawQuery q{};
        // A marker: a refused draw must leave the caller's query as it was.
        q.page_x = 77;
        EXPECT_FALSE(hd_texture_build_query(c.texpage, 0, 0, c.rect, 0, c.vram ? g_vram.data() : nullptr, &q));
        EXPECT_EQ(q.page_x, 77);
    }
    HdTextureDrawQuery q{};
    EXPECT_FALSE(hd_texture_build_query(0, 0, 0, nullptr, 0, g_vram.data(), &q));
}
