// standin_gl_precise.cpp - neutral stand-in for what the triangle set-up asks
// of the OpenGL renderer until it exists: no frame generation, no wish for
// precise depths, no texture banks, and wide-triangle notes dropped. The
// renderer's own module replaces this file.
#include "gpu/gpu_precise.h"

void gl_renderer_note_wide_triangle_recovery(int32_t) {}
int32_t gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3], const int32_t[3]) {}
int32_t gl_renderer_pgxp_render_wanted(void) { return 0; }
int32_t gl_renderer_texture_banks_supported(void) { return 0; }
