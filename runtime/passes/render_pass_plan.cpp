// render_pass_plan.cpp - pass planning, the pass cost model, guest-write
// routing during a pass and the VRAM journal of writes outside the pass.
//
// Design notes
//  (1) Nothing here keeps state: the renderer and the memory bus own the
//      records and pass them in. Only the journal allocates, and its buffers
//      stay allocated between passes (they only grow).
//  (2) Every function refuses null or invalid input with its neutral result
//      (0, -1 or the model unchanged) and writes nothing it did not validate.
//  (3) A store during a pass lands in the RAM or scratchpad image, goes to a
//      device that the pass may drive (GP0, the display-area and IRQ GP1
//      commands, the interrupt registers, DMA 2 and 6 with DPCR/DICR), or is
//      dropped and counted by its device class.
// Sections: planning, selection, generations, cost model, store routing,
// VRAM policy and journal.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_passes.h"

//---- planning ---------------------------------------------------------------------------------------
static constexpr uint32_t RP_MAX_COLLECTED = 64;

static bool rp_finite(double v) { return std::isfinite(v); }

// Rounds a phase to 16-bit fixed point, so 0.5 becomes 32768. The clamp keeps the result within
// 1..65535, which means a phase can become neither 0 nor a full span of 65536.
static int32_t rp_q16(double t)
{
    const double q = std::floor(65536.0 * t + 0.5);
    if (q < 1) return 1;
    if (q > 65535) return 65535;
    return static_cast<int32_t>(q);
}

// Presents strictly inside the span, as phases (1/64 <= t < 1), at most 64.
static uint32_t rp_collect(const RenderPassPlanInput* in, double* t_out)
{
    // Requires a positive span and interval and finite inputs; render_pass_plan_phases checks them
    // first. t_out must hold RP_MAX_COLLECTED entries.
    const double end = in->frame_start + in->frame_span;
    double present = in->first_present;
    // Jumps in whole intervals to the first present after the frame start. With a start of 100, a
    // first present of 90 and an interval of 4, floor(10 / 4) + 1 = 3 steps lead to 102. A present
    // exactly on the start moves on by one interval.
    if (present <= in->frame_start)
        present += (std::floor((in->frame_start - present) / in->present_interval) + 1) * in->present_interval;
    if (!(present < end)) return 0;
    uint32_t n = 0;
    for (;;) {
        const double t = (present - in->frame_start) / in->frame_span;
        present += in->present_interval;
        // Rounding in the division can reach 1 even though the present lies before the end, so the
        // range is tested again on the phase itself.
        if (t >= 1) break;
        if (t >= 1.0 / 64) t_out[n++] = t;
        if (!(present < end) || n == RP_MAX_COLLECTED) break;
    }
    return n;
}

// Turns the presents inside one frame span into at most max_phases Q16 phases, cut down to what
// the budget pays for. Returns how many were written, while wanted receives the count before any
// cut, so a caller can tell how many were given up.
int32_t render_pass_plan_phases(const RenderPassPlanInput* in, int32_t* phases, uint32_t* wanted)
{
    if (wanted) *wanted = 0;
    if (in == nullptr || phases == nullptr || in->max_phases == 0) return 0;
    // The negated comparisons also reject NaN, which a plain <= 0 test would let through.
    // Infinities are caught by the finite checks that follow.
    if (!(in->frame_span > 0) || !(in->present_interval > 0)) return 0;
    if (!rp_finite(in->first_present) || !rp_finite(in->present_interval) || !rp_finite(in->frame_start) ||
        !rp_finite(in->frame_span))
        return 0;
    double t[RP_MAX_COLLECTED];
    const uint32_t n = rp_collect(in, t);
    if (n == 0) return 0;
    if (wanted) *wanted = n;
    const uint32_t cap = n < RENDER_PASS_MAX_PHASES ? n : RENDER_PASS_MAX_PHASES;
    uint32_t k = in->max_phases < cap ? in->max_phases : cap;
    // A negative budget means no limit. Otherwise the budget buys whole passes only: 10 at a cost
    // of 3 allows three, and a budget below one pass cost allows none.
    if (in->budget >= 0) {
        if (in->pass_cost > 0) {
            const double fit = std::floor(in->budget / in->pass_cost);
            if (!(fit >= 0)) k = 0;
            else if (fit < k) k = static_cast<uint32_t>(fit);
        } else {
            k = (in->budget > 0 && k > 0) ? 1 : 0;   // no estimate yet: one pass to measure
        }
    }
    if (k == 0) return 0;
    // Every collected present fits, so each keeps its exact phase and no spreading is needed.
    if (k == n) {
        for (uint32_t i = 0; i < n; i++) phases[i] = rp_q16(t[i]);
        return static_cast<int32_t>(n);
    }
    int32_t written = 0;
    int64_t prev = -1;
    for (uint32_t i = 0; i < k; i++) {
        // Takes the middle of each of k equal slices, so the kept phases spread over the whole
        // frame and don't bunch at its start. With n = 5 and k = 2 the positions are 1.25 and
        // 3.75, which picks entries 1 and 3.
        int64_t index = static_cast<int64_t>((i + 0.5) * n / k);
        if (index >= n) index = n - 1;
        if (index == prev) continue;
        prev = index;
        phases[written++] = rp_q16(t[index]);
    }
    return written;
}

