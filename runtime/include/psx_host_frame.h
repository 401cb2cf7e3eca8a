// psx_host_frame.h - what the GPU core, host start-up and the host's input
// modules need of the host frame loop and the in-game menus: the present
// callback run at every vblank, the host pause stack's refuse probe and
// UI-capture flag, the audio stream's teardown, the host volume, the
// force-feedback, input and movie settings start-up copies, and the menu,
// mouse and on-screen services the pad shortcuts and pad sampling call.
//
// The audio stream and the movie-skip switches belong to host audio
// (host/audio). Until the rest of the frame loop exists
// runtime/standin/standin_host_frame.cpp stands in: it only counts the host
// frame (diagnostic records and the widescreen stamps read that count), keeps
// the settings and the volume it is given, has no window, no menus and no
// on-screen display. Emulation thread only.
#pragma once
#include <cstdint>

struct SDL_Window;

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
// While set, an in-game UI takes the input: the pad reads released.
void psx_host_set_ui_capture(int on);
int  psx_host_ui_capture_active(void);

//---- audio stream (host/audio/psx_sdl_audio.h) -----------------------------------------------------
// Drop what is queued, then destroy the stream; safe without one. The stream
// is closed before the buffer its device callback reads is freed.
void psx_sdl_audio_clear(void);
void psx_sdl_audio_close(void);

//---- host volume (the on-screen display's) ------------------------------------------------------------
int32_t host_volume_get(void);           // 0..100, initially 100; the audio pump scales by it
void    host_volume_set(int32_t volume); // clamped to 0..100

//---- settings start-up copies (the pad sampler, force feedback and movie skip read them) ----------
extern int32_t  controller_deadzone;        // 0..32767 on the 16-bit axis scale (host/input)
extern int32_t  controller_anti_deadzone;   // 0..32767 (host/input)
extern bool     g_jogcon_ffb;               // JogCon force feedback on (host/input)
extern bool     g_jogcon_ffb_invert;        // reverse the constant force's sign (host/input)
void psx_jogcon_ffb_set_player_enabled(int on);   // (host/input)
// The movie-skip switches (defined by host audio, which acts on them).
extern int32_t  g_auto_skip_fmv;            // 0..1
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total;
extern int32_t  g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;

//---- what the pad shortcuts and pad sampling call ---------------------------------------------------
extern SDL_Window* sdl_window;                  // the game window, null when there is none
extern bool     g_rewind_enabled;               // the player's rewind switch
// The save-state menu's state, kept by the event pump.
extern int32_t  savestate_menu_open;            // 0/1
extern int32_t  savestate_menu_slot;            // 0..11
extern int32_t  savestate_menu_ignore_toggle_release;   // 1 from opening by pad until the shortcut is released
int  psx_runtime_menu_open(void);               // opens the in-game runtime menu; 1 when it opened
void psx_local_mouse_reset(void);               // forgets the local mouse capture and its pad facts (host/input)
void host_osd_push(const char* text, int32_t duration_ms);   // an on-screen toast
// The initial pad type of an installed plug-in pad transform, -1 when none (host/input).
int32_t mod_pad_transform_initial_type(int slot);
// The save-state input guard after a state load: SDL milliseconds (truncated
// to 32 bits) until which input is held back, and after which it is held only
// while a confirm input stays down; 0/0 = no guard.
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
// Whether a confirm input is still held; clears both guard times when none is.
int  savestate_input_guard_active(void);
