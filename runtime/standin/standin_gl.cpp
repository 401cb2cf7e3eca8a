// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no render thread start (so frame generation never turns on) and no
// projection sources recorded for it.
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