//---- selection --------------------------------------------------------------------------------------
static int32_t rp_bracket(const uint32_t* p, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                          float* blend)
{
    // Finds the two phases around x, which is a fraction of the span, and the blend weight of the
    // upper one. Phases are expected in ascending order. On refusal the outputs stay untouched;
    // null output pointers are accepted.
    if (p == nullptr || count == 0 || std::isnan(x)) return 0;
    uint32_t lo, hi;
    float f_out = 0;
    const double pos = x * 65536.0;
    // Before the first phase nothing lies below to blend from, so the first one is used alone.
    // Past the last phase the same happens with the last one.
    if (pos <= p[0]) {
        lo = hi = 0;
    } else {
        uint32_t i = 0;
        while (i + 1 < count && pos >= p[i + 1]) i++;
        if (i + 1 >= count) {
            lo = hi = count - 1;
        } else {
            const double a = p[i], b = p[i + 1];
            if (a < b) {
                // With phases 16384, 32768 and 49152 and x = 0.625, pos is 40960, so i is 1 and f
                // is 8192 / 16384 = 0.5.
                const double f = (pos - a) / (b - a);
                // Within 1/256 of either end the nearer phase is used alone with blend 0, so lower
                // == upper tells the caller that there is nothing to mix.
                if (f <= 1.0 / 256) lo = hi = i;
                else if (f >= 255.0 / 256) lo = hi = i + 1;
                else {
                    lo = i;
                    hi = i + 1;
                    f_out = static_cast<float>(f);
                }
            } else {
                lo = hi = i;
            }
        }
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
    if (blend) *blend = f_out;
    return 1;
}

int32_t render_pass_select(const uint32_t* phases, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                           float* blend)
{
    return rp_bracket(phases, count, x, lower, upper, blend);
}

int32_t render_pass_gen_select(const uint32_t* phases, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                               float* blend)
{
    // Positions more than four spans along are refused. NaN passes this comparison but is rejected
    // in rp_bracket.
    if (x > 4) return 0;
    return rp_bracket(phases, count, x, lower, upper, blend);
}

int32_t render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double x, int32_t hold, uint32_t* lower,
                                    uint32_t* upper, float* blend)
{
    if (x > 4) return 0;
    uint32_t lo = 0, hi = 0;
    float f = 0;
    if (!rp_bracket(phases, count, x, &lo, &hi, &f)) return 0;
    // Hold shows the lower phase unblended. The snapping in rp_bracket has already happened, so an
    // x within 1/256 of the upper phase holds that upper phase.
    if (hold) {
        hi = lo;
        f = 0;
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
    if (blend) *blend = f;
    return 1;
}

//---- generations ------------------------------------------------------------------------------------
static uint32_t rp_slots(uint32_t count) { return count < 32 ? count : 32; }

// Smallest stamp among the valid slots, the lowest index on a tie, or -1 when no slot is valid.
// Only 32 slots can be considered because the mask has 32 bits.
int32_t render_pass_generation_oldest(uint32_t valid_mask, const uint64_t* stamps, uint32_t count)
{
    if (stamps == nullptr) return -1;
    int32_t best = -1;
    for (uint32_t i = 0; i < rp_slots(count); i++)
        if ((valid_mask >> i) & 1)
            if (best < 0 || stamps[i] < stamps[best]) best = static_cast<int32_t>(i);
    return best;
}

// Chooses the slot to overwrite, but never current. A free slot wins; otherwise the oldest stamp
// does. With current 1, mask 0b111 and stamps 5, 9, 3 the answer is 2. A single slot that is also
// current gives -1.
int32_t render_pass_generation_write(int32_t current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count)
{
    if (stamps == nullptr || count == 0) return -1;
    const uint32_t n = rp_slots(count);
    for (uint32_t i = 0; i < n; i++)
        if (static_cast<int32_t>(i) != current && !((valid_mask >> i) & 1)) return static_cast<int32_t>(i);
    int32_t best = -1;
    for (uint32_t i = 0; i < n; i++)
        if (static_cast<int32_t>(i) != current && (best < 0 || stamps[i] < stamps[best]))
            best = static_cast<int32_t>(i);
    return best;
}

// Elements 2 to 4 must be equal in either mode. Elements 0 and 1 form the place: normally it must
// be equal, with invert it must differ in at least one of the two.
int32_t render_pass_gen_flip_matches(int32_t invert, const uint32_t gen[5], const uint32_t cur[5])
{
    if (gen == nullptr || cur == nullptr) return 0;
    if (gen[2] != cur[2] || gen[3] != cur[3] || gen[4] != cur[4]) return 0;
    const bool same_place = gen[0] == cur[0] && gen[1] == cur[1];
    return (invert ? !same_place : same_place) ? 1 : 0;
}

int32_t render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint32_t cycles_per_frame)
{
    // The first test keeps the unsigned subtraction from wrapping when the pair is stamped later
    // than now. The 24ull makes the product 64-bit; an age of exactly 24 frames still counts as
    // fresh.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24ull * cycles_per_frame ? 1 : 0;
}

