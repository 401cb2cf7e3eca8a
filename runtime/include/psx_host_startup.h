// psx_host_startup.h - what the rest of the program needs of host start-up:
// the BIOS image look-up the configuration's BIOS-profile reader uses, the
// regional hand-off, the entry points of the later start-up stages that the
// start-up pipeline calls (launcher hand-off, disc and BIOS choice, launcher
// callbacks, machine bring-up and guest entry), the orderly shutdown and the
// host-stack profile (the run report), the front-end entry points plug-ins,
// save states and diagnostics reach the host through, the post-load probe,
// the runtime cadence line and the VR start-up receipt.
//
// Host start-up owns these (host/startup/; the BIOS look-up lives in the path
// library the configuration links). Main thread only, except where a
// function says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_frontend.h"

struct HostLaunchRequest;           // host/startup/startup.h: the values that decide one launch
struct MorvexLauncherCDiscVerify;   // psx_launcher.h

namespace VandroselV4 {

//---- BIOS image look-up ----------------------------------------------------------------------------
/// The stem of the file name of `path` after its last "-", upper-cased.
std::string bios_model_token(const std::filesystem::path& path);

/// `path` when it names an existing entry that is not a folder; else the
/// first regular ".bin" or ".rom" file (any case) in its parent folder, then
/// in that folder's "bios" subfolder, whose model token equals the path's;
/// else `path` unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

//---- regional hand-off -----------------------------------------------------------------------------
namespace regional {

/// One catalog entry: a disc release and the executable that plays it.
struct Profile {
    std::string           id;       ///< boot serial
    std::string           sha256;   ///< of the disc's data file, lower-case hex
    int64_t               size = 0; ///< of the disc's data file, bytes
    std::filesystem::path backend;  ///< the executable for this release
};

// Namespace state, alive for the whole process (host start-up defines it).
extern std::filesystem::path    root;            // folder of regional-launch.toml
extern std::filesystem::path    self;            // this executable
extern std::vector<Profile>     profiles;        // empty without a catalog
extern std::string              selected_disc;   // the disc the hand-off chose for this process
extern const Profile*           pending;         // the profile the launcher's disc check chose for another build
extern std::string              pending_disc;    // the disc that goes with it
extern std::vector<std::string> launch_flags;
extern bool                     disc_selection_locked;

/// The process's first call: -1 continues start-up in this process; any
/// other value is the exit code.
int startup(int argc, char** argv);
/// The launcher's question for a picked disc (UTF-8): 0 no catalog or this
/// build's disc (remembered), 1 another build's (pending set), -1 no profile
/// whose build exists, or an error.
int picked(const std::string& disc);
/// Starts the pending executable: 0 on success, 1 otherwise.
int handoff();

}  // namespace regional
}  // namespace VandroselV4

// The orderly shutdown of the host's services before the process exits:
// rewind stopped, memory cards flushed, the overlay capture written, the
// audio stream closed before its buffer is freed, the players closed.
// Emulation thread only; safe to call more than once.
void shutdown_runtime(void);
// Ends a session but keeps the process's lobby state: the services above,
// then the renderers, the window and the presenter's objects.
void teardown_game_session_keep_lobby(void);
// The emulation thread's host-stack samples as one JSON object into buf:
// never writes past size bytes and always ends the text; returns the length
// stored (0 when size is 0). Any thread (reads the samples without a lock).
int stack_profile_json(char* buf, size_t size);

//---- later start-up stages ---------------------------------------------------------------------------
// Launcher results (morvex_launcher_run_window's codes).
enum : int {
    HOST_LAUNCHER_PLAY = 0,
    HOST_LAUNCHER_CLOSED = 1,
    HOST_LAUNCHER_NO_WINDOW = 2,
    HOST_LAUNCHER_RELAUNCH = 3,
    HOST_LAUNCHER_REGIONAL = 4,
};
// Runs the launcher window on the calling thread: fills its records from
// host state and `req`, and for the results "play" and "closed" reads the
// choices back into host state, `req` and settings.toml. *relaunch_path
// receives the launcher's output path for a relaunch.
int host_run_launcher(HostLaunchRequest& req, std::string* relaunch_path);

