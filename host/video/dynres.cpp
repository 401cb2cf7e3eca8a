// dynres.cpp - the dynamic resolution driver.
//
// Design notes
//  (1) Set-up clears the whole driver record, so every set-up (start of
//      play, each live resolution change) starts from the ceiling with no
//      baselines; the first tick after it only takes baselines.
//  (2) The frame-time controller judges the host's own work: the interval
//      between ticks less the time the host spent waiting (pacer waits,
//      frame-interpolation sleeps, the swap unless the frame was late with
//      no render-pass cost), the render-pass cost, extra interpolated
//      presents and the time spent stepping levels.
//  (3) Holds keep the controllers from judging frames the scale did not
//      shape: boot, game entry, fast-forward, movies, overlay compiles,
//      window resizes and save-state loads. Hard reasons also mark the
//      sample disturbed.
//  (4) The tick allocates nothing: counter reads, fixed records, arithmetic.
//      Trace lines are written once per controller window or step.
// Sections: state, clock and inputs, set-up, holds, the tick, levels, debug.
#include "video/dynres.h"

#include <SDL3/SDL_video.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "gpu/gpu.h"
#include "psx_fntrace.h"
#include "psx_gl.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_passes.h"
#include "video/internal_resolution.h"
#include "video/video_settings.h"

//---- state ----------------------------------------------------------------------------------------------
struct DynresDriver {
    // Turned off by any set-up that has nothing to scale, and dynres_tick returns at once while it
    // is false. The switch functions flip it without rebuilding the controllers.
    bool            on;
    DynresController ft;                 // the frame-time controller
    uint64_t        prev_tick;           // 0 = no baseline yet
    uint64_t        prev_pacer_wait;
    // The ledger's counters are running totals, so a tick uses the difference from this copy and
    // then replaces it.
    GlHostLedger    prev_ledger;
    uint64_t        pacer_wait;          // ticks in the frame pacer since set-up
    uint64_t        step_ticks;          // ticks spent stepping since the last tick
    int32_t         win_w, win_h;        // window pixels at the last tick; 0 = not seen
    bool            game_started;
    // A one-shot request: the next judging tick copies it into its hold inputs and sets it back to
    // 0. A second note before that tick replaces the first instead of adding to it.
    double          pending_settle_s;
    const char*     hold_reason;
    // Window count of the frame-time controller at the last trace row; a row is due only when the
    // count has moved on.
    uint64_t        last_traced_window;
    int32_t         step_from, step_to;
    double          step_ms, step_interval_ms;
    bool            step_trace_pending;
    FILE*           trace;
    double          start_s;
    bool            rt_mode;             // the render-thread controller is the active one
    DynrtController rt;
    GlRenderThreadCosts rt_prev;
    // Baselines of the render-thread path, taken by rt_take_baselines on entry to that mode and
    // renewed by each rt_sample.
    uint64_t        rt_prev_wait_ns;
    int64_t         fg_prev_generated, fg_prev_measured, fg_prev_cost_ns;
    // The first is the latest measured cost of one generated frame, kept while no new measurement
    // arrives. The second collects the cost of generated frames until a sample with finished
    // frames can be charged for it.
    double          fg_per_frame_s, fg_accum_s;
    uint64_t        rt_last_traced_window;
    bool            rt_header_written;
    double          rt_cpu_ms, rt_gpu_ms;            // the last window's averages
    // Milliseconds summed over the current controller window, divided by the frame counts below
    // when the window closes and then cleared.
    double          rt_cpu_sum, rt_gpu_sum;
    uint64_t        rt_frames_sum, rt_gpu_frames_sum;
};
static DynresDriver g_dynres;

static void real_clock(uint64_t* now, uint64_t* freq)
{
    *now = host_clock_now();
    *freq = host_clock_freq();
}

// Leaves game_entry, window_resized and pending_settle_s alone, because the tick works those out
// from its own previous state. The tick passes a zeroed record, so a provider may skip fields.
static void real_inputs(DynresHoldInputs* in)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    in->game_started = fntrace_is_game_started() != 0;
    in->fast_forward = psx_presentation_fast_forward() != 0;
    in->fmv_or_no_display = info.is_24bit || info.display_disabled || mdec_recently_active(2) != 0;
    in->overlay_compile = autocompile_busy() != 0;
    in->resim = psx_netplay_is_resimulating() != 0;
}