//---- cost model -------------------------------------------------------------------------------------
static bool rp_sample_ok(double v) { return std::isfinite(v) && v >= 0; }

// Moves a quarter of the way to the sample: 4 and 8 give 5. Without a positive old value the
// sample is taken whole, so the average doesn't have to climb from zero.
double render_pass_ema(double old_value, double sample)
{
    if (!rp_sample_ok(sample)) return old_value;
    return old_value > 0 ? 0.75 * old_value + 0.25 * sample : sample;
}

// The middle value ignores a single outlier: 2, 9, 3 gives 3, where a mean would give almost 5.
static double rp_median3(const double* s)
{
    const double a = s[0], b = s[1], c = s[2];
    if ((a <= b && b <= c) || (c <= b && b <= a)) return b;
    if ((b <= a && a <= c) || (c <= a && a <= b)) return a;
    return c;
}

// A re-warm that found no cheaper cost backs off: 30 -> 60 -> ... -> 960.
static void rp_rewarm_settle(RenderPassCostModel* m)
{
    // No previous estimate means this was the first warm-up, so there is nothing to compare and
    // the period stays as it is.
    if (!(m->previous_estimate > 0)) return;
    // Only a drop of at least a quarter counts as cheaper. It sets the period to 0, which
    // render_pass_cost_note_plan reads as the default 30.
    if (m->estimate <= 0.75 * m->previous_estimate) m->rewarm_period = 0;
    else if (m->rewarm_period == 0) m->rewarm_period = 60;
    else if (m->rewarm_period >= 480) m->rewarm_period = 960;
    else m->rewarm_period *= 2;
    m->previous_estimate = 0;
}

