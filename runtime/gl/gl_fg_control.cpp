// gl_fg_control.cpp - frame generation ("Smooth motion") control and pacing:
// the switches, the decision taken at every present whether generated frames
// are shown before it, the plan and the tick that shows them at the display's
// cadence, the kept real frame, the protective mechanisms (breaker, ceiling,
// cost estimate, holds after dynamic-resolution steps), the cost measurement,
// the counters and the JSON status.
//
// Design notes
//  (1) When a present starts a plan, its frame is drawn as usual but the swap
//      copies the finished window image into the kept surface instead of
//      showing it (s_fg_capture_real); the tick then shows the n generated
//      frames and finally the kept real frame. Every way a plan ends shows
//      the kept real frame, so nothing the guest drew is ever lost.
//  (2) The plan arithmetic (slots, steps, due times, phases, breaker,
//      ceiling, cost estimate, pacing note) is the frame-generation maths
//      module's; this file only decides what it is given.
//  (3) The emulation thread writes the switches only while it holds the GL
//      context (the render thread is idle then); the refresh and guest
//      rates, the late note and the hold travel as atomics. Counters read by
//      the JSON and the host are atomics.
//  (4) The decision allocates only when the fit scratch or the kept payload
//      must grow; both only grow.
//  (5) Generated frames are timed with four GPU time queries used as a ring;
//      results are harvested when available, never waited for.
// Sections: state, switches and setters, readers, the breaker and ceiling,
// the kept real frame, cost measurement, the present step, the tick, JSON.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "psx_gl.h"
#include "psx_render_thread.h"

//---- state ---------------------------------------------------------------------------------------------

int32_t s_fg_on, s_fg_reproject, s_fg_force;
std::atomic<double>  s_fg_refresh_hz{0.0}, s_fg_guest_hz{59.94};
std::atomic<int32_t> s_fg_late;
std::atomic<uint64_t> s_fg_hold_until;
std::atomic<const char*> s_fg_hold_reason;
const char* s_fg_hold_why = "";

std::atomic<int32_t> s_fg_flip_vb{1};
int32_t  s_fg_vblanks, s_fg_have_last, s_fg_last_dx, s_fg_last_dy;
int32_t  s_fg_pending, s_fg_pa = -1, s_fg_pb = -1;
int32_t  s_fg_n, s_fg_k, s_fg_last_n, s_fg_last_slots, s_fg_src_older;
uint64_t s_fg_t0, s_fg_flip_ns, s_fg_step_ns, s_fg_due, s_fg_bp_seen, s_fg_bp_ns_seen, s_fg_last_gen_ns;
std::atomic<double> s_fg_cost_ema_pub{0.0};
double   s_fg_fit_s, s_fg_swap_ema, s_fg_gen_cpu_ms, s_fg_gen_gpu_ms, s_fg_last_match_ms;

GLuint  s_fg_real_fbo, s_fg_real_tex;
int32_t s_fg_real_w, s_fg_real_h, s_fg_real_kept, s_fg_capture_real, s_fg_presenting;
static uint8_t* s_fg_real_p;       // the kept present's payload, for its overlays
static uint32_t s_fg_real_cap, s_fg_real_len;

FgCamFit       s_fg_fit;
FgVertexPlace* s_fg_verts;
uint32_t       s_fg_verts_cap;

static FgBreaker s_fg_brk;
static int32_t   s_fg_brk_init;      // method + 1 the breaker was set up for, 0 never
static FgCeiling s_fg_ceil;
static int32_t   s_fg_ceil_init;
FgCost           s_fg_cost;
static int32_t   s_fg_cost_init;
static FgPace    s_fg_pace;

static int32_t  s_fg_qok = -1;       // -1 not probed, 0 no timer queries, 1 ready
static GLuint   s_fg_q[4];
static uint32_t s_fg_qh, s_fg_qt;
static uint64_t s_fg_q_cpu[4];
static std::atomic<uint32_t> s_fg_gen_cost_seq;
static std::atomic<uint64_t> s_fg_gen_measured, s_fg_gen_cost_ns;

std::atomic<uint64_t> s_fg_generated, s_fg_real_presents, s_fg_flips, s_fg_dups, s_fg_flushed, s_fg_skipped_plan,
    s_fg_np_room, s_fg_np_held, s_fg_np_stale, s_fg_np_brk, s_fg_end_phase, s_fg_end_bp, s_fg_end_ahead,
    s_fg_rejected, s_fg_ignored_bp, s_fg_ignored_late;
std::atomic<uint32_t> s_fg_trip_late, s_fg_trip_bp, s_fg_trip_behind;
const char* s_fg_noplan_why = "";
char        s_fg_reject_why[96];
static char s_fg_size_why[96];       // the formatted "display size changed" text

static constexpr double k_budget = 0.85;   // share of the flip interval generation may fill

uint64_t s_fg_now_for_tests;

// The clock of every decision; tests freeze it.
static uint64_t fg_now(void) { return s_fg_now_for_tests != 0 ? s_fg_now_for_tests : rt_now_ns(); }
static double now_s(void) { return static_cast<double>(fg_now()) * 1e-9; }
static double guest_rate(void)
{
    const double g = s_fg_guest_hz.load(std::memory_order_relaxed);
    return g > 1.0 ? g : 59.94;
}

