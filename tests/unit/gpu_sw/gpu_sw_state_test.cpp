// gpu_sw_state_test.cpp - the software rasteriser's set-up slots: the table
// shape, scale clamping and the scaled buffer, the texture filter under
// faithful authority, the one-shot perspective set-up and its counter, draw
// area clamping, and the mask bits.
#include <cstring>

#include "gpu_sw_test_support.h"

namespace {

using SwState = SwTest;

TEST_F(SwState, TableIsSoftwareWithOnlyTheUnusedSlotsEmpty)
{
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(SW_BACKEND.set_dither, nullptr);
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND.init);
    int present = 0;
    for (int i = 0; i < GR_SLOT_COUNT; ++i) present += slots[i] != nullptr;
    EXPECT_EQ(present, GR_SLOT_COUNT - 4);
    EXPECT_EQ(gr_active_table(), &SW_BACKEND);
}

TEST_F(SwState, ScaleIsClampedAndTheScaledBufferStartsEmpty)
{
    struct Case { int32_t ask, got; } cases[] = {{0, 1}, {-3, 1}, {9, 4}, {2, 2}, {1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(gr_set_scale(c.ask), c.got) << c.ask;
        EXPECT_EQ(gr_scale(), c.got);
    }
    // VRAM holds pixels; a new scaled buffer does not see them until a full upload.
    std::vector<uint16_t> img(1024 * 512);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
    img[5 * 1024 + 7] = 0x7FFF;
    std::memcpy(sw_test_vram(), img.data(), img.size() * 2);
    gr_set_scale(2);
    for (uint32_t p : hires(7, 5, 1, 1)) EXPECT_EQ(p, 0xFF000000u);
    gr_vram_transfer_in(0, 0, 1024, 512, img.data());
    for (uint32_t p : hires(7, 5, 1, 1)) EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST_F(SwState, FilterRequestSurvivesFaithfulAuthority)
{
    sw_set_faithful_authority(1);
    EXPECT_EQ(gr_set_texture_filter(1), 0);
    EXPECT_EQ(gr_texture_filter(), 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(gr_texture_filter(), 1);
    sw_set_faithful_authority(1);
    EXPECT_EQ(gr_texture_filter(), 0);
    EXPECT_EQ(sw_faithful_authority(), 1);
    sw_set_faithful_authority(0);
    gr_set_texture_filter(0);
    EXPECT_EQ(gr_texture_filter(), 0);
}

TEST_F(SwState, PerspectiveSetUpNeedsThreePositiveWeights)
{
    const uint32_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    sw_set_faithful_authority(1);
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);   // counted, not used
    EXPECT_EQ(sw_perspective_triangle_count(), before + 2);
    sw_set_perspective_triangle(0, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 2);
}

TEST_F(SwState, DrawAreaIsClampedNotReordered)
{
    gr_set_draw_area(-5, 600, 2000, -1);
    int32_t l, t, r, b;
    gr_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 511);
    EXPECT_EQ(r, 1023);
    EXPECT_EQ(b, 0);
    gr_draw_flat_rect(0, 0, 1024, 512, 0x7FFF);
    gr_draw_flat_triangle(0, 0, 1000, 0, 0, 500, 0x7FFF);
    gr_draw_line(0, 0, 1023, 511, 0x7FFF);
    for (int i = 0; i < 1024 * 512; ++i) ASSERT_EQ(sw_test_vram()[i], 0) << i;
    // GP1 00 calls init again: the draw area returns to the whole of VRAM.
    gr_init(sw_test_vram());
    gr_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 1023);
    EXPECT_EQ(b, 511);
}

TEST_F(SwState, MaskSetForcesBitFifteenAndMaskCheckOnlyTests)
{
    px(1, 0) = 0x8000 | rgb(3, 3, 3);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(0, 0, 2, 1, rgb(5, 0, 0));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb(5, 0, 0));
    EXPECT_EQ(px(1, 0), 0x8000 | rgb(5, 0, 0));   // no test without check
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(0, 1, 2, 1, rgb(6, 0, 0));
    px(1, 1) = 0x8000;
    gr_draw_flat_rect(0, 1, 2, 1, rgb(7, 0, 0));
    EXPECT_EQ(px(0, 1), rgb(7, 0, 0));   // not forced
    EXPECT_EQ(px(1, 1), 0x8000);         // protected
}

}  // namespace
