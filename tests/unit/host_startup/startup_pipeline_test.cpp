// The start-up pipeline: the golden order of the steps and of the services
// they call, the launch decision, the ends before the machine is built, and
// the real program's exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "psx_codegen_host.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_launcher.h"
#include "psx_mods.h"
#include "psx_savestate.h"

using namespace host_test;

//---- the services, recorded -------------------------------------------------------------------------------
// Each fake records its call while a test records, and otherwise answers as
// the stand-in would.
namespace {
// Steps and service calls share one list, so a comparison checks not only that a service was
// called but also during which step.
std::vector<std::string> g_events;
// The fakes stand in for the services in the whole test program, and other code calls them too, as
// request_for does with the netplay defaults. Calls made outside a StartupPipeline test therefore
// add nothing to the list.
bool g_recording = false;
bool g_disc_verify_pass = false;
// Reaches the result only when g_disc_verify_pass is true, because the fake check returns before
// using it otherwise.
int g_disc_verify_handoff = 0;
// Builds the same text as on_step, so a test can look up a step in the list; the two must keep the
// same prefix.
std::string stage(HostStartupStep n) { return std::string("stage ") + host_startup_step_name(n); }
void record(const std::string& e)
{
    if (g_recording) g_events.push_back(e);
}
// Installed as the start-up observer. A step's event comes before those of the services it calls,
// so the observer runs before the step's own work.
void on_step(int step) { record(std::string("stage ") + host_startup_step_name(step)); }
}  // namespace

// The program's own path as start-up sees it. The pipeline's tests put the
// program in a folder of their own: built in the checkout, it would find the
// title's game.toml at the checkout's root above it, as the real program in
// build/release/bin does. Empty: this binary's real path.
std::string g_program_path;

// Returns the length without the terminator, or 0 with an empty string in buf. The path must be
// shorter than cap to leave room for the terminator: a path of 10 characters needs a cap of at
// least 11.
size_t plat_executable_path(char* buf, size_t cap)
{
    std::string path = g_program_path;
    if (path.empty()) {
        std::error_code ec;
        // The error code form does not throw; a failed read leaves the path empty, which the next
        // check turns into the result 0.
        path = fs::read_symlink("/proc/self/exe", ec).string();
    }
    if (cap == 0 || path.empty() || path.size() >= cap) {
        if (cap > 0) buf[0] = '\0';
        return 0;
    }
    // The extra byte copies the terminator; the size check above has already made room for it.
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return path.size();
}

namespace VandroselV4::regional {
int startup(int, char**)
{
    record("regional_startup");
    // With this answer start-up goes on to the next step, which the tests of the later steps
    // depend on.
    return -1;
}
}  // namespace VandroselV4::regional

