// vk_rules_test.cpp - the Vulkan renderer's choices and queue rules, as pure
// functions: no device is made.
#include <gtest/gtest.h>

#include <vector>

#include "vk_internal.h"

using namespace vkr;

namespace {

TEST(VkChoices, DeviceSurfaceFormatPresentModeAndImageCount)
{
    const VkPhysicalDeviceType integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    const VkPhysicalDeviceType discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    const VkPhysicalDeviceType cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Entry i of the family list belongs to device i, and a negative one marks a device without a
    // usable queue family. The result is an index into the list, or -1 when no device qualifies.
    // Family 2 in the second row shows that the family's number does not affect the choice.
    const struct {
        const char* why;
        std::vector<VkPhysicalDeviceType> types;
        std::vector<int32_t> family;
        int32_t want;
    } devices[] = {
        {"a discrete second device wins", {integrated, discrete}, {0, 0}, 1},
        {"of two integrated devices the first", {integrated, integrated}, {0, 2}, 0},
        {"a device without a usable family is passed over", {discrete, cpu}, {-1, 0}, 1},
        {"a later discrete device does not replace an earlier one", {discrete, discrete}, {0, 0}, 0},
        {"no usable family at all", {cpu, integrated}, {-1, -1}, -1},
    };
    for (const auto& c : devices) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(vk_choose_device(c.types.data(), c.family.data(), static_cast<uint32_t>(c.types.size())), c.want);
    }

    // The choice looks at format and colour space together. The third entry has the preferred
    // format with another colour space, so in the second list it does not count as a match; index
    // 0 is returned there because it is the first entry, not because it is BGRA.
    const VkSurfaceFormatKHR bgra_srgb{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra_other{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
    const VkSurfaceFormatKHR formats_a[] = {rgba, bgra_srgb};
    const VkSurfaceFormatKHR formats_b[] = {bgra_other, rgba};
    EXPECT_EQ(vk_choose_surface_format(formats_a, 2), 1u);
    EXPECT_EQ(vk_choose_surface_format(formats_b, 2), 0u) << "without BGRA/SRGB the first reported format";

    // The first argument selects the wish: 1 asks for MAILBOX, 0 for IMMEDIATE. FIFO is the
    // fallback for both, being the mode that Vulkan requires every surface to support.
    const VkPresentModeKHR fifo_mailbox[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    const VkPresentModeKHR fifo_immediate[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    EXPECT_EQ(vk_choose_present_mode(1, fifo_mailbox, 2), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(vk_choose_present_mode(0, fifo_immediate, 2), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(vk_choose_present_mode(0, fifo_mailbox, 2), VK_PRESENT_MODE_FIFO_KHR) << "0 without IMMEDIATE";
    EXPECT_EQ(vk_choose_present_mode(1, fifo_immediate, 2), VK_PRESENT_MODE_FIFO_KHR) << "1 without MAILBOX";

    // The arguments are the surface's minimum and maximum, where a maximum of 0 means no limit in
    // Vulkan. One image more than the minimum is wanted, 2 + 1 = 3, and a limit caps it: minimum 3
    // with maximum 3 stays at 3 instead of 4.
    EXPECT_EQ(vk_swapchain_image_count(2, 0), 3u);
    EXPECT_EQ(vk_swapchain_image_count(2, 8), 3u);
    EXPECT_EQ(vk_swapchain_image_count(3, 3), 3u);
}

TEST(VkChoices, StagingBestFitAndTheSeventeenthSizeUncached)
{
    StagingSlot slots[VK_STAGING_SLOTS]{};
    // These handles are never passed to Vulkan. Counting them from 1 keeps them distinct from
    // VK_NULL_HANDLE.
    auto fake = [](uintptr_t v) { return reinterpret_cast<VkBuffer>(v); };
    // Sixteen distinct sizes fill the cache; the seventeenth finds no empty slot.
    for (uint32_t i = 0; i < VK_STAGING_SLOTS; i++) {
        // Empty slots are handed out from the lowest index up, so slot i ends up with (i + 1) KiB.
        // The sizes used further down depend on that.
        const int32_t slot = vk_staging_empty_slot(slots, VK_STAGING_SLOTS);
        ASSERT_EQ(slot, static_cast<int32_t>(i));
        slots[slot] = StagingSlot{fake(i + 1), VK_NULL_HANDLE, 1024u * (i + 1), nullptr, 1};
    }
    EXPECT_EQ(vk_staging_empty_slot(slots, VK_STAGING_SLOTS), -1) << "a 17th size is returned uncached";
    // A request of 100 bytes would fit any of the slots, so the -1 is due to their being in use.
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 100), -1) << "all in use";
    slots[9].in_use = 0;    // 10 KiB free
    slots[4].in_use = 0;    // 5 KiB free
    // Free are slot 4 with 5120 bytes and slot 9 with 10240. Both hold 3000, and the smaller wins
    // although slot 9 was freed first.
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 3000), 4) << "the smallest that fits";
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 5 * 1024), 4) << "equal size fits";
    // 5121 bytes is one more than slot 4 holds, so the search moves on to slot 9.
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 5 * 1024 + 1), 9);
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 11 * 1024), -1) << "nothing free is big enough";
    // Slots 2 and 4 are now both free with 5120 bytes. The lower index has to win, so an equal
    // size must not replace a fit already found.
    slots[2] = StagingSlot{fake(99), VK_NULL_HANDLE, 5 * 1024, nullptr, 0};
    EXPECT_EQ(vk_staging_best_fit(slots, VK_STAGING_SLOTS, 4000), 2) << "the first of equal sizes wins";
}

