// standin_vk.cpp - stand-in for the Vulkan renderer: no table, so a request
// for Vulkan falls back to software.
#include "psx_vk.h"
#include "standin.h"

PSX_STANDIN const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
