// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no render thread start (so frame generation never turns on) and no
// projection sources recorded for it, no stereo pair for the present to
// show; no stereo eye begins.
#include <cstddef>

#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "standin.h"

// No render thread: the start fails, so frame generation never turns on.
PSX_STANDIN void gl_renderer_set_present_thread(int32_t, int32_t) {}
PSX_STANDIN int32_t gl_renderer_render_thread_start(int32_t) { return 0; }
PSX_STANDIN void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3],
                                       const int32_t[3])
{
}

//---- the present chain's stereo step: no stereo pair is ever fresh ----------------------------------------
PSX_STANDIN int32_t stereo_present_if_fresh(int32_t, int32_t, int32_t, int32_t) { return 0; }

//---- stereo eyes: not built, so no eye begins ---------------------------------------------------------
PSX_STANDIN int32_t gl_renderer_stereo_unavailable(void) { return 1; }
PSX_STANDIN int32_t gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_end(int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_set_presentation(int32_t) { return 0; }
PSX_STANDIN void gl_renderer_stereo_reset(void) {}
PSX_STANDIN void gl_renderer_stereo_stage_reset(void) {}
PSX_STANDIN int32_t gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3]) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_stage_readback_pair(int32_t, int32_t, uint8_t*) { return 0; }
