// rab.cpp - the rate-adaptive audio buffer (see rab.h).
//
// Design notes
//  (1) Positions count input frames since init. write_pos is the next frame
//      to be written; read_pos is where the next output frame is taken, as a
//      fraction. Frame n lives in ring slot n mod cap, so the ring never moves
//      data, and the fill is simply write_pos - read_pos.
//  (2) An output frame at read_pos = base + f (0 <= f < 1) is the dot product
//      of filter row trunc(f x phases) with the taps input frames
//      base - half + 1 .. base + half. It can be made only once frame
//      base + half is written, i.e. write_pos > base + half.
//  (3) Every row of the table is normalised to unity gain at DC, so a
//      constant input comes out at its own level whatever the phase, and a
//      full-scale -32768 comes out as -32768.
//  (4) The push keeps write_pos - read_pos below cap - 1 by giving up the
//      oldest frame (read_pos += 1) for every frame that would reach it.
//  (5) The controller works on the relative fill error (fill - target) /
//      target, smoothed with a first-order filter; the trim it asks for is
//      clamped to +-max_trim and then slewed, so the pitch never moves by more
//      than slew_pct_per_s percent per second of pulled audio.
//  (6) The statistics and target_ms are relaxed atomics: they are written
//      here under the caller's lock and read by other threads without it.
// Sections: configuration, init and free, push, pull, statistics.
#include "audio/rab.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static constexpr auto kRelaxed = std::memory_order_relaxed;
static constexpr double kPi = 3.14159265358979323846;
static constexpr double kFadeSeconds = 0.003;   // starved and resumed audio ramps over 3 ms

//---- configuration ----------------------------------------------------------------------------
void rab_config_defaults(RabConfig* cfg)
{
    if (cfg == nullptr) return;
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180.0;
    cfg->min_ring_ms = 280.0;
    cfg->kp = 0.02;
    cfg->ki = 0.0;
    cfg->max_trim = 0.005;
    cfg->smooth_ms = 75.0;
    cfg->slew_pct_per_s = 0.75;
    cfg->deadband_ms = 1.0;
}

//---- init and free -----------------------------------------------------------------------------
// Every field back to zero (the atomics cannot be cleared with memset).
static void rab_zero(RabState* s)
{
    s->cfg = RabConfig{};
    s->half = 0;
    s->table = nullptr;
    s->ring = nullptr;
    s->cap = 0;
    s->write_pos = 0;
    s->read_pos = s->step = s->err_smooth = s->trim = s->integ = s->gain = 0.0;
    s->primed = 0;
    s->last_l = s->last_r = 0.0f;
    s->target_ms.store(0.0, kRelaxed);
    s->frames_pushed.store(0, kRelaxed);
    s->frames_pulled.store(0, kRelaxed);
    s->underruns.store(0, kRelaxed);
    s->overflows.store(0, kRelaxed);
    s->fill_ms.store(0.0, kRelaxed);
    s->trim_out.store(0.0, kRelaxed);
}

// Blackman-windowed sinc at fc, one row per phase; see (3).
static void build_table(float* table, int32_t taps, int32_t phases, int32_t half, double fc)
{
    for (int32_t p = 0; p < phases; p++) {
        float* row = table + static_cast<size_t>(p) * static_cast<size_t>(taps);
        double sum = 0.0;
        for (int32_t k = 0; k < taps; k++) {
            const double x = static_cast<double>(k + 1 - half) - static_cast<double>(p) / phases;
            const double u = x / half;
            double w = 0.0;
            if (u > -1.0 && u < 1.0)
                w = 0.42 - 0.5 * std::cos(kPi * (u + 1.0)) + 0.08 * std::cos(2.0 * kPi * (u + 1.0));
            const double y = fc * x;
            const double h = (y > -1e-9 && y < 1e-9) ? fc : fc * std::sin(kPi * y) / (kPi * y);
            const double c = w * h;
            row[k] = static_cast<float>(c);
            sum += c;
        }
        if (sum > 1e-12) {
            const float inv = static_cast<float>(1.0 / sum);
            for (int32_t k = 0; k < taps; k++) row[k] *= inv;
        }
    }
}

