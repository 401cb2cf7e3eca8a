// psx_host_frame.h - what the GPU core and host start-up need of the host
// frame loop: the present callback run at every vblank, the host pause
// stack's refuse probe, the audio stream's teardown, the host volume, and the
// input and movie settings start-up copies from the title and the player's
// settings.
//
// The audio stream and the movie-skip switches belong to host audio
// (host/audio). Until the rest of the frame loop exists
// runtime/standin/standin_host_frame.cpp stands in: it only counts the host
// frame (diagnostic records and the widescreen stamps read that count), keeps
// the settings and the volume it is given. Emulation thread only.
#pragma once
#include <cstdint>

void sdl_vblank_present(void);   // the present callback the host installs

//---- host HUD drawn over the presented frame ---------------------------------------------------------
// Installs the HUD callback (both null clear it) and, unless called from
// inside a HUD draw, waits until no HUD draw is in flight.
typedef void (*PsxHostHudDrawCb)(int32_t width, int32_t height, void* ctx);
void psx_host_set_hud_draw_cb(PsxHostHudDrawCb cb, void* ctx);

//---- host pause stack ------------------------------------------------------------------------------
// A probe that answers non-zero refuses a push of the named pause reason.
typedef int (*PsxHostPauseRefuseProbe)(const char* reason);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);   // null removes it
int  host_pause_refuse_netplay(const char* reason);                     // 1 while netplay is active

//---- audio stream (host/audio/psx_sdl_audio.h) -----------------------------------------------------
// Drop what is queued, then destroy the stream; safe without one. The stream
// is closed before the buffer its device callback reads is freed.
void psx_sdl_audio_clear(void);
void psx_sdl_audio_close(void);

//---- host volume (the on-screen display's) ------------------------------------------------------------
int32_t host_volume_get(void);           // 0..100, initially 100; the audio pump scales by it
void    host_volume_set(int32_t volume); // clamped to 0..100

//---- settings start-up copies (the pad sampler, force feedback and movie skip read them) ----------
extern int32_t  controller_deadzone;        // 0..32767 on the 16-bit axis scale
extern int32_t  controller_anti_deadzone;   // 0..32767
extern bool     g_jogcon_ffb;               // JogCon force feedback on
extern bool     g_jogcon_ffb_invert;        // reverse the constant force's sign
void psx_jogcon_ffb_set_player_enabled(int on);
// The movie-skip switches (defined by host audio, which acts on them).
extern int32_t  g_auto_skip_fmv;            // 0..1
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total;
extern int32_t  g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
