// hd_absent.cpp - what the GPU core tells the HD texture session, answered
// for test binaries that link the GPU core without the runtime's texture
// module: no session, so never active, never dumping, every report ignored.
//
// The definitions are weak so a test's own fake of one of them wins.
#include "psx_hd_textures.h"

__attribute__((weak)) int32_t gpu_hd_textures_active(void) { return 0; }
__attribute__((weak)) int32_t gpu_hd_textures_dump_enabled(void) { return 0; }
__attribute__((weak)) void gpu_hd_textures_set_vram(uint16_t*) {}
__attribute__((weak)) void gpu_hd_textures_invalidate(int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void gpu_hd_textures_begin_upload(int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void gpu_hd_textures_track_upload(int32_t, int32_t, int32_t, int32_t, const uint16_t*) {}
__attribute__((weak)) void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void gpu_hd_textures_end_copy(void) {}
__attribute__((weak)) void gpu_hd_textures_observe_draw(uint32_t, int32_t, int32_t, const HdUvRange*, int32_t, int32_t) {}