static void cost_setup(void)
{
    if (s_fg_cost_init) return;
    fg_cost_init(&s_fg_cost, 2.0, 16.0);
    s_fg_cost_init = 1;
}

//---- switches and setters ------------------------------------------------------------------------------

// All four lists invalid, nothing current, the current list opened afresh.
static void lists_fresh(void)
{
    if (s_fg_pending) fg_plan_end();
    fg_lists_reset();
    s_fg_have_last = 0;
    s_fg_broken = 0;
}

static void real_frame_free(void)
{
    if (s_fg_real_fbo != 0) p_glDeleteFramebuffers(1, &s_fg_real_fbo);
    if (s_fg_real_tex != 0) p_glDeleteTextures(1, &s_fg_real_tex);
    s_fg_real_fbo = s_fg_real_tex = 0;
    s_fg_real_w = s_fg_real_h = 0;
    s_fg_real_kept = 0;
}

void gl_renderer_set_frame_generation(int32_t on)
{
    gl_context_take("frame_generation");
    s_fg_on = on != 0 ? 1 : 0;
    const char* force = std::getenv("PSX_FRAME_GEN_FORCE");
    s_fg_force = force != nullptr && force[0] == '1' ? 1 : 0;
    if (!s_fg_on) s_fg_pending = 0;   // nothing is shown any more: the kept frame goes with its surfaces
    if (!s_fg_on && s_ctx != nullptr) {
        fg_surfaces_free();
        real_frame_free();
        rp_free();
    }
    lists_fresh();
}

int32_t gl_renderer_frame_generation(void) { return s_fg_on; }

void gl_renderer_set_frame_generation_method(int32_t method)
{
    gl_context_take("frame_generation_method");
    const int32_t reproject = method == 1 ? 1 : 0;
    if (reproject == s_fg_reproject) return;
    if (s_fg_reproject && s_ctx != nullptr) rp_free();
    s_fg_reproject = reproject;
    lists_fresh();
}

int32_t gl_renderer_frame_generation_method(void) { return s_fg_reproject; }

double gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz)
{
    const double previous = s_fg_refresh_hz.exchange(refresh_hz);
    if (guest_hz > 1.0) s_fg_guest_hz.store(guest_hz);
    return previous;
}

void gl_renderer_frame_gen_hold(int32_t kind, double seconds)
{
    if (!s_fg_on) return;
    double len = seconds > 0.0 ? seconds : 0.1;
    const char* why = nullptr;
    if (kind == 1) {
        if (s_fg_reproject) return;   // reprojection costs too little for the budget to matter
        why = "dynres over budget";
    } else {
        why = "dynres stepped down";
        if (s_fg_reproject && seconds > 0.05) len = 0.05;
    }
    s_fg_hold_reason.exchange(why);
    const uint64_t until = fg_now() + static_cast<uint64_t>(len * 1e9);
    uint64_t cur = s_fg_hold_until.load();
    while (until > cur && !s_fg_hold_until.compare_exchange_weak(cur, until)) {
    }
}

// The emulation thread's frame boundary: a boundary more than two guest
// periods after the expected one marks the guest late.
void fg_pace_boundary(double t)
{
    const double hz = s_fg_guest_hz.load(std::memory_order_relaxed);
    if (!s_fg_on || !(hz > 1.0)) return;
    if (fg_pace_note(&s_fg_pace, t, 1.0 / hz, 2.0 / hz)) s_fg_late.store(1);
}

//---- readers -------------------------------------------------------------------------------------------

void gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real)
{
    if (generated != nullptr) *generated = static_cast<int64_t>(s_fg_generated.load());
    if (real != nullptr) *real = static_cast<int64_t>(s_fg_real_presents.load());
}

void gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns)
{
    uint64_t m = 0, c = 0;
    for (;;) {
        const uint32_t s0 = s_fg_gen_cost_seq.load(std::memory_order_acquire);
        if (s0 & 1u) continue;
        m = s_fg_gen_measured.load(std::memory_order_relaxed);
        c = s_fg_gen_cost_ns.load(std::memory_order_relaxed);
        if (s_fg_gen_cost_seq.load(std::memory_order_acquire) == s0) break;
    }
    if (generated != nullptr) *generated = static_cast<int64_t>(s_fg_generated.load());
    if (measured != nullptr) *measured = static_cast<int64_t>(m);
    if (cost_ns != nullptr) *cost_ns = static_cast<int64_t>(c);
}

double fg_real_share_of(int32_t flip_vb, double guest_hz, double refresh_hz, double cost_s, double swap_s)
{
    const double flip_s = static_cast<double>(flip_vb) / (guest_hz > 1.0 ? guest_hz : 59.94);
    const int32_t slots = fg_slots(flip_s, refresh_hz);
    if (!(flip_s > 0.0) || !(refresh_hz > 0.0) || flip_vb <= 1 || slots <= 1 || !(cost_s + swap_s > 0.0)) return 1.0;
    const double share = (k_budget * flip_s - (cost_s + swap_s) * (slots - 1)) / flip_s;
    return std::min(1.0, std::max(0.35, share));
}

