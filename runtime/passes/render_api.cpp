// render_api.cpp - the plug-in render API over the render transaction: the
// passes of one frame and their plan, the switch of presentation to render
// passes, stereo eye pairs with load shedding, capture pairs read back as
// RGBA, local views, the camera pose and view offset of a pass, guest spans,
// frame-trace stages and the setters.
//
// Design notes
//  (1) Every operation that runs guest code goes through one transaction per
//      pass or eye (render_pass.cpp); a refusal returns 0 and leaves the
//      machine untouched.
//  (2) A stereo pair is a short critical section (pair_busy): a request made
//      during it returns 0 and counts nothing.
//  (3) The presentation fallback (blend 1 while passes cannot run, 2 while
//      they can) is only set when the pass status class changes.
//  (4) The right eye reuses the left eye's checkpoint (baseline_ready) when
//      the machine did not move between them.
// Sections: state, passes, presentation, stereo pairs, capture pairs, local
// views, views and spans, frame trace, setters, session.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_overlay.h"
#include "render_pass_internal.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr double RP_GUEST_CYCLES_PER_MS = 33868.8;   // 33.8688 MHz
// Passed to dirty_ram_run_span as the bound for one guest span; a run that the call does not
// report as completed counts in span_failures.
static constexpr uint64_t RP_SPAN_INSTRUCTION_LIMIT = 1000000;

// Carries the caller's callback, its user pointer and the eye number through the single void
// pointer of render_transaction. It lives on the stack of the function that starts the
// transaction, so it is valid only during that call.
struct StereoEyeCall {
    RenderStereoEyeCallback cb;
    void*                   user;
    uint32_t                eye;
};

// Load-shedding state kept from one stereo pair to the next. It is reset when the period or size
// changes, on request, and at session reset.
static StereoShedPolicy s_shed;
// While 0, the next pair adopts its own period and size and does not count that as a budget reset.
static uint32_t s_shed_geom_valid;
static uint32_t s_shed_w, s_shed_h, s_shed_period;
// 0 means no budget was given; the environment variable takes precedence over it.
static double   s_shed_xr_budget_ms;
// Once read, a missing or unusable text leaves 0 here, so the environment is looked up only once
// per process.
static double   s_env_budget_ms = -1.0;   // PSX_STEREO_SHED_BUDGET_MS, -1 until read
// Start time of the last pair that passed the argument and status checks. Shed pairs set it too,
// so the traced interval runs from attempt to attempt.
static uint64_t s_prev_pair_ms;
static uint32_t s_prev_pair_valid;
// Status class last told to the host: 1 while passes are refused or disabled, 0 otherwise.
static int32_t  s_crossfade;

//---- passes -----------------------------------------------------------------------------------------
int32_t psx_mod_render_pass(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user)
{
    return render_transaction(ctx, desc, cb, user, RP_KIND_PASS);
}

int32_t psx_mod_render_pass_plan(uint32_t rate, uint32_t offset, int32_t* phases, uint32_t capacity)
{
    // Closed before any check, so a refused plan cannot leave the previous generation open.
    g_rp_shared.open_generation = 0;
    if (phases == nullptr || capacity == 0 || rate < 1 || rate > 8 || offset > 8) return 0;
    if (psx_mod_render_pass_status() != 0) return 0;
    uint32_t wanted = 0;
    const int32_t n = gl_renderer_pass_plan(rate, offset, phases, capacity, &wanted);
    // The phases the renderer wanted are counted even when it plans none; the refused counter
    // below rises only if some were wanted.
    g_rp_stats.wanted += wanted;
    if (n > 0) {
        g_rp_shared.plan_serial++;
        g_rp_shared.plan_period = rate;
        g_rp_shared.open_generation = 1;
        g_rp_stats.plans++;
        g_rp_stats.planned += static_cast<uint64_t>(n);
    } else if (wanted > 0) {
        g_rp_stats.refused++;
    }
    // A negative answer from the renderer becomes 0, so callers can use the result directly as a
    // loop bound.
    return n > 0 ? n : 0;
}

// An operation the host does not provide answers 0, the same as one that refuses.
static int rp_host_call(int (*fn)(uint32_t), uint32_t value) { return fn != nullptr ? fn(value) : 0; }

