// psx_host_frame.h - what the GPU core and host start-up need of the host
// frame loop: the present callback run at every vblank, the game window, the
// host pause stack's refuse probe, the audio stream's teardown, the input and
// movie settings start-up copies from the title and the player's settings,
// the host-stack samples, and the toasts and the local mouse the front-end
// entry points reach.
//
// The present callback, the window and the stack samples are host/frame's.
// The rest of the frame loop (pause stack, menus, on-screen display, local
// mouse) is answered by runtime/standin/standin_host_frame.cpp: it keeps the
// settings it is given, shows no toast and has no mouse to forget; the audio
// stream by runtime/standin/standin_host_audio.cpp. Emulation thread only.
#pragma once
#include <cstdint>

struct SDL_Window;

void sdl_vblank_present(void);   // the present callback the host installs
extern SDL_Window* sdl_window;   // the game window, null when there is none

//---- host pause stack ------------------------------------------------------------------------------
// A probe that answers non-zero refuses a push of the named pause reason.
typedef int (*PsxHostPauseRefuseProbe)(const char* reason);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);   // null removes it
int  host_pause_refuse_netplay(const char* reason);                     // 1 while netplay is active

//---- audio stream ----------------------------------------------------------------------------------
// Drop what is queued, then destroy the stream; safe without one. The stream
// is closed before the buffer its device callback reads is freed.
void psx_sdl_audio_clear(void);
void psx_sdl_audio_close(void);

//---- settings start-up copies (the pad sampler, force feedback and movie skip read them) ----------
extern int32_t  controller_deadzone;        // 0..32767 on the 16-bit axis scale
extern int32_t  controller_anti_deadzone;   // 0..32767
extern bool     g_jogcon_ffb;               // JogCon force feedback on
extern bool     g_jogcon_ffb_invert;        // reverse the constant force's sign
void psx_jogcon_ffb_set_player_enabled(int on);
extern int32_t  g_auto_skip_fmv;            // 0..1
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total;
extern int32_t  g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;

//---- host-stack samples (taken once per host frame, read by stack_profile_json) ------------------
inline constexpr uint32_t HOST_STACK_PROF_RING = 512;    // entries kept
inline constexpr uint32_t HOST_STACK_PROF_STRIDE = 128;  // host frames between two entries
struct HostStackSample {
    uint32_t frame;
    uint32_t kb;       // stack in use, KiB
};
extern uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
extern HostStackSample g_stack_prof[HOST_STACK_PROF_RING];
extern uint64_t g_stack_prof_seq;        // entries ever stored; entry n at n % 512

//---- toasts and the local mouse (the front-end entry points call them) -------------------------------
void host_osd_push(const char* text, int32_t duration_ms);   // an on-screen toast
void psx_local_mouse_reset(void);               // forgets the local mouse capture and its pad facts
void psx_local_mouse_clear(void);               // forgets the window and the host facts too (shutdown)
