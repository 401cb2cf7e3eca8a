// psx_host_audio.h - what host start-up, the host frame and the front-end
// entry points call of host audio: the session's stream (opened once per
// game, closed before the buffer its device callback reads is freed), the
// once-per-frame update, its statistics and the resync flag.
//
// Host audio (host/audio) owns these. Until it is in the build
// runtime/standin/standin_host_audio.cpp answers: there is no stream, the
// game runs silent and no movie skip is ever in force. Emulation thread only.
#pragma once
#include <cstdint>

// Once per game: resets the audio trace; unless headless opens the stream
// (44,100 Hz, signed 16-bit little-endian, stereo; the rate-adaptive buffer
// targeting buffer_ms unless the legacy mode is on) and resumes it; then, in
// both runs, installs the mid-frame pump and the SPU output gate and pumps
// once. Without an audio device the game runs silent.
void sdl_audio_session_open(bool headless, int32_t buffer_ms);
// Clears and closes the stream, then frees the buffer its callback read.
void sdl_audio_session_close(void);
// Once per host frame: turbo is the frame's load acceleration, frame the host
// frame number; 1 while a movie skip is in force.
int  sdl_audio_update(int turbo, uint64_t frame);
// The output's figures; every pointer optional; 0 without a device.
int  psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                         double* trim, int* legacy, int* host_rate);
// Set by whoever broke the audio's continuity (a state load); the next pump consumes it.
extern int32_t g_audio_cycle_resync;
