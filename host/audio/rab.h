// rab.h - the rate-adaptive audio buffer: console audio in at one rate,
// resampled audio out at the device's pace.
//
// The producer (the emulation thread) pushes signed 16-bit frames; the
// consumer (the audio device's thread) pulls exactly as many frames as it
// asks for. A polyphase windowed-sinc filter resamples the input with a step
// ratio that a smoothed proportional-integral controller trims (at most
// max_trim either way) to keep the buffered audio near target_ms. Playback
// starts once the target is first reached; starved stretches fade out over
// 3 ms and back in when input returns; an overflow drops the oldest input.
//
// The buffer has no lock: every rab_push and rab_pull on one state must hold
// one common lock (the host uses its audio stream's). The statistics and
// target_ms are relaxed atomics, so another thread may read them without the
// lock (a slightly stale value is fine there). Nothing here allocates or
// blocks except rab_init.
#pragma once
#include <atomic>
#include <cstdint>

/// What the caller chooses; rab_init checks channels, taps, phases and rates.
struct RabConfig {
    int32_t channels;         // interleaved channels per frame: 1 or 2
    double  in_rate;          // input frames per second, > 0
    double  out_rate;         // output frames per second, > 0
    int32_t taps;             // filter length in input frames, even, >= 4
    int32_t phases;           // sub-frame positions in the filter table, >= 16
    double  target_ms;        // buffered input the controller aims for
    double  min_ring_ms;      // lower bound of the ring length
    double  kp;               // proportional gain on the relative fill error
    double  ki;               // integral gain, per second
    double  max_trim;         // limit of the trim and of the integral term (0.005 = 0.5 %)
    double  smooth_ms;        // time constant of the error smoothing
    double  slew_pct_per_s;   // largest change of the trim, percent per second
    double  deadband_ms;      // half-width of the dead band around the target
};

/// The buffer. Owned by the caller; rab_init zeroes and fills it, and the
/// table and the ring are heap blocks that rab_free releases.
struct RabState {
    RabConfig cfg;            // the record given to rab_init
    int32_t   half;           // taps / 2
    float*    table;          // phases x taps coefficients; row p is sub-frame offset p / phases
    float*    ring;           // cap x channels input samples in [-1, 1)
    int64_t   cap;            // ring length in frames
    uint64_t  write_pos;      // frames written since init; frame n lives in slot n mod cap
    double    read_pos;       // fractional input position of the next output frame
    double    step;           // input frames consumed per output frame
    double    err_smooth;     // smoothed relative fill error
    double    trim;           // current ratio trim (0 = nominal)
    double    integ;          // integral term
    double    gain;           // output fade gain, 0..1
    int32_t   primed;         // set when the fill first reaches the target; never cleared
    float     last_l, last_r; // last output frame, held while starved

    // Read by other threads without the lock: written only under it.
    std::atomic<double>   target_ms;      // the controller's target (cfg.target_ms)
    std::atomic<uint64_t> frames_pushed;
    std::atomic<uint64_t> frames_pulled;
    std::atomic<uint64_t> underruns;      // output frames made without input after priming
    std::atomic<uint64_t> overflows;      // input frames that forced the oldest one out
    std::atomic<double>   fill_ms;        // fill seen at the start of the last rab_pull
    std::atomic<double>   trim_out;       // trim after the last rab_pull
};

/// The statistics, in this order.
struct RabStats {
    uint64_t frames_pushed, frames_pulled, underruns, overflows;
    double   fill_ms, trim;
};

// rab_init results.
enum : int {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,         // a null state or configuration
    RAB_ERR_CHANNELS = 2,     // channels not 1 or 2
    RAB_ERR_TAPS = 3,         // taps below 4 or odd
    RAB_ERR_PHASES = 4,       // phases below 16
    RAB_ERR_RATE = 5,         // a rate not positive
    RAB_ERR_TABLE = 6,        // the filter table could not be allocated (or exceeds 1 GiB)
    RAB_ERR_RING = 7,         // the ring could not be allocated (or exceeds 1 GiB); the table is freed again
};

// 2 channels, both rates 48,000, 32 taps, 512 phases, target 180 ms, ring at
// least 280 ms, kp 0.02, ki 0, max trim 0.005, smoothing 75 ms, slew 0.75 %/s,
// dead band 1 ms.
void   rab_config_defaults(RabConfig* cfg);
// Checks the configuration (codes 1 to 5 leave the state untouched), then
// zeroes the state and builds the table and the ring (codes 6 and 7). A state
// that holds blocks must be freed first.
int    rab_init(RabState* state, const RabConfig* cfg);
// Frees the table and the ring and clears both pointers; null is ignored.
void   rab_free(RabState* state);
// Appends frames interleaved signed 16-bit frames (emulation thread, under the lock).
void   rab_push(RabState* state, const int16_t* pcm, int frames);
// Writes exactly frames interleaved signed 16-bit frames to out and returns
// frames (device thread, under the lock); 0 for a null pointer or a count <= 0.
int    rab_pull(RabState* state, int16_t* out, int frames);
// max(0, write_pos - read_pos) in milliseconds of input.
double rab_fill_ms(const RabState* state);
// The six statistics; a null argument is ignored.
void   rab_get_stats(const RabState* state, RabStats* stats);
