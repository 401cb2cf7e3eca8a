// gl_interp.cpp - temporal frame blending: the switches and rates the host
// sets, the capture of each guest frame at the output scale, the interval
// loop that waits for each present's due time, and the pair present (one
// draw over the previous and current capture).
//
// Runs on the thread that holds the GL context. Times are performance-counter
// ticks unless a name says otherwise.
//
// Design notes
//  (1) With blending on, the VRAM and wide presents capture the frame and run
//      the interval loop instead of drawing; the loop presents every
//      in-between and final frame, and its waits pace the guest.
//  (2) Captures alternate between two textures: the newest is "current",
//      the other "previous"; the first interval blends a single frame with
//      itself.
//  (3) A flip-aware source counts a vertical blank that shows the same guest
//      frame as a duplicate and captures nothing: the previous pair keeps
//      being blended, its weights advanced by the flip tracker.
//  (4) Any change of the switches, rates, source kind, suspension or OpenXR
//      session resets the history, so the next capture starts a fresh pair
//      and a fresh schedule.
//  (5) The wait sleeps while more than 300 us remain, waking 200 us early,
//      then spins: presents land within a fraction of a millisecond of their
//      due time without burning a core for the whole interval.
// Sections: state, history, setters, diagnostics, capture, waiting, the
// pair present, the interval loop.
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_diag.h"
#include "devices/psx_video_timing.h"
#include "psx_cycles.h"
#include "psx_passes.h"
#include "platform/plat_time.h"
#include "psx_frame_interp.h"
#include "psx_openxr.h"

//---- state ------------------------------------------------------------------------------------------
int32_t s_interp_enabled, s_interp_suspended, s_interp_blend_mode, s_interp_hold;
int32_t s_interp_source;                 // 1 flip-aware, 0 every present is a new frame
double  s_interp_source_hz, s_interp_target_hz, s_interp_host_hz;
int32_t s_interp_diag;
int32_t s_interp_xr_gated;
int32_t s_interp_cur, s_interp_prev, s_interp_valid;
int32_t s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h;
int32_t s_interp_source_path = -1, s_interp_force_4_3, s_interp_linear;
GLuint  s_interp_fbo;
int32_t s_interp_origin_x = -1, s_interp_origin_y = -1;
double  s_interp_phase_lo, s_interp_phase_hi = 1.0;
uint64_t s_interp_captures, s_interp_duplicates, s_interp_swaps;
uint64_t s_idle_ticks_accum, s_present_ticks_accum;
static FrameFlipTracker    s_interp_flip{0, 1, 0};
FrameInterpSchedule s_interp_schedule;
static uint64_t s_cadence_t0;            // 0 before the first interval
static uint64_t s_cadence_captures, s_cadence_swaps;

//---- history, see (4) ---------------------------------------------------------------------------------
void interp_reset_history(void)
{
    s_interp_valid = 0;
    s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
    frame_flip_tracker_reset(&s_interp_flip);
    s_interp_origin_x = s_interp_origin_y = -1;
    s_interp_phase_lo = 0.0;
    s_interp_phase_hi = 1.0;
    // The render-pass generations belong to the history they were matched against.
    for (GlPassGen& g : s_pgen) g.valid = g.promoted = 0;
    s_pgen_promote = -1;
}