void launcher_boot_timing_mark(const char* label) { record(std::string("mark ") + label); }
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe) { record("pause_probe"); }
// Returns with the arguments unchanged, so the steps after it see the command line the test gave.
void psx_game_codegen_forward_if_built(int*, char***) { record("setup_host"); }
int psx_crash_trace_install_handlers(void)
{
    record("crash_handlers");
    return 0;
}
// Fills in a usable configuration besides recording the call, since request_for in the shared
// header builds its launch request through this function too.
void psx_netplay_config_defaults(PsxNetplayConfig* cfg)
{
    record("netplay_defaults");
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->match_id = 1;
    std::strcpy(cfg->bind, "0.0.0.0:7777");
}
void psx_netplay_apply_env(PsxNetplayConfig*) { record("netplay_env"); }
namespace VandroselV4 {
bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                            std::string*)
{
    record("mod_init");
    return true;
}
bool mod_runtime_commit(const std::filesystem::path&, std::string*, bool)
{
    record("mod_commit");
    return true;
}
}  // namespace VandroselV4
// SetUp puts this back to HOST_LAUNCHER_NO_WINDOW, with which the run goes on as a direct launch
// does.
static int g_launcher_result = HOST_LAUNCHER_NO_WINDOW;
// The relaunch path is filled in for every result, so the exact events expected after the launcher
// also show which result makes use of it.
int host_run_launcher(HostLaunchRequest&, std::string* relaunch_path)
{
    record("launcher");
    *relaunch_path = "/rebuilt/vandrosel";
    return g_launcher_result;
}
// Returns instead of replacing the process, so the test can see what host_main does when a
// relaunch does not take place.
void psx_game_codegen_relaunch_or_exit(const char* path) { record(std::string("relaunch ") + path); }
namespace VandroselV4::regional {
int handoff()
{
    record("handoff");
    // A value no other fake returns, so an exit code of 7 can only be this result passed through.
    return 7;
}
}  // namespace VandroselV4::regional
// Does not look for the file, so tests may name discs that do not exist. Without a disc on the
// command line the path is empty.
std::filesystem::path resolve_disc_for_runtime(const std::string&, const char* cli_disc, const std::string&,
                                               const char*)
{
    record("resolve_disc");
    return cli_disc != nullptr ? std::filesystem::path(cli_disc) : std::filesystem::path();
}
bool apply_committed_mods(bool, std::string*)
{
    record("apply_mods");
    return true;
}
void text_xlate_set_language(const char*) { record("language"); }
static std::string g_bios_asked;   // what the BIOS resolution asked for
static bool g_bios_explicit = true;
static bool g_bios_throws = false;
// Returns the text it was asked for as the path, without looking for a file. When told to throw it
// does so before storing anything, so g_bios_asked and g_bios_explicit then still hold the values
// of an earlier call.
std::filesystem::path resolve_bios_for_runtime(const char* text, const char*, bool explicit_choice)
{
    record("resolve_bios");
    if (g_bios_throws) throw std::filesystem::filesystem_error("cannot read the folder", std::error_code());
    g_bios_asked = text;
    g_bios_explicit = explicit_choice;
    return std::filesystem::path(text);
}
// The result is cleared before the early return, so a check that cannot run still hands back an
// empty serial and verdict 0, which the printed line then shows.
int ae_disc_verify(const char*, MorvexLauncherCDiscVerify* out)
{
    std::memset(out, 0, sizeof *out);
    if (!g_disc_verify_pass) return 0;
    std::strcpy(out->serial, "SLUS-01234");
    out->verdict = 1;
    out->identified = 1;
    out->regional_handoff = g_disc_verify_handoff;
    return 1;
}
int host_machine_build(HostLaunchRequest&)
{
    record("machine");
    // Lets the pipeline go on to the next step; the front end and session fakes below answer the
    // same way.
    return HOST_STAGE_CONTINUE;
}
void freeze_heartbeat_start(const char*) { record("heartbeat"); }
int host_front_end_open(HostLaunchRequest&)
{
    record("front_end");
    return HOST_STAGE_CONTINUE;
}
int host_session_prepare(HostLaunchRequest&)
{
    record("session");
    return HOST_STAGE_CONTINUE;
}
int host_enter_guest(HostLaunchRequest&)
{
    record("guest");
    // The last step's result becomes the exit code, so a run that gets all the way through ends
    // with 0.
    return 0;
}

//---- the tests ----------------------------------------------------------------------------------------------
namespace {

// Runs host_main inside the test process against the fakes above. The members are built before
// SetUp and destroyed after TearDown, so the environment is already cleared when a test starts and
// is restored only after the state has been reset.
class StartupPipeline : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the observer is installed below, because reset_host removes the
        // observer.
        reset_host();
        g_events.clear();
        g_recording = true;
        g_disc_verify_pass = false;
        g_disc_verify_handoff = 0;
        g_launcher_result = HOST_LAUNCHER_NO_WINDOW;
        g_bios_throws = false;
        host_startup_set_observer(on_step);
        // Neither the program nor its bin folder is created; the fake only hands out this text.
        g_program_path = (dir / "bin" / "vandrosel").string();
    }
    void TearDown() override
    {
        // Recording stops first, so nothing the cleanup calls is added to the list.
        g_recording = false;
        // Empty again, so tests outside this fixture get the real path of the test binary.
        g_program_path.clear();
        reset_host();
    }
    // Runs host_main; stdout and stderr are captured into out and err.
    int run(std::initializer_list<std::string> words)
    {
        // host_main gets pointers into this object, so it has to live until the call returns.
        Args args(words);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Both captures are closed only after this returns, so a path tested through run has to
        // come back here and not end the process.
        const int code = host_main(args.argc(), args.argv());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return code;
    }
    // Compares whole events, not parts of them, and says nothing about order or how often one
    // occurred.
    bool called(const std::string& e) const
    {
        for (const std::string& x : g_events)
            if (x == e) return true;
        return false;
    }

    TempDir dir;
    std::string out, err;
    // The environment the launch decision and game mode read, cleared.
    ScopedEnv no_launcher{"PSX_NO_LAUNCHER", nullptr}, game_mode{"PSX_GAME_MODE", nullptr},
        desktop{"XDG_CURRENT_DESKTOP", nullptr}, gamescope{"GAMESCOPE_WAYLAND_DISPLAY", nullptr},
        steam{"SteamGamepadUI", nullptr}, headless{"PSX_HEADLESS", nullptr};
};

}  // namespace

