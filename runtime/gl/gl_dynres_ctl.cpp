// gl_dynres_ctl.cpp - the two dynamic-resolution controllers.
//
// Pure decision code: the host frame passes the time (seconds on the host's
// performance counter) and one sample per host frame; nothing here reads a
// clock, touches GL or calls out. Emulation thread only.
//
// Design notes
//  (1) A window is a run of samples whose periods add up to the window
//      length; decisions are taken when a window closes, except the
//      frame-time up step, which waits for a single frame with at least the
//      step cost of slack so the switch itself does not make a frame late.
//  (2) The load of a window is cost divided by period. The area share c is
//      the part of it assumed to scale with the pixel count; a load L at
//      level a predicts L x ((b^2 / a^2) c + 1 - c) at level b. Every step is
//      judged on the second window after it (the first is transitional), and
//      the measured change teaches c.
//  (3) A down step that removed far less load than predicted means the cost
//      is not resolution-bound: the frame-time controller undoes it after a
//      delay, the render-thread controller on a second such miss (one strike
//      is forgiven), and down steps are blocked for a doubling time.
//  (4) Leaving a level by a down step soon after reaching it by an up step is
//      a relapse: that level is blocked for up steps for a doubling time,
//      forgotten after a quiet minute.
// Sections: shared, frame-time controller, render-thread controller.
#include <cmath>
#include <cstring>

#include "psx_gl.h"

//---- shared -----------------------------------------------------------------------------------------
static constexpr double DYN_NEVER = -1e9;   // "no such event yet"
// Sums of periods such as 1/60 can land a hair below the window length; without this slack a full
// window would wait for one more sample.
static constexpr double DYN_EPS = 1e-9;

// Needs lo <= hi. The init functions ensure it by clamping the ceiling to at least 1 first and the
// floor to the ceiling second.
static int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Text and time are stored together. A caller with no clock passes the stored time back as now,
// which changes the text and leaves the timestamp alone.
static void reason_set(char* dst, double* when, double now, const char* text)
{
    // Text that does not fit is cut and still terminated. The bound is the size of
    // DynresController's buffer, but DynrtController's buffer is filled through here too, so it
    // must not be smaller.
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < sizeof(DynresController::last_reason); ++i) dst[i] = text[i];
    dst[i] = '\0';
    *when = now;
}

// For example, load 1.0 going from level 4 to 2 with share 0.8 gives 0.25 x 0.8 + 0.2 = 0.4.
static double predict(double load, int32_t from, int32_t to, double share)
{
    // A level of zero or less has no usable pixel ratio, so the load comes back unchanged instead
    // of being divided by zero.
    if (from <= 0 || to <= 0) return load;
    const double a = from, b = to;
    return load * ((b * b) / (a * a) * share + (1.0 - share));
}

// The measured area share of a judged step, folded into the running one, see (2).
static double learn_share(double share, double rate, double load_before, double load, int32_t from, int32_t to)
{
    // Equal levels would make the area change zero and the division below meaningless; a tiny
    // earlier load would turn noise into a huge ratio. The negated test also rejects NaN.
    if (!(load_before > 0.05) || to == from) return share;
    // Relative change in pixel count, negative for a down step. From 4 to 2 it is -0.75; if the
    // load went from 1.0 to 0.55, the measured share is -0.45 / -0.75 = 0.6. With a running share
    // of 0.9 and a rate of 0.3 the result is 0.81.
    const double area = (static_cast<double>(to) * to) / (static_cast<double>(from) * from) - 1.0;
    double s = (load / load_before - 1.0) / area;
    // Other work can move the load against the step and give a share below 0 or above 1; the
    // limits keep one such measurement from pulling the running share out of a usable range.
    s = s < 0.1 ? 0.1 : (s > 0.95 ? 0.95 : s);
    return share + (s - share) * rate;
}

//---- frame-time controller ----------------------------------------------------------------------------
void dynres_default_params(DynresParams* out)
{
    // The initialiser below is positional, so its values must stay in the member order of
    // DynresParams.
    if (out == nullptr) return;
    *out = DynresParams{0.5, 1.1, 4.0,  1.0,  0.9,  2,    0.92, 0.8,  2.0, 6,  0.3, 1.0,  30,
                        480, 300, 0.75, 3.0,  3.0,  5.0,  10,   10,   160, 60, 0.6, 0.3,  0.004};
}

