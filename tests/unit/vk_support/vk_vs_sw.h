// vk_vs_sw.h - the Vulkan-against-software comparator.
//
// One stream of backend calls runs twice from the same starting VRAM:
// through SW_BACKEND, and through VK_BACKEND (the start uploaded whole, as
// after a state load; texture filter 0). The Vulkan run ends with
// vk_renderer_sync_cpu and its CPU-visible VRAM is compared with the
// software result; then the whole GPU copy is packed and read back and
// compared again (at scale S the packed top-left sample of each block
// against software at 1x). Both use the 1024 x 512 words with the mask bit
// and the classes of vram_class.h (exact, edge, lsb).
//
// A failed check writes "<name>.sw.png", "<name>.vk.png" and
// "<name>.diff.png" (differing words white) into VANDROSEL_VK_VS_SW_DIR, else
// the working directory. The Vulkan run needs a brought-up renderer
// (VkHarness::bring_up).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vram_streams.h"

struct VkSwRun {
    std::vector<uint16_t> initial, sw, vk, packed;   // 1024 * 512 words each
};

// Runs the stream through both tables from initial (zeros when empty).
VkSwRun vk_vs_sw_run(const GlSwStream& stream, const std::vector<uint16_t>& initial = {});

// Checks both comparisons of a run; on failure writes the pictures named
// after name and returns a message for the test's failure.
::testing::AssertionResult vk_vs_sw_check(const VkSwRun& run, GlSwClass cls, const char* name);

// The same after forgiving every word within steps of software's in each
// 5-bit channel (with the same mask bit): what a known miss for a colour
// rule still has to meet.
::testing::AssertionResult vk_vs_sw_check_near(const VkSwRun& run, GlSwClass cls, int32_t steps, const char* name);
