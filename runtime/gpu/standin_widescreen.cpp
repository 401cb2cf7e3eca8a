// standin_widescreen.cpp - neutral stand-in for the widescreen layer's
// per-frame state that the GPU reset starts over, its two settings read
// by GP1 03 (widescreen off), and what the GTE tells and asks it (projected
// vertices are not tracked; precise NCLIP decisions are not wanted). The widescreen layer's own module replaces this
// file, together with its tag tables and backdrop record.
#include "gpu/gpu_services.h"
#include "psx_gte_services.h"

uint8_t ws_scene_latch[16];
int32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp, ws_last_world3d_stamp,
    ws_sust_ovh_stamp, ws_last_ovh_stamp;
int32_t ws_ovh_frame = -1, ws_gte_frame = -1;
int32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
uint8_t s_ws_scene_hold[16];
int32_t s_ws_fmv_frame_cache = -1, s_ws_fmv_cached;
int32_t ws_clear_reveal;
int32_t ws_mode;

void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
int32_t gpu_ws_precise_nclip_enabled(void) { return 0; }
