// psx_hd_textures.h - what the GPU's dispatch layer and the OpenGL renderer
// tell the HD texture replacement layer (the VRAM it reads, VRAM uploads,
// copies, fills and textured draws), and the residency block save states
// carry beside a slot.
//
// Until that layer exists runtime/standin/standin_hd_textures.cpp answers for
// it: never active, never dumping, every notification ignored, no residency
// block. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdUvRange;

int32_t gpu_hd_textures_active(void);          // non-zero while a session with a pack is active
int32_t gpu_hd_textures_dump_enabled(void);    // non-zero while texture dumping is on
void    gpu_hd_textures_set_vram(uint16_t* vram);    // the GPU core's backend initialisation: with a reset
void    gpu_hd_textures_bind_vram(uint16_t* vram);   // the renderer re-pointing VRAM: the pointer only
void    gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h);
void    gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h);
void    gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void    gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void    gpu_hd_textures_end_copy(void);
void    gpu_hd_textures_observe_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, const HdUvRange* uv,
                                     int32_t texture_window, int32_t semi);

// The residency block of the active pack: 1 with a block the caller releases
// with std::free and its length; 0 with null and 0 when no pack tracks VRAM.
int     gpu_hd_textures_residency_save(uint8_t** block, size_t* size);
// 1 when the block fits the active pack and the current VRAM and was
// restored; 0 (nothing changed) otherwise.
int     gpu_hd_textures_residency_load(const uint8_t* data, size_t size);
