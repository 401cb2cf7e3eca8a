// The GP0 port: CPU-to-VRAM streams (odd sizes, the whole of VRAM, the mask
// bits), VRAM-to-CPU set-up, polyline terminators and oversized segments,
// the source address latch and the execution phase.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "gpu_gp0_test_support.h"
#include "psx_interrupts.h"

namespace {

uint16_t& vram_at(uint32_t x, uint32_t y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }

}  // namespace

TEST(Gp0Upload, ThreeByThreeTakesFiveWordsAndDropsTheLastHighHalf)
{
    gp0_test_fresh();
    gp0_send({0xA0000000u, (100u << 16) | 100u, (3u << 16) | 3u});
    ASSERT_EQ(g_gpu.gp0_state, 2u);
    EXPECT_EQ(g_gpu.vram_write_remaining, 5u);
    for (uint32_t i = 0; i < 4; i++) {
        gp0_send({((2 * i + 2) << 16) | (2 * i + 1)});
        EXPECT_EQ(g_gpu.gp0_state, 2u) << "stream ended after word " << i + 1;
    }
    gp0_send({0x7777u << 16 | 9u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    for (uint32_t p = 0; p < 9; p++) EXPECT_EQ(vram_at(100 + p % 3, 100 + p / 3), p + 1) << "pixel " << p;
    EXPECT_EQ(vram_at(100, 103), 0u);   // the dropped high half landed nowhere
    EXPECT_EQ(vram_at(103, 102), 0u);
    const GrRecordedCall* in = gr_rec_last_slot(SLOT_TRANSFER_IN);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->a[0], 100);
    EXPECT_EQ(in->a[1], 100);
    EXPECT_EQ(in->a[2], 3);
    EXPECT_EQ(in->a[3], 3);
    gp0_send({0xE1000000u});   // the port takes commands again
    EXPECT_EQ(gr_rec_count_slot(SLOT_DITHER), 1u);
}

TEST(Gp0Upload, SizeFieldsZeroStreamTheWholeVram)
{
    gp0_test_fresh();
    gp0_send({0xA0000000u, 0u, 0u});
    EXPECT_EQ(g_gpu.vram_write_w, 1024u);
    EXPECT_EQ(g_gpu.vram_write_h, 512u);
    ASSERT_EQ(g_gpu.vram_write_remaining, 262144u);
    for (uint32_t i = 0; i < 262143; i++) gpu_write_gp0(0x80018001u);
    EXPECT_EQ(g_gpu.gp0_state, 2u);
    gpu_write_gp0(0x00020001u);
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(vram_at(0, 0), 0x8001u);
    EXPECT_EQ(vram_at(1022, 511), 1u);
    EXPECT_EQ(vram_at(1023, 511), 2u);
    const GrRecordedCall* in = gr_rec_last_slot(SLOT_TRANSFER_IN);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->a[2], 1024);
    EXPECT_EQ(in->a[3], 512);
}

