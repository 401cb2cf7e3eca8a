// vk_platform.h - where the Vulkan renderer gets its loader and surface.
//
// The product reaches Vulkan through SDL3: SDL loads the loader library,
// names the instance extensions the window's surface needs and makes the
// surface. A device without a window (the offscreen device of psx-harness
// and the unit tests, where SDL's offscreen video driver would need an
// instance extension Mesa's Vulkan lacks) loads libvulkan.so.1 itself and
// makes no surface. Each loader logs its own failures in the renderer's
// format. Emulation thread only.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>

struct SDL_Window;

namespace vkr {

struct VkLoader {
    const char* name;
    // 1 when the loader library is loaded and vkGetInstanceProcAddr found.
    int32_t (*load)(PFN_vkGetInstanceProcAddr* out);
    // The instance extensions the surface needs; null on failure (logged).
    const char* const* (*instance_extensions)(uint32_t* count);
    // 1 with the window's surface; 0 (logged) when it cannot be made.
    int32_t (*create_surface)(SDL_Window* window, VkInstance instance, VkSurfaceKHR* out);
    void    (*window_pixels)(SDL_Window* window, int32_t* width, int32_t* height);
    void    (*unload)(void);
};

extern const VkLoader VK_LOADER_SDL;
extern const VkLoader VK_LOADER_OFFSCREEN;

// SDL's performance counter and its rate (no SDL initialisation needed).
uint64_t vk_perf_counter(void);
uint64_t vk_perf_us_since(uint64_t start);

}  // namespace vkr
