// audio_trace.cpp - the audio path's taps and event ring (see audio_trace.h).
//
// The ring holds the newest AUDIO_TRACE_EVENTS records; a record's slot is its
// sequence number modulo the ring size, so the retrievable range is always
// [max(0, head - size), head). Entries outside that range are never read,
// which is why a reset only rewinds the head.
#include "devices/audio_trace.h"

#include <cstdlib>
#include <cstring>

// Keeps running level counts for the four PCM taps and a shared ring of timestamped events, both
// read back through copying getters. Sample blocks go through audio_trace_pcm into the per-tap
// counters; audio_trace_event stamps each record with tap 0's frame total and the last noted host
// frame, so both must be fed before an event for its stamps to be current. Neither path takes a
// lock.
struct AudioTap {
    uint64_t frames, nonzero, audible;
    int32_t  peak;
};

static AudioTap           s_taps[AUDIO_TRACE_TAPS];
static int                s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};
static PsxAudioTraceEvent* s_events;   // allocated on the first event
static uint64_t           s_event_head;
static uint64_t           s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
static uint32_t           s_queue_hiwater;
// All ones lets the first render event, whatever its depth, become the minimum.
static uint32_t           s_queue_lowater = 0xFFFFFFFFu;   // none yet
static int32_t            s_noted_frame;

void audio_trace_init(void)
{
    std::memset(s_taps, 0, sizeof s_taps);
    s_event_head = 0;
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    // Resetting this to 0 instead would stop any later depth from counting as a new minimum.
    s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(uint32_t tap, int rate)
{
    if (tap < AUDIO_TRACE_TAPS && rate != 0) s_tap_rate[tap] = rate;
}

int audio_trace_tap_rate(uint32_t tap)
{
    return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap] : 44100;
}

void audio_trace_note_frame(int frame) { s_noted_frame = frame; }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int count)
{
    if (tap >= AUDIO_TRACE_TAPS || frames == nullptr || count <= 0) return;
    AudioTap& t = s_taps[tap];
    uint64_t nonzero = 0, audible = 0;
    // Starts from the stored peak, so the result is the loudest sample since the last init, not of
    // this block.
    int32_t peak = t.peak;
    for (int i = 0; i < count; i++) {
        // Widened to 32 bits before the sign flip, so -32768 becomes 32768 instead of overflowing.
        int32_t l = frames[2 * i], r = frames[2 * i + 1];
        if (l < 0) l = -l;
        if (r < 0) r = -r;
        // The louder channel stands for the whole frame, so a frame counts once: l = -300, r = 10
        // gives m = 300, which is non-zero and audible. Exactly 256 is not audible.
        const int32_t m = l > r ? l : r;
        nonzero += m != 0;
        audible += m > 256;
        if (m > peak) peak = m;
    }
    t.nonzero += nonzero;
    t.audible += audible;
    t.peak = peak;
    t.frames += static_cast<uint64_t>(count);
}

void audio_trace_event(uint32_t kind, int a, uint32_t b)
{
    if (s_events == nullptr) {
        s_events = static_cast<PsxAudioTraceEvent*>(std::calloc(AUDIO_TRACE_EVENTS, sizeof(PsxAudioTraceEvent)));
        // On a failed allocation the event leaves no trace, neither in the ring nor in the
        // counters below, and the next event tries again.
        if (s_events == nullptr) return;
    }
    // The mask equals a modulo only while AUDIO_TRACE_EVENTS is a power of two.
    PsxAudioTraceEvent& e = s_events[s_event_head & (AUDIO_TRACE_EVENTS - 1)];
    e.seq = s_event_head;
    e.smp = s_taps[0].frames;
    e.frame = static_cast<uint32_t>(s_noted_frame);
    e.kind = static_cast<uint16_t>(kind);
    e.zero = 0;
    e.a = static_cast<uint32_t>(a);
    e.b = b;
    s_event_head++;
    // These totals outlive the ring's overwriting; kinds without a case are only recorded.
    switch (kind) {
    case AUDIO_EV_RENDER:
        s_pump_calls++;
        // For render events b is the queue depth.
        if (b > s_queue_hiwater) s_queue_hiwater = b;
        if (b < s_queue_lowater) s_queue_lowater = b;
        break;
    case AUDIO_EV_SKIP:     s_pump_skips++; break;
    case AUDIO_EV_UNDERRUN: s_underruns++; break;
    case AUDIO_EV_MUTE:     s_mute_events++; break;
    case AUDIO_EV_UNMUTE:   s_unmute_events++; break;
    default: break;
    }
}

void audio_trace_get_stats(PsxAudioTraceStats* out)
{
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    for (uint32_t i = 0; i < AUDIO_TRACE_TAPS; i++) {
        out->frames[i] = s_taps[i].frames;
        out->nonzero[i] = s_taps[i].nonzero;
        out->audible[i] = s_taps[i].audible;
        out->peak[i] = s_taps[i].peak;
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mutes = s_mute_events;
    out->unmutes = s_unmute_events;
    out->events_total = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap)
{
    return tap < AUDIO_TRACE_TAPS ? s_taps[tap].frames : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(PsxAudioTraceEvent* dst, uint32_t count)
{
    if (dst == nullptr || count == 0 || s_events == nullptr) return 0;
    uint64_t n = count;
    if (n > s_event_head) n = s_event_head;
    if (n > AUDIO_TRACE_EVENTS) n = AUDIO_TRACE_EVENTS;
    const uint64_t first = s_event_head - n;
    // Masking each index lets the copy cross the ring's end: with head 524290 and count 4, first
    // is 524286 and the slots read are 524286, 524287, 0 and 1.
    for (uint64_t i = 0; i < n; i++) dst[i] = s_events[(first + i) & (AUDIO_TRACE_EVENTS - 1)];
    return static_cast<uint32_t>(n);
}

const char* audio_trace_kind_name(uint32_t kind)
{
    // Indexed by the AUDIO_EV_ value, so the order must follow that enum.
    static const char* const k_names[] = {"?", "REG", "RENDER", "SKIP", "UNDERRUN", "MUTE",
                                          "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

int audio_trace_dump_wav(uint32_t, const char*, uint32_t) { return -1; }
