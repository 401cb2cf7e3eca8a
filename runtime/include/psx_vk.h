// psx_vk.h - what the GPU's dispatch layer and the host need of the Vulkan
// renderer: its backend table and its bring-up on the host window. Until the
// renderer exists runtime/standin/standin_vk.cpp answers: no table, so a
// request for Vulkan falls back to software, and no context on a window.
#pragma once
#include <cstdint>

struct GpuRenderBackend;
struct SDL_Window;

const GpuRenderBackend* vk_backend_get(void);   // null when Vulkan is not available

// 1 when the device, swap chain and pipelines are ready on the window; 0
// when not (the host then presents through the software presenter).
int32_t vk_renderer_init_context(SDL_Window* window);
void    vk_renderer_shutdown(void);
void    vk_renderer_set_present_mode(int32_t swap_interval);
void    vk_renderer_set_display_aspect(int32_t num, int32_t den);   // invalid input: 4:3
void    vk_renderer_restage_vram_after_savestate(void);
void    vk_renderer_present_blank(void);   // a black frame (the pause loops re-present)

// The Vulkan presenter: null until it exists (the software presenter stands in).
struct VkPresenterOps {
    void    (*present_blank)(void);
    void    (*present_cpu)(const uint32_t* pixels, int32_t w, int32_t h, int32_t filter, int32_t native43);
    int32_t (*present_wide)(int32_t x, int32_t y, int32_t h, int32_t filter);   // 0: no wide surface
    void    (*present_vram)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t filter, int32_t native43);
};
const VkPresenterOps* vk_presenter_get(void);