static DynresClockFn  s_clock = real_clock;
static DynresInputsFn s_inputs = real_inputs;

void dynres_set_clock(DynresClockFn fn) { s_clock = fn != nullptr ? fn : real_clock; }
void dynres_set_inputs(DynresInputsFn fn) { s_inputs = fn != nullptr ? fn : real_inputs; }
const char* dynres_hold_reason(void) { return g_dynres.hold_reason != nullptr ? g_dynres.hold_reason : ""; }
bool dynres_active(void) { return g_dynres.on; }
// Reads the controller that is judging at the moment, since the other one's load is stale after a
// mode switch.
double dynres_load(void) { return !g_dynres.on ? 0.0 : g_dynres.rt_mode ? g_dynres.rt.load : g_dynres.ft.load; }
void dynres_note_pacer_wait(uint64_t ticks) { if (g_dynres.on) g_dynres.pacer_wait += ticks; }
void dynres_note_settle(double seconds) { g_dynres.pending_settle_s = seconds; }

// Both outputs are optional. A clock that reports frequency 0 is treated as 1 tick per second,
// which keeps this division and the callers' own divisions by freq finite.
static double now_seconds(uint64_t* ticks_out, uint64_t* freq_out)
{
    uint64_t t = 0, f = 1;
    s_clock(&t, &f);
    if (f == 0) f = 1;
    if (ticks_out != nullptr) *ticks_out = t;
    if (freq_out != nullptr) *freq_out = f;
    return static_cast<double>(t) / static_cast<double>(f);
}

// The environment value wins when it is 0 or more, so 0 there forces the feature off even if the
// setting is on; a negative value leaves the choice to the setting.
static bool dynres_requested(void) { return g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres; }

