// host_audio.h - console audio to the host's playback device.
//
// Takes the SPU's mixed output (stereo signed 16-bit, 44,100 frames a second)
// out of its output ring and plays it through the one audio stream
// (psx_sdl_audio.h). Pull mode, the normal one: the emulation thread pushes
// frames into the rate-adaptive buffer (rab.h) under the stream's lock and the
// device thread pulls resampled frames through sdl_drc_callback. Push mode,
// with VANDROSEL_AUDIO_LEGACY on: frames are queued on the stream directly.
// Around that: the once-per-frame update (the automatic movie skip and its
// mute, the sink that discards audio while loading is accelerated, fade-ins
// after silence), the mid-frame pump the execution core calls between host
// frames, the SPU output gate, the resync after pauses and state loads, and
// the statistics for diagnostics.
//
// Emulation thread only, except sdl_drc_callback (device thread) and the
// three g_turbo_audio_sink_ values (the debug server's handler reads them).
#pragma once
#include <atomic>
#include <cstdint>

struct RabState;

inline constexpr uint32_t SDL_AUDIO_PUMP_FRAMES = 2048;        // one pump takes at most this many frames
inline constexpr int32_t  SDL_AUDIO_FADE_FRAMES = 1764;        // a fade-in or the movie fade-out, 40 ms
inline constexpr uint32_t SDL_AUDIO_MIDFRAME_MIN_FRAMES = 256; // the mid-frame pump hands over from here on
inline constexpr uint32_t SDL_AUDIO_PUSH_QUEUE_LIMIT_BYTES = 35280;   // push mode: 200 ms queued
inline constexpr int32_t  SDL_AUDIO_MOVIE_HANGOVER_FRAMES = 8; // silent frames after a movie skip ends

//---- host audio state ----------------------------------------------------------------------------
extern uint32_t sdl_audio_device;        // id of the open stream's device; 0 without one
extern int32_t  g_audio_host_rate;       // rate of the open stream; 44,100 before one opens
extern int32_t  sdl_audio_fadein_left;   // frames of fade-in still to apply
extern int32_t  g_audio_cycle_resync;    // set by whoever broke the audio's continuity; the next pump consumes it
extern int32_t  g_audio_unmute_resync;   // the next pull-mode pump takes the underrun count as its new baseline
extern uint64_t g_legacy_underruns;      // push mode: the queue found empty after audio had been queued
extern std::atomic<int32_t>  g_turbo_audio_sink_enabled;   // the sink may discard audio while loading is accelerated
extern std::atomic<int32_t>  g_turbo_audio_sink_active;    // the sink discards audio this frame
extern std::atomic<uint64_t> g_turbo_audio_sink_frames;    // frames the sink discarded

//---- session ---------------------------------------------------------------------------------------
// Once per game at start-up: resets the audio trace; unless headless, opens
// the stream (44,100 Hz, S16LE, stereo; pull mode with the buffer targeting
// buffer_ms unless the legacy mode is on) and resumes it; then always
// installs the mid-frame pump and the SPU output gate and pumps once. No
// audio device is not an error: the game runs silent, with no message.
void sdl_audio_session_open(bool headless, int32_t buffer_ms);
// Shutdown and return to the lobby: the stream is cleared and destroyed
// first, then the buffer its callback read is freed.
void sdl_audio_session_close(void);

//---- the pumps --------------------------------------------------------------------------------------
bool audio_legacy_mode(void);            // VANDROSEL_AUDIO_LEGACY, read once per process
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);   // device thread
// Moves SPU output to the device path; sink (or no device) discards it.
void sdl_audio_pump(bool sink);
// The execution core's pump after every vblank and at SPU sample events: the
// SPU is caught up every time, and frames go to the device path once
// SDL_AUDIO_MIDFRAME_MIN_FRAMES wait or a vblank happened since the last hand-over.
void sdl_audio_pump_midframe(void);
// The SPU's output gate: non-zero while netplay or the self-check re-simulates
// or a movie skip has muted the audio.
int  spu_output_suppressed(uint64_t start_cycle, uint64_t frames);
// Fade-in, then host volume, over n frames of the transfer path (products
// truncated toward zero); consumes sdl_audio_fadein_left.
void sdl_audio_scale(int16_t* frames, uint32_t n);

//---- once per host frame ------------------------------------------------------------------------------
// turbo: loading is accelerated this frame; frame: the host frame number.
// Returns 1 while a movie skip is in force.
int  sdl_audio_update(int turbo, uint64_t frame);
// The movie detector starts over and a pending fade-in is cancelled (the
// presentation reset and the pause loop call it).
void sdl_audio_movie_skip_reset(void);
int32_t sdl_audio_gate(void);            // 0 normal, 1 muted by a movie skip, 2 load-acceleration sink

//---- diagnostics ------------------------------------------------------------------------------------
// Every out pointer may be null. 1 with the buffer's figures (pull mode) or a
// device's queue (push mode); 0 without a device.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* trim, int* legacy, int* host_rate);
// The rate-adaptive buffer while it is ready, else null (statistics readers).
const RabState* sdl_audio_drc(void);

// Back to the process's first-use state, with the legacy mode to be read
// again; the stream must be closed (tests).
void sdl_audio_reset(void);
