// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation and nothing the host asks beyond bring-up presented;
// the pass side is never ready, so no render pass, stereo eye or local view
// begins.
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

//---- what the host asks beyond bring-up: nothing to present ---------------------------------------------
PSX_STANDIN void gl_renderer_set_display_aspect(int32_t, int32_t) {}
PSX_STANDIN void gl_renderer_set_scanlines(int32_t, float) {}
PSX_STANDIN void gl_renderer_set_fmv_filter(uint32_t) {}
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

//---- the pause loops' re-present and the scanline overlay: nothing is presented ---------------------
PSX_STANDIN void gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real)
{
    if (generated != nullptr) *generated = 0;
    if (real != nullptr) *real = 0;
}
PSX_STANDIN int32_t gl_renderer_swap_timing_json(char* buf, int32_t size)
{
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}
PSX_STANDIN int32_t gl_renderer_present_hold_last(void) { return 0; }
PSX_STANDIN void gl_renderer_present_blank(void) {}

//---- dynamic resolution: no frame generation, so no frame-generation costs ------------------------------
PSX_STANDIN void gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns)
{
    if (generated != nullptr) *generated = 0;
    if (measured != nullptr) *measured = 0;
    if (cost_ns != nullptr) *cost_ns = 0;
}
PSX_STANDIN void gl_renderer_frame_gen_hold(int32_t, double) {}
PSX_STANDIN const GlPresenterOps* gl_presenter_get(void) { return nullptr; }

//---- render passes: the renderer's pass side is not built, so it is never ready ------------------------
PSX_STANDIN int32_t gl_renderer_pass_unavailable(void) { return 1; }
PSX_STANDIN int32_t gl_renderer_stereo_unavailable(void) { return 1; }
PSX_STANDIN int32_t gl_renderer_local_view_unavailable(void) { return 1; }
PSX_STANDIN int32_t gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_local_view_begin(int32_t, int32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN void gl_renderer_pass_begin_diag(GlPassBeginDiag* out)
{
    if (out) {
        *out = GlPassBeginDiag{};
        out->status = 1;
    }
}
PSX_STANDIN void gl_renderer_pass_end(int32_t, int32_t) {}
PSX_STANDIN int32_t gl_renderer_local_view_end(int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_end(int32_t, int32_t) { return 0; }
PSX_STANDIN uint32_t gl_renderer_pass_leaks(void) { return 0; }
PSX_STANDIN int32_t gl_renderer_pass_verify_vram(void) { return 1; }
PSX_STANDIN void gl_renderer_pass_note_cost(uint64_t) {}
PSX_STANDIN void gl_renderer_pass_service_presents(void) {}
PSX_STANDIN int32_t gl_renderer_pass_plan(uint32_t, uint32_t, int32_t*, uint32_t, uint32_t* wanted)
{
    if (wanted) *wanted = 0;
    return 0;
}
PSX_STANDIN void gl_renderer_pass_set_flip_shown(int32_t) {}
PSX_STANDIN int32_t gl_renderer_stereo_set_presentation(int32_t) { return 0; }
PSX_STANDIN void gl_renderer_stereo_reset(void) {}
PSX_STANDIN void gl_renderer_stereo_stage_reset(void) {}
PSX_STANDIN int32_t gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3]) { return 0; }
PSX_STANDIN int32_t gl_renderer_stereo_stage_readback_pair(int32_t, int32_t, uint8_t*) { return 0; }
