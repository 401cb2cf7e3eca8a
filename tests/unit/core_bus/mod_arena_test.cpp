// Mod memory arenas: bump allocation, the GPU-DMA address resolution, the
// snapshot blob and the layout cookie.
#include <gtest/gtest.h>

#include <vector>

#include "../core_support/core_machine.h"

namespace {

CPUState g_ctx;

// Every test counts on the reset leaving both arenas empty, since each expects its first
// allocation to land exactly on an arena base.
class ModArena : public ::testing::Test {
protected:
    void SetUp() override { core_machine_reset(&g_ctx); }
};

TEST_F(ModArena, BumpAllocation)
{
    EXPECT_EQ(psx_mod_memory_alloc(16, 16), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 8), 0x9F000010u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 0), 0x9F000011u);   // alignment 0 counts as 1
    // A refused request returns 0 and must not move the cursor. The three accepted sizes, 16 + 1 +
    // 4, therefore still add up to 0x15 below.
    EXPECT_EQ(psx_mod_memory_alloc(4, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(mod_memory_used, 0x15u);

    // The cursor at 0x15 rounds up to 0x20 for alignment 16, so this dirty byte is the first one
    // of the next block.
    mod_memory[0x20] = 0xFF;
    EXPECT_EQ(psx_mod_memory_alloc(8, 16), 0x9F000020u);
    EXPECT_EQ(mod_memory[0x20], 0);   // zero-filled

    const uint32_t rest = PSX_MOD_MEMORY_BYTES - mod_memory_used;
    // One byte too many fails without using anything up, so the exact fit that follows can still
    // start at 0x20 + 8 = 0x28.
    EXPECT_EQ(psx_mod_memory_alloc(rest + 1, 1), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(rest, 1), 0x9F000028u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0u);

    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(PSX_MOD_GPU_DMA_MEMORY_BYTES, 4096), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 1), 0u);
}

TEST_F(ModArena, GpuDmaResolveAndContains)
{
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x100, 4), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x008000FC), 0x8000FCu);
    // Only the 0x100 allocated bytes resolve to the arena. This address is one past them, so it
    // folds into the 2 MiB of RAM: 0x800100 becomes 0x100.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00800100), 0x000100u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800002), 0x800000u);   // word-aligned, 24-bit
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x001FFFFC), 0x1FFFFCu);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00300000), 0x100000u);   // 2 MiB mirror

    EXPECT_TRUE(psx_mod_gpu_dma_memory_contains(0x80800000, 0x100));
    EXPECT_TRUE(psx_mod_gpu_dma_memory_contains(0xA08000FF, 1));
    // The range must fit as a whole: offset 0xFF plus 2 bytes ends at 0x101, past the 0x100 in
    // use.
    EXPECT_FALSE(psx_mod_gpu_dma_memory_contains(0x808000FF, 2));
    EXPECT_FALSE(psx_mod_gpu_dma_memory_contains(0x80800000, 0));
    EXPECT_FALSE(psx_mod_gpu_dma_memory_contains(0x807FFFFC, 4));
}

TEST_F(ModArena, SnapshotBlobAndCookie)
{
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    uint8_t none[16] = {};
    EXPECT_FALSE(psx_mod_memory_snapshot_validate(none, sizeof none));

    ASSERT_NE(psx_mod_memory_alloc(0x40, 4), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x8, 4), 0u);
    for (uint32_t i = 0; i < 0x40; i++) mod_memory[i] = static_cast<uint8_t>(i + 1);
    mod_gpu_dma_memory[7] = 0x99;
    // Multiplying one of the two used sizes makes the cookie depend on which arena holds which
    // amount: 0x40 and 8 swapped give another value.
    EXPECT_EQ(psx_mod_memory_layout_cookie(), (0x8u ^ (0x40u * 16777619u) ^ 0x4D4F4402u));

    std::vector<uint8_t> blob(psx_mod_memory_snapshot_bytes());
    // The header is four little-endian 32-bit words: version, capacity, mod bytes used, GPU bytes
    // used. The mod bytes follow at 16 and the GPU bytes at 16 + 0x40.
    ASSERT_EQ(blob.size(), 16u + 0x40 + 0x8);
    psx_mod_memory_snapshot_write(blob.data());
    EXPECT_EQ(blob[0], 1);        // version
    EXPECT_EQ(blob[6], 0x80);     // 0x800000
    EXPECT_EQ(blob[8], 0x40);
    EXPECT_EQ(blob[12], 0x08);
    EXPECT_EQ(blob[16], 1);
    EXPECT_EQ(blob[16 + 0x40 + 7], 0x99);

    mod_memory[0] = 0;
    mod_gpu_dma_memory[7] = 0;
    ASSERT_TRUE(psx_mod_memory_snapshot_read(blob.data(), static_cast<uint32_t>(blob.size())));
    EXPECT_EQ(mod_memory[0], 1);
    EXPECT_EQ(mod_gpu_dma_memory[7], 0x99);

    // Refusals change nothing.
    struct Bad {
        const char* what;
        uint32_t offset, value;
    } bad[] = {{"version", 0, 2}, {"capacity", 4, 0x400000}, {"mod used", 8, 0x41}, {"gpu used", 12, 0x4}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> copy = blob;
        // Patching three bytes is enough, as the fourth is already zero in each of these header
        // words.
        copy[b.offset] = static_cast<uint8_t>(b.value);
        copy[b.offset + 1] = static_cast<uint8_t>(b.value >> 8);
        copy[b.offset + 2] = static_cast<uint8_t>(b.value >> 16);
        // The payload now differs from live memory, so a read that copied before checking the
        // header would show up in mod_memory[0].
        copy[16] = 0xEE;
        EXPECT_FALSE(psx_mod_memory_snapshot_read(copy.data(), static_cast<uint32_t>(copy.size())));
        EXPECT_EQ(mod_memory[0], 1);
    }
    EXPECT_FALSE(psx_mod_memory_snapshot_read(blob.data(), static_cast<uint32_t>(blob.size() - 1)));

    // A state taken with 0x40 bytes used does not load once 0x80 are used.
    ASSERT_NE(psx_mod_memory_alloc(0x40, 4), 0u);
    EXPECT_FALSE(psx_mod_memory_snapshot_validate(blob.data(), static_cast<uint32_t>(blob.size())));
}

TEST_F(ModArena, SnapshotReadDuringARenderPassIsJournaled)
{
    ASSERT_NE(psx_mod_memory_alloc(0x10, 4), 0u);
    mod_memory[0] = 0x11;
    std::vector<uint8_t> blob(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(blob.data());
    mod_memory[0] = 0x22;
    // The flag has to be up before the read, so that the bytes it overwrites are journaled.
    // Rollback then brings back 0x22, the value from before the pass, and not the snapshot's 0x11.
    g_psx_render_pass_active = 1;
    ASSERT_TRUE(psx_mod_memory_snapshot_read(blob.data(), static_cast<uint32_t>(blob.size())));
    EXPECT_EQ(mod_memory[0], 0x11);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(mod_memory[0], 0x22);
}

}  // namespace
