// frame_filters_test.cpp - the frame blend and the flash guard on small
// uniform frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_frame_filters.h"

namespace {

// A w x h frame of one pixel value, rows padded to stride_px pixels.
std::vector<uint32_t> frame(uint32_t px, int w = 8, int h = 4, int stride_px = 8)
{
    // Fills the padding with a marker value first, so that a filter writing past the row width
    // shows up. With the default stride of 8 there is no padding.
    std::vector<uint32_t> f(static_cast<size_t>(stride_px) * h, 0xDEADBEEF);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f[static_cast<size_t>(y) * stride_px + x] = px;
    return f;
}

// Puts the same level into the three low bytes and alpha into the top one: grey(200, 0x80) is
// 0x80C8C8C8.
uint32_t grey(uint32_t v, uint32_t alpha = 0xFF) { return v | v << 8 | v << 16 | alpha << 24; }

TEST(FrameBlend, BlendsWithThePreviousFrame)
{
    MorvexFrameBlend* fb = morvex_frame_blend_create();
    ASSERT_NE(fb, nullptr);
    // Ten pixels per row with eight in use; the stride passed to the filter is in bytes, 10 x 4 =
    // 40.
    auto a = frame(0x00FF00FF, 8, 4, 10);
    EXPECT_EQ(morvex_frame_blend_apply(fb, a.data(), 8, 4, 40), 0) << "the first frame is stored";
    EXPECT_EQ(a[0], 0x00FF00FFu);
    auto b = frame(0x00000001, 8, 4, 10);
    EXPECT_EQ(morvex_frame_blend_apply(fb, b.data(), 8, 4, 40), 1);
    // Each byte is averaged on its own and halves round down: (0xFF + 0) / 2 = 0x7F, (0xFF + 1) /
    // 2 = 0x80.
    EXPECT_EQ(b[0], 0x007F0080u);
    EXPECT_EQ(b[8], 0xDEADBEEFu) << "row padding untouched";
    auto c = frame(0x00000003, 8, 4, 10);
    EXPECT_EQ(morvex_frame_blend_apply(fb, c.data(), 8, 4, 40), 1);
    // (1 + 3) / 2 = 2. Had the blended frame been stored, its low byte 0x80 would give 0x41 here.
    EXPECT_EQ(c[0], 0x00000002u) << "blended with the unblended previous frame";

    // Holding: both frames blend against the same stored one (3).
    auto d = frame(0x00000005, 8, 4, 10), e = frame(0x00000009, 8, 4, 10);
    // Holding blends without replacing the stored frame: (3 + 5) / 2 = 4, then (3 + 9) / 2 = 6. If
    // the first call had stored its frame, the second would give (5 + 9) / 2 = 7.
    EXPECT_EQ(morvex_frame_blend_apply_holding(fb, d.data(), 8, 4, 40), 1);
    EXPECT_EQ(morvex_frame_blend_apply_holding(fb, e.data(), 8, 4, 40), 1);
    EXPECT_EQ(d[0], 4u);
    EXPECT_EQ(e[0], 6u);

    auto small = frame(0x10, 4, 4, 4);
    // A change of size must drop the stored frame, since its pixels no longer line up. The new
    // frame is stored and passes unchanged.
    EXPECT_EQ(morvex_frame_blend_apply(fb, small.data(), 4, 4, 16), 0) << "a new size starts over";
    EXPECT_EQ(small[0], 0x10u);
    morvex_frame_blend_reset(fb);
    EXPECT_EQ(morvex_frame_blend_apply_holding(fb, small.data(), 4, 4, 16), 0) << "nothing valid after a reset";
    EXPECT_EQ(morvex_frame_blend_apply(fb, small.data(), 4, 4, 15), 0) << "stride below width x 4";
    EXPECT_EQ(morvex_frame_blend_apply(fb, nullptr, 4, 4, 16), 0);
    EXPECT_EQ(morvex_frame_blend_apply(nullptr, small.data(), 4, 4, 16), 0);
    morvex_frame_blend_destroy(fb);
    morvex_frame_blend_destroy(nullptr);
}

TEST(FlashGuard, EasesABigStepOverTwoFrames)
{
    MorvexFlashGuard* g = morvex_flash_guard_create();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(morvex_flash_guard_get_limit(g), 12);
    auto f0 = frame(grey(0));
    EXPECT_EQ(morvex_flash_guard_apply(g, f0.data(), 8, 4, 32), 0);
    const struct {
        uint32_t shown;
        // The same input of 200 is fed three times. The first two outputs rise by 11 each, below
        // the limit of 12; the third is let through, so a lasting change of brightness arrives
        // after two eased frames.
        int limited;
    } steps[] = {{11, 1}, {22, 1}, {200, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.shown);
        auto f = frame(grey(200, 0x80));
        EXPECT_EQ(morvex_flash_guard_apply(g, f.data(), 8, 4, 32), s.limited);
        EXPECT_EQ(f[5], grey(s.shown, 0x80)) << "colour eased, alpha kept";
    }
    MorvexFlashGuardStats st{};
    morvex_flash_guard_get_stats(g, &st);
    // The black frame and the three bright ones.
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.limited_frames, 2u);
    // Measured on the input, from black to 200, not on the eased output, which first moved by 11.
    EXPECT_EQ(st.largest_step, 200);
    EXPECT_EQ(st.reversals, 0u);
    morvex_flash_guard_destroy(g);
}

