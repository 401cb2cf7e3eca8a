// ws_split_test.cpp - split-screen recognition from the frame's draw areas,
// the ageing of the halves, the display-viewport draw target and the divider.
#include "gpu/gpu_internal.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

// The bounds are inclusive, so the left half of a 320 display is 0..159. Writing the fields
// directly records nothing: each caller has to call split_trace_note_draw_area afterwards.
void draw_area(uint32_t l, uint32_t t, uint32_t r, uint32_t b)
{
    g_gpu.draw_area_left = l;
    g_gpu.draw_area_top = t;
    g_gpu.draw_area_right = r;
    g_gpu.draw_area_bottom = b;
}

using WsSplit = WsTest;

TEST_F(WsSplit, DrawAreasMarkTheHalvesWithinTheTolerance)
{
    // At 640 the halves end at 319 and begin at 320, so 299 and 340 are both 20 off and pass,
    // while 298 and 341 are 21 off and fail. At 320 an edge 9 short, 150 for 159, already fails.
    const struct { const char* why; int32_t width; uint32_t l0, r0, l1, r1; int left, right; } cases[] = {
        {"both halves of 320", 320, 0, 159, 160, 319, 1, 1},
        {"0..150 is no half", 320, 0, 150, 0, 150, 0, 0},
        {"640: right edge 20 short of the centre", 640, 0, 299, 340, 639, 1, 1},
        {"640: 21 short", 640, 0, 298, 341, 639, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset();
        // This has to follow reset(), which itself ends by selecting a 320 display.
        display(c.width);
        // The seen flags build up over the draw areas of a frame, so each case starts from an
        // empty trace.
        gpu_split_trace_this = GpuSplitTrace{};
        draw_area(c.l0, 0, c.r0, 239);
        split_trace_note_draw_area();
        draw_area(c.l1, 0, c.r1, 239);
        split_trace_note_draw_area();
        EXPECT_EQ(gpu_split_trace_this.left_seen, c.left);
        EXPECT_EQ(gpu_split_trace_this.right_seen, c.right);
    }
}

TEST_F(WsSplit, ResolutionChangeResetsTheAgesAndTheGateDecides)
{
    // The tick closes a frame, and only then do the halves noted in it count as recent.
    for (int i = 0; i < 2; i++) {
        draw_area(0, 0, 159, 239);
        split_trace_note_draw_area();
        draw_area(160, 0, 319, 239);
        split_trace_note_draw_area();
        gpu_vblank_tick();
    }
    EXPECT_TRUE(gpu_last_frame_vertical_split_screen());
    const int32_t values[1] = {7};
    // The gate accepts only 7 and the guest word holds 3.
    poke32(0x80040000, 3);
    gpu_ws_set_local_viewport_state_gate(0x80040000, values, 1);
    EXPECT_FALSE(gpu_last_frame_vertical_split_screen()) << "ages recent, gate failing";
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);

    display(640);
    draw_area(0, 0, 319, 239);
    split_trace_note_draw_area();
    gpu_vblank_tick();
    // Only the left half is drawn after the change to 640. The right one was seen a moment ago at
    // 320, and it reads 255, never seen, because the new width threw the old ages away.
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 255);
}

TEST_F(WsSplit, DisplayTargetIsTheShownBuffer)
{
    int32_t x = -1;
    // The display shows 0..319, so this area is the hidden buffer.
    draw_area(320, 0, 639, 239);
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 0);
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 1);
    EXPECT_EQ(x, 0);
}

TEST_F(WsSplit, DividerIsABlackFullHeightStripAtTheCentre)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    ws_local_viewport_cfg = 1;
    // Age 0 for both halves stands in for a frame just recognised as split.
    split_recent_left_age = split_recent_right_age = 0;
    const struct { const char* why; int32_t y1; uint16_t colour; int32_t want; } cases[] = {
        {"black, full height", 240, 0x0000, 1},
        {"grey", 240, 0x4210, 0},
        {"half height", 120, 0x0000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ws_local_viewport_divider(159, 0, 161, c.y1, c.colour, 0), c.want);
    }
    ws_local_viewport_cfg = 0;
}

}  // namespace
