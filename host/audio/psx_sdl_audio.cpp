// psx_sdl_audio.cpp - the host's one audio stream on the default playback
// device (see psx_sdl_audio.h).
//
// Design notes
//  (1) The stored callback and userdata are written before the stream exists
//      and cleared only after SDL_DestroyAudioStream returned, which unbinds
//      the stream from its device: the device thread never sees them change.
//  (2) SDL holds the stream's lock while its data request runs, so whatever
//      the callback touches is serialised against psx_sdl_audio_lock.
//  (3) The feed's buffer lives on the device thread's stack: the request path
//      allocates nothing.
#include "audio/psx_sdl_audio.h"

#include <SDL3/SDL_audio.h>

#include <cstring>

//---- state ----------------------------------------------------------------------------------------
static SDL_AudioStream* s_audio_stream;    // the one open stream, or null
static PsxAudioCallback s_audio_callback;  // see (1)
static void*            s_audio_userdata;

//---- device thread ---------------------------------------------------------------------------------
void psx_sdl3_audio_feed(void*, SDL_AudioStream* stream, int additional, int)
{
    alignas(16) uint8_t piece[PSX_AUDIO_FEED_PIECE_BYTES];   // see (3)
    while (additional > 0) {
        const PsxAudioCallback cb = s_audio_callback;
        if (cb == nullptr) break;
        const int n = additional < PSX_AUDIO_FEED_PIECE_BYTES ? additional : PSX_AUDIO_FEED_PIECE_BYTES;
        cb(s_audio_userdata, piece, n);
        if (!SDL_PutAudioStreamData(stream, piece, n)) break;
        additional -= n;
    }
}

//---- emulation thread ----------------------------------------------------------------------------------
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have)
{
    if (want == nullptr || s_audio_stream != nullptr) return 0;
    s_audio_callback = want->callback;
    s_audio_userdata = want->userdata;
    SDL_AudioSpec spec;
    spec.format = static_cast<SDL_AudioFormat>(want->format);
    spec.channels = want->channels;
    spec.freq = want->freq;
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                                        want->callback != nullptr ? psx_sdl3_audio_feed : nullptr,
                                                        nullptr);
    const SDL_AudioDeviceID dev = stream != nullptr ? SDL_GetAudioStreamDevice(stream) : 0;
    if (dev == 0) {
        if (stream != nullptr) SDL_DestroyAudioStream(stream);
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_audio_stream = stream;
    if (have != nullptr) {
        *have = PsxAudioSpec{};
        have->freq = want->freq;
        have->format = want->format;
        have->channels = want->channels;
        have->samples = want->samples;
    }
    return dev;
}

int psx_sdl_audio_resume(uint32_t)
{
    if (s_audio_stream == nullptr) return -1;
    return SDL_ResumeAudioStreamDevice(s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int paused)
{
    if (s_audio_stream == nullptr) return;
    if (paused != 0) SDL_PauseAudioStreamDevice(s_audio_stream);
    else SDL_ResumeAudioStreamDevice(s_audio_stream);
}

void psx_sdl_audio_close(void)
{
    if (s_audio_stream == nullptr) return;
    SDL_DestroyAudioStream(s_audio_stream);
    s_audio_stream = nullptr;
    s_audio_callback = nullptr;   // see (1)
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void)
{
    if (s_audio_stream != nullptr) SDL_ClearAudioStream(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(uint32_t)
{
    if (s_audio_stream == nullptr) return 0;
    const int q = SDL_GetAudioStreamQueued(s_audio_stream);
    return q > 0 ? static_cast<uint32_t>(q) : 0;
}

int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes)
{
    if (s_audio_stream == nullptr || data == nullptr || bytes > 0x7FFFFFFFu) return -1;
    return SDL_PutAudioStreamData(s_audio_stream, data, static_cast<int>(bytes)) ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t)
{
    if (s_audio_stream != nullptr) SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t)
{
    if (s_audio_stream != nullptr) SDL_UnlockAudioStream(s_audio_stream);
}