int32_t psx_mod_render_pass_frame(CPUState* ctx, const RenderPassFrameRequest* req, RenderPassCallback cb, void* user)
{
    // This comes before the argument check, so even an invalid request keeps the presentation in
    // step with the pass status.
    const int32_t status = psx_mod_render_pass_status();
    // Only these two statuses switch the fallback. Any other non-zero status still yields no
    // passes, because the plan refuses it, but the blend stays at 2.
    const int32_t cannot = (status == RENDER_PASS_REFUSED || status == RENDER_PASS_DISABLED) ? 1 : 0;
    if (cannot != s_crossfade) {   // see (3)
        s_crossfade = cannot;
        if (g_rp_host) rp_host_call(g_rp_host->set_frame_interpolation_blend, cannot ? 1 : 2);
    }
    if (req == nullptr || cb == nullptr || ctx == nullptr || req->size < sizeof(RenderPassFrameRequest) ||
        req->rate == 0 || req->w == 0 || req->h == 0)
        return 0;
    int32_t phases[RENDER_PASS_MAX_PHASES];
    const int32_t n = psx_mod_render_pass_plan(req->rate, req->offset, phases, RENDER_PASS_MAX_PHASES);
    int32_t done = 0;
    // Each planned phase is a transaction of its own. A refused one adds 0 and the loop goes on,
    // so the result can be lower than the number planned.
    for (int32_t i = 0; i < n; i++) {
        RenderPassDesc d{sizeof(RenderPassDesc), phases[i], req->x, req->y, req->w, req->h};
        done += psx_mod_render_pass(ctx, &d, cb, user);
    }
    return done;
}

//---- presentation -----------------------------------------------------------------------------------
// The option's rate: a whole decimal number, else 0 (the display's refresh).
static uint32_t rp_option_rate(const char* package, const char* feature, const char* option)
{
    if (package == nullptr || feature == nullptr || option == nullptr) return 0;
    char value[16] = {};
    if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return 0;
    // Guarantees a terminator for strcmp and strtoul, even if the value filled all 16 bytes.
    value[sizeof value - 1] = '\0';
    // Requiring a leading digit keeps out the blanks and signs strtoul would accept; \"-1\" would
    // otherwise wrap to a huge rate.
    if (std::strcmp(value, "display") == 0 || value[0] < '0' || value[0] > '9') return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    // The whole text must be the number: \"60\" gives 60, while \"60fps\" stops at the f and gives
    // 0.
    return (*end == '\0' && n <= 0xFFFFFFFFul) ? static_cast<uint32_t>(n) : 0;
}

// Runs the host steps in order (source, flip, blend, rate) and stops at the first refusal. The
// rate comes last, so it is set only after the others were accepted.
int32_t psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, int32_t flip)
{
    const uint32_t rate = rp_option_rate(package, feature, option);
    // Matches the blend of 2 set below, so the next frame request calls the host only if passes
    // cannot run.
    s_crossfade = 0;
    const RenderPassHostOps* h = g_rp_host;
    if (h == nullptr || !rp_host_call(h->set_frame_interpolation_source, 1)) return 0;
    // A negative flip turns into 2, which the setter refuses, so activation ends here with 0.
    if (!psx_mod_set_render_pass_flip(flip < 0 ? 2u : static_cast<uint32_t>(flip))) return 0;
    if (!rp_host_call(h->set_frame_interpolation_blend, 2)) return 0;
    return rp_host_call(h->set_frame_interpolation, rate);
}

//---- stereo pairs -----------------------------------------------------------------------------------
double render_stereo_budget_from_text(const char* text)
{
    if (text == nullptr) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Accepts only a complete number above 0 and below 1000: \"12.5\" gives 12.5, while \"12ms\",
    // \"0\" and \"1000\" give 0. NaN fails the comparisons and gives 0 as well.
    return (end != text && *end == '\0' && v > 0 && v < 1000) ? v : 0;
}