// The first three accepted samples are collected and their median becomes the estimate; later ones
// are averaged in. Invalid samples change nothing, not even the counters.
RenderPassCostModel* render_pass_cost_add(RenderPassCostModel* model, double sample, int32_t warmup)
{
    if (model == nullptr || !rp_sample_ok(sample)) return model;
    // Skips at most eight warm-up samples in a row. The ninth is accepted even if still marked as
    // warm-up, so a model that sees nothing else still gets an estimate.
    if (warmup && model->warmup_skips < 8) {
        model->warmup_skips++;
        return model;
    }
    model->warmup_skips = 0;
    // An accepted sample restarts the plan count, so a re-warm needs a full period of plans during
    // which no sample was accepted.
    model->plans_since = 0;
    if (model->sample_count >= 3) {
        model->estimate = model->estimate > 0 ? 0.75 * model->estimate + 0.25 * sample : sample;
        // Saturates instead of wrapping: a wrap to 0 would silently throw the model back into its
        // collecting phase.
        if (model->sample_count < 0xFFFFFFFFu) model->sample_count++;
        return model;
    }
    model->samples[model->sample_count++] = sample;
    if (model->sample_count == 3) {
        // The estimate must be set before settling, because rp_rewarm_settle compares it with the
        // one saved at the start of the re-warm.
        model->estimate = rp_median3(model->samples);
        rp_rewarm_settle(model);
    }
    return model;
}

double render_pass_cost_estimate(const RenderPassCostModel* model)
{
    // Fewer than three samples report 0, the value render_pass_plan_phases treats as no estimate,
    // so a re-warm also hides the old figure until it is complete.
    return model != nullptr && model->sample_count > 2 ? model->estimate : 0;
}

// Called once per plan; returns 1 when it starts a re-warm. A cost that was measured too high
// could keep passes from being planned and thus from being measured again, and dropping the
// samples after a period breaks that loop.
int32_t render_pass_cost_note_plan(RenderPassCostModel* model)
{
    if (model == nullptr || model->sample_count <= 2) return 0;
    model->plans_since++;
    const uint32_t period = model->rewarm_period ? model->rewarm_period : 30;
    if (model->plans_since < period) return 0;
    model->previous_estimate = model->estimate;
    model->sample_count = 0;
    model->warmup_skips = 0;
    model->plans_since = 0;
    return 1;
}

double render_pass_budget(double spare, double base, double cap, double fraction)
{
    // A zero, negative or NaN cap or fraction gives no budget. Negative spare or base time counts
    // as 0 and the fraction is limited to 1: spare 6, base 2, fraction 0.5 and cap 5 give 4.
    if (!(cap > 0) || !(fraction > 0)) return 0;
    const double sum = (std::fmax(spare, 0) + std::fmax(base, 0)) * std::fmin(fraction, 1);
    return std::fmin(cap, sum);
}

//---- store routing ----------------------------------------------------------------------------------
enum : int32_t {
    // The classes from 0 up name the device whose store was dropped. RP_PASSED is negative so that
    // it can't collide with one of them.
    RP_CLASS_SPU = 0,
    RP_CLASS_CD = 1,
    RP_CLASS_TIMER = 2,
    RP_CLASS_DMA = 3,
    RP_CLASS_GPU = 4,
    RP_CLASS_OTHER = 5,
    RP_PASSED = -1,
};

static bool rp_in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Little-endian, never past the end of the image.
static void rp_put(uint8_t* image, uint32_t size, uint32_t offset, uint32_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width && offset + i < size; i++) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Device registers (phys); see (3).
static int32_t rp_device_class(uint32_t phys, uint32_t value, uint32_t width)
{
    // Only full-word stores reach the GPU ports. Narrower ones fall through to the GPU class below
    // and are dropped.
    if (phys == 0x1F801810 && width == 4) return RP_PASSED;                    // GP0
    if (phys == 0x1F801814 && width == 4) {                                    // GP1
        const uint32_t cmd = value >> 24;
        // The command sits in the top byte. Only 0x04 and 0x10 pass; any other GP1 command is
        // dropped as a GPU store.
        if (cmd == 0x04 || cmd == 0x10) return RP_PASSED;
    }
    if (rp_in(phys, 0x1F801810, 0x1F801817)) return RP_CLASS_GPU;
    if (rp_in(phys, 0x1F801070, 0x1F801077)) return RP_PASSED;                 // I_STAT, I_MASK
    // The channels that pass must be tested before the general DMA range below, which contains
    // them and would otherwise drop them.
    if (rp_in(phys, 0x1F8010A0, 0x1F8010AF)) return RP_PASSED;                 // DMA 2 (GPU)
    if (rp_in(phys, 0x1F8010E0, 0x1F8010F7)) return RP_PASSED;                 // DMA 6, DPCR, DICR
    if (rp_in(phys, 0x1F801080, 0x1F8010FF)) return RP_CLASS_DMA;
    if (rp_in(phys, 0x1F801C00, 0x1F801FFF)) return RP_CLASS_SPU;
    if (rp_in(phys, 0x1F801800, 0x1F801803)) return RP_CLASS_CD;
    if (rp_in(phys, 0x1F801100, 0x1F80112F)) return RP_CLASS_TIMER;
    return RP_CLASS_OTHER;
}

