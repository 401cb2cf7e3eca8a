// startup.h - the process entry of the vandrosel program: the launch request
// and the start-up pipeline.
//
// main turns a command line and the configuration files beside the
// executable into one game session. It runs as a pipeline of stage
// functions, in a fixed order, on one launch-request record; each stage
// returns HOST_STAGE_CONTINUE or the process's exit code. Everything runs on
// the main thread (the emulation thread); the overlay worker is the only
// other thread start-up starts, and it is joined before the launch is
// committed. One process plays one session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_savestate.h"   // PsxNetplayConfig

/// The values that decide one launch, filled from the defaults, the title
/// configuration, the player's settings, the environment, the command line
/// and the launcher, weakest first.
struct HostLaunchRequest {
    int    argc = 0;
    char** argv = nullptr;           ///< argv[0] locates the executable's folder
    const char* argv0() const { return argc > 0 && argv != nullptr ? argv[0] : nullptr; }

    // BIOS
    std::string bios_path = "bios/openbios.bin";   ///< the bundled image until a choice replaces it
    bool        bios_given = false;                ///< by --bios, the positional argument or the settings
    bool        bios_none_chosen = false;          ///< the settings record the bundled BIOS as the player's choice

    // Title configuration
    std::string           game_arg;      ///< the --game text as given; empty when absent
    std::filesystem::path config_path;   ///< the title configuration in use; empty when none
    uint32_t              entry_point = 0;   ///< the title's entry point; 0 without a configuration

    // Disc
    std::string cli_disc;            ///< the --disc text; empty when absent
    std::string disc_path;           ///< the disc of this launch; empty when none is known yet
    std::string remembered_disc;     ///< [disc] path of the settings, resolved; empty when none
    int32_t     disc_number = 1;     ///< from 1

    // Writable state (memory cards, game options, save states)
    std::string           cli_memcard_dir;   ///< the --memcard-dir text; empty when absent
    std::filesystem::path memcard_dir;       ///< settled by the writable-state step
    std::filesystem::path card_path[2];      ///< per-card overrides; empty: cardN.mcd in memcard_dir
    bool                  card_inserted[2] = {true, true};

    // Overrides and launcher choice
    int32_t     renderer_override = -1;      ///< -1 none, 0 software, 1 OpenGL, 2 Vulkan
    bool        has_window_title_override = false;
    std::string window_title_override;
    int32_t     game_mode_choice = -1;       ///< -1 automatic, 0 off, 1 on
    bool        launcher_forced = false;
    bool        from_game = false;           ///< --from-game: the player left the game for the launcher
    bool        launcher_skipped = false;
    bool        disc_check = false;
    bool        headless_opengl = false;

    // Player 1 and the session language (applied by the machine bring-up)
    std::string language = "en";
    std::string p1_device;
    int32_t     controller_mode = 1;         ///< 1 analog, 2 digital
    int32_t     p1_deadzone = -1;            ///< -1: the global value
    int32_t     global_deadzone = -1;        ///< -1: 0xCCD

    PsxNetplayConfig netplay{};

    /// Joined path arguments; reserved with one entry per process argument
    /// before parsing so the texts handed out stay valid for the run.
    std::vector<std::string> joined;
};

inline constexpr int HOST_STAGE_CONTINUE = -1;

// The start-up steps, in their order; the observer below sees each as it begins.
enum HostStartupStep : int {
    HOST_STEP_STORE_ARGS = 1, HOST_STEP_REGIONAL, HOST_STEP_STREAMS, HOST_STEP_ENTERED, HOST_STEP_CODE_PAGE,
    HOST_STEP_IDENTITY, HOST_STEP_MAIN_ENTER_MARK, HOST_STEP_PAUSE_PROBE, HOST_STEP_PLUGIN_AUDIT,
    HOST_STEP_SETUP_HOST, HOST_STEP_CRASH_HANDLERS, HOST_STEP_NETPLAY_DEFAULTS, HOST_STEP_COMMAND_LINE,
    HOST_STEP_REGIONAL_DISC, HOST_STEP_CHOOSE_CONFIG, HOST_STEP_TITLE_CONFIG, HOST_STEP_PLAYER_SETTINGS,
    HOST_STEP_WRITABLE_STATE, HOST_STEP_MOD_RUNTIME, HOST_STEP_OVERLAY_WORKER, HOST_STEP_DISC_CHECK,
    HOST_STEP_GAME_MODE, HOST_STEP_LAUNCH_DECISION, HOST_STEP_LAUNCHER, HOST_STEP_OVERLAY_JOIN,
    HOST_STEP_RESOLVE_DISC, HOST_STEP_COMMIT_MODS, HOST_STEP_APPLY_MODS, HOST_STEP_OVERRIDES,
    HOST_STEP_RESOLVE_BIOS, HOST_STEP_MACHINE, HOST_STEP_FIRST_SESSION, HOST_STEP_FRONT_END,
    HOST_STEP_SESSION, HOST_STEP_ENTER_GUEST,
    HOST_STEP_COUNT = HOST_STEP_ENTER_GUEST,
};
const char* host_startup_step_name(int step);

// Called with each step's number as it begins (null: none). Tests use it to
// check the order.
typedef void (*HostStartupObserver)(int step);
void host_startup_set_observer(HostStartupObserver observer);

// Forgets the sessions counted and the launch decision, joining a running
// overlay worker (tests; a process runs the pipeline once).
void host_startup_reset(void);

// Runs the pipeline and returns the process's exit code. main passes that
// code to host_terminate; the stages never end the process themselves.
int host_main(int argc, char** argv);

// Joins the overlay worker when it runs; an error it raised is returned in
// *err (when err is not null) and true is returned then. Safe to call twice.
bool host_overlay_worker_join(std::string* err);