// Without a controller the share is 0, which makes the prediction equal to the given load.
double dynres_predict(const DynresController* c, double load, int32_t from, int32_t to)
{
    return predict(load, from, to, c != nullptr ? c->scaled_share : 0.0);
}

// Throws away the partly filled window and counts it as held only if it had samples. The results
// of the last closed window, the headroom and a pending judgement stay, so callers clear those
// themselves where needed.
static void ft_drop_window(DynresController* c)
{
    if (c->samples > 0) c->held_windows++;
    c->sum_period_s = c->sum_busy_s = c->sum_interval_s = 0.0;
    c->samples = c->late_frames = 0;
}

// The returned text points into the controller, so it changes with the next reason and lives only
// as long as the controller does.
const char* dynres_init(DynresController* c, const DynresParams* p, int32_t min_level, int32_t max_level,
                        int32_t level)
{
    // Flags, sums, counters and block deadlines rely on starting at zero; event times, for which
    // zero would be a real moment, are set to DYN_NEVER further down.
    std::memset(c, 0, sizeof *c);
    if (p != nullptr) c->params = *p;
    else dynres_default_params(&c->params);
    // Levels index the 33-entry per-level arrays directly, so 32 is the highest level allowed. The
    // ceiling comes first because the floor is limited by it, and the level by both.
    c->ceiling = clamp_i(max_level, 1, 32);
    c->floor = clamp_i(min_level, 1, c->ceiling);
    c->level = clamp_i(level, c->floor, c->ceiling);
    c->scaled_share = c->params.area_share;
    c->down_block_s = c->params.down_block_first_s;
    c->step_cost_s = c->params.step_cost_s;
    c->last_step_time = c->last_down_time = c->last_verdict_time = DYN_NEVER;
    for (int32_t i = 0; i < 33; ++i) {
        c->last_up_time[i] = DYN_NEVER;
        c->up_block_s[i] = c->params.up_block_first_s;
    }
    // A negative load marks that there is no previous window to compare with, which keeps the
    // two-window busy rule from firing on the first one.
    c->prev_load = -1.0;
    reason_set(c->last_reason, &c->last_reason_time, DYN_NEVER, "start");
    return c->last_reason;
}

// Ignores samples until the deadline and cancels the judgement of a pending step, so that step
// teaches nothing. The level, the block times and a pending undo survive.
void dynres_hold(DynresController* c, double now_s, double seconds)
{
    const double until = now_s + (seconds > 0.0 ? seconds : 0.0);
    // The deadline only moves later: with a hold until 12, a new one at time 10 for 1 second
    // leaves it at 12.
    if (until > c->hold_until) c->hold_until = until;
    ft_drop_window(c);
    c->headroom_s = 0.0;
    c->eval.active = 0;
    c->up_armed = 0;
    c->prev_load = -1.0;
}

// A positive level pins the controller, clamped to its range; zero or less releases it and keeps
// the current level as the starting point.
int32_t dynres_force(DynresController* c, int32_t level)
{
    if (level <= 0) {
        c->forced = 0;
        reason_set(c->last_reason, &c->last_reason_time, c->last_reason_time, "force released");
    } else {
        c->forced = c->level = clamp_i(level, c->floor, c->ceiling);
        // An undo still waiting would otherwise pull the level away at a window closed after the
        // release.
        c->undo_target = 0;
        reason_set(c->last_reason, &c->last_reason_time, c->last_reason_time, "forced");
    }
    ft_drop_window(c);
    return c->level;
}

// Running average with weight 0.3: a stored 4 ms and a measured 10 ms give 5.8 ms. Returns the
// value from before the update; zero or negative measurements are ignored.
double dynres_note_step_cost(DynresController* c, double seconds)
{
    const double before = c->step_cost_s;
    if (seconds > 0.0) c->step_cost_s += (seconds - c->step_cost_s) * 0.3;
    return before;
}

// Seconds until an up step to this level is allowed again, 0 when it is free. The range check
// guards the array index.
double dynres_up_blocked_s(const DynresController* c, int32_t level, double now_s)
{
    if (c == nullptr || level < 0 || level > 32) return 0.0;
    const double left = c->up_blocked_until[level] - now_s;
    return left > 0.0 ? left : 0.0;
}

