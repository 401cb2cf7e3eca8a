// standin_gl.cpp - stand-in for the OpenGL renderer: no table, so a request
// for OpenGL falls back to software; no frame generation, no wish for precise
// depths, no texture banks, and wide-triangle notes dropped.
#include "psx_gl.h"
#include "standin.h"

PSX_STANDIN const GpuRenderBackend* gl_backend_get(void) { return nullptr; }
PSX_STANDIN void gl_renderer_note_wide_triangle_recovery(int32_t) {}
PSX_STANDIN int32_t gl_renderer_frame_generation(void) { return 0; }
PSX_STANDIN void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3],
                                       const int32_t[3])
{
}
PSX_STANDIN int32_t gl_renderer_pgxp_render_wanted(void) { return 0; }
PSX_STANDIN int32_t gl_renderer_texture_banks_supported(void) { return 0; }
PSX_STANDIN int32_t gl_renderer_select_texture_bank(uint32_t) { return 0; }
PSX_STANDIN void gl_renderer_set_wide_fast(int32_t) {}
PSX_STANDIN void gl_renderer_set_texture_window_batching(int32_t) {}
