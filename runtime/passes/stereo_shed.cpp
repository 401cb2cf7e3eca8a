// stereo_shed.cpp - the stereo shed policy: skip stereo pairs while they cost
// more than their budget, for a bounded streak, then render a probe pair.
//
// Design notes
//  (1) Normal -> (average above budget) shedding: pairs are skipped until
//      max_streak of them or probe_ms have passed -> probe pair -> normal
//      when the probe fits the budget, else a new streak starts at the probe.
//  (2) Inside the band budget x hysteresis <= average <= budget an episode in
//      progress goes on; below it the episode ends at once.
//  (3) The record belongs to the caller; nothing here reads a clock.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "psx_passes.h"

void stereo_shed_policy_init(StereoShedPolicy* p)
{
    if (p == nullptr) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = 250;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

// A whole-text number; false (with the rejection line) when it does not parse.
static bool shed_env_double(const char* name, double* out)
{
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    if (end == v || *end != '\0') {
        std::fprintf(stderr, "vandrosel runtime: %s=\"%s\" ignored (accepted: a number)\n", name, v);
        return false;
    }
    *out = d;
    return true;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p)
{
    if (p == nullptr) return;
    if (const char* v = std::getenv("PSX_STEREO_SHED")) p->enabled = (v[0] != '\0' && v[0] != '0') ? 1 : 0;
    double d;
    if (shed_env_double("PSX_STEREO_SHED_PROBE_MS", &d)) p->probe_ms = std::isnan(d) || d < 10 ? 10 : d > 5000 ? 5000 : d;
    if (const char* v = std::getenv("PSX_STEREO_SHED_MAX_STREAK")) {
        char* end = nullptr;
        const long long n = std::strtoll(v, &end, 0);   // decimal, 0x hexadecimal, 0 octal
        if (end == v || *end != '\0')
            std::fprintf(stderr, "vandrosel runtime: PSX_STEREO_SHED_MAX_STREAK=\"%s\" ignored (accepted: an integer)\n", v);
        else p->max_streak = n <= 0 ? 1 : n > 240 ? 240 : static_cast<uint32_t>(n);
    }
    if (shed_env_double("PSX_STEREO_SHED_HYSTERESIS", &d)) p->hysteresis = std::isnan(d) || d < 0.5 ? 0.5 : d > 1 ? 1 : d;
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms)
{
    if (p) p->budget_ms = ms > 0 ? ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p)
{
    if (p == nullptr) return;
    p->avg_pair_ms = 0;
    p->shedding = 0;
    p->probing = 0;
    p->streak_sheds = 0;
    p->streak_start_ms = 0;
    p->pairs_noted = 0;
}

int32_t stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms)
{
    if (p == nullptr || !p->enabled) return 0;
    uint32_t count = 0;
    uint64_t elapsed = 0;
    if (p->avg_pair_ms <= p->budget_ms) {
        if (p->avg_pair_ms < p->budget_ms * p->hysteresis) {   // see (2)
            p->shedding = 0;
            p->streak_sheds = 0;
            return 0;
        }
        if (!p->shedding) return 0;
    }
    if (!p->shedding) {
        p->shedding = 1;
        p->streak_start_ms = now_ms;
        p->streak_sheds = 0;
    } else {
        count = p->streak_sheds;
        elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
    }
    if (count < p->max_streak && static_cast<double>(elapsed) < p->probe_ms) {
        p->total_sheds++;
        p->streak_sheds = count + 1;
        return 1;
    }
    p->probing = 1;   // see (1)
    p->streak_sheds = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now_ms, int32_t published)
{
    if (p == nullptr) return;
    const double cost = pair_ms > 0 ? pair_ms : 0;   // NaN counts as 0
    if (p->probing) {
        p->probing = 0;
        p->avg_pair_ms = cost;
        if (cost <= p->budget_ms) {
            p->shedding = 0;
            p->streak_sheds = 0;
        }
    } else {
        p->avg_pair_ms = p->pairs_noted == 0 ? cost : 0.1 * cost + 0.9 * p->avg_pair_ms;
    }
    p->pairs_noted++;
    if (published) {
        p->last_pair_ms = now_ms;
        p->pair_valid = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak_sheds : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms)
{
    if (p == nullptr || !p->shedding || now_ms < p->streak_start_ms) return 0;
    const uint64_t d = now_ms - p->streak_start_ms;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_pair_ms : 0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms)
{
    if (p == nullptr || !p->pair_valid || now_ms < p->last_pair_ms) return 0;
    return now_ms - p->last_pair_ms;
}