// count x each bytes, or 0 above RAB_MAX_BLOCK_BYTES: a table or ring that
// large is refused as not allocatable rather than asked of the allocator
// (the host's are 64 KiB and 97 KiB).
static constexpr uint64_t RAB_MAX_BLOCK_BYTES = 1ull << 30;
static size_t block_bytes(uint64_t count, uint64_t each)
{
    if (count == 0 || count > RAB_MAX_BLOCK_BYTES / each) return 0;
    return static_cast<size_t>(count * each);
}

int rab_init(RabState* state, const RabConfig* cfg)
{
    if (state == nullptr || cfg == nullptr) return RAB_ERR_NULL;
    if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
    if (cfg->taps < 4 || (cfg->taps & 1) != 0) return RAB_ERR_TAPS;
    if (cfg->phases < 16) return RAB_ERR_PHASES;
    if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0)) return RAB_ERR_RATE;   // NaN is refused too

    rab_zero(state);
    state->cfg = *cfg;
    state->half = cfg->taps / 2;
    state->target_ms.store(cfg->target_ms, kRelaxed);

    const size_t table_bytes =
        block_bytes(static_cast<uint64_t>(cfg->phases) * static_cast<uint64_t>(cfg->taps), sizeof(float));
    state->table = table_bytes != 0 ? static_cast<float*>(std::malloc(table_bytes)) : nullptr;
    if (state->table == nullptr) return RAB_ERR_TABLE;
    const double fc = cfg->in_rate <= cfg->out_rate ? 0.92 : 0.92 * cfg->out_rate / cfg->in_rate;
    build_table(state->table, cfg->taps, cfg->phases, state->half, fc);

    // cap = trunc(max(target + 40, min_ring) ms of input) + taps + 2. A length
    // that is not a finite, non-negative number of frames cannot be allocated.
    const double ring_ms = cfg->target_ms + 40.0 > cfg->min_ring_ms ? cfg->target_ms + 40.0 : cfg->min_ring_ms;
    const double body = std::trunc(ring_ms * cfg->in_rate / 1000.0);
    size_t ring_bytes = 0;
    if (body >= 0.0 && body < static_cast<double>(RAB_MAX_BLOCK_BYTES)) {
        state->cap = static_cast<int64_t>(body) + cfg->taps + 2;
        ring_bytes = block_bytes(static_cast<uint64_t>(state->cap) * static_cast<uint64_t>(cfg->channels),
                                 sizeof(float));
    }
    state->ring = ring_bytes != 0 ? static_cast<float*>(std::calloc(1, ring_bytes)) : nullptr;
    if (state->ring == nullptr) {
        std::free(state->table);
        state->table = nullptr;
        state->cap = 0;
        return RAB_ERR_RING;
    }
    state->read_pos = state->half - 1;
    state->step = cfg->in_rate / cfg->out_rate;
    return RAB_OK;
}

void rab_free(RabState* state)
{
    if (state == nullptr) return;
    std::free(state->table);
    std::free(state->ring);
    state->table = nullptr;
    state->ring = nullptr;
}