int32_t render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width)
{
    // Removing the segment bits gives the cached and uncached mirrors the same class: 0x9F801810
    // and 0xBF801810 both become 0x1F801810.
    return rp_device_class(address & 0x1FFFFFFF, value, width);
}

// Returns RP_PASSED when the store needs no drop count, otherwise the class to count it under.
// Addresses above 0xBFFFFFFF are refused before masking, since masking could alias them onto RAM
// or a device.
int32_t render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                             uint32_t width)
{
    if (target == nullptr || address > 0xBFFFFFFF) return RP_CLASS_OTHER;
    // With the cache isolated, stores on this CPU go to the cache and not to memory, so nothing is
    // written and the store isn't counted as dropped.
    if (target->cache_isolated) return RP_PASSED;
    if (width != 1 && width != 2 && width != 4) return RP_CLASS_OTHER;
    const uint32_t phys = address & 0x1FFFFFFF;
    if (target->ram != nullptr && target->ram_size != 0) {
        if ((address & 0x1F800000) == 0) {
            // The mask repeats a small image through the low 8 MiB, which needs ram_size to be a
            // power of two. With 2 MiB, address 0x80200010 lands at offset 0x10.
            rp_put(target->ram, target->ram_size, phys & (target->ram_size - 1), value, width);
            return RP_PASSED;
        }
        if (phys < target->ram_size) {   // the extended RAM of the 8 MiB mode
            rp_put(target->ram, target->ram_size, phys, value, width);
            return RP_PASSED;
        }
    }
    if (phys <= 0x1F7FFFFF) return RP_CLASS_OTHER;
    if (phys < 0x1F800000u + target->scratchpad_len) {
        if (target->scratchpad == nullptr) return RP_CLASS_OTHER;
        rp_put(target->scratchpad, target->scratchpad_len, phys - 0x1F800000u, value, width);
        return RP_PASSED;
    }
    if (phys < 0x1F801000 || phys > 0x1F803FFF) return RP_CLASS_OTHER;
    const int32_t cls = rp_device_class(phys, value, width);
    // The device gets the physical address, so the callback needn't handle segments. Dropped
    // classes never reach it.
    if (cls == RP_PASSED && target->io_write) target->io_write(phys, value, static_cast<int32_t>(width));
    return cls;
}

//---- VRAM policy and journal ------------------------------------------------------------------------
static bool rp_inside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t ow, int32_t oh)
{
    // The sums are 64-bit so that large coordinates can't overflow. Touching edges count as
    // inside.
    return x >= ox && y >= oy && static_cast<int64_t>(x) + w <= static_cast<int64_t>(ox) + ow &&
           static_cast<int64_t>(y) + h <= static_cast<int64_t>(oy) + oh;
}