// The expected list is the contract for the order of start-up. A new step, or a service moved to
// another step, has to be entered here at its exact place.
TEST_F(StartupPipeline, ADirectLaunchRunsTheStepsAndTheirServicesInOrder)
{
    // The file is never created; the fake resolver only passes its name on.
    const std::string disc = (dir / "disc.cue").string();
    ASSERT_EQ(run({"vandrosel", "--no-launcher", "--no-game-mode", "--disc", disc}), 0) << err;
    std::vector<std::string> expected;
    // Adds the step itself and then the services it is to call, in that order. A step listed
    // without services must not reach any recording fake.
    auto step = [&](HostStartupStep n, std::initializer_list<const char*> services = {}) {
        expected.push_back(std::string("stage ") + host_startup_step_name(n));
        for (const char* s : services) expected.push_back(s);
    };
    step(HOST_STEP_STORE_ARGS);
    step(HOST_STEP_REGIONAL, {"regional_startup"});
    step(HOST_STEP_STREAMS);
    step(HOST_STEP_ENTERED);
    step(HOST_STEP_CODE_PAGE);
    step(HOST_STEP_IDENTITY);
    step(HOST_STEP_MAIN_ENTER_MARK, {"mark host:main_enter"});
    step(HOST_STEP_PAUSE_PROBE, {"pause_probe"});
    step(HOST_STEP_PLUGIN_AUDIT);
    step(HOST_STEP_SETUP_HOST, {"setup_host"});
    step(HOST_STEP_CRASH_HANDLERS, {"crash_handlers", "mark host:crash_handlers"});
    step(HOST_STEP_NETPLAY_DEFAULTS, {"netplay_defaults", "netplay_env"});
    step(HOST_STEP_COMMAND_LINE);
    step(HOST_STEP_REGIONAL_DISC);
    step(HOST_STEP_CHOOSE_CONFIG);
    step(HOST_STEP_TITLE_CONFIG, {"mark host:game_config_done"});
    step(HOST_STEP_PLAYER_SETTINGS);
    step(HOST_STEP_WRITABLE_STATE);
    step(HOST_STEP_MOD_RUNTIME, {"mod_init"});
    step(HOST_STEP_OVERLAY_WORKER, {"mark host:pre_overlay_worker"});
    step(HOST_STEP_DISC_CHECK);
    step(HOST_STEP_GAME_MODE);
    step(HOST_STEP_LAUNCH_DECISION);
    step(HOST_STEP_LAUNCHER);   // the launcher is skipped
    step(HOST_STEP_OVERLAY_JOIN);
    step(HOST_STEP_RESOLVE_DISC, {"resolve_disc"});
    step(HOST_STEP_COMMIT_MODS, {"mod_commit"});
    step(HOST_STEP_APPLY_MODS, {"apply_mods"});
    step(HOST_STEP_OVERRIDES, {"language"});
    step(HOST_STEP_RESOLVE_BIOS, {"resolve_bios"});
    step(HOST_STEP_MACHINE, {"machine"});
    step(HOST_STEP_FIRST_SESSION, {"heartbeat"});
    step(HOST_STEP_FRONT_END, {"front_end"});
    step(HOST_STEP_SESSION, {"session"});
    step(HOST_STEP_ENTER_GUEST, {"guest"});
    // Comparing the whole lists also catches events that are extra or repeated, which a search for
    // single events would miss.
    EXPECT_EQ(g_events, expected);
    EXPECT_NE(err.find("vandrosel: main() entered\n"), std::string::npos);
    EXPECT_NE(err.find("vandrosel: execution=ENHANCED identity="), std::string::npos);
}