//---- set-up, see (1) ------------------------------------------------------------------------------------------
void dynres_setup(void)
{
    // The file has to be closed before the record is cleared, as the record holds the only pointer
    // to it. Reopening with "w" further down starts the trace afresh on each set-up.
    if (g_dynres.trace != nullptr) std::fclose(g_dynres.trace);
    // Clearing game_started has a visible effect: after a set-up in mid-game the second tick sees
    // the game as newly started and reports a game entry. rt_mode is cleared too, so a running
    // render thread is picked up again through mode_switch.
    g_dynres = DynresDriver{};
    g_dynres.hold_reason = "";
    const int32_t ceiling = g_gl_active ? gl_renderer_dynamic_resolution_ceiling() : 0;
    if (!g_gl_active || ceiling <= 1) {
        if (dynres_requested() && g_gl_active)
            std::printf("vandrosel: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const int32_t d = host_display_lines_capped(sdl_window);
    // An environment value of 0 means unset and falls through to the setting. Code -1 follows the
    // internal resolution when that is nonzero and the display's lines otherwise, code -2 takes
    // the display's lines, and other values are line counts.
    int32_t floor_code = g_video_dynres_min_env != 0 ? g_video_dynres_min_env : g_video_dynres_min;
    if (floor_code == -1 && effective_internal_resolution() != 0) floor_code = effective_internal_resolution();
    const int32_t floor_lines = floor_code == -1 || floor_code == -2 ? d : floor_code;
    const int32_t ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    // Rounds up, so the floor never shows fewer lines than asked for. With ref 240, a floor of 720
    // lines gives (720 + 239) / 240 = 3, and 1080 lines gives 1319 / 240 = 5, that is 1200 lines.
    // The result is then capped at the ceiling.
    int32_t floor_scale = floor_lines <= 1 || floor_lines <= ref ? 1 : (floor_lines + ref - 1) / ref;
    if (floor_scale > ceiling) floor_scale = ceiling;
    DynresParams ft{};
    DynrtParams rt{};
    dynres_default_params(&ft);
    dynrt_default_params(&rt);
    // Both controllers get the same range and start at the ceiling, whichever of them will judge.
    // mode_switch later reads floor and ceiling back from the frame-time controller, so that one
    // must be set up even when the render thread is running.
    dynres_init(&g_dynres.ft, &ft, floor_scale, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, &rt, floor_scale, ceiling, ceiling);
    // With floor equal to ceiling there is no level to choose, and the driver stays off unless a
    // level is forced below.
    g_dynres.on = ceiling > floor_scale;
    if (const char* v = std::getenv("PSX_DYNRES_FORCE")) {
        const long forced = std::strtol(v, nullptr, 10);
        // A forced level turns the driver on even when the range is a single level. Both
        // controllers receive it so that a mode switch, which carries over the target controller's
        // own forced value, does not lose it.
        if (forced > 0) {
            g_dynres.on = true;
            dynres_force(&g_dynres.ft, static_cast<int32_t>(forced));
            dynrt_force(&g_dynres.rt, static_cast<int32_t>(forced));
            dynres_apply_level(g_dynres.ft.level);
        }
    }
    const char* trace = std::getenv("PSX_DYNRES_TRACE");
    if (trace != nullptr && *trace != '\0') g_dynres.trace = std::fopen(trace, "w");
    if (g_dynres.trace != nullptr) {
        std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
        std::fflush(g_dynres.trace);
    }
    g_dynres.start_s = now_seconds(nullptr, nullptr);
    std::printf("vandrosel: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.on ? "on" : "inert (floor = ceiling)", floor_scale, ceiling, floor_scale * ref, ceiling * ref);
}

void dynres_switch_on(void)
{
    gl_renderer_set_dynamic_resolution(1);
    g_dynres.on = true;
}

void dynres_switch_off(void)
{
    gl_renderer_set_dynamic_resolution(0);
    g_dynres.on = false;
}

//---- holds, see (3) -----------------------------------------------------------------------------------------------
DynresHold dynres_hold_decide(const DynresHoldInputs* in)
{
    DynresHold h{"", 0.0, false, false};
    auto take = [&h](const char* reason, double s, bool hard) {
        h.reason = reason;
        h.hold_s = s;
        if (hard) h.hard = true;
    };
    if (!in->game_started) take("boot", 0.0, true);
    if (in->game_entry) take("game entry", 5.0, false);
    if (in->fast_forward) take("fast-forward", 1.0, true);
    if (in->fmv_or_no_display) take("FMV or no display", 1.0, true);
    if (in->overlay_compile) take("overlay compile", 1.0, true);
    if (in->resim) take("resim", 1.0, true);
    if (in->window_resized) take("window resize", 1.0, false);
    // Has to be read before the settle branch overwrites the reason. It is true only if no later
    // reason replaced the game entry.
    const bool entry = std::strcmp(h.reason, "game entry") == 0;
    // A settle takes over the text but can only lengthen the hold. Game entry with a 3 s settle
    // gives "savestate load" with the 5 s kept, and soft because of the entry. A resize with a 0.5
    // s settle keeps 1.0 s and is not soft.
    if (in->pending_settle_s > 0.0) {
        h.soft = !h.hard && (entry || in->pending_settle_s > h.hold_s);
        h.reason = "savestate load";
        if (in->pending_settle_s > h.hold_s) h.hold_s = in->pending_settle_s;
    } else {
        h.soft = !h.hard && entry;
    }
    return h;
}

// Compares the texts that dynres_hold_decide produces, so rewording a reason there without
// changing it here would stop the descent from being armed.
static bool arms_descent(const char* reason)
{
    return std::strcmp(reason, "savestate load") == 0 || std::strcmp(reason, "game entry") == 0 ||
           std::strcmp(reason, "window resize") == 0;
}

//---- the tick, see (2) and (4) ---------------------------------------------------------------------------------
static void rt_take_baselines(void)
{
    gl_renderer_render_thread_costs(&g_dynres.rt_prev);
    g_dynres.rt_prev_wait_ns = rt_ring_producer_wait_ns();
    gl_renderer_frame_gen_costs(&g_dynres.fg_prev_generated, &g_dynres.fg_prev_measured, &g_dynres.fg_prev_cost_ns);
}

// Moves judging from one controller to the other. The new one is set up again at the level the
// renderer really has, not at the level it last chose itself, so the picture does not jump. A
// forced level is read before the init and put back after it, and a hold of at least 1 s follows.
static void mode_switch(bool rt_now, const DynresHold& h, double now_s)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    double hold = h.hold_s < 1.0 ? 1.0 : h.hold_s;
    if (rt_now) {
        gl_renderer_render_thread_measure(1);
        const int32_t forced = g_dynres.rt.forced;
        DynrtParams p{};
        dynrt_default_params(&p);
        dynrt_init(&g_dynres.rt, &p, g_dynres.ft.floor, g_dynres.ft.ceiling, st.level);
        if (forced > 0) dynrt_force(&g_dynres.rt, forced);
        rt_take_baselines();
        // The soft case shortens the hold in render-thread mode only: a game entry's 5 s becomes
        // 0.5 s here but stays 5 s in the other branch.
        if (h.soft) hold = 0.5;
        g_dynres.hold_reason = h.reason[0] != '\0' ? h.reason : "render thread started";
        // The texts "render thread started" and "render thread stopped" do not arm the descent;
        // only a hold reason of the same tick can.
        if (arms_descent(g_dynres.hold_reason)) dynrt_arm_descent(&g_dynres.rt);
        dynrt_hold(&g_dynres.rt, now_s, hold);
    } else {
        gl_renderer_render_thread_measure(0);
        const int32_t forced = g_dynres.ft.forced;
        DynresParams p{};
        dynres_default_params(&p);
        dynres_init(&g_dynres.ft, &p, g_dynres.ft.floor, g_dynres.ft.ceiling, st.level);
        if (forced > 0) dynres_force(&g_dynres.ft, forced);
        g_dynres.hold_reason = h.reason[0] != '\0' ? h.reason : "render thread stopped";
        dynres_hold(&g_dynres.ft, now_s, hold);
    }
    g_dynres.rt_mode = rt_now;
}

// Writes one row per finished window. The decision column is filled only if the controller decided
// on this very tick, so an old reason is not repeated in later rows.
static void trace_ft_window(double now_s, bool decided_now)
{
    if (g_dynres.trace == nullptr || g_dynres.ft.windows == g_dynres.last_traced_window) return;
    g_dynres.last_traced_window = g_dynres.ft.windows;
    std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now_s - g_dynres.start_s, g_dynres.ft.level,
                 g_dynres.ft.load, g_dynres.ft.late, g_dynres.ft.vblank_hz, decided_now ? g_dynres.ft.last_reason : "");
    std::fflush(g_dynres.trace);
}

// Turns the running totals into this tick's differences, hands them to the render-thread
// controller and returns the level it wants. Nanoseconds become seconds for the sample and
// milliseconds for the averages.
static int32_t rt_sample(double now_s, const DynresHold& h, double period_s, double interval_s)
{
    GlRenderThreadCosts c{};
    gl_renderer_render_thread_costs(&c);
    const uint64_t wait_ns = rt_ring_producer_wait_ns();
    const int64_t frames = static_cast<int64_t>(c.frames - g_dynres.rt_prev.frames);
    double busy = static_cast<double>(c.cost_ns - g_dynres.rt_prev.cost_ns) * 1e-9;
    const double blocked = static_cast<double>(wait_ns - g_dynres.rt_prev_wait_ns) * 1e-9;
    g_dynres.rt_cpu_sum += static_cast<double>(c.cpu_ns - g_dynres.rt_prev.cpu_ns) * 1e-6;
    g_dynres.rt_gpu_sum += static_cast<double>(c.gpu_ns - g_dynres.rt_prev.gpu_ns) * 1e-6;
    g_dynres.rt_frames_sum += c.frames - g_dynres.rt_prev.frames;
    g_dynres.rt_gpu_frames_sum += c.gpu_frames - g_dynres.rt_prev.gpu_frames;
    int64_t gen = 0, measured = 0, cost = 0;
    gl_renderer_frame_gen_costs(&gen, &measured, &cost);
    // The cost per generated frame is an average over the newly measured ones: 3,000,000 ns more
    // over 2 more frames gives 1.5 ms. With no new measurement the old figure stays and the
    // division by zero is avoided.
    if (measured > g_dynres.fg_prev_measured)
        g_dynres.fg_per_frame_s = static_cast<double>(cost - g_dynres.fg_prev_cost_ns) * 1e-9 /
                                  static_cast<double>(measured - g_dynres.fg_prev_measured);
    // Charges by frames generated, not by frames measured, since measurements may lag: 2 generated
    // at 1.5 ms each add 3 ms.
    g_dynres.fg_accum_s += static_cast<double>(gen - g_dynres.fg_prev_generated) * g_dynres.fg_per_frame_s;
    double gen_s = 0.0;
    // A disturbed sample throws the collected cost away. Otherwise it waits for a tick on which
    // the render thread finished a frame, so that it is added to a busy time that has frames to go
    // with it.
    if (h.hard) {
        g_dynres.fg_accum_s = 0.0;
    } else if (frames > 0) {
        gen_s = g_dynres.fg_accum_s;
        busy += gen_s;
        g_dynres.fg_accum_s = 0.0;
    }
    // Renewed even when the sample is disturbed, so the disturbed stretch does not leak into the
    // next difference.
    g_dynres.rt_prev = c;
    g_dynres.rt_prev_wait_ns = wait_ns;
    g_dynres.fg_prev_generated = gen;
    g_dynres.fg_prev_measured = measured;
    g_dynres.fg_prev_cost_ns = cost;
    const DynrtSample s{period_s, interval_s, static_cast<int32_t>(frames), busy, blocked, h.hard ? 1 : 0, gen_s};
    const int32_t before = g_dynres.rt.level;
    const int32_t level = dynrt_sample(&g_dynres.rt, now_s, &s);
    // A step down takes the first branch whatever the load. The second needs the controller to be
    // over and the load at or above the budget, 1 - budget_margin; a margin of 0.1 would put that
    // at 0.9.
    if (level < before) gl_renderer_frame_gen_hold(0, 0.25);
    else if (g_dynres.rt.over > 0 && 1.0 - g_dynres.rt.params.budget_margin <= g_dynres.rt.load) gl_renderer_frame_gen_hold(1, 0.1);
    if (g_dynres.rt.windows != g_dynres.rt_last_traced_window) {
        g_dynres.rt_last_traced_window = g_dynres.rt.windows;
        // CPU time is averaged over all finished frames, GPU time only over the frames counted in
        // gpu_frames. A window with 20 ms over 4 frames shows 5.00 ms, and one with no frames
        // shows 0.
        g_dynres.rt_cpu_ms = g_dynres.rt_frames_sum != 0 ? g_dynres.rt_cpu_sum / static_cast<double>(g_dynres.rt_frames_sum) : 0.0;
        g_dynres.rt_gpu_ms =
            g_dynres.rt_gpu_frames_sum != 0 ? g_dynres.rt_gpu_sum / static_cast<double>(g_dynres.rt_gpu_frames_sum) : 0.0;
        g_dynres.rt_cpu_sum = g_dynres.rt_gpu_sum = 0.0;
        g_dynres.rt_frames_sum = g_dynres.rt_gpu_frames_sum = 0;
        if (g_dynres.trace != nullptr) {
            if (!g_dynres.rt_header_written) {
                std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                           g_dynres.trace);
                g_dynres.rt_header_written = true;
            }
            std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now_s - g_dynres.start_s, level,
                         g_dynres.rt.load, g_dynres.rt.bp_share, g_dynres.rt.guest_hz, g_dynres.rt_cpu_ms,
                         g_dynres.rt_gpu_ms, g_dynres.rt.guest_bound,
                         g_dynres.rt.last_reason_time == now_s ? g_dynres.rt.last_reason : "");
            std::fflush(g_dynres.trace);
        }
    }
    return level;
}