//---- push -------------------------------------------------------------------------------------
void rab_push(RabState* s, const int16_t* pcm, int frames)
{
    if (s == nullptr || s->ring == nullptr || pcm == nullptr || frames <= 0) return;
    const int32_t ch = s->cfg.channels;
    const uint64_t cap = static_cast<uint64_t>(s->cap);
    const double limit = static_cast<double>(cap - 1);
    constexpr float kScale = 1.0f / 32768.0f;   // -32768 becomes exactly -1.0
    uint64_t n = s->write_pos;
    uint64_t slot = n % cap;
    uint64_t dropped = 0;
    for (int i = 0; i < frames; i++, n++) {
        if (static_cast<double>(n) - s->read_pos >= limit) {   // see (4)
            s->read_pos += 1.0;
            dropped++;
        }
        float* dst = s->ring + slot * static_cast<uint64_t>(ch);
        const int16_t* src = pcm + static_cast<size_t>(i) * static_cast<size_t>(ch);
        dst[0] = src[0] * kScale;
        if (ch == 2) dst[1] = src[1] * kScale;
        if (++slot == cap) slot = 0;
    }
    s->write_pos = n;
    if (dropped != 0) s->overflows.store(s->overflows.load(kRelaxed) + dropped, kRelaxed);
    s->frames_pushed.store(s->frames_pushed.load(kRelaxed) + static_cast<uint64_t>(frames), kRelaxed);
}

//---- pull -------------------------------------------------------------------------------------
static inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One output sample: the value at the fade gain, saturated, rounded half to even.
static inline int16_t to_pcm(float value, double gain)
{
    const double v = static_cast<double>(value) * gain * 32768.0;
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(std::lrint(v < -32768.0 ? -32768.0 : v));
}

// The controller step for a block of frames; sets step from the new trim. See (5).
static void rab_control(RabState* s, int frames, double fill_ms)
{
    const RabConfig& c = s->cfg;
    const double target = s->target_ms.load(kRelaxed);
    double dt_ms = frames * 1000.0 / c.out_rate;
    dt_ms = dt_ms < 0.1 ? 0.1 : (dt_ms > 100.0 ? 100.0 : dt_ms);
    const double dt_s = dt_ms / 1000.0;

    const bool in_band = fill_ms > target - c.deadband_ms && fill_ms < target + c.deadband_ms;
    const double err = in_band ? 0.0 : (fill_ms - target) / target;
    s->err_smooth += dt_ms / (c.smooth_ms + dt_ms) * (err - s->err_smooth);

    const double raw = c.kp * s->err_smooth + s->integ;
    const bool inside = raw >= -c.max_trim && raw <= c.max_trim;
    if (inside || (raw > c.max_trim && s->err_smooth < 0.0) || (raw < -c.max_trim && s->err_smooth > 0.0))
        s->integ = clampd(s->integ + c.ki * dt_s * s->err_smooth, -c.max_trim, c.max_trim);
    const double want = clampd(raw, -c.max_trim, c.max_trim);

    const double max_move = c.slew_pct_per_s / 100.0 * dt_s;
    s->trim += clampd(want - s->trim, -max_move, max_move);
    s->trim_out.store(s->trim, kRelaxed);
    s->step = (c.in_rate / c.out_rate) * (1.0 + s->trim);
}

// The filter over the taps frames from ring slot `first` on; see (2). The
// sums run oldest tap first in single precision.
static inline void filter_frame(const RabState* s, const float* row, uint64_t first, float* l, float* r)
{
    const int32_t taps = s->cfg.taps;
    const uint64_t cap = static_cast<uint64_t>(s->cap);
    const uint64_t run = cap - first < static_cast<uint64_t>(taps) ? cap - first : static_cast<uint64_t>(taps);
    float acc_l = 0.0f, acc_r = 0.0f;
    if (s->cfg.channels == 2) {
        const float* in = s->ring + first * 2;
        for (uint64_t k = 0; k < run; k++) {
            acc_l += row[k] * in[2 * k];
            acc_r += row[k] * in[2 * k + 1];
        }
        for (uint64_t k = run; k < static_cast<uint64_t>(taps); k++) {   // wrapped past the ring's end
            acc_l += row[k] * s->ring[2 * (k - run)];
            acc_r += row[k] * s->ring[2 * (k - run) + 1];
        }
    } else {
        const float* in = s->ring + first;
        for (uint64_t k = 0; k < run; k++) acc_l += row[k] * in[k];
        for (uint64_t k = run; k < static_cast<uint64_t>(taps); k++) acc_l += row[k] * s->ring[k - run];
    }
    *l = acc_l;
    *r = acc_r;
}