// Chooses the time budget of a pair: the environment variable first (source 2), then the value set
// by psx_mod_stereo_set_budget_ms (source 1), then one derived from the guest's frame time (source
// 0). It runs for each pair that passes the checks, so a new setting applies from the next one.
static void rp_stereo_budget(uint32_t period)
{
    if (s_env_budget_ms < 0) s_env_budget_ms = render_stereo_budget_from_text(std::getenv("PSX_STEREO_SHED_BUDGET_MS"));
    RenderStereoStats& st = g_rp_stereo;
    if (s_env_budget_ms > 0) {
        st.budget_ms = s_env_budget_ms;
        st.budget_source = 2;
    } else if (s_shed_xr_budget_ms > 0) {
        st.budget_ms = s_shed_xr_budget_ms;
        st.budget_source = 1;
    } else {
        // 80 percent of the guest time that the pair covers. With 564480 cycles per vblank, one
        // vblank is 16.67 ms, so a period of 2 gives 33.33 * 0.8 = 26.67 ms.
        st.budget_ms = period * static_cast<double>(g_psx_vblank_cycles) / RP_GUEST_CYCLES_PER_MS * 0.8;
        st.budget_source = 0;
    }
}

static bool rp_stereo_args_ok(CPUState* ctx, const RenderPassDesc* d, const void* cb)
{
    // For stereo, alpha_q16 carries the period in vblanks, 1 to 8, not a blend phase. The
    // rectangle may touch the edge of the 1024 by 512 VRAM: x 704 with w 320 passes, x 705 does
    // not.
    return ctx != nullptr && d != nullptr && cb != nullptr && d->size >= sizeof(RenderPassDesc) && d->w != 0 &&
           d->h != 0 && d->alpha_q16 >= 1 && d->alpha_q16 <= 8 && d->x + d->w <= 1024 && d->y + d->h <= 512;
}

// Adapts the per-eye callback to the signature render_transaction expects. The last argument is
// ignored, since the eye number comes from the call record.
static int32_t stereo_eye_draw(CPUState* ctx, void* user, int32_t)
{
    const StereoEyeCall* call = static_cast<const StereoEyeCall*>(user);
    return call->cb(ctx, call->user, call->eye);
}

// 1 when this pair is shed.
static int32_t rp_stereo_shed(uint64_t now_ms)
{
    RenderStereoStats& st = g_rp_stereo;
    // These three values are read before the policy decides, because the decision can end the
    // streak that the message below reports.
    const bool was_shedding = s_shed.shedding != 0;
    const uint32_t last_streak = s_shed.streak_sheds;
    const uint32_t last_streak_ms = stereo_shed_policy_streak_ms(&s_shed, now_ms);
    if (stereo_shed_policy_should_shed(&s_shed, now_ms)) {
        st.shed++;
        st.stale_frames++;
        st.shed_streak = stereo_shed_policy_streak_sheds(&s_shed);
        if (st.shed_streak > st.shed_streak_max) st.shed_streak_max = st.shed_streak;
        st.shed_streak_ms = stereo_shed_policy_streak_ms(&s_shed, now_ms);
        st.shedding = 1;
        // A shed pair draws nothing and its caller returns at once, so the trace record opened for
        // it has to be committed here.
        if (psx_frame_trace_enabled()) {
            psx_frame_trace_attempt(st.attempts, st.shed_streak, st.shed_streak_ms);
            psx_frame_trace_flag(PSX_FRAME_TRACE_STALE | PSX_FRAME_TRACE_SHED);
            psx_frame_trace_commit();
        }
        return 1;
    }
    if (was_shedding && !s_shed.shedding)
        std::fprintf(stderr, "vandrosel: stereo shed streak ended after %llu skipped, %u ms\n",
                     static_cast<unsigned long long>(last_streak), last_streak_ms);
    st.shedding = s_shed.shedding ? 1 : 0;
    return 0;
}

static void rp_stereo_trace_open(uint64_t now_ms)
{
    if (!psx_frame_trace_enabled()) return;
    psx_frame_trace_open();
    // Milliseconds to microseconds: pairs started 16 ms apart add 16000. The first pair of a
    // session has no predecessor and adds nothing.
    if (s_prev_pair_valid) psx_frame_trace_add(0, static_cast<double>(now_ms - s_prev_pair_ms) * 1000.0);
    psx_frame_trace_attempt(g_rp_stereo.attempts, 0, 0);
}