double gl_renderer_frame_gen_real_share(void)
{
    if (!s_fg_on || !s_rth_on || !rt_running() || rt_on_render_thread() || rt_held()) return 1.0;
    return fg_real_share_of(s_fg_flip_vb, s_fg_guest_hz.load(), s_fg_refresh_hz.load(), s_fg_cost_ema_pub.load(),
                            s_fg_swap_ema);
}

//---- the breaker and ceiling ---------------------------------------------------------------------------

static void breaker_setup(void)
{
    if (s_fg_brk_init == s_fg_reproject + 1) return;
    if (s_fg_reproject) fg_breaker_init(&s_fg_brk, 0.1, 1.0, 1.0);
    else fg_breaker_init(&s_fg_brk, 0.5, 8.0, 2.0);
    s_fg_brk_init = s_fg_reproject + 1;
}

static void ceiling_setup(void)
{
    if (s_fg_ceil_init) return;
    fg_ceiling_init(&s_fg_ceil, 15, 2.0);
    s_fg_ceil_init = 1;
}

static int32_t count_in_use(void) { return s_fg_pending ? s_fg_n : s_fg_last_n; }

static void ceiling_lower(void)
{
    ceiling_setup();
    fg_ceiling_trip(&s_fg_ceil, count_in_use(), now_s());
}

void fg_trip(const char* reason)
{
    breaker_setup();
    if (reason[0] == 'g') s_fg_trip_late++;
    else s_fg_trip_bp++;
    fg_breaker_trip(&s_fg_brk, now_s(), reason);
    ceiling_lower();
}

//---- the kept real frame, see (1) ----------------------------------------------------------------------

static int32_t real_surface_ensure(int32_t w, int32_t h)
{
    if (s_fg_real_fbo != 0 && s_fg_real_w == w && s_fg_real_h == h) return 1;
    real_frame_free();
    gl_drain_errors();
    p_glGenTextures(1, &s_fg_real_tex);
    gl_tex_params(s_fg_real_tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    if (p_glGetError() != GL_NO_ERROR || !make_fbo(&s_fg_real_fbo, s_fg_real_tex, 0)) {
        real_frame_free();
        return 0;
    }
    s_fg_real_w = w;
    s_fg_real_h = h;
    return 1;
}

int32_t fg_real_capture(void)
{
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0 || !real_surface_ensure(ww, wh)) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_fg_real_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_fg_real_kept = 1;
    return 1;
}

