// psx_vk.h - what the GPU's dispatch layer needs of the Vulkan renderer: its
// backend table. Until the renderer exists runtime/standin/standin_vk.cpp
// answers null, so a request for Vulkan falls back to software.
#pragma once

struct GpuRenderBackend;

const GpuRenderBackend* vk_backend_get(void);   // null when Vulkan is not available
