// gl_interp_sched.cpp - the frame-interpolation schedule and the guest flip
// tracker (psx_frame_interp.h).
//
// Design notes
//  (1) A source interval lasts one guest frame period P; the presents inside
//      it fall every host step S, and each one's weight is the interval's
//      fraction elapsed at its due time, mapped onto the phases. So 60 guest
//      frames on 120 presents per second give two presents, at weights 0.5
//      and 1.0.
//  (2) Intervals chain end to start while the next begins within 4 source
//      periods of the last end; a longer gap restarts at the current time
//      instead of presenting a backlog. A present overdue by more than one
//      step catches up by whole steps.
//  (3) The flip tracker counts vertical blanks per guest frame (1..4): a game
//      at 30 fps on 60 vertical blanks blends 0 -> 0.5 in the first vertical
//      blank of each frame and 0.5 -> 1 in the second.
// Sections: schedule, flip tracker.
#include <cmath>

#include "psx_frame_interp.h"

//---- schedule -----------------------------------------------------------------------------------------
void frame_interpolation_schedule_reset(FrameInterpSchedule* s) { *s = FrameInterpSchedule{}; }

int32_t frame_interpolation_schedule_begin_phase(FrameInterpSchedule* s, uint64_t now, uint64_t freq,
                                                 double source_hz, double present_hz, double phase_lo, double phase_hi)
{
    if (freq == 0 || !std::isfinite(source_hz) || !std::isfinite(present_hz) || source_hz < 1.0 ||
        source_hz > present_hz || source_hz > 1000.0 || present_hz > 1000.0) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double f = static_cast<double>(freq), x = static_cast<double>(now);
    const double period = f / source_hz, step = f / present_hz;
    if (period < 1.0 || step < 1.0) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    if (s->last_end > 0.0 && s->last_end <= x + period && x <= s->last_end + 4.0 * period) {   // see (2)
        s->interval_start = s->last_end;
        s->interval_end = s->last_end + period;
    } else {
        s->interval_start = x;
        s->interval_end = x + period;
        s->next_due = x + step;
    }
    s->last_end = s->interval_end;
    s->step = step;
    s->phase_lo = phase_lo > 0.0 ? (phase_lo < 1.0 ? phase_lo : 1.0) : 0.0;
    if (phase_hi > 0.0) {
        s->phase_hi = phase_hi < 1.0 ? phase_hi : 1.0;
        if (s->phase_hi < s->phase_lo) s->phase_hi = s->phase_lo;
    } else {
        s->phase_hi = s->phase_lo;
    }
    if (x >= s->next_due + step) s->next_due += std::floor((x - s->next_due) / step) * step;
    return 1;
}

int32_t frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now, uint64_t freq, double source_hz,
                                           double present_hz)
{
    return frame_interpolation_schedule_begin_phase(s, now, freq, source_hz, present_hz, 0.0, 1.0);
}

int32_t frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* due, float* weight)
{
    if (!(s->step > 0.0) || s->next_due > s->interval_end + 0.5) return 0;
    const double old = s->next_due;
    s->next_due += s->step;
    const double x = static_cast<double>(now);
    double t = old > x ? old : x;
    if (t > s->interval_end) t = s->interval_end;
    const double len = s->interval_end - s->interval_start;
    double frac = 1.0;
    if (len > 0.0) {
        frac = (t - s->interval_start) / len;
        frac = frac < 0.0 ? 0.0 : (frac > 1.0 ? 1.0 : frac);
    }
    if (due != nullptr) *due = static_cast<uint64_t>(std::llround(t));
    if (weight != nullptr) *weight = static_cast<float>(s->phase_lo + (s->phase_hi - s->phase_lo) * frac);
    return 1;
}

int32_t frame_interpolation_schedule_due(FrameInterpSchedule* s, uint64_t now, uint64_t limit, uint64_t* due)
{
    if (!(s->step > 0.0) || !(s->next_due > 0.0)) return 0;
    const double x = static_cast<double>(now), lim = static_cast<double>(limit);
    while (s->next_due + s->step <= x && s->next_due + s->step <= lim) s->next_due += s->step;
    if (s->next_due <= x && s->next_due <= lim) {
        if (due != nullptr) *due = static_cast<uint64_t>(std::llround(s->next_due));
        return 1;
    }
    return 0;
}

void frame_interpolation_schedule_consume(FrameInterpSchedule* s) { s->next_due += s->step; }

uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s)
{
    return s->interval_end > 0.0 ? static_cast<uint64_t>(std::llround(s->interval_end)) : 0;
}

//---- flip tracker, see (3) ----------------------------------------------------------------------------
void frame_flip_tracker_reset(FrameFlipTracker* t) { *t = FrameFlipTracker{0, 1, 0}; }

int32_t frame_flip_is_new_frame(int32_t geometry_changed, int32_t frames_held, int32_t dirty, int32_t last_x,
                                int32_t last_y, int32_t x, int32_t y)
{
    return (geometry_changed || frames_held == 0 || dirty || last_x != x || last_y != y) ? 1 : 0;
}

void frame_flip_tracker_vblank(FrameFlipTracker* t, int32_t new_frame, double* phase_lo, double* phase_hi)
{
    double lo = 0.0, hi = 1.0;
    if (t->cadence == 0) t->cadence = 1;
    if (new_frame) {
        if (t->flips >= 1) t->cadence = t->count < 1 ? 1 : (t->count > 4 ? 4 : t->count);
        if (t->flips != UINT32_MAX) t->flips++;
        lo = 0.0;
        hi = 1.0 / t->cadence;
        t->count = 1;
    } else if (t->count == 0) {
        lo = 0.0;
        hi = 1.0 / t->cadence;
        t->count = 1;
    } else {
        const double c = t->cadence;
        lo = t->count / c < 1.0 ? t->count / c : 1.0;
        hi = (t->count + 1) / c < 1.0 ? (t->count + 1) / c : 1.0;
        if (t->count < 65535) t->count++;
    }
    if (phase_lo != nullptr) *phase_lo = lo;
    if (phase_hi != nullptr) *phase_hi = hi;
}
