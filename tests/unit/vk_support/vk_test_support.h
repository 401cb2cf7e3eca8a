// vk_test_support.h - the Vulkan test harness.
//
// Each test gets the renderer brought up in the product's order through
// bring_up: backend selected, scale set, gr_init on the GPU core's VRAM,
// then the offscreen device (640 x 480 present target) or, for window tests
// (VANDROSEL_VK_TEST_VIDEO_DRIVER=x11, which CTest runs under xvfb-run), SDL
// on that driver with a hidden 640 x 480 SDL_WINDOW_VULKAN window and the
// product's vk_renderer_init_context. On CTest's environment
// (vandrosel_add_vk_test) that is Mesa's lavapipe with the validation layer.
//
// A test skips with "SKIP: no Vulkan device (<why>)" only when no device can
// be had at all; with VANDROSEL_REQUIRE_VK=1 (the CI run) that is a failure
// instead. TearDown shuts the renderer down, puts back the overlay sources,
// present hooks, display aspect and injected failures a test set, and fails
// the test when the debug messenger counted a validation error during it.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vk_internal.h"

class VkHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The product's order; returns the init result. The offscreen device's
    // present target is target_w x target_h.
    int32_t bring_up(int32_t scale = 1, int32_t target_w = 640, int32_t target_h = 480);
    // The same, with what it printed on standard output.
    std::string bring_up_output(int32_t scale, int32_t* result);

    SDL_Window* window_ = nullptr;   // window tests only
    uint32_t errors_at_start_ = 0;
};

// Pins every module loaded so far in memory (see vk_test_support.cpp).
void vk_test_pin_modules(void);
// Whether the harness runs window tests (an SDL video driver was named).
bool vk_test_windowed(void);

// The offscreen present target's pixels of a rectangle as 0xAARRGGBB words
// (the image is B8G8R8A8).
std::vector<uint32_t> vk_test_read_target(int32_t x, int32_t y, int32_t w, int32_t h);
// Reads a rectangle of an image in its tracked layout (which it restores):
// 4 bytes a pixel for colour images (RGBA or BGRA as stored), 2 for R16.
std::vector<uint8_t> vk_test_read_image(VkImage image, uint32_t* layout, VkFormat format, int32_t x, int32_t y,
                                        int32_t w, int32_t h);
// The raw mirror's words of a rectangle.
std::vector<uint16_t> vk_test_read_raw(int32_t x, int32_t y, int32_t w, int32_t h);
// Writes RGBA words (R in the low byte) into a rectangle of the scaled VRAM
// image, as if the GPU had drawn them (the CPU copy is left alone).
void vk_test_write_vram_rgba(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* rgba);
// The scaled VRAM image's RGBA words (R in the low byte) of a rectangle.
std::vector<uint32_t> vk_test_read_vram_rgba(int32_t x, int32_t y, int32_t w, int32_t h);
