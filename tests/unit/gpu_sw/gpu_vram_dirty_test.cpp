// gpu_vram_dirty_test.cpp - the VRAM row mask: answers while tracking is
// off, wrapping rectangles, the all-rows state, and the rows each software
// drawing, copy and transfer path marks.
#include <cstdlib>

#include "gpu_sw_test_support.h"

namespace {

using VramDirty = SwTest;

TEST_F(VramDirty, OffMeansEverythingIsDirty)
{
    // SetUp has switched tracking off. A caller that redraws only dirty rows then gets all 512, so
    // it misses no change.
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_mark_rect(0, 0, 4, 4);   // ignored
    gpu_vram_dirty_clear();                 // ignored
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirty, RectanglesWrapAndLargeOnesMarkEverything)
{
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);   // switching on marks everything
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // Rows 508 to 517 wrap to 508..511 and 0..5, ten in all. The columns play no part beyond the
    // width being nonzero.
    gpu_vram_dirty_mark_rect(7, 508, 3, 10);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 10);
    // One bit stands for each row, 64 rows to a word with the lowest row in bit 0: row 508 is 7 *
    // 64 + 60, hence word 7, bit 60.
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[0], 0x3Fu);                  // rows 0..5
    EXPECT_EQ(m[7], uint64_t{0xF} << 60);    // rows 508..511
    gpu_vram_dirty_mark_rect(0, 100, 0, 5);  // width 0: nothing
    gpu_vram_dirty_mark_rect(0, 100, 5, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 10);
    gpu_vram_dirty_mark_rect(0, 3, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    // Rows 510, 511, 0 and 1.
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    gpu_vram_dirty_mark_all();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_mask()[3], 0u);   // off clears the mask
}

TEST_F(VramDirty, DrawingMarksTheRowsItWrites)
{
    gpu_vram_dirty_set_tracking(1);
    // The order matters: the last case narrows the draw area and leaves it so, which would clip
    // the drawing cases if they ran after it. Triangles exclude their bottom row (100 to 104 marks
    // four), while a line includes both ends (0 to 7 marks eight).
    struct Case {
        const char* what;
        void (*draw)(void);
        int rows;
    } cases[] = {
        {"triangle", [] { gr_draw_flat_triangle(0, 100, 4, 100, 0, 104, 0x7FFF); }, 4},
        {"gouraud", [] { gr_draw_gouraud_triangle(0, 100, 1, 4, 100, 2, 0, 103, 3); }, 3},
        {"sprite", [] { gr_draw_flat_rect(0, 200, 5, 6, 0x7FFF); }, 6},
        {"line", [] { gr_draw_line(0, 0, 3, 7, 0x7FFF); }, 8},
        {"copy", [] { gr_copy_rect(0, 0, 0, 300, 4, 9); }, 9},
        {"pixel", [] { gr_vram_write(3, 1000, 1); }, 1},
        {"upload", [] {
             // Rows 510, 511 and 0: the upload wraps at the bottom edge.
             static const uint16_t p[6] = {1, 2, 3, 4, 5, 6};
             gr_vram_transfer_in(1022, 510, 2, 3, p);
         }, 3},
        {"fill", [] { gr_fill_rect(0, 0, 16, 2, 0x7FFF); }, 2},
        {"clipped away", [] {
             // The rectangle's rows 50 to 53 lie below the area's last row, 10.
             gr_set_draw_area(0, 0, 10, 10);
             gr_draw_flat_rect(0, 50, 4, 4, 0x7FFF);
         }, 0},
    };
    for (const auto& c : cases) {
        gpu_vram_dirty_clear();
        c.draw();
        EXPECT_EQ(gpu_vram_dirty_row_count(), c.rows) << c.what;
    }
    gpu_vram_dirty_clear();
    std::vector<uint16_t> all(1024 * 512);
    // The image is all zeros and most of VRAM already is, yet every row is marked: marking follows
    // the write, not a change of value.
    gr_vram_transfer_in(0, 0, 1024, 512, all.data());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    // Pixels protected by mask check are not written, so not marked.
    gpu_vram_dirty_clear();
    // Undoes the narrow area of the last case; otherwise clipping, not the mask check, would keep
    // the pixel unwritten. The px write that follows goes straight to the array and marks no row.
    gr_set_draw_area(0, 0, 1023, 511);
    px(700, 400) = 0x8000;
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(700, 400, 1, 1, 0x7FFF);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

TEST_F(VramDirty, VerifySwitchZeroIsOff)
{
    // The variable must be set before the first query in the process, because that answer is kept.
    // Another test asking earlier would fix the result for this one.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "0", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);   // read once and cached
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