void fg_present_real(void)
{
    s_fg_real_kept = 0;
    if (s_fg_real_fbo == 0 || s_ctx == nullptr) return;
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_fg_real_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    if (ww != s_fg_real_w || wh != s_fg_real_h) {
        p_glViewport(0, 0, ww, wh);
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
    p_glBlitFramebuffer(0, 0, s_fg_real_w, s_fg_real_h, 0, 0, s_fg_real_w, s_fg_real_h, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_swap_now();
    s_fg_real_presents++;
    s_fg_due = fg_next_due(s_fg_due, fg_now(), s_fg_step_ns);
}

void fg_plan_end(void)
{
    s_fg_pending = 0;
    if (s_fg_real_kept) fg_present_real();
}

void fg_context_leaving(void)
{
    if (!s_fg_on) return;
    if (s_fg_pending) {
        if (s_fg_k <= s_fg_n) s_fg_flushed++;
        fg_plan_end();
    }
    s_fg_broken = 1;
}

//---- cost measurement, see (5) -------------------------------------------------------------------------

static void harvest(void)
{
    if (s_fg_qok <= 0) return;
    cost_setup();
    while (s_fg_qt != s_fg_qh) {
        const uint32_t slot = s_fg_qt & 3;
        GLuint64 avail = 0;
        p_glGetQueryObjectui64v(s_fg_q[slot], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) break;
        GLuint64 gpu = 0;
        p_glGetQueryObjectui64v(s_fg_q[slot], GL_QUERY_RESULT, &gpu);
        const uint64_t cpu = s_fg_q_cpu[slot];
        const uint64_t cost = std::max<uint64_t>(cpu, gpu);
        s_fg_cost.clip = s_fg_reproject;
        fg_cost_add(&s_fg_cost, static_cast<double>(cost) * 1e-9, s_fg_fit_s);
        s_fg_cost_ema_pub = s_fg_cost.value_s;
        s_fg_gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
        s_fg_gen_cost_ns.fetch_add(cost, std::memory_order_relaxed);
        s_fg_gen_measured.fetch_add(1, std::memory_order_relaxed);
        s_fg_gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
        s_fg_gen_gpu_ms = static_cast<double>(gpu) * 1e-6;
        s_fg_gen_cpu_ms = static_cast<double>(cpu) * 1e-6;
        s_fg_qt++;
    }
}

//---- the present step ----------------------------------------------------------------------------------

static void show(int32_t op, const void* payload)
{
    s_rth_skipped_last = 0;
    rth_present_payload(op, payload);
}

// The fall-back: a stale present is dropped, any other shown as it is.
static void fall_back(int32_t op, const void* payload, bool stale)
{
    if (stale) {
        s_rth_presents_stale.fetch_add(1, std::memory_order_relaxed);
        s_rth_skipped_last = 1;
        return;
    }
    show(op, payload);
}

template <typename T>
static bool grow(T** p, uint32_t* cap, uint32_t want)
{
    if (*cap >= want) return true;
    void* n = std::realloc(*p, sizeof(T) * want);
    if (n == nullptr) return false;
    *p = static_cast<T*>(n);
    *cap = want;
    return true;
}

// The camera fit of the pair for a plan of n frames: 1 when it holds (or
// was not needed to), 0 rejected, -1 when a scratch array could not grow.
static int32_t fit_pair(GlFgList& a, GlFgList& b, int32_t n)
{
    const uint64_t t0 = rt_now_ns();
    const uint32_t most = std::max(a.prims.count, b.prims.count);
    if (!grow(&s_fg_verts, &s_fg_verts_cap, 3 * most + 3)) return -1;
    FgCamParams p{};
    fg_cam_defaults(&p);
    p.tag = static_cast<uint32_t>(s_fg_reproject);
    bool older = false;
    if (s_fg_reproject) {
        p.min_inlier_frac = 0.3f;
        p.accept_partial = 1;
        fg_cam_fit(&a.prims, &b.prims, &p, &s_fg_fit, s_fg_verts);
    } else {
        if (fg_cam_fit(&b.prims, &a.prims, &p, &s_fg_fit, s_fg_verts) && s_fg_fit.ok) {
            uint32_t best = 0;
            for (uint32_t v = 1; v < s_fg_fit.view_count; v++)
                if (s_fg_fit.views[v].targets > s_fg_fit.views[best].targets) best = v;
            older = s_fg_fit.view_count > 0 && s_fg_fit.views[best].t[2] > 0.0;
        }
        if (!older) fg_cam_fit(&a.prims, &b.prims, &p, &s_fg_fit, s_fg_verts);
    }
    s_fg_src_older = older ? 1 : 0;
    const GlFgList& src = older ? a : b;
    if (src.wide)   // views spanning the whole display reach over the wide margins
        for (uint32_t v = 0; v < s_fg_fit.view_count; v++) {
            float* r = s_fg_fit.views[v].rect;
            if (r[0] <= 0.0f && r[2] >= static_cast<float>(src.display.w - 1)) {
                r[0] -= static_cast<float>(src.wide_off);
                r[2] += static_cast<float>(src.wide_off);
            }
        }
    s_fg_last_match_ms = static_cast<double>(rt_now_ns() - t0) * 1e-6;
    if (s_fg_fit.ok) {
        const uint32_t np = src.prims.count + 1;
        if (!fg_pos_grow(np)) return -1;   // the replay's position scratch, grown only when it must
        fg_cam_place(&src.prims, &s_fg_fit, s_fg_verts, 1.0 / (n + 1), s_fg_px, s_fg_py, nullptr);
        if (s_fg_fit.depth_clamped > 0) {
            s_fg_fit.ok = 0;
            s_fg_fit.message = "camera passes through geometry";
        }
    }
    return s_fg_fit.ok ? 1 : 0;
}

static uint64_t tick_body(uint64_t now);

// A present's display rectangle in VRAM pixels and its two presentation
// flags (smooth, 4:3 fit); a wide present's width is the wide surface's less
// its margins.
struct FgShown {
    int32_t x, y, w, h, flags[2];
    bool    wide;
};

static FgShown shown_of(int32_t op, const void* payload)
{
    GlRthPresent head{};
    std::memcpy(&head, payload, sizeof head);
    const auto a = [&head](int32_t i) { return static_cast<int32_t>(head.args[i]); };
    if (op != GL_RTH_PRESENT_WIDE) return FgShown{a(0), a(1), a(2), a(3), {a(4), a(5)}, false};
    const int32_t w = g_wide_w - 2 * g_wide_off;
    return FgShown{a(0), a(1), w > 0 ? w : 320, a(2), {a(3), 0}, true};
}

// The history after a lost context, the buffer table, and
// whether the present is a new flip (false: a duplicate of the last one).
static bool note_flip(const FgShown& p)
{
    if (s_fg_broken) {   // the context was given away: what was recorded cannot be trusted
        s_fg_broken = 0;
        for (int32_t i = 0; i < GL_FG_LISTS; i++)
            if (i != s_fg_cur) s_fg_l[i].valid = 0;
        s_fg_have_last = 0;
        s_fg_partial = 1;
    }
    fg_buffers_note(p.x, p.y, p.w, p.h);
    s_fg_vblanks++;
    if (s_fg_have_last && p.x == s_fg_last_dx && p.y == s_fg_last_dy) {
        s_fg_dups++;
        return false;
    }
    if (s_fg_pending) {
        if (s_fg_k <= s_fg_n) s_fg_flushed++;
        fg_plan_end();
    }
    s_fg_flips++;
    s_fg_flip_vb = s_fg_have_last ? std::min(s_fg_vblanks, 4) : 1;
    s_fg_vblanks = 0;
    s_fg_have_last = 1;
    s_fg_last_dx = p.x;
    s_fg_last_dy = p.y;
    if (s_fg_cur_buf >= 0 && s_fg_buf[s_fg_cur_buf].x == p.x && s_fg_buf[s_fg_cur_buf].y == p.y) {
        fg_rotate();   // the list drawn into this buffer holds its frame now
        s_fg_cur_buf = -1;
    }
    return true;
}

// A late guest, a backed-up ring and a lagging render thread
// trip the breaker or lower the ceiling, but only while generated frames are
// being shown (otherwise generation did not cause them). Returns the ring's
// back-pressure event count.
static uint64_t note_pressure(uint64_t now, bool stale)
{
    const bool recent = s_fg_last_gen_ns != 0 && now - s_fg_last_gen_ns < 500000000ull;
    if (s_fg_late.exchange(0)) {
        if ((s_fg_reproject && s_fg_gen_cpu_ms < 3.0) || !recent) s_fg_ignored_late++;
        else fg_trip("guest late");
    }
    if (const char* why = s_fg_hold_reason.exchange(nullptr)) s_fg_hold_why = why;
    const uint64_t bp = rt_backpressure_events();
    s_fg_bp_seen = bp;
    RtStats st{};
    rt_get_stats(&st);
    const uint64_t waited = st.frame_wait_ns + st.ring_full_wait_ns;
    const double grown = waited > s_fg_bp_ns_seen ? static_cast<double>(waited - s_fg_bp_ns_seen) * 1e-9 : 0.0;
    s_fg_bp_ns_seen = waited;
    if (grown > s_fg_flip_vb * 0.25 / guest_rate()) {
        if (recent) fg_trip("queue backed up");
        else s_fg_ignored_bp++;
    } else if (grown > 0.0) {
        s_fg_ignored_bp++;
    }
    if (recent && stale) {
        s_fg_trip_behind++;
        ceiling_lower();
    }
    return bp;
}

// Why the two lists cannot make generated frames, null when they can.
static const char* pair_refusal(bool pair, const GlFgList& older, const GlFgList& newer)
{
    if (!pair) return "newer list is another buffer";
    if (!older.valid) return "older list invalid";
    if (!newer.valid) return "newer list invalid";
    if (older.display.w != newer.display.w || older.display.h != newer.display.h) {
        std::snprintf(s_fg_size_why, sizeof s_fg_size_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      older.display.w, older.display.h, older.display.x, older.display.y, newer.display.w,
                      newer.display.h, newer.display.x, newer.display.y);
        return s_fg_size_why;
    }
    if (older.wide_w != newer.wide_w) return "wide width changed";
    if (older.scale <= 0) return "no scale";
    return nullptr;
}

// What a present that makes no plan does with its frame.
enum FgNoPlan : int32_t { FG_SHOW, FG_FALL_BACK, FG_DROP_STALE };

// The frames to generate before this present (> 0), else 0 with
// what becomes of the present in *np.
static int32_t plan_count(uint64_t now, bool stale, double flip_s, int32_t slots, double real_s, FgNoPlan* np)
{
    if (s_fg_force) {
        s_fg_last_n = slots < 2 ? 1 : slots - 1;
        return s_fg_last_n;
    }
    const double t_s = static_cast<double>(now) * 1e-9;
    const double refresh = s_fg_refresh_hz.load();
    const bool open = fg_breaker_open(&s_fg_brk, t_s) != 0;
    const bool held = now < s_fg_hold_until.load();
    int32_t n = 0;
    if (open && !held && !stale) {
        s_fg_cost.clip = s_fg_reproject;
        const double est = fg_cost_estimate(&s_fg_cost, t_s, s_fg_fit_s);
        s_fg_cost_ema_pub = s_fg_cost.value_s;
        ceiling_setup();
        const int32_t ceiling = fg_ceiling_get(&s_fg_ceil, t_s);
        const double per_frame = est > 0.0 ? s_fg_swap_ema + est : 0.0;
        n = fg_plan(flip_s, fg_plan_hz(flip_s, refresh), real_s, per_frame, k_budget, ceiling);
        if (n != 0) s_fg_last_n = n;
    }
    if (n > 0) return n;
    s_fg_skipped_plan++;
    if (!open) {
        s_fg_np_brk++;
        *np = FG_FALL_BACK;
        return 0;
    }
    s_fg_last_n = 0;
    if (stale) {
        s_fg_np_stale++;
        *np = FG_DROP_STALE;
        return 0;
    }
    if (held) s_fg_np_held++;
    else s_fg_np_room++;
    *np = FG_SHOW;
    return 0;
}

// The present is drawn into the kept surface, see (1), and
// the plan starts with its first slot.
static void plan_start(int32_t op, const void* payload, uint32_t bytes, uint64_t now, int32_t n, double flip_s,
                       uint64_t bp)
{
    if (!grow(&s_fg_real_p, &s_fg_real_cap, bytes)) {   // nowhere to keep its overlays: no plan
        s_fg_last_n = 0;
        show(op, payload);
        return;
    }
    std::memcpy(s_fg_real_p, payload, bytes);
    s_fg_real_len = bytes;
    s_fg_real_kept = 0;
    s_fg_capture_real = 1;
    show(op, payload);
    s_fg_capture_real = 0;
    if (s_fg_reproject && s_raster_ok) rp_keep_real_frame(s_fg_newer);
    s_fg_k = 1;
    s_fg_pa = s_fg_older;
    s_fg_pb = s_fg_newer;
    s_fg_n = n;
    s_fg_t0 = now;
    s_fg_flip_ns = static_cast<uint64_t>(flip_s * 1e9);
    s_fg_step_ns = static_cast<uint64_t>(fg_step_s(flip_s, s_fg_refresh_hz.load(), n) * 1e9);
    if (!(s_fg_due >= now && s_fg_due <= now + s_fg_step_ns)) s_fg_due = now;
    s_fg_pending = 1;
    s_fg_bp_seen = bp;
    const uint64_t next = tick_body(fg_now());
    if (next != 0 && rt_on_render_thread()) rt_tick_at(next);
}

void fg_present_step(int32_t op, const void* payload, uint32_t bytes)
{
    const uint64_t now = fg_now();
    const bool stale = rt_frames_ahead() >= 2 && !s_rth_skipped_last;
    const FgShown shown = shown_of(op, payload);
    if (!note_flip(shown)) {
        if (!s_fg_pending) fall_back(op, payload, stale);
        return;   // while a plan runs a duplicate is swallowed
    }
    // The newer list pairs with the older one when it shows this buffer.
    GlFgList& older = s_fg_l[s_fg_older];
    GlFgList& newer = s_fg_l[s_fg_newer];
    const bool pair = !newer.valid || (newer.display.x == shown.x && newer.display.y == shown.y);
    if (pair) {
        newer.wide = shown.wide ? 1 : 0;
        newer.present_flags[0] = shown.flags[0];
        newer.present_flags[1] = shown.flags[1];
    }
    const uint64_t bp = note_pressure(now, stale);
    // The budget: generated frames, the real frame's cost and two swaps
    // share 85 % of the flip interval.
    breaker_setup();
    cost_setup();
    const double flip_s = s_fg_flip_vb / guest_rate();
    const int32_t slots = fg_slots(flip_s, s_fg_refresh_hz.load());
    s_fg_last_slots = slots;
    const double real_s = s_fg_flip_vb * s_fg_real_ema + s_fg_swap_ema;
    s_fg_fit_s = k_budget * flip_s - real_s - s_fg_swap_ema;
    harvest();
    if (const char* why = pair_refusal(pair, older, newer)) {
        s_fg_noplan_why = why;
        s_fg_last_n = 0;
        fall_back(op, payload, stale);
        return;
    }
    s_fg_noplan_why = "";
    if (!s_hiw) fg_surfaces_ensure(newer.wide);
    FgNoPlan np = FG_SHOW;
    const int32_t n = plan_count(now, stale, flip_s, slots, real_s, &np);
    if (n <= 0) {
        if (np == FG_SHOW) show(op, payload);
        else fall_back(op, payload, np == FG_DROP_STALE || stale);
        return;
    }
    // The camera fit; forced plans go on without one.
    const int32_t fit = fit_pair(older, newer, n);
    if (fit < 0) {   // no scratch for the fit: no plan, the real frame as it is
        s_fg_last_n = 0;
        show(op, payload);
        return;
    }
    if (fit == 0 && !s_fg_force) {
        s_fg_rejected++;
        std::snprintf(s_fg_reject_why, sizeof s_fg_reject_why, "%s",
                      s_fg_fit.message != nullptr ? s_fg_fit.message : "");
        s_fg_last_n = 0;
        fall_back(op, payload, stale);
        return;
    }
    plan_start(op, payload, bytes, now, n, flip_s, bp);
}

//---- the tick ------------------------------------------------------------------------------------------

// Sets the overlays of the kept present, as its own present did.
static void overlays_from_kept(void)
{
    if (s_fg_real_len >= sizeof(GlRthPresent)) rth_overlays_set(s_fg_real_p);
}

static uint64_t tick_body(uint64_t now)
{
    if (!s_fg_force) {
        const int64_t ahead = rt_frames_ahead();
        const uint64_t bp = rt_backpressure_events();
        bool end = false;
        if (ahead > 0) {
            if (bp == s_fg_bp_seen && ahead >= 2 && s_fg_last_gen_ns != 0 && now - s_fg_last_gen_ns <= 499999999ull) {
                s_fg_trip_behind++;
                ceiling_lower();
            }
            if (s_fg_k <= s_fg_n) {
                if (bp != s_fg_bp_seen) s_fg_end_bp++;
                else s_fg_end_ahead++;
                s_fg_flushed++;
            }
            end = true;
        } else if (bp != s_fg_bp_seen) {
            if (s_fg_k <= s_fg_n) {
                s_fg_end_bp++;
                s_fg_flushed++;
            }
            end = true;
        }
        s_fg_bp_seen = bp;
        if (end) {
            fg_plan_end();
            return 0;
        }
    }
    if (now < s_fg_due) return s_fg_due;
    if (s_fg_k > s_fg_n) {
        fg_plan_end();
        return 0;
    }
    const double phase = fg_clock_phase(now - s_fg_t0, s_fg_step_ns, s_fg_flip_ns);
    if (phase <= 0.0) {
        s_fg_flushed++;
        s_fg_end_phase++;
        fg_plan_end();
        return 0;
    }
    rthf_pause();
    fg_surfaces_ensure(s_fg_l[s_fg_pb].wide);
    if (s_fg_reproject) rp_resources();
    if (s_fg_qok < 0) {
        s_fg_qok = p_glGenQueries != nullptr && p_glBeginQuery != nullptr && p_glEndQuery != nullptr &&
                           p_glGetQueryObjectui64v != nullptr
                       ? 1
                       : 0;
        if (s_fg_qok) p_glGenQueries(4, s_fg_q);
    }
    const bool timed = s_fg_qok == 1 && s_fg_qh - s_fg_qt < 4;
    if (timed) p_glBeginQuery(GL_TIME_ELAPSED, s_fg_q[s_fg_qh & 3]);
    const uint64_t cpu0 = rt_now_ns();
    const uint64_t swap0 = s_rthf_swap_ns.load(std::memory_order_relaxed);
    overlays_from_kept();
    const int32_t shown = fg_compose_show(s_fg_k, static_cast<float>(phase));
    if (timed) p_glEndQuery(GL_TIME_ELAPSED);
    if (shown) {
        s_fg_presenting = 1;
        gl_swap_with_osd();
        s_fg_presenting = 0;
        s_fg_generated++;
        s_fg_last_gen_ns = now;
    }
    if (timed) {
        const uint64_t wall = rt_now_ns() - cpu0;
        const uint64_t swapped = s_rthf_swap_ns.load(std::memory_order_relaxed) - swap0;
        s_fg_q_cpu[s_fg_qh & 3] = wall > swapped ? wall - swapped : 0;
        s_fg_qh++;
    }
    s_rth_ov.active = 0;
    rthf_resume();
    s_fg_k++;
    s_fg_due = fg_next_due(s_fg_due, now, s_fg_step_ns);
    return s_fg_due;
}

uint64_t fg_tick(void*, uint64_t now_ns)
{
    if (!s_fg_on || !s_fg_pending) return 0;
    return tick_body(now_ns);
}

//---- JSON ----------------------------------------------------------------------------------------------

// The members without braces; 0 and an empty text when they do not fit, so
// no caller ever hands on a cut object.
int32_t gl_renderer_frame_gen_json(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0) return 0;
    const double t = now_s();
    const bool brk_open = s_fg_brk_init == 0 || fg_breaker_open(&s_fg_brk, t);
    const double breaker_s = brk_open ? 0.0 : s_fg_brk.reopen_s - t;
    const uint64_t until = s_fg_hold_until.load(), now = fg_now();
    const double held_s = until > now ? static_cast<double>(until - now) * 1e-9 : 0.0;
    ceiling_setup();
    const int32_t ceiling = fg_ceiling_get(&s_fg_ceil, t);
    const FgCamFit& f = s_fg_fit;
    uint32_t pairs = 0, inliers = 0;
    for (uint32_t v = 0; v < f.view_count && v < static_cast<uint32_t>(FG_MAX_VIEWS); v++) {
        pairs += f.views[v].pairs;
        inliers += f.views[v].inliers;
    }
    const double qw = f.view_count > 0 ? std::min(std::fabs(f.views[0].q[0]), 1.0) : 1.0;
    const double* tr = f.views[0].t;
    const double shift = f.view_count > 0 ? std::sqrt(tr[0] * tr[0] + tr[1] * tr[1] + tr[2] * tr[2]) : 0.0;
    using ull = unsigned long long;
    const auto u = [](const std::atomic<uint64_t>& c) { return static_cast<ull>(c.load()); };
    PsxBoundedText out = psx_text_open(buf, static_cast<size_t>(size));
    psx_text_put(&out, "\"enabled\":%d,\"active\":%d,\"forced\":%d,", s_fg_on,
                  s_fg_on && s_rth_on && brk_open ? 1 : 0, s_fg_force);
    psx_text_put(&out, "\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,\"flushed\":%llu,",
                   u(s_fg_generated), u(s_fg_real_presents), u(s_fg_flips), u(s_fg_dups), u(s_fg_flushed));
    psx_text_put(&out, "\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,",
                   u(s_fg_skipped_plan), s_fg_last_n, s_fg_last_slots, s_fg_flip_vb.load());
    psx_text_put(&out, "\"refresh_hz\":%.1f,\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,",
                   s_fg_refresh_hz.load(), s_fg_real_ema * 1000.0, s_fg_cost.value_s * 1000.0, s_fg_gen_cpu_ms);
    psx_text_put(&out, "\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,", s_fg_gen_gpu_ms,
                   s_fg_swap_ema * 1000.0, s_fg_last_match_ms);
    psx_text_put(&out, "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,",
                   f.prim_count, f.view_count, pairs, inliers, static_cast<unsigned>(s_fg_src_seen));
    psx_text_put(&out, "\"breaker_s\":%.2f,\"trips\":%u,\"last_trip\":\"%s\",", breaker_s,
                   static_cast<unsigned>(s_fg_brk.trips), s_fg_brk.reason != nullptr ? s_fg_brk.reason : "");
    psx_text_put(&out, "\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,", held_s,
                   s_fg_hold_why != nullptr ? s_fg_hold_why : "", static_cast<ull>(s_swaps_total));
    psx_text_put(&out, "\"gen_samples\":%u,\"gen_cold\":%u,\"gen_probes\":%u,",
                   static_cast<unsigned>(s_fg_cost.samples), static_cast<unsigned>(s_fg_cost.skipped),
                   static_cast<unsigned>(s_fg_cost.pauses));
    psx_text_put(&out, "\"ignored_late\":%llu,\"ignored_bp\":%llu,", u(s_fg_ignored_late),
                   u(s_fg_ignored_bp));
    psx_text_put(&out, "\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,", s_fg_real_ema * 1000.0,
                   s_fg_real_gpu_ema * 1000.0);
    psx_text_put(&out, "\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,",
                   ceiling, s_fg_trip_late.load(), s_fg_trip_bp.load(), s_fg_trip_behind.load());
    psx_text_put(&out, "\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,",
                   static_cast<unsigned>(f.camera), static_cast<unsigned>(f.own_motion),
                   static_cast<unsigned>(f.inferred), static_cast<unsigned>(f.unplaced));
    psx_text_put(&out, "\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.4f,",
                   u(s_fg_skip_unplaced), static_cast<ull>(s_rp_older_frames), static_cast<double>(s_rp_pzs_last));
    psx_text_put(&out, "\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,",
                   2.0 * std::acos(qw) * 57.29578, shift, static_cast<unsigned>(f.depth_clamped),
                   static_cast<unsigned>(f.stretched));
    psx_text_put(&out, "\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\",",
                   f.ok, u(s_fg_rejected), s_fg_reject_why, s_fg_noplan_why != nullptr ? s_fg_noplan_why : "");
    psx_text_put(&out, "\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,\"reprojected\":%llu,", 0.0, s_rp_t_z,
                   s_rp_t_w, s_rp_zn, static_cast<ull>(s_rp_frames));
    psx_text_put(&out, "\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],",
                   static_cast<ull>(s_rp_fallback), s_fg_reproject, u(s_fg_np_brk), u(s_fg_np_stale),
                   u(s_fg_np_held), u(s_fg_np_room));
    psx_text_put(&out, "\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu", u(s_fg_end_ahead),
                   u(s_fg_end_bp), u(s_fg_end_phase));
    if (out.cut) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(out.len);
}

//---- life ----------------------------------------------------------------------------------------------

// GL shutdown: the GL objects of frame generation go with the context (the
// surfaces deleted first when it is current; the queries die with it) and a
// plan in progress with them. A later context probes its queries afresh.
void fg_release(bool with_gl)
{
    if (with_gl) {
        real_frame_free();
        fg_surfaces_free();
        rp_free();
    }
    std::memset(s_fg_q, 0, sizeof s_fg_q);
    s_fg_qok = -1;
    s_fg_qh = s_fg_qt = 0;
    s_fg_real_fbo = s_fg_real_tex = 0;
    s_fg_real_w = s_fg_real_h = 0;
    s_fg_real_kept = 0;
    s_fg_hr_fbo = s_fg_hr_tex = s_fg_hr_rb = s_fg_w_fbo = s_fg_w_tex = s_fg_w_rb = 0;
    s_fg_hr_S = s_fg_w_S = s_fg_w_w = 0;
    s_fg_pending = 0;
}

//---- tests ---------------------------------------------------------------------------------------------

void fg_control_reset_for_tests(void)
{
    s_fg_pending = 0;
    s_fg_vblanks = 0;
    s_fg_flip_vb = 1;
    s_fg_have_last = 0;
    s_fg_n = s_fg_k = s_fg_last_n = s_fg_last_slots = 0;
    s_fg_due = s_fg_t0 = s_fg_step_ns = s_fg_flip_ns = s_fg_last_gen_ns = 0;
    s_fg_bp_ns_seen = 0;
    s_fg_real_ema = s_fg_real_gpu_ema = s_fg_swap_ema = 0.0;
    s_fg_late.store(0);
    s_fg_hold_until.store(0);
    s_fg_hold_reason.store(nullptr);
    s_fg_hold_why = "";
    s_fg_noplan_why = "";
    s_fg_reject_why[0] = '\0';
    s_fg_brk_init = 0;
    s_fg_ceil_init = 0;
    s_fg_cost_init = 0;
    s_fg_fit = FgCamFit{};
    for (auto* c : {&s_fg_generated, &s_fg_real_presents, &s_fg_flips, &s_fg_dups, &s_fg_flushed, &s_fg_skipped_plan,
                    &s_fg_np_room, &s_fg_np_held, &s_fg_np_stale, &s_fg_np_brk, &s_fg_end_phase, &s_fg_end_bp,
                    &s_fg_end_ahead, &s_fg_rejected, &s_fg_ignored_bp, &s_fg_ignored_late})
        c->store(0);
    s_fg_trip_late.store(0);
    s_fg_trip_bp.store(0);
    s_fg_trip_behind.store(0);
}
