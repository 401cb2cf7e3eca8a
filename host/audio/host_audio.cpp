// host_audio.cpp - console audio to the host's playback device (see host_audio.h).
//
// Design notes
//  (1) Two threads. The device thread runs sdl_drc_callback -> rab_pull with
//      the stream's lock held by SDL; the emulation thread takes that lock
//      only around one rab_push of at most SDL_AUDIO_PUMP_FRAMES frames. The
//      callback allocates nothing and blocks on nothing else.
//  (2) The buffer is initialised after the stream opened (paused) and before
//      it is resumed, and freed only after the stream was destroyed, so the
//      callback never sees a half-built or freed buffer; s_drc_ready is
//      atomic because the callback reads it.
//  (3) The SPU's output ring never backs up: every pump, on every path, takes
//      or drops everything beyond SDL_AUDIO_PUMP_FRAMES frames.
//  (4) The mid-frame pump runs at every SPU sample event, about 44,100 times
//      a second of guest time. It catches the SPU up every time (the SPU's
//      interrupt keeps its guest time), but takes the stream lock only once
//      SDL_AUDIO_MIDFRAME_MIN_FRAMES frames wait, or when a vblank has passed
//      since the last hand-over, so the guest's cost per second of audio
//      stays that of the vblank pump.
//  (5) Movie skip states (sdl_audio_update):
//        normal (gate 0) --skipping frame--> muted (gate 1, fade-out of what was pending)
//        muted --8 frames without a skip--> normal with a 1,764-frame fade-in
//        normal --turbo, sink allowed--> sink (gate 2) --turbo ends--> normal with a fade-in
//      A skipping frame during the sink goes to muted.
//  (6) The buffer plays nothing until it first holds its target, so while it
//      fills, the device drains none of it. Frames the guest is behind the
//      pacer's grid at that moment (the first frames of a session are often
//      slow) would be caught up at once and land on top of the target, and
//      the rate trim, at most 0.5 %, would need many seconds to work that
//      excess off, playing sharp all the while. So when a hand-over first
//      finds the buffer playing, the pacer gives up the frames it is behind
//      rather than catching them up; later lateness is caught up as usual
//      (the device drained the buffer meanwhile, so catching up refills it).
// Sections: state, mode and gate, transfer, the pump, the mid-frame pump,
// the frame update, session, statistics.
#include "audio/host_audio.h"

#include <SDL3/SDL_init.h>

#include <cstring>

#include "audio/psx_sdl_audio.h"
#include "audio/rab.h"
#include "devices/audio_trace.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "frame/host_frame.h"
#include "psx_host_frame.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "startup/host_env.h"
#include "startup/host_terminate.h"

static constexpr auto kRelaxed = std::memory_order_relaxed;

//---- state -----------------------------------------------------------------------------------------
uint32_t sdl_audio_device;
int32_t  g_audio_host_rate = 44100;
int32_t  sdl_audio_fadein_left;
int32_t  g_audio_cycle_resync;
int32_t  g_audio_unmute_resync;
uint64_t g_legacy_underruns;
std::atomic<int32_t>  g_turbo_audio_sink_enabled{0};
std::atomic<int32_t>  g_turbo_audio_sink_active{0};
std::atomic<uint64_t> g_turbo_audio_sink_frames{0};

// Movie-skip switches (start-up copies them from the title configuration).
int32_t  g_auto_skip_fmv;
uint32_t g_fmv_skip_total_table;       // guest address of the per-movie 16-bit totals, 0 = none
uint32_t g_fmv_skip_movie_id;          // guest address of the current movie's index byte
uint32_t g_fmv_skip_end_total = 3;     // the total written to end a movie
int32_t  g_fmv_skip_no_xa;             // MDEC activity without XA counts as a movie
int32_t  g_fmv_skip_no_xa_hold = 4;    // frames such a movie is held as playing

static RabState          s_drc;                 // the rate-adaptive buffer
static std::atomic<bool> s_drc_ready{false};    // see (2)
static int16_t           sdl_audio_buf[2 * SDL_AUDIO_PUMP_FRAMES];   // SPU ring -> device path
static int32_t           s_audio_gate;          // 0 normal, 1 muted, 2 sink

