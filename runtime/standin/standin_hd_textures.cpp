// standin_hd_textures.cpp - stand-in for what the HD texture session does
// not offer yet: no residency block to save and none accepted, no
// replacement image for any draw.
#include "psx_hd_textures.h"
#include "standin.h"

PSX_STANDIN int gpu_hd_textures_residency_save(uint8_t** block, size_t* size)
{
    if (block != nullptr) *block = nullptr;
    if (size != nullptr) *size = 0;
    return 0;
}
PSX_STANDIN int gpu_hd_textures_residency_load(const uint8_t*, size_t) { return 0; }

//---- replacement images: none applies, so nothing is held or counted ----------------------------------
PSX_STANDIN int32_t gpu_hd_textures_acquire_gl_draw(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                    uint32_t, int32_t, GpuHdTextureImage*)
{
    return 0;
}
PSX_STANDIN void gpu_hd_textures_release_image(GpuHdTextureImage*) {}
