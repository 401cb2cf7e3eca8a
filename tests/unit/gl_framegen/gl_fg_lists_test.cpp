// gl_fg_lists_test.cpp - the frame-generation lists without a context: which
// command closes a list, how a pending plan holds two lists, which triangles
// take their projection sources, and that a lost command keeps the frame it
// belonged to from being replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_internal.h"
#include "gl_wide.h"

namespace {

constexpr GlFgRect kA{0, 0, 320, 240}, kB{0, 256, 320, 240};
constexpr int32_t kOpTri = 9, kOpFill = 7;

class FgLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fg_nbuf = 0;
        fg_lists_reset();
        fg_buffers_note(kA.x, kA.y, kA.w, kA.h);
        fg_buffers_note(kB.x, kB.y, kB.w, kB.h);
    }
};

// A flat triangle drawn with its drawing area at the buffer's corner.
int32_t draw_tri(const GlFgRect& b, float x0, float y0)
{
    const uint32_t payload[4] = {kOpTri, 0x00ff00, 1, 2};
    const int32_t cmd = fg_record(kOpTri, 0, payload, sizeof payload, b.x, b.y);
    const float x[3] = {x0, x0 + 10, x0}, y[3] = {y0, y0, y0 + 10};
    const int32_t area[4] = {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
    fg_record_triangle(cmd, 0x1234, x, y, area);
    return cmd;
}

TEST_F(FgLists, AListClosesAtItsPresentOrAtTheFirstDrawIntoAnotherBuffer)
{
    const uint64_t r0 = s_fg_rotations;
    draw_tri(kA, 10, 20);
    draw_tri(kA, 30, 40);
    EXPECT_EQ(s_fg_rotations, r0) << "the first buffer only reopens the list";
    fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
    EXPECT_EQ(s_fg_rotations, r0 + 1);
    const GlFgList& a = s_fg_l[s_fg_newer];
    ASSERT_EQ(a.valid, 1);
    EXPECT_EQ(a.ncmd, 2u);
    ASSERT_EQ(a.prims.count, 2u);
    EXPECT_EQ(a.map[1], 1);

    // Frame 2 draws into A, then B: the list closes at the first B draw.
    draw_tri(kA, 50, 60);
    EXPECT_EQ(s_fg_rotations, r0 + 1);
    draw_tri(kB, 10, 300);
    EXPECT_EQ(s_fg_rotations, r0 + 2);
    EXPECT_EQ(s_fg_l[s_fg_newer].ncmd, 1u);
    EXPECT_EQ(s_fg_l[s_fg_cur].ncmd, 1u) << "the B draw opens the next list";
    fg_present_buffer(kB.x, kB.y, kB.w, kB.h);
    const GlFgList& b = s_fg_l[s_fg_newer];
    ASSERT_EQ(b.prims.count, 1u);
    EXPECT_FLOAT_EQ(b.prims.prims[0].sy[0], 44.0f) << "positions are relative to the buffer";
    EXPECT_EQ(b.display.y, 256);

    // A fill at its own point in no buffer, and commands never recorded, change nothing.
    const uint16_t fill[4] = {};
    EXPECT_GE(fg_record(kOpFill, 0, fill, sizeof fill, 900, 600), 0);
    EXPECT_EQ(fg_record(8, 0, fill, sizeof fill, 0, 0), -1);
    EXPECT_EQ(fg_record(18, 0, fill, sizeof fill, 0, 0), -1);
}

TEST_F(FgLists, AFifthBufferDropsTheOldestAndTheNextDrawReopens)
{
    draw_tri(kA, 10, 20);
    draw_tri(kA, 12, 20);
    for (int32_t i = 0; i < 2; i++) fg_buffers_note(512 + i * 100, 0, 100, 100);
    EXPECT_EQ(s_fg_nbuf, 4);
    EXPECT_EQ(s_fg_cur_buf, 0);
    fg_buffers_note(kA.x, kA.y, 256, 240);   // same origin: takes the new size
    EXPECT_EQ(s_fg_nbuf, 4);
    fg_buffers_note(800, 0, 100, 100);       // a fifth rectangle
    EXPECT_EQ(s_fg_nbuf, 4);
    EXPECT_EQ(s_fg_cur_buf, -1);
    const uint64_t r0 = s_fg_rotations;
    draw_tri(kB, 10, 300);
    EXPECT_EQ(s_fg_rotations, r0) << "reopened, not rotated";
    EXPECT_EQ(s_fg_l[s_fg_cur].ncmd, 1u);
}

TEST_F(FgLists, TrianglesTakeSourcesOnlyWithinHalfAPixelAndAHalf)
{
    struct Case {
        const char* what;
        bool        send;
        float       dx;
        uint32_t    want;
    } cases[] = {{"exact", true, 0.0f, 7}, {"1.5 px off", true, 1.5f, 7}, {"1.6 px off", true, 1.6f, 0},
                 {"no source record", false, 0.0f, 0}};
    for (const Case& c : cases) {
        fg_lists_reset();
        draw_tri(kA, 100, 100);   // the buffer is known, so the next draws change none
        if (c.send) {
            GlFgSource src{};
            src.id[0] = 7;
            src.id[1] = 8;
            src.id[2] = 9;
            const int32_t screen[6] = {10, 20, 20, 20, 10, 30};
            std::memcpy(src.screen, screen, sizeof screen);
            src.view[2] = 500;
            src.h[0] = 256;
            fg_record(38, 0, &src, sizeof src, -1, -1);
        }
        const float z[3] = {0.5f, 2.0f, 1.0f};
        fg_note_depths(1, z);
        const uint32_t payload[2] = {kOpTri, 0};
        const int32_t cmd = fg_record(kOpTri, 0, payload, sizeof payload, 0, 0);
        const float x[3] = {10.0f + c.dx, 20.0f, 10.0f}, y[3] = {20.0f, 20.0f, 30.0f};
        const int32_t area[4] = {0, 0, 319, 239};
        fg_record_triangle(cmd, 1, x, y, area);
        ASSERT_EQ(s_fg_nraw, 2u) << c.what;
        const GlFgRawTri& t = s_fg_raw[1];
        EXPECT_EQ(t.src[0], c.want) << c.what;
        EXPECT_FLOAT_EQ(t.view[2], c.want ? 500.0f : 0.0f) << c.what;
        EXPECT_FLOAT_EQ(t.depth[0], 0.0f) << "depths below 1 are 0";
        EXPECT_FLOAT_EQ(t.depth[1], 2.0f);
        EXPECT_FLOAT_EQ(t.depth[2], 1.0f);
        // The source was used up by the triangle.
        const int32_t cmd2 = fg_record(kOpTri, 0, payload, sizeof payload, 0, 0);
        fg_record_triangle(cmd2, 1, x, y, area);
        EXPECT_EQ(s_fg_raw[2].src[0], 0u) << c.what;
    }
}

TEST_F(FgLists, APendingPlanSurvivesOneRotationNotTwo)
{
    ASSERT_EQ(s_fg_older, 0);
    ASSERT_EQ(s_fg_newer, 1);
    s_fg_pending = 1;
    s_fg_pa = 0;
    s_fg_pb = 1;
    const uint64_t ended = s_fg_plan_forced_ends;
    fg_rotate();
    EXPECT_EQ(s_fg_cur, 3);
    EXPECT_EQ(s_fg_pending, 1);
    fg_rotate();
    EXPECT_EQ(s_fg_newer, 3);
    EXPECT_EQ(s_fg_older, 2);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_plan_forced_ends, ended + 1);
    EXPECT_EQ(s_fg_cur, 0);
}

