// startup.cpp - the start-up pipeline of the vandrosel program.
//
// Design notes
//  (1) main is a table of stage functions on one launch request. Each stage
//      runs once, in table order, and returns HOST_STAGE_CONTINUE or the
//      process's exit code; the first exit code ends the pipeline. No stage
//      ends the process itself: main hands the code to host_terminate, so
//      every end runs the same preparation (host_terminate.h).
//  (2) Nothing is undone when a later stage fails; the process ends and the
//      end hooks registered by then (memory cards and game options from the
//      first session on) still run.
//  (3) The overlay worker is the only thread start-up starts before the
//      guest. It is joined before the launch is committed, before every exit
//      that follows the launcher and by the end hooks; an error it raised is
//      kept where the join finds it.
//
// State machine (the stages that move it):
//   not started -> prepared (store_args .. command_line) -> configured
//   (regional_disc .. disc_check) -> launch decided (game_mode .. launcher)
//   -> committed (overlay_join .. resolve_bios) -> machine built
//   (machine_bring_up .. session_prepare) -> guest running (enter_guest)
//   -> ended.
//
// Sections: state, process preparation, configuration, launch decision,
// committing the launch, machine bring-up, the pipeline.
#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include <SDL3/SDL_init.h>

#include "config_loader.h"
#include "devices/memcard.h"
#include "game_options.h"
#include "platform/plat_thread.h"
#include "psx_codegen_host.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_launcher.h"
#include "psx_mods.h"
#include "startup/command_line.h"
#include "startup/debug_host_services.h"
#include "startup/disc_choice.h"
#include "startup/game_mode.h"
#include "startup/host_env.h"
#include "startup/host_paths.h"
#include "startup/host_settings.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"
#include "psx_launch_timing.h"
#include "startup/launcher_callbacks.h"
#include "startup/launcher_glue.h"
#include "startup/netplay_glue.h"

// The build identity: 64 lower-case hexadecimal digits, the SHA-256 over the
// names and contents of the generated sources this program is built from,
// defined in a source the build writes (cmake/BuildIdentity.cmake).
extern const char g_host_build_identity[];

namespace fs = std::filesystem;

//---- state ----------------------------------------------------------------------------------------------
static HostStartupObserver s_observer;
static int32_t s_emu_session;        // sessions launched by this process (main::s_emu_session)
static bool    s_use_launcher;       // the launch decision (step_launch_decision)
static bool    s_streams_buffered;   // the streams were made line-buffered in this process

// The overlay worker; see (3).
struct OverlayWorker {
    PlatThread*        thread = nullptr;
    std::exception_ptr error;
};
static OverlayWorker s_worker;
static char s_stdout_buf[512];
static char s_stderr_buf[512];

void host_startup_set_observer(HostStartupObserver observer) { s_observer = observer; }

void host_startup_reset(void)
{
    host_overlay_worker_join(nullptr);
    s_emu_session = 0;
    s_use_launcher = false;
}

//---- the overlay worker ---------------------------------------------------------------------------------
static void overlay_worker_main(void*)
{
    try {
        VandroselV4::HostLaunchTimingScope scope(VandroselV4::HOST_LAUNCH_OVERLAY_WORKER);
        overlay_startup_worker(g_overlay_worker_inputs);
        scope.set_ok();
    } catch (...) {
        s_worker.error = std::current_exception();   // read by the join, after the thread ended
    }
}

bool host_overlay_worker_join(std::string* err)
{
    if (s_worker.thread != nullptr) {
        plat_thread_join(s_worker.thread);
        s_worker.thread = nullptr;
    }
    if (!s_worker.error) return false;
    std::exception_ptr e = s_worker.error;
    s_worker.error = nullptr;
    if (err != nullptr) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            *err = ex.what();
        } catch (...) {
            *err = "unknown error";
        }
    }
    return true;
}

static void overlay_worker_stop(void) { host_overlay_worker_join(nullptr); }

//---- process preparation --------------------------------------------------------------------------------------
static int step_store_args(HostLaunchRequest& req)
{
    g_main_argc = req.argc;
    g_main_argv = req.argv;
    return HOST_STAGE_CONTINUE;
}

