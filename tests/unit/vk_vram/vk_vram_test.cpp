// vk_vram_test.cpp - the Vulkan renderer's VRAM coherence on lavapipe: what
// the CPU writes reaches the GPU copy and comes back through the pack and
// read-back word for word, at 1x and 4x.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_devices.h"
#include "vk_test_support.h"

using namespace vkr;

namespace {

// Checks that the CPU's VRAM array and the renderer's GPU copy stay in step, whichever of them was
// written last. CPU writes wait in a queue of rectangles until a flush uploads them, and GPU
// drawing marks the copy dirty so that the next read brings it back. Many tests flush, clear the
// CPU array and force a read-back, so the words compared can have come from the GPU copy alone.
// The order flush, clear, read matters: clearing first would lose words that are still queued.
// Some tests also watch the renderer's own globals, such as s_upq, s_skipped and s_perf_cur.
constexpr size_t kWords = 1024u * 512u;

// The standard fixes the sequence of mt19937, so a seed gives the same words on any run; the tests
// use different seeds so that one pattern cannot pass for another.
std::vector<uint16_t> pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (uint16_t& p : v) p = static_cast<uint16_t>(rng());
    return v;
}

// Reads through the backend rather than the array, so GPU drawing that is still outstanding is
// brought back first.
std::vector<uint16_t> read_all(void)
{
    std::vector<uint16_t> out(kWords);
    VK_BACKEND.vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

// What the GPU copy holds: a read-back forced as if the GPU had drawn.
std::vector<uint16_t> gpu_copy(void)
{
    s_gpu_dirty = 1;
    return read_all();
}

class VkVramScaled : public VkHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(VkVramScaled, TransfersComeBackBitExactThroughTheGpuCopy)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const std::vector<uint16_t> all = pattern(kWords, 1), part = pattern(100 * 70, 2);
    VK_BACKEND.vram_transfer_in(0, 0, 1024, 512, all.data());
    // Columns 990 to 1023 take the first 34 words of a row and columns 0 to 65 the other 66; rows
    // 480 to 511 are followed by rows 0 to 37.
    VK_BACKEND.vram_transfer_in(990, 480, 100, 70, part.data());   // wraps both ways
    std::vector<uint16_t> want = all;
    // The expected image is built with the same wrap: source column 40 lands at (990 + 40) & 1023
    // = 6.
    for (int32_t j = 0; j < 70; j++)
        for (int32_t i = 0; i < 100; i++)
            want[static_cast<size_t>((480 + j) & 511) * 1024 + static_cast<size_t>((990 + i) & 1023)] =
                part[static_cast<size_t>(j) * 100 + static_cast<size_t>(i)];
    flush_cpu_upload();
    std::memset(gpu_get_vram(), 0, kWords * 2);   // only the GPU copy holds the words now
    EXPECT_EQ(gpu_copy(), want);
    EXPECT_EQ(vk_test_read_raw(0, 0, 1024, 512), want) << "the raw mirror";
    std::vector<uint16_t> sub(100 * 70);
    VK_BACKEND.vram_transfer_out(990, 480, 100, 70, sub.data());
    EXPECT_EQ(sub, part) << "a wrapped read";
}

TEST_P(VkVramScaled, AWrappedFillReachesBothCopies)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    // 1008 + 32 runs 16 columns past the right edge and 504 + 16 runs 8 rows past the bottom, so
    // the fill lands in all four corners.
    VK_BACKEND.fill_rect(1008, 504, 32, 16, 0x2345);
    flush_cpu_upload();
    // The CPU side must be copied out before the array is cleared for the GPU check.
    const std::vector<uint16_t> cpu(gpu_get_vram(), gpu_get_vram() + kWords);
    std::memset(gpu_get_vram(), 0, kWords * 2);
    const std::vector<uint16_t> gpu = gpu_copy();
    for (const auto* copy : {&cpu, &gpu}) {
        int32_t filled = 0;
        for (int32_t y = 0; y < 512; y++)
            for (int32_t x = 0; x < 1024; x++) {
                const bool in = (x >= 1008 || x < 16) && (y >= 504 || y < 8);
                const uint16_t w = (*copy)[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)];
                ASSERT_EQ(w, in ? 0x2345 : 0) << x << "," << y << (copy == &cpu ? " CPU" : " GPU");
                filled += in;
            }
        // The count tests the condition above as well: the four corner pieces must add up to the
        // 512 words asked for.
        EXPECT_EQ(filled, 32 * 16);
    }
}

