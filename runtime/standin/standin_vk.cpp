// standin_vk.cpp - stand-in for the Vulkan renderer: no table, so a request
// for Vulkan falls back to software, and no context ever comes up.
#include "psx_vk.h"
#include "standin.h"

PSX_STANDIN const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
PSX_STANDIN int32_t vk_renderer_init_context(SDL_Window*) { return 0; }
PSX_STANDIN void vk_renderer_shutdown(void) {}
PSX_STANDIN void vk_renderer_set_present_mode(int32_t) {}
PSX_STANDIN void vk_renderer_set_display_aspect(int32_t, int32_t) {}
PSX_STANDIN void vk_renderer_restage_vram_after_savestate(void) {}
PSX_STANDIN void vk_renderer_present_blank(void) {}
PSX_STANDIN const VkPresenterOps* vk_presenter_get(void) { return nullptr; }
