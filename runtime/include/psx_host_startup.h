// psx_host_startup.h - what the rest of the program needs of host start-up:
// the BIOS image look-up the configuration's BIOS-profile reader uses, the
// regional hand-off, the entry points of the later start-up stages that the
// start-up pipeline calls (launcher hand-off, disc and BIOS choice, launcher
// callbacks, machine bring-up and guest entry), and the orderly shutdown and
// the host-stack profile (the run report).
//
// Host start-up owns these (host/startup/; the BIOS look-up lives in the path
// library the configuration links). The stages not built yet, the launcher
// hand-off, its disc check and the machine bring-up, are answered by
// runtime/standin/standin_host_startup.cpp. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// The orderly shutdown of the host's services before the process exits: host
// threads stopped, memory cards flushed, the audio stream closed. Emulation
// thread only.
void shutdown_runtime(void);
// The emulation thread's host-stack samples as one JSON object into buf;
// returns its length (0 when there are none).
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

// Applies the committed mods to the new session; false ends the run.
bool apply_committed_mods(bool netplay);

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

//---- front-end state plug-ins set (the pad sampling and pad shortcuts read it) ----------------------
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
struct PsxModControllerPolicy {
    PSXModControllerPolicyFn callback;   // null: no policy installed
    int32_t                  initial_mode;   // 1 analog, 2 digital
    bool                     configurable;   // the pad accepts configuration-mode commands
};
extern PsxModControllerPolicy g_mod_controller_policy;   // player 1's policy
extern int32_t g_mod_controller_mode_override;           // 1 analog, 2 digital for player 1; -1 none
extern uint32_t g_direct_shortcut_allowed;               // bit i: pad shortcut i may be one button alone
