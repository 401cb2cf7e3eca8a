// netplay_glue.h - the host's side of netplay: committing the mods for a
// match, reporting a failed start, leaving a match (back to the lobby or out
// of the process), the per-frame admission barrier, re-presenting the held
// frame, the present-gap record, the split-screen local viewport and two
// small probes (Start held, ICE hub launch).
//
// Start-up calls the commit and the start report; the host frame calls the
// barrier, the hold presenter and the gap record while netplay is active
// (never in this build: psx_netplay_active is 0). Everything reaches the rest
// of the host through NetplayGlueHost, which tests replace. Emulation thread
// only; times are host milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PsxNetplayConfig;
struct PsxNetPad;

//---- what the glue asks of the host --------------------------------------------------------------------
enum : int { NETPLAY_EVENTS_NONE = 0, NETPLAY_EVENTS_QUIT = 1, NETPLAY_EVENTS_ESCAPE = 2 };
struct NetplayGlueHost {
    uint64_t (*sdl_ms)(void);                   // SDL's millisecond clock
    uint64_t (*mono_ms)(void);                  // the host's monotonic milliseconds
    int      (*netplay_active)(void);           // the transport runs a match
    uint64_t (*boot_mismatch_since_ms)(void);   // the rollback engine's held boot-digest mismatch; 0 none
    void     (*request_lobby_return)(void);
    int      (*lobby_return_requested)(void);
    void     (*restore_vsync)(void);            // the effective swap interval to every presenter
    void     (*shutdown_and_exit)(int code);    // the orderly shutdown, then the process ends
    double   (*frame_period_ms)(void);          // the pacer's frame period
    int      (*gl_active)(void);
    int      (*vk_active)(void);
    int      (*gl_present_hold_last)(void);     // non-zero when OpenGL presented the held frame again
    int      (*sw_present_held)(void);          // non-zero when the software presenter did
    void     (*heartbeat_paused)(int paused);   // the freeze watchdog's heartbeat
    int      (*headless)(void);
    void     (*pump_discard_quit)(void);        // pumps window events, drops pending quits
    int      (*drain_events)(void);             // NETPLAY_EVENTS_*; refreshes devices, updates gamepads
    void     (*sample_player1)(PsxNetPad* pad); // player 1's live device, as the host frame samples it
    int      (*player1_analog)(void);           // the device rule for a forced button word
    int      (*player1_jogcon)(void);
    int      (*start_held_player1)(void);       // Start on player 1's device (gamepad button or key map bit)
    void     (*set_fixed_aspect)(int num, int den);
    void     (*set_adaptive_aspect)(int num, int den);
    void     (*video_aspect)(int32_t* num, int32_t* den);
};
// The real host's services; tests install their own and put these back.
const NetplayGlueHost* netplay_glue_default_host(void);
void netplay_glue_set_host(const NetplayGlueHost* host);   // null: the defaults

//---- what start-up tells the glue -------------------------------------------------------------------------
void netplay_glue_set_from_lobby(int from_lobby);          // the match came through the lobby hand-off
int  netplay_glue_from_lobby(void);
void netplay_glue_set_local_viewport(int vertical_split, int aspect_code);   // aspect 0 none .. 4 "fixed"
const char* netplay_glue_exit_reason_text(void);           // the text the lobby shows; null when none
void netplay_glue_reset(void);                             // every flag, stamp and cache (tests)

//---- commit and start ---------------------------------------------------------------------------------------
// The aspect code of a display aspect: 2 for 21:9, 1 for 16:9, else 0.
int  netplay_aspect_code(int32_t num, int32_t den);
bool netplay_commit_mods(const char* image, char* err, size_t err_cap);
// Builds and logs the failure text of a start (a 192-byte static buffer).
const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg);
// The profile every peer of a match must share, 64 lower-case hexadecimal
// digits or empty: with content negotiation the committed plan's fingerprint,
// unless the match is not on the LAN and the lobby carries capabilities (its
// offer is agreed instead); a guest cycle scale other than 1 is then folded
// into the first eight digits (an empty profile starts from a fixed one), so
// only peers with the same scale and batch profile agree.
std::string netplay_match_profile(bool negotiate, bool lan, bool lobby_caps_valid, const std::string& plan_fp,
                                  uint32_t cycle_scale, bool batch);

// A failed start: from the lobby a soft exit asks for the return (returns -1,
// start-up goes on to the lobby); otherwise the exit code 1.
int  netplay_start_failed(int code, const PsxNetplayConfig* cfg);

//---- during a match -----------------------------------------------------------------------------------------
void netplay_soft_exit(const char* reason);
void netplay_barrier_admit(int forced_buttons);
void netplay_hold_last_present_tick(void);
void netplay_note_present(void);
void apply_netplay_local_viewport_aspect(bool netplay);
bool netplay_sdl_start_held(int player);

// The software rasteriser made authoritative for a match: OpenGL, when it
// is up, draws on beside it and presents (dual raster), else the software
// presenter shows it at scale 1. The exported front-end entry; nothing in this
// build calls it (the presentation flags then stay clear).
void psx_frontend_netplay_force_sw_gpu(void);
// The netplay presentation flags (software GPU locked, OpenGL presenting,
// native scale); the machine's start and its teardown clear them.
void netplay_presentation_reset(void);
int  netplay_presentation_flags(int32_t* sw_lock, int32_t* gl_present, int32_t* native_scale);

// The launch flag 4 of a launcher match, with the lobby's join information.
bool ae_np_launch_is_ice_hub(int32_t launch_flag4);

// Cached PSX_NET_ADMIT_STALL_MS (2,000..600,000, else 20,000).
uint32_t netplay_admit_stall_limit_ms(void);
// The hold presenter's interval for a frame period: rounded, 8..33 ms.
uint32_t netplay_hold_interval_ms(double period_ms);
// The present gaps while netplay timing is on: count, and a copy of up to cap.
uint32_t netplay_present_gaps(uint32_t* out, uint32_t cap);
void     netplay_present_gaps_reset(void);
inline constexpr uint32_t NETPLAY_PRESENT_GAPS_CAP = 128;
// What the FPS readout's netplay line reports: admitted frames, the guest's
// time between admissions and the time spent admitting (clock ticks), and
// the present gaps (ms).
struct NetplayTiming {
    uint64_t frames, guest_ticks, admit_ticks;
    uint32_t gaps[NETPLAY_PRESENT_GAPS_CAP];
    uint32_t gap_count;
};
// With PSX_NETPLAY_TIMING on and frames counted: copies everything into out,
// zeroes the counters and the gaps and returns true; else false, nothing changed.
bool netplay_timing_take(NetplayTiming* out);