static int step_regional(HostLaunchRequest& req)
{
    const int r = VandroselV4::regional::startup(req.argc, req.argv);
    return r == -1 ? HOST_STAGE_CONTINUE : r;
}

static int step_streams(HostLaunchRequest&)
{
    if (!s_streams_buffered) {   // once per process: a buffer may be set only before other use
        s_streams_buffered = true;
        std::fflush(stdout);
        std::fflush(stderr);
        std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
        std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
    }
    return HOST_STAGE_CONTINUE;
}

static int step_entered(HostLaunchRequest&)
{
    std::fprintf(stderr, "vandrosel: main() entered\n");
    return HOST_STAGE_CONTINUE;
}

// The ANSI code page check has no counterpart here: paths are UTF-8 bytes already.
static int step_code_page(HostLaunchRequest&) { return HOST_STAGE_CONTINUE; }

static int step_identity(HostLaunchRequest&)
{
    std::fprintf(stderr, "vandrosel: execution=%s identity=%s\n", "ENHANCED", g_host_build_identity);
    std::fflush(stderr);
    return HOST_STAGE_CONTINUE;
}

static int step_main_enter_mark(HostLaunchRequest&)
{
    launcher_boot_timing_mark("host:main_enter");
    return HOST_STAGE_CONTINUE;
}

static int step_pause_probe(HostLaunchRequest&)
{
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    return HOST_STAGE_CONTINUE;
}

static int step_plugin_audit(HostLaunchRequest& req)
{
    if (!host_wants_plugin_audit(req.argc, req.argv)) return HOST_STAGE_CONTINUE;
    return host_run_plugin_audit(req.argc, req.argv);
}

static int step_setup_host(HostLaunchRequest& req)
{
    psx_game_codegen_forward_if_built(&g_main_argc, &g_main_argv);
    req.argc = g_main_argc;
    req.argv = g_main_argv;
    return HOST_STAGE_CONTINUE;
}

static int step_crash_handlers(HostLaunchRequest&)
{
    psx_crash_trace_set_host_services(shutdown_runtime, stack_profile_json);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");
    return HOST_STAGE_CONTINUE;
}

static int step_netplay_defaults(HostLaunchRequest& req)
{
    req.joined.reserve(static_cast<size_t>(req.argc > 0 ? req.argc : 0));
    psx_netplay_config_defaults(&req.netplay);
    psx_netplay_apply_env(&req.netplay);
    return HOST_STAGE_CONTINUE;
}

static int step_command_line(HostLaunchRequest& req)
{
    host_parse_command_line(req);
    host_install_file_prompt();
    return HOST_STAGE_CONTINUE;
}

//---- configuration --------------------------------------------------------------------------------------------
static int step_regional_disc(HostLaunchRequest& req)
{
    if (req.cli_disc.empty() && !VandroselV4::regional::selected_disc.empty())
        req.cli_disc = VandroselV4::regional::selected_disc;
    return HOST_STAGE_CONTINUE;
}

static int step_choose_config(HostLaunchRequest& req) { return host_choose_title_config(req); }

static int step_title_config(HostLaunchRequest& req)
{
    if (req.config_path.empty()) {
        host_settings_apply_no_title(req);
    } else {
        VandroselV4::GameConfig cfg;
        try {
            cfg = VandroselV4::load_game_config(req.config_path, VandroselV4::ExeHeader::from_disc_if_missing);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vandrosel: failed to load --game %s: %s\n", req.config_path.string().c_str(),
                         e.what());
            return 1;
        }
        host_settings_apply_title(cfg, req);
        g_host_settings.title_exe_path = cfg.exe_path;
    }   // the configuration object is released here
    launcher_boot_timing_mark("host:game_config_done");
    if (!g_host_settings.title_name.empty()) s_picker_game_name = g_host_settings.title_name;
    return HOST_STAGE_CONTINUE;
}

static int step_player_settings(HostLaunchRequest& req)
{
    return host_settings_apply_player(req, exe_dir_from_argv(req.argv0()) / "settings.toml");
}

