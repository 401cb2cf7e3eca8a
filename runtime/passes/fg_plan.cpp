// fg_plan.cpp - frame generation planning and pacing: how many frames to
// generate between two guest frames and when to show each, with the circuit
// breaker, the cost estimator and the ceiling that hold generation back.
//
// Design notes
//  (1) Every function acts only on its arguments and the record passed in:
//      no clock is read, nothing is allocated, so the render thread's tick
//      can call them freely and tests can drive them with chosen times.
//  (2) a x r, the display refreshes per guest frame, is matched with a 1.5 %
//      tolerance so that 59.94 Hz content on a 60 Hz display plans one slot.
// Sections: slots and rate, due clock, breaker, cost, ceiling, pacing.
#include <cmath>

#include "psx_framegen.h"

//---- slots and rate ---------------------------------------------------------------------------------
static constexpr double FG_SLOT_TOLERANCE = 0.985;   // see (2)
static constexpr int32_t FG_MAX_SLOTS = 64;

// The smallest i in 1..63 with i / (a r) >= 0.985, else 64.
static int32_t fg_slot_count(double a, double r)
{
    const double refreshes = a * r;
    for (int32_t i = 1; i < FG_MAX_SLOTS; i++)
        if (static_cast<double>(i) / refreshes >= FG_SLOT_TOLERANCE) return i;
    return FG_MAX_SLOTS;
}

int32_t fg_slots(double a, double r)
{
    if (!(a > 0) || !(r > 0)) return 0;
    return fg_slot_count(a, r);
}

double fg_plan_hz(double a, double r)
{
    if (!(a > 0) || !(r > 0)) return r;
    return static_cast<double>(fg_slot_count(a, r)) / a;
}

int32_t fg_plan(double a, double b, double c, double d, double e, int32_t n)
{
    if (!(a > 0) || !(b > 0) || n <= 0) return 0;
    const double slots_f = std::floor(a * b + 0.5);
    const int32_t slots = slots_f > 1e6 ? 1000000 : static_cast<int32_t>(slots_f);
    if (slots <= 1) return 0;
    const double budget = a * e - (c > 0 ? c : 0);
    if (!(budget > 0)) return 0;
    if (!(d > 0)) return budget >= (a * e) / 3 ? 1 : 0;
    const double k_f = std::floor(budget / d);
    const int32_t limit = n < slots - 1 ? n : slots - 1;
    if (k_f >= static_cast<double>(limit)) return limit;
    return k_f > 0 ? static_cast<int32_t>(k_f) : 0;
}

double fg_step_s(double a, double r, int32_t n)
{
    if (r > 0) return 1.0 / r;
    if (n <= 0) return a > 0 ? a : 0;
    return a > 0 ? a / (n + 1) : 0;
}

//---- due clock --------------------------------------------------------------------------------------
uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t period)
{
    if (due != 0 && due <= now && now - due < period / 2) return due + period;   // cadence kept
    return now + period;
}

double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval)
{
    if (interval == 0) return 0;
    const double x = (static_cast<double>(elapsed) + static_cast<double>(step)) / static_cast<double>(interval);
    return x < FG_SLOT_TOLERANCE ? x : 0;   // too close to the next real frame to be worth showing
}

//---- breaker ----------------------------------------------------------------------------------------
void fg_breaker_init(FgBreaker* b, double base, double max, double window)
{
    *b = FgBreaker{-1e30, 0, -1e30, base, max, window, 0, nullptr};
}

// The mark is the reopen time, so a failure within the window after
// generation resumed doubles the pause and a later one starts from the base.
void fg_breaker_trip(FgBreaker* b, double t, const char* reason)
{
    b->trips++;
    b->reason = reason;
    if (t < b->reopen_s) return;   // already holding generation back
    if (b->backoff_s > 0 && t - b->last_trip_s <= b->window_s) {
        b->backoff_s *= 2;
        if (b->backoff_s > b->max_s) b->backoff_s = b->max_s;
    } else {
        b->backoff_s = b->base_s;
    }
    b->reopen_s = b->last_trip_s = t + b->backoff_s;
}

int fg_breaker_open(const FgBreaker* b, double t) { return t >= b->reopen_s; }

//---- cost -------------------------------------------------------------------------------------------
void fg_cost_init(FgCost* c, double base, double max)
{
    *c = FgCost{};
    c->over_budget_since_s = -1;
    c->pause_s = c->base_pause_s = base;
    c->max_pause_s = max;
}

void fg_cost_cold(FgCost* c, int32_t n)
{
    if (c->cold < n) c->cold = n;
}

void fg_cost_add(FgCost* c, double s, double budget)
{
    if (!(s > 0)) return;
    if (c->cold > 0) {   // surfaces were just (re)made: their first samples are not typical
        c->skipped++;
        c->cold--;
        return;
    }
    c->samples++;
    if (c->probing) {
        c->probing = 0;
        c->value_s = s;
        if (budget > 0 && s > budget) {
            c->pause_s *= 2;
            if (c->pause_s > c->max_pause_s) c->pause_s = c->max_pause_s;
        } else {
            c->pause_s = c->base_pause_s;
            c->over_budget_since_s = -1;
        }
        return;
    }
    if (c->value_s > 0) {
        if (c->clip && s > 4 * c->value_s) s = 4 * c->value_s;
        c->value_s = 0.8 * c->value_s + 0.2 * s;
    } else {
        c->value_s = s;
    }
    if (budget <= 0 || budget >= c->value_s) c->over_budget_since_s = -1;
}

double fg_cost_estimate(FgCost* c, double t, double budget)
{
    if (!(c->value_s > 0)) return 0;
    if (c->probing) {
        if (t - c->pause_start_s < c->pause_s) return c->value_s;
        c->probing = 0;
        c->over_budget_since_s = t;
    }
    if (budget > 0 && c->value_s > budget) {
        if (c->over_budget_since_s < 0) {
            c->over_budget_since_s = t;
            return c->value_s;
        }
        if (t - c->over_budget_since_s >= c->pause_s) {
            c->pauses++;
            c->probing = 1;
            c->over_budget_since_s = c->pause_start_s = t;
            return 0;   // fg_plan then generates at most one frame, which is measured again
        }
        return c->value_s;
    }
    c->over_budget_since_s = -1;
    return c->value_s;
}

//---- ceiling ----------------------------------------------------------------------------------------
void fg_ceiling_init(FgCeiling* c, int32_t max, double period)
{
    *c = FgCeiling{max, max, -1e30, period};
}

void fg_ceiling_trip(FgCeiling* c, int32_t n, double t)
{
    if (n <= 0) return;
    const int32_t lower = (n > 2 ? n : 2) - 1;
    if (lower < c->current) c->current = lower;
    c->last_raise_s = t;
}

int32_t fg_ceiling_get(FgCeiling* c, double t)
{
    if (c->current < c->maximum) {
        if (c->last_raise_s < -1e29) {
            c->last_raise_s = t;
        } else if (c->period_s > 0) {
            while (c->current < c->maximum && t - c->last_raise_s >= c->period_s) {
                c->current++;
                c->last_raise_s += c->period_s;
            }
        }
    }
    return c->current;
}

//---- pacing -----------------------------------------------------------------------------------------
int fg_pace_note(FgPace* p, double t, double period, double tolerance)
{
    if (!(period > 0)) return 0;
    if (!p->started) {
        p->started = 1;
        p->next_s = t + period;
        return 0;
    }
    const int late = t > p->next_s + tolerance;
    if (late || t < p->next_s - period)
        p->next_s = t + period;   // restart from this boundary
    else
        p->next_s += period;
    return late;
}
