// gl_absent.cpp - what the GPU core asks of the OpenGL renderer, answered for
// test binaries that link the GPU core without it: no "opengl" table (a
// request for OpenGL falls back to software), no texture banks, no wish for
// precise render data, no wide target to count recoveries for, no
// projected triangles and no frame generation (nor projection sources to
// hand it).
//
// The definitions are weak so a test's own fake of one of them wins.
#include "psx_gl.h"

__attribute__((weak)) const GpuRenderBackend* gl_backend_get(void) { return nullptr; }
__attribute__((weak)) int32_t gl_renderer_texture_banks_supported(void) { return 0; }
__attribute__((weak)) int32_t gl_renderer_select_texture_bank(uint32_t bank) { return (bank & 0xFFFF) == 0 ? 1 : 0; }
__attribute__((weak)) int32_t gl_renderer_pgxp_render_wanted(void) { return 0; }
__attribute__((weak)) void gl_renderer_note_wide_triangle_recovery(int32_t) {}
__attribute__((weak)) int32_t gl_renderer_projective_supported(void) { return 0; }
__attribute__((weak)) int32_t gl_renderer_frame_generation(void) { return 0; }
__attribute__((weak)) void gl_renderer_draw_projected_triangle(const double*, const double*, const double*, uint32_t,
                                                               int32_t, int32_t, int32_t, int32_t, int32_t)
{
}
// No frame generation, so no projection sources to record.
__attribute__((weak)) void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3],
                                                 const int32_t[3], const int32_t[3])
{
}
