// audio_trace.h - always-on record of the audio path for diagnosing crackles
// and silences: four PCM taps (frame, non-zero, audible and peak counts at
// fixed points of the chain) and one ring of timestamped audio events.
//
// Taps: 0 "spu_out" the SPU's final output, 1 "cd_in" CD audio pushed into the
// SPU, 2 "host" what the host hands to its device, 3 the SPU's dry voice sum.
// Nothing allocates and nothing in the emulation depends on what is recorded.
// Emulation thread only.
#pragma once
#include <cstdint>

enum : uint32_t {
    AUDIO_TRACE_TAPS   = 4,
    AUDIO_TRACE_EVENTS = 1u << 19,   // 524,288 records
};

// Event kinds (the debug server prints the names in audio_trace_kind_name).
enum : uint32_t {
    AUDIO_EV_REG = 1, AUDIO_EV_RENDER = 2, AUDIO_EV_SKIP = 3, AUDIO_EV_UNDERRUN = 4,
    AUDIO_EV_MUTE = 5, AUDIO_EV_UNMUTE = 6, AUDIO_EV_CD_PUSH = 7, AUDIO_EV_DMA = 8,
    AUDIO_EV_XA_ZERO = 9, AUDIO_EV_SINK_DROP = 10, AUDIO_EV_DMA_FROM_SPU = 11,
};

struct PsxAudioTraceEvent {
    uint64_t seq;
    uint64_t smp;      // tap 0's frame count when recorded
    uint32_t frame;    // the last noted host frame
    uint16_t kind;
    uint16_t zero;
    uint32_t a;
    uint32_t b;
};

struct PsxAudioTraceStats {
    uint64_t frames[AUDIO_TRACE_TAPS];
    uint64_t nonzero[AUDIO_TRACE_TAPS];
    uint64_t audible[AUDIO_TRACE_TAPS];
    int32_t  peak[AUDIO_TRACE_TAPS];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_hiwater, queue_lowater;   // low water 0 while no pump call was seen
    uint64_t mutes, unmutes, events_total;
};

void        audio_trace_init(void);                       // tap rates are kept
void        audio_trace_set_tap_rate(uint32_t tap, int rate);   // 0 ignored
int         audio_trace_tap_rate(uint32_t tap);           // 44,100 for a tap above 3
void        audio_trace_note_frame(int frame);
void        audio_trace_pcm(uint32_t tap, const int16_t* frames, int count);   // interleaved stereo
void        audio_trace_event(uint32_t kind, int a, uint32_t b);
void        audio_trace_get_stats(PsxAudioTraceStats* out);   // null ignored
uint64_t    audio_trace_tap_total(uint32_t tap);
uint64_t    audio_trace_events_total(void);
uint32_t    audio_trace_events_get(PsxAudioTraceEvent* dst, uint32_t count);   // newest, oldest first
const char* audio_trace_kind_name(uint32_t kind);         // "?" for kinds without a name
// Writing a tap as a WAV file is not available in this build: always -1.
int         audio_trace_dump_wav(uint32_t tap, const char* path, uint32_t max_frames);
