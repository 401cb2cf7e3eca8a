// gpu_gp0_services.h - what the GP0 command path asks of the widescreen
// layer, the precision-geometry shadow, the mod runtime and text translation.
//
// Every widescreen question sits behind one cheap test, gp0_ws_on() (the
// widescreen mode is not off), so with widescreen off the command path runs
// the plain console behaviour and asks nothing else. The answers of
// gpu_gp0_standin.cpp are neutral (no transform, no tag, no offset, no
// precise vertex, no texture bank) until those subsystems provide their own.
#pragma once
#include <cstdint>

#include "gpu/gpu_services.h"   // ws_mode

inline bool gp0_ws_on(void) { return ws_mode != 0; }

//---- widescreen layer ------------------------------------------------------------------------------
extern int32_t ws_xnum, ws_xden;              // stretch ratio (equal when not stretching)
extern int32_t s_bg_phase_frame, s_bg_phase_over;
int32_t gpu_ws_present_native_43(void);       // widescreen on but this frame shown as plain 4:3
int32_t ws_nw_offset(void);                   // native-wide offset of this frame, pixels
int32_t ws_disp_w(void);                      // displayed width, host pixels
int32_t ws_disp_x(void);                      // host x of a local viewport
int32_t psx_ws_prim_is_tagged(void);
void    split_trace_note_draw_area(void);
void    ws_nw_sync_target(void);
void    ws_view_packet(int32_t out[5]);       // out[2] is the x shift
int32_t ws_local_viewport_draw_target(int32_t* target_x);
int32_t ws_display_viewport_draw_target(int32_t* display_x);
int32_t ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour, uint32_t semi);
void    ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]);
void    ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
int32_t ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void    ws_nw_hud_shift_vertices(int32_t* xs, int32_t count);
int32_t ws_nw_hud_shift(int32_t x, int32_t width);
int32_t ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]);
void    ws_screen_transform_quad(int32_t xs[4]);
void    ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* height);
int32_t ws_tagged_anchor(int32_t* anchor_x);
// The stretch-mode screen tag of this packet: anchor x, repeat period, replacement width (0 = none).
int32_t ws_screen_tag(int32_t* anchor_x, int32_t* period, int32_t* width);
// Not a widescreen question: whether four vertices form an axis-aligned
// rectangle (any vertex order); the mono quad uses it in every mode.
int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);

//---- precision geometry ---------------------------------------------------------------------------
int32_t native_wide_projective_draw(void);
int32_t gte_geometry_correction_enabled(void);
int32_t gpu_texture_correction_enabled(void);
int32_t pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
void    pgxp_note_rect_bypass(int32_t all_precise);

//---- mod runtime and text translation ---------------------------------------------------------------
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int32_t count);   // bank in bits 0-15
int32_t  gl_renderer_select_texture_bank(uint32_t bank);
void     text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h);
