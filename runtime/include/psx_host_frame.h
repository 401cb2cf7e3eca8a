// psx_host_frame.h - what the GPU core, host start-up and the host's input
// modules need of the host frame loop and the in-game menus: the present
// callback run at every vblank, the game window, the host pause stack's
// refuse probe and UI-capture flag, the audio stream's teardown, the host
// volume, the force-feedback, input and movie settings start-up copies, the
// host-stack samples, and the menu, mouse and on-screen services the pad
// shortcuts, pad sampling and the front-end entry points call.
//
// The present callback, the window and the stack samples are host/frame's;
// the audio stream and the movie-skip switches belong to host audio
// (host/audio). The rest of the frame loop is answered by
// runtime/standin/standin_host_frame.cpp: it keeps the HUD callback but never
// draws it, keeps the settings and the volume it is given, has no menus and
// no on-screen display. Emulation thread only.
#pragma once
#include <cstdint>

struct SDL_Window;

void sdl_vblank_present(void);   // the present callback the host installs
extern SDL_Window* sdl_window;   // the game window, null when there is none (host/frame)

// The dynamic-resolution controllers' per-frame tick, run by the host frame's
// wrapper after every frame (none in this build: it does nothing).
void dynres_tick(void);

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
// The display aspect a plug-in or the netplay viewport asks for: fixed (each
// term 1..99, at least 4:3) or adaptive up to the given maximum; 1 accepted.
int  psx_mod_set_fixed_display_aspect(int num, int den);
int  psx_mod_set_adaptive_display_aspect(int num, int den);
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

//---- what the pad shortcuts, pad sampling and the front-end entry points call -----------------------
extern bool     g_rewind_enabled;               // the player's rewind switch
// The save-state menu's state, kept by the event pump.
extern int32_t  savestate_menu_open;            // 0/1
extern int32_t  savestate_menu_slot;            // 0..11
extern int32_t  savestate_menu_ignore_toggle_release;   // 1 from opening by pad until the shortcut is released
int  psx_runtime_menu_open(void);               // opens the in-game runtime menu; 1 when it opened
void psx_local_mouse_reset(void);               // forgets the local mouse capture and its pad facts
void psx_local_mouse_clear(void);               // forgets the window and the host facts too (shutdown)
void host_osd_push(const char* text, int32_t duration_ms);   // an on-screen toast
void host_osd_set_status(const char* text);                 // the on-screen status line
// The initial pad type of an installed plug-in pad transform, -1 when none (host/input).
int32_t mod_pad_transform_initial_type(int slot);
// The save-state input guard after a state load: its two times
// (g_savestate_input_guard_min_until/_max_until) are front-end state
// (psx_host_startup.h). Whether a confirm input is still held; clears both
// guard times when none is.
int  savestate_input_guard_active(void);
