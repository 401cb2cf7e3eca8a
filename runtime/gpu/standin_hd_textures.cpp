// standin_hd_textures.cpp - neutral stand-in for the HD texture replacement
// layer until it exists: never active, never dumping, every notification
// ignored. The layer's own module replaces this file.
#include "gpu/gpu_services.h"

int32_t gpu_hd_textures_active(void) { return 0; }
int32_t gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_set_vram(uint16_t*) {}
void gpu_hd_textures_invalidate(int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_begin_upload(int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_track_upload(int32_t, int32_t, int32_t, int32_t, const uint16_t*) {}
void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint32_t, int32_t, int32_t, const HdUvRange*, int32_t, int32_t) {}