// Clips the rectangle in place and decides about a write to it: 0 means nothing needs saving, 1
// means the returned rectangle should be journaled before the write, and 2 means it can't be
// journaled.
int32_t render_pass_vram_policy(const RenderPassJournal* journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                                int32_t pass_h, int32_t vram_w, int32_t vram_h, int32_t journal_allowed, int32_t* x,
                                int32_t* y, int32_t* w, int32_t* h)
{
    if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return 0;
    int64_t rx = *x, ry = *y, rw = *w, rh = *h;
    if (rw <= 0 || rh <= 0) return 0;
    // Cutting off the part left of VRAM shortens the width by the same amount: x = -8 and w = 20
    // become x = 0 and w = 12.
    if (rx < 0) { rw += rx; rx = 0; }
    if (ry < 0) { rh += ry; ry = 0; }
    if (rx + rw > vram_w) rw = vram_w - rx;
    if (ry + rh > vram_h) rh = vram_h - ry;
    *x = static_cast<int32_t>(rx);
    *y = static_cast<int32_t>(ry);
    *w = rw > 0 ? static_cast<int32_t>(rw) : 0;
    *h = rh > 0 ? static_cast<int32_t>(rh) : 0;
    if (*w == 0 || *h == 0) return 0;
    if (rp_inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h)) return 0;
    if (!journal_allowed || journal == nullptr) return 2;
    const int32_t n = journal->count < RENDER_PASS_JOURNAL_ENTRIES ? journal->count : RENDER_PASS_JOURNAL_ENTRIES;
    // An area already covered by one entry must not be saved again: the earlier copy holds the
    // older contents, which are the ones to restore.
    for (int32_t i = 0; i < n; i++)
        if (rp_inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->width[i], journal->height[i]))
            return 0;
    if (n >= RENDER_PASS_JOURNAL_ENTRIES) return 2;
    // Widening the last entry to all of VRAM makes each later clipped write fall inside it, so the
    // journal can't run out in normal use.
    if (n == RENDER_PASS_JOURNAL_ENTRIES - 1) {   // the last entry covers every later write
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return 1;
}

// Saves a rectangle before it is overwritten and returns its entry index, or -1 with the count
// unchanged. VRAM height isn't known here, so the rectangle must already be clipped, as
// render_pass_vram_policy does.
int32_t render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int32_t stride, int32_t x,
                                int32_t y, int32_t w, int32_t h)
{
    if (journal == nullptr || vram == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0 || stride < x + w) return -1;
    const int32_t i = journal->count;
    if (i < 0 || i >= RENDER_PASS_JOURNAL_ENTRIES) return -1;
    const uint64_t texels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (journal->capacity[i] < texels) {
        // Capacity is counted in texels and grows only when too small. If realloc fails, the old
        // buffer and its capacity remain valid for later use.
        void* grown = std::realloc(journal->texels[i], texels * sizeof(uint16_t));
        if (grown == nullptr) return -1;
        journal->texels[i] = static_cast<uint16_t*>(grown);
        journal->capacity[i] = texels;
    }
    // Rows are packed without gaps, w texels each, while VRAM rows are stride apart. The rollback
    // relies on the same layout.
    for (int32_t r = 0; r < h; r++)
        std::memcpy(journal->texels[i] + static_cast<size_t>(r) * w,
                    vram + (static_cast<size_t>(y) + r) * stride + x, static_cast<size_t>(w) * sizeof(uint16_t));
    journal->x[i] = x;
    journal->y[i] = y;
    journal->width[i] = w;
    journal->height[i] = h;
    // The count rises last, so an entry becomes visible to the rollback only once its texels and
    // rectangle are complete.
    journal->count = i + 1;
    return i;
}

// Writes the saved rectangles back and empties the journal but keeps its buffers. With a null vram
// the entries are discarded without being restored.
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int32_t stride)
{
    if (journal == nullptr) return;
    if (vram != nullptr) {
        int32_t n = journal->count < RENDER_PASS_JOURNAL_ENTRIES ? journal->count : RENDER_PASS_JOURNAL_ENTRIES;
        // Runs newest first. Where entries overlap, the later one may have saved texels already
        // changed after the earlier save, so the earliest copy has to be written last. This
        // matters most for the last entry, which can span all of VRAM.
        while (n-- > 0) {
            const int32_t w = journal->width[n], h = journal->height[n];
            if (journal->texels[n] == nullptr || journal->x[n] + w > stride) continue;
            for (int32_t r = 0; r < h; r++)
                std::memcpy(vram + (static_cast<size_t>(journal->y[n]) + r) * stride + journal->x[n],
                            journal->texels[n] + static_cast<size_t>(r) * w, static_cast<size_t>(w) * sizeof(uint16_t));
        }
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal* journal)
{
    if (journal == nullptr) return;
    for (int32_t i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; i++) {
        std::free(journal->texels[i]);
        journal->texels[i] = nullptr;
        // Capacity must be cleared with the pointer, or the next render_pass_journal_add would
        // skip the allocation and copy to null. After this the journal can be used again.
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}
