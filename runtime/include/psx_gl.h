// psx_gl.h - what the GPU core and its dispatch layer need of the OpenGL
// renderer: its backend table and the few questions the triangle set-up and
// the GP0 path ask.
//
// Until the renderer exists runtime/standin/standin_gl.cpp answers for it: no
// table (a request for OpenGL falls back to software), no frame generation,
// no precise depths, no texture banks. Emulation thread only.
#pragma once
#include <cstdint>

struct GpuRenderBackend;

const GpuRenderBackend* gl_backend_get(void);   // null when OpenGL is not available
void    gl_renderer_note_wide_triangle_recovery(int32_t flag);
int32_t gl_renderer_frame_generation(void);
void    gl_renderer_fg_source(const uint32_t ids[3], const uint32_t positions[3][3], const float weights[3],
                              const int32_t xs[3], const int32_t ys[3]);
int32_t gl_renderer_pgxp_render_wanted(void);
int32_t gl_renderer_texture_banks_supported(void);
int32_t gl_renderer_select_texture_bank(uint32_t bank);

// Renderer options stored before the first frame (start-up, from the title).
void gl_renderer_set_wide_fast(int32_t flag);
void gl_renderer_set_texture_window_batching(int32_t flag);

//---- what host start-up, the host frame and the front-end entry points call ------------------------
struct SDL_Window;
// Brings the renderer up on the window: 1 when it is ready, 0 when it is not
// (the host then presents through the software presenter).
int32_t gl_renderer_init_context(SDL_Window* window);
void    gl_renderer_shutdown(void);                        // safe after a failed init and when called twice
void    gl_renderer_set_swap_interval(int32_t interval);   // negative = adaptive
void    gl_renderer_set_display_aspect(int32_t num, int32_t den);   // non-positive terms: 4:3
void    gl_renderer_set_interpolation_blend(int32_t blend);        // 0..2
void    gl_renderer_restage_vram_after_savestate(void);
void    gl_renderer_invalidate_present(void);              // the next frame is presented anew
// The present probe: swaps, skipped presents and dirty marks since the last
// take (then zeroed) and the force-present flag; each pointer optional.
void    gl_renderer_present_probe_reset(void);
void    gl_renderer_present_probe_take(uint64_t* swaps, uint64_t* skips, uint64_t* dirty_marks, int32_t* force);
int32_t gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h);
// Upload calls, rectangles, pixels, then CPU, texture and draw time in
// performance-counter ticks; cumulative.
void    gl_renderer_runtime_diag(uint64_t out[6]);
