// gl_fg_compose_test.cpp - composing a generated frame on llvmpipe from
// hand-built lists: the background comes from the newer real frame at the
// source list's rows, the renderer's state and real surfaces are as before
// afterwards, and frames with too much unplaceable geometry are skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "gl_test_support.h"
#include "gl_wide.h"

namespace {

constexpr GlFgRect kA{0, 0, 320, 240}, kB{0, 256, 320, 240};

// One triangle into the current list with its vertices at (x, y), (x + w, y),
// (x, y + h) of buffer b, sourced or not, with the three depths z.
void tri(const GlFgRect& b, float x, float y, float w, float h, bool sourced, float z)
{
    const float xs[3] = {b.x + x, b.x + x + w, b.x + x}, ys[3] = {b.y + y, b.y + y, b.y + y + h};
    if (sourced) {
        GlFgSource src{};
        for (int32_t v = 0; v < 3; v++) {
            src.id[v] = 1000u + static_cast<uint32_t>(v);
            src.screen[v * 2] = static_cast<int32_t>(xs[v]);
            src.screen[v * 2 + 1] = static_cast<int32_t>(ys[v]);
        }
        fg_record(38, 0, &src, sizeof src, -1, -1);
    }
    const float depths[3] = {z, z, z};
    fg_note_depths(1, depths);
    const uint32_t payload[7] = {};
    const int32_t cmd = fg_record(9, 0, payload, sizeof payload, b.x, b.y);
    const int32_t area[4] = {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
    fg_record_triangle(cmd, 7, xs, ys, area);
}

// A state command that makes b the buffer drawn into (a buffer change
// reopens the list, and with it drops a pending source).
void select(const GlFgRect& b)
{
    const uint32_t semi[2] = {0, 0};
    fg_record(1, 0, semi, sizeof semi, b.x, b.y);
}

FgCamFit one_view_fit(void)
{
    FgCamFit f{};
    f.ok = 1;
    f.view_count = 1;
    const float r[4] = {0.0f, 0.0f, 100.0f, 100.0f};   // 10,000 square pixels
    std::memcpy(f.views[0].rect, r, sizeof r);
    return f;
}

TEST(FgUnplaced, TheShareCountsLargeUnsourcedGeometryOnceTheSceneBegan)
{
    struct Case {
        const char* what;
        bool        scene_first;
        float       w, h, z;
        double      share;
    } cases[] = {
        {"a 200 x 10 sliver is wider than 160", true, 200, 10, 0, 0.1},
        {"a 100 x 10 sliver is HUD-sized", true, 100, 10, 0, 0.0},
        {"24 x 25 covers 3 %", true, 24, 25, 0, 0.03},
        {"depth-tested geometry is placed", true, 200, 10, 5, 0.0},
        {"nothing counts before the scene", false, 200, 10, 0, 0.0},
    };
    for (const Case& c : cases) {
        s_fg_nbuf = 0;
        fg_lists_reset();
        fg_buffers_note(kA.x, kA.y, kA.w, kA.h);
        select(kA);
        if (c.scene_first) tri(kA, 5, 5, 10, 10, true, 0);
        tri(kA, 20, 20, c.w, c.h, false, c.z);
        fg_present_buffer(kA.x, kA.y, kA.w, kA.h);
        const GlFgList& l = s_fg_l[s_fg_newer];
        ASSERT_EQ(l.valid, 1) << c.what;
        const FgCamFit fit = one_view_fit();
        EXPECT_NEAR(fg_unplaced_share(&l, &fit), c.share, 1e-9) << c.what;
    }
    EXPECT_DOUBLE_EQ(fg_max_unplaced_parse(""), 0.02);
    EXPECT_DOUBLE_EQ(fg_max_unplaced_parse(nullptr), 0.02);
    EXPECT_DOUBLE_EQ(fg_max_unplaced_parse("0.05"), 0.05);
    EXPECT_DOUBLE_EQ(fg_max_unplaced_parse("lots"), 0.02);
}

class FgCompose : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(bring_up(1), 1);
        fg_control_reset_for_tests();
        s_fg_nbuf = 0;
        fg_lists_reset();
        // Two real frames: A green at y 0, B red at y 256.
        const GpuRenderBackend* be = gl_backend_get();
        be->fill_rect(kA.x, kA.y, kA.w, kA.h, 0x03E0);
        be->fill_rect(kB.x, kB.y, kB.w, kB.h, 0x001F);
        GlFgList& a = s_fg_l[0];
        GlFgList& b = s_fg_l[1];
        a.valid = b.valid = 1;
        a.wide = b.wide = 0;
        a.wide_w = b.wide_w = a.wide_off = b.wide_off = 0;
        a.display = kA;
        b.display = kB;
        a.scale = b.scale = 1;
        s_fg_pa = 0;
        s_fg_pb = 1;
        s_fg_pending = 1;
    }
    void TearDown() override
    {
        s_fg_pending = 0;
        s_fg_reproject = 0;
        s_fg_src_older = 0;
        s_fg_fit = FgCamFit{};
        if (s_ctx != nullptr) fg_surfaces_free();
        GlHarness::TearDown();
    }
};

