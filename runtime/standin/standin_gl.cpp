// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation, no stereo pair for the present to show, and of what
// the host asks beyond bring-up the frame-generation present counts; no
// stereo eye begins.
#include <cstddef>

#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "standin.h"

PSX_STANDIN int32_t gl_renderer_frame_generation(void) { return 0; }
PSX_STANDIN void gl_renderer_set_frame_generation_method(int32_t) {}
PSX_STANDIN void gl_renderer_set_frame_generation(int32_t) {}
PSX_STANDIN void gl_renderer_frame_gen_configure(double, double) {}

//---- what the host asks beyond bring-up: no generated frames ------------------------------
PSX_STANDIN void gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real)
{
    if (generated != nullptr) *generated = 0;
    if (real != nullptr) *real = 0;
}

//---- the present chain's stereo step: no stereo pair is ever fresh ----------------------------------------
PSX_STANDIN int32_t stereo_present_if_fresh(int32_t, int32_t, int32_t, int32_t) { return 0; }

//---- dynamic resolution: no frame generation, so no frame-generation costs ------------------------------
PSX_STANDIN void gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns)
{
    if (generated != nullptr) *generated = 0;
    if (measured != nullptr) *measured = 0;
    if (cost_ns != nullptr) *cost_ns = 0;
}
PSX_STANDIN void gl_renderer_frame_gen_hold(int32_t, double) {}
//---- stereo eyes: not built, so no eye begins ---------------------------------------------------------
PSX_STANDIN int32_t gl_renderer_stereo_unavailable(void) { return 1; }
PSX_STANDIN int32_t gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_end(int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_set_presentation(int32_t) { return 0; }
PSX_STANDIN void gl_renderer_stereo_reset(void) {}
PSX_STANDIN void gl_renderer_stereo_stage_reset(void) {}
PSX_STANDIN int32_t gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3]) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_stage_readback_pair(int32_t, int32_t, uint8_t*) { return 0; }
