// launcher_entry_test.cpp - the launcher entry over fake hooks: its result
// codes, the window-size file, the netplay hand-off and its status file, the
// boot-timing marks, and the cartridge settings file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/launcher_ng_capi.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "host_test_support.h"

using host_test::ScopedEnv;
using host_test::slurp;
using host_test::TempDir;
using host_test::write_file;
namespace fs = std::filesystem;

namespace {

//---- fake hooks -------------------------------------------------------------------------------------------
struct FakeRun {
    // The defaults describe a run that succeeds: the self-test is off, the window opens and the
    // loop ends with 1, which the entry turns into MORVEX_LAUNCHER_PLAY. A test changes just the
    // fields it is about.
    int  selftest = 0;
    int  open_result = 1;
    int  loop = 1;
    int  logical_w = 1100, logical_h = 880;   // what the window reports at the end
    int  opened = 0, closed = 0, binds_loaded = 0;
    int  requested_w = 0, requested_h = 0;
    std::string icon;
    std::function<void(LauncherModel&)> play;  // what the player does in the window
};
FakeRun g_run;

int  fake_selftest(void) { return g_run.selftest; }
// Keeps the requested size, because that is where the window tests see what was read from the size
// file. An open_result of 0 makes the entry end with MORVEX_LAUNCHER_NO_WINDOW.
int  fake_open(LauncherPlatform* p, const char*, int w, int h)
{
    *p = LauncherPlatform{};
    g_run.opened++;
    g_run.requested_w = w;
    g_run.requested_h = h;
    return g_run.open_result;
}
void fake_icon(LauncherPlatform*, const char* path) { g_run.icon = path != nullptr ? path : ""; }
void fake_close(LauncherPlatform* p)
{
    g_run.closed++;
    *p = LauncherPlatform{};
}
// Stands in for the whole frame loop: play edits the model first, then the final window size goes
// into the platform record, from where it reaches launcher-window.ini. The tests use loop codes 1
// for play, 3 for relaunch and 7 for a closed window.
int fake_backend(LauncherPlatform* p, LauncherModel* m, const LauncherTheme*)
{
    if (g_run.play) g_run.play(*m);
    p->logical_width = g_run.logical_w;
    p->logical_height = g_run.logical_h;
    return g_run.loop;
}
// Starts the model from zeros, so a null settings pointer leaves zeroed settings and null media
// becomes an empty path. The entry later picks its output medium from these model fields.
void fake_model_init(LauncherModel* m, const MorvexLauncherCSettings* s, const MorvexLauncherCGameInfo*,
                     const char* media)
{
    std::memset(m, 0, sizeof *m);
    if (s != nullptr) m->settings = *s;
    std::snprintf(m->media_path, sizeof m->media_path, "%s", media != nullptr ? media : "");
}
// The null check matters for runs that pass no settings record.
void fake_commit(const LauncherModel* m, MorvexLauncherCSettings* out)
{
    if (out != nullptr) *out = m->settings;
}
void fake_binds(LauncherModel*, const char*, const char*) { g_run.binds_loaded++; }

// Fixture that runs the entry over the fakes with a temporary folder as the config folder. g_run
// is global because the hooks are plain function pointers without a context argument; SetUp resets
// it so that no test sees the counters of another.
class LauncherEntry : public testing::Test {
protected:
    void SetUp() override
    {
        g_run = FakeRun{};
        const LauncherEntryHooks hooks{fake_selftest, fake_open,       fake_icon,   fake_close,
                                       fake_backend,  fake_model_init, fake_commit, fake_binds};
        launcher_entry_set_hooks(&hooks);
        // An inherited variable would turn the run into a netplay hand-off and no window would
        // open.
        unsetenv("MORVEX_NETPLAY_LAUNCH");
        config_ = (dir_ / "config.ini").string();
        info_.platform_name = "PLAYSTATION";
        info_.platform_id = "psx";
        // info_ holds a bare pointer into config_, so config_ must not be changed or destroyed
        // while info_ is in use.
        info_.config_path = config_.c_str();
        // Clears padding bytes as well as fields, since several tests compare the whole record
        // with memcmp.
        std::memset(&settings_, 0, sizeof settings_);
        // A value other than zero, so that both an overwrite and a reset of the settings would
        // show.
        settings_.volume = 77;
    }
    void TearDown() override { launcher_entry_set_hooks(nullptr); }

