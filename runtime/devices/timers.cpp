// timers.cpp - the root counters: register access, event-to-event advance,
// the next-interrupt horizon, and the snapshot section.
//
// A counter reaches events only at its target and at its wrap past 0xFFFF, so
// an advance by k ticks walks from one of those to the next (never tick by
// tick) and costs one loop pass per event. Prescaled sources keep the guest
// cycles that did not make a whole tick in a per-counter remainder, which the
// horizon query subtracts, so a counter's interrupt is served on the exact
// cycle it falls due.
#include "devices/timers.h"

#include <cstdio>

#include "devices/psx_video_timing.h"
#include "pst_bytes.h"
#include "psx_counter.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

// Developer diagnostics event ring: kind 9 a mode write, kind 10 a counter
// interrupt; the source byte is 24 + counter. The result is ignored.

namespace {

struct RootCounter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;    // toggle-mode phase, 0/1
};

}  // namespace

static RootCounter s_timers[3];
static uint32_t    s_timer_frac[3];                       // prescaler remainders, guest cycles
static constexpr uint32_t k_timer_irq[3] = {4, 5, 6};    // interrupt line of each counter

uint64_t g_timer_irq_fired[3];

static void raise_irq(uint32_t line, uint32_t detail) { psx_irq_raise(line, detail); }
static void note_event(int32_t kind, int32_t source, int32_t value) { event_ring_record_aux(kind, source, value); }

void timers_init(void)
{
    for (int n = 0; n < 3; n++) {
        s_timers[n] = RootCounter{};
        s_timer_frac[n] = 0;
    }
}

//---- registers --------------------------------------------------------------------------

uint32_t timers_read(uint32_t address)
{
    const uint32_t off = (address & 0x1FFFFFFFu) - TIMERS_BASE;
    if (off >= 0x30) return 0;
    RootCounter& t = s_timers[off >> 4];
    switch (off & 0xF) {
    case 0x0: return t.count;
    case 0x4: {
        const uint32_t mode = t.mode;
        t.mode &= ~(TIMER_MODE_REACHED_TGT | TIMER_MODE_REACHED_WRAP);
        return mode;
    }
    case 0x8: return t.target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value)
{
    const uint32_t off = (address & 0x1FFFFFFFu) - TIMERS_BASE;
    if (off >= 0x30) return;
    const uint32_t n = off >> 4;
    RootCounter& t = s_timers[n];
    switch (off & 0xF) {
    case 0x0: t.count = static_cast<uint16_t>(value); break;
    case 0x4:
        t.mode = (value & 0x3FFu) | TIMER_MODE_IRQ_IDLE;
        t.count = 0;
        t.toggle = 0;
        s_timer_frac[n] = 0;
        note_event(9, static_cast<int32_t>(24 + n), t.target);
        break;
    case 0x8: t.target = static_cast<uint16_t>(value); break;
    default: break;
    }
}

//---- events -----------------------------------------------------------------------------

static void timer_fire_irq(uint32_t n)
{
    RootCounter& t = s_timers[n];
    psx_counter_add(g_timer_irq_fired[n], uint64_t{1});
    if (t.mode & TIMER_MODE_TOGGLE) {
        // Every second event raises the line, starting with the first after a mode write.
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~TIMER_MODE_IRQ_IDLE;
            raise_irq(k_timer_irq[n], n);
        } else {
            t.mode |= TIMER_MODE_IRQ_IDLE;
        }
    } else {
        t.mode &= ~TIMER_MODE_IRQ_IDLE;
        raise_irq(k_timer_irq[n], n);
        t.mode |= TIMER_MODE_IRQ_IDLE;
    }
    if (!(t.mode & TIMER_MODE_REPEAT)) t.mode &= ~(TIMER_MODE_IRQ_TGT | TIMER_MODE_IRQ_WRAP);
    note_event(10, static_cast<int32_t>(24 + n), t.count);
}

// Ticks from the count to the target; a count standing on its target needs a
// full 0x10000 ticks to reach it again.
static uint32_t ticks_to_target(const RootCounter& t)
{
    const uint32_t dt = (static_cast<uint32_t>(t.target) - t.count) & 0xFFFFu;
    return dt == 0 ? 0x10000u : dt;
}

