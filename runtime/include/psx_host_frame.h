// psx_host_frame.h - what the GPU core, host start-up and the host's input
// modules need of the host frame loop and the in-game menus: the present
// callback run at every vblank, the game window, the host pause stack's
// refuse probe and UI-capture flag, the audio stream's teardown, the host
// volume, the force-feedback, input and movie settings start-up copies, the
// host-stack samples, and the menu, mouse and on-screen services the pad
// shortcuts, pad sampling and the front-end entry points call.
//
// The present callback, the window, the stack samples, the save-state menu
// and its input guard are host/frame's; the pause stack, the HUD callback
// and the UI capture host/menu's (host_overlay.h), as are the on-screen
// display, the host volume and the runtime game menu; the audio stream and
// the movie-skip switches belong to host audio (host/audio). Emulation
// thread only, except where a function says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Renderer;
struct SDL_Window;

void sdl_vblank_present(void);   // the present callback the host installs
extern SDL_Window* sdl_window;   // the game window, null when there is none (host/frame)

// The dynamic-resolution controllers' per-frame tick, run by the host frame's
// wrapper after every frame (none in this build: it does nothing).
void dynres_tick(void);

//---- host HUD drawn over the presented frame ---------------------------------------------------------
// Installs the HUD callback (both null clear it) and, unless called from
// inside a HUD draw, waits until no HUD draw is in flight. Any thread.
typedef void (*PsxHostHudDrawCb)(int32_t width, int32_t height, void* ctx);
void psx_host_set_hud_draw_cb(PsxHostHudDrawCb cb, void* ctx);
// Runs the installed HUD callback with the window size (the presenter's swap
// calls it after the host's images; nothing for a non-positive size).
void psx_host_hud_draw(int32_t width, int32_t height);

//---- host pause stack ------------------------------------------------------------------------------
// A probe that answers non-zero refuses a push of the named pause reason.
typedef int (*PsxHostPauseRefuseProbe)(const char* reason);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);   // null removes it
int  host_pause_refuse_netplay(const char* reason);                     // 1 while netplay is active
// The display aspect a plug-in or the netplay viewport asks for: fixed (each
// term 1..99, at least 4:3) or adaptive up to the given maximum; 1 accepted
// (host/video/host_look.cpp).
int  psx_mod_set_fixed_display_aspect(int num, int den);
int  psx_mod_set_adaptive_display_aspect(int num, int den);
// While set, an in-game UI takes the input: the pad reads released.
void psx_host_set_ui_capture(int on);
int  psx_host_ui_capture_active(void);
// The stack itself (host/menu/host_overlay.cpp): at most 8 reasons, the texts
// are not copied. A push is refused (0) when full or when the probe refuses.
int         psx_host_pause_push(const char* reason);   // null counts as "host"
void        psx_host_pause_pop(void);
int         psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);               // the top reason, null when empty

//---- live video settings ------------------------------------------------------------------------------
// The live video settings the in-game menu, the frame loop and diagnostics
// read and apply: eight signed 32-bit fields, in this order.
struct PsxHostVideoSettings {
    int32_t fullscreen;            // the window's mode: 0 windowed, 1 borderless, 2 exclusive
    int32_t frame_generation;      // 0/1
    int32_t renderer;              // 0 software, 1 OpenGL, 2 Vulkan
    int32_t internal_resolution;   // the internal-resolution code; -2 whenever dynamic resolution is wanted
    int32_t scale;                 // integer internal scale
    int32_t render_thread, present_thread;   // 0/1
    int32_t supersample;           // thousandths
};
// The settings in force and the record the run started with; applying a
// record changes what can change live and returns the restart bits of what
// could not (host/video/video_settings.cpp).
void psx_video_current(PsxHostVideoSettings* out);
void psx_video_boot(PsxHostVideoSettings* out);
int  psx_video_apply_live(const PsxHostVideoSettings* wanted);
// The internal resolution and supersampling last applied, read under the
// video-resolution mutex (taken after the menu mailbox lock, never before).
void psx_video_last_applied(int32_t* internal_resolution, int32_t* supersample);
int  psx_video_resolution_live(void);   // 1 when the renderer can change its scale live
// Comparisons of two records (host/menu/host_pause.cpp); 0 when either is null.
// Live bits: 0x01 fullscreen, 0x40 frame generation, 0x80 internal resolution
// or supersample. Restart bits: 0x01 renderer, 0x02 scale (the backend form
// also internal resolution or supersample unless resolution_live), 0x04 render
// or present thread.
int psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
int psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                        int resolution_live);

//---- overlay draw callback and input sink (the OpenGL swap calls the draw) --------------------------------
typedef void (*PsxHostOverlayDrawFn)(int32_t width, int32_t height, void* ctx);
typedef int (*PsxHostInputSinkFn)(const union SDL_Event* event, void* ctx);
void psx_host_overlay_set_draw_cb(PsxHostOverlayDrawFn fn, void* ctx);
void psx_host_overlay_draw(int32_t width, int32_t height);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx);
int  psx_host_input_sink_dispatch(const union SDL_Event* event);   // 1 when consumed