static int step_writable_state(HostLaunchRequest& req)
{
    const int r = host_settle_writable_state(req, true);
    if (r != HOST_STAGE_CONTINUE) return r;
    host_arm_game_options(req);
    return HOST_STAGE_CONTINUE;
}

static int step_mod_runtime(HostLaunchRequest& req)
{
    // The disc check is a check, not a run: it needs no mods, and their
    // start-up would make the default texture-pack folders.
    if (req.disc_check) return HOST_STAGE_CONTINUE;
    std::string err;
    const fs::path mods = exe_dir_from_argv(req.argv0()) / "mods";
    if (!VandroselV4::mod_runtime_initialize(mods, g_host_settings.title_id, req.entry_point,
                                             g_host_settings.title_exe_path, &err))
        std::fprintf(stderr, "vandrosel: mods unavailable: %s\n", err.c_str());
    return HOST_STAGE_CONTINUE;
}

static int step_overlay_worker(HostLaunchRequest&)
{
    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (!g_host_settings.overlay_cache) return HOST_STAGE_CONTINUE;
    s_worker.error = nullptr;
    s_worker.thread = plat_thread_create("overlay-worker", overlay_worker_main, nullptr);
    if (s_worker.thread == nullptr) {
        std::fprintf(stderr, "vandrosel: overlay cache init failed: cannot start the overlay worker thread\n");
        return 1;
    }
    host_end_register(HOST_END_THREADS, overlay_worker_stop);
    return HOST_STAGE_CONTINUE;
}

static int step_disc_check(HostLaunchRequest& req)
{
    if (!req.disc_check) return HOST_STAGE_CONTINUE;
    psx_crash_trace_skip_exit_report();   // the last run's report stays; a crash here still writes one
    host_overlay_worker_join(nullptr);
    launcher_callbacks_set_title(req.argv0());
    // The disc as the launcher is handed it: a cue sheet that cannot be used
    // stays the sheet, so the check says that its image plays without the
    // sheet's other tracks, as the launcher does.
    const std::string disc =
        !req.cli_disc.empty() ? disc_path_to_remember(req.cli_disc).string() : req.remembered_disc;
    MorvexLauncherCDiscVerify v;
    std::memset(&v, 0, sizeof v);
    const int ran = ae_disc_verify(disc.c_str(), &v);
    std::printf("launcher-disc-check expected=%s serial=%.15s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                g_lnch_expected_serial.c_str(), v.serial, v.verdict, v.identified, v.regional_handoff,
                g_lnch_has_crc ? 1 : 0, req.config_path.string().c_str());
    return ran != 0 && v.verdict == 1 && v.identified != 0 && v.regional_handoff == 0 ? 0 : 1;
}

//---- launch decision ------------------------------------------------------------------------------------------
static int step_game_mode(HostLaunchRequest& req)
{
    const PsxGameModeEnv env = psx_game_mode_env_from_process(req.game_mode_choice);
    const char* reason = nullptr;
    if (!psx_game_mode_detect(&env, &reason) || g_headless || g_hidden_window) return HOST_STAGE_CONTINUE;
    std::error_code ec;
    const bool disc_known = !req.cli_disc.empty() ||
                            (!req.remembered_disc.empty() && fs::exists(fs::path(req.remembered_disc), ec));
    if (disc_known && !req.launcher_forced) req.launcher_skipped = true;
    if (req.launcher_skipped) {
        if (g_host_settings.fullscreen == 0) g_host_settings.fullscreen = 1;
        std::printf("vandrosel: game mode (%s): fullscreen, %s\n", reason, "no launcher");
    } else {
        std::printf("vandrosel: game mode (%s): fullscreen, %s\n", reason, "launcher first (no disc set up yet)");
    }
    return HOST_STAGE_CONTINUE;
}

static int step_launch_decision(HostLaunchRequest& req)
{
    if (req.launcher_forced) s_use_launcher = true;
    else if (std::getenv("PSX_NO_LAUNCHER") != nullptr) s_use_launcher = false;   // any value, also empty
    else s_use_launcher = !(req.launcher_skipped || g_host_settings.skip_launcher);
    return HOST_STAGE_CONTINUE;
}

