// gl_pass_cost.cpp - presenting pass generations and measuring passes: the
// pair of generation images due at a moment, the presents the service loop
// makes between guest frames, and the cost record the planner reads.
//
// The phase of a present is its distance from the generation's base time in
// frame intervals; past 4 intervals the generation has expired. Times are
// performance-counter ticks. Emulation thread only.
#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "psx_diag.h"
#include "psx_openxr.h"

int32_t pass_gen_present(uint64_t now)
{
    const int32_t slot = s_pgen_cur;
    if (slot < 0 || slot >= GL_PGEN_SLOTS) return 0;
    GlPassGen& g = s_pgen[slot];
    if (!g.valid || !g.promoted || !(g.interval > 0.0) || g.wide != s_interp_source_path ||
        g.capture_w != s_interp_w || g.capture_h != s_interp_h)
        return 0;
    const double t = (static_cast<double>(now) - g.base_time) / g.interval;
    uint32_t a = 0, b = 0;
    float blend = 0.0f;
    if (!render_pass_gen_select_mode(g.keys, static_cast<uint32_t>(g.count), t, s_interp_hold, &a, &b, &blend)) {
        s_pgen_expired++;
        g.valid = 0;
        return 0;
    }
    if (s_ctx == nullptr || !s_interp_enabled) return 0;
    const int32_t xr = psx_openxr_session_active(nullptr, 0) ? 1 : 0;
    if (xr != s_interp_xr_gated) {   // a session starting or ending invalidates what blending holds
        s_interp_xr_gated = xr;
        interp_reset_history();
    }
    if (xr || s_interp_suspended || s_interp_valid < 1) return 0;
    interp_present_pair(s_pgen_tex[slot][a], s_pgen_tex[slot][b], blend, s_interp_blend_mode);
    s_pgen_presents++;
    if (a != b) s_pgen_blends++;
    if (t > 1.015625) s_pgen_late++;
    return 1;
}

void gl_renderer_pass_service_presents(void)
{
    gl_context_take("pass_service_presents");
    if (gl_renderer_pass_unavailable() != 0 || s_pass_active) return;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t frame = static_cast<uint64_t>(static_cast<double>(freq) / s_interp_source_hz);
    for (;;) {
        const uint64_t now = SDL_GetPerformanceCounter();
        uint64_t due = 0;
        const uint64_t limit = static_cast<uint64_t>(s_interp_schedule.next_due) + frame;
        if (!frame_interpolation_schedule_due(&s_interp_schedule, now, limit, &due)) break;
        latency_ring_mark(2);
        const int32_t shown = pass_gen_present(now);
        latency_ring_mark(3);
        if (!shown) break;
        frame_interpolation_schedule_consume(&s_interp_schedule);
        s_pgen_early++;
    }
}

void gl_renderer_pass_note_cost(uint64_t ticks)
{
    gl_context_take("pass_note_cost");
    if (s_pass_cost_w != s_interp_w || s_pass_cost_h != s_interp_h) {
        s_pass_cost = RenderPassCostModel{};
        s_pass_cost_w = s_interp_w;
        s_pass_cost_h = s_interp_h;
    }
    render_pass_cost_add(&s_pass_cost, static_cast<double>(ticks), s_pass_allocs != s_pass_allocs_begin ? 1 : 0);
    s_pass_ticks_accum += ticks;
    if (s_dyn_on) s_dyn_ledger.pass_cost_ticks += ticks;
}