struct PumpState {
    int32_t  had_audio;          // push mode: at least one block was queued
    uint64_t prev_underruns;     // pull mode: the buffer's underruns already reported
    uint64_t midframe_vblank;    // g_vblank_raise_count at the last mid-frame hand-over, see (4)
    int32_t  primed_seen;        // pull mode: the buffer was seen playing, see (6)
};
struct UpdateState {
    int32_t muted, hangover, sink_was_active;   // see (5)
};
struct MovieState {
    uint32_t last_mdec;          // MDEC decode count at the previous frame
    int32_t  hold;               // frames the current movie still counts as playing
};
static PumpState   s_pump;
static UpdateState s_update;
static MovieState  s_movie;
static int32_t     s_legacy_mode = -1;          // -1 not read yet, 0 pull, 1 push
static bool        s_sdl_audio_inited;          // this module initialised SDL's audio subsystem
static bool        s_end_hook_registered;

//---- mode and gate -----------------------------------------------------------------------------------
bool audio_legacy_mode(void)
{
    if (s_legacy_mode < 0) s_legacy_mode = host_env_flag("VANDROSEL_AUDIO_LEGACY") ? 1 : 0;
    return s_legacy_mode == 1;
}

int spu_output_suppressed(uint64_t, uint64_t)
{
    return (psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == 1) ? 1 : 0;
}

int32_t sdl_audio_gate(void) { return s_audio_gate; }

//---- transfer ---------------------------------------------------------------------------------------------
// Pops what waits in the SPU ring into sdl_audio_buf, dropping the oldest
// beyond one pump's worth; see (3). `noted` is the fill or queue size the
// RENDER event carries. Returns the frames taken.
static uint32_t take_frames(bool sink, uint32_t noted)
{
    uint32_t n = spu_output_available();
    if (n == 0) return 0;
    if (n > SDL_AUDIO_PUMP_FRAMES) {
        const uint32_t excess = n - SDL_AUDIO_PUMP_FRAMES;
        spu_output_drop(excess);
        if (sink) g_turbo_audio_sink_frames.fetch_add(excess, kRelaxed);
        n = SDL_AUDIO_PUMP_FRAMES;
    }
    audio_trace_event(AUDIO_EV_RENDER, static_cast<int>(n), noted);
    return spu_output_pop(sdl_audio_buf, n);
}

static inline int16_t scale_sample(int16_t s, float gain)
{
    return static_cast<int16_t>(static_cast<float>(s) * gain);   // truncates toward zero
}

void sdl_audio_scale(int16_t* frames, uint32_t n)
{
    if (frames == nullptr || n == 0) return;
    const int32_t f = sdl_audio_fadein_left;
    if (f > 0) {
        const uint32_t m = n < static_cast<uint32_t>(f) ? n : static_cast<uint32_t>(f);
        const float first = static_cast<float>(SDL_AUDIO_FADE_FRAMES - f);
        for (uint32_t i = 0; i < m; i++) {
            const float gain = (first + static_cast<float>(i)) / static_cast<float>(SDL_AUDIO_FADE_FRAMES);
            frames[2 * i] = scale_sample(frames[2 * i], gain);
            frames[2 * i + 1] = scale_sample(frames[2 * i + 1], gain);
        }
        sdl_audio_fadein_left = f - static_cast<int32_t>(m);
    }
    const int32_t v = host_volume_get();
    if (v <= 99) {
        const float gain = static_cast<float>(v < 0 ? 0 : v) / 100.0f;
        for (uint32_t i = 0; i < 2 * n; i++) frames[i] = scale_sample(frames[i], gain);
    }
}

// Hands n frames of sdl_audio_buf to the device: queued in push mode, pushed
// into the buffer under the stream's lock in pull mode.
static void hand_to_device(bool legacy, uint32_t n)
{
    if (n == 0 || sdl_audio_device == 0) return;
    if (legacy) {
        audio_trace_pcm(2, sdl_audio_buf, static_cast<int>(n));
        if (psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4) == 0) s_pump.had_audio = 1;
    } else if (s_drc_ready.load(std::memory_order_acquire)) {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, static_cast<int>(n));
        const bool primed = s_drc.primed != 0;
        psx_sdl_audio_unlock(sdl_audio_device);
        if (primed && !s_pump.primed_seen) {   // see (6)
            s_pump.primed_seen = 1;
            host_frame_pacer_forgive_lateness();
        }
    }
}