// A judged step, see (2) and (3): the second window after the step.
static void ft_judge(DynresController* c, double x)
{
    const DynresParams& p = c->params;
    const DynresEval& e = c->eval;
    // The predicted drop in load. With 1.0 before, 0.5 predicted and an undo factor of 0.3, the
    // step must remove at least 0.15: a new load of 0.9 is a miss, 0.8 is not.
    const double fell = e.load_before - e.predicted;
    if (e.down && fell > 0.0 && fell * p.undo_factor > e.load_before - c->load) {
        // After a long enough time without a miss the block starts again at its first length. This
        // must come before the length is used and doubled below.
        if (x - c->last_verdict_time > p.down_block_reset_s) c->down_block_s = p.down_block_first_s;
        c->last_verdict_time = x;
        c->undo_target = e.from;
        c->down_blocked_until = x + c->down_block_s;
        c->down_block_s = c->down_block_s * 2.0 > p.down_block_max_s ? p.down_block_max_s : c->down_block_s * 2.0;
        // The undo is only scheduled here; dynres_sample carries it out when a window closes at or
        // after this time.
        c->undo_not_before = x + p.undo_delay_s;
        reason_set(c->last_reason, &c->last_reason_time, x, "down step did not lower the load (not resolution-bound)");
    } else {
        // Up steps and successful down steps teach the share. A miss does not, since its cost did
        // not follow the pixel count.
        c->scaled_share = learn_share(c->scaled_share, p.share_rate, e.load_before, c->load, e.from, e.to);
    }
    c->eval.active = 0;
}

// Returns -1 when the window is not busy, so the caller goes on to look for headroom. Any other
// result ends the window's decision, even if it is the unchanged level. prev is the load of the
// window before, or -1.
static int32_t ft_down(DynresController* c, double x, double prev)
{
    const DynresParams& p = c->params;
    // Two ways to be busy: one window with both high load and enough late frames, or two windows
    // in a row above the second limit.
    const bool busy_late = c->load >= p.busy_load && c->late >= p.busy_late;
    if (!busy_late && !(c->load > p.busy2_load && prev > p.busy2_load)) return -1;
    // Cleared before the checks below, so a busy window costs the collected headroom even when a
    // down step is not allowed yet.
    c->headroom_s = 0.0;
    c->up_armed = 0;
    // Enough late frames override the spacing between down steps, but neither the floor nor a down
    // block.
    if (c->level <= c->floor || x < c->down_blocked_until ||
        (x - c->last_down_time < p.down_spacing_s && c->late < p.down_spacing_late))
        return c->level;
    // Takes the highest lower level whose predicted load meets the target, or the floor if none
    // does. At level 4 with load 1.2, share 0.8 and target 0.8, level 3 predicts 1.2 x 0.65 = 0.78
    // and is chosen.
    int32_t to = c->floor;
    for (int32_t i = c->level - 1; i >= c->floor; --i)
        if (predict(c->load, c->level, i, c->scaled_share) <= p.down_target_load) {
            to = i;
            break;
        }
    const int32_t from = c->level;
    if (x - c->last_up_time[from] < p.relapse_s) {   // see (4)
        // The block uses the current length and only then doubles it up to the maximum, so the
        // next relapse from this level is the one that waits longer.
        c->up_blocked_until[from] = x + c->up_block_s[from];
        c->up_block_s[from] = c->up_block_s[from] * 2.0 > p.up_block_max_s ? p.up_block_max_s : c->up_block_s[from] * 2.0;
        c->relapses++;
    }
    // Forgets the up step, so a return to this level by an undo does not count as a fresh climb at
    // the next down step.
    c->last_up_time[from] = DYN_NEVER;
    c->eval = DynresEval{1, from, to, 0, 1, c->load, predict(c->load, from, to, c->scaled_share), 0.0};
    c->downs++;
    // The load of the old level must not serve as the first of two busy windows at the new one.
    c->prev_load = -1.0;
    c->last_step_up = 0;
    c->last_step_time = c->last_down_time = x;
    c->level = to;
    reason_set(c->last_reason, &c->last_reason_time, x, busy_late ? "busy with late frames" : "busy for two windows");
    return to;
}