static int step_launcher(HostLaunchRequest& req)
{
    if (!s_use_launcher) return HOST_STAGE_CONTINUE;
    ae_mui_set_sidecar_paths(req.argv0());   // the launcher's game record names them
    std::string relaunch_path;
    switch (host_run_launcher(req, &relaunch_path)) {
    case HOST_LAUNCHER_PLAY:
        return HOST_STAGE_CONTINUE;
    case HOST_LAUNCHER_CLOSED:
        std::printf("vandrosel: launcher closed; exiting.\n");
        host_overlay_worker_join(nullptr);
        SDL_Quit();
        return 0;
    case HOST_LAUNCHER_RELAUNCH:
        std::printf("vandrosel: relaunch after generate/rebuild\n");
        host_overlay_worker_join(nullptr);
        host_end_prepare();   // the relaunch may end this process without exit handlers
        psx_game_codegen_relaunch_or_exit(relaunch_path.c_str());
        SDL_Quit();
        return 1;   // the relaunch did not replace the process
    case HOST_LAUNCHER_REGIONAL:
        host_overlay_worker_join(nullptr);
        SDL_Quit();
        return VandroselV4::regional::handoff();
    default:   // no window shown: a direct launch with the current choices
        return HOST_STAGE_CONTINUE;
    }
}

//---- committing the launch ------------------------------------------------------------------------------------
static int step_overlay_join(HostLaunchRequest&)
{
    if (s_worker.thread == nullptr && !s_worker.error) return HOST_STAGE_CONTINUE;
    std::string err;
    bool failed = false;
    {
        VandroselV4::HostLaunchTimingScope scope(VandroselV4::HOST_LAUNCH_OVERLAY_JOIN);
        failed = host_overlay_worker_join(&err);
        if (!failed) scope.set_ok();
    }
    if (failed) {
        std::fprintf(stderr, "vandrosel: overlay cache init failed: %s\n", err.c_str());
        return 1;
    }
    return HOST_STAGE_CONTINUE;
}

static int step_resolve_disc(HostLaunchRequest& req)
{
    const bool has_config = !req.config_path.empty();
    std::error_code ec;
    const bool remembered =
        !req.remembered_disc.empty() || fs::exists(exe_dir_from_argv(req.argv0()) / "disc.cfg", ec);
    if (!has_config && req.cli_disc.empty() && req.disc_path.empty() && !remembered) return HOST_STAGE_CONTINUE;
    const std::string configured = !req.disc_path.empty() ? req.disc_path : g_host_settings.default_disc;
    const fs::path disc = resolve_disc_for_runtime(configured, req.cli_disc.empty() ? nullptr : req.cli_disc.c_str(),
                                                   g_host_settings.expected_serial, req.argv0());
    req.disc_path = disc.string();
    if (has_config && disc.empty()) {
        std::fprintf(stderr, "vandrosel: no disc image selected; exiting.\n");
        return 1;
    }
    if (has_config && g_host_settings.program_from_disc) {
        // The title's program values come from this disc's boot EXE; a disc
        // without one that reads cannot be played.
        DiscBootProgram program;
        std::string why;
        if (!read_disc_boot_program(disc, g_host_settings.title_exe_text, &program, &why)) {
            // Nothing was mounted: the image is the one tried for the pick.
            const std::string text =
                "The disc cannot be played: " + why + "." + disc_path_lines(disc_choice_picked_path(disc), disc, false);
            std::fprintf(stderr, "vandrosel: %s\n", text.c_str());
            launcher_warning("Disc Not Playable", text.c_str());
            return 1;
        }
        host_settings_apply_disc_program(program, req);
    }
    return HOST_STAGE_CONTINUE;
}

// Why the selected mods end the start, in a window as well as on standard
// error: the player sees the game's window never open otherwise.
static void tell_mods_refused(const std::string& why)
{
    const std::string text = "The game cannot start with the selected mods:\n\n" + why +
                             "\n\nChange the selection on the launcher's Mods page, or in mods/state.toml beside "
                             "the program.";
    launcher_warning("Mods Cannot Start", text.c_str());
}