TEST_P(VkVramScaled, PackMapsEachChannelsEightBitsDown)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    const int32_t s = GetParam();
    // One pixel's block: top-left sample (R 248, G 255, B 7, mask) decides; the rest is noise.
    std::vector<uint32_t> block(static_cast<size_t>(s * s), 0x00FFFFFFu);
    block[0] = 248u | (255u << 8) | (7u << 16) | (255u << 24);
    vk_test_write_vram_rgba(5 * s, 3 * s, s, s, block.data());
    // The image was written without the backend, so the area has to be marked by hand for the read
    // to pack it. The corners are inclusive.
    vk_pack_dirty_add(0, 0, 1023, 511);
    // 248 >> 3 and 255 >> 3 give 31, 7 >> 3 gives 0 and the full alpha sets the mask bit, which
    // makes 0x83FF. Averaging the block at 4x would raise blue above 0, and so would rounding 7 to
    // the nearest step.
    EXPECT_EQ(VK_BACKEND.vram_read(5, 3), 31u | (31u << 5) | (0u << 10) | 0x8000u);
}

TEST_P(VkVramScaled, ARestageReplacesTheGpuCopy)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    // This leaves GPU drawing newer than the CPU array, which a read after the load must not bring
    // back over the loaded words.
    VK_BACKEND.draw_flat_rect(0, 0, 64, 64, 0x7C1F);
    const std::vector<uint16_t> state = pattern(kWords, 3);
    std::memcpy(gpu_get_vram(), state.data(), kWords * 2);   // a loaded state's VRAM
    vk_renderer_restage_vram_after_savestate();
    EXPECT_EQ(read_all(), state) << "nothing drawn before the load comes back";
    EXPECT_EQ(gpu_copy(), state);
}

TEST_P(VkVramScaled, APixelWriteAfterDrawingKeepsBoth)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    vk_renderer_sync_cpu();
    VK_BACKEND.draw_flat_rect(0, 0, 16, 16, 0x03E0);
    EXPECT_EQ(VK_BACKEND.vram_read(15, 15), 0x03E0) << "a read right after a queued draw sees it";
    // The read above already brought the first rectangle back, so it is drawn again to make the
    // GPU copy the newer one when the CPU write arrives.
    VK_BACKEND.draw_flat_rect(0, 0, 16, 16, 0x03E0);
    VK_BACKEND.vram_write(40, 40, 0x8001);
    EXPECT_EQ(VK_BACKEND.vram_read(5, 5), 0x03E0) << "the drawn pixel, read back";
    EXPECT_EQ(VK_BACKEND.vram_read(40, 40), 0x8001) << "the written one, as written";
    EXPECT_EQ(gpu_copy()[40 * 1024 + 40], 0x8001) << "the write reached the GPU copy too";
}

INSTANTIATE_TEST_SUITE_P(Scales, VkVramScaled, ::testing::Values(1, 4));

// For tests at a scale of their own that change global state. The injected failure count and the
// display depth are put back before the harness shuts the renderer down, so neither reaches the
// next test.
class VkVram : public VkHarness {
protected:
    void TearDown() override
    {
        s_staging_fail_count = 0;
        gpu_write_gp1(0x08000001);   // back to a 15-bit display
        VkHarness::TearDown();
    }
};

TEST_F(VkVram, TheSixtyFifthRectangleFlushesTheFirstSixtyFour)
{
    ASSERT_EQ(bring_up(1), 1);
    // The counts below need an empty queue, and the upload baseline is taken after the sync so
    // that earlier uploads are left out.
    vk_renderer_sync_cpu();
    const uint32_t uploads = s_perf_cur.upload;
    // The writes are four columns apart, so they stay 64 separate rectangles instead of one run.
    for (int32_t i = 0; i < 64; i++) VK_BACKEND.vram_write(i * 4, 7, static_cast<uint16_t>(i));
    EXPECT_EQ(s_upq.n, 64);
    VK_BACKEND.vram_write(400, 9, 0x1111);
    // One upload carries all 64 rectangles, and the new write is left as the sole entry.
    EXPECT_EQ(s_perf_cur.upload - uploads, 1u);
    ASSERT_EQ(s_upq.n, 1);
    EXPECT_EQ(s_upq.r[0].x1, 400);
    // The last write of the full batch: column 63 * 4 = 252 holds 63.
    EXPECT_EQ(gpu_copy()[7 * 1024 + 63 * 4], 63);
}