    int run(const char* media = "/discs/game.cue")
    {
        // Filling the buffer first means that a string comparison passes only if this run wrote
        // and terminated its own text, even where the expected result is empty.
        std::memset(out_, 'x', sizeof out_);
        return morvex_launcher_run_window("T", &settings_, &info_, nullptr, media, out_, sizeof out_);
    }
    fs::path window_file() const { return dir_ / "launcher-window.ini"; }

    TempDir dir_;
    std::string config_;
    MorvexLauncherCGameInfo info_{};
    MorvexLauncherCSettings settings_;
    char out_[1024];
};

// Sorted because directory_iterator gives entries in no specified order.
std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

//---- the window-size file ---------------------------------------------------------------------------------
TEST(LauncherWindowDimension, AcceptsOnlyARangedNumberWithTrailingBlanks)
{
    // The limits 200 and 16384 are both accepted and their outer neighbours 199 and 16385 give 0.
    // A blank may follow the digits but not precede them, and 99999999999, too big for a 32-bit
    // int, must give 0 rather than a wrapped value.
    const struct {
        const char* text;
        int         value;
    } cases[] = {
        {"1280 \r", 1280}, {"1280\t\n", 1280}, {"200", 200},     {"16384", 16384},      {"199", 0},
        {"16385", 0},      {"1280px", 0},      {"", 0},          {"99999999999", 0},    {" 1280", 0},
        {"-500", 0},       {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(launcher_window_dimension(c.text), c.value);
    }
}

// The two sizes count only as a pair: with a missing or invalid height, a good width is dropped
// too and the window opens at 1100 by 880. A repeated key replaces the earlier one, so 900
// followed by 1000 opens at 1000.
TEST_F(LauncherEntry, WindowFileIsReadWithDefaultsAndWrittenByteExact)
{
    const struct {
        const char* why;
        const char* file;   // null: no file
        int         w, h;
    } cases[] = {
        {"no file", nullptr, 1100, 880},
        {"a width alone", "logical_width=1280\n", 1100, 880},
        {"the later line wins", "logical_width=900\nlogical_height=700\nlogical_width=1000\n", 1000, 700},
        {"an invalid height", "logical_width=900\nlogical_height=7x\n", 1100, 880},
        {"keys only at column 0", " logical_width=900\nlogical_height=700\nLOGICAL_WIDTH=950\n", 1100, 880},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::error_code ec;
        // Each run leaves a size file behind, so it has to go before the next case, or the "no
        // file" case would depend on its place in the table.
        fs::remove(window_file(), ec);
        if (c.file != nullptr) write_file(window_file(), c.file);
        g_run.opened = 0;
        EXPECT_EQ(run(), MORVEX_LAUNCHER_PLAY);
        EXPECT_EQ(g_run.requested_w, c.w);
        EXPECT_EQ(g_run.requested_h, c.h);
        // What is written is the size the window had at the end, not the size read at the start:
        // the third case opens at 1000 by 700 and still leaves 1100 and 880, the values
        // fake_backend reports.
        EXPECT_EQ(slurp(window_file()), "# Launcher dimensions in logical UI units.\nlogical_width=1100\n"
                                        "logical_height=880\n");
    }
    // A size outside 200..16384 is never written: the old file stays.
    write_file(window_file(), "keep\n");
    // One below the lower limit. The height of 880 is still valid, so a single bad dimension is
    // enough to stop the write.
    g_run.logical_w = 199;
    run();
    EXPECT_EQ(slurp(window_file()), "keep\n");
}

TEST_F(LauncherEntry, WindowFileFolderFollowsTheConfigPath)
{
    // No separator: the working folder.
    const fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the run.
    // window_file() then finds the result through the fixture's own folder.
    fs::current_path(dir_.path());
    info_.config_path = "config.ini";
    run();
    fs::current_path(old);
    EXPECT_TRUE(fs::exists(window_file()));

    // A backslash later than the last slash ends the folder part.
    char buf[1024];
    // The folder part ends at the last separator of either kind and keeps that separator as it
    // was, so "a/b\c.ini" gives "a/b\" plus the file name.
    ASSERT_EQ(launcher_window_file_path("a/b\\c.ini", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a/b\\launcher-window.ini");
    // An empty config path has no folder to follow, unlike a bare file name, and gives no window
    // file.
    EXPECT_EQ(launcher_window_file_path("", buf, sizeof buf), 0);

    // A 1,004-character folder is too long: no file is read or written.
    const std::string deep = std::string("/") + std::string(1003, 'd') + "/config.ini";
    // The folder has 1 + 1003 characters; with a separator and the 19 of "launcher-window.ini"
    // that makes 1024, leaving no room for the terminator in the 1024-byte buffer.
    EXPECT_EQ(launcher_window_file_path(deep.c_str(), buf, sizeof buf), 0);
    const std::string fits = std::string("/") + std::string(1001, 'd') + "/config.ini";
    // Two characters fewer give 1022 plus the terminator, 1023 bytes, which fits.
    EXPECT_EQ(launcher_window_file_path(fits.c_str(), buf, sizeof buf), 1);
}

//---- results ----------------------------------------------------------------------------------------------
TEST_F(LauncherEntry, PlayReturnsTheEffectiveMedium)
{
    // Each row empties one more source, so the order shows: patched copy, then the model's medium,
    // then the caller's argument. An empty string counts as not set.
    const struct {
        const char* why;
        const char* patched;
        const char* chosen;
        const char* media;
        const char* out;
    } cases[] = {
        {"the patched copy first", "/cache/p.sfc", "/roms/a.sfc", "/m.cue", "/cache/p.sfc"},
        {"then the chosen medium", "", "/roms/a.sfc", "/m.cue", "/roms/a.sfc"},
        {"then the caller's medium", "", "", "/m.cue", "/m.cue"},
        {"else nothing", "", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The lambda holds c by reference, so it may run only during its own pass of the loop; the
        // next pass replaces it before calling run() again.
        g_run.play = [&](LauncherModel& m) {
            std::snprintf(m.rom_patch_ready_path, sizeof m.rom_patch_ready_path, "%s", c.patched);
            std::snprintf(m.media_path, sizeof m.media_path, "%s", c.chosen);
            m.settings.volume = 12;
        };
        EXPECT_EQ(run(c.media), MORVEX_LAUNCHER_PLAY);
        EXPECT_STREQ(out_, c.out);
        EXPECT_EQ(settings_.volume, 12);   // copied back
    }
    // An ordinary play leaves no relaunch target, so the query reports 0.
    EXPECT_EQ(morvex_launcher_relaunch_exe(out_, sizeof out_), 0);
}

// The relaunch path is state kept between calls: one run stores it, morvex_launcher_relaunch_exe
// reads it afterwards, and the start of the next run drops it.
TEST_F(LauncherEntry, RelaunchNamesTheExecutableAndClosedClearsTheMatch)
{
    g_run.loop = 3;
    g_run.play = [](LauncherModel& m) { std::snprintf(m.relaunch_path, sizeof m.relaunch_path, "/b/rebuild.sh"); };
    EXPECT_EQ(run(), MORVEX_LAUNCHER_RELAUNCH);
    // The medium is still reported on a relaunch; the executable has to be asked for separately.
    EXPECT_STREQ(out_, "/discs/game.cue");
    char exe[8];
    // Eight bytes hold seven characters and the terminator, so "/b/rebuild.sh" becomes "/b/rebu".
    // The call still returns 1, so the return value does not tell the caller about the cut.
    ASSERT_EQ(morvex_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_STREQ(exe, "/b/rebu");   // cut to the buffer
    // A null buffer or a capacity of 0 gives 0 even though a path is stored.
    EXPECT_EQ(morvex_launcher_relaunch_exe(nullptr, 8), 0);
    EXPECT_EQ(morvex_launcher_relaunch_exe(exe, 0), 0);

    g_run.loop = 7;
    // The model leaves the window with a match filled in. On a close the entry must hand back a
    // zeroed netplay_launch, or the caller could take the abandoned match for a real one.
    g_run.play = [](LauncherModel& m) {
        m.settings.netplay_launch.ok = 1;
        m.settings.netplay_launch.session_id = 9;
    };
    EXPECT_EQ(run(), MORVEX_LAUNCHER_CLOSED);
    const MorvexLauncherCNetplayLaunch zero{};
    EXPECT_EQ(std::memcmp(&settings_.netplay_launch, &zero, sizeof zero), 0);
    EXPECT_EQ(morvex_launcher_relaunch_exe(exe, sizeof exe), 0);   // cleared by the new run
}

// The pending flag outranks the loop's result, which is still the default 1 for play. The model's
// edits are dropped, so the volume of 1 set here must not reach the caller's record, while the
// window size is saved and the window closed.
TEST_F(LauncherEntry, RegionalHandOffWritesOnlyTheWindowFile)
{
    const MorvexLauncherCSettings before = settings_;
    g_run.play = [](LauncherModel& m) {
        m.settings.volume = 1;
        m.regional_handoff_pending = true;
    };
    EXPECT_EQ(run(), MORVEX_LAUNCHER_REGIONAL);
    EXPECT_EQ(std::memcmp(&settings_, &before, sizeof before), 0);
    // The temporary folder starts empty and config.ini is only a name, so an exact listing shows
    // that no settings file was created.
    EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"launcher-window.ini"});
    EXPECT_EQ(g_run.closed, 1);
}

// Two ways to end before the frame loop: the window fails to open, or the self-test hook returns
// nonzero and no open is tried. Both give the same result code, so the opened counter tells them
// apart.
TEST_F(LauncherEntry, NoWindowAndSelfTestTouchNothing)
{
    const MorvexLauncherCSettings before = settings_;
    g_run.open_result = 0;
    EXPECT_EQ(run(), MORVEX_LAUNCHER_NO_WINDOW);
    EXPECT_TRUE(listing(dir_.path()).empty());
    EXPECT_EQ(std::memcmp(&settings_, &before, sizeof before), 0);

    g_run = FakeRun{};
    g_run.selftest = 1;
    EXPECT_EQ(run(), MORVEX_LAUNCHER_NO_WINDOW);
    EXPECT_EQ(g_run.opened, 0);
}

// The built-in frame loop without screens would open a window the player can
// only close: the entry opens none and start-up goes on as a direct launch,
// while an automation script still gets the window. (The window cannot open
// here, so both runs end without one; what differs is whether it was tried.)
TEST_F(LauncherEntry, ALoopWithoutScreensOpensAWindowOnlyForAScript)
{
    // Starts from the default table so that the real frame loop is in place, and swaps only open
    // and close, which lets the test count attempts without a display.
    LauncherEntryHooks hooks = launcher_entry_default_hooks();
    hooks.platform_open = fake_open;
    hooks.platform_close = fake_close;
    launcher_entry_set_hooks(&hooks);
    g_run.open_result = 0;
    {
        // The inner block limits this unset variable to the first run, before the second ScopedEnv
        // sets it to "play".
        ScopedEnv script("DOD_SCRIPT", nullptr);
        EXPECT_EQ(run(), MORVEX_LAUNCHER_NO_WINDOW);
        // The expected count depends on the build: with screens the window is tried even without a
        // script, without them it is not.
        EXPECT_EQ(g_run.opened, launcher_backend_has_screens() != 0 ? 1 : 0);
    }
    g_run.opened = 0;
    ScopedEnv script("DOD_SCRIPT", "play");
    EXPECT_EQ(run(), MORVEX_LAUNCHER_NO_WINDOW);
    EXPECT_EQ(g_run.opened, 1);
}

// With title, settings and game info all null the run must still work. No config path means no
// folder for a size file, yet the binds hook is still called and the caller's medium still comes
// back.
TEST_F(LauncherEntry, WithoutADescriptionTheRunHasNoFiles)
{
    g_run.loop = 1;
    EXPECT_EQ(morvex_launcher_run_window(nullptr, nullptr, nullptr, nullptr, "/m.cue", out_, sizeof out_),
              MORVEX_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "/m.cue");
    EXPECT_EQ(g_run.binds_loaded, 1);
    EXPECT_TRUE(listing(dir_.path()).empty());
}

//---- the netplay hand-off ---------------------------------------------------------------------------------
namespace {
// What the netplay callbacks will answer and what they saw. A parse_result of 0 accepts the record
// and any reason text goes with a refusal; peek_result and launch.ok must both be nonzero for the
// match to count as settled.
struct FakeNet {
    int         parse_result = 0;
    std::string parse_reason;
    int         peek_result = 1;
    MorvexLauncherCNetplayLaunch launch{};
    const char* last_error = nullptr;
    int         cleared = 0;
    size_t      record_bytes = 0;
};
FakeNet g_net;

// Measuring with strlen relies on the record arriving as a terminated string, and the length later
// proves that a record of the largest size came through whole.
int net_parse(MorvexNetUser, const char* record, char* reason, int cap)
{
    g_net.record_bytes = std::strlen(record);
    std::snprintf(reason, static_cast<size_t>(cap), "%s", g_net.parse_reason.c_str());
    return g_net.parse_result;
}
int net_peek(MorvexNetUser, MorvexLauncherCNetplayLaunch* out)
{
    *out = g_net.launch;
    return g_net.peek_result;
}
const char* net_last_error(MorvexNetUser) { return g_net.last_error; }
void        net_clear(MorvexNetUser) { g_net.cleared++; }
}  // namespace

// Adds a record file and the callback table to the window fixture. Without use_fake_table() the
// game info carries no callbacks, which is the case of a game that cannot take a match.
class LauncherHandoff : public LauncherEntry {
protected:
    void SetUp() override
    {
        // The base set-up goes first, since it resets the hooks, the settings and the environment
        // that the hand-off builds on.
        LauncherEntry::SetUp();
        g_net = FakeNet{};
        record_ = (dir_ / "match.rec").string();
        write_file(record_, "record");
    }
    int handoff()
    {
        ScopedEnv env("MORVEX_NETPLAY_LAUNCH", record_.c_str());
        const int r = run("/discs/game.cue");
        // Checked while env is still in scope, so it is the entry that removed the variable and
        // not the destructor of ScopedEnv.
        EXPECT_EQ(std::getenv("MORVEX_NETPLAY_LAUNCH"), nullptr);   // cleared for children
        return r;
    }
    std::string status() const { return slurp(record_ + ".status"); }
    void use_fake_table()
    {
        cb_.parse_launch_record = net_parse;
        cb_.peek_launch = net_peek;
        cb_.last_error = net_last_error;
        cb_.clear_launch = net_clear;
        // The table is a member, so the pointer stays valid for every run of the test.
        info_.netplay_callbacks = &cb_;
    }

    std::string record_;
    MorvexLauncherCNetplayCallbacks cb_{};
};

// Without callbacks the hand-off must end as closed rather than fall back to the normal window.
// The same sentence goes to stderr and, as JSON, to the status file, and the settings stay as they
// were.
TEST_F(LauncherHandoff, ThisBuildRefusesAMatchItDidNotNegotiate)
{
    const MorvexLauncherCSettings before = settings_;
    testing::internal::CaptureStderr();
    EXPECT_EQ(handoff(), MORVEX_LAUNCHER_CLOSED);
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay handoff: " + why + "\n");
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
    EXPECT_EQ(g_run.opened, 0);
    EXPECT_EQ(std::memcmp(&settings_, &before, sizeof before), 0);
}

// The size limit is 4194304 bytes inclusive: one byte more is refused with the same message as an
// empty record. In the status JSON, quotes and backslashes gain a backslash and a tab turns into a
// space, hence the two blanks before "tab".
TEST_F(LauncherHandoff, RecordSizesAndReasonsReachTheStatusFile)
{
    use_fake_table();
    const struct {
        const char* why;
        size_t      bytes;
        const char* reason;
        int         result;
        std::string status;
    } cases[] = {
        {"empty record", 0, "", 1, "{\"ok\":false,\"why\":\"the launch record " + record_ + " is empty or too large\"}\n"},
        {"one byte too large", 4194305, "", 1,
         "{\"ok\":false,\"why\":\"the launch record " + record_ + " is empty or too large\"}\n"},
        {"the reason is escaped", 10, "bad \"q\" \\ \ttab", 1, "{\"ok\":false,\"why\":\"bad \\\"q\\\" \\\\  tab\"}\n"},
        {"no reason given", 10, "", 1, "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n"},
        {"the largest record", 4194304, "", 0, "{\"ok\":true}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(record_, std::string(c.bytes, 'r'));
        // The two size rows are also set to refuse, but the expected text is the size message, so
        // the size check comes before the parser's verdict.
        g_net.parse_result = c.reason[0] != '\0' || c.result == 1 ? 1 : 0;
        g_net.parse_reason = c.reason;
        g_net.launch.ok = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(handoff(), c.result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status(), c.status);
    }
    // Relies on the largest record being the last row; the rows of 10 bytes would have left 10
    // here.
    EXPECT_EQ(g_net.record_bytes, 4194304u);
    std::error_code ec;
    // A missing file has a message of its own, different from the one for an empty record.
    fs::remove(record_, ec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(handoff(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay handoff: cannot read the launch record " + record_ + "\n");
}

// After a parsed record, either a peeked launch with ok at 0 or a peek that returns 0 is enough to
// fail. The game's error is added after a colon only when it is not empty.
TEST_F(LauncherHandoff, AnUnsettledMatchNamesTheGamesError)
{
    use_fake_table();
    g_net.launch.ok = 0;
    g_net.last_error = "late";
    testing::internal::CaptureStderr();
    EXPECT_EQ(handoff(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match: late\"}\n");
    g_net.last_error = "";
    g_net.launch.ok = 1;
    g_net.peek_result = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(handoff(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match\"}\n");
    // The game's launch is cleared only after it has been stored, so neither failure may clear it.
    EXPECT_EQ(g_net.cleared, 0);
}

TEST_F(LauncherHandoff, ASettledMatchIsStoredInTheSettings)
{
    use_fake_table();
    g_net.launch.ok = 1;
    g_net.launch.session_id = 7;
    g_net.launch.local_slot = 1;
    // A mark deep in the reserved bytes, so the memcmp below fails unless the whole launch record
    // is copied and not just its known fields.
    g_net.launch.reserved[100] = 0x5A;
    testing::internal::CaptureStderr();
    EXPECT_EQ(handoff(), MORVEX_LAUNCHER_PLAY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay handoff: " + record_ + " -> session 7, slot 1\n");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    EXPECT_EQ(std::memcmp(&settings_.netplay_launch, &g_net.launch, sizeof g_net.launch), 0);
    EXPECT_EQ(settings_.volume, 77);   // nothing else changes
    EXPECT_STREQ(out_, "/discs/game.cue");
    // Cleared exactly once after the copy, and the match starts without a window having been
    // opened.
    EXPECT_EQ(g_net.cleared, 1);
    EXPECT_EQ(g_run.opened, 0);
}

// Calls the entry directly because run() always passes settings_. The match is settled here, so
// the missing record is the only reason left to fail, and the launch stays uncleared.
TEST_F(LauncherHandoff, ANullSettingsRecordFailsInsteadOfWritingThroughIt)
{
    use_fake_table();
    g_net.launch.ok = 1;
    ScopedEnv env("MORVEX_NETPLAY_LAUNCH", record_.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvex_launcher_run_window("T", nullptr, &info_, nullptr, "/m.cue", out_, sizeof out_), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game passed no settings record for the match\"}\n");
    EXPECT_EQ(g_net.cleared, 0);
}

//---- boot timing ------------------------------------------------------------------------------------------
// The marks decide once per process, so each case runs a fresh child.
static std::string marks_in_child(const std::vector<std::string>& env, const std::vector<std::string>& labels)
{
    // run_exe adds to this process's environment: unset both first so only the case's values count.
    ScopedEnv a("PSX_LAUNCHER_BOOT_TIMING", nullptr), b("DOD_BOOT_TIMING", nullptr);
    // The labels are the child's arguments, and its output is the evidence, so a disabled run
    // shows up as an empty string.
    const host_test::RunResult r = host_test::run_exe(LAUNCHER_BOOT_MARKS, labels, fs::current_path(), env);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// PSX_LAUNCHER_BOOT_TIMING decides whenever it is not empty, so its "0" beats DOD_BOOT_TIMING=1.
// When it is unset or empty the second variable decides, and there "yes" turns the marks on just
// as "1" does.
TEST(LauncherBootTiming, MarksFollowTheVariables)
{
    const std::string on = marks_in_child({"PSX_LAUNCHER_BOOT_TIMING=1"}, {"mui:run_window:enter", "-"});
    // A mark has a time after the plus sign, a total and then the label. The digits are matched by
    // shape only, since the times differ on every run, and the label is captured for comparison.
    const std::regex line("^\\[boot-timing\\] \\+ *[0-9]+\\.[0-9] ms  total *[0-9]+\\.[0-9] ms  (.*)$");
    std::vector<std::string> labels;
    std::istringstream in(on);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        labels.push_back(m[1]);
    }
    // The "-" argument comes out as "?", and the order of the labels is kept.
    EXPECT_EQ(labels, (std::vector<std::string>{"mui:run_window:enter", "?"}));
    EXPECT_EQ(marks_in_child({"PSX_LAUNCHER_BOOT_TIMING=0"}, {"a"}), "");
    EXPECT_EQ(marks_in_child({"PSX_LAUNCHER_BOOT_TIMING=0", "DOD_BOOT_TIMING=1"}, {"a"}), "");
    EXPECT_NE(marks_in_child({"DOD_BOOT_TIMING=1"}, {"a"}).find("  a\n"), std::string::npos);
    EXPECT_NE(marks_in_child({"PSX_LAUNCHER_BOOT_TIMING=", "DOD_BOOT_TIMING=yes"}, {"a"}).find("  a\n"),
              std::string::npos);
    EXPECT_EQ(marks_in_child({}, {"a"}), "");
}

//---- the cartridge settings file ------------------------------------------------------------------------
TEST(LauncherSettingsSnes, ReadsTheRowsItOffers)
{
    TempDir dir;
    const std::string path = (dir / "config.ini").string();
    MorvexLauncherCGameInfo info{};
    info.platform_name = "Super Nintendo";
    info.config_path = path.c_str();
    // Only these two options are declared as supported. Frame blending and rewind are not, so
    // their lines in the file must have no effect.
    info.vsync_supported = 1;
    info.shader_supported = 1;
    // Longer than 2,100 characters; its tail must not be read as a line of its own either.
    const std::string long_line = "Volume = " + std::string(2100, '5') + "\n";
    // A "#" or ";" after a blank starts a comment, as in "3 ; three", but the one inside "a;b"
    // belongs to the value. The section name is accepted with blanks inside its brackets and in
    // lower case, which the EnableAudio line shows.
    write_file(path, "[Graphics]\n"
                     "VSync = adaptive # c\n"
                     "shader = a;b\n"
                     "WindowScale = 3 ; three\n"
                     "Fullscreen = 5\n"
                     "OutputMethod = sdl-software\n"
                     "FrameBlend = true\n"            // gated off: ignored
                     "[ sound ]\n"
                     "Volume = 101\n" +
                         long_line +
                     "AudioFreq = 48000x\n"
                     "EnableAudio = false\n"
                     "[Controller]\n"
                     "SourceP2 = 2\n"
                     "GuidP1 = 0300abcd\n"
                     "[Rewind]\n"
                     "Depth = 300\n");   // gated off: ignored
    MorvexLauncherCSettings s{};
    // Starting values that differ from what the bad lines say, so a rejected line shows as an
    // unchanged field: 40 against 101, 44100 against 48000 and 50 against 300.
    s.volume = 40;
    s.audio_frequency = 44100;
    s.audio_enabled = 1;
    s.fullscreen = 1;
    s.rewind_depth = 50;
    launcher_settings_load(&s, &info);
    EXPECT_EQ(s.vsync, 3);
    EXPECT_STREQ(s.shader_path, "a;b");
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.fullscreen, 1);   // out of range
    EXPECT_EQ(s.output_method, 1);
    EXPECT_EQ(s.frame_blend, 0);
    EXPECT_EQ(s.volume, 40);      // 101 and the 2,100-character line both ignored
    // "48000x" is refused as a whole; the leading digits are not taken.
    EXPECT_EQ(s.audio_frequency, 44100);
    EXPECT_EQ(s.audio_enabled, 0);
    // Players count from 1 in the file and from 0 in the array, so SourceP2 lands in element 1 and
    // GuidP1 in element 0.
    EXPECT_EQ(s.player_source[1], 2);
    EXPECT_STREQ(s.player_pad_name[0], "0300abcd");
    EXPECT_EQ(s.rewind_depth, 50);

    MorvexLauncherCSettings other{};
    // The same file and a zeroed record: had the loader read it, vsync would be 3 as above.
    info.platform_name = "PLAYSTATION";   // another profile reads nothing
    launcher_settings_load(&other, &info);
    EXPECT_EQ(other.vsync, 0);
}
