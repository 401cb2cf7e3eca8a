// standin_gl.cpp - stand-in for the OpenGL renderer: no table, so a request
// for OpenGL falls back to software; no context comes up on a window (the
// host presents through its software presenter), nothing to present or
// count; no frame generation, no wish for precise depths, no texture banks,
// and wide-triangle notes dropped.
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

//---- bring-up and presenting: no context ever comes up ------------------------------------------------
PSX_STANDIN int32_t gl_renderer_init_context(SDL_Window*) { return 0; }
PSX_STANDIN void gl_renderer_shutdown(void) {}
PSX_STANDIN void gl_renderer_set_swap_interval(int32_t) {}
PSX_STANDIN void gl_renderer_set_display_aspect(int32_t, int32_t) {}
PSX_STANDIN void gl_renderer_set_interpolation_blend(int32_t) {}
PSX_STANDIN void gl_renderer_restage_vram_after_savestate(void) {}
PSX_STANDIN void gl_renderer_invalidate_present(void) {}
PSX_STANDIN void gl_renderer_present_probe_reset(void) {}
PSX_STANDIN void gl_renderer_present_probe_take(uint64_t* swaps, uint64_t* skips, uint64_t* dirty_marks,
                                                int32_t* force)
{
    if (swaps != nullptr) *swaps = 0;
    if (skips != nullptr) *skips = 0;
    if (dirty_marks != nullptr) *dirty_marks = 0;
    if (force != nullptr) *force = 0;
}
PSX_STANDIN int32_t gl_renderer_present_rect_dirty(int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN void gl_renderer_runtime_diag(uint64_t out[6])
{
    for (int i = 0; i < 6; i++) out[i] = 0;
}
