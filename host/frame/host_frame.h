// host_frame.h - the host's work at every guest vblank, and the window and
// software presenter it presents through.
//
// sdl_vblank_present (psx_host_frame.h) is the GPU core's vblank callback.
// It samples the guest's stack depth, runs the frame's body on a host fiber
// with a stack of its own, so SDL and the presenters never run on a small
// guest-thread stack, then runs its own steps (the once-only render-thread
// start, the self-check flush, the dynamic-resolution tick and, for a
// netplay frame, the admission barrier and its pacing) and raises any
// scheduler escape the body recorded once it is back on the guest stack.
// The body is a fixed table of steps (host_frame.cpp): telemetry
// (frame_telemetry.cpp), the pad shortcut claims, events and hotkeys
// (event_pump.cpp) with the nested pause and menu loops (host_loops.cpp),
// rewind, pads, rumble, load acceleration and the load-transition ring,
// audio, the plug-ins' frame hooks, then (not headless) the display cadence
// (present_cadence.cpp), fast-forward and load acceleration
// (fast_forward.cpp), the movie present dividers, pacing (frame_pacer.cpp),
// the low-latency second pad sampling, the 24-bit hold, the netplay present
// policy and the present through the SDL software presenter, which commits a
// present-ring record (frame_rings.cpp). Start-up creates the window and the
// presenter's objects and fills the video state below. Emulation thread
// only; times are host milliseconds or host-clock ticks.
#pragma once
#include <atomic>
#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

//---- the window and the software presenter ------------------------------------------------------------
// sdl_window is declared in psx_host_frame.h.
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture*  sdl_texture;
extern int32_t       sdl_texture_width, sdl_texture_height;
extern uint32_t*     sdl_pixel_buf;               // ARGB8888 staging pixels, 0xFF alpha
extern uint64_t      sdl_pixel_buf_capacity;      // pixels
extern SDL_Window*   g_hidden_gl_window;          // --headless-opengl's hidden window

//---- video state start-up fills --------------------------------------------------------------------------
extern int32_t g_video_scale;                     // the presenter's scale, 1..4
extern int32_t g_logical_w;                       // logical canvas width (the height is scale x 480)
extern int32_t g_video_aspect_num, g_video_aspect_den;   // display aspect, 4:3 by default
extern bool    g_video_aa;                        // linear filtering of the picture
extern int32_t g_swap_interval;                   // the effective swap interval (0 no vsync)
extern bool    g_gl_active, g_vk_active;          // neither: the SDL software presenter
extern bool    g_headless_opengl;                 // --headless-opengl: a hidden GL window, no present

// Render-thread and frame-generation settings start-up copies from the player's settings.
extern bool    g_render_thread, g_present_thread, g_frame_generation;
extern int32_t g_render_thread_frames;            // frames in flight, initially 2
extern int32_t g_present_thread_slots;            // initially 3
extern int32_t g_frame_generation_method;
extern bool    g_low_latency_input;               // sample the pads again after the pacing wait; initially on
// The display's refresh rate and its fastest mode, Hz (0 = unknown); read
// by the OpenGL presenter's thread too (relaxed: a stale value is harmless).
extern std::atomic<double> g_host_refresh_hz, g_host_refresh_max_hz;
extern bool g_present_vsync_disabled;   // the software presenter gave up vsync after slow presents
extern bool g_netplay_vsync_forced_off;

// The staging pixels for a scale (min(scale, 4)^2 x 640 x 576).
inline constexpr uint64_t HOST_STAGING_UNIT_PIXELS = 640ull * 576ull;