// Takes one host frame and returns the level to use from now on. The checks run in a fixed order:
// forced or invalid input, disturbance, hold, gap, armed up step, and only then the window sums,
// so rejected samples do not reach the averages.
int32_t dynres_sample(DynresController* c, double x, const DynresSample* s)
{
    if (c == nullptr) return 0;
    if (c->forced > 0 || s == nullptr || !(s->period_s > 0.0)) return c->level;
    const DynresParams& p = c->params;
    const double per = s->period_s, f = s->interval_s;
    // A disturbed sample spoils the whole partial window, not just itself, but starts no hold.
    if (s->disturbed) {
        ft_drop_window(c);
        return c->level;
    }
    if (x < c->hold_until) {
        if (c->samples > 0) ft_drop_window(c);
        return c->level;
    }
    // An interval this long is taken as an interruption rather than as load; sampling pauses for
    // gap_hold_s so that its after-effects stay out of the next window.
    if (f > p.gap_factor * per) {
        if (x + p.gap_hold_s > c->hold_until) c->hold_until = x + p.gap_hold_s;
        ft_drop_window(c);
        reason_set(c->last_reason, &c->last_reason_time, x, "gap");
        return c->level;
    }
    const double b = s->work_s > 0.0 ? s->work_s : 0.0;
    // With a 16.7 ms period and 10 ms of work, 6.7 ms are free, enough for a 4 ms step cost. The
    // sample that triggers the step is not summed; the partial window carries on and mixes both
    // levels, which is why the judgement skips the first window.
    if (c->up_armed && per - b >= c->step_cost_s && c->level < c->ceiling) {   // see (1)
        const int32_t to = c->level + 1;
        c->eval = DynresEval{1, c->level, to, 0, 0, c->load, predict(c->load, c->level, to, c->scaled_share), 0.0};
        c->level = to;
        c->last_up_time[to] = x;
        c->ups++;
        c->last_step_up = 1;
        c->headroom_s = 0.0;
        c->up_armed = 0;
        c->prev_load = -1.0;
        c->last_step_time = x;
        reason_set(c->last_reason, &c->last_reason_time, x, "headroom");
        return to;
    }
    c->sum_period_s += per;
    c->sum_busy_s += b;
    c->sum_interval_s += f;
    c->samples++;
    if (f > p.late_factor * per) c->late_frames++;
    if (c->sum_period_s < p.window_s - DYN_EPS) return c->level;

    // Kept because the sums are cleared before the headroom is extended by this window's length.
    const double window_period = c->sum_period_s;
    c->late = c->late_frames;
    c->load = c->sum_busy_s / c->sum_period_s;
    c->vblank_hz = c->sum_interval_s > 0.0 ? c->samples / c->sum_interval_s : 0.0;
    c->windows++;
    c->window_seen = 1;
    c->sum_period_s = c->sum_busy_s = c->sum_interval_s = 0.0;
    c->samples = c->late_frames = 0;

    // The counter reaches 1 on the first window after a step and 2 on the second, which is judged.
    // This runs before the undo check so that an undo without delay can act at once.
    if (c->eval.active && ++c->eval.windows >= 2) ft_judge(c, x);
    if (c->undo_target > 0 && x >= c->undo_not_before) {
        const int32_t to = clamp_i(c->undo_target, c->floor, c->ceiling);
        c->undo_target = 0;
        if (to != c->level) {
            c->level = to;
            c->undos++;
            c->prev_load = -1.0;
            c->headroom_s = 0.0;
            c->up_armed = 0;
            // Counts the undo as an up step for the spacing rule. last_up_time is left alone, so
            // leaving the level again is not a relapse, and no judgement is started.
            c->last_step_up = 1;
            c->last_step_time = x;
            reason_set(c->last_reason, &c->last_reason_time, x, "undo");
            return to;
        }
    }
    // Also true when the time is DYN_NEVER, so a level not reached by a recent up step gets its
    // first block length back. A block already running is not shortened.
    if (x - c->last_up_time[c->level] >= p.forget_s) {
        c->last_up_time[c->level] = DYN_NEVER;
        c->up_block_s[c->level] = p.up_block_first_s;
    }
    const double prev = c->prev_load;
    c->prev_load = c->load;
    // While a step is being judged or an undo is waiting, another step would mix two effects into
    // one measurement.
    if (c->eval.active || c->undo_target > 0) return c->level;

    const int32_t down = ft_down(c, x, prev);
    if (down >= 0) return down;
    if (c->level >= c->ceiling) {
        c->headroom_s = 0.0;
        c->up_armed = 0;
        return c->level;
    }
    // The level is below the ceiling here, so level + 1 is a valid level and array index.
    const bool room = c->late == 0 && predict(c->load, c->level, c->level + 1, c->scaled_share) <= p.up_max_load;
    c->headroom_s = room ? c->headroom_s + window_period : 0.0;
    const double spacing = c->last_step_up ? p.up_after_up_s : p.up_after_down_s;
    // Arming is worked out afresh at this point, so it lapses once a window has no room. The step
    // itself waits for a later sample with enough slack.
    c->up_armed = c->headroom_s >= p.up_headroom_s - DYN_EPS && x - c->last_step_time >= spacing &&
                  x >= c->up_blocked_until[c->level + 1];
    return c->level;
}

