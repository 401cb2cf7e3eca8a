// psx_gl.h - what the GPU core and its dispatch layer need of the OpenGL
// renderer: its backend table, the texture banks and the few questions the
// triangle set-up asks; and the options start-up stores before bring-up.
//
// The table, the texture banks and the texture-window batching switch are
// runtime/gl's; frame generation, precise depths, the fast native-wide path
// and the wide-triangle notes are still answered by
// runtime/standin/standin_gl.cpp (no frame generation, no precise depths).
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

// Renderer options stored before the first frame (start-up, from the title).
void    gl_renderer_set_wide_fast(int32_t flag);
int32_t gl_renderer_set_texture_window_batching(int32_t flag);   // returns the stored switch (0 or 1)
