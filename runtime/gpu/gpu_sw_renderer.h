// gpu_sw_renderer.h - the software rasteriser: the "software" renderer
// backend and the exact CPU-visible copy of VRAM that every other backend
// keeps through these same entry points.
//
// It draws each primitive into the 1024 x 512 VRAM image with the console's
// pixel rules (top-left fill convention, gouraud and affine or
// perspective-correct texturing, 4/8/15-bit texels with CLUT and texture
// window, texel 0x0000 transparent, modulation, the four blend modes, mask
// set and check; no dithering), and, while an internal scale of 2 to 4 is
// set, a second time into a scaled copy of VRAM. Texels are always read from
// VRAM at 1x. All coordinates are VRAM pixels with the draw offset already
// applied. The module has file-level state and takes no locks: it runs on
// whichever thread drives the GPU, never on two at once.
#pragma once
#include <cstdint>

#include "gpu/gpu_render.h"

//---- set-up ------------------------------------------------------------------------------
int32_t  sw_renderer_init(uint16_t* vram);        // binds VRAM, resets the drawing state; 0
void     sw_renderer_rebind_vram(uint16_t* vram); // replaces the VRAM pointer only
int32_t  sw_renderer_set_scale(int32_t scale);    // clamps to 1..4, (re)allocates; returns the scale
int32_t  sw_renderer_scale(void);
int32_t  sw_set_texture_filter(int32_t on);       // returns the effective filter
int32_t  sw_texture_filter(void);
void     sw_set_faithful_authority(int32_t on);
int32_t  sw_faithful_authority(void);
void     sw_set_semi_transparency(int32_t enabled, int32_t mode);
void     sw_set_mask_bits(int32_t set, int32_t check);
void     sw_set_texture_window(uint32_t word);    // the GP0 E2 layout
void     sw_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw);   // 128 = unity
void     sw_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);     // 16.16 VRAM coordinates, for the next triangle
void     sw_set_perspective_triangle(int32_t enable, float q0, float q1, float q2);   // next triangle
uint32_t sw_perspective_triangle_count(void);
void     sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);   // inclusive, clamped
void     sw_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void     sw_set_draw_offset(int32_t x, int32_t y);   // no effect: offsets arrive applied

//---- drawing -----------------------------------------------------------------------------
void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour);
void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                              int32_t y2, uint16_t c2);
void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                               int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                               int32_t clut_y, uint32_t texpage);
// Colours 24-bit 0xBBGGRR (128 per channel = unity).
void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                      int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                      int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                      uint32_t texpage, int32_t raw);
void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value);   // wraps, ignores draw area
void sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                           int32_t clut_y, uint32_t texpage);
void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                  int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage);
void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);

//---- transfers and scan-out --------------------------------------------------------------
void     sw_vram_write(int32_t x, int32_t y, uint16_t value);   // coordinates wrap at 1024 x 512
uint16_t sw_vram_read(int32_t x, int32_t y);
void     sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void     sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);
// 0xFF000000 | R << 16 | G << 8 | B with each 5-bit channel widened as
// (c << 3) | (c >> 2); returns the pixels written.
int32_t  sw_render_display(uint32_t* out, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
// The same from the scaled buffer at (w * scale) x (h * scale); at 1x as sw_render_display.
int32_t  sw_render_display_hires(uint32_t* out, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h);

//---- wide surfaces (widescreen's extra destination) ----------------------------------------
void            sw_wide_configure(int32_t width, int32_t offset);
int32_t         sw_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
GpuWideSurface* sw_wide_set_target(int32_t key);
void            sw_wide_disable_target(void);
int32_t         sw_wide_clear(int32_t key, int32_t y, int32_t height, uint16_t value);
int32_t         sw_wide_clear_margins(int32_t key, int32_t y, int32_t height, uint16_t value, int32_t flags);
int32_t         sw_render_wide_display(uint32_t* out, int32_t pitch_bytes, int32_t key, int32_t y, int32_t height);
int32_t         sw_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* width, int32_t* height, int32_t key);
int32_t         sw_wide_feedback_rect(int32_t src_key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                      int32_t h, int32_t r, int32_t g, int32_t b, int32_t raw, int32_t mode);
int32_t         sw_wide_width(void);   // nothing calls this in this build
// One 16 x 16 sprite tile into the current target; nothing calls this in this build.
void            sw_wide_emit_tile(int32_t band_y, int32_t x, int32_t y, int32_t u, int32_t v, int32_t clut_x,
                                  int32_t clut_y, uint32_t texpage, uint32_t colour, int32_t semi, int32_t mode,
                                  int32_t raw);