static int step_commit_mods(HostLaunchRequest& req)
{
    VandroselV4::HostLaunchTimingScope scope(VandroselV4::HOST_LAUNCH_RUNTIME_COMMIT);
    if (req.netplay.enabled == 0) {
        std::string err;
        if (!VandroselV4::mod_runtime_commit(fs::path(req.disc_path), &err, true)) {
            std::fprintf(stderr, "vandrosel: cannot launch with selected mods: %s\n", err.c_str());
            tell_mods_refused(err);
            return 1;
        }
    } else {
        char err[512] = "";
        if (!netplay_commit_mods(req.disc_path.c_str(), err, sizeof err)) {
            std::fprintf(stderr, g_host_settings.content_negotiation ? "vandrosel: cannot apply netplay mods: %s\n"
                                                                     : "vandrosel: cannot clear mods for netplay: %s\n",
                         err);
            return 1;
        }
    }
    scope.set_ok();
    return HOST_STAGE_CONTINUE;
}

static int step_apply_mods(HostLaunchRequest& req)
{
    std::string why;
    if (!apply_committed_mods(req.netplay.enabled != 0, &why)) {
        tell_mods_refused(why);
        return 1;
    }
    if (g_mod_controller_mode_override > 0) req.controller_mode = g_mod_controller_mode_override;   // a mod's choice wins
    return HOST_STAGE_CONTINUE;
}

static int step_overrides(HostLaunchRequest& req)
{
    text_xlate_set_language(req.language.c_str());
    if (req.renderer_override >= 0) g_host_settings.renderer = req.renderer_override;
    if (req.has_window_title_override) g_host_settings.window_title = req.window_title_override;
    return host_settle_writable_state(req, false);
}

static int step_resolve_bios(HostLaunchRequest& req)
{
    const fs::path bios = resolve_bios_for_runtime(req.bios_path.c_str(), req.argv0(), req.bios_given);
    if (bios.empty()) {
        std::fprintf(stderr, "vandrosel: no BIOS selected; exiting.\n");
        return 1;
    }
    req.bios_path = bios.string();
    return HOST_STAGE_CONTINUE;
}

//---- machine bring-up and guest entry --------------------------------------------------------------------------
static void flush_memory_cards(void) { memcard_flush_all(); }
static void save_game_options(void) { game_options_save_now(); }

static int step_machine(HostLaunchRequest& req)
{
    ++s_emu_session;
    return host_machine_build(req);
}

// What the freeze watchdog reports of the software presenter.
static void present_counters(int32_t* slow_count, int32_t* vsync_disabled)
{
    *slow_count = g_present_slow_count;
    *vsync_disabled = g_present_vsync_disabled ? 1 : 0;
}

static int step_first_session(HostLaunchRequest& req)
{
    if (s_emu_session > 1) return HOST_STAGE_CONTINUE;
    // Run at every end from here on, cards first registered so written last,
    // as exit handlers would be; see (2).
    host_end_register(HOST_END_SAVES, flush_memory_cards);
    host_end_register(HOST_END_SAVES, save_game_options);
    freeze_heartbeat_set_present_source(present_counters);
    host_register_debug_services();
    host_register_debug_load_services();
    host_register_debug_video_services();
    freeze_heartbeat_start("psx-runtime");
    host_end_register(HOST_END_THREADS, freeze_heartbeat_stop);   // joined before exit handlers run
    if (req.entry_point != 0) fntrace_set_game_range(req.entry_point);
    return HOST_STAGE_CONTINUE;
}

static int step_front_end(HostLaunchRequest& req) { return host_front_end_open(req); }
static int step_session(HostLaunchRequest& req) { return host_session_prepare(req); }

static int step_enter_guest(HostLaunchRequest& req)
{
    const int r = host_enter_guest(req);
    return r == HOST_STAGE_CONTINUE ? 0 : r;
}

//---- the pipeline -------------------------------------------------------------------------------------------
struct HostStage {
    int         step;
    const char* name;
    int (*run)(HostLaunchRequest& req);
};