// Runs in a fixed order: differences first, then new baselines, then the holds, then a possible
// controller change, then the sample, and last the level. The holds come before the sample so that
// a disturbance already counts for the tick that sees it.
void dynres_tick(void)
{
    if (!g_dynres.on || !g_gl_active) return;
    uint64_t now = 0, freq = 1;
    const double now_s = now_seconds(&now, &freq);
    GlHostLedger ledger{};
    gl_renderer_host_ledger(&ledger);
    if (g_dynres.prev_tick == 0) {   // see (1)
        g_dynres.prev_tick = now;
        g_dynres.prev_pacer_wait = g_dynres.pacer_wait;
        g_dynres.prev_ledger = ledger;
        return;
    }
    const double f = static_cast<double>(freq);
    const double interval = static_cast<double>(now - g_dynres.prev_tick) / f;
    const double period = g_frame_period_ms / 1000.0;
    const double pacer = static_cast<double>(g_dynres.pacer_wait - g_dynres.prev_pacer_wait) / f;
    const double sleep = static_cast<double>(ledger.interp_sleep_ticks - g_dynres.prev_ledger.interp_sleep_ticks) / f;
    const double pass = static_cast<double>(ledger.pass_cost_ticks - g_dynres.prev_ledger.pass_cost_ticks) / f;
    double swap = static_cast<double>(ledger.swap_ticks - g_dynres.prev_ledger.swap_ticks) / f;
    const uint64_t n = ledger.interp_presents - g_dynres.prev_ledger.interp_presents;
    const double beyond =
        static_cast<double>(ledger.present_beyond_swap_ticks - g_dynres.prev_ledger.present_beyond_swap_ticks) / f;
    // Only presents beyond the first are extra. With 4 presents and 8 ms beyond the swap, 8 * 3 /
    // 4 = 6 ms is taken off the work; with 0 or 1 present nothing is.
    const double extra = n > 1 ? beyond * static_cast<double>(n - 1) / static_cast<double>(n) : 0.0;
    if (interval > period * g_dynres.ft.params.late_factor && !(pass > 0.0)) swap = 0.0;   // the swap was work
    g_dynres.prev_tick = now;
    g_dynres.prev_pacer_wait = g_dynres.pacer_wait;
    g_dynres.prev_ledger = ledger;
    // A step is applied at the end of a tick, after that tick's clock was read, so its time falls
    // into the interval measured now and is taken off here once.
    const double step_s = static_cast<double>(g_dynres.step_ticks) / f;
    g_dynres.step_ticks = 0;

    // The step's row waits one tick because only now is the interval containing the step known.
    // Its load, late and vblank_hz columns are left empty to keep the six columns of the header.
    if (g_dynres.step_trace_pending) {
        g_dynres.step_trace_pending = false;
        g_dynres.step_interval_ms = interval * 1000.0;
        if (g_dynres.trace != nullptr)
            std::fprintf(g_dynres.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now_s - g_dynres.start_s,
                         g_dynres.step_to, g_dynres.step_from, g_dynres.step_to, g_dynres.step_ms,
                         g_dynres.step_interval_ms);
    }

    DynresHoldInputs in{};
    s_inputs(&in);
    // True on a single tick, because game_started is stored right after. It must be compared
    // before that store.
    in.game_entry = in.game_started && !g_dynres.game_started;
    g_dynres.game_started = in.game_started;
    int pw = 0, ph = 0;
    if (sdl_window != nullptr) SDL_GetWindowSizeInPixels(sdl_window, &pw, &ph);
    // A stored width of 0 means no size has been seen, so the first size after a set-up does not
    // count as a resize.
    in.window_resized = g_dynres.win_w != 0 && (pw != g_dynres.win_w || ph != g_dynres.win_h);
    g_dynres.win_w = pw;
    g_dynres.win_h = ph;
    in.pending_settle_s = g_dynres.pending_settle_s;
    g_dynres.pending_settle_s = 0.0;
    DynresHold h = dynres_hold_decide(&in);

    const bool rt_now = gl_renderer_render_thread_active() != 0;
    if (rt_now != g_dynres.rt_mode) {
        mode_switch(rt_now, h, now_s);
    } else if (!rt_now) {
        // Boot has a hold time of 0, so it sets the reason and marks the sample disturbed without
        // starting a timed hold. The reason text outlives its cause until the controller's hold
        // has run out.
        if (h.hold_s > 0.0) dynres_hold(&g_dynres.ft, now_s, h.hold_s);
        if (h.reason[0] != '\0') g_dynres.hold_reason = h.reason;
        else if (g_dynres.ft.hold_until <= now_s) g_dynres.hold_reason = "";
    } else {
        // Applies the same 0.5 s cap to soft holds as mode_switch does, for ticks without a
        // switch.
        if (h.soft && h.hold_s > 0.5) h.hold_s = 0.5;
        if (h.reason[0] != '\0') {
            g_dynres.hold_reason = h.reason;
            if (arms_descent(h.reason)) dynrt_arm_descent(&g_dynres.rt);
            if (h.hold_s > 0.0) dynrt_hold(&g_dynres.rt, now_s, h.hold_s);
        } else if (g_dynres.rt.hold_until <= now_s) {
            g_dynres.hold_reason = "";
        }
    }

    int32_t level;
    if (!g_dynres.rt_mode) {
        // What remains is the host's own work. An interval of 20 ms with 3 ms of pacer and 5 ms of
        // swap leaves 12 ms, or 17 ms when the swap was set to 0 above.
        const double work = interval - pacer - sleep - swap - pass - extra - step_s;
        const DynresSample s{period, interval, work, h.hard ? 1 : 0};
        level = dynres_sample(&g_dynres.ft, now_s, &s);
        trace_ft_window(now_s, g_dynres.ft.last_reason_time == now_s);
    } else {
        level = rt_sample(now_s, h, period, interval);
    }
    dynres_apply_level(level);
}