// Applies the committed mods to the new session; false ends the run, with
// the reason in *why (when given).
bool apply_committed_mods(bool netplay, std::string* why);

// The disc image this run plays, or empty.
std::filesystem::path resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                               const std::string& configured_serial, const char* argv0);
// The BIOS image this run boots, or empty.
std::filesystem::path resolve_bios_for_runtime(const char* text, const char* argv0, bool explicit_choice);

// The launcher's disc check: zeroes and fills *out; 1 when the check ran.
int ae_disc_verify(const char* disc_path, MorvexLauncherCDiscVerify* out);

// Machine bring-up and guest entry, in the order start-up calls them; each
// returns -1 to go on, or the process's exit code.
int host_machine_build(HostLaunchRequest& req);     // session reset, BIOS, memory, renderer, devices, disc, cards
int host_front_end_open(HostLaunchRequest& req);    // SDL, input, audio, window, renderer context, vblank callback
int host_session_prepare(HostLaunchRequest& req);   // netplay, CPU context, BIOS call plan, key map, states, traces
int host_enter_guest(HostLaunchRequest& req);       // runs the guest; the exit trace and teardown when it returns

//---- front-end entry points for plug-ins, render passes and save states ----------------------------
// Each setter checks its arguments, logs what it chose ("vandrosel: ...")
// or why it refused, and returns 1 when it accepted, 0 when it refused.
typedef void (*PsxModFrameHook)(void);
int      mod_register_frame_hook(PsxModFrameHook fn);        // called once per host frame, in order
int      psx_smooth_60fps_set(int on);                       // returns the stored flag
int      psx_mod_allow_direct_shortcut(uint32_t index);      // 0..3
int      psx_mod_set_rewind_blocked(int blocked);
int      psx_mod_set_savestate_blocked(int blocked);
int      psx_mod_set_host_rumble(uint32_t player, uint32_t small, uint32_t large);
int      psx_mod_set_native_vblank_rate(uint32_t fps);       // 0 uncapped, or 60..1000
int      psx_mod_set_frame_interpolation(uint32_t fps);      // 0 display refresh, or 60..1000
int      psx_mod_set_frame_interpolation_blend(uint32_t blend);     // 0..2
int      psx_mod_set_frame_interpolation_source(uint32_t source);   // 0..1
int      psx_mod_set_auto_skip_fmv(int32_t on);              // 0..1
int      psx_mod_set_bezel_artwork(const char* path);
int      psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int      psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int      psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
// The record handed to a plug-in's controller-presentation policy (48 bytes).
struct PSXModControllerPolicyQuery {
    uint32_t struct_size;     // 48
    uint32_t player;          // 1-based
    uint32_t slot;            // 0-based
    uint32_t current_mode;    // 1 analog, 2 digital
    uint32_t default_mode;    // the same value
    uint32_t stick_moved;     // 0/1: the left stick is past the deadzone
    uint32_t dpad_active;     // 0/1: a mapped d-pad input is held
    uint32_t buttons;         // the sampled pad word (active low) in bits 0-15
    uint32_t lx, ly, rx, ry;  // the sampled stick bytes
};
static_assert(sizeof(PSXModControllerPolicyQuery) == 48, "the policy query is 48 bytes");
// Answers 1 (present the pad as analog) or 2 (digital); anything else is ignored.
typedef uint32_t (*PSXModControllerPolicyFn)(const PSXModControllerPolicyQuery* query);
int      psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn callback,
                                                    uint32_t initial_mode, int configurable);

// Save-state, rewind and self-check notifications: the save-state ones are
// declared in psx_frontend.h (machine bring-up hands them to the save-state
// module); a rewind snapshot load tells the front end here.
void psx_frontend_on_rb_snap_loaded(void);

// Read-only entry points (any thread: plain reads).
int  psx_presentation_fast_forward(void);
// The movie-skip settings and the title configuration in use ("(null)"
// when none; the text lives until the configuration changes).
void debug_get_fmv_config(int32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, int32_t* no_xa_hold,
                          const char** config_path);