TEST_F(StartupPipeline, WithoutAChoiceTheBiosIsTheBundledSlot)
{
    ASSERT_EQ(run({"vandrosel", "--no-launcher", "--no-game-mode"}), 0) << err;
    EXPECT_EQ(g_bios_asked, "bios/openbios.bin");   // the spelling of the bundled file, on every platform
    EXPECT_FALSE(g_bios_explicit);
    const fs::path bundled = fs::path(VANDROSEL_BINARY_DIR) / "bin" / "bios" / "openbios.bin";
    const fs::path test_bios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";
    // The skip comes after the checks on the resolution, so those still count in a build without
    // the test BIOS.
    if (!fs::exists(test_bios)) GTEST_SKIP() << "no test BIOS in this build (no guest toolchain)";
    // A missing bundled file reads as empty text, so it shows up here as a difference from the
    // test BIOS and not as an error from slurp.
    EXPECT_EQ(slurp(bundled), slurp(test_bios));   // the slot holds the project's own test BIOS
}

TEST_F(StartupPipeline, AnUnexpectedFailureOfAStageEndsTheRunWithItsReason)
{
    // The fake then throws a filesystem_error. host_main has to catch it, name the step it came
    // from and return 1, so the exception never reaches the test.
    g_bios_throws = true;
    EXPECT_EQ(run({"vandrosel", "--no-launcher", "--no-game-mode"}), 1);
    EXPECT_NE(err.find("vandrosel: start-up failed at resolve_bios: "), std::string::npos) << err;
    // Building the machine is the step right after the BIOS, so its absence shows that the run
    // stopped at the failure.
    EXPECT_FALSE(called("machine"));
}

TEST_F(StartupPipeline, StepNamesFollowTheOrder)
{
    // Step numbers start at 1 and HOST_STEP_COUNT is itself a valid step, hence the inclusive end.
    for (int s = 1; s <= HOST_STEP_COUNT; s++) EXPECT_STRNE(host_startup_step_name(s), "unknown") << s;
    EXPECT_STREQ(host_startup_step_name(HOST_STEP_OVERLAY_JOIN), "overlay_join");
    // The direct launch above lists 35 steps, so 36 is the first number past the end. This literal
    // has to move when a step is added.
    EXPECT_STREQ(host_startup_step_name(36), "unknown");
}

