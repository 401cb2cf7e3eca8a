// The DMA snapshot section: its layout, round trips in the middle of a
// delayed completion and of a linked-list walk, and payloads refused with
// nothing changed.
#include "dma_test_util.h"

#include <cstring>

using namespace dmatest;

namespace {

using Snap = std::vector<uint8_t>;

// Sizes the buffer from the module's constant; whole payloads are compared byte for byte, so a
// field missing from the restore shows up as an inequality.
Snap take()
{
    Snap s(DMA_SNAPSHOT_BYTES);
    dma_snapshot_write(s.data());
    return s;
}

// Copies through memcpy because some fields sit at odd offsets, such as 227, where a direct 32-bit
// load would be misaligned.
uint32_t u32_at(const Snap& s, size_t off)
{
    uint32_t v;
    std::memcpy(&v, s.data() + off, 4);
    return v;
}

class DmaSnapshotTest : public DmaTest {};

TEST_F(DmaSnapshotTest, LayoutOfThePayload)
{
    EXPECT_EQ(dma_snapshot_bytes(), 253u);
    enable_all();
    dma_write(MADR(6), 0x11223344);
    dma_write(BCR(6), 0x55667788);
    // Bit 15 forces the master flag, bit 31, in a DICR read; the payload must hold the word
    // without that derived bit.
    dma_write(DMA_REG_DICR, 0x00008000);
    start(4, 0x8000, 0x00010002, kFromRam | kBlock);   // delayed completion of 96 cycles
    const Snap s = take();
    EXPECT_EQ(u32_at(s, 72), 0x11223344u);   // channel 6 MADR
    EXPECT_EQ(u32_at(s, 76), 0x55667788u);
    EXPECT_EQ(u32_at(s, 84), 0x0FFFFFFFu);   // DPCR
    EXPECT_EQ(u32_at(s, 88), 0x00008000u);   // DICR as stored
    // Completion records take 9 bytes per channel, a flag and two words, so channel 4 starts at
    // 190 + 36 = 226 and channel 6 ends at 253.
    EXPECT_EQ(s[190 + 4 * 9], 1u);           // channel 4's delayed completion
    EXPECT_EQ(u32_at(s, 190 + 4 * 9 + 1), 2u);
    EXPECT_EQ(u32_at(s, 190 + 4 * 9 + 5), 96u);
}

TEST_F(DmaSnapshotTest, RoundTripInTheMiddleOfAnSpuCompletion)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00900000);
    start(4, 0x8000, 0x00010100, kFromRam | kBlock);   // 12,288 cycles
    dma_advance(5000);
    const Snap s = take();
    // 5000 + 7288 = 12,288, so the uninterrupted run finishes here and gives the timing the
    // restored one must match.
    dma_advance(7288);
    ASSERT_TRUE(irq3());

    // Wipes the controller so that what follows can come only from the payload; the interrupt bit
    // left by the first run is cleared by hand.
    dma_init();
    i_stat = 0;
    ASSERT_TRUE(dma_snapshot_read(s.data(), static_cast<uint32_t>(s.size())));
    EXPECT_EQ(take(), s);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 7288u);
    dma_advance(7287);
    EXPECT_FALSE(irq3());
    dma_advance(1);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(chcr(4) & kStart, 0u);
}

TEST_F(DmaSnapshotTest, RoundTripInTheMiddleOfAWalkDeliversTheSameWords)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00840000);
    core_poke(0x400, 0x03000500);
    core_poke(0x404, 0xA0);
    core_poke(0x408, 0xA1);
    core_poke(0x40C, 0xA2);
    core_poke(0x500, 0x00000600);
    core_poke(0x600, 0x02FFFFFF);
    core_poke(0x604, 0xB0);
    core_poke(0x608, 0xB1);
    g_psx_guest_time_frozen = 1;   // no CPU hold: the walk follows dma_advance
    start(2, 0x400, 0, kFromRam | kList);
    // One cycle for the header and two for 0xA0 and 0xA1, which leaves 0xA2, 0xB0 and 0xB1 to
    // deliver after the snapshot.
    dma_advance(3);
    const Snap s = take();
    fakes().gp0.clear();
    for (int i = 0; i < 20; ++i) dma_advance(1);
    const auto first = fakes().gp0;
    ASSERT_FALSE(dma_gpu_linked_list_active());
    ASSERT_TRUE(irq3());
    ASSERT_EQ(first.size(), 3u);

    i_stat = 0;
    const int ws_begin = fakes().ws_begin;
    ASSERT_TRUE(dma_snapshot_read(s.data(), static_cast<uint32_t>(s.size())));
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(fakes().ws_begin, ws_begin + 1) << "the widescreen hooks are re-armed";
    ASSERT_FALSE(fakes().ws_rank.empty());
    // The rank is still -1 because only a node with words has begun, and no empty slot has been
    // passed.
    EXPECT_EQ(fakes().ws_rank.back(), -1);
    fakes().gp0.clear();
    for (int i = 0; i < 20; ++i) dma_advance(1);
    EXPECT_EQ(fakes().gp0, first);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_read(MADR(2)), 0x00FFFFFFu);
}

TEST_F(DmaSnapshotTest, RefusedPayloadsChangeNothing)
{
    enable_all();
    start(4, 0x8000, 0x00010002, kFromRam | kBlock);
    Snap good = take();
    // A different machine state to restore over.
    dma_init();
    dma_write(MADR(1), 0xDEADBEEC);
    // Differs from the good payload, so even a partly applied restore would be noticed.
    const Snap current = take();

    EXPECT_FALSE(dma_snapshot_read(good.data(), 252));
    EXPECT_FALSE(dma_snapshot_read(good.data(), 254));
    EXPECT_FALSE(dma_snapshot_read(nullptr, 253));
    EXPECT_EQ(take(), current);

    Snap bad_state = good;
    bad_state[146] = 1;   // walker active
    bad_state[147] = 4;   // state 4
    EXPECT_FALSE(dma_snapshot_read(bad_state.data(), 253));
    EXPECT_EQ(take(), current) << "registers are not restored from a refused payload";

    Snap bad_index = good;
    bad_index[146] = 1;
    // State 3 is below the refused 4, which leaves the word index, 3 in a node of 2 words, as the
    // reason for refusal.
    bad_index[147] = 3;
    const uint32_t node_words = 2, word_index = 3;
    std::memcpy(bad_index.data() + 150 + 12, &node_words, 4);
    std::memcpy(bad_index.data() + 150 + 16, &word_index, 4);
    EXPECT_FALSE(dma_snapshot_read(bad_index.data(), 253));
    EXPECT_EQ(take(), current);

    // The unaltered payload is still accepted, so the refusals above came from the changed bytes
    // or sizes.
    EXPECT_TRUE(dma_snapshot_read(good.data(), 253));
    EXPECT_EQ(take(), good);
}

}  // namespace
