// standin_gl.cpp - stand-in for what is not built yet of the OpenGL renderer:
// no frame generation, the fast native-wide setting dropped, wide-triangle
// notes dropped, no projective triangles, no high-resolution window tiles to keep (nothing queued for
// them, nothing to draw into), and for the present chain: no native-wide
// surface, no temporal blending, no post-effect chain, no stereo pair.
#include <cstddef>

#include "psx_gl.h"
#include "standin.h"

PSX_STANDIN void gl_renderer_note_wide_triangle_recovery(int32_t) {}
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
PSX_STANDIN void gl_renderer_set_wide_fast(int32_t) {}
// No projective triangles: the native-wide projective path never takes a polygon.
PSX_STANDIN int32_t gl_renderer_projective_supported(void) { return 0; }
PSX_STANDIN void gl_renderer_draw_projected_triangle(const double*, const double*, const double*, uint32_t, int32_t,
                                                     int32_t, int32_t, int32_t, int32_t)
{
}
PSX_STANDIN void hiw_flush_queue(void) {}
PSX_STANDIN void hiw_tiles_upload(const int32_t*, int32_t) {}
PSX_STANDIN void hiw_tiles_clear(int32_t, int32_t, int32_t, int32_t, float, float, float) {}
PSX_STANDIN void hiw_tiles_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

//---- what the host asks beyond bring-up and the presents ------------------------------------------------
PSX_STANDIN int32_t gl_renderer_fit_wide_aspect(int32_t, int32_t*, int32_t*) { return 0; }
PSX_STANDIN void gl_renderer_set_interpolation_blend(int32_t) {}
PSX_STANDIN void gl_renderer_restage_vram_after_savestate(void) {}
PSX_STANDIN void gl_renderer_set_interpolation_suspended(int32_t) {}

//---- neighbours of the present chain: no wide surface, no blending, no post effect, no stereo pair -------
// Declared in runtime/gl/gl_internal.h (GL names are unsigned 32-bit, GLuint).
using GLuint = uint32_t;
PSX_STANDIN int32_t g_wide_w;
PSX_STANDIN int32_t g_wide_off;
PSX_STANDIN int32_t g_wide_cur_base;
PSX_STANDIN GLuint g_wide_cur;
PSX_STANDIN int32_t view_enabled;
PSX_STANDIN int32_t view_shift;
PSX_STANDIN GLuint s_wide_fbo[4];
PSX_STANDIN GLuint s_wide_tex[4];
PSX_STANDIN int32_t s_wide_base[4] = {-1, -1, -1, -1};
PSX_STANDIN int32_t s_wide_as[4];
PSX_STANDIN int32_t s_dyn_wide_y0[4];
PSX_STANDIN int32_t s_dyn_wide_y1[4];
PSX_STANDIN int32_t s_wide_fast = 1;
PSX_STANDIN void wide_blit_center(GLuint, int32_t) {}
PSX_STANDIN int32_t s_interp_enabled;
PSX_STANDIN int32_t gl_interp_gate(void) { return 0; }
PSX_STANDIN int32_t interp_capture(GLuint, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t)
{
    return 0;
}
PSX_STANDIN void interp_present_source_interval(void) {}
PSX_STANDIN void interp_reset_history(void) {}
PSX_STANDIN int32_t gl_renderer_interpolation_owns_cadence(void) { return 0; }
PSX_STANDIN int32_t postfx_chain_wanted(void) { return 0; }
PSX_STANDIN void postfx_present(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void postfx_note_source(GLuint, GLuint, float, float, int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN int32_t stereo_present_if_fresh(int32_t, int32_t, int32_t, int32_t) { return 0; }
// No live scale switch: nothing ever asks for a step (the ceiling stays 0).
PSX_STANDIN void dyn_apply(int32_t) {}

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
