// gpu_services.h - what the GPU core and its dispatch layer call in other
// subsystems: the HD texture replacement layer, the OpenGL and Vulkan
// renderers' table getters, the host's present callback, the mod runtime's
// vblank hook, the netplay front, the developer diagnostics rings and the
// widescreen layer's per-frame state that a GPU reset starts over.
//
// Where a subsystem is not in the build yet, a neutral stand-in in this
// directory (standin_*.cpp, one file per subsystem) provides the least the
// GPU needs of it; the subsystem's own module replaces that file.
#pragma once
#include <cstdint>

#include "gpu/gpu_render.h"

//---- HD texture replacement -----------------------------------------------------------
int32_t gpu_hd_textures_active(void);          // non-zero while a session with a pack is active
int32_t gpu_hd_textures_dump_enabled(void);    // non-zero while texture dumping is on
void    gpu_hd_textures_set_vram(uint16_t* vram);
void    gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h);
void    gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h);
void    gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void    gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void    gpu_hd_textures_end_copy(void);
void    gpu_hd_textures_observe_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, const HdUvRange* uv,
                                     int32_t texture_window, int32_t semi);

//---- renderer tables --------------------------------------------------------------------------
const GpuRenderBackend* gl_backend_get(void);   // null when OpenGL is not available
const GpuRenderBackend* vk_backend_get(void);   // null when Vulkan is not available

//---- host frame ---------------------------------------------------------------------------------
void sdl_vblank_present(void);   // the present callback the host installs

//---- mod runtime, netplay --------------------------------------------------------------------------
void     mod_runtime_on_vblank(void);
int32_t  psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);

//---- developer diagnostics -----------------------------------------------------------------------
// GPU timeline kinds: 1 vblank (a = new field), 2 display start (a = x, b = y).
void gpu_timeline_note(int32_t kind, int32_t a, int32_t b);
int  event_ring_record_aux(int32_t kind, int32_t source, int32_t value);

//---- widescreen layer ------------------------------------------------------------------------------
extern uint8_t ws_scene_latch[16];
extern int32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;   // host frame numbers
extern int32_t ws_ovh_frame, ws_gte_frame;                          // -1 = none
extern int32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
extern uint8_t s_ws_scene_hold[16];
extern int32_t s_ws_fmv_frame_cache, s_ws_fmv_cached;
extern int32_t ws_clear_reveal;   // option: clear the wide margins when the display turns off
extern int32_t ws_mode;           // 0 off, 1 stretch, 2 native wide

//---- VRAM dirty tracking ------------------------------------------------------------------------------
void gpu_vram_dirty_mark_all(void);