// The launcher fake answers that it has no window, and start-up then goes on, so every row ends
// with code 0. Only the recorded launcher call tells the two decisions apart.
TEST_F(StartupPipeline, LaunchDecision)
{
    const struct {
        const char* why;
        const char* no_launcher_env;
        std::vector<std::string> words;
        bool launcher;
    } cases[] = {
        {"nothing set: the launcher", nullptr, {}, true},
        {"an empty PSX_NO_LAUNCHER still launches directly", "", {}, false},
        {"--launcher wins over PSX_NO_LAUNCHER", "", {"--launcher"}, true},
        {"--no-launcher", nullptr, {"--no-launcher"}, false},
        {"a hidden window skips it", nullptr, {"--hidden-window"}, false},
        {"game mode with a known disc skips it", nullptr, {"--game-mode", "--disc", "/nonexistent.cue"}, false},
        {"game mode without a disc keeps it", nullptr, {"--game-mode"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset_host();
        g_events.clear();
        // Needed again in each row because reset_host has just removed the observer.
        host_startup_set_observer(on_step);
        // Lies on top of the fixture's cleared variable for this one row. A null value keeps it
        // unset, while "" sets it to an empty text, which counts as set.
        ScopedEnv env("PSX_NO_LAUNCHER", c.no_launcher_env);
        std::vector<std::string> words{"vandrosel"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // The words are complete before any pointer is taken, since adding one later could move
        // the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(host_main(static_cast<int>(words.size()), argv.data()), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(called("launcher"), c.launcher);
    }
    // out still holds the text of the last row, so the row for game mode without a disc has to
    // stay at the end of the table.
    EXPECT_NE(out.find("vandrosel: game mode (--game-mode): fullscreen, launcher first (no disc set up yet)\n"),
              std::string::npos)
        << out;
}

// The tail lists the events that must follow the launcher directly. For a relaunch these are the
// end hook and then the relaunch itself, so the end preparation has to run before the process may
// be replaced. An empty tail asks nothing about later events.
TEST_F(StartupPipeline, LauncherResults)
{
    const struct {
        const char* why;
        int result;
        int code;
        std::vector<std::string> tail;   // the events after the launcher
        const char* line;
    } cases[] = {
        {"closed by the player", HOST_LAUNCHER_CLOSED, 0, {}, "vandrosel: launcher closed; exiting.\n"},
        {"a relaunch that did not replace the process", HOST_LAUNCHER_RELAUNCH, 1,
         {"end hook", "relaunch /rebuilt/vandrosel"}, "vandrosel: relaunch after generate/rebuild\n"},
        {"the regional hand-off's own result", HOST_LAUNCHER_REGIONAL, 7, {"handoff"}, ""},
        {"play goes on to commit the launch", HOST_LAUNCHER_PLAY, 0, {stage(HOST_STEP_OVERLAY_JOIN)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset_host();
        g_events.clear();
        host_startup_set_observer(on_step);
        g_launcher_result = c.result;
        // The end preparation runs before a relaunch that may end the process past the exit handlers.
        host_end_register(HOST_END_THREADS, [] { record("end hook"); });
        // --launcher makes sure the launcher is reached, and --no-game-mode keeps game mode from
        // having a say in it.
        EXPECT_EQ(run({"vandrosel", "--launcher", "--no-game-mode"}), c.code);
        // An empty line is found in any text, so the rows without a message pass here.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        size_t at = 0;
        while (at < g_events.size() && g_events[at] != "launcher") at++;
        // Fails when the launcher was never called, and keeps the index of the next check in
        // range.
        ASSERT_LT(at, g_events.size());
        for (size_t i = 0; i < c.tail.size(); i++) {
            ASSERT_LT(at + 1 + i, g_events.size());
            EXPECT_EQ(g_events[at + 1 + i], c.tail[i]);
        }
        // Of these four results only play goes on with the launch; the other three end the run
        // before the overlay join.
        EXPECT_EQ(called(stage(HOST_STEP_OVERLAY_JOIN)), c.result == HOST_LAUNCHER_PLAY);
    }
}

TEST_F(StartupPipeline, ABrokenGameFileEndsTheRunBeforeTheSettings)
{
    // The table header is not closed, which is a syntax error in TOML.
    write_file(dir / "game.toml", "[game\n");
    EXPECT_EQ(run({"vandrosel", "--headless", "--game", (dir / "game.toml").string()}), 1);
    EXPECT_NE(err.find("vandrosel: failed to load --game " + (dir / "game.toml").string() + ": "), std::string::npos)
        << err;
    // The step is recorded although it fails, because the observer is told before the work begins.
    // The step after it must not begin.
    EXPECT_TRUE(called(stage(HOST_STEP_TITLE_CONFIG)));
    EXPECT_FALSE(called(stage(HOST_STEP_PLAYER_SETTINGS)));
}

// The audit ends the run at its own step, before the setup host and the crash handlers. With no
// folder given there is nothing to audit, and zero on every count is a failure, not a pass.
TEST_F(StartupPipeline, ThePluginAuditRunsBeforeEverythingElse)
{
    EXPECT_EQ(run({"vandrosel", "--headless", "--audit-mod-plugins"}), 1);
    EXPECT_NE(out.find("mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)\nmod plugin audit: FAIL\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(called(stage(HOST_STEP_PLUGIN_AUDIT)));
    EXPECT_FALSE(called("crash_handlers"));
    EXPECT_FALSE(called(stage(HOST_STEP_SETUP_HOST)));
}

// The exit code is 0 only for an accepted disc that belongs to this build. The last row has the
// same verdict as the one before it, but its hand-off of 1 still makes the code 1.
TEST_F(StartupPipeline, TheLauncherDiscCheckPrintsItsLineWithTheExitRule)
{
    const struct {
        const char* why;
        bool pass;
        int handoff;
        int code;
        const char* line;
    } cases[] = {
        {"the check cannot run", false, 0, 1, "launcher-disc-check expected= serial= verdict=0 iso=0 handoff=0"},
        {"accepted", true, 0, 0, "launcher-disc-check expected= serial=SLUS-01234 verdict=1 iso=1 handoff=0 "
                                 "crc_required=0 config=\n"},
        {"another regional build's disc", true, 1, 1, "verdict=1 iso=1 handoff=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset_host();
        g_events.clear();
        // reset_host does not touch the fake's two settings, so each row sets both.
        g_disc_verify_pass = c.pass;
        g_disc_verify_handoff = c.handoff;
        EXPECT_EQ(run({"vandrosel", "--headless", "--launcher-disc-check", "--disc", "/nonexistent.cue"}), c.code);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // Game mode is the step right after the disc check, so its absence shows that the check
        // ended the run.
        EXPECT_FALSE(called(stage(HOST_STEP_GAME_MODE)));
    }
}

TEST_F(StartupPipeline, ACliMemcardDirThatCannotBeCreatedEndsTheRun)
{
    // A regular file stands where the parent folder would have to be, so creating the folder fails
    // whatever rights the user has.
    write_file(dir / "file", "x");
    EXPECT_EQ(run({"vandrosel", "--headless", "--memcard-dir", (dir / "file" / "cards").string()}), 1);
    EXPECT_NE(err.find("vandrosel: cannot create --memcard-dir " + (dir / "file" / "cards").string() + ": "),
              std::string::npos)
        << err;
    // The mod runtime starts in the step after the writable folders are set up, so it must not
    // have been reached.
    EXPECT_FALSE(called("mod_init"));
}

//---- the real program ----------------------------------------------------------------------------------------
TEST(Program, ExitCodesOfTheRealProgram)
{
    // From here on the built program runs as a child process. The fakes and recorded events above
    // play no part in it, so only its exit code, its output and the files it leaves can be
    // checked.
    ASSERT_TRUE(std::filesystem::exists(program_path())) << program_path();
    TempDir dir;
    write_file(dir / "broken.toml", "[game\n");
    // The same audit fails for an empty folder and passes for the bundled one. Both rows spell out
    // the count of 12, so they change together when a plug-in is added or removed.
    const struct {
        const char* why;
        std::vector<std::string> args;
        int code;
        const char* text;
    } cases[] = {
        {"audit without folders fails", {"--headless", "--audit-mod-plugins"}, 1, "mod plugin audit: FAIL\n"},
        {"an empty folder declares none of the compiled-in plug-ins", {"--audit-mod-plugins", dir.path().string()}, 1,
         "12 registered id(s)\n  UNDECLARED (can never run): psx.8mb-ram\n"},
        {"the bundled packages declare them all",
         {"--audit-mod-plugins", (program_path().parent_path() / "mods").string()}, 0,
         "12 declared id(s), 12 registered id(s)\nmod plugin audit: PASS\n"},
        {"a broken --game file", {"--headless", "--game", (dir / "broken.toml").string()}, 1,
         "vandrosel: failed to load --game "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // With PSX_NO_LAUNCHER set, a run that got past its expected end would not stop to wait in
        // the launcher.
        const RunResult r = run_program(c.args, dir.path(), {"PSX_NO_LAUNCHER=1"});
        // The exit code starts at -1, so a program that could not be started fails this check in
        // every row.
        EXPECT_EQ(r.exit_code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
}

// The disc check and the plug-in audit are checks, not runs: beside a copy
// of the program with the title's own configuration and the bundled
// packages (an HD-texture one among them), they leave the folder as it was
// (no texture-pack folders, no run report over the last run's).
TEST(Program, TheChecksWriteNothingBesideTheProgram)
{
    const fs::path bin = program_path().parent_path();
    const fs::path cue = bin / "testdisc" / "vandrosel-test.cue";
    if (!fs::exists(cue)) GTEST_SKIP() << "no test disc in this build";
    TempDir dir;
    // A hard link gives the program a path of its own in this folder, where a symbolic link would
    // resolve back to the build's folder. It needs both folders on one file system; otherwise the
    // call throws.
    fs::create_hard_link(program_path(), dir / "vandrosel");
    fs::create_directories(dir / "mods");
    // The links share their contents with the build's own packages, so nothing in this test may
    // write into these files.
    fs::copy(bin / "mods" / "bundled", dir / "mods" / "bundled",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
    write_file(dir / "psx_last_run_report.json", "the last run's report\n");
    // Lists paths only, so it notices files that appear or vanish but not changed contents. That
    // is why the report's text is compared separately.
    auto listing = [&] {
        std::string out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) out += e.path().string() + "\n";
        return out;
    };
    // Taken once everything is in place and before the first child runs; both rows are compared
    // with this same listing.
    const std::string before = listing();
    const std::string game = (fs::path(VANDROSEL_SOURCE_DIR) / "game.toml").string();
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {"the disc check", {"--launcher-disc-check", "--game", game, "--disc", cue.string()},
         "launcher-disc-check expected=TKRZ-00417 serial=TKRZ-00417 verdict=1 iso=1 handoff=0"},
        {"the plug-in audit", {"--audit-mod-plugins", (dir / "mods").string()}, "mod plugin audit: PASS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts the linked program in dir and not the one in the build's folder, since what
        // matters is what gets written beside the program.
        const RunResult r = run_exe(dir / "vandrosel", c.args, dir.path(), {"SDL_VIDEO_DRIVER=offscreen"});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(slurp(dir / "psx_last_run_report.json"), "the last run's report\n");
    }
}

// The launcher's disc check from the command line, with the title's own
// configuration: a cue sheet that is not one, beside the test disc's image,
// is a caution (verdict 2, not the plain pass), as the launcher shows it; a
// text file is refused with no serial of the title's.
TEST(Program, TheDiscCheckOfAnUnusableCueSheetIsACaution)
{
    const fs::path bin = program_path().parent_path();
    const fs::path cue = bin / "testdisc" / "vandrosel-test.cue";
    if (!fs::exists(cue)) GTEST_SKIP() << "no test disc in this build";
    TempDir dir;
    // The image gets the same base name as the unusable sheet written next, so the two lie side by
    // side as game.bin and game.cue.
    fs::copy_file(bin / "testdisc" / "vandrosel-test.bin", dir / "game.bin");
    write_file(dir / "game.cue", "these are notes, not a cue sheet\n");
    write_file(dir / "notes.iso", "these are notes, not a disc image\n");
    const std::string game = (fs::path(VANDROSEL_SOURCE_DIR) / "game.toml").string();
    // Only verdict 1 gives exit code 0. The caution still reports the title's serial and iso=1
    // although the sheet itself holds no track entries, while the text file yields neither.
    const struct {
        const char* why;
        fs::path disc;
        int code;
        const char* said;
    } cases[] = {
        {"the test disc's own sheet", cue, 0, "serial=TKRZ-00417 verdict=1 iso=1 handoff=0"},
        {"a text cue sheet beside the image", dir / "game.cue", 1, "serial=TKRZ-00417 verdict=2 iso=1 handoff=0"},
        {"a text file", dir / "notes.iso", 1, "serial= verdict=3 iso=0 handoff=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // This is the program in the build's folder, unlike the linked one in the test above; here
        // only the answer is checked, not what the run leaves behind.
        const RunResult r = run_program({"--launcher-disc-check", "--game", game, "--disc", c.disc.string()}, dir.path(),
                                        {"SDL_VIDEO_DRIVER=offscreen"});
        EXPECT_EQ(r.exit_code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
}
