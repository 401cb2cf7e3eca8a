// gpu_render_test.cpp - renderer selection and the gr_ dispatch: fallback to
// software, optional slots, and what the HD texture layer is told (through
// the note slot or directly) for fills, draws, copies and uploads, with the
// texel ranges of observed draws.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "gpu_regs_test_support.h"

namespace {

class GpuRender : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_fresh_start(); }
    void TearDown() override { gpu_test_fresh_start(); }
    // The recording table (all slots, note slot included) as the given kind.
    static void use_recorder(int32_t kind)
    {
        gr_install_backend(&GR_RECORDING_BACKEND, kind);
        gr_init(gpu_get_vram());
        gr_set_draw_area(0, 0, 1023, 511);
        gr_rec_reset();
        g_test_hd_calls.clear();
    }
    static std::vector<std::string> hd_names()
    {
        std::vector<std::string> v;
        for (const auto& c : g_test_hd_calls) v.push_back(c.what);
        return v;
    }
};

TEST_F(GpuRender, UnavailableRenderersFallBackToSoftware)
{
    testing::internal::CaptureStdout();
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_backend(GR_KIND_VULKAN);
    gr_set_backend(7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "vandrosel: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n"
              "vandrosel: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), GR_KIND_SOFTWARE);
    EXPECT_STREQ(gr_active_table()->name, "software");
    EXPECT_EQ(gr_wide_supported(), 1);
    // The software table has no dither, depth, note or upload-open slot: skipped, result 0.
    gr_set_dither(1);
    EXPECT_EQ(gr_set_depth_triangle(1, 1.0f, 2.0f, 3.0f), 0);
    gr_vram_upload_set_open(1);
    EXPECT_EQ(gr_rec_count(), 0u);
}

TEST_F(GpuRender, TableHasEverySlotInOrder)
{
    const auto* slots = reinterpret_cast<void* const*>(&GR_RECORDING_BACKEND.init);
    for (int i = 0; i < GR_SLOT_COUNT; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
    static_assert(sizeof(GpuRenderBackend) == sizeof(void*) * (1 + GR_SLOT_COUNT), "name + 44 slots");
    // Forwarding keeps the argument order.
    use_recorder(GR_KIND_SOFTWARE);
    gr_draw_shaded_textured_triangle(1, 2, 3, 4, 0x112233, 5, 6, 7, 8, 0x445566, 9, 10, 11, 12, 0x778899, 16, 500,
                                     0x1FF, 1);
    const GrRecordedCall* c = gr_rec_last_slot(18);
    ASSERT_NE(c, nullptr);
    const int32_t want[] = {1, 2, 3, 4, 0x112233, 5, 6, 7, 8, 0x445566, 9, 10, 11, 12, 0x778899, 16, 500, 0x1FF, 1};
    ASSERT_EQ(c->argc, 19);
    for (int i = 0; i < 19; i++) EXPECT_EQ(c->a[i], want[i]) << "argument " << i;
}

TEST_F(GpuRender, HdNotesThroughTheNoteSlot)
{
    use_recorder(GR_KIND_SOFTWARE);
    g_test_hd_active = 1;
    gr_set_draw_area(10, 10, 100, 100);
    gr_fill_rect(0, 0, 16, 8, 0x7FFF);        // fills: neither offset nor clipping
    const GrRecordedCall* n = gr_rec_last_slot(42);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->a[0], GR_HD_NOTE_INVALIDATE);
    EXPECT_EQ(n->a[1], 0);
    EXPECT_EQ(n->a[3], 16);

    gr_rec_reset();
    gr_draw_flat_rect(50, 50, 0, 10, 0);     // drawn, but nothing to invalidate
    gr_draw_flat_rect(50, 50, 10, 0, 0);
    EXPECT_EQ(gr_rec_count_slot(19), 2u);
    EXPECT_EQ(gr_rec_count_slot(42), 0u);

    gr_draw_flat_triangle(0, 0, 200, 20, 50, 300, 0);   // clipped to the draw area
    n = gr_rec_last_slot(42);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->a[1], 10);
    EXPECT_EQ(n->a[2], 10);
    EXPECT_EQ(n->a[3], 91);
    EXPECT_EQ(n->a[4], 91);
    gr_rec_reset();
    gr_draw_line(200, 200, 300, 300, 0);     // wholly outside: no note
    EXPECT_EQ(gr_rec_count_slot(42), 0u);

    gr_rec_reset();
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    ASSERT_EQ(gr_rec_count(), 3u);
    EXPECT_EQ(gr_rec_at(0)->slot, 42);
    EXPECT_EQ(gr_rec_at(0)->a[0], GR_HD_NOTE_COPY_BEGIN);
    EXPECT_EQ(gr_rec_at(0)->a[1], 3);   // destination first
    EXPECT_EQ(gr_rec_at(0)->a[5], 1);
    EXPECT_EQ(gr_rec_at(1)->slot, 14);
    EXPECT_EQ(gr_rec_at(2)->a[0], GR_HD_NOTE_COPY_END);

    gr_rec_reset();
    const uint16_t px[4] = {1, 2, 3, 4};
    gr_vram_upload_begin(8, 8, 2, 2);
    gr_vram_upload_commit(8, 8, 2, 2, px);
    const int32_t slots[] = {43, 42, 28, 42, 43};
    ASSERT_EQ(gr_rec_count(), 5u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(gr_rec_at(i)->slot, slots[i]) << i;
    EXPECT_EQ(gr_rec_at(0)->a[0], 1);
    EXPECT_EQ(gr_rec_at(1)->a[0], GR_HD_NOTE_UPLOAD_BEGIN);
    EXPECT_EQ(gr_rec_at(3)->a[0], GR_HD_NOTE_UPLOAD_LANDED);
    EXPECT_EQ(gr_rec_at(4)->a[0], 0);
    EXPECT_EQ(gpu_get_vram()[9 * 1024 + 9], 4);
    EXPECT_TRUE(g_test_hd_calls.empty());   // the note slot takes precedence
}

TEST_F(GpuRender, HdDirectCallsWithoutNoteSlot)
{
    g_test_hd_active = 1;
    g_test_hd_calls.clear();
    const uint16_t px[1] = {9};
    gr_vram_write(3, 4, 1);
    gr_copy_rect(0, 0, 16, 16, 4, 4);
    gr_vram_transfer_in(5, 5, 1, 1, px);
    gr_vram_upload_begin(6, 6, 1, 1);
    EXPECT_EQ(hd_names(), (std::vector<std::string>{"invalidate", "begin_copy", "end_copy", "track_upload",
                                                      "begin_upload"}));
    EXPECT_EQ(g_test_hd_calls[3].ptr, px);
    g_test_hd_active = 0;
    g_test_hd_calls.clear();
    gr_vram_write(3, 4, 1);
    gr_fill_rect(0, 0, 4, 4, 0);
    EXPECT_TRUE(g_test_hd_calls.empty());
}

TEST_F(GpuRender, RectangleObservationRanges)
{
    g_test_hd_dump = 1;
    struct Case {
        int32_t u0, u1, lo, hi;
    };
    const Case cases[] = {{10, 20, 10, 19}, {20, 10, 11, 20}, {250, 260, 0, 255}, {7, 7, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u0 << ".." << c.u1);
        g_test_hd_calls.clear();
        gr_draw_textured_rect_scaled(0, 0, 8, 8, c.u0, 0, c.u1, 4, 32, 480, 0x12);
        ASSERT_EQ(g_test_hd_calls.size(), 1u);
        const HdCall& o = g_test_hd_calls[0];
        EXPECT_EQ(o.what, "observe");
        EXPECT_EQ(o.uv.u_min, c.lo);
        EXPECT_EQ(o.uv.u_max, c.hi);
        EXPECT_EQ(o.uv.v_min, 0);
        EXPECT_EQ(o.uv.v_max, 3);
        EXPECT_EQ(o.a[0], 0x12);
        EXPECT_EQ(o.a[1], 32);
        EXPECT_EQ(o.a[2], 480);
    }
    // The shadow values ride along.
    gr_set_semi_transparency(1, 2);
    gr_set_texture_window(0x1234);
    g_test_hd_calls.clear();
    gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, 0);
    ASSERT_EQ(g_test_hd_calls.size(), 1u);
    EXPECT_EQ(g_test_hd_calls[0].a[3], 0x1234);
    EXPECT_EQ(g_test_hd_calls[0].a[4], 1);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 15);

    // Under OpenGL no observation is made here.
    use_recorder(GR_KIND_OPENGL);
    gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, 0);
    EXPECT_TRUE(g_test_hd_calls.empty());
}