void sdl_drc_callback(void*, uint8_t* buffer, int bytes)
{
    if (buffer == nullptr || bytes <= 0) return;
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    const int frames = bytes / 4;
    int16_t* pcm = reinterpret_cast<int16_t*>(buffer);
    rab_pull(&s_drc, pcm, frames);
    if (bytes % 4 != 0) std::memset(buffer + 4 * frames, 0, static_cast<size_t>(bytes % 4));
    audio_trace_pcm(2, pcm, frames);
}

//---- the pump --------------------------------------------------------------------------------------------
// A pause or a state load broke the audio's continuity: what the SPU made
// around the break is dropped and nothing is played by this pump.
static bool resync_if_asked(bool legacy)
{
    if (!g_audio_cycle_resync) return false;
    spu_output_flush();
    g_audio_cycle_resync = 0;
    if (legacy && sdl_audio_device != 0) psx_sdl_audio_clear();
    else g_audio_unmute_resync = 1;
    return true;
}

static void pump_discard(bool legacy, bool sink)
{
    spu_catch_up();
    if (resync_if_asked(legacy)) return;
    const uint64_t before = sink ? g_turbo_audio_sink_frames.load(kRelaxed) : 0;
    const uint32_t n = take_frames(sink, 0);
    if (!sink) return;
    g_turbo_audio_sink_frames.fetch_add(n, kRelaxed);
    const uint64_t dropped = g_turbo_audio_sink_frames.load(kRelaxed) - before;
    if (dropped != 0) audio_trace_event(AUDIO_EV_SINK_DROP, static_cast<int>(dropped), 0);
}

static void pump_push(void)
{
    const uint32_t q = psx_sdl_audio_queued_size(sdl_audio_device);
    if (q == 0 && s_pump.had_audio) {
        g_legacy_underruns++;
        audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
    }
    if (q > SDL_AUDIO_PUSH_QUEUE_LIMIT_BYTES) {
        audio_trace_event(AUDIO_EV_SKIP, static_cast<int>(q), 0);
        spu_catch_up();
        if (resync_if_asked(true)) return;
        take_frames(false, q);   // dropped: the queue is long enough
        return;
    }
    spu_catch_up();
    if (resync_if_asked(true)) return;
    const uint32_t n = take_frames(false, q);
    sdl_audio_scale(sdl_audio_buf, n);
    hand_to_device(true, n);
}

static void pump_pull(void)
{
    if (!s_drc_ready.load(std::memory_order_acquire)) {   // no buffer: taken and discarded
        pump_discard(false, false);
        return;
    }
    const uint64_t u = s_drc.underruns.load(kRelaxed);
    if (g_audio_unmute_resync) {
        s_pump.prev_underruns = u;
        g_audio_unmute_resync = 0;
    } else if (u > s_pump.prev_underruns) {
        audio_trace_event(AUDIO_EV_UNDERRUN, static_cast<int>(u - s_pump.prev_underruns), 1);
        s_pump.prev_underruns = u;
    }
    spu_catch_up();
    if (resync_if_asked(false)) return;
    const uint32_t n = take_frames(false, static_cast<uint32_t>(s_drc.fill_ms.load(kRelaxed)));
    sdl_audio_scale(sdl_audio_buf, n);
    hand_to_device(false, n);
}

void sdl_audio_pump(bool sink)
{
    const bool legacy = audio_legacy_mode();
    if (sink || sdl_audio_device == 0) pump_discard(legacy, sink);
    else if (legacy) pump_push();
    else pump_pull();
}

//---- the mid-frame pump ------------------------------------------------------------------------------------
void sdl_audio_pump_midframe(void)
{
    if (s_audio_gate == 1) return;
    spu_catch_up();   // see (4)
    const uint64_t vblanks = g_vblank_raise_count;
    if (vblanks == s_pump.midframe_vblank && spu_output_available() < SDL_AUDIO_MIDFRAME_MIN_FRAMES) return;
    s_pump.midframe_vblank = vblanks;
    sdl_audio_pump(s_audio_gate == 2);
}

//---- the frame update ------------------------------------------------------------------------------------
// The automatic movie skip's detector: 1 when this frame skips a movie.
static int movie_skip_detect(void)
{
    const uint32_t c = mdec_get_decode_count();
    const bool changed = c != s_movie.last_mdec;
    s_movie.last_mdec = c;
    const bool xa = cdrom_xa_stream_active() != 0;
    if (changed && xa) {
        s_movie.hold = 4;
        return 1;
    }
    if (changed) {
        if (g_fmv_skip_no_xa) {
            s_movie.hold = g_fmv_skip_no_xa_hold;
            return s_movie.hold > 0 ? 1 : 0;
        }
        if (s_movie.hold > 0) s_movie.hold--;
        return 0;
    }
    if (s_movie.hold <= 0) return 0;
    if (--s_movie.hold == 0) return 0;
    return (xa || g_fmv_skip_no_xa) ? 1 : 0;
}