// A failed pair; the last published one stays on screen.
static int32_t rp_stereo_fail(const char* reason, uint64_t t0, uint64_t now_ms)
{
    RenderStereoStats& st = g_rp_stereo;
    // A reason already recorded while this pair was drawn is more specific and wins. The field is
    // cleared before the first eye, so it cannot come from an earlier pair.
    if (st.last_failure == nullptr) st.last_failure = reason;
    const double elapsed_ms = static_cast<double>(plat_perf_counter() - t0) * render_pass_us_per_tick() / 1000.0;
    st.failed++;
    st.last_failed_eye = st.last_eye;
    st.last_failed_attempt = st.attempts;
    // Names the pair that was last published, which differs from the attempt that just failed.
    st.retained_pair_id = st.last_pair_id;
    st.last_failed_reason = st.last_failure;
    gl_renderer_stereo_stage_reset();
    // The time spent on a failed pair still reaches the shed policy; the final 0 marks it as not
    // published.
    stereo_shed_policy_note_pair(&s_shed, elapsed_ms, now_ms, 0);
    st.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    st.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now_ms);
    st.stale_frames++;
    st.shedding = s_shed.shedding ? 1 : 0;
    if (psx_frame_trace_enabled()) {
        psx_frame_trace_add(1, elapsed_ms * 1000.0);
        psx_frame_trace_result(0, st.attempts, st.last_eye, st.last_failure);
        psx_frame_trace_flag(PSX_FRAME_TRACE_FAILED);
        psx_frame_trace_commit();
    }
    // Every call to this function comes after pair_busy was set, and this is where a failing pair
    // releases it. A failure path that skipped it would block all later pairs.
    g_rp_shared.pair_busy = 0;
    return 0;
}