static inline void timer_advance_counts(uint32_t n, uint64_t k)
{
    RootCounter& t = s_timers[n];
    if (k < ticks_to_target(t) && k < 0x10000u - t.count) {   // short of both: only the count moves
        t.count = static_cast<uint16_t>(t.count + k);
        return;
    }
    while (k > 0) {
        const uint32_t c = t.count;
        const uint32_t dt = ticks_to_target(t);
        const uint32_t dw = 0x10000u - c;
        uint64_t step = k;
        if (step > dt) step = dt;
        if (step > dw) step = dw;
        t.count = static_cast<uint16_t>(c + step);
        k -= step;
        if (step == dt) {
            t.mode |= TIMER_MODE_REACHED_TGT;
            if (t.mode & TIMER_MODE_IRQ_TGT) timer_fire_irq(n);
            if (t.mode & TIMER_MODE_RESET_TGT) t.count = 0;
        }
        if (step == dw) {
            t.mode |= TIMER_MODE_REACHED_WRAP;
            if (t.mode & TIMER_MODE_IRQ_WRAP) timer_fire_irq(n);
        }
    }
}

// Folds cycles into a prescaled counter's remainder and returns whole ticks.
static uint64_t prescale(uint32_t n, uint32_t cycles, uint32_t divisor)
{
    const uint64_t r = static_cast<uint64_t>(cycles) + s_timer_frac[n];
    s_timer_frac[n] = static_cast<uint32_t>(r % divisor);
    return r / divisor;
}

static uint32_t hblank_divisor(void) { return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u; }

void timers_advance(uint32_t cycles)
{
    if (cycles == 0) return;
    timer_advance_counts(0, (s_timers[0].mode & TIMER_MODE_CLK01) ? prescale(0, cycles, TIMER_DOT_CLOCK_CYCLES)
                                                                  : cycles);
    timer_advance_counts(1, (s_timers[1].mode & TIMER_MODE_CLK01) ? prescale(1, cycles, hblank_divisor())
                                                                  : cycles);
    timer_advance_counts(2, (s_timers[2].mode & TIMER_MODE_CLK2) ? prescale(2, cycles, TIMER_SYSCLK8_CYCLES)
                                                                 : cycles);
}

uint32_t timers_cycles_to_irq(uint32_t imask)
{
    uint64_t best = 0xFFFFFFFFu;
    if (((s_timers[0].mode | s_timers[1].mode | s_timers[2].mode) & (TIMER_MODE_IRQ_TGT | TIMER_MODE_IRQ_WRAP)) == 0)
        return static_cast<uint32_t>(best);   // no counter raises its line
    for (uint32_t n = 0; n < 3; n++) {
        if (!(imask & (1u << k_timer_irq[n]))) continue;
        const RootCounter& t = s_timers[n];
        if (!(t.mode & (TIMER_MODE_IRQ_TGT | TIMER_MODE_IRQ_WRAP))) continue;
        const uint32_t dt = ticks_to_target(t);
        const uint32_t dw = 0x10000u - t.count;
        uint64_t ticks;
        if (t.mode & TIMER_MODE_IRQ_TGT)
            ticks = ((t.mode & TIMER_MODE_IRQ_WRAP) && dt >= dw) ? dw : dt;
        else
            ticks = dw;
        uint64_t mult = 1;
        if (n == 0 && (t.mode & TIMER_MODE_CLK01)) mult = TIMER_DOT_CLOCK_CYCLES;
        if (n == 1 && (t.mode & TIMER_MODE_CLK01)) mult = hblank_divisor();
        if (n == 2 && (t.mode & TIMER_MODE_CLK2)) mult = TIMER_SYSCLK8_CYCLES;
        uint64_t cycles = ticks * mult;
        cycles = cycles > s_timer_frac[n] ? cycles - s_timer_frac[n] : 0;
        if (cycles < best) best = cycles;
    }
    return static_cast<uint32_t>(best);
}

