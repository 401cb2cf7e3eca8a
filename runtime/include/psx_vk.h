// psx_vk.h - what the GPU's dispatch layer and the host need of the Vulkan
// renderer: its backend table, its bring-up on the host window (or on an
// offscreen device for the harness and tests), the CPU copy of VRAM brought
// up to date, and its presenter. Emulation thread only. Every line the
// renderer logs goes to standard output as "vandrosel: vulkan: ...".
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
// Presents, each one frame on the window (or the offscreen target), with
// the host's overlays. VRAM (x, y, w, h) letterboxed at the display aspect
// (4:3 with force_4_3); rows y..y+h-1 of the wide surface of a base (0 when
// there is none: present VRAM instead); a CPU-made frame of 0xAARRGGBB
// pixels; a black frame. linear filters, else nearest. 0: no context.
int32_t vk_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t linear, int32_t force_4_3);
int32_t vk_renderer_present_wide(int32_t base, int32_t y, int32_t h, int32_t linear);
void    vk_renderer_present_cpu(const uint32_t* pixels, int32_t w, int32_t h, int32_t linear, int32_t force_4_3);
void    vk_renderer_present_blank(void);   // a black frame (the pause loops re-present)
// The last frames' statistics as a JSON array (at most max_frames, at most
// 256, oldest first) in buf; whole records only. Returns the length.
int32_t vk_perf_json(char* buf, int32_t size, int32_t max_frames);

// What presentation asks of the host frame: a pending screenshot's file
// and folder (into buf and *folder, 1; else 0; as GlPresentHostHooks takes
// them), its result, and the menu overlay drawn over the window. Installed
// by the host before bring-up; null entries answer "no request" and "no
// image".
struct PlatFolder;
struct VkPresentHostHooks {
    int  (*shot_take)(char* buf, int size, PlatFolder** folder);
    void (*shot_done)(int ok);
    int  (*menu_overlay_image)(const uint32_t** pixels, int* width, int* height);
};
void    vk_renderer_set_present_host_hooks(const VkPresentHostHooks* hooks);   // copied; null clears
// 1 when a presented frame can be copied out for a screenshot (the swapchain
// images allow it).
int32_t vk_renderer_screenshots_supported(void);

// The presenter's table for the host frame.
struct VkPresenterOps {
    void    (*present_blank)(void);
    void    (*present_cpu)(const uint32_t* pixels, int32_t w, int32_t h, int32_t filter, int32_t native43);
    int32_t (*present_wide)(int32_t x, int32_t y, int32_t h, int32_t filter);   // x is the base; 0: no wide surface
    void    (*present_vram)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t filter, int32_t native43);
};
const VkPresenterOps* vk_presenter_get(void);