//---- setters ------------------------------------------------------------------------------------------
void gl_renderer_set_interpolation(int32_t enable, double host_hz, double target_hz, double source_hz, int32_t mode)
{
    gl_context_take("set_interpolation");
    double target = target_hz > 0.0 ? target_hz : host_hz;
    if (source_hz > target) target = source_hz;
    const bool on = enable && source_hz >= 1.0 && source_hz <= 1000.0 && source_hz <= target && target <= 1000.0;
    const char* diag = std::getenv("PSX_GL_INTERP_DIAG");
    s_interp_diag = diag != nullptr && diag[0] != '\0' && diag[0] != '0' ? 1 : 0;
    const double src_now = on ? source_hz : 0.0, dst_now = on ? target : 0.0;
    if ((on ? 1 : 0) != s_interp_enabled || src_now != s_interp_source_hz || dst_now != s_interp_target_hz)
        interp_reset_history();
    s_interp_enabled = on ? 1 : 0;
    s_interp_host_hz = host_hz;
    s_interp_blend_mode = mode == 1 ? 1 : 0;
    s_interp_hold = mode == 2 ? 1 : 0;
    if (on) {
        s_interp_source_hz = source_hz;
        s_interp_target_hz = target;
        gl_log("vandrosel: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
               "thread (%s; no motion vectors)\n",
               target, source_hz,
               mode == 2 ? "hold, in-between frames from render passes"
                         : (mode == 1 ? "change-adaptive blend" : "linear blend"));
    } else {
        s_interp_source_hz = s_interp_target_hz = 0.0;
        gl_log("vandrosel: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    }
}

int32_t gl_renderer_set_interpolation_blend(int32_t mode)
{
    gl_context_take("set_interpolation_blend");
    s_interp_blend_mode = mode == 1 ? 1 : 0;
    s_interp_hold = mode == 2 ? 1 : 0;
    return s_interp_hold;
}

void gl_renderer_set_interpolation_suspended(int32_t suspended)
{
    // While a render thread records, the change goes in order with the
    // rendering; a refused record takes the context back and applies it here.
    const int32_t v = suspended ? 1 : 0;
    if (rth_recording()) {
        const GlRthWord p = {v};
        if (rth_record(GL_RTH_INTERP_SUSPENDED, 0, &p, sizeof p)) return;
        gl_context_take("record_refused");
    }
    if (v != s_interp_suspended) interp_reset_history();
    s_interp_suspended = v;
}

void gl_renderer_set_interpolation_source(int32_t source)
{
    gl_context_take("set_interpolation_source");
    const int32_t v = source == 1 ? 1 : 0;
    if (v != s_interp_source) interp_reset_history();
    s_interp_source = v;
    if (s_interp_enabled && v == 1) gl_log("vandrosel: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

// The OpenXR session state, see (4): blending is off while a session runs.
static int32_t interp_xr_check(void)
{
    const int32_t xr = psx_openxr_session_active(nullptr, 0) ? 1 : 0;
    if (xr != s_interp_xr_gated) {
        s_interp_xr_gated = xr;
        interp_reset_history();
    }
    return xr;
}

int32_t gl_interp_gate(void) { return !interp_xr_check() && !s_interp_suspended ? 1 : 0; }

int32_t gl_renderer_interpolation_owns_cadence(void)
{
    if (s_ctx == nullptr || !s_interp_enabled) return 0;
    return !interp_xr_check() && !s_interp_suspended ? 1 : 0;
}

//---- diagnostics --------------------------------------------------------------------------------------
void gl_renderer_interpolation_source_diag(int32_t* source, int32_t* cadence, uint64_t* captures,
                                           uint64_t* duplicates)
{
    gl_context_take("interpolation_source_diag");
    if (source != nullptr) *source = s_interp_source;
    if (cadence != nullptr) *cadence = static_cast<int32_t>(s_interp_flip.cadence);
    if (captures != nullptr) *captures = s_interp_captures;
    if (duplicates != nullptr) *duplicates = s_interp_duplicates;
}

void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* frames_held, uint64_t* host_rate,
                                    uint64_t* target_rate, uint64_t* blended)
{
    gl_context_take("interpolation_diag");
    if (enabled != nullptr) *enabled = static_cast<uint32_t>(s_interp_enabled);
    if (suspended != nullptr) *suspended = static_cast<uint32_t>(s_interp_suspended);
    if (frames_held != nullptr) *frames_held = s_interp_valid;
    if (host_rate != nullptr) std::memcpy(host_rate, &s_interp_host_hz, sizeof *host_rate);
    if (target_rate != nullptr) std::memcpy(target_rate, &s_interp_target_hz, sizeof *target_rate);
    if (blended != nullptr) *blended = s_interp_swaps;
}

//---- capture, see (2) and (3) -------------------------------------------------------------------------
static void interp_respecify(int32_t w, int32_t h)
{
    for (int32_t i = 0; i < 2; ++i) {
        if (s_interp_tex[i] == 0) p_glGenTextures(1, &s_interp_tex[i]);
        gl_tex_params(s_interp_tex[i], GL_LINEAR);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

// A new guest frame against the render-pass generation slots: a written,
// not yet promoted slot whose stamp is within four of its frame spans and
// whose display position, capture size and path match this frame (or whose
// position moved, when the pass saw the flip) is a candidate; the oldest is
// promoted by the next interval. Without one the current generation is
// dropped as unmatched.
static void interp_match_generations(int32_t path, int32_t disp_x, int32_t disp_y, int32_t cw, int32_t ch)
{
    const uint64_t now = psx_cycle_count;
    uint32_t mask = 0;
    uint64_t stamps[GL_PGEN_SLOTS] = {};
    const uint32_t cur[5] = {static_cast<uint32_t>(disp_x), static_cast<uint32_t>(disp_y), static_cast<uint32_t>(cw),
                             static_cast<uint32_t>(ch), static_cast<uint32_t>(path)};
    for (int32_t i = 0; i < GL_PGEN_SLOTS; ++i) {
        GlPassGen& g = s_pgen[i];
        stamps[i] = g.cycle;
        if (!g.valid || g.promoted) continue;
        const uint64_t span = static_cast<uint64_t>(g.span > 0 ? g.span : 1);
        if (now < g.cycle || now - g.cycle > 4u * span * g_psx_vblank_cycles) {
            g.valid = 0;
            continue;
        }
        const uint32_t gen[5] = {static_cast<uint32_t>(g.pass_x), static_cast<uint32_t>(g.pass_y),
                                 static_cast<uint32_t>(g.capture_w), static_cast<uint32_t>(g.capture_h),
                                 static_cast<uint32_t>(g.wide)};
        if (render_pass_gen_flip_matches(g.flip_shown, gen, cur)) mask |= 1u << i;
    }
    s_pgen_promote = render_pass_generation_oldest(mask, stamps, GL_PGEN_SLOTS);
    if (s_pgen_promote < 0 && s_pgen_cur >= 0 && s_pgen_cur < GL_PGEN_SLOTS && s_pgen[s_pgen_cur].valid) {
        s_pgen_unmatched++;
        s_pgen[s_pgen_cur].valid = 0;
        s_pgen[s_pgen_cur].promoted = 0;
    }
}

// The interval's promotion: the matched slot becomes the current generation,
// spanning its frame span of source intervals from this one's start; a pass
// that did not see the flip takes its base image again from the frame shown.
static void interp_promote_generation(void)
{
    const int32_t p = s_pgen_promote;
    s_pgen_promote = -1;
    if (p < 0 || p >= GL_PGEN_SLOTS || !s_pgen[p].valid) return;
    if (s_pgen_cur >= 0 && s_pgen_cur < GL_PGEN_SLOTS && s_pgen_cur != p) {
        s_pgen[s_pgen_cur].valid = 0;
        s_pgen[s_pgen_cur].promoted = 0;
    }
    GlPassGen& g = s_pgen[p];
    s_pgen_cur = p;
    g.promoted = 1;
    g.base_time = s_interp_schedule.interval_start;
    g.interval = static_cast<double>(g.span > 0 ? g.span : 1) *
                 (s_interp_schedule.interval_end - s_interp_schedule.interval_start);
    if (!g.flip_shown) pass_capture_into(s_pgen_tex[p][0], p);
    s_pgen_promotions++;
    pass_dump_generation(p);
}

int32_t interp_capture(GLuint src_fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3,
                       int32_t path, int32_t disp_x, int32_t disp_y, int32_t dirty)
{
    const int32_t sw = w * s_out_scale, sh = h * s_out_scale;
    // With high-resolution window tiles the capture is no larger than the
    // window shows it.
    int32_t cw = sw, ch = sh;
    if (s_hiw) hiw_capture_size(sw, sh, force_4_3, &cw, &ch);
    if (cw <= 0 || ch <= 0) return 1;
    const bool changed = cw != s_interp_w || ch != s_interp_h || sw != s_interp_src_w || sh != s_interp_src_h ||
                         path != s_interp_source_path || force_4_3 != s_interp_force_4_3;
    if (s_interp_source == 0) {
        s_interp_phase_lo = 0.0;
        s_interp_phase_hi = 1.0;
    } else {
        const int32_t fresh =
            frame_flip_is_new_frame(changed, s_interp_valid, dirty, s_interp_origin_x, s_interp_origin_y, disp_x, disp_y);
        s_interp_origin_x = disp_x;
        s_interp_origin_y = disp_y;
        frame_flip_tracker_vblank(&s_interp_flip, fresh, &s_interp_phase_lo, &s_interp_phase_hi);
        if (!fresh) {
            s_interp_duplicates++;
            return 1;
        }
        interp_match_generations(path, disp_x, disp_y, cw, ch);
    }
    if (changed) {
        s_interp_w = cw;
        s_interp_h = ch;
        s_interp_src_w = sw;
        s_interp_src_h = sh;
        s_interp_valid = 0;
        s_interp_cur = s_interp_prev = 0;
        interp_respecify(cw, ch);
    }
    const int32_t dst = s_interp_valid == 0 ? 0 : (s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev);
    if (s_interp_fbo == 0) p_glGenFramebuffers(1, &s_interp_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_interp_tex[dst], 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    const int32_t s = s_out_scale;
    p_glBlitFramebuffer(x * s, y * s, x * s + sw, y * s + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                        (cw == sw && ch == sh) || !smooth ? GL_NEAREST : GL_LINEAR);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (s_interp_valid >= 1) s_interp_prev = s_interp_cur;
    s_interp_valid = s_interp_valid == 0 ? 1 : 2;
    if (s_interp_valid == 1) s_interp_prev = dst;
    s_interp_cur = dst;
    s_interp_linear = smooth ? 1 : 0;
    s_interp_force_4_3 = force_4_3 ? 1 : 0;
    s_interp_source_path = path;
    s_interp_captures++;
    return 1;
}

//---- waiting, see (5) -------------------------------------------------------------------------------
void interp_wait_until(uint64_t due)
{
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (freq == 0 || due == 0) return;
    const uint64_t start = SDL_GetPerformanceCounter();
    for (;;) {
        const uint64_t now = SDL_GetPerformanceCounter();
        if (now >= due) break;
        const uint64_t left_us = (due - now) * 1000000ull / freq;
        // The host's waitable-timer sleep is not reachable from here; the
        // platform's nanosecond sleep does the same on this system.
        if (left_us > 300) plat_sleep_ns((left_us - 200) * 1000ull);
    }
    const uint64_t waited = SDL_GetPerformanceCounter() - start;
    s_idle_ticks_accum += waited;
    if (s_dyn_on) s_dyn_ledger.interp_sleep_ticks += waited;
}

//---- the pair present ---------------------------------------------------------------------------------
// The largest rectangle of the picture's aspect centred in the window.
// The pair's viewport: the present's fit rule at 4:3 or the display aspect.
static void interp_fit(int32_t win_w, int32_t win_h, int32_t vp[4])
{
    const GlViewport v = present_fit(win_w, win_h, s_interp_force_4_3 ? 4 : s_aspect_num,
                                     s_interp_force_4_3 ? 3 : s_aspect_den);
    vp[0] = v.x;
    vp[1] = v.y;
    vp[2] = v.w;
    vp[3] = v.h;
}

void interp_draw_pair(GLuint prev, GLuint curr, float weight, int32_t mode, const int32_t vp[4])
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(vp[0], vp[1], vp[2], vp[3]);
    const GLint filter = s_interp_linear ? GL_LINEAR : GL_NEAREST;
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, prev);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, curr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    p_glUseProgram(s_interp_prog);
    p_glUniform1i(s_interp_uPrev, 0);
    p_glUniform1i(s_interp_uCurr, 1);
    p_glUniform1f(s_interp_uAlpha, weight);
    p_glUniform1i(s_interp_uBlendMode, mode);
    p_glUniform1f(s_interp_uGamma, s_present_gamma);
    p_glUniform4f(s_interp_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(s_interp_uScanline, s_interp_uScanStrength, s_interp_uScanLines, s_interp_uScanScale,
                         static_cast<float>(s_interp_src_h), s_interp_src_h, vp[3]);
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

int32_t interp_present_pair(GLuint prev, GLuint curr, float weight, int32_t mode)
{
    const uint64_t t0 = SDL_GetPerformanceCounter();
    int ww = 0, wh = 0;
    if (s_win != nullptr) SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
    int32_t vp[4];
    interp_fit(ww, wh, vp);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    if (vp[2] != ww || vp[3] != wh) {
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
    if (s_bezel_tex != 0 && ww > 0 && wh > 0 && (vp[0] > 0 || vp[1] != 0 || vp[2] < ww || vp[3] < wh))
        present_bezel(ww, wh);
    interp_draw_pair(prev, curr, weight, mode, vp);
    // The common tail: the present record (which runs the post chain without
    // the surface's mask and depth inputs), then the OSD and the swap, which
    // counts itself in the host ledger.
    pres_record(GL_PRESENT_PATH_BLEND, 0, 0, s_interp_w, s_interp_h, vp[0], vp[1], vp[2], vp[3]);
    const uint64_t t_swap = SDL_GetPerformanceCounter();
    gl_swap_with_osd();
    const uint64_t t1 = SDL_GetPerformanceCounter();
    s_interp_swaps++;
    s_present_ticks_accum += t1 - t0;
    s_present_cost_ema = render_pass_ema(s_present_cost_ema, static_cast<double>(t1 - t0));
    if (s_dyn_on) {
        s_dyn_ledger.interp_presents++;
        if (t1 - t_swap < t1 - t0) s_dyn_ledger.present_beyond_swap_ticks += t_swap - t0;
    }
    return 1;
}

//---- the interval loop, see (1) -----------------------------------------------------------------------
void interp_present_source_interval(void)
{
    const uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t now = SDL_GetPerformanceCounter();
    if (!frame_interpolation_schedule_begin_phase(&s_interp_schedule, now, freq, s_interp_source_hz,
                                                  s_interp_target_hz, s_interp_phase_lo, s_interp_phase_hi))
        return;
    pass_gen_note_interval();
    interp_promote_generation();
    uint64_t due = 0;
    float weight = 0.0f;
    while (frame_interpolation_schedule_next(&s_interp_schedule, SDL_GetPerformanceCounter(), &due, &weight)) {
        interp_wait_until(due);
        latency_ring_mark(2);
        if (pass_gen_present(due)) {
            // the generation showed a rendered in-between frame for this time
        } else if (s_ctx != nullptr && s_interp_enabled) {
            const float w = s_interp_hold ? 1.0f : weight;
            if (!interp_xr_check() && !s_interp_suspended && s_interp_valid >= 1)
                interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], w, s_interp_blend_mode);
        }
        latency_ring_mark(3);
    }
    interp_wait_until(frame_interpolation_schedule_end(&s_interp_schedule));
    now = SDL_GetPerformanceCounter();
    if (s_cadence_t0 == 0) {
        s_cadence_t0 = now;
        s_cadence_captures = s_interp_captures;
        s_cadence_swaps = s_interp_swaps;
    } else if (s_interp_diag && now - s_cadence_t0 >= 5 * freq) {
        const double secs = static_cast<double>(now - s_cadence_t0) / static_cast<double>(freq);
        gl_log("vandrosel: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
               static_cast<double>(s_interp_captures - s_cadence_captures) / secs,
               static_cast<double>(s_interp_swaps - s_cadence_swaps) / secs);
        s_cadence_t0 = now;
        s_cadence_captures = s_interp_captures;
        s_cadence_swaps = s_interp_swaps;
    }
}

void interp_release(bool with_gl)
{
    if (with_gl && s_interp_fbo != 0) p_glDeleteFramebuffers(1, &s_interp_fbo);
    s_interp_fbo = 0;
    interp_reset_history();
}
