// psx_vk.h - what the GPU's dispatch layer and the host need of the Vulkan
// renderer: its backend table, its bring-up on the host window (or on an
// offscreen device for the harness and tests), the CPU copy of VRAM brought
// up to date, and its presenter. Emulation thread only. Until presentation
// exists runtime/standin/standin_vk.cpp answers for the presenter: none, so
// the host presents through the software presenter.
#pragma once
#include <cstdint>

struct GpuRenderBackend;
struct SDL_Window;

const GpuRenderBackend* vk_backend_get(void);   // the "vulkan" table

// 1 when the device, swap chain and pipelines are ready on the window; 0
// when not, with the reason on standard output (the host then presents
// through the software presenter).
int32_t vk_renderer_init_context(SDL_Window* window);
// The same without a window or surface: one width x height present target
// stands in for the swap chain (psx-harness and the tests).
int32_t vk_renderer_init_offscreen(int32_t width, int32_t height);
void    vk_renderer_shutdown(void);                          // nothing when never brought up
void    vk_renderer_set_present_mode(int32_t swap_interval); // takes effect at the next swap chain
void    vk_renderer_set_display_aspect(int32_t num, int32_t den);   // invalid input: 4:3
// The CPU copy of VRAM made equal to the GPU copy (packed and read back when
// the GPU drew since the last read-back). Before screenshots and dumps.
void    vk_renderer_sync_cpu(void);
// After a save-state or rewind load: the whole CPU copy uploaded again.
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