TEST(Gp0Upload, WrapsAtTheVramEdges)
{
    gp0_test_fresh();
    gp0_send({0xA0000000u, (511u << 16) | 1023u, (2u << 16) | 2u, 0x00020001u, 0x00040003u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(vram_at(1023, 511), 1u);
    EXPECT_EQ(vram_at(0, 511), 2u);
    EXPECT_EQ(vram_at(1023, 0), 3u);
    EXPECT_EQ(vram_at(0, 0), 4u);
}

TEST(Gp0Upload, MaskBitsProtectAndForce)
{
    gp0_test_fresh();
    vram_at(11, 10) = 0x8123;   // protected
    vram_at(12, 10) = 0x0456;   // not protected
    gp0_send({0xE6000002u});    // check mask
    gp0_send({0xA0000000u, (10u << 16) | 10u, (1u << 16) | 4u, 0x11111111u, 0x22222222u});
    EXPECT_EQ(vram_at(10, 10), 0x1111u);
    EXPECT_EQ(vram_at(11, 10), 0x8123u);
    EXPECT_EQ(vram_at(12, 10), 0x2222u);
    EXPECT_EQ(vram_at(13, 10), 0x2222u);
    // The committed rectangle carries what survived (the recorder writes it back).
    EXPECT_EQ(gr_rec_count_slot(SLOT_TRANSFER_IN), 1u);

    gp0_send({0xE6000001u});    // force mask, no check
    gp0_send({0xA0000000u, (10u << 16) | 10u, (1u << 16) | 2u, 0x00050004u});
    EXPECT_EQ(vram_at(10, 10), 0x8004u);
    EXPECT_EQ(vram_at(11, 10), 0x8005u);
    EXPECT_EQ(g_gpu.set_mask_bit, 1u);
    EXPECT_EQ(g_gpu.check_mask_bit, 0u);
    const GrRecordedCall* m = gr_rec_last_slot(SLOT_MASK);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->a[0], 1);
    EXPECT_EQ(m->a[1], 0);
}

TEST(Gp0Readback, C0ArmsGpureadWithoutLeavingIdle)
{
    gp0_test_fresh();
    gp0_send({0xC0000000u, (5u << 16) | 7u, 0u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(g_gpu.vram_read_active, 1u);
    EXPECT_EQ(g_gpu.vram_read_x, 7u);
    EXPECT_EQ(g_gpu.vram_read_y, 5u);
    EXPECT_EQ(g_gpu.vram_read_w, 1024u);
    EXPECT_EQ(g_gpu.vram_read_h, 512u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
}

TEST(Gp0Polyline, TerminatorEndsOnlyAfterTwoVertices)
{
    gp0_test_fresh();
    // 48: A, B, terminator: one segment, then idle.
    gp0_send({0x48FFFFFFu, (10u << 16) | 10u, (20u << 16) | 30u, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    ASSERT_EQ(gr_rec_count_slot(SLOT_LINE), 1u);
    const GrRecordedCall* l = gr_rec_last_slot(SLOT_LINE);
    EXPECT_EQ(l->a[0], 10);
    EXPECT_EQ(l->a[1], 10);
    EXPECT_EQ(l->a[2], 30);
    EXPECT_EQ(l->a[3], 20);
    EXPECT_EQ(l->a[4], 0x7FFF);

    // A terminator as the first vertex word is a vertex (x = y = 0x555 sign-extended).
    gp0_test_fresh();
    gp0_send({0x48000000u, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 3u);
    EXPECT_EQ(g_gpu.polyline_prev_x, -683);
    EXPECT_EQ(g_gpu.polyline_prev_y, -683);
    gp0_send({0x05A805A8u /* (-600, -600) */, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(gr_rec_count_slot(SLOT_LINE), 1u);
}

TEST(Gp0Polyline, ShadedTerminatorOnlyInAColourSlot)
{
    gp0_test_fresh();
    gp0_send({0x580000F8u, (1u << 16) | 1u, 0x0000F800u, (2u << 16) | 9u, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    ASSERT_EQ(gr_rec_count_slot(SLOT_SHADED_LINE), 1u);
    const GrRecordedCall* l = gr_rec_last_slot(SLOT_SHADED_LINE);
    EXPECT_EQ(l->a[2], 0x001F);        // first colour: red
    EXPECT_EQ(l->a[5], 0x001F << 5);   // second colour: green
    EXPECT_EQ(l->a[3], 9);
    EXPECT_EQ(l->a[4], 2);

    // In the first vertex slot and in a later vertex slot the terminator is a vertex.
    gp0_test_fresh();
    gp0_send({0x58000000u, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 4u);
    gp0_send({0x00FFFFFFu, 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 4u);
    EXPECT_EQ(gr_rec_count_slot(SLOT_SHADED_LINE), 1u);
    gp0_send({0x55555555u});   // now in a colour slot after a segment: ends
    EXPECT_EQ(g_gpu.gp0_state, 0u);
}

TEST(Gp0Polyline, OversizedSegmentIsSkippedButMovesThePen)
{
    gp0_test_fresh();
    gp0_send({0x48000000u, 0x00000400u /* x -1024 */, 0x000003FFu /* x 1023 */, 0x000003E8u /* x 1000 */});
    ASSERT_EQ(gr_rec_count_slot(SLOT_LINE), 1u);
    const GrRecordedCall* l = gr_rec_last_slot(SLOT_LINE);
    EXPECT_EQ(l->a[0], 1023);
    EXPECT_EQ(l->a[2], 1000);
    // Polyline starts count as draws and by opcode; the draw offset applies to vertices.
    gp0_test_fresh();
    gp0_send({0xE5000000u | (5u << 11) | 3u, 0x48000000u, 0u, (1u << 16) | 1u, 0x50005000u});
    l = gr_rec_last_slot(SLOT_LINE);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->a[0], 3);
    EXPECT_EQ(l->a[1], 5);
    EXPECT_EQ(l->a[2], 4);
    EXPECT_EQ(l->a[3], 6);
}

TEST(Gp0Port, LatchesTheSourceOfTheCommandWordAndRestoresThePhase)
{
    gp0_test_fresh();
    g_exec_phase = 3;
    gp0_send_from(0x80012340u, {0x20FFFFFFu, 0u, 10u, 10u << 16});
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
    EXPECT_EQ(g_exec_phase, 3u);
    const uint64_t words = gpu_get_gp0_count();
    gp0_send({0u, 0u});
    EXPECT_EQ(gpu_get_gp0_count(), words + 2);
    g_exec_phase = 0;
}
