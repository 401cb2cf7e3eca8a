// vk_absent.cpp - what the GPU core asks of the Vulkan renderer, answered for
// test binaries that link the GPU core without it: no "vulkan" table, so a
// request for Vulkan falls back to software.
//
// The definition is weak so a test's own fake wins.
#include "psx_vk.h"

__attribute__((weak)) const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
