// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation and nothing the host asks beyond bring-up presented.
#include <cstddef>

#include "psx_gl.h"
#include "standin.h"

PSX_STANDIN int32_t gl_renderer_frame_generation(void) { return 0; }
// No render thread: the start fails, so frame generation never turns on.
PSX_STANDIN void gl_renderer_set_present_thread(int32_t, int32_t) {}
PSX_STANDIN int32_t gl_renderer_render_thread_start(int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_render_thread_active(void) { return 0; }
PSX_STANDIN void gl_renderer_set_frame_generation_method(int32_t) {}
PSX_STANDIN void gl_renderer_set_frame_generation(int32_t) {}
PSX_STANDIN void gl_renderer_frame_gen_configure(double, double) {}
PSX_STANDIN void gl_renderer_render_thread_frame_boundary(void) {}
PSX_STANDIN void gl_renderer_fg_source(const uint32_t[3], const uint32_t[3][3], const float[3], const int32_t[3],
                                       const int32_t[3])
{
}

//---- what the host asks beyond bring-up: nothing to present ---------------------------------------------
PSX_STANDIN void gl_renderer_set_display_aspect(int32_t, int32_t) {}
PSX_STANDIN void gl_renderer_set_scanlines(int32_t, float) {}
PSX_STANDIN void gl_renderer_set_fmv_filter(uint32_t) {}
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

//---- the pause loops' re-present and the scanline overlay: nothing is presented ---------------------
PSX_STANDIN void gl_renderer_set_interpolation_suspended(int32_t) {}
PSX_STANDIN int32_t gl_renderer_present_hold_last(void) { return 0; }
PSX_STANDIN void gl_renderer_present_blank(void) {}

//---- dynamic resolution: no rescale surfaces, so the host driver stays off ------------------------------
// The controllers answer as idle controllers do: they keep the level they
// were given and never step.
static void reason_set(char* dst, const char* text)
{
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < 48; ++i) dst[i] = text[i];
    dst[i] = '\0';
}
PSX_STANDIN void dynres_default_params(DynresParams* out)
{
    if (out != nullptr) *out = DynresParams{1.1, 0.5, 0.9, 0.7, 0.1, 1.0};
}
PSX_STANDIN void dynrt_default_params(DynresParams* out)
{
    if (out != nullptr) *out = DynresParams{1.1, 0.5, 0.9, 0.7, 0.1, 1.0};
}
template <typename C>
static void idle_init(C* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t level)
{
    *c = C{};
    if (p != nullptr) c->params = *p;
    c->ceiling = max_level < 1 ? 1 : (max_level > 32 ? 32 : max_level);
    c->floor = min_level < 1 ? 1 : (min_level > c->ceiling ? c->ceiling : min_level);
    c->level = level < c->floor ? c->floor : (level > c->ceiling ? c->ceiling : level);
    reason_set(c->last_reason, "start");
}
template <typename C>
static int32_t idle_force(C* c, int32_t level)
{
    if (level <= 0) {
        c->forced = 0;
        reason_set(c->last_reason, "force released");
        return c->level;
    }
    c->forced = level < c->floor ? c->floor : (level > c->ceiling ? c->ceiling : level);
    c->level = c->forced;
    reason_set(c->last_reason, "forced");
    return c->level;
}
PSX_STANDIN void dynres_init(DynresController* c, const DynresParams* p, int32_t lo, int32_t hi, int32_t level)
{
    idle_init(c, p, lo, hi, level);
}
PSX_STANDIN void dynrt_init(DynrtController* c, const DynresParams* p, int32_t lo, int32_t hi, int32_t level)
{
    idle_init(c, p, lo, hi, level);
}
PSX_STANDIN int32_t dynres_force(DynresController* c, int32_t level) { return idle_force(c, level); }
PSX_STANDIN int32_t dynrt_force(DynrtController* c, int32_t level) { return idle_force(c, level); }
PSX_STANDIN void dynres_hold(DynresController* c, double now, double s) { c->hold_until = now + s; }
PSX_STANDIN void dynrt_hold(DynrtController* c, double now, double s) { c->hold_until = now + s; }
PSX_STANDIN void dynres_note_step_cost(DynresController* c, double s)
{
    c->step_cost_s = c->step_cost_s > 0.0 ? c->step_cost_s * 0.7 + s * 0.3 : s;
}
PSX_STANDIN int32_t dynres_sample(DynresController* c, double, const DynresSample*) { return c->level; }
PSX_STANDIN int32_t dynrt_sample(DynrtController* c, double, const DynrtSample*) { return c->level; }
PSX_STANDIN double dynres_up_blocked_s(const DynresController*, int32_t, double) { return 0.0; }
PSX_STANDIN double dynrt_up_blocked_s(const DynrtController*, int32_t, double) { return 0.0; }
PSX_STANDIN void dynrt_arm_descent(DynrtController* c) { c->descent_armed = 1; }
PSX_STANDIN int32_t gl_renderer_dynamic_resolution_ceiling(void) { return 0; }
PSX_STANDIN void gl_renderer_dynres_stats(GlDynresStats* out)
{
    if (out != nullptr) *out = GlDynresStats{};
}
PSX_STANDIN void gl_renderer_host_ledger(GlHostLedger* out)
{
    if (out != nullptr) *out = GlHostLedger{};
}
PSX_STANDIN void gl_renderer_render_thread_costs(GlRenderThreadCosts* out)
{
    if (out != nullptr) *out = GlRenderThreadCosts{};
}
PSX_STANDIN void gl_renderer_render_thread_measure(int32_t) {}
PSX_STANDIN void gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns)
{
    if (generated != nullptr) *generated = 0;
    if (measured != nullptr) *measured = 0;
    if (cost_ns != nullptr) *cost_ns = 0;
}
PSX_STANDIN void gl_renderer_frame_gen_hold(int32_t, double) {}
PSX_STANDIN void gl_renderer_set_dynamic_resolution(int32_t) {}
PSX_STANDIN int32_t gl_renderer_step_internal_scale_now(int32_t) { return 0; }
PSX_STANDIN int32_t gl_renderer_set_internal_scale_live(int32_t) { return 0; }
PSX_STANDIN const GlPresenterOps* gl_presenter_get(void) { return nullptr; }
