// vk_platform.cpp - the two Vulkan loaders: SDL3's for the window, and
// libvulkan.so.1 opened directly for the offscreen device (see the header).
#include "vk_platform.h"

#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>
#include <SDL3/SDL_vulkan.h>

#include "platform/plat_dl.h"
#include "vk_internal.h"

namespace vkr {

//---- SDL ------------------------------------------------------------------------------------------

static int32_t sdl_load(PFN_vkGetInstanceProcAddr* out)
{
    // A null path leaves the choice of loader library to SDL. When this load fails there is
    // nothing to unload, so the function returns at once.
    if (!SDL_Vulkan_LoadLibrary(nullptr)) {
        vk_log("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
        return 0;
    }
    *out = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    // The library is loaded by now, so this failure has to unload it; a return of 0 then leaves
    // nothing for the caller to undo.
    if (*out == nullptr) {
        vk_log("no vkGetInstanceProcAddr from SDL");
        SDL_Vulkan_UnloadLibrary();
        return 0;
    }
    return 1;
}

static const char* const* sdl_instance_extensions(uint32_t* count)
{
    Uint32 n = 0;
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&n);
    // The caller's count is written only on success; on a null return it keeps its old value.
    if (names == nullptr) {
        vk_log("SDL_Vulkan_GetInstanceExtensions failed");
        return nullptr;
    }
    *count = n;
    return names;
}

static int32_t sdl_create_surface(SDL_Window* window, VkInstance instance, VkSurfaceKHR* out)
{
    if (!SDL_Vulkan_CreateSurface(window, instance, nullptr, out)) {
        vk_log("SDL_Vulkan_CreateSurface failed");
        return 0;
    }
    return 1;
}

static void sdl_window_pixels(SDL_Window* window, int32_t* width, int32_t* height)
{
    // Without a window the query is skipped and both sizes come out as 0.
    int w = 0, h = 0;
    if (window != nullptr) SDL_GetWindowSizeInPixels(window, &w, &h);
    *width = w;
    *height = h;
}

static void sdl_unload(void) { SDL_Vulkan_UnloadLibrary(); }

const VkLoader VK_LOADER_SDL = {"SDL", sdl_load, sdl_instance_extensions, sdl_create_surface, sdl_window_pixels,
                                sdl_unload};

//---- offscreen -----------------------------------------------------------------------------------------

static PlatLibrary* s_libvulkan;

static int32_t off_load(PFN_vkGetInstanceProcAddr* out)
{
    char err[256];
    s_libvulkan = plat_dl_open("libvulkan.so.1", err, sizeof err);
    if (s_libvulkan == nullptr) {
        vk_log("%s (no Vulkan loader?)", err);
        return 0;
    }
    *out = reinterpret_cast<PFN_vkGetInstanceProcAddr>(plat_dl_symbol(s_libvulkan, "vkGetInstanceProcAddr", err,
                                                                      sizeof err));
    // The library is open here, so it is closed and the handle cleared before returning 0;
    // otherwise s_libvulkan would keep a library that the caller believes was not loaded.
    if (*out == nullptr) {
        vk_log("no vkGetInstanceProcAddr in libvulkan.so.1 (%s)", err);
        plat_dl_close(s_libvulkan);
        s_libvulkan = nullptr;
        return 0;
    }
    return 1;
}

static const char* const* off_instance_extensions(uint32_t* count)
{
    // A null return means failure to the caller, so having no extensions is told by a count of 0
    // with a non-null array. The single null entry is there because C++ has no zero-length arrays.
    static const char* const k_none[1] = {nullptr};
    *count = 0;
    return k_none;
}

static int32_t off_create_surface(SDL_Window*, VkInstance, VkSurfaceKHR* out)
{
    *out = VK_NULL_HANDLE;
    // Having no surface counts as success here: the handle is null and the result is still 1.
    return 1;
}

static void off_window_pixels(SDL_Window*, int32_t* width, int32_t* height) { *width = *height = 0; }

static void off_unload(void)
{
    plat_dl_close(s_libvulkan);
    s_libvulkan = nullptr;
}

const VkLoader VK_LOADER_OFFSCREEN = {"offscreen", off_load, off_instance_extensions, off_create_surface,
                                      off_window_pixels, off_unload};

//---- clock -----------------------------------------------------------------------------------------------

uint64_t vk_perf_counter(void) { return SDL_GetPerformanceCounter(); }

uint64_t vk_perf_us_since(uint64_t start)
{
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t freq = SDL_GetPerformanceFrequency();
    // A zero rate would divide by zero, and a start later than now would wrap the unsigned
    // difference to a huge time; both give 0.
    if (freq == 0 || now < start) return 0;
    // Multiplying first keeps the fraction: 25 ticks at 10000000 per second give 25000000 /
    // 10000000 = 2 us, where dividing first would give 0. The product fits 64 bits for differences
    // up to about 1.8e13 ticks.
    return (now - start) * 1000000ull / freq;
}

}  // namespace vkr
