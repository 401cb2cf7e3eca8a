// standin_vk.cpp - stand-in for the Vulkan renderer's presentation: no
// presenter, so the host presents a Vulkan run through the software
// presenter, and no display aspect or blank frame of its own.
#include "psx_vk.h"
#include "standin.h"

PSX_STANDIN void vk_renderer_set_display_aspect(int32_t, int32_t) {}
PSX_STANDIN void vk_renderer_present_blank(void) {}
PSX_STANDIN const VkPresenterOps* vk_presenter_get(void) { return nullptr; }
