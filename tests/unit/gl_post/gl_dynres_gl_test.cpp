// The live scale switch on llvmpipe: refusals, deferral, the rectangles
// carried at full detail, a failing allocation on the way down, the stencil
// rebuild, the return to the ceiling and packed VRAM across 4x -> 2x -> 4x.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu/gpu.h"

namespace {

// A 320 x 240 display at (0, 0).
void show_display(void)
{
    gpu_write_gp1(0x03000000);                              // display on
    gpu_write_gp1(0x05000000);                              // display start (0, 0)
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);    // 320 pixels
    gpu_write_gp1(0x07000000 | (0x100u << 10) | 0x010u);    // 240 lines
    gpu_write_gp1(0x08000001);                              // 320 wide, 15-bit
}

std::vector<uint16_t> pattern(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    for (uint16_t& px : v) px = static_cast<uint16_t>(rng());
    return v;
}

std::vector<uint16_t> packed_vram(void)
{
    s_pack_dirty = GlDirtyRect{0, 0, 1023, 511, 1};
    pack_flush();
    return gl_test_read_r16ui(s_raw_fbo, 0, 0, 1024, 512);
}

GlDynresStats stats(void)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    return st;
}

PFNGLRENDERBUFFERSTORAGEPROC s_real_storage;
int32_t s_fail_width;   // a depth-stencil storage request of this width fails
void APIENTRY failing_storage(GLenum target, GLenum format, GLsizei w, GLsizei h)
{
    s_real_storage(target, w == s_fail_width ? 0x1234u : format, w, h);   // no format: GL_INVALID_ENUM
}

struct GlDynres : GlHarness {
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped()) return;
        dyn_stats_reset();
        s_dyn_on = 1;
        unsetenv("PSX_DYNRES_TIMING");
    }
    void TearDown() override
    {
        if (s_real_storage != nullptr) p_glRenderbufferStorage = s_real_storage;
        s_real_storage = nullptr;
        s_dyn_on = 0;
        s_pass_active = 0;
        GlHarness::TearDown();
    }
    void up(int32_t scale)
    {
        ASSERT_EQ(bring_up(scale), 1);
        ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), scale);
        show_display();
    }
};

}  // namespace