//---- levels ----------------------------------------------------------------------------------------------
void dynres_apply_level(int32_t level)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (level == st.level) return;
    uint64_t t0 = 0, freq = 1;
    now_seconds(&t0, &freq);
    if (gl_renderer_step_internal_scale_now(level) == 0) return;   // refused: nothing recorded
    uint64_t t1 = 0;
    now_seconds(&t1, nullptr);
    const uint64_t ticks = t1 - t0;
    const double cost_s = static_cast<double>(ticks) / static_cast<double>(freq);
    dynres_note_step_cost(&g_dynres.ft, cost_s);
    // Added up rather than stored, since a forced step from the debug side can fall between the
    // same two ticks as a regular one.
    g_dynres.step_ticks += ticks;
    g_dynres.step_from = st.level;
    g_dynres.step_to = level;
    g_dynres.step_ms = cost_s * 1000.0;
    g_dynres.step_trace_pending = true;
}

//---- debug ------------------------------------------------------------------------------------------------
int32_t psx_dynres_force(int32_t level)
{
    if (!g_dynres.on) return -1;
    const int32_t got = g_dynres.rt_mode ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.ft, level);
    dynres_apply_level(got);
    return got;
}

void psx_dynres_summary(int32_t* on, int32_t* level, int32_t* floor, int32_t* alloc_scale)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (on != nullptr) *on = g_dynres.on ? 1 : 0;
    if (level != nullptr) *level = st.level;
    // The frame-time controller's floor holds in both modes, because mode_switch passes it on to
    // the other controller.
    if (floor != nullptr) *floor = g_dynres.on ? g_dynres.ft.floor : 0;
    if (alloc_scale != nullptr) *alloc_scale = st.alloc_scale;
}