static const HostStage k_stages[HOST_STEP_COUNT] = {
    {HOST_STEP_STORE_ARGS, "store_args", step_store_args},
    {HOST_STEP_REGIONAL, "regional_startup", step_regional},
    {HOST_STEP_STREAMS, "line_buffered_streams", step_streams},
    {HOST_STEP_ENTERED, "main_entered", step_entered},
    {HOST_STEP_CODE_PAGE, "code_page", step_code_page},
    {HOST_STEP_IDENTITY, "build_identity", step_identity},
    {HOST_STEP_MAIN_ENTER_MARK, "main_enter_mark", step_main_enter_mark},
    {HOST_STEP_PAUSE_PROBE, "pause_refuse_probe", step_pause_probe},
    {HOST_STEP_PLUGIN_AUDIT, "plugin_audit", step_plugin_audit},
    {HOST_STEP_SETUP_HOST, "setup_host", step_setup_host},
    {HOST_STEP_CRASH_HANDLERS, "crash_handlers", step_crash_handlers},
    {HOST_STEP_NETPLAY_DEFAULTS, "netplay_defaults", step_netplay_defaults},
    {HOST_STEP_COMMAND_LINE, "command_line", step_command_line},
    {HOST_STEP_REGIONAL_DISC, "regional_disc", step_regional_disc},
    {HOST_STEP_CHOOSE_CONFIG, "choose_title_config", step_choose_config},
    {HOST_STEP_TITLE_CONFIG, "title_config", step_title_config},
    {HOST_STEP_PLAYER_SETTINGS, "player_settings", step_player_settings},
    {HOST_STEP_WRITABLE_STATE, "writable_state", step_writable_state},
    {HOST_STEP_MOD_RUNTIME, "mod_runtime", step_mod_runtime},
    {HOST_STEP_OVERLAY_WORKER, "overlay_worker", step_overlay_worker},
    {HOST_STEP_DISC_CHECK, "disc_check", step_disc_check},
    {HOST_STEP_GAME_MODE, "game_mode", step_game_mode},
    {HOST_STEP_LAUNCH_DECISION, "launch_decision", step_launch_decision},
    {HOST_STEP_LAUNCHER, "launcher", step_launcher},
    {HOST_STEP_OVERLAY_JOIN, "overlay_join", step_overlay_join},
    {HOST_STEP_RESOLVE_DISC, "resolve_disc", step_resolve_disc},
    {HOST_STEP_COMMIT_MODS, "commit_mods", step_commit_mods},
    {HOST_STEP_APPLY_MODS, "apply_mods", step_apply_mods},
    {HOST_STEP_OVERRIDES, "overrides", step_overrides},
    {HOST_STEP_RESOLVE_BIOS, "resolve_bios", step_resolve_bios},
    {HOST_STEP_MACHINE, "machine_bring_up", step_machine},
    {HOST_STEP_FIRST_SESSION, "first_session", step_first_session},
    {HOST_STEP_FRONT_END, "front_end", step_front_end},
    {HOST_STEP_SESSION, "session_prepare", step_session},
    {HOST_STEP_ENTER_GUEST, "enter_guest", step_enter_guest},
};

const char* host_startup_step_name(int step)
{
    for (const HostStage& s : k_stages)
        if (s.step == step) return s.name;
    return "unknown";
}

int host_main(int argc, char** argv)
{
    HostLaunchRequest req;
    req.argc = argc;
    req.argv = argv;
    s_use_launcher = false;
    for (const HostStage& stage : k_stages) {
        if (s_observer != nullptr) s_observer(stage.step);
        int r = HOST_STAGE_CONTINUE;
        try {
            r = stage.run(req);
        } catch (const std::exception& e) {
            // A file-system or allocation failure the stage did not expect
            // ends the run with its reason, not with an abort.
            std::fprintf(stderr, "vandrosel: start-up failed at %s: %s\n", stage.name, e.what());
            r = 1;
        }
        if (r != HOST_STAGE_CONTINUE) return r;
    }
    return 0;   // the guest entry always answers an exit code
}