TEST_F(FgLists, AListKeepsTheDrawingStateItBeganWith)
{
    const GlFgDrawState saved = [] {
        GlFgDrawState d{};
        fg_state_snapshot(&d);
        return d;
    }();
    s_semi_mode = 3;
    s_area_x1 = 5;
    s_area_y2 = 200;
    s_mod_raw = 0x808080;
    view_shift = 7;
    draw_tri(kA, 10, 20);   // the first draw into A opens the list here
    s_semi_mode = 1;        // what the frame changes later is not its start
    s_area_x1 = 0;
    view_shift = 0;
    fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
    const GlFgDrawState& st = s_fg_l[s_fg_newer].state;
    EXPECT_EQ(st.semi_mode, 3);
    EXPECT_EQ(st.area_x1, 5);
    EXPECT_EQ(st.area_y2, 200);
    EXPECT_EQ(st.mod_raw, 0x808080);
    EXPECT_EQ(st.view_shift, 7);
    s_semi_mode = saved.semi_mode;
    s_area_x1 = saved.area_x1;
    s_area_y2 = saved.area_y2;
    s_mod_raw = saved.mod_raw;
    view_shift = saved.view_shift;
}

TEST_F(FgLists, ALostCommandInvalidatesItsList)
{
    draw_tri(kA, 10, 20);
    fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
    ASSERT_EQ(s_fg_l[s_fg_newer].valid, 1);
    // A command too large for the list's buffer: its growth fails, so the
    // command is executed but not recorded.
    const std::vector<uint8_t> big(static_cast<size_t>(s_fg_l[s_fg_cur].cap) + (size_t{1} << 20));
    s_fg_fail_alloc = 1;
    EXPECT_EQ(fg_record(kOpTri, 0, big.data(), static_cast<uint32_t>(big.size()), 0, 0), -1);
    EXPECT_EQ(s_fg_fail_alloc, 0) << "the growth was tried";
    draw_tri(kA, 30, 40);
    fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
    EXPECT_EQ(s_fg_l[s_fg_newer].valid, 0) << "a frame with a gap is not replayed";
    draw_tri(kA, 30, 40);
    fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
    EXPECT_EQ(s_fg_l[s_fg_newer].valid, 1) << "the next whole frame is";
}

}   // namespace