// Guest cycles per tick of counter n's source, as timers_advance steps it.
static uint64_t tick_cycles(uint32_t n)
{
    const RootCounter& t = s_timers[n];
    if (n == 0 && (t.mode & TIMER_MODE_CLK01)) return TIMER_DOT_CLOCK_CYCLES;
    if (n == 1 && (t.mode & TIMER_MODE_CLK01)) return hblank_divisor();
    if (n == 2 && (t.mode & TIMER_MODE_CLK2)) return TIMER_SYSCLK8_CYCLES;
    return 1;
}

// The count moves at every tick of its source; the mode word changes when
// the count reaches its target or wraps (and a read of it clears the reached
// bits, so it is stable only while they are clear); the target only by guest
// writes.
uint64_t timers_read_stable_until(uint32_t address, uint64_t synced)
{
    const uint32_t off = (address & 0x1FFFFFFFu) - TIMERS_BASE;
    if (off >= 0x30) return 0;
    const uint32_t n = off >> 4;
    const RootCounter& t = s_timers[n];
    const uint64_t mult = tick_cycles(n);
    switch (off & 0xF) {
    case 0x0: return mult > 1 ? synced + (mult - s_timer_frac[n]) : 0;
    case 0x4: {
        if (t.mode & (TIMER_MODE_REACHED_TGT | TIMER_MODE_REACHED_WRAP)) return 0;
        const uint32_t dt = ticks_to_target(t), dw = 0x10000u - t.count;
        const uint64_t cycles = static_cast<uint64_t>(dt < dw ? dt : dw) * mult;
        return synced + (cycles > s_timer_frac[n] ? cycles - s_timer_frac[n] : 0);
    }
    default: return UINT64_MAX;   // the target, and the word that reads 0
    }
}

//---- whole-frame stepping (no caller in this build) --------------------------------------

static void timer_single_tick(uint32_t n)
{
    RootCounter& t = s_timers[n];
    const uint32_t old = t.count;
    t.count = static_cast<uint16_t>(old + 1);
    if (t.count == t.target) {
        t.mode |= TIMER_MODE_REACHED_TGT;
        if (t.mode & TIMER_MODE_IRQ_TGT) timer_fire_irq(n);
        if (t.mode & TIMER_MODE_RESET_TGT) t.count = 0;
    }
    if (old == 0xFFFFu) {
        t.mode |= TIMER_MODE_REACHED_WRAP;
        if (t.mode & TIMER_MODE_IRQ_WRAP) timer_fire_irq(n);
    }
}

static void timer_single_ticks(uint32_t n, uint64_t k)
{
    for (uint64_t i = 0; i < k; i++) timer_single_tick(n);
}

void timers_tick(uint32_t cycles)
{
    if (!(s_timers[0].mode & TIMER_MODE_CLK01)) timer_single_ticks(0, cycles);
    timer_single_ticks(1, (s_timers[1].mode & TIMER_MODE_CLK01) ? g_psx_lines_per_frame : cycles);
    timer_single_ticks(2, (s_timers[2].mode & TIMER_MODE_CLK2) ? (cycles >> 3) : cycles);
}

//---- snapshot and debug -------------------------------------------------------------------

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3])
{
    for (int n = 0; n < 3; n++) {
        counts[n] = s_timers[n].count;
        modes[n] = s_timers[n].mode;
        targets[n] = s_timers[n].target;
        toggles[n] = s_timers[n].toggle;
        remainders[n] = s_timer_frac[n];
    }
}

void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3])
{
    for (int n = 0; n < 3; n++) {
        s_timers[n].count = counts[n];
        s_timers[n].mode = modes[n];
        s_timers[n].target = targets[n];
        s_timers[n].toggle = toggles[n];
        s_timer_frac[n] = remainders[n];
    }
}

