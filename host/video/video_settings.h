// video_settings.h - the host's video settings as the in-game menu and the
// debug server see them, their live change and the restart bits that tell
// a caller which wishes need a relaunch.
//
// The internal-resolution state is filled at start of play
// (session_internal_resolution) and changed afterwards only by the live
// appliers below. Emulation thread only, except psx_video_resolution_applied,
// which reads the applied values under their mutex from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "psx_host_frame.h"

struct SDL_Window;

// PsxHostVideoSettings, the live record of eight signed 32-bit fields, is
// declared with the frame loop (psx_host_frame.h).
static_assert(sizeof(PsxHostVideoSettings) == 32, "the video settings record is 32 bytes");

enum : int32_t {
    VIDEO_RESTART_RENDERER = 1,   // the renderer differs from the boot snapshot
    VIDEO_RESTART_SCALE = 2,      // the scale, or the resolution or supersampling last applied
    VIDEO_RESTART_THREADS = 4,    // the render or present thread
    VIDEO_RESTART_NETPLAY = 8,    // netplay: only fullscreen was applied
};
enum : int32_t { VIDEO_LIVE_FULLSCREEN = 0x01, VIDEO_LIVE_FRAME_GEN = 0x40, VIDEO_LIVE_RESOLUTION = 0x80 };


//---- host video state ---------------------------------------------------------------------------------
struct HostTitleResolution {
    int32_t code;
    bool    dynamic;
};
extern int32_t g_video_internal_res;       // configured code, then the last live choice
extern int32_t g_video_internal_res_env;   // PSX_INTERNAL_RESOLUTION, 0 = none
extern bool    g_video_dynres;             // dynamic resolution wanted by configuration
extern HostTitleResolution g_title_resolution;
extern int32_t g_title_scale, g_title_ss_milli;
extern int32_t g_video_requested_scale;
extern bool    g_video_scale_applies;
extern int32_t g_video_ref_lines, g_video_match_max_lines, g_video_ss_disable_at_lines;
extern int32_t g_video_ss_milli;           // 1000..4000
extern int32_t g_video_dynres_env;         // PSX_DYNRES: -1 unset, 0 off, 1 on
extern int32_t g_video_dynres_min_env;     // PSX_DYNRES_MIN's code, 0 = none
extern int32_t g_video_dynres_min;         // the configured floor code
extern bool    g_video_hidpi_window;
extern PsxHostVideoSettings g_video_boot;
extern bool    g_video_boot_valid;
extern std::mutex g_video_res_applied_mutex;      // guards the two applied values
extern int32_t g_video_res_applied_ir, g_video_res_applied_ss;
extern std::atomic<uint8_t> g_video_res_live_capable, g_video_res_live_failed;
extern char    g_video_settings_path[512]; // settings.toml the menu bridge recorded; "" = none

// The code in force: the environment's, a plug-in's, else the configured one; -2 read as -1.
int32_t effective_internal_resolution(void);
// The scale rule on the host state into g_video_scale (display_lines D, already capped).
void    apply_internal_resolution(int32_t display_lines);
// The primary display's height in pixels capped by the match-display cap (0 when unknown).
int32_t host_display_lines_capped(SDL_Window* window);
// The choice at the start of play (environment, plug-in request, scale).
void    session_internal_resolution(void);
// Every session start: the boot snapshot not taken, applied values 0 / 1000, flags cleared.
void    psx_video_session_start(void);
// 1 when the new resolution was applied live, 0 when a relaunch is needed.
int     video_resolution_apply_live(int32_t code, bool dynamic, int32_t ss_milli);
int     host_resolution_apply_live(void);

void psx_video_resolution_applied(int32_t* code, int32_t* ss, int32_t* live_capable, int32_t* live_failed);
void psx_video_resolution_info(int32_t* code, int32_t* ref_lines, int32_t* requested_scale, int32_t* hidpi,
                               int32_t* win_w, int32_t* win_h, int32_t* px_w, int32_t* px_h);
int  psx_debug_window_size(int32_t width, int32_t height);

// The video configuration as telemetry reports it.
struct VideoConfigTelemetry {
    int32_t backend;               // 2 OpenGL, 3 Vulkan, 1 a software window, 0 headless
    int32_t internal_resolution;   // the code in force (effective_internal_resolution)
    int32_t aspect_num, aspect_den;   // the display aspect
    int32_t widescreen;            // 1: the widescreen projection is engaged at an aspect other than 4:3
};
void psx_video_config_telemetry(VideoConfigTelemetry* out);   // a null record does nothing
// Asks for a screenshot of the next presented frame into path: 1 when
// staged; 0 for an empty path or one of 512 characters or more, when
// headless and while Vulkan presents.
int  psx_video_telemetry_capture(const char* path);

void video_settings_reset(void);   // the state before start-up (tests)