TEST(FlashGuard, FlickerKeepsTheEasingOn)
{
    // Black, then white held: eased twice, then passed. After a black-white
    // reversal the countdown keeps every white frame eased.
    const struct {
        const char* why;
        // With {0, 255, 0} the level goes up and then down, which is the one reversal counted. The
        // turn back to white comes while the countdown is already running and is not added.
        std::vector<uint32_t> lead;   // grey levels before five white frames
        int limited_whites;
        uint64_t reversals;
    } cases[] = {{"a single step", {0}, 2, 0}, {"after flicker", {0, 255, 0}, 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MorvexFlashGuard* g = morvex_flash_guard_create();
        ASSERT_NE(g, nullptr);
        for (uint32_t v : c.lead) {
            auto f = frame(grey(v));
            morvex_flash_guard_apply(g, f.data(), 8, 4, 32);
        }
        int limited = 0;
        for (int i = 0; i < 5; i++) {
            auto f = frame(grey(255));
            // The call returns 1 for an eased frame and 0 otherwise, so the sum is the number of
            // eased white frames.
            limited += morvex_flash_guard_apply(g, f.data(), 8, 4, 32);
        }
        EXPECT_EQ(limited, c.limited_whites);
        MorvexFlashGuardStats st{};
        morvex_flash_guard_get_stats(g, &st);
        EXPECT_EQ(st.reversals, c.reversals) << "only a reversal that starts the countdown counts";
        // After flicker the countdown has still not run out when the five white frames are
        // through.
        EXPECT_EQ(st.flicker_active, c.reversals ? 1 : 0);
        morvex_flash_guard_destroy(g);
    }
}

TEST(FlashGuard, LimitsAndNullState)
{
    MorvexFlashGuard* g = morvex_flash_guard_create();
    ASSERT_NE(g, nullptr);
    morvex_flash_guard_set_limit(g, -5);
    // The limit is clamped to 0..255: -5 becomes 0 here and 300 becomes 255 below.
    EXPECT_EQ(morvex_flash_guard_get_limit(g), 0);
    auto f = frame(grey(200));
    EXPECT_EQ(morvex_flash_guard_apply(g, f.data(), 8, 4, 32), 0) << "limit 0 is off";
    EXPECT_EQ(f[0], grey(200));
    morvex_flash_guard_set_limit(g, 300);
    EXPECT_EQ(morvex_flash_guard_get_limit(g), 255);
    EXPECT_EQ(morvex_flash_guard_get_limit(nullptr), 0);
    MorvexFlashGuardStats st;
    // Filled with 0xFF so that the zeros expected below must have been written by the call, even
    // though the guard is null.
    std::memset(&st, 0xFF, sizeof st);
    morvex_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(st.limited_frames, 0u);
    EXPECT_EQ(st.largest_step, 0);
    EXPECT_EQ(st.flicker_active, 0);
    // A null output is accepted as well; the check is simply that the call returns.
    morvex_flash_guard_get_stats(g, nullptr);
    morvex_flash_guard_destroy(g);
}

}  // namespace
