// The present step's pure parts: the 24-bit cut-over, 60 FPS smoothing, the
// frame blend, the staging rule and the pillarboxed destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/present_filters.h"
#include "frame/sw_present.h"
#include "psx_host_startup.h"

namespace {

TEST(PresentCutover, A24BitMovieStartBlanksExactlyTwoFrames)
{
    PresentD24State st = PRESENT_D24_INITIAL;
    std::vector<uint32_t> px(320 * 240);
    int blanked = 0;
    for (int frame = 0; frame < 6; ++frame) {
        std::fill(px.begin(), px.end(), 0xFF123456u);
        present_d24_note(&st, true, true, frame > 0);   // the MDEC active from the first frame on
        present_d24_black_out(&st, px.data(), 320, 240);
        if (px[0] == 0xFF000000u && px.back() == 0xFF000000u) ++blanked;
        else EXPECT_EQ(px[0], 0xFF123456u);
    }
    EXPECT_EQ(blanked, 2);
    // A continued movie (no 30-unit gap seen) starts no new cut-over.
    present_d24_note(&st, true, false, true);
    present_d24_note(&st, true, true, true);
    EXPECT_EQ(st.cutover_blank, 0);
    // Leaving 24-bit mode forgets everything; the next movie blanks again.
    present_d24_note(&st, false, false, false);
    present_d24_note(&st, true, true, true);
    EXPECT_EQ(st.cutover_blank, 2);
}

struct Smooth : ::testing::Test {
    void SetUp() override
    {
        g_smooth_60fps = true;
        smooth_60_reset();
    }
    void TearDown() override
    {
        g_smooth_60fps = false;
        smooth_60_reset();
    }
    static std::vector<uint32_t> frame(uint32_t rgb) { return std::vector<uint32_t>(64 * 64, 0xFF000000u | rgb); }
    static void show(std::vector<uint32_t>* f, bool eligible = true) { smooth_60_present(f->data(), 64, 64, eligible); }
};

TEST_F(Smooth, RepeatIsUnchangedAndTheNextNewFrameIsTheAverage)
{
    auto a = frame(0x204060), a2 = frame(0x204060), b = frame(0x406080), c = frame(0x6080A0);
    show(&a);
    show(&a2);
    EXPECT_EQ(a2[0], 0xFF204060u);   // a repeat is shown unchanged
    EXPECT_TRUE(smooth_60_repeat_pending());
    show(&b);
    EXPECT_EQ(b[0], 0xFF305070u);    // the average of the old and the new picture
    EXPECT_FALSE(smooth_60_repeat_pending());
    show(&c);                        // no repeat before it: not blended
    EXPECT_EQ(c[0], 0xFF6080A0u);
}

TEST_F(Smooth, SceneCutAfterARepeatIsNotBlended)
{
    auto a = frame(0x000000), a2 = frame(0x000000), cut = frame(0xFFFFFF);
    show(&a);
    show(&a2);
    show(&cut);   // every sample moved by 765: a scene cut
    EXPECT_EQ(cut[0], 0xFFFFFFFFu);
}

TEST_F(Smooth, IneligibleOrOffFramesPassAndEmptyTheState)
{
    auto a = frame(0x102030), a2 = frame(0x102030), b = frame(0x304050);
    show(&a);
    show(&a2);
    show(&b, false);   // a native 4:3 frame: no smoothing, state emptied
    EXPECT_EQ(b[0], 0xFF304050u);
    EXPECT_FALSE(smooth_60_repeat_pending());
}

TEST(FrameBlend, SmoothingOnBlendsNothingAndOtherwiseAveragesEqualSizes)
{
    setenv("PSX_FRAME_BLEND", "1", 1);
    frame_blend_reset();
    g_smooth_60fps = true;
    EXPECT_FALSE(frame_blend_wanted(true, false, true));
    g_smooth_60fps = false;
    EXPECT_TRUE(frame_blend_wanted(true, false, true));
    EXPECT_FALSE(frame_blend_wanted(true, true, true));    // 24-bit
    EXPECT_FALSE(frame_blend_wanted(true, false, false));  // scaled
    EXPECT_FALSE(frame_blend_wanted(false, false, true));  // another presenter
    std::vector<uint32_t> a(16, 0xFF000000u), b(16, 0xFFFEFEFEu);
    frame_blend_apply(a.data(), a.size());   // the first frame is only stored
    EXPECT_EQ(a[0], 0xFF000000u);
    frame_blend_apply(b.data(), b.size());
    EXPECT_EQ(b[0], 0xFF7F7F7Fu);
    unsetenv("PSX_FRAME_BLEND");
    frame_blend_reset();
    EXPECT_FALSE(frame_blend_enabled());
}

TEST(PresentStaging, ComposeScaleNeverOutgrowsTheBuffer)
{
    const uint64_t cap = 16ull * 640 * 576;   // what start-up allocates for 4x
    const struct { const char* why; int32_t scale; uint32_t w, v; int32_t want; } cases[] = {
        {"scale 8 composes at 4", 8, 640, 480, 4},
        {"scale 32 composes at 4", 32, 320, 240, 4},
        {"scale 3 fits", 3, 640, 480, 3},
        {"a buffer too small for 2x", 2, 640, 576 * 4 + 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int32_t s = present_compose_scale(c.scale, cap, c.w, c.v);
        EXPECT_EQ(s, c.want);
        if (s > 1) {
            EXPECT_LE(uint64_t(s) * s * c.w * c.v, cap);
        }
    }
    EXPECT_EQ(present_staging_need(1, 8, 640, 480, 480), 16ull * 640 * 480);
    EXPECT_EQ(present_staging_need(1, 3, 640, 240, 256), 9ull * 640 * 256);
    EXPECT_EQ(present_staging_need(1, 1, 640, 480, 480), 640ull * 480);
}

TEST(PresentDestination, PillarboxedShortPictureKeepsTwoLinesPerGuestLine)
{
    const struct { const char* why; int32_t logical_w, scale; bool p; uint32_t lines; HostRect want; } cases[] = {
        {"224 lines, pillarbox", 640, 1, true, 224, {0, 16, 640, 448}},
        {"240 lines fill the height", 640, 1, true, 240, {0, 0, 640, 480}},
        {"wide canvas, pillarbox centred", 854, 1, true, 480, {107, 0, 640, 480}},
        {"no pillarbox: the whole canvas", 854, 2, false, 224, {0, 0, 854, 960}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const HostRect r = host_sw_destination(c.logical_w, c.scale, c.p, c.lines);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

}  // namespace