// 3 kinds x 5 blends x 3 mask modes x 2 colour switches: 90 combinations,
// each with an entry of its own in the 180-entry cache.
TEST(VkChoices, PipelineIndexGivesEachCombinationItsOwnEntry)
{
    // Counts uses instead of setting a flag, so two combinations sharing an entry show up as a 2.
    // A shared entry would let one combination draw with the pipeline built for another.
    std::vector<int> seen(VK_PIPE_COUNT, 0);
    for (int32_t kind = 0; kind < 3; kind++)
        for (int32_t blend = 0; blend < 5; blend++)
            for (int32_t mask = 0; mask < 3; mask++)
                for (int32_t nocolor = 0; nocolor < 2; nocolor++) {
                    const int32_t i = vk_pipeline_index(kind, blend, mask, nocolor);
                    ASSERT_GE(i, 0);
                    ASSERT_LT(i, static_cast<int32_t>(VK_PIPE_COUNT));
                    seen[static_cast<size_t>(i)]++;
                }
    int used = 0;
    for (int n : seen) {
        EXPECT_LE(n, 1);
        used += n;
    }
    // With no count above 1, a total of 90 means 90 different entries. The other 90 of the 180
    // stay unused.
    EXPECT_EQ(used, 90);
    // The terms follow the arguments: 60 for kind 1, 12 for blend 2, 2 for mask mode 1 and 1 for
    // the colour switch, 75 in all.
    EXPECT_EQ(vk_pipeline_index(1, 2, 1, 1), 60 + 12 + 2 + 1);
    // One past the end of each range gives -1 instead of an index that belongs to another
    // combination.
    EXPECT_EQ(vk_pipeline_index(3, 0, 0, 0), -1);
    EXPECT_EQ(vk_pipeline_index(0, 5, 0, 0), -1);
    EXPECT_EQ(vk_pipeline_index(0, 0, 3, 0), -1);
}

// Copies the first n entries, the ones in use; what lies behind them in the array is not part of
// the queue.
std::vector<UploadRect> queued(const VkUploadQueue& q) { return std::vector<UploadRect>(q.r, q.r + q.n); }

// Compares position by position, so the tests fix the order of the rectangles as well as their
// corners. The size check comes first because the loop indexes both lists by the length of the
// first.
bool same(const std::vector<UploadRect>& a, const std::vector<UploadRect>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2) return false;
    return true;
}

TEST(VkUploadQueue, MergesAbsorbAndAppend)
{
    VkUploadQueue q{};
    // Corners are inclusive, so 0 to 9 is ten columns and a rectangle starting at 10 touches it.
    // The last argument says whether the renderer is ready, which matters once the queue is full.
    vk_upq_add(&q, 0, 0, 9, 9, 1);
    vk_upq_add(&q, 10, 0, 19, 9, 1);
    EXPECT_TRUE(same(queued(q), {{0, 0, 19, 9}})) << "touching columns on the same rows merge";
    vk_upq_add(&q, 5, 5, 6, 6, 1);
    EXPECT_TRUE(same(queued(q), {{0, 0, 19, 9}})) << "inside: nothing changes";
    vk_upq_add(&q, 0, 10, 19, 19, 1);
    EXPECT_TRUE(same(queued(q), {{0, 0, 19, 19}})) << "same columns, touching rows";
    vk_upq_add(&q, 0, 0, 40, 40, 1);
    EXPECT_TRUE(same(queued(q), {{0, 0, 40, 40}})) << "containing: the entry becomes the new one";
    // The largest inclusive corner is (1023, 511), so 1100 and 600 are cut to it before the entry
    // is stored.
    vk_upq_add(&q, 1000, 500, 1100, 600, 1);
    EXPECT_TRUE(same(queued(q), {{0, 0, 40, 40}, {1000, 500, 1023, 511}})) << "clamped to the VRAM";
    // The left edge 600 lies right of the right edge 500, which makes the rectangle empty.
    vk_upq_add(&q, 600, 0, 500, 0, 1);
    EXPECT_EQ(q.n, 2) << "an empty rectangle is ignored";

    VkUploadQueue gap{};
    vk_upq_add(&gap, 0, 0, 9, 9, 1);
    // A merged box would take in columns 10 and 11, which neither rectangle covers.
    vk_upq_add(&gap, 12, 0, 19, 9, 1);
    EXPECT_TRUE(same(queued(gap), {{0, 0, 9, 9}, {12, 0, 19, 9}})) << "a two-column gap does not merge";
}