TEST_F(VkVram, AStagingShortageKeepsTheRectanglesQueued)
{
    ASSERT_EQ(bring_up(1), 1);
    vk_renderer_sync_cpu();
    VK_BACKEND.fill_rect(100, 100, 8, 8, 0x0F0F);
    s_staging_fail_count = 1;
    VK_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x001F);   // its flush of the queue finds no staging
    EXPECT_EQ(s_upq.n, 1) << "the fill is still queued";
    // The draw used up the single injected failure, so it is set again for the read.
    s_staging_fail_count = 1;   // and the read-back's flush neither
    // The draw made the GPU copy dirty, so this read brings words back while the fill exists in
    // the CPU array alone; copying the stale GPU words over it would lose the fill.
    EXPECT_EQ(VK_BACKEND.vram_read(100, 100), 0x0F0F) << "the read-back leaves the queued words alone";
    EXPECT_EQ(VK_BACKEND.vram_read(1, 1), 0x001F);
    EXPECT_EQ(s_upq.n, 1);
    flush_cpu_upload();
    EXPECT_EQ(s_upq.n, 0);
    EXPECT_EQ(gpu_copy()[100 * 1024 + 100], 0x0F0F) << "uploaded at the next flush";
}

// A 320 x 240 24-bit display at (0, 0): its area is 480 VRAM words wide.
void show_24bit_display(void)
{
    gpu_write_gp1(0x05000000);                              // display start (0, 0)
    // 0xC60 - 0x260 = 2560 video clocks, at 8 clocks a pixel in the 320 mode. At 3 bytes a pixel,
    // 320 pixels take 960 bytes, or 480 words.
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);    // 320 pixels
    gpu_write_gp1(0x07000000 | (0x100u << 10) | 0x010u);    // 240 lines
    gpu_write_gp1(0x08000011);                              // 320 wide, 24-bit
    ASSERT_EQ(gpu_display_is_depth24(), 1);
}

TEST_F(VkVram, TwentyFourBitFramesStayOnTheCpuAndSurviveReadBacks)
{
    ASSERT_EQ(bring_up(2), 1);
    const std::vector<uint16_t> before = pattern(64 * 64, 8), frame = pattern(480 * 240, 4);
    // Sent before the switch to 24-bit, so it must still reach the GPU copy although the frame
    // after it does not.
    VK_BACKEND.vram_transfer_in(600, 300, 64, 64, before.data());   // queued while 15-bit
    show_24bit_display();
    VK_BACKEND.vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(s_skipped.n, 1) << "the frame skips the GPU copy";
    const std::vector<uint16_t> small = pattern(16 * 16, 5);
    // Lies inside the skipped frame, so the kept area has to hold this later write as well.
    VK_BACKEND.vram_transfer_in(16, 16, 16, 16, small.data());
    // Makes the GPU copy dirty, so the read below really does a read-back, which could overwrite
    // the frame with old words.
    VK_BACKEND.draw_flat_rect(700, 400, 8, 8, 0x7FFF);   // GPU drawing elsewhere
    std::vector<uint16_t> got(480 * 240);
    VK_BACKEND.vram_transfer_out(0, 0, 480, 240, got.data());   // read back
    std::vector<uint16_t> want = frame;
    for (int32_t j = 0; j < 16; j++)
        std::memcpy(&want[static_cast<size_t>(16 + j) * 480 + 16], &small[static_cast<size_t>(j) * 16], 32);
    EXPECT_EQ(got, want) << "the read-back left the frame as the CPU wrote it";
    EXPECT_EQ(VK_BACKEND.vram_read(700, 400), 0x7FFF);
    EXPECT_EQ(VK_BACKEND.vram_read(600, 300), before[0]);

    gpu_write_gp1(0x08000001);   // 15-bit again: the kept frame goes to the GPU copy
    // The skipped list is checked after this draw, once the renderer has had work to do in the new
    // mode.
    VK_BACKEND.draw_flat_rect(900, 400, 8, 8, 0x7FFF);
    EXPECT_EQ(s_skipped.n, 0);
    flush_cpu_upload();
    std::memset(gpu_get_vram(), 0, kWords * 2);
    const std::vector<uint16_t> gpu = gpu_copy();
    // The two sides have different row lengths, 1024 words in VRAM and 480 in the frame; 960 bytes
    // are the 480 words of one row.
    for (int32_t y = 0; y < 240; y++)
        ASSERT_EQ(std::memcmp(&gpu[static_cast<size_t>(y) * 1024], &want[static_cast<size_t>(y) * 480], 960), 0)
            << "row " << y;
    for (int32_t y = 0; y < 64; y++)
        ASSERT_EQ(std::memcmp(&gpu[static_cast<size_t>(300 + y) * 1024 + 600], &before[static_cast<size_t>(y) * 64],
                              128),
                  0)
            << "what was queued before the 24-bit display, row " << y;
}

}  // namespace