// Draws both eyes from the same machine state and publishes them together or not at all. The order
// is checks, budget, shed decision, left eye, right eye, comparison, publish. A shed pair returns
// before pair_busy is set; later failures leave through rp_stereo_fail.
int32_t psx_mod_render_stereo(CPUState* ctx, const RenderPassDesc* desc, RenderStereoEyeCallback cb, void* user)
{
    RenderStereoStats& st = g_rp_stereo;
    if (g_rp_shared.pair_busy) return 0;   // see (2)
    // The attempt number also serves as the id of the pair when it is published, so ids have gaps
    // where attempts were refused, shed or failed.
    st.attempts++;
    st.last_eye = -1;
    if (!rp_stereo_args_ok(ctx, desc, reinterpret_cast<const void*>(cb))) {
        st.refused++;
        st.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(RP_STATUS_STEREO) != 0) {
        st.refused++;
        st.last_failure = "status";
        return 0;
    }
    const uint64_t now_ms = render_pass_now_ms();
    // Must run before the next line overwrites s_prev_pair_ms, or the traced interval would be 0.
    rp_stereo_trace_open(now_ms);
    s_prev_pair_ms = now_ms;
    s_prev_pair_valid = 1;
    const uint32_t period = static_cast<uint32_t>(desc->alpha_q16);
    rp_stereo_budget(period);
    // Timings measured at another size or period say little about this one, so the policy starts
    // afresh. Going from 320 to 640 wide resets it and counts; the first pair after a session
    // reset does not count.
    if (!s_shed_geom_valid || s_shed_period != period || s_shed_w != desc->w || s_shed_h != desc->h) {
        if (s_shed_geom_valid) st.budget_resets++;
        s_shed_geom_valid = 1;
        s_shed_period = period;
        s_shed_w = desc->w;
        s_shed_h = desc->h;
        stereo_shed_policy_reset(&s_shed);
    }
    stereo_shed_policy_set_budget(&s_shed, st.budget_ms);
    if (rp_stereo_shed(now_ms)) return 0;

    // Done before the cycle count is sampled; cycles added later by a flush would look as if the
    // machine had moved between the eyes.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // The cycle and store counts together stand for the machine's position; if either differs
    // before an eye is drawn, the pair fails.
    const uint64_t start_cycle = psx_cycle_count, stores = g_guest_store_count;
    // These counters run across pairs, so their starting values are needed to tell whether this
    // pair raised them.
    const uint64_t mismatches = g_rp_stats.verify_mismatch, faults = g_rp_stats.aborted;
    std::memset(st.eye_cycles, 0, sizeof st.eye_cycles);
    std::memset(st.eye_hashes, 0, sizeof st.eye_hashes);
    st.last_failure = nullptr;
    gl_renderer_stereo_stage_reset();
    g_rp_shared.plan_serial++;
    g_rp_shared.pair_busy = 1;
    // Makes the left eye take a fresh checkpoint instead of using one from an earlier pair.
    g_rp_shared.baseline_ready = 0;
    const uint64_t t0 = plat_perf_counter();
    for (uint32_t eye = 0; eye < 2; eye++) {
        st.last_eye = static_cast<int32_t>(eye);
        // Guards the right eye: if drawing the left one moved guest time or memory, the two views
        // would show different moments.
        if (psx_cycle_count != start_cycle || g_guest_store_count != stores)
            return rp_stereo_fail("checkpoint_changed", t0, now_ms);
        StereoEyeCall call{cb, user, eye};
        // The phase is 0 here because alpha_q16 of the caller's descriptor held the period.
        RenderPassDesc d{sizeof(RenderPassDesc), 0, desc->x, desc->y, desc->w, desc->h};
        // The eye number doubles as the transaction kind, so 0 and 1 must remain the kinds of the
        // left and right eye.
        if (!render_transaction(ctx, &d, stereo_eye_draw, &call, static_cast<int32_t>(eye))) {
            // The reason recorded by the transaction is preferred; without one, a raised abort
            // counter separates an aborted eye from a refused or discarded one.
            const char* reason = st.last_failure ? st.last_failure
                                 : g_rp_stats.aborted != faults ? "eye_abort"
                                                                : "eye_refused_or_discarded";
            return rp_stereo_fail(reason, t0, now_ms);
        }
    }
    // Both eyes must have run the same number of guest cycles. The hashes are compared only while
    // verification is enabled.
    if (g_rp_stats.verify_mismatch != mismatches || st.eye_cycles[0] != st.eye_cycles[1] ||
        (render_pass_verification_enabled() && st.eye_hashes[0] != st.eye_hashes[1]))
        return rp_stereo_fail("eye_checkpoint_mismatch", t0, now_ms);
    const double elapsed_ms = static_cast<double>(plat_perf_counter() - t0) * render_pass_us_per_tick() / 1000.0;
    st.last_pair_ms = elapsed_ms;
    // The pair counts as published only after this succeeds; until then last_pair_id still names
    // the previous one.
    if (!gl_renderer_stereo_publish(st.attempts, start_cycle, st.eye_view)) return rp_stereo_fail("pair_publish", t0, now_ms);
    st.pairs++;
    st.last_pair_id = st.attempts;
    st.last_guest_cycle = start_cycle;
    stereo_shed_policy_note_pair(&s_shed, elapsed_ms, now_ms, 1);
    st.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    st.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now_ms);
    st.shedding = s_shed.shedding ? 1 : 0;
    if (psx_frame_trace_enabled()) {
        psx_frame_trace_add(1, elapsed_ms * 1000.0);
        psx_frame_trace_result(1, st.attempts, -1, nullptr);
        psx_frame_trace_flag(PSX_FRAME_TRACE_PUBLISHED);
        psx_frame_trace_commit();
    }
    g_rp_shared.pair_busy = 0;
    return 1;
}