// 0 when the presenter's renderer, texture and staging pixels exist
// (created as needed), -1 without a window or when one could not be made.
int ensure_sw_sdl_present(void);
// 0 when sdl_texture is at least w x h (grown as needed), -1 on failure.
int ensure_sdl_present_texture(int32_t w, int32_t h);
// 1 when the staging buffer holds at least count pixels, 0 when it cannot grow (the old one stays).
int ensure_sdl_pixel_buf_capacity(uint64_t count);
// The software presenter's logical canvas: scale x (num x 480 / den) by scale x 480, letterboxed.
void host_sw_set_logical_presentation(int32_t scale);
// Forgets the once-flags and the pacing deadline (every session start, after pauses).
void present_session_reset(void);
// Destroys the texture, the renderer, the window and the hidden GL window
// and frees the staging pixels; safe when none exists.
void host_presenter_destroy(void);

// True when the host frame can present what the backend kind
// (HOST_RENDERER_*) draws: only the software presenter is in this build.
bool host_frame_presents_backend(int32_t kind);

//---- window size ---------------------------------------------------------------------------------------
// The initial window size: width as requested (0 or less: automatic from the
// primary display's usable bounds), at least 640 and at most what the
// display offers, height = den x width / num.
void clamp_window_aspect(int32_t* width, int32_t* height, int32_t num, int32_t den);
// The same rule over given usable bounds (0 x 0: none known).
void clamp_window_aspect_in(int32_t* width, int32_t* height, int32_t num, int32_t den, int32_t usable_w,
                            int32_t usable_h);

// The physical pixel height of the window's display (the primary display
// without one), 0 when unknown.
int psx_sdl_display_pixel_height(SDL_Window* window);
// OpenGL 3.3 core, double-buffered, 8 stencil bits: set before the GL window is made.
void configure_core_gl_context_attributes(void);
// The adaptive aspect of a w x h window: 4:3 unless wider than 4:3; then the
// maximum (max_num:max_den, both positive) once the window is at least that
// wide, else w:h reduced.
void adaptive_view_aspect(int32_t w, int32_t h, int32_t max_num, int32_t max_den, int32_t* num, int32_t* den);
// The host frame's adaptive-aspect step: with the adaptive view on and a
// window, follows its shape and hands a changed aspect to the renderers.
void host_adaptive_aspect_step(void);

//---- full-screen modes ----------------------------------------------------------------------------------
// The window's mode and the windowed geometry saved when it left windowed mode.
struct PsxWindowFullscreen {
    int32_t mode = 0;              // 0 windowed, 1 borderless on the display, 2 exclusive
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t maximised = 0, bordered = 1, resizable = 1, cursor_visible = 1;
};
extern PsxWindowFullscreen s_window_fullscreen;   // the game window's
extern int32_t g_fullscreen;                      // the settings' full-screen kind (0 counts as 1 for the toggle)
// Switches window to mode (0..2): 0 on success or when already there, -1
// when refused (mode out of range, no window) or when a display query or a
// full-screen call failed, the mode then unchanged. Exclusive mode takes the
// desktop mode, or the mode at PSX_EXCLUSIVE_REFRESH_HZ (30..1000) when one
// of the desktop's size lies within 0.2 % of it.
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);
// Covers the display again in borderless mode (nothing in the other modes):
// SDL makes the window anew when the software presenter's renderer first
// needs it, and the new window keeps its size but not its place.
void psx_window_fullscreen_refit(SDL_Window* window, const PsxWindowFullscreen* state);

//---- events ----------------------------------------------------------------------------------------------
// Takes every pending SDL event (event_pump.cpp): the local mouse and the
// input sink first; a quit or a window close ends the process (the orderly
// shutdown, then the one terminate routine, which joins the host threads and
// flushes cards and options); a gamepad added or removed refreshes player
// 1's device; key downs run the host key map's actions. True when the frame
// goes on; false only when netplay asked to leave.
bool drain_host_events(void);
// Before a pad sample: the key events SDL has queued but the pump has not yet
// taken hand a host chord's key to the host, as their handling will.
void hold_pending_host_chords(void);