// Ends the movie for the game: its frame total becomes the end total, or
// START is held until the next pad sampling.
static void movie_skip_act(void)
{
    if (g_fmv_skip_total_table != 0) {
        const uint32_t id = psx_read_byte_raw(g_fmv_skip_movie_id) & 0xFF;
        psx_host_write_half(g_fmv_skip_total_table + 2 * id, g_fmv_skip_end_total & 0xFFFF);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);   // START pressed, active low
    }
}

// The first skipping frame: what the SPU has pending fades from the current
// gain to silence, then the gate closes.
static void movie_fade_out(void)
{
    const bool legacy = audio_legacy_mode();
    const int32_t f = sdl_audio_fadein_left > 0 ? sdl_audio_fadein_left : 0;
    sdl_audio_fadein_left = 0;
    int32_t v = host_volume_get();
    v = v < 0 ? 0 : (v > 100 ? 100 : v);
    const float g = (1.0f - static_cast<float>(f) / SDL_AUDIO_FADE_FRAMES) * (static_cast<float>(v) / 100.0f);
    spu_catch_up();
    const uint32_t avail = spu_output_available();
    const uint32_t n = spu_output_pop(sdl_audio_buf, avail < SDL_AUDIO_FADE_FRAMES ? avail : SDL_AUDIO_FADE_FRAMES);
    for (uint32_t i = 0; i < n; i++) {
        const float gain = g * static_cast<float>(n - i) / static_cast<float>(n);
        sdl_audio_buf[2 * i] = scale_sample(sdl_audio_buf[2 * i], gain);
        sdl_audio_buf[2 * i + 1] = scale_sample(sdl_audio_buf[2 * i + 1], gain);
    }
    audio_trace_event(AUDIO_EV_MUTE, static_cast<int>(n), 0);
    hand_to_device(legacy, n);
}

int sdl_audio_update(int turbo, uint64_t frame)
{
    int skip = 0;
    if (g_auto_skip_fmv && !psx_netplay_active() && !psx_selfcheck_resim_active()) {
        skip = movie_skip_detect();
        if (skip) movie_skip_act();
    }
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active()) return skip;
    audio_trace_note_frame(static_cast<int>(frame));

    if (skip) {
        if (!s_update.muted) {
            movie_fade_out();
            s_update.muted = 1;
        }
        s_audio_gate = 1;
        s_update.hangover = SDL_AUDIO_MOVIE_HANGOVER_FRAMES;
        return 1;
    }
    if (s_update.muted) {
        if (s_update.hangover > 0) {   // the gate stays closed
            s_update.hangover--;
            return 0;
        }
        s_update.muted = 0;
        sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
        audio_trace_event(AUDIO_EV_UNMUTE, SDL_AUDIO_FADE_FRAMES, 0);
        g_audio_unmute_resync = 1;
    }
    if (turbo && g_turbo_audio_sink_enabled.load(kRelaxed)) {
        if (!s_update.sink_was_active) {
            audio_trace_event(AUDIO_EV_MUTE, 0, 2);
            s_update.sink_was_active = 1;
        }
        g_turbo_audio_sink_active.store(1, kRelaxed);
        s_audio_gate = 2;
        sdl_audio_pump(true);
        return 0;
    }
    g_turbo_audio_sink_active.store(0, kRelaxed);
    if (s_update.sink_was_active) {
        s_update.sink_was_active = 0;
        sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
        audio_trace_event(AUDIO_EV_UNMUTE, SDL_AUDIO_FADE_FRAMES, 2);
        g_audio_unmute_resync = 1;
    }
    s_audio_gate = 0;
    sdl_audio_pump(false);
    return 0;
}

void sdl_audio_movie_skip_reset(void)
{
    s_movie = MovieState{};
    sdl_audio_fadein_left = 0;
}

