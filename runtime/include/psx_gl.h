// psx_gl.h - what the GPU core and its dispatch layer need of the OpenGL
// renderer: its backend table, the texture banks and the few questions the
// triangle set-up asks; and the options start-up stores before bring-up.
//
// The table, the texture banks and the texture-window batching switch are
// runtime/gl's, as is the wish for precise depths; frame generation, the
// fast native-wide path, the wide-triangle notes, the high-resolution
// window's tiles and what the host asks beyond bring-up (display aspect,
// interpolation blend, VRAM restage, the present probe) are still answered
// by runtime/standin/standin_gl.cpp (no frame generation, no tiles, nothing
// presented).
// The renderer's own interface is psx_gl_renderer.h. Emulation thread only.
#pragma once
#include <cstdint>

struct GpuRenderBackend;

const GpuRenderBackend* gl_backend_get(void);   // the "opengl" table
void    gl_renderer_note_wide_triangle_recovery(int32_t flag);
int32_t gl_renderer_frame_generation(void);
void    gl_renderer_fg_source(const uint32_t ids[3], const uint32_t positions[3][3], const float weights[3],
                              const int32_t xs[3], const int32_t ys[3]);
int32_t gl_renderer_pgxp_render_wanted(void);
// 1 while textured draws can sample a mod texture bank (the pipeline up, no
// HD-native authority, and dual CPU authority off unless the title's netplay
// profile requires banks).
int32_t gl_renderer_texture_banks_supported(void);
// Selects the bank textured draws sample from (low 16 bits 0 = VRAM, always
// accepted); 0 when refused, the previous selection staying in force.
int32_t gl_renderer_select_texture_bank(uint32_t bank);

// The render thread and frame generation the host frame drives (until they
// exist, the start always fails and the rest does nothing).
void    gl_renderer_set_present_thread(int32_t on, int32_t slots);
int32_t gl_renderer_render_thread_start(int32_t frames_in_flight);   // 1 when it started
int32_t gl_renderer_render_thread_active(void);
void    gl_renderer_set_frame_generation_method(int32_t method);
void    gl_renderer_set_frame_generation(int32_t on);
void    gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
void    gl_renderer_render_thread_frame_boundary(void);

// Renderer options stored before the first frame (start-up, from the title).
void    gl_renderer_set_wide_fast(int32_t flag);
int32_t gl_renderer_set_texture_window_batching(int32_t flag);   // returns the stored switch (0 or 1)

// The high-resolution window's tiles follow every VRAM change the full
// surface takes. Called with the context held; without tiles each does nothing.
void hiw_flush_queue(void);   // replays the deferred draw queue into the tiles (or flushes its tail)
// The upload flush's rectangles (count inclusive x0, y0, x1, y1 quadruples),
// drawn into the tiles from the upload staging texture.
void hiw_tiles_upload(const int32_t* rects, int32_t count);
// Clears the inclusive rectangle in the tiles to (r, g, b), alpha 0, stencil 0.
void hiw_tiles_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b);
// The tiles' part of a VRAM copy whose source the copy scratch holds at (0, 0).
void hiw_tiles_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);

//---- what host start-up, the host frame and the front-end entry points call ------------------------
// (bring-up, teardown, the swap interval, the present tiles and the upload
// statistics are in psx_gl_renderer.h)
void    gl_renderer_set_display_aspect(int32_t num, int32_t den);   // non-positive terms: 4:3
void    gl_renderer_set_interpolation_blend(int32_t blend);        // 0..2
void    gl_renderer_restage_vram_after_savestate(void);
void    gl_renderer_invalidate_present(void);              // the next frame is presented anew
int32_t gl_renderer_present_hold_last(void);               // presents the last frame again; non-zero when it did
// The present probe: swaps, skipped presents and dirty marks since the last
// take (then zeroed) and the force-present flag; each pointer optional.
void    gl_renderer_present_probe_reset(void);
void    gl_renderer_present_probe_take(uint64_t* swaps, uint64_t* skips, uint64_t* dirty_marks, int32_t* force);