int rab_pull(RabState* s, int16_t* out, int frames)
{
    if (s == nullptr || out == nullptr || frames <= 0) return 0;
    const int32_t ch = s->cfg.channels;
    if (s->table == nullptr || s->ring == nullptr) {   // not initialised: silence
        std::memset(out, 0, static_cast<size_t>(frames) * static_cast<size_t>(ch == 1 ? 1 : 2) * sizeof(int16_t));
        return frames;
    }

    const double f = static_cast<double>(s->write_pos) - s->read_pos;
    const double fill_ms = (f > 0.0 ? f : 0.0) * 1000.0 / s->cfg.in_rate;
    s->fill_ms.store(fill_ms, kRelaxed);
    if (!s->primed && fill_ms >= s->target_ms.load(kRelaxed)) s->primed = 1;
    rab_control(s, frames, fill_ms);

    const double inc = 1.0 / (s->cfg.out_rate * kFadeSeconds);
    const bool primed = s->primed != 0;   // read once for the whole block
    const int32_t half = s->half;
    const int32_t phases = s->cfg.phases;
    const uint64_t cap = static_cast<uint64_t>(s->cap);
    uint64_t starved_count = 0;
    for (int i = 0; i < frames; i++) {
        const double base_d = std::floor(s->read_pos);
        const int64_t base = static_cast<int64_t>(base_d);
        const int64_t d = base - half;
        const bool ready = primed && static_cast<int64_t>(s->write_pos) > base + half;
        if (ready && d >= -1) {
            int32_t ph = static_cast<int32_t>((s->read_pos - base_d) * phases);
            if (ph > phases - 1) ph = phases - 1;
            const float* row = s->table + static_cast<size_t>(ph) * static_cast<size_t>(s->cfg.taps);
            filter_frame(s, row, static_cast<uint64_t>(d + 1) % cap, &s->last_l, &s->last_r);
            if (ch == 1) s->last_r = 0.0f;
            s->read_pos += s->step;
            s->gain = s->gain + inc > 1.0 ? 1.0 : s->gain + inc;
        } else {
            // Starved: hold the last frame and fade; the read position waits
            // for input. A window before frame 0 is not counted as starved.
            if (!ready && primed) starved_count++;
            s->gain = s->gain - inc < 0.0 ? 0.0 : s->gain - inc;
        }
        if (ch == 2) {
            out[2 * i] = to_pcm(s->last_l, s->gain);
            out[2 * i + 1] = to_pcm(s->last_r, s->gain);
        } else {
            out[i] = to_pcm(s->last_l, s->gain);
        }
    }
    if (starved_count != 0) s->underruns.store(s->underruns.load(kRelaxed) + starved_count, kRelaxed);
    s->frames_pulled.store(s->frames_pulled.load(kRelaxed) + static_cast<uint64_t>(frames), kRelaxed);
    return frames;
}

//---- statistics ----------------------------------------------------------------------------------
double rab_fill_ms(const RabState* s)
{
    if (s == nullptr || !(s->cfg.in_rate > 0.0)) return 0.0;
    const double f = static_cast<double>(s->write_pos) - s->read_pos;
    return (f > 0.0 ? f : 0.0) * 1000.0 / s->cfg.in_rate;
}

void rab_get_stats(const RabState* s, RabStats* out)
{
    if (s == nullptr || out == nullptr) return;
    out->frames_pushed = s->frames_pushed.load(kRelaxed);
    out->frames_pulled = s->frames_pulled.load(kRelaxed);
    out->underruns = s->underruns.load(kRelaxed);
    out->overflows = s->overflows.load(kRelaxed);
    out->fill_ms = s->fill_ms.load(kRelaxed);
    out->trim = s->trim_out.load(kRelaxed);
}