// Appends to buf at *at, never past size; the text is cut at the end.
static void jput(char* buf, size_t size, size_t* at, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static void jput(char* buf, size_t size, size_t* at, const char* fmt, ...)
{
    if (*at >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *at, size - *at, fmt, ap);
    va_end(ap);
    // vsnprintf returns the uncut length, so the position is capped. With size 10, *at 4 and a
    // text of 8, 12 is past the end and *at becomes 9, the place of the closing zero; later calls
    // then add nothing.
    if (n > 0) *at = *at + static_cast<size_t>(n) < size ? *at + static_cast<size_t>(n) : size - 1;
}

// Serves both controllers, which share the names floor and ceiling, and lists only levels whose
// upward block is still running. Levels 3 and 4 with 2.5 s and 10 s left give "3":2.5,"4":10.0.
template <typename C, typename F>
static void up_blocked_list(const C& c, F blocked, double now_s, char out[256])
{
    size_t used = 0;
    out[0] = '\0';
    // Stops once fewer than 25 bytes are left, so that an entry is not begun with too little room
    // and cut in the middle.
    for (int32_t lv = c.floor; lv <= c.ceiling && used <= 231; ++lv) {
        const double s = blocked(&c, lv, now_s);
        if (!(s > 0.0)) continue;
        // The comma depends on text already written, not on the level, so skipped levels leave no
        // stray comma.
        const int n = std::snprintf(out + used, 256 - used, "%s\"%d\":%.1f", used != 0 ? "," : "", lv, s);
        if (n > 0) used = used + static_cast<size_t>(n) < 256 ? used + static_cast<size_t>(n) : 255;
    }
}

// Each mode has its own set of keys, and only the render-thread body carries "mode". Level and
// ceiling come from the renderer, the judgement values from the controller in charge.
void psx_dynres_status_json(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    const double now_s = now_seconds(nullptr, nullptr);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int32_t ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    const int requested = dynres_requested() ? 1 : 0;
    char ub[256];
    size_t at = 0;
    typedef unsigned long long ull;
    if (!g_dynres.rt_mode) {
        const DynresController& c = g_dynres.ft;
        up_blocked_list(c, dynres_up_blocked_s, now_s, ub);
        // A deadline that has passed shows as 0, not as a negative time.
        const double hold_s = c.hold_until - now_s > 0.0 ? c.hold_until - now_s : 0.0;
        const double down_s = c.down_blocked_until - now_s > 0.0 ? c.down_blocked_until - now_s : 0.0;
        jput(buf, size, &at,
             "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
             "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
             "\"hold_s\":%.2f,\"last_reason\":\"%s\",",
             g_dynres.on ? 1 : 0, requested, st.alloc_scale, g_dynres.on ? c.floor : 0, st.level, st.level * ref,
             c.forced, c.load, c.late, c.vblank_hz, c.scaled_share, dynres_hold_reason(), hold_s, c.last_reason);
        jput(buf, size, &at,
             "\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
             "\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
             "\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
             "\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
             "\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
             ull(c.downs), ull(c.ups), ull(c.undos), ull(c.relapses), ull(c.windows), ull(c.held_windows),
             ull(st.steps), ull(st.deferred), st.last_from, st.last_to, st.last_ms, g_dynres.step_interval_ms,
             st.last_prep_ms, st.last_seed_ms, st.last_rects_ms, st.last_wide_ms, ull(st.hr_reallocs),
             ull(st.wide_reallocs), c.step_cost_s * 1000.0, down_s, ub);
        return;
    }
    const DynrtController& c = g_dynres.rt;
    up_blocked_list(c, dynrt_up_blocked_s, now_s, ub);
    const double hold_s = c.hold_until - now_s > 0.0 ? c.hold_until - now_s : 0.0;
    const double down_s = c.down_blocked_until - now_s > 0.0 ? c.down_blocked_until - now_s : 0.0;
    GlRenderThreadCosts rc{};
    gl_renderer_render_thread_costs(&rc);
    // The object is written in two calls that continue at the same position; the first part ends
    // in a comma, so the second must follow it.
    jput(buf, size, &at,
         "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
         "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
         "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
         "\"hold_s\":%.2f,\"last_reason\":\"%s\",",
         g_dynres.on ? 1 : 0, requested, st.alloc_scale, g_dynres.on ? c.floor : 0, st.level, st.level * ref, c.forced,
         c.load, 1.0 - c.params.budget_margin, c.bp_share, c.guest_hz, g_dynres.rt_cpu_ms, g_dynres.rt_gpu_ms, c.guest_bound,
         c.over, c.scaled_share, dynres_hold_reason(), hold_s, c.last_reason);
    jput(buf, size, &at,
         "\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
         "\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,"
         "\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,\"frames_dropped\":%llu,"
         "\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,\"descent_armed\":%d",
         ull(c.downs), ull(c.ups), ull(c.undos), ull(c.relapses), ull(c.windows), ull(c.held_windows),
         ull(c.guest_bound_windows), ull(c.thin_windows), ull(st.steps), st.last_from, st.last_to, st.last_ms,
         ull(rc.frames), ull(rc.gpu_frames), ull(rc.dropped), down_s, ub, ull(c.fast_downs), c.descent_armed);
}
