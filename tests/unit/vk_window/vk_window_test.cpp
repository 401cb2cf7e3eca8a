// vk_window_test.cpp - the Vulkan renderer through SDL on an X11 window
// (Xvfb): bring-up with a real swapchain, and the SDL loader's failure when
// the Vulkan driver manifest names a file that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_devices.h"
#include "psx_host_frame.h"
#include "startup/host_paths.h"
#include "vk_test_support.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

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

TEST_F(VkWindow, AResizedWindowGetsANewSwapchain)
{
    SDL_ShowWindow(window_);   // an unmapped window keeps its size until it is shown
    SDL_SyncWindow(window_);
    ASSERT_EQ(bring_up(1), 1);
    VK_BACKEND.fill_rect(0, 0, 320, 240, 0x7FFF);
    for (int i = 0; i < 3; i++) vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const uint32_t rebuilds = s_sc_rebuilds;
    SDL_SetWindowSize(window_, 800, 500);
    SDL_SyncWindow(window_);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    ASSERT_EQ(pw, 800);
    ASSERT_EQ(ph, 500);
    for (int i = 0; i < 6 && s_sc_extent.width != 800; i++) vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // Mesa's X11 surface says suboptimal, not out of date: either way the swapchain is rebuilt.
    EXPECT_GT(s_sc_rebuilds, rebuilds) << "the swapchain was rebuilt";
    EXPECT_EQ(s_sc_extent.width, 800u);
    EXPECT_EQ(s_sc_extent.height, 500u);
    const uint32_t head = s_perf_head;
    vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_perf_head, head + 1) << "the new swapchain presents";
}

// The host frame on the Vulkan window: a 24-bit display goes to the
// presenter as a CPU frame (no SDL renderer is made on the window), and a
// screenshot comes from the presented picture.
TEST_F(VkWindow, TheHostFramePresentsThroughVulkan)
{
    ASSERT_EQ(bring_up(1), 1);
    static const VkPresentHostHooks k_hooks = {present_shot_take, present_shot_done, nullptr};
    vk_renderer_set_present_host_hooks(&k_hooks);
    sdl_window = window_;
    g_vk_active = true;
    g_headless = false;
    g_video_scale = 1;
    g_video_aa = false;
    gpu_init();
    gpu_write_gp1(0x08000001);   // 320 x 240, 15-bit
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);   // display on
    VK_BACKEND.fill_rect(0, 0, 160, 240, 0x001F);
    VK_BACKEND.fill_rect(160, 0, 160, 240, 0x03E0);
    present_session_reset();
    ASSERT_EQ(vk_renderer_screenshots_supported(), 1) << "Xvfb's surface lets frames be copied out";
    const std::string path = testing::TempDir() + "vk_window_shot.png";
    std::remove(path.c_str());
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq(), head = s_perf_head;
    ASSERT_EQ(host_sw_present_frame(), 1);
    EXPECT_EQ(s_perf_head, head + 1);
    ASSERT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const unsigned char* left = px + (240 * w + 100) * 3;
    const unsigned char* right = px + (240 * w + 500) * 3;
    EXPECT_EQ(left[0], 248);   // red
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[1], 248);   // green
    EXPECT_EQ(right[0], 0);
    stbi_image_free(px);
    std::remove(path.c_str());

    gpu_write_gp1(0x08000011);   // 24-bit
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    ASSERT_EQ(host_sw_present_frame(), 1);
    EXPECT_EQ(s_perf_head, head + 2) << "the CPU frame went to the presenter";
    EXPECT_EQ(sdl_renderer, nullptr) << "no SDL renderer on the Vulkan window";
    EXPECT_EQ(s_cpres_w, 320);
    gpu_write_gp1(0x08000001);
    g_vk_active = false;
    sdl_window = nullptr;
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