//---- capture pairs ----------------------------------------------------------------------------------
int32_t psx_mod_render_capture_rgba_pair(CPUState* ctx, const RenderPassDesc* desc, RenderStereoEyeCallback cb,
                                         void* user0, void* user1, uint8_t* out, uint32_t out_capacity)
{
    if (g_rp_shared.pair_busy || ctx == nullptr || desc == nullptr || cb == nullptr || out == nullptr) return 0;
    if (desc->size < sizeof(RenderPassDesc) || desc->w == 0 || desc->h == 0 || desc->x + desc->w > 1024 ||
        desc->y + desc->h > 512)
        return 0;
    // Room for two eyes at 4 bytes per pixel: 320 by 240 needs 320 * 240 * 8 = 614400 bytes. The
    // product is taken in 64 bits so a large size cannot wrap to a small one.
    if (static_cast<uint64_t>(out_capacity) < static_cast<uint64_t>(desc->w) * desc->h * 8) return 0;
    if (psx_mod_render_stereo_status() != 0) return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const double us = render_pass_us_per_tick();
    const uint64_t t0 = plat_perf_counter();
    g_rp_shared.plan_serial++;
    g_rp_shared.pair_busy = 1;
    gl_renderer_stereo_stage_reset();
    // Both flags cover exactly the two transactions below and are cleared before the readback, so
    // they cannot affect a later pass.
    g_rp_shared.capture_only = g_rp_shared.capture_pair = 1;
    g_rp_shared.baseline_ready = 0;
    const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
    RenderPassDesc d{sizeof(RenderPassDesc), 0, desc->x, desc->y, desc->w, desc->h};
    StereoEyeCall left{cb, user0, 0};
    const int32_t ok0 = render_transaction(ctx, &d, stereo_eye_draw, &left, RP_KIND_LEFT_EYE);
    // If the left eye moved the machine, its checkpoint no longer fits and the right eye must take
    // its own. Unlike a stereo pair, the capture goes on.
    if (psx_cycle_count != cycle || g_guest_store_count != stores) g_rp_shared.baseline_ready = 0;
    int32_t ok1 = 0;
    // The right eye is drawn only after the left succeeded, with its own user pointer; the output
    // is filled only when both did.
    if (ok0) {
        StereoEyeCall right{cb, user1, 1};
        ok1 = render_transaction(ctx, &d, stereo_eye_draw, &right, RP_KIND_RIGHT_EYE);
    }
    g_rp_shared.capture_only = g_rp_shared.capture_pair = 0;
    g_rp_shared.baseline_ready = 0;
    const bool traced = psx_frame_trace_enabled() != 0;
    const uint64_t t_draw = plat_perf_counter();
    // Stage 19 receives the time for drawing both eyes, 20 the readback and 18 the whole call.
    // They are recorded for failed captures too.
    if (traced) psx_frame_trace_add(19, static_cast<double>(t_draw - t0) * us);
    int32_t result = 0;
    if (ok0 && ok1) result = gl_renderer_stereo_stage_readback_pair(desc->w, desc->h, out);
    const uint64_t t_read = plat_perf_counter();
    if (traced) psx_frame_trace_add(20, static_cast<double>(t_read - t_draw) * us);
    // Reached whether or not the eyes succeeded, so the stage and pair_busy are released on every
    // path that took them.
    gl_renderer_stereo_stage_reset();
    g_rp_shared.pair_busy = 0;
    if (traced) psx_frame_trace_add(18, static_cast<double>(plat_perf_counter() - t0) * us);
    return result ? 1 : 0;
}

//---- local views ------------------------------------------------------------------------------------
int32_t psx_mod_render_local_view(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user)
{
    g_rp_stats.local_attempts++;
    if (desc == nullptr || desc->size < sizeof(RenderPassDesc) || desc->x + desc->w > 1024 ||
        desc->y + desc->h > 512) {
        g_rp_stats.argument_refused++;
        // Starts from an empty record so that nothing from an earlier attempt shows up in
        // last_failure.
        g_rp_attempt = RenderPassAttempt{};
        g_rp_attempt.status = static_cast<uint32_t>(psx_mod_render_local_view_status());
        g_rp_attempt.reason = "arguments";
        if (desc) g_rp_attempt.struct_size = desc->size;
        g_rp_stats.last_failure = g_rp_attempt;
        return 0;
    }
    // The caller's phase is dropped: a local view is drawn at phase 0.
    RenderPassDesc d{sizeof(RenderPassDesc), 0, desc->x, desc->y, desc->w, desc->h};
    return render_transaction(ctx, &d, cb, user, RP_KIND_LOCAL_VIEW);
}

int32_t psx_mod_local_view_scope(void) { return g_rp_shared.local_scope ? 1 : 0; }

//---- views and spans --------------------------------------------------------------------------------
static bool rp_within(int32_t v, int32_t limit) { return v >= -limit && v <= limit; }

