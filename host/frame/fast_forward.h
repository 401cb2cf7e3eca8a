// fast_forward.h - manual fast-forward (held or toggled) and load
// acceleration: the two ways the host frame speeds the game up.
//
// Both pace at a shorter period and present only one frame in N; when both
// are in force in one frame they compound. The event pump flips the toggle,
// the host frame polls the held controls after its events (step_events),
// decides load acceleration before the audio update (step_accel) and applies both
// after the display cadence (step_speed). Emulation thread only; periods are host
// milliseconds.
#pragma once
#include <cstdint>

struct PadShortcutsHeld;

//---- settings ----------------------------------------------------------------------------------------
extern double   g_fast_forward_preference;      // the player's multiplier, 1..5 (initially 4.0)
extern uint8_t  g_fast_forward_toggle_mode;     // 0 hold to fast-forward, 1 press to toggle
extern int32_t  g_manual_turbo_latched;         // the toggle latch; survives pauses and menus
extern int32_t  g_turbo_loads_enabled;          // load acceleration wanted (a plug-in owns it)
extern int32_t  g_turbo_load_release_frames;    // frames kept accelerated after loading stops (6)
extern int32_t  g_turbo_load_wall_multiplier;   // pacing multiplier while accelerated; <= 1 unpaced
extern uint64_t g_turbo_loads_frames;           // accelerated frames, for diagnostics

// Clamps to 1..5 and rounds to one decimal, halves upward.
double psx_fast_forward_preference(double x);
// The multiplier in force: PSX_FAST_FORWARD_SPEED (read at every call: "max",
// "MAX" or "0" give -1.0, maximum speed; a number 1..16 rounded to one
// decimal), else the preference (not finite: 4.0; below 1: 1.0; at most 5).
double manual_fast_forward_multiplier(void);
// Flips the latch and says so on screen for 900 ms.
void   fast_forward_toggle_flip(void);
// Start-up: the player's preference and mode, the plug-ins' load acceleration.
void   fast_forward_configure(void);

//---- the frame's steps -----------------------------------------------------------------------------------
// The event step: the Turbo key (with focus) and the fast-forward pad shortcuts; in
// toggle mode a new press flips the latch, and a new press of the toggle
// shortcut flips it in either mode. pad may be null (nothing held).
void fast_forward_poll(const PadShortcutsHeld* pad);
// The acceleration step: 1 when load acceleration engages this frame. loading: the game has
// started and the drive loads (or a save-state CD wait runs); blocked:
// netplay or the self-check re-simulation runs.
int  load_accel_decide(int loading, int blocked);
// Consecutive loading frames the last decision counted (0 when not loading
// or when acceleration is off or blocked).
uint32_t load_accel_run(void);

enum : int { HOST_SPEED_PRESENT = 0, HOST_SPEED_SKIP = 1 };
struct HostSpeedFrame {
    int32_t fast_forward;   // manual fast-forward was in force this frame
    int32_t paced;          // the frame counts as paced: the normal pacing wait is skipped
};
// The speed step, the manual half: pace at period / m and present one frame in ceil(m)
// (maximum speed: unpaced, one in 4). HOST_SPEED_SKIP when this frame is not presented.
int fast_forward_frame(uint64_t* pacer, double period_ms, HostSpeedFrame* out);
// The speed step, the load half (only when the frame's acceleration flag is set): pace
// at period / wall multiplier when that is above 1, present one frame in 30.
int load_accel_frame(uint64_t* pacer, double period_ms, HostSpeedFrame* out);

// Back to the state before start-up (tests).
void fast_forward_reset(void);
