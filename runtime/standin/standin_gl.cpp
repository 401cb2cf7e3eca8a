// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation, and of what the host asks beyond bring-up the
// frame-generation present counts.
#include <cstddef>

#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "standin.h"

PSX_STANDIN int32_t gl_renderer_frame_generation(void) { return 0; }
// No render thread: the start fails, so frame generation never turns on.
PSX_STANDIN void gl_renderer_set_present_thread(int32_t, int32_t) {}
PSX_STANDIN int32_t gl_renderer_render_thread_start(int32_t) { return 0; }
PSX_STANDIN void gl_renderer_set_frame_generation_method(int32_t) {}
PSX_STANDIN void gl_renderer_set_frame_generation(int32_t) {}
PSX_STANDIN void gl_renderer_frame_gen_configure(double, double) {}
PSX_STANDIN void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3],
                                       const int32_t[3])
{
}

//---- what the host asks beyond bring-up: no generated frames ------------------------------
PSX_STANDIN void gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real)
{
    if (generated != nullptr) *generated = 0;
    if (real != nullptr) *real = 0;
}

//---- dynamic resolution: no frame generation, so no frame-generation costs ------------------------------
PSX_STANDIN void gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns)
{
    if (generated != nullptr) *generated = 0;
    if (measured != nullptr) *measured = 0;
    if (cost_ns != nullptr) *cost_ns = 0;
}
PSX_STANDIN void gl_renderer_frame_gen_hold(int32_t, double) {}