// The host globals those setters write (owned by host start-up; the frame
// loop, the presenters and the input modules read them).
struct PsxModRumble {
    bool     small;
    uint8_t  large;      // 0..255
    bool     active;
    uint32_t stamp;      // g_rumble_vblank when it was asked for
};
struct PsxModControllerPolicy {
    PSXModControllerPolicyFn callback;       // null: no policy installed
    int32_t                  initial_mode;   // 1 analog, 2 digital
    bool                     configurable;   // the pad accepts configuration-mode commands
};
extern bool     g_smooth_60fps;
extern uint32_t g_direct_shortcut_allowed;               // bit i: pad shortcut i may be one button alone
extern PsxModRumble g_mod_rumble;
extern bool     g_mod_native_vblank_rate;
extern double   g_frame_period_ms, g_guest_frame_period_ms;   // pacing periods; 0 = uncapped
extern int32_t  g_video_vsync;
extern int32_t  g_frame_interpolation, g_frame_interpolation_fps;
extern int32_t  g_frame_interpolation_blend;             // 0..2
extern int32_t  g_frame_interpolation_source;            // 0..1
extern int32_t  g_video_renderer;                        // 1 = OpenGL (forced by interpolation and bezels)
extern std::string g_bezel_path;
extern int32_t  g_mod_load_wall_multiplier, g_mod_load_release_frames;
extern int32_t  g_mod_disc_speed_divisor, g_mod_disc_instant_rate;   // divisor -1: no mod choice
extern int32_t  g_mod_controller_mode_override;          // 0 none, 1 analog, 2 digital
extern PsxModControllerPolicy g_mod_controller_policy;   // player 1's policy
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;   // SDL ms
// Forgets every value above and the frame hooks (tests).
void host_frontend_reset(void);

//---- post-load probe, runtime cadence line, debug key -------------------------------------------------
// The probe after a state load: armed by psx_frontend_on_savestate_loaded
// when PSX_POST_LOAD_PROBE starts with '1' (read once), then one call per
// host frame. turbo: the frame's load acceleration; reached: the frame
// presented a picture or a blank.
void post_load_probe_arm(void);
void post_load_probe_on_vblank(int turbo, int reached);
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);
// While a probe runs g_plp_cycle_diag (psx_cycles.h) is 1. The advance
// counters are printed as adv(n, sum, max); nothing in this build adds to them.
extern uint64_t g_plp_adv_calls, g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;
void post_load_probe_reset(void);       // idle, PSX_POST_LOAD_PROBE to be read again (tests)

// Cumulative counters of the whole runtime at one performance-counter value.
struct RuntimePerfSnapshot {
    uint64_t counter, frame;
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_revalidations;
    uint32_t hot_native_owner;
    uint64_t hot_native_activations;
    uint64_t shadow, div;
    uint32_t first_div;
    uint32_t capture_triggers;
    uint64_t capture_last_dispatch_delta;
    int32_t  capture_overlays;
};
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t counter);
// Once per host frame while runtime performance timing is on: the cadence
// line on standard output at most once per interval.
void runtime_perf_diag_tick(void);
void runtime_perf_diag_reset(void);     // the next tick takes the baseline again (tests)
// The debug server's key command: the debug tools are not in this build.
int  psx_debug_toggle_key(int key, char* buf, int size);

//---- the VR start-up receipt ---------------------------------------------------------------------------
// Once per host frame with the host frame count; costs one test when
// PSX_OPENXR_READY_FILE is not set.
void openxr_ready_report_tick(uint64_t frame);
// The outcome of this game's PSX_LOAD_SLOT request: the slot (-1 none) and
// the refusal's reason, or null when the load was staged.
void openxr_ready_record_load_request(int slot, const char* error);
extern uint64_t g_openxr_ready_execution_generation;    // one per started game, never 0 once started
void openxr_ready_reset(void);          // everything forgotten, the environment read again (tests)