static bool rp_pose_ok(const GteRenderPose* p)
{
    // The size is checked before any other field is read, since a caller's shorter structure may
    // not contain them.
    if (p == nullptr || p->size < sizeof(GteRenderPose)) return false;
    if (p->projective > 1 || p->double_transform > 1 || p->projective_h > 0xFFFF) return false;
    // Rotation entries are GTE fixed point, where 4096 stands for 1.0, so none may exceed a unit
    // in magnitude.
    const int32_t r[9] = {p->R11, p->R12, p->R13, p->R21, p->R22, p->R23, p->R31, p->R32, p->R33};
    for (int32_t v : r)
        if (!rp_within(v, 4096)) return false;
    if (!rp_within(p->view_x, 65536) || !rp_within(p->view_y, 65536) || !rp_within(p->view_z, 65536)) return false;
    if (p->projective && (p->focal_x <= 0 || p->focal_y <= 0)) return false;
    // M and T are examined only when the pose uses them. The explicit finite test is needed
    // because NaN compares false with any limit; 1.001 leaves a little room for rounding.
    if (p->double_transform) {
        for (const auto& row : p->M)
            for (double m : row)
                if (!std::isfinite(m) || std::fabs(m) > 1.001) return false;
        for (double t : p->T)
            if (!std::isfinite(t) || std::fabs(t) > 65536) return false;
    }
    return true;
}

int32_t psx_mod_render_view(const GteRenderPose* pose)
{
    // A pose is accepted only inside a transaction; otherwise the GTE pose is left as it was.
    if (!render_pass_in_transaction() || !rp_pose_ok(pose)) return 0;
    gte_render_pose_set(pose);
    return 1;
}

int32_t psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z)
{
    if (!render_pass_in_transaction()) return 0;
    const GteRenderView v{x, y, z};
    gte_render_view_set(&v);
    return 1;
}

int32_t psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop)
{
    if (!render_pass_in_transaction() || ctx == nullptr) return 0;
    if (dirty_ram_run_span(ctx, start, stop, RP_SPAN_INSTRUCTION_LIMIT)) {
        g_rp_stats.spans++;
        return 1;
    }
    g_rp_stats.span_failures++;
    return 0;
}

//---- frame trace ------------------------------------------------------------------------------------
void psx_mod_frame_trace_stage_begin(uint32_t stage)
{
    // Stages are timed only while sub_eye is not negative. A second begin for an open stage
    // restarts its clock.
    if (stage >= PSX_FRAME_TRACE_STAGES || g_rp_shared.sub_eye < 0) return;
    g_rp_shared.sub_open[stage] = 1;
    g_rp_shared.sub_ticks[stage] = plat_perf_counter();
}

void psx_mod_frame_trace_stage_end(uint32_t stage)
{
    // An end without a matching begin adds nothing, and clearing the flag keeps one interval from
    // being added twice.
    if (stage >= PSX_FRAME_TRACE_STAGES || !g_rp_shared.sub_open[stage]) return;
    g_rp_shared.sub_open[stage] = 0;
    psx_frame_trace_add(stage, static_cast<double>(plat_perf_counter() - g_rp_shared.sub_ticks[stage]) *
                                   render_pass_us_per_tick());
}

void psx_mod_frame_trace_note(const char* text)
{
    if (text == nullptr) return;
    psx_frame_trace_note(text);
    psx_frame_trace_flag(PSX_FRAME_TRACE_SCENE);
}

//---- setters ----------------------------------------------------------------------------------------
int32_t psx_mod_set_render_pass_flip(uint32_t on)
{
    if (on > 1) return 0;
    gl_renderer_pass_set_flip_shown(static_cast<int32_t>(on));
    return 1;
}

int32_t psx_mod_set_stereo_presentation(uint32_t mode)
{
    if (mode > 1) return 0;
    return gl_renderer_stereo_set_presentation(static_cast<int32_t>(mode));
}

// Any value outside 0 to 1000 ms, NaN included, removes the setting, and the budget falls back to
// the derived one unless the environment variable gives it.
void psx_mod_stereo_set_budget_ms(double ms) { s_shed_xr_budget_ms = (ms > 0 && ms < 1000) ? ms : 0; }

void psx_mod_stereo_reset_budget(void)
{
    stereo_shed_policy_reset(&s_shed);
    g_rp_stereo.budget_resets++;
    // The next pair then adopts its size and period silently, so this reset is counted once and
    // not twice.
    s_shed_geom_valid = 0;
    s_shed_xr_budget_ms = 0;
}

//---- session ----------------------------------------------------------------------------------------
void render_api_reset_session(void)
{
    // Initialises the policy before the environment configures it, then clears its running state.
    // The budget from psx_mod_stereo_set_budget_ms is not touched here.
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
    s_shed_geom_valid = 0;
    // Keeps the first traced interval of the new session from reaching back into the old one.
    s_prev_pair_valid = 0;
}