//---- audio stream (host/audio/psx_sdl_audio.h) -----------------------------------------------------
// Drop what is queued, then destroy the stream; safe without one. The stream
// is closed before the buffer its device callback reads is freed.
void psx_sdl_audio_clear(void);
void psx_sdl_audio_close(void);

//---- what the launcher is told of the in-game menus and the window ---------------------------------
// The config.ini and keybinds.ini paths beside the executable, recorded for
// the launcher's game record by ae_mui_set_sidecar_paths (empty until then;
// a path that does not fit stays empty).
extern char g_mui_config_ini_path[1024];
extern char g_mui_keybinds_path[1024];
void ae_mui_set_sidecar_paths(const char* argv0);
// The window icon's path is the presenter's (host/video/psx_window_icon.h).

//---- host volume (the on-screen display's) ------------------------------------------------------------
int32_t host_volume_get(void);           // 0..100, initially 100; the audio pump scales by it
void    host_volume_set(int32_t volume); // clamped to 0..100
int32_t host_volume_adjust(int32_t delta);   // adds, clamps, shows the volume bar for 2 s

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

//---- the on-screen display (host/menu/osd.cpp) -------------------------------------------------------
// Set on the emulation thread; the image getters and host_osd_needs_present
// may be called from a presenter's thread. An image is a copy owned by the
// calling thread, valid until that thread asks for the same image again.
struct SDL_Renderer;
void host_osd_push(const char* text, int32_t duration_ms);   // a toast (63 characters), 2 s when <= 0
// Ends the toast shown now, before its time (the status line stays): a menu
// opened over the game ends a notice about the game, which would be drawn
// over the menu's heading. Toasts pushed later are shown as usual.
void host_osd_end_toast(void);
// A toast's lines, each cut at 63 bytes, stay within a window's width up to
// OSD_TOAST_COLS characters: 38 glyphs of 16 pixels and the box's 8 fit in a
// 4:3 window less its two margins at every scale (640 - 2 x 8 at 480 lines).
// A toast has up to OSD_TOAST_LINES of them, which with the two diagnostics
// lines (6 x 16 + 8 pixels) stay within the height of such a window.
inline constexpr int OSD_TOAST_COLS = 38;
inline constexpr int OSD_TOAST_LINES = 4;
inline constexpr size_t OSD_TOAST_FIT_BYTES = 256;
// A long text for one toast: its words wrapped into at most OSD_TOAST_LINES
// lines of at most OSD_TOAST_COLS characters; what does not fit is dropped
// after the last whole word that does, marked "...". out holds cap bytes
// (OSD_TOAST_FIT_BYTES keep any fit of a text in one-byte characters).
void host_osd_fit_toast(const char* text, char* out, size_t cap);
int  host_osd_set_status(const char* text);                 // the status line; null or "" clears it
int  host_osd_set_diagnostics(const char* line1, const char* line2);   // 1 while either line is set
void host_osd_show_volume(int32_t percent, int32_t duration_ms);
int  host_osd_needs_present(void);
int  host_osd_image(const uint32_t** pixels, int* width, int* height);          // at most 1032 x 104
int  host_osd_volume_image(const uint32_t** pixels, int* width, int* height);   // 32 x 240
int  host_osd_present_done(void);          // 1 while any item is still shown
void host_osd_draw_sdl(SDL_Renderer* renderer);   // every OSD image and the menu overlay
// The image blended over the game: the runtime game menu's while it is open,
// else the save-state menu's (host/menu/disc_tray.cpp).
int  psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// The initial pad type of an installed plug-in pad transform, -1 when none (host/input).
int32_t mod_pad_transform_initial_type(int slot);
// The save-state input guard after a state load: its two times
// (g_savestate_input_guard_min_until/_max_until) are front-end state
// (psx_host_startup.h). Whether a confirm input is still held; clears both
// guard times when none is.
int  savestate_input_guard_active(void);

//---- what the event pump and the pause and menu loops call -------------------------------------------
// The in-game runtime menu: open state, close, and one input (1 back, 2 up,
// 3 down, 4 left, 5 right, 6 accept; repeat 1 for an auto-repeated key).
int  psx_runtime_menu_is_open(void);
void psx_runtime_menu_close(void);
void psx_runtime_menu_input(int code, int repeat);
// The menu bridge's mailbox: what the in-game menus posted, carried out on
// the emulation thread once per frame and on every pass of a pause loop.
void host_pause_service(void);
// The disc tray: requested disc 0 re-inserts the current one; the origin
// says who asked (2 the hotkey). 0 on success, else the failure code.
int  psx_disc_tray_cycle(int32_t requested, int32_t origin);
// The window's mode, its switch and the scanline overlay the hotkey switches
// are the presenter's (host/frame/host_frame.h, host/video/host_look.h).
