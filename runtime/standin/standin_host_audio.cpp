// standin_host_audio.cpp - stand-in for host audio: no stream is opened, so
// the game runs silent; the SPU's output is left in its own ring, no movie
// skip is ever in force and there are no output figures.
#include "psx_host_audio.h"
#include "psx_host_frame.h"
#include "standin.h"

PSX_STANDIN void sdl_audio_session_open(bool, int32_t) {}
PSX_STANDIN void sdl_audio_session_close(void) {}
PSX_STANDIN int sdl_audio_update(int, uint64_t) { return 0; }
PSX_STANDIN int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                                    double* trim, int* legacy, int* host_rate)
{
    if (fill_ms != nullptr) *fill_ms = 0;
    if (target_ms != nullptr) *target_ms = 0;
    if (underruns != nullptr) *underruns = 0;
    if (overflows != nullptr) *overflows = 0;
    if (trim != nullptr) *trim = 0;
    if (legacy != nullptr) *legacy = 0;
    if (host_rate != nullptr) *host_rate = 44100;
    return 0;
}
PSX_STANDIN int32_t g_audio_cycle_resync;
PSX_STANDIN void psx_sdl_audio_clear(void) {}
PSX_STANDIN void psx_sdl_audio_close(void) {}
