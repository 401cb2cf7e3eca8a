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
