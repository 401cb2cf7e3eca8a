// vk_context_test.cpp - the Vulkan context on lavapipe: bring-up and its
// lines, init -> shutdown -> init, shutdown without a device, the scale's
// range, every pipeline combination, the staging cache, and what a lost
// device leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "vk_test_support.h"

using namespace vkr;

namespace {

// Adds nothing to VkHarness; it gives these tests a suite name of their own.
class VkContext : public VkHarness {};

TEST_F(VkContext, BringUpNamesTheDeviceAndIsReady)
{
    int32_t result = 0;
    const std::string out = bring_up_output(1, &result);
    ASSERT_EQ(result, 1) << out;
    // llvmpipe is how Mesa's software device names itself. Only the start of the name is matched,
    // as the rest varies with the installed build.
    EXPECT_NE(out.find("vandrosel: vulkan: device = llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("vandrosel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_ctx_ok, 1);
    EXPECT_EQ(s_ready, 1);
    EXPECT_STREQ(gr_active_table()->name, "vulkan");
    EXPECT_EQ(gr_wide_supported(), 1) << "native-wide surfaces are offered";
    EXPECT_EQ(s_sc_count, 1u);
    EXPECT_EQ(s_sc_extent.width, 640u);
    EXPECT_EQ(s_sc_extent.height, 480u);
}

TEST_F(VkContext, InitAfterShutdownWorksAndShutdownWithoutADeviceDoesNothing)
{
    testing::internal::CaptureStdout();
    // Both calls come before any bring-up in this test, and the empty capture shows that neither
    // prints a line.
    vk_renderer_shutdown();   // never brought up
    vk_renderer_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The second round starts from what the first shutdown left behind, so state that was not
    // reset shows up there.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(bring_up(2), 1);
        EXPECT_EQ(s_scale, 2);
        // One rectangle goes through the fill and one through a draw, each with its own colour.
        // The coordinates stay those of unscaled VRAM although the scale is 2, and each read falls
        // one pixel inside its rectangle.
        VK_BACKEND.fill_rect(10, 10, 4, 4, 0x1234);
        VK_BACKEND.draw_flat_rect(20, 20, 4, 4, 0x7C00);
        EXPECT_EQ(VK_BACKEND.vram_read(11, 11), 0x1234);
        EXPECT_EQ(VK_BACKEND.vram_read(21, 21), 0x7C00);
        vk_renderer_shutdown();
        EXPECT_EQ(s_ctx_ok, 0);
        EXPECT_EQ(s_ready, 0);
        EXPECT_EQ(s_dev, VK_NULL_HANDLE);
        EXPECT_EQ(s_instance, VK_NULL_HANDLE);
        // Pipelines belong to the device they were made on, so a handle still in the cache would
        // be stale in the next round.
        for (VkPipeline p : s_pipe_cache) EXPECT_EQ(p, VK_NULL_HANDLE);
    }
    vk_renderer_shutdown();
}

TEST_F(VkContext, ScaleOutsideOneToFourIsIgnored)
{
    // Without a device yet, set_scale returns the scale in force: 3 is taken, then 0 and 5 are
    // refused and 3 comes back each time.
    EXPECT_EQ(VK_BACKEND.set_scale(3), 3);
    EXPECT_EQ(VK_BACKEND.set_scale(0), 3);
    EXPECT_EQ(VK_BACKEND.set_scale(5), 3);
    EXPECT_EQ(VK_BACKEND.scale(), 3);
    // Any non-zero filter value is expected to come back as 1.
    EXPECT_EQ(VK_BACKEND.set_texture_filter(7), 1);
    EXPECT_EQ(VK_BACKEND.set_texture_filter(0), 0);
    ASSERT_EQ(bring_up(4), 1);
    EXPECT_EQ(VK_BACKEND.scale(), 4);
    // 2 is within the range, but after bring-up the answer must remain 4.
    EXPECT_EQ(VK_BACKEND.set_scale(2), 4) << "the scaled images keep their scale while they exist";
}

TEST_F(VkContext, EveryPipelineCombinationBuilds)
{
    ASSERT_EQ(bring_up(1), 1);
    int built = 0;
    for (int32_t kind = 0; kind < 3; kind++)
        for (int32_t blend = 0; blend < 5; blend++)
            for (int32_t mask = 0; mask < 3; mask++)
                for (int32_t nocolor = 0; nocolor < 2; nocolor++) {
                    const VkPipeline p = get_pipeline(kind, blend, mask, nocolor);
                    EXPECT_NE(p, VK_NULL_HANDLE) << kind << " " << blend << " " << mask << " " << nocolor;
                    // A second request with the same four values must return the same handle, not
                    // build another pipeline.
                    EXPECT_EQ(get_pipeline(kind, blend, mask, nocolor), p) << "cached";
                    built += p != VK_NULL_HANDLE;
                }
    // 3 kinds x 5 blends x 3 masks x 2 nocolor values = 90.
    EXPECT_EQ(built, 90);
}

TEST_F(VkContext, StagingCacheReusesBestFitAndReleasesTheSeventeenthSize)
{
    ASSERT_EQ(bring_up(1), 1);
    // Comes before the buffers are destroyed, since Vulkan forbids destroying one that pending
    // work still uses.
    vk_gpu_sync_internal();
    // Empties the cache first. A buffer left from bring-up could serve one of the requests below,
    // and the count of new allocations would fall short of 17.
    for (StagingSlot& s : s_staging_cache)
        if (s.buffer != VK_NULL_HANDLE) staging_destroy(s.buffer, s.memory);
    const uint32_t alloc0 = s_perf_cur.alloc;
    VkBuffer bufs[17];
    VkDeviceMemory mems[17];
    void* maps[17];
    // The sizes rise from 4096 to 69632 bytes in steps of 4096, and nothing is released in
    // between, so every request has to allocate.
    for (int i = 0; i < 17; i++) ASSERT_EQ(make_staging(4096u * (i + 1), &bufs[i], &mems[i], &maps[i]), 1);
    EXPECT_EQ(s_perf_cur.alloc - alloc0, 17u);
    int cached = 0;
    for (const StagingSlot& s : s_staging_cache) cached += s.buffer != VK_NULL_HANDLE;
    EXPECT_EQ(cached, 16);
    bool seventeenth_cached = false;
    // The first 16 buffers fill the cache, so the last one must work without a slot.
    for (const StagingSlot& s : s_staging_cache) seventeenth_cached |= s.buffer == bufs[16];
    EXPECT_FALSE(seventeenth_cached);
    for (int i = 0; i < 17; i++) staging_release(bufs[i], mems[i]);   // the 17th is destroyed
    // A released buffer serves any later request of equal or smaller size.
    VkBuffer b;
    VkDeviceMemory m;
    void* map;
    // 12288 bytes is exactly the size of bufs[2], which is free again.
    ASSERT_EQ(make_staging(4096u * 3, &b, &m, &map), 1);
    EXPECT_EQ(b, bufs[2]);
    VkBuffer b2;
    // 12188 bytes would fit bufs[2] as well, but that one is in use again, so the next larger,
    // bufs[3] with 16384 bytes, must be chosen.
    ASSERT_EQ(make_staging(4096u * 3 - 100, &b2, &m, &map), 1);
    EXPECT_EQ(b2, bufs[3]) << "the smallest free one that fits";
    EXPECT_EQ(s_perf_cur.alloc - alloc0, 17u) << "no new buffer";
    staging_release(b, VK_NULL_HANDLE);
    staging_release(b2, VK_NULL_HANDLE);
}

TEST_F(VkContext, ALostDeviceIsReportedOnceAndStopsTheRenderer)
{
    ASSERT_EQ(bring_up(1), 1);
    testing::internal::CaptureStdout();
    // The results are handed in by the test; the device itself keeps working. The second loss
    // names another operation and must still print nothing.
    EXPECT_EQ(vk_result_ok(VK_ERROR_DEVICE_LOST, "queue wait", nullptr), 0);
    EXPECT_EQ(vk_result_ok(VK_ERROR_DEVICE_LOST, "work submit", nullptr), 0);
    int32_t logged = 0;
    // Both calls share the logged flag, so the first prints the failure and the second stays
    // silent. Each still returns 0.
    EXPECT_EQ(vk_result_ok(VK_ERROR_OUT_OF_DEVICE_MEMORY, "work submit", &logged), 0);
    EXPECT_EQ(vk_result_ok(VK_ERROR_OUT_OF_DEVICE_MEMORY, "work submit", &logged), 0);
    // VK_SUBOPTIMAL_KHR is a success code in Vulkan, so it counts as ok and adds no line.
    EXPECT_EQ(vk_result_ok(VK_SUBOPTIMAL_KHR, "present", &logged), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared, so the four failures above may leave these two lines and
    // nothing more.
    EXPECT_EQ(out, "vandrosel: vulkan: device lost\n"
                   "vandrosel: vulkan: work submit failed (VkResult -2)\n");
    EXPECT_EQ(s_ready, 0);
    // Drawing is dropped; the CPU copy still takes CPU writes.
    VK_BACKEND.draw_flat_rect(0, 0, 8, 8, 0x7FFF);
    // No vertex was queued, so the draw was dropped at the call and not merely left unsubmitted.
    EXPECT_EQ(s_vcount, 0u);
    VK_BACKEND.fill_rect(0, 0, 2, 2, 0x0421);
    EXPECT_EQ(VK_BACKEND.vram_read(1, 1), 0x0421);
}

}  // namespace
