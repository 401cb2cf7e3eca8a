// standin_hd_textures.cpp - stand-in for the HD texture replacement layer:
// never active, never dumping, every notification ignored, no residency
// block to save and none accepted, no replacement image for any draw.
#include "psx_hd_textures.h"
#include "standin.h"

PSX_STANDIN int32_t gpu_hd_textures_active(void) { return 0; }
PSX_STANDIN int32_t gpu_hd_textures_dump_enabled(void) { return 0; }
PSX_STANDIN void gpu_hd_textures_set_vram(uint16_t*) {}
PSX_STANDIN void gpu_hd_textures_bind_vram(uint16_t*) {}
PSX_STANDIN void gpu_hd_textures_invalidate(int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void gpu_hd_textures_begin_upload(int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void gpu_hd_textures_track_upload(int32_t, int32_t, int32_t, int32_t, const uint16_t*) {}
PSX_STANDIN void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void gpu_hd_textures_end_copy(void) {}
PSX_STANDIN void gpu_hd_textures_observe_draw(uint32_t, int32_t, int32_t, const HdUvRange*, int32_t, int32_t) {}
PSX_STANDIN void gpu_hd_textures_suppress_dumps(int32_t) {}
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
PSX_STANDIN void gpu_hd_textures_note_applied(void) {}
PSX_STANDIN void gpu_hd_textures_note_gl_cache(int32_t) {}
PSX_STANDIN void gpu_hd_textures_restage(void) {}