// What a generated frame must leave as it found it.
struct Snapshot {
    GlFgDrawState draw;
    GLuint hr_fbo, hr_tex, hr_rb;
    int32_t hr_alloc, pc, pq, pz, depth_clear, stencil_valid, gpu_dirty, drawing;
    GlDirtyRect pack, cpu, stale;
    uint64_t present_dirty[GL_TILE_ROWS];
    uint32_t wide_cur;
};
static_assert(std::is_trivially_copyable_v<Snapshot>);

Snapshot snap(void)
{
    Snapshot s{};
    fg_state_snapshot(&s.draw);
    s.hr_fbo = s_hr_fbo;
    s.hr_tex = s_hr_tex;
    s.hr_rb = s_hr_rb;
    s.hr_alloc = s_hr_alloc;
    s.pc = s_pc_valid;
    s.pq = s_pq_valid;
    s.pz = s_pz_valid;
    s.depth_clear = s_depth_need_clear;
    s.stencil_valid = s_stencil_valid;
    s.gpu_dirty = s_gpu_dirty;
    s.drawing = s_fg_drawing;
    s.pack = s_pack_dirty;
    s.cpu = s_cpu_dirty;
    s.stale = s_stencil_stale;
    std::memcpy(s.present_dirty, s_present_dirty, sizeof s.present_dirty);
    s.wide_cur = g_wide_cur;
    return s;
}