//---- present cadence and display refresh -----------------------------------------------------------------
// Picks up a PAL/NTSC switch of the guest and re-derives the pacing period
// (20 ms for PAL, 1000/59.94 ms for NTSC) unless a plug-in chose the rate.
void sync_guest_cadence_to_video_standard(void);
// Probes the display (at most once a second on one display unless
// force_probe) and re-derives the pacing period and the swap interval; an
// odd force_apply applies even an unchanged rate. Only with a window.
void refresh_host_display_cadence(int force_apply, int force_probe);
int  present_effective_swap_interval(void);   // 0, or g_video_vsync (1 or -1)
void apply_present_cadence(void);             // the swap interval to every presenter
void log_present_cadence(void);               // the cadence line on standard output
int  host_driver_vsync_unreliable(void);      // 1 when the driver's vsync cannot pace
int  psx_present_vsync_owns_cadence(void);    // 1 when vsync, not the pacer, clocks the presents
int  psx_display_timing_json(char* buf, int size);   // snprintf's result
// What the display probe reports: the window's display id (negative: none)
// and its current and fastest refresh at the current size, Hz (0 = unknown).
struct HostDisplayMode {
    int32_t id;
    double  hz, max_hz;
};
typedef void (*HostDisplayProbeFn)(HostDisplayMode* out);
void host_cadence_set_display_probe(HostDisplayProbeFn fn);   // null: SDL's display modes
void host_cadence_reset(void);   // forgets the probe and the standard seen (tests)

//---- pacing ----------------------------------------------------------------------------------------------
void host_frame_pacer_reset(void);   // the next frame takes a new deadline
// The frames the guest is behind the pacer's grid are not caught up: the
// audio output asks it once, when its buffer starts playing (host_audio.cpp).
void host_frame_pacer_forgive_lateness(void);
// Forgets the movie-skip and netplay-movie present dividers (with every
// presenter session reset).
void host_frame_present_skips_reset(void);
// PSX_NET_FMV_PRESENT_DIV's value: an unsigned decimal 1..8; empty, null,
// unparsable or out of range give 2.
int32_t host_net_fmv_present_div_parse(const char* text);

//---- telemetry -----------------------------------------------------------------------------------------
// Runtime performance timing, switched on by PSX_RUNTIME_PERF_DIAG (read at
// the first host frame); its totals are host-clock ticks; the cadence line
// comes at most once per interval (PSX_RUNTIME_PERF_DIAG_MS, 250..600000,
// default 5000); PSX_BENCH_WINDOW=start:end prints one [BENCH] line.
struct HostRuntimePerf {
    bool     initialised;
    bool     enabled;
    uint32_t interval_ms;
    uint64_t freq;                     // counter ticks per second, never 0 once enabled
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    uint64_t frame_end_stamp;          // the counter when the last host frame ended, 0 before
    bool     bench_active, bench_started, bench_done;
    uint64_t bench_start, bench_end;   // host frame numbers
};
extern HostRuntimePerf g_runtime_perf;
extern uint64_t g_frame_report_wait_ticks;   // every pacing wait, host-clock ticks
// The frame's telemetry step: the frame report, runtime performance timing
// and the bench window, the cadence tick and the FPS readout.
void host_telemetry_frame(void);
void host_telemetry_reset(void);          // every switch to be read again (tests)
void host_fps_restart(void);              // the readout's next second starts now (after pauses)
// The DisplayPerf hotkey: flips the readout (before it was ever set, from
// PSX_FPS_TELEMETRY's state; unset reads as off), restores the window title
// and clears the status line when it goes off. Returns the new state.
int  host_fps_toggle(void);
const char* host_fps_last_title(void);    // the last window title the readout built ("" before)
const char* host_fps_last_status(void);   // the last status line it built
//---- the host fiber ------------------------------------------------------------------------------------
inline constexpr uint32_t HOST_FIBER_STACK_KB = 8192;
// Runs body on the host fiber (created on first use) and returns when it is
// done; without a fiber (none could be made) body runs on the caller's stack.
void host_fiber_run(void (*body)(void));
// True while code runs on the host fiber.
bool host_fiber_active(void);

// Back to the state before the first frame: counters, pacing, the fiber
// kept (tests).
void host_frame_reset(void);