TEST_F(GpuRender, TriangleObservationEdgeAdjustment)
{
    g_test_hd_dump = 1;
    // u grows only along x on a forward triangle: the largest u is never sampled.
    g_test_hd_calls.clear();
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    ASSERT_EQ(g_test_hd_calls.size(), 1u);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 15);
    EXPECT_EQ(g_test_hd_calls[0].uv.v_max, 15);
    // u varies along both axes: full range.
    g_test_hd_calls.clear();
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 8, 0, 16, 8, 16, 0, 0, 0);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 16);
    EXPECT_EQ(g_test_hd_calls[0].uv.v_max, 16);
    // Reversed winding: the smallest u is the one left out.
    g_test_hd_calls.clear();
    gr_draw_textured_triangle(0, 0, 16, 0, 16, 0, 0, 0, 0, 16, 16, 16, 0, 0, 0);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_min, 1);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 16);
    // Perspective with all weights positive: no adjustment, for that triangle only.
    g_test_hd_calls.clear();
    gr_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 16);
    EXPECT_EQ(g_test_hd_calls[1].uv.u_max, 15);
    // A non-positive weight leaves the adjustment on.
    g_test_hd_calls.clear();
    gr_set_perspective_triangle(1, 1.0f, 0.0f, 3.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_EQ(g_test_hd_calls[0].uv.u_max, 15);
}

TEST_F(GpuRender, VulkanSyncsCpuVramAroundObservationAndCopy)
{
    use_recorder(GR_KIND_VULKAN);
    g_test_hd_active = 1;
    g_test_hd_dump = 1;
    // The observation reads pixel (0, 0) through the backend first.
    gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    ASSERT_GE(gr_rec_count(), 2u);
    EXPECT_EQ(gr_rec_at(0)->slot, 27);
    EXPECT_EQ(gr_rec_at(0)->a[0], 0);
    EXPECT_EQ(gr_rec_at(1)->slot, 20);
}

}  // namespace
