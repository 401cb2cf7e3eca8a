// host_look.h - the picture's look in force (screen model, scanlines,
// smoothing, texture and movie filters), the display aspect and the
// widescreen projection that follows it.
//
// start-up calls session_host_look once; built-in plug-ins re-apply the look
// live through host_look_apply_live; the host frame refreshes the projection
// every vblank once the game has started. Emulation thread only.
#pragma once
#include <cstdint>
#include "psx_host_frame.h"

//---- the look in force ----------------------------------------------------------------------------------
extern int32_t g_video_screen;              // 0 raw, 1 crt, 2 composite, 3 trinitron
extern bool    g_video_scanlines;
extern float   g_video_scanline_strength;   // 0..1
extern int32_t g_video_texfilter;           // 0 nearest, 1 bilinear, 3 xbr
extern int32_t g_mod_texfilter;             // a plug-in's override, -1 = none
extern int32_t g_video_fmv_filter;          // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
extern bool    g_audio_spu_hq;
extern int32_t g_rewind_depth, g_rewind_interval;

//---- display aspect and widescreen projection --------------------------------------------------------------
extern bool    g_ws_adaptive_view;                         // the aspect follows the window
extern int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;   // 16:9; 0:0 = no upper limit
extern bool    g_ws_native_wide;                           // native-wide rendering wanted
extern bool    g_ws_engaged;                               // the projection is in effect (the game started)
extern int32_t g_ws_projection_mode;                       // -1 recompute, 0 off, 1 stretch, 2 native wide
extern int32_t g_ws_projection_num, g_ws_projection_den;   // the aspect last configured
extern uint32_t g_ws_anchor_addr;
extern int32_t g_ws_hud_sprt;
extern double  g_fov_scale;                                // 1.0 = unchanged
extern int32_t g_mod_aspect_num, g_mod_aspect_den;         // the aspect a plug-in fixed, 0:0 = none

// The look at the start of play: the title's, with the plug-ins' requests
// over it; rewind from the request or off (depth 50, interval 15).
void session_host_look(void);
// The look re-applied live (scanlines, screen model, texture and movie
// filters; audio and rewind are not changed live).
void host_look_apply_live(void);

void psx_video_set_scanlines(int on, float strength);   // a strength outside 0..1 keeps the stored one
int  psx_video_get_scanlines(float* strength);
void psx_mod_set_texture_filter(int32_t code);          // 0..2 only
int  psx_mod_set_widescreen_hud_size(int32_t size);     // 1 for 0 (keep) and 1 (proportional)

// A valid aspect: both terms 1..99 and at least 4:3. 1 accepted, 0 refused.
bool host_display_aspect_valid(int32_t num, int32_t den);
int  psx_debug_display_aspect(int32_t num, int32_t den, int adaptive);
// Stores a new display aspect and hands it to the renderers and the software
// presenter's canvas, then refreshes the projection.
void host_display_aspect_commit(int32_t num, int32_t den);

void psx_ws_set_native_wide(int on);
int  psx_ws_get_native_wide(void);
// Keeps the GTE's and the GPU's widescreen configuration in step with the
// display aspect; disengages when the guest is back at boot.
void refresh_widescreen_projection(void);
// The host frame's widescreen step: engages on the first frame after the
// game starts, then refreshes every frame.
void host_widescreen_frame_step(void);

void host_look_reset(void);   // every value to its state before start-up (tests)
