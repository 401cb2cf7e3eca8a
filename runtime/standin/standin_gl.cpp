// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation, the fast native-wide
// setting dropped, wide-triangle notes dropped, and no high-resolution
// window tiles to keep (nothing queued for them, nothing to draw into).
#include "psx_gl.h"
#include "standin.h"

PSX_STANDIN void gl_renderer_note_wide_triangle_recovery(int32_t) {}
PSX_STANDIN int32_t gl_renderer_frame_generation(void) { return 0; }
PSX_STANDIN void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3],
                                       const int32_t[3])
{
}
PSX_STANDIN void gl_renderer_set_wide_fast(int32_t) {}
PSX_STANDIN void hiw_flush_queue(void) {}
PSX_STANDIN void hiw_tiles_upload(const int32_t*, int32_t) {}
PSX_STANDIN void hiw_tiles_clear(int32_t, int32_t, int32_t, int32_t, float, float, float) {}
PSX_STANDIN void hiw_tiles_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