TEST_F(GlDynres, BringUpSetsTheCeilingAndSwitchesRefuseOrDefer)
{
    up(4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);   // the current scale
    EXPECT_EQ(stats().steps, 0u);
    s_pass_active = 1;
    EXPECT_EQ(dyn_apply(2), 0);
    EXPECT_EQ(stats().deferred, 1u);
    EXPECT_EQ(stats().pending, 2);
    EXPECT_EQ(s_hr_scale, 4);
    s_pass_active = 0;
    dyn_apply_pending();   // the first safe point after the pass
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(stats().pending, 0);
    EXPECT_EQ(stats().steps, 1u);
    // No ceiling: refused and counted.
    s_alloc_scale = 0;
    EXPECT_EQ(dyn_apply(3), 0);
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, RectanglesCarriedAtFullDetail)
{
    up(4);
    const struct {
        const char* why;
        int32_t     display_off;
        int32_t     x1, y1, x2, y2;   // the drawing area
        uint32_t    want;
    } cases[] = {{"drawing area inside the display", 0, 10, 10, 100, 100, 1},
                 {"drawing area beside the display", 0, 400, 0, 719, 239, 2},
                 {"display off, empty area", 1, 5, 5, 4, 4, 0}};
    int32_t to = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        gpu_write_gp1(c.display_off ? 0x03000001 : 0x03000000);
        s_area_x1 = c.x1;
        s_area_y1 = c.y1;
        s_area_x2 = c.x2;
        s_area_y2 = c.y2;
        ASSERT_EQ(dyn_apply(to), 1);
        EXPECT_EQ(stats().last_rect_count, c.want);
        to = to == 2 ? 4 : 2;
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, DetailSurvivesInsideTheDisplayOnly)
{
    // A 2 x 2 texel pattern inside one 4x block of the display survives
    // 4x -> 2x at half detail; the same pattern outside both rectangles
    // comes back as its block's top-left texel.
    up(4);
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = s_area_y2 = -1;   // empty
    const uint32_t px[16] = {0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FF00u, 0xFF0000FFu, 0xFF0000FFu,
                             0xFF00FF00u, 0xFF00FF00u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                             0xFFFF0000u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    flush_uploads_if_any();   // bring-up's queued VRAM first, so it does not land over the pattern
    gl_test_write_rgba(s_hr_tex, 40, 40, 4, 4, px);     // VRAM (10, 10): inside the display
    gl_test_write_rgba(s_hr_tex, 2000, 40, 4, 4, px);   // VRAM (500, 10): outside
    ASSERT_EQ(dyn_apply(2), 1);
    const std::vector<uint32_t> in = gl_test_read_rgba(s_hr_fbo, 20, 20, 2, 2);
    EXPECT_EQ(in, (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}));
    const std::vector<uint32_t> out = gl_test_read_rgba(s_hr_fbo, 1000, 20, 2, 2);
    EXPECT_EQ(out, std::vector<uint32_t>(4, 0xFF0000FFu));
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, FailingSmallerAllocationKeepsTheLargerSurface)
{
    up(4);
    s_real_storage = p_glRenderbufferStorage;
    s_fail_width = 2048;
    p_glRenderbufferStorage = failing_storage;
    ASSERT_EQ(dyn_apply(2), 1);
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(s_hr_alloc, 4);
    GlScaleInfo info{};
    gl_renderer_scale_info(&info);
    EXPECT_EQ(info.surface_w, 4096);
    EXPECT_EQ(info.hr_scale, 2);
    EXPECT_EQ(stats().hr_reallocs, 0u);
    // On the way up a failing allocation refuses and changes nothing.
    s_fail_width = 3072;
    testing::internal::CaptureStdout();
    s_alloc_scale = 4;
    EXPECT_EQ(dyn_apply(3), 1);   // the 4x surface is large enough for 3x
    s_alloc_scale = 6;
    s_fail_width = 6144;
    EXPECT_EQ(dyn_apply(6), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: dynamic resolution 3x -> 6x refused (the surface could not be allocated)\n");
    EXPECT_EQ(s_hr_scale, 3);
    gl_drain_errors();
}

TEST_F(GlDynres, StencilRebuiltBeforeTheNextMaskedDraw)
{
    up(4);
    s_mask_check = 1;
    ASSERT_EQ(dyn_apply(2), 1);
    EXPECT_EQ(s_stencil_valid, 1);   // rebuilt at once with mask checking on
    s_mask_check = 0;
    ASSERT_EQ(dyn_apply(4), 1);
    EXPECT_EQ(s_stencil_valid, 0);
    EXPECT_EQ(s_stencil_stale.set, 1);
    EXPECT_EQ(s_stencil_stale.x1, 1023);
    EXPECT_EQ(s_stencil_stale.y1, 511);
    glb_set_mask_bits(0, 1);         // the next masked draw makes it trustworthy first
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, OffReturnsToTheCeilingAfterTheNextPresent)
{
    up(6);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 6);
    EXPECT_EQ(s_hr_scale, 2);        // not before the present
    dyn_apply_pending();             // what the present's owner runs right after it
    EXPECT_EQ(s_hr_scale, 6);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, PackedVramIdenticalAcrossFourToTwoToFour)
{
    up(4);
    const std::vector<uint16_t> img = pattern(1024, 512, 7);
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, img.data());
    flush_uploads_if_any();
    const std::vector<uint16_t> before = packed_vram();
    ASSERT_EQ(dyn_apply(2), 1);
    ASSERT_EQ(dyn_apply(4), 1);
    EXPECT_EQ(packed_vram(), before);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, LiveScaleChange)
{
    up(2);
    s_dyn_on = 0;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    EXPECT_EQ(s_hr_scale, 3);
    EXPECT_EQ(s_req_scale, 3);
    s_pass_active = 1;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlDynres, TimingLine)
{
    setenv("PSX_DYNRES_TIMING", "1", 1);
    up(4);
    testing::internal::CaptureStdout();
    ASSERT_EQ(dyn_apply(2), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("vandrosel: dynamic resolution 4x -> 2x in ", 0), 0u) << out;
    EXPECT_NE(out.find("(drain "), std::string::npos);
    unsetenv("PSX_DYNRES_TIMING");
}

