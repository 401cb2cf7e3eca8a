// vk_window_test.cpp - the Vulkan renderer through SDL on an X11 window
// (Xvfb): bring-up with a real swapchain, and the SDL loader's failure when
// the Vulkan driver manifest names a file that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vk_test_support.h"

using namespace vkr;

namespace {

class VkWindow : public VkHarness {};

TEST_F(VkWindow, BringsUpASwapchainOnTheWindow)
{
    ASSERT_TRUE(vk_test_windowed()) << "run under xvfb-run with VANDROSEL_VK_TEST_VIDEO_DRIVER=x11";
    int32_t result = 0;
    const std::string out = bring_up_output(1, &result);
    ASSERT_EQ(result, 1) << out;
    EXPECT_NE(out.find("vandrosel: vulkan: device = llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("vandrosel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos);
    EXPECT_NE(s_swapchain, VK_NULL_HANDLE);
    EXPECT_GE(s_sc_count, 2u);
    EXPECT_EQ(s_sc_extent.width, 640u);
    EXPECT_EQ(s_sc_extent.height, 480u);
}

// Without a usable driver SDL's loader refuses: the bring-up says so and
// fails, and nothing is left to shut down.
TEST(VkWindowNoDriver, TheSdlLoaderReportsAMissingDriver)
{
    const char* saved = std::getenv("VK_DRIVER_FILES");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("VK_DRIVER_FILES", "/nonexistent/vandrosel_no_icd.json", 1);
    const char* driver = std::getenv("VANDROSEL_VK_TEST_VIDEO_DRIVER");
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, driver != nullptr ? driver : "x11", SDL_HINT_OVERRIDE);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("vandrosel vk test", 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    vk_test_pin_modules();
    testing::internal::CaptureStdout();
    const int32_t result = vk_renderer_init_context(w);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "vandrosel: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)\n");
    vk_renderer_shutdown();
    SDL_DestroyWindow(w);
    SDL_Quit();
    if (saved != nullptr) setenv("VK_DRIVER_FILES", keep.c_str(), 1);
    else unsetenv("VK_DRIVER_FILES");
}

}  // namespace
