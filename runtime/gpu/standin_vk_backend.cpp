// standin_vk_backend.cpp - neutral stand-in for the Vulkan renderer until it
// exists: no table, so a request for Vulkan falls back to software. The
// renderer's own module replaces this file.
#include "gpu/gpu_services.h"

const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