//---- session ---------------------------------------------------------------------------------------------
// After the stream is gone: the buffer its callback read is freed.
static void free_buffer(void)
{
    sdl_audio_device = 0;
    if (!s_drc_ready.load(std::memory_order_acquire)) return;
    s_drc_ready.store(false, std::memory_order_release);
    rab_free(&s_drc);
}

static void open_device(int32_t buffer_ms)
{
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return;
    s_sdl_audio_inited = true;
    const bool legacy = audio_legacy_mode();
    PsxAudioSpec want{};
    want.freq = 44100;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.samples = 1024;
    want.callback = legacy ? nullptr : sdl_drc_callback;
    PsxAudioSpec have{};
    sdl_audio_device = psx_sdl_audio_open(&want, &have);
    if (sdl_audio_device == 0) return;
    if (!legacy) {
        RabConfig cfg{};
        cfg.channels = 2;
        cfg.in_rate = 44100.0;
        cfg.out_rate = have.freq;
        cfg.taps = 32;
        cfg.phases = 512;
        cfg.target_ms = buffer_ms;
        cfg.min_ring_ms = 280.0;
        cfg.kp = 0.02;
        cfg.ki = 0.0;
        cfg.max_trim = 0.005;
        cfg.smooth_ms = 75.0;
        cfg.slew_pct_per_s = 0.75;
        cfg.deadband_ms = 1.0;
        if (rab_init(&s_drc, &cfg) == RAB_OK) s_drc_ready.store(true, std::memory_order_release);   // see (2)
    }
    g_audio_host_rate = have.freq;
    audio_trace_set_tap_rate(2, have.freq);
    psx_sdl_audio_resume(sdl_audio_device);
}

void sdl_audio_session_open(bool headless, int32_t buffer_ms)
{
    audio_trace_init();
    s_pump = PumpState{};
    s_pump.midframe_vblank = ~0ull;   // the first mid-frame pump always hands over
    if (!s_end_hook_registered) s_end_hook_registered = host_end_register(HOST_END_AUDIO, free_buffer) != 0;
    if (!headless && sdl_audio_device == 0) open_device(buffer_ms);
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
}

void sdl_audio_session_close(void)
{
    psx_sdl_audio_clear();
    psx_sdl_audio_close();
    free_buffer();
    if (s_sdl_audio_inited) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s_sdl_audio_inited = false;
    }
}

//---- statistics --------------------------------------------------------------------------------------------
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* trim,
                        int* legacy, int* host_rate)
{
    const bool push = audio_legacy_mode();
    if (legacy != nullptr) *legacy = push ? 1 : 0;
    if (host_rate != nullptr) *host_rate = g_audio_host_rate;
    if (!push && s_drc_ready.load(std::memory_order_acquire)) {
        if (fill_ms != nullptr) *fill_ms = s_drc.fill_ms.load(kRelaxed);
        if (target_ms != nullptr) *target_ms = s_drc.target_ms.load(kRelaxed);
        if (underruns != nullptr) *underruns = s_drc.underruns.load(kRelaxed);
        if (overflows != nullptr) *overflows = s_drc.overflows.load(kRelaxed);
        if (trim != nullptr) *trim = s_drc.trim_out.load(kRelaxed);
        return 1;
    }
    const bool open = sdl_audio_device != 0;
    if (fill_ms != nullptr) *fill_ms = open ? psx_sdl_audio_queued_size(sdl_audio_device) / 176400.0 * 1000.0 : 0.0;
    if (target_ms != nullptr) *target_ms = 0.0;
    if (underruns != nullptr) *underruns = g_legacy_underruns;
    if (overflows != nullptr) *overflows = 0;
    if (trim != nullptr) *trim = 0.0;
    return open ? 1 : 0;
}

const RabState* sdl_audio_drc(void) { return s_drc_ready.load(std::memory_order_acquire) ? &s_drc : nullptr; }

void sdl_audio_reset(void)
{
    free_buffer();
    g_audio_host_rate = 44100;
    sdl_audio_fadein_left = 0;
    g_audio_cycle_resync = g_audio_unmute_resync = 0;
    g_legacy_underruns = 0;
    g_turbo_audio_sink_enabled.store(0, kRelaxed);
    g_turbo_audio_sink_active.store(0, kRelaxed);
    g_turbo_audio_sink_frames.store(0, kRelaxed);
    s_audio_gate = 0;
    s_pump = PumpState{};
    s_update = UpdateState{};
    s_movie = MovieState{};
    s_legacy_mode = -1;
}