TEST(VkUploadQueue, TheSixtyFifthRectangle)
{
    VkUploadQueue q{};
    // Each rectangle is two columns wide with eight free columns before the next, so none of them
    // merge and the queue really fills up. The last one spans 630 to 631.
    for (int32_t i = 0; i < VK_UPQ_CAP; i++) ASSERT_EQ(vk_upq_add(&q, i * 10, 0, i * 10 + 1, 1, 1), VK_UPQ_ADDED);
    EXPECT_EQ(q.n, VK_UPQ_CAP);
    EXPECT_EQ(vk_upq_add(&q, 0, 100, 1, 101, 1), VK_UPQ_FULL) << "a ready renderer flushes first";
    EXPECT_EQ(q.n, VK_UPQ_CAP) << "nothing added";
    // The same rectangle with the renderer not ready: a flush is no way out, so the queue
    // collapses into one entry. It spans x 0 to 631 from the first 64 and y 0 to 101 from the new
    // one, and covers more than was asked for but loses nothing.
    EXPECT_EQ(vk_upq_add(&q, 0, 100, 1, 101, 0), VK_UPQ_ADDED);
    EXPECT_TRUE(same(queued(q), {{0, 0, 631, 101}})) << "not ready: the bounding box of all 65";
}

TEST(VkUploadQueue, ImageUploadsSplitAtTheVramEdges)
{
    UploadRect parts[4];
    // Columns 1000 to 1047 pass the edge at 1023 and continue at 0 to 23; rows 500 to 523 continue
    // at 0 to 11. Two pieces each way make four, the most the array has to hold. The piece wrapped
    // in x comes before those wrapped in y.
    ASSERT_EQ(vk_split_transfer(1000, 500, 48, 24, parts), 4);
    EXPECT_TRUE(same(std::vector<UploadRect>(parts, parts + 4),
                     {{1000, 500, 1023, 511}, {0, 500, 23, 511}, {1000, 0, 1023, 11}, {0, 0, 23, 11}}));
    // 2024 - 1024 = 1000, after which the columns split as above. Rows 10 to 17 stay inside, so
    // two pieces remain.
    ASSERT_EQ(vk_split_transfer(2024, 10, 48, 8, parts), 2) << "x wraps first";
    EXPECT_TRUE(same(std::vector<UploadRect>(parts, parts + 2), {{1000, 10, 1023, 17}, {0, 10, 23, 17}}));
    ASSERT_EQ(vk_split_transfer(0, 0, 4096, 4096, parts), 1) << "at most the whole VRAM";
    EXPECT_TRUE(same(std::vector<UploadRect>(parts, parts + 1), {{0, 0, 1023, 511}}));
    // A zero or negative size gives no pieces, so a caller's loop over them does nothing.
    EXPECT_EQ(vk_split_transfer(5, 5, 0, 4, parts), 0);
    EXPECT_EQ(vk_split_transfer(5, 5, 4, -1, parts), 0);
}

TEST(VkUploadQueue, TwentyFourBitMovieFramesSkipTheGpuCopy)
{
    // Pixels of 24 bits take 3 bytes, so 320 of them fill 960 bytes or 480 words of 16 bits. The
    // displayed area is then 480 x 240 = 115200 words, the measure for the cases below.
    GpuDisplayInfo d{};
    d.x = 0;
    d.y = 0;
    d.width = 320;   // 480 VRAM words
    d.height = 240;
    d.is_24bit = 1;
    // Half the area is 57600 words. 320 x 240 = 76800 is above it and skips, 480 x 120 = 57600
    // just reaches it, and 480 x 100 = 48000 is kept. Size alone does not decide: the transfer at
    // x = 512 starts past the displayed words 0 to 479, and the whole-VRAM one is kept although it
    // covers them.
    const struct {
        const char* why;
        int32_t x, y, w, h;
        int32_t skips;
    } cases[] = {
        {"a 320 x 240 transfer into the displayed area", 0, 0, 320, 240, 1},
        {"a 16 x 16 transfer there is kept", 16, 16, 16, 16, 0},
        {"a frame-sized transfer beside the display is kept", 512, 0, 480, 240, 0},
        {"a whole-VRAM transfer is kept", 0, 0, 1024, 512, 0},
        {"a wide, short strip of half the area's words", 0, 100, 480, 120, 1},
        {"a wide strip under half the area is kept", 0, 100, 480, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(vk_depth24_skips(&d, c.x, c.y, c.w, c.h), c.skips);
    }
}

}  // namespace