namespace {

// A pixel of the wide slot that widens base 0, native (x, y), at the scale
// the slot is drawn at now.
uint32_t wide_pixel(int32_t x, int32_t y)
{
    const int32_t slot = wide_slot_of_base(0), s = s_hr_scale;
    if (slot < 0) return 0;
    return gl_test_read_rgba(s_wide_fbo[slot], x * s + s / 2, y * s + s / 2, 1, 1)[0];
}
bool reddish(uint32_t rgba) { return (rgba & 0xFF) > 200 && ((rgba >> 8) & 0xFF) < 16 && ((rgba >> 16) & 0xFF) < 16; }

}  // namespace

// The wide surfaces follow the switch: reallocated at the new scale with
// their margins carried, dropped when a larger one cannot be had, rescaled in
// place when the old allocation is large enough; the stencil marked stale.
TEST_F(GlDynres, WideSurfacesFollowTheScale)
{
    constexpr int32_t kWideW = 428, kOff = 54;
    up(4);
    const GpuRenderBackend& b = GL_BACKEND;
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    b.draw_flat_rect(-40, 0, 20, 8, 0x001F);   // red in the left margin
    flush_batches(1);
    hiw_flush_queue();
    const int32_t slot = wide_slot_of_base(0);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(reddish(wide_pixel(kOff - 35, 3))) << std::hex << wide_pixel(kOff - 35, 3);

    // Down to 2x: a new surface at 2x, the margin carried, the target kept.
    ASSERT_EQ(dyn_apply(2), 1);
    EXPECT_EQ(s_wide_as[slot], 2);
    EXPECT_EQ(stats().wide_reallocs, 1u);
    EXPECT_EQ(g_wide_cur, s_wide_fbo[slot]);
    EXPECT_TRUE(reddish(wide_pixel(kOff - 35, 3)));
    EXPECT_EQ(s_wst_x1[slot], kWideW) << "the whole stencil stale";

    // Back up to 4x while a 4x wide surface cannot be had: the slot is dropped.
    s_real_storage = p_glRenderbufferStorage;
    s_fail_width = kWideW * 4;
    p_glRenderbufferStorage = failing_storage;
    ASSERT_EQ(dyn_apply(4), 1);
    EXPECT_EQ(s_wide_base[slot], -1);
    EXPECT_EQ(s_wide_fbo[slot], 0u);
    EXPECT_EQ(g_wide_cur, 0u);
    p_glRenderbufferStorage = s_real_storage;

    // A fresh 4x surface, then down to 2x with no 2x surface to be had: the
    // 4x allocation is rescaled in place and keeps the margin.
    b.wide_set_target(0);
    b.draw_flat_rect(-40, 0, 20, 8, 0x001F);
    flush_batches(1);
    hiw_flush_queue();
    const int32_t again = wide_slot_of_base(0);
    ASSERT_GE(again, 0);
    s_fail_width = kWideW * 2;
    p_glRenderbufferStorage = failing_storage;
    ASSERT_EQ(dyn_apply(2), 1);
    EXPECT_EQ(s_wide_as[again], 4);
    EXPECT_TRUE(reddish(wide_pixel(kOff - 35, 3)));
    gl_drain_errors();
}
