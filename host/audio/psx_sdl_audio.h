// psx_sdl_audio.h - the host's one audio stream on the default playback
// device (SDL3).
//
// One stream at a time. In pull mode the stream asks for data on SDL's device
// thread and psx_sdl3_audio_feed fills it from the host's callback; in push
// mode (no callback) the emulation thread queues PCM with psx_sdl_audio_queue.
// Every function but the open takes the device id first and ignores it,
// acting on the single stream; without a stream each does nothing (or gives
// its failure value). Emulation thread, except psx_sdl3_audio_feed.
#pragma once
#include <cstdint>
#include "psx_host_frame.h"

struct SDL_AudioStream;

// The host's pull function: fill `bytes` bytes of the buffer with PCM.
typedef void (*PsxAudioCallback)(void* userdata, uint8_t* buffer, int bytes);

/// The request and the answer of psx_sdl_audio_open.
struct PsxAudioSpec {
    int32_t          freq;       // frames per second
    uint16_t         format;     // SDL audio format code (0x8010 = signed 16-bit little-endian)
    uint8_t          channels;   // channels per frame
    uint16_t         samples;    // requested block length in frames; echoed, not used
    PsxAudioCallback callback;   // the pull function; null selects push mode
    void*            userdata;   // passed to the callback
};

inline constexpr uint16_t PSX_AUDIO_S16LE = 0x8010;
inline constexpr int PSX_AUDIO_FEED_PIECE_BYTES = 16384;   // largest piece the feed asks the callback for

// Opens the default playback device's stream for the request, paused. Refuses
// a null request and a second open. Returns the device id, 0 on failure; the
// answer (when given) gets the request's rate, format and channels, samples
// echoed and every other field zero.
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
int      psx_sdl_audio_resume(uint32_t dev);                 // 0 on success, -1 on failure or without a stream
void     psx_sdl_audio_set_paused(uint32_t dev, int paused);
uint32_t psx_sdl_audio_queued_size(uint32_t dev);             // bytes queued (0 when negative or no stream)
int      psx_sdl_audio_queue(uint32_t dev, const void* data, uint32_t bytes);   // 0 on success, -1 otherwise
void     psx_sdl_audio_lock(uint32_t dev);                    // the stream's lock: the device
void     psx_sdl_audio_unlock(uint32_t dev);                  // callback runs under it too

// The stream's data request (device thread): fills `additional` bytes in
// pieces of at most 16 KiB through the stored callback, stopping early when
// the stream refuses data or the callback is gone.
void psx_sdl3_audio_feed(void* userdata, SDL_AudioStream* stream, int additional, int total);