int timers_snapshot_write(uint8_t* dst)
{
    if (!dst) return 0;
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rems[3];
    timers_get_snapshot(counts, modes, targets, toggles, rems);
    PstWriter w = pst_writer(dst, PSX_TIMERS_SNAPSHOT_BYTES);
    int ok = 1;
    for (int n = 0; n < 3; n++) ok &= pst_w_u16(&w, counts[n]);
    for (int n = 0; n < 3; n++) ok &= pst_w_u32(&w, modes[n]);
    for (int n = 0; n < 3; n++) ok &= pst_w_u16(&w, targets[n]);
    for (int n = 0; n < 3; n++) ok &= pst_w_u32(&w, toggles[n]);
    for (int n = 0; n < 3; n++) ok &= pst_w_u32(&w, rems[n]);
    return ok;
}

namespace {
struct TimersStage {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rems[3];
};
}  // namespace

// The mode bits a counter can hold: the ten written ones, the interrupt line
// and the two "reached" flags.
static constexpr uint32_t TIMER_MODE_BITS = 0x1FFFu;

// What each counter's prescaler divides by: a remainder is always below it
// (the hblank source takes the longer of the two standards' lines).
static constexpr uint32_t TIMER_LONGEST_LINE_CYCLES =
    PSX_PAL_CYCLES_PER_LINE > PSX_NTSC_CYCLES_PER_LINE ? PSX_PAL_CYCLES_PER_LINE : PSX_NTSC_CYCLES_PER_LINE;
static constexpr uint32_t k_remainder_limit[3] = {TIMER_DOT_CLOCK_CYCLES, TIMER_LONGEST_LINE_CYCLES,
                                                  TIMER_SYSCLK8_CYCLES};

static int timers_parse(const uint8_t* src, uint32_t size, TimersStage* s, char* err, size_t err_cap)
{
    const auto refuse = [err, err_cap](const char* what, uint32_t n, uint32_t v, uint32_t limit) {
        if (err != nullptr && err_cap > 0) std::snprintf(err, err_cap, what, n, v, limit);
        return 0;
    };
    if (!src || size != PSX_TIMERS_SNAPSHOT_BYTES) {
        if (err != nullptr && err_cap > 0)
            std::snprintf(err, err_cap, "length %u, want %u", size, PSX_TIMERS_SNAPSHOT_BYTES);
        return 0;
    }
    PstReader r = pst_reader(src, size);
    for (int n = 0; n < 3; n++) pst_r_u16(&r, &s->counts[n]);
    for (int n = 0; n < 3; n++) pst_r_u32(&r, &s->modes[n]);
    for (int n = 0; n < 3; n++) pst_r_u16(&r, &s->targets[n]);
    for (int n = 0; n < 3; n++) pst_r_u32(&r, &s->toggles[n]);
    for (int n = 0; n < 3; n++) pst_r_u32(&r, &s->rems[n]);
    for (uint32_t n = 0; n < 3; n++) {
        if (s->modes[n] & ~TIMER_MODE_BITS)
            return refuse("counter %u mode 0x%X, want bits of 0x%X only", n, s->modes[n], TIMER_MODE_BITS);
        if (s->toggles[n] > 1) return refuse("counter %u toggle phase %u, want 0..%u", n, s->toggles[n], 1);
        // A remainder is guest cycles short of one tick: one at or past a
        // whole tick makes the next advance count ticks that never passed.
        if (s->rems[n] >= k_remainder_limit[n])
            return refuse("counter %u prescaler remainder %u cycles, want below %u", n, s->rems[n],
                          k_remainder_limit[n]);
    }
    return 1;
}

int timers_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap)
{
    TimersStage s;
    return timers_parse(src, size, &s, err, err_cap);
}

int timers_snapshot_read(const uint8_t* src, uint32_t size)
{
    TimersStage s;
    if (!timers_parse(src, size, &s, nullptr, 0)) return 0;
    timers_set_snapshot(s.counts, s.modes, s.targets, s.toggles, s.rems);
    return 1;
}

void timers_get_debug(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired)
{
    if (n > 2) return;
    if (count) *count = psx_counter_read(s_timers[n].count);
    if (target) *target = psx_counter_read(s_timers[n].target);
    if (mode) *mode = psx_counter_read(s_timers[n].mode);
    if (fired) *fired = psx_counter_read(g_timer_irq_fired[n]);
}