//---- render-thread controller ------------------------------------------------------------------------
void dynrt_default_params(DynrtParams* out)
{
    if (out == nullptr) return;
    *out = DynrtParams{0.25, 0.15, 2,   1.0, 0.05, 0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20,  320,
                       300,  2.0,  10,  10,  160,  60,   0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

double dynrt_predict(const DynrtController* c, double load, int32_t from, int32_t to)
{
    return predict(load, from, to, c != nullptr ? c->scaled_share : 0.0);
}

// Leaves the headroom and the run of over-budget windows as they are; dynrt_hold clears them on
// top of this.
static void rt_drop_window(DynrtController* c)
{
    if (c->samples > 0) c->held_windows++;
    c->sum_period_s = c->sum_interval_s = c->sum_cost_s = c->sum_wait_s = c->sum_gen_s = 0.0;
    c->samples = c->frames = 0;
}

const char* dynrt_init(DynrtController* c, const DynrtParams* p, int32_t min_level, int32_t max_level, int32_t level)
{
    std::memset(c, 0, sizeof *c);
    if (p != nullptr) c->params = *p;
    else dynrt_default_params(&c->params);
    c->ceiling = clamp_i(max_level, 1, 32);
    c->floor = clamp_i(min_level, 1, c->ceiling);
    c->level = clamp_i(level, c->floor, c->ceiling);
    c->scaled_share = c->params.area_share;
    c->down_block_s = c->params.down_block_first_s;
    c->last_step_time = c->last_down_time = c->last_undo_time = c->strike_time = DYN_NEVER;
    for (int32_t i = 0; i < 33; ++i) {
        c->last_up_time[i] = DYN_NEVER;
        c->up_block_s[i] = c->params.up_block_first_s;
    }
    // An arm time of zero or less turns the fast descent off. The deadline is still zero, so the
    // time limit starts with the first measured window.
    c->descent_armed = c->params.descent_arm_s > 0.0 ? 1 : 0;
    reason_set(c->last_reason, &c->last_reason_time, DYN_NEVER, "start");
    return c->last_reason;
}

// Ends the run of over-budget windows as well, since windows on both sides of a pause are not
// consecutive. A strike and an armed descent survive.
void dynrt_hold(DynrtController* c, double now_s, double seconds)
{
    const double until = now_s + (seconds > 0.0 ? seconds : 0.0);
    if (until > c->hold_until) c->hold_until = until;
    rt_drop_window(c);
    c->headroom_s = 0.0;
    c->eval.active = 0;
    c->over_run = 0;
}

int32_t dynrt_force(DynrtController* c, int32_t level)
{
    if (level <= 0) {
        c->forced = 0;
        reason_set(c->last_reason, &c->last_reason_time, c->last_reason_time, "force released");
    } else {
        c->forced = c->level = clamp_i(level, c->floor, c->ceiling);
        reason_set(c->last_reason, &c->last_reason_time, c->last_reason_time, "forced");
    }
    rt_drop_window(c);
    return c->level;
}

double dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now_s)
{
    if (c == nullptr || level < 0 || level > 32) return 0.0;
    const double left = c->up_blocked_until[level] - now_s;
    return left > 0.0 ? left : 0.0;
}

// Allows fast descents again; the zero deadline makes the next measured window start the time
// limit anew.
void dynrt_arm_descent(DynrtController* c)
{
    if (!(c->params.descent_arm_s > 0.0)) return;
    c->descent_armed = 1;
    c->descended = 0;
    c->descent_deadline = 0.0;
}

// Treats the whole load as scaling with the pixel count, ignoring the learned share. From level 6
// with load 1.5 and a limit of 0.78, level 5 gives 1.04 and level 4 gives 0.67, so the result is
// 4. The floor is returned without a test if nothing above it fits.
int32_t dynrt_descent_target(const DynrtController* c, double load, int32_t level)
{
    for (int32_t i = level - 1; i >= c->floor + 1; --i)
        if (static_cast<double>(i) * i * load / (static_cast<double>(level) * level) <= c->params.descent_load) return i;
    return c->floor < level ? c->floor : level;
}

// The down step to m, see (4) for the relapse rule.
static int32_t rt_step_down(DynrtController* c, double x, int32_t m, double load, double wait)
{
    // Sets no reason text; the callers do that before they get here. The wait share is kept for
    // the judgement, which compares it with the wait after the step.
    const DynrtParams& p = c->params;
    const int32_t from = c->level;
    c->eval = DynresEval{1, from, m, 0, 1, load, predict(load, from, m, c->scaled_share), wait};
    if (x - c->last_up_time[from] < p.relapse_s) {
        c->up_blocked_until[from] = x + c->up_block_s[from];
        c->up_block_s[from] = c->up_block_s[from] * 2.0 > p.up_block_max_s ? p.up_block_max_s : c->up_block_s[from] * 2.0;
        c->relapses++;
    }
    c->last_up_time[from] = DYN_NEVER;
    c->downs++;
    c->over_run = 0;
    c->last_step_time = c->last_down_time = x;
    c->level = m;
    return m;
}

// A fast descent goes straight to the level the area predicts; one level down is a single step.
static int32_t rt_descend(DynrtController* c, double x, double load, double wait)
{
    const int32_t to = dynrt_descent_target(c, load, c->level);
    if (to >= c->level) return c->level;
    // A one-level step marks the descent as done, and the next measured window that is not over
    // budget then disarms it. A longer jump leaves it armed for a correction.
    if (to == c->level - 1) c->descended = 1;
    else {
        c->fast_downs++;
        reason_set(c->last_reason, &c->last_reason_time, x, "fast descent (predicted from area)");
    }
    return rt_step_down(c, x, to, load, wait);
}

static int32_t rt_single(DynrtController* c, double x, double load, double wait, bool mark_descended)
{
    if (mark_descended) c->descended = 1;
    return rt_step_down(c, x, c->level - 1, load, wait);
}

// The over-budget or full-queue window; -1 when it takes no decision.
static int32_t rt_over(DynrtController* c, double x, double load, double wait)
{
    const DynrtParams& p = c->params;
    // A full queue counts as overload even if the measured load is under budget.
    const bool full = wait >= p.full_wait_share;
    if (!(load >= 1.0 - p.budget_margin) && !full) return -1;
    c->over = 1;
    c->headroom_s = 0.0;
    // Counts on at the floor and during a block too, so a step can follow at once when the block
    // ends.
    c->over_run++;
    if (c->level <= c->floor) {
        reason_set(c->last_reason, &c->last_reason_time, x, "over budget at the floor");
        return c->level;
    }
    if (x < c->down_blocked_until) return c->level;
    const bool armed = c->descent_armed != 0;
    // A full queue is acted on in the first window. While armed, a load over the interval limit or
    // a long enough run permits a jump of several levels; otherwise it is one level.
    if (full) {
        reason_set(c->last_reason, &c->last_reason_time, x, "queue full (render thread behind)");
        if (!armed) return rt_single(c, x, load, wait, false);
        if (load >= p.interval_load || c->over_run >= p.over_windows) return rt_descend(c, x, load, wait);
        return rt_single(c, x, load, wait, true);
    }
    if (load >= p.interval_load) {
        reason_set(c->last_reason, &c->last_reason_time, x, "render cost over the interval");
        return armed ? rt_descend(c, x, load, wait) : rt_single(c, x, load, wait, false);
    }
    reason_set(c->last_reason, &c->last_reason_time, x, "render cost over budget");
    // Past the budget but below the interval limit, a single window is not enough: over_windows of
    // them in a row are needed.
    if (c->over_run < p.over_windows) return c->level;
    return armed ? rt_descend(c, x, load, wait) : rt_single(c, x, load, wait, false);
}

// The judged step of the render-thread controller, see (3); -1 when it keeps the level.
static int32_t rt_judge(DynrtController* c, double x, double load, double wait)
{
    const DynrtParams& p = c->params;
    const DynresEval e = c->eval;
    c->eval.active = 0;
    if (c->strike && x - c->strike_time > p.strike_expiry_s) c->strike = 0;
    const double fell = e.load_before - e.predicted;
    // If the queue was full before the step and is idle after it, the step helped, even when the
    // cost per frame hardly moved.
    const bool drained = e.wait_before >= p.full_wait_share && wait < p.idle_wait_share;
    if (e.down && fell > 0.0 && fell * p.undo_factor > e.load_before - load && !drained) {
        // A miss shows that the area prediction does not hold, so later down steps go one level at
        // a time.
        c->descent_armed = 0;
        if (!c->strike) {
            c->strike = 1;
            c->strike_level = e.from;
            c->strike_time = x;
            reason_set(c->last_reason, &c->last_reason_time, x, "down step removed less than predicted (one strike)");
            return -1;
        }
        if (x - c->last_undo_time > p.down_block_reset_s) c->down_block_s = p.down_block_first_s;
        c->last_undo_time = x;
        c->down_blocked_until = x + c->down_block_s;
        c->down_block_s = c->down_block_s * 2.0 > p.down_block_max_s ? p.down_block_max_s : c->down_block_s * 2.0;
        // Goes back to the higher of the two starting levels: misses on 6 to 5 and then 5 to 4
        // return to 6, not 5.
        int32_t to = c->strike_level > e.from ? c->strike_level : e.from;
        if (to < c->floor) to = c->floor;
        if (to > c->ceiling) to = c->ceiling;
        c->strike = 0;
        if (to != c->level) {
            c->undos++;
            c->last_step_time = x;
            c->level = to;
        }
        c->headroom_s = 0.0;
        c->over_run = 0;
        reason_set(c->last_reason, &c->last_reason_time, x, "two down steps did not lower the cost: undone, down steps blocked");
        return c->level;
    }
    // A down step that worked clears the strike, so only misses without a success between them
    // lead to an undo; an up step leaves it standing.
    if (e.down) c->strike = 0;
    c->scaled_share = learn_share(c->scaled_share, p.share_rate, e.load_before, load, e.from, e.to);
    return -1;
}

static void rt_forget(DynrtController* c, double x)
{
    if (x - c->last_up_time[c->level] >= c->params.forget_s) {
        c->last_up_time[c->level] = DYN_NEVER;
        c->up_block_s[c->level] = c->params.up_block_first_s;
    }
}

// Returns the level to use after this sample. Unlike the frame-time controller, it takes up steps
// and down steps alike only when a window closes.
int32_t dynrt_sample(DynrtController* c, double x, const DynrtSample* s)
{
    if (c == nullptr) return 0;
    if (c->forced > 0 || s == nullptr || !(s->period_s > 0.0)) return c->level;
    const DynrtParams& p = c->params;
    const double per = s->period_s, f = s->interval_s;
    if (s->disturbed) {
        rt_drop_window(c);
        return c->level;
    }
    if (x < c->hold_until) {
        if (c->samples > 0) rt_drop_window(c);
        return c->level;
    }
    // Time spent blocked is taken off first, because a long wait is evidence of overload and not a
    // gap: a 200 ms interval with 190 ms blocked counts as 10 ms.
    if (f - (s->blocked_s > 0.0 ? s->blocked_s : 0.0) > p.gap_factor * per) {
        if (x + p.gap_hold_s > c->hold_until) c->hold_until = x + p.gap_hold_s;
        rt_drop_window(c);
        reason_set(c->last_reason, &c->last_reason_time, x, "gap");
        return c->level;
    }
    c->sum_period_s += per;
    c->sum_interval_s += f;
    c->samples++;
    // Samples without finished frames, or with a negative busy time, still add to the window
    // length but not to the cost.
    if (s->frames > 0 && s->busy_s >= 0.0) {
        const double g = s->generation_s > 0.0 ? s->generation_s : 0.0;
        c->sum_cost_s += s->busy_s;
        c->frames += s->frames;
        // Capped at the busy time so that the load without generation cannot become negative.
        c->sum_gen_s += s->busy_s < g ? s->busy_s : g;
    }
    if (s->blocked_s > 0.0) c->sum_wait_s += s->blocked_s;
    if (c->sum_period_s < p.window_s - DYN_EPS) return c->level;

    const double period_sum = c->sum_period_s, interval_sum = c->sum_interval_s;
    const double cost = c->sum_cost_s, wait_sum = c->sum_wait_s, gen = c->sum_gen_s;
    const int32_t samples = c->samples, frames = c->frames;
    c->windows++;
    c->sum_period_s = c->sum_interval_s = c->sum_cost_s = c->sum_wait_s = c->sum_gen_s = 0.0;
    c->samples = c->frames = 0;
    // Too few frames make the cost per frame unreliable: with a factor of 0.3 and 30 samples,
    // fewer than 9 frames is thin. Headroom, the over-budget run and a pending judgement all need
    // measured windows, so they start over.
    if (frames <= 0 || frames < p.thin_factor * samples) {
        c->thin_windows++;
        c->window_measured = 0;
        c->over_run = 0;
        c->headroom_s = 0.0;
        c->eval.active = 0;
        return c->level;
    }
    c->window_measured = 1;
    const double P = period_sum / samples;
    const double F = interval_sum;
    c->guest_hz = F > 0.0 ? samples / F : 0.0;
    const double W = F > 0.0 ? wait_sum / F : 0.0;
    // Cost per rendered frame against the mean period, not total cost against time: 0.3 s over 20
    // frames is 15 ms, or 0.9 of a 16.7 ms period, however many samples had no frame.
    const double L = cost / frames / P;
    c->bp_share = W;
    c->load = L;
    c->load_no_gen = (cost - gen) / frames / P;
    if (c->descent_armed) {
        if (c->descent_deadline <= 0.0) c->descent_deadline = x + p.descent_arm_s;
        else if (x > c->descent_deadline) c->descent_armed = 0;
    }
    // The queue is idle, intervals run longer than the period and rendering fills only part of
    // them, so the render thread is not what holds the frames back and a lower level would not
    // help.
    c->guest_bound = W < p.idle_wait_share && F / samples > p.guest_interval_factor * P &&
                     cost / frames < (F / samples) * p.guest_cost_factor;
    if (c->guest_bound) c->guest_bound_windows++;

    if (c->eval.active) {
        if (++c->eval.windows < 2) {
            rt_forget(c, x);
            return c->level;
        }
        // A result of -1 lets the same window go on to an ordinary decision, so a new step can
        // follow a judged one at once.
        const int32_t undone = rt_judge(c, x, L, W);
        if (undone >= 0) return undone;
    }
    if (c->strike && x - c->strike_time > p.strike_expiry_s) c->strike = 0;
    rt_forget(c, x);

    // Skips the over-budget check but still falls through to the up-step test below.
    if (c->guest_bound) {
        c->over = 0;
        c->over_run = 0;
        if (c->descended) c->descent_armed = 0;
        reason_set(c->last_reason, &c->last_reason_time, x, "guest-bound (no step)");
    } else {
        const int32_t decided = rt_over(c, x, L, W);
        if (decided >= 0) return decided;
        c->over = 0;
        c->over_run = 0;
        if (c->descended) c->descent_armed = 0;
    }
    if (c->level >= c->ceiling) {
        c->headroom_s = 0.0;
        return c->level;
    }
    const bool room = W < p.idle_wait_share && predict(L, c->level, c->level + 1, c->scaled_share) <= p.up_max_load;
    c->headroom_s = room ? c->headroom_s + period_sum : 0.0;
    if (c->headroom_s >= p.up_headroom_s - DYN_EPS && x - c->last_step_time >= p.up_after_step_s &&
        x >= c->up_blocked_until[c->level + 1]) {
        const int32_t to = c->level + 1;
        c->eval = DynresEval{1, c->level, to, 0, 0, L, predict(L, c->level, to, c->scaled_share), W};
        // Climbing ends the descent phase; from here down steps are single until dynrt_arm_descent
        // is called.
        c->descent_armed = 0;
        c->level = to;
        c->last_up_time[to] = x;
        c->ups++;
        c->headroom_s = 0.0;
        c->last_step_time = x;
        reason_set(c->last_reason, &c->last_reason_time, x, "headroom");
    }
    return c->level;
}