TEST_F(FgCompose, AGeneratedFrameTakesTheNewerPixelsAtTheSourceRowsAndPutsEverythingBack)
{
    // The fit chose the older list (at y 0) as the source: the newer frame's
    // pixels (y 256) are copied across to its rows.
    s_fg_src_older = 1;
    const GpuRenderBackend* be = gl_backend_get();
    be->set_semi_transparency(1, 2);
    be->set_mask_bits(1, 0);
    be->set_draw_area(3, 4, 300, 200);
    be->set_draw_offset(7, 9);
    s_pz_valid = 1;
    // What any target switch flushes first, so that the state compared is
    // the state drawing left.
    if (s_fb_n != 0) flush_flat_batch_impl();
    if (s_tb_n != 0) flush_tex_batch_impl();
    flush_uploads_if_any();
    if (s_pack_dirty.set) pack_flush();
    const Snapshot before = snap();
    const GLuint real_fbo = s_hr_fbo;

    ASSERT_EQ(fg_compose_show(1, 0.5f), 1);
    const Snapshot after = snap();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "renderer state as before";
    EXPECT_EQ(s_fg_reprojected_now, 0);

    const uint32_t red = gl_test_read_rgba(s_fg_hr_fbo, 10, 10, 1, 1)[0];
    EXPECT_GE(red & 0xFFu, 0xF0u) << std::hex << red;
    EXPECT_EQ(red & 0xFFFF00u, 0u) << std::hex << red;
    const uint32_t green = gl_test_read_rgba(real_fbo, 10, 10, 1, 1)[0];
    EXPECT_GE((green >> 8) & 0xFFu, 0xF0u) << "the real surface is untouched: " << std::hex << green;
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const uint32_t shown = gl_test_read_rgba(0, ww / 2, wh / 2, 1, 1)[0];
    EXPECT_GE(shown & 0xFFu, 0xF0u) << "the window shows the generated frame: " << std::hex << shown;
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(FgCompose, AWideFrameIsComposedInAWideSurfaceOfItsOwn)
{
    const GpuRenderBackend& be = GL_BACKEND;
    be.wide_configure(428, 54);
    ASSERT_NE(be.wide_set_target(0), nullptr);
    ASSERT_EQ(be.wide_clear(0, 256, 240, 0x7C00), 1);   // B's rows of the wide surface: blue
    be.wide_disable_target();
    const int32_t slot = wide_slot_of_base(0);
    ASSERT_GE(slot, 0);
    const uint32_t slot_fbo = s_wide_fbo[slot], slot_tex = s_wide_tex[slot];
    for (GlFgList* l : {&s_fg_l[0], &s_fg_l[1]}) {
        l->wide = 1;
        l->wide_w = 428;
        l->wide_off = 54;
    }
    s_fg_src_older = 1;   // composed at A's rows (y 0) from B's (y 256)
    ASSERT_EQ(fg_compose_show(1, 0.5f), 1);
    EXPECT_EQ(s_wide_fbo[slot], slot_fbo) << "the slot is the real one again";
    EXPECT_EQ(s_wide_tex[slot], slot_tex);
    ASSERT_NE(s_fg_w_fbo, 0u);
    EXPECT_EQ(s_fg_w_w, 428);
    const uint32_t margin = gl_test_read_rgba(s_fg_w_fbo, 10, 10, 1, 1)[0];   // left of the 4:3 centre
    EXPECT_GE((margin >> 16) & 0xFFu, 0xF0u) << std::hex << margin;
    EXPECT_EQ(gl_test_errors(), 0u);
    // A frame of another wide width is not composed.
    s_fg_l[1].wide_w = 400;
    EXPECT_EQ(fg_compose_show(2, 0.5f), 0);
    be.wide_configure(0, 0);
}

TEST_F(FgCompose, RowsPastTheEndOfVramAreLeftOut)
{
    // Both buffers reach past row 511: 212 rows are visible, and composing uses only those.
    s_fg_l[0].display = GlFgRect{0, 300, 320, 240};
    s_fg_l[1].display = GlFgRect{0, 300, 320, 240};
    ASSERT_EQ(fg_compose_show(1, 0.5f), 1);
    EXPECT_EQ(gl_test_errors(), 0u);
    // A source list whose visible rows differ from the newer one's is skipped.
    s_fg_src_older = 1;
    s_fg_l[0].display = GlFgRect{0, 0, 320, 240};
    EXPECT_EQ(fg_compose_show(1, 0.5f), 0);
}

TEST_F(FgCompose, TooMuchUnplacedGeometrySkipsTheSlot)
{
    fg_lists_reset();
    fg_buffers_note(kB.x, kB.y, kB.w, kB.h);
    select(kB);
    tri(kB, 5, 5, 10, 10, true, 0);
    tri(kB, 20, 20, 24, 25, false, 0);   // 3 % of the view
    fg_present_buffer(kB.x, kB.y, kB.w, kB.h);
    s_fg_pb = s_fg_newer;
    s_fg_pa = s_fg_older;
    s_fg_l[s_fg_pa].valid = 1;
    s_fg_l[s_fg_pa].display = kB;
    s_fg_reproject = 1;
    s_fg_fit = one_view_fit();
    const uint64_t skipped = s_fg_skip_unplaced.load();
    EXPECT_EQ(fg_compose_show(1, 0.5f), 0);
    EXPECT_EQ(s_fg_skip_unplaced.load(), skipped + 1);
    EXPECT_EQ(s_fg_hr_fbo, 0u) << "a skipped slot draws nothing";
}

}   // namespace
