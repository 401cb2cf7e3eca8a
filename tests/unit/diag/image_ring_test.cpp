// The present image ring: thumbnail sizes, the two pushes with their
// conversions, slot reuse, the freeze and the lazy store. Each case runs in
// a child: the ring has no reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diag_test_util.h"
#include "psx_diag.h"

namespace {

TEST(PresentImageRing, ThumbnailWidth)
{
    const struct { int w, h, thumb; } cases[] = {
        {1920, 1080, 213}, {640, 480, 160}, {0, 480, 0}, {640, -1, 0}, {100000, 10, 720}, {1, 1000, 1}};
    for (const auto& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.thumb) << c.w << "x" << c.h;
}

// Resident bytes of this process.
size_t resident_bytes(void)
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<size_t>(resident) * 4096 : 0;
}

// 120 rows of `w` RGBA pixels, all (r, g, b).
std::vector<uint8_t> solid(int w, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * PSX_IMAGE_RING_ROWS * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

// The first pixel of the thumbnail with this key, as RGB888; -1 when absent.
long first_pixel(int32_t key)
{
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    if (!present_image_ring_get_rgb(key, &px, &w, &h)) return -1;
    const long v = (px[0] << 16) | (px[1] << 8) | px[2];
    std::free(px);
    return v;
}

TEST(PresentImageRingDeathTest, AskingAllocatesNothingAndOffRefusesEveryPush)
{
    DIAG_IN_CHILD({
        const size_t before = resident_bytes();
        for (int i = 0; i < 100; i++) EXPECT_EQ(present_image_ring_accepting(), 1);
        EXPECT_LT(resident_bytes(), before + (16u << 20));
        EXPECT_EQ(present_image_ring_get_rgb(0, nullptr, nullptr, nullptr), 0);   // no store yet
    });
    DIAG_IN_CHILD({
        setenv("PSX_PRESENT_IMAGE_RING", "0", 1);
        const size_t before = resident_bytes();
        EXPECT_EQ(present_image_ring_accepting(), 0);
        const std::vector<uint8_t> px = solid(160, 255, 0, 0);
        EXPECT_EQ(present_image_ring_push(1, px.data(), 160, 160 * 4, 0), 0);
        EXPECT_LT(resident_bytes(), before + (16u << 20));
        uint32_t count = 9;
        present_image_ring_span(nullptr, nullptr, &count);
        EXPECT_EQ(count, 0u);
    });
}

TEST(PresentImageRingDeathTest, SlotsWrapAndTheLowerSlotAnswersAKey)
{
    DIAG_IN_CHILD({
        const std::vector<uint8_t> red = solid(8, 255, 0, 0), blue = solid(8, 0, 0, 255);
        for (int32_t k = 0; k < 600; k++) ASSERT_EQ(present_image_ring_push(k, red.data(), 8, 32, 0), 1);
        // The 601st push lands in slot 0 and carries key 5, which slot 5 also holds.
        ASSERT_EQ(present_image_ring_push(5, blue.data(), 8, 32, 0), 1);
        EXPECT_EQ(first_pixel(0), -1);          // overwritten
        EXPECT_EQ(first_pixel(5), 0x0000F8);    // slot 0's blue, not slot 5's red
        uint32_t lo = 0, hi = 0;
        present_image_ring_sequence_span(&lo, &hi);
        EXPECT_EQ(lo, 2u);
        EXPECT_EQ(hi, 601u);
        int32_t klo = -1, khi = -1;
        uint32_t count = 0;
        present_image_ring_span(&klo, &khi, &count);
        EXPECT_EQ(klo, 1);
        EXPECT_EQ(khi, 599);
        EXPECT_EQ(count, 600u);
        int32_t key = -1;
        uint8_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(present_image_ring_get_sequence_rgb(601, &px, &w, &h, &key), 1);
        EXPECT_EQ(key, 5);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 120);
        std::free(px);

        // Frozen: pushes are ignored, what was there stays readable.
        EXPECT_EQ(present_image_ring_set_frozen(7), 1);
        EXPECT_EQ(present_image_ring_accepting(), 0);
        EXPECT_EQ(present_image_ring_push(9999, red.data(), 8, 32, 0), 0);
        EXPECT_EQ(first_pixel(9999), -1);
        EXPECT_EQ(first_pixel(5), 0x0000F8);
        present_image_ring_set_frozen(0);
        EXPECT_EQ(present_image_ring_push(9999, red.data(), 8, 32, 0), 1);
        // Widths outside 1..720 are refused.
        EXPECT_EQ(present_image_ring_push(1, red.data(), 0, 32, 0), 0);
        EXPECT_EQ(present_image_ring_push(1, red.data(), 721, 32, 0), 0);
    });
}

TEST(PresentImageRingDeathTest, ConversionsAndBoxFilter)
{
    DIAG_IN_CHILD({
        // RGBA, bottom-up: output row 0 is source row 119.
        std::vector<uint8_t> px = solid(4, 0, 0, 0);
        const uint8_t last_row[4] = {0xFF, 0x84, 0x21, 0xFF};
        for (int j = 0; j < 4; j++)
            for (int c = 0; c < 4; c++) px[(119 * 4 + j) * 4 + c] = last_row[c];
        ASSERT_EQ(present_image_ring_push(1, px.data(), 4, 16, 1), 1);
        // 0xFF,0x84,0x21 -> 565 (31, 33, 4) -> back to (0xF8, 0x84, 0x20).
        EXPECT_EQ(first_pixel(1), 0xF88420);

        // ARGB 640x480 -> 160x120: each thumbnail pixel averages a 4x4 box.
        std::vector<uint32_t> img(640 * 480, 0xFF000000u);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) img[y * 640 + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        ASSERT_EQ(present_image_ring_push_argb(2, img.data(), 640, 480, 640), 1);
        uint8_t* out = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(present_image_ring_get_rgb(2, &out, &w, &h), 1);
        EXPECT_EQ(w, 160);
        // 127 each: 565 (15, 31, 15) -> (0x78, 0x7C, 0x78); its neighbour is black.
        EXPECT_EQ(out[0], 0x78);
        EXPECT_EQ(out[1], 0x7C);
        EXPECT_EQ(out[2], 0x78);
        EXPECT_EQ(out[3], 0);
        std::free(out);
    });
}

}  // namespace
