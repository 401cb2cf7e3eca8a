// The command line: joined paths, the option rows, positional BIOS paths,
// the plug-in audit, the title configuration file and the writable-state
// directory.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "psx_host_startup.h"
#include "startup/command_line.h"

using namespace host_test;

namespace {

// Fixture for the start-up steps that turn argv into a HostLaunchRequest. These steps also leave
// results in process-wide variables such as g_headless, g_hidden_window and g_active_config_path,
// so reset_host() runs on both sides of a test to keep one test's choices from reaching the next.
// Files that a test needs on disk go under dir.
class CommandLine : public testing::Test {
protected:
    void SetUp() override { reset_host(); }
    void TearDown() override { reset_host(); }
    TempDir dir;
};

}  // namespace

// Feeds host_parse_command_line the words a shell produces when a path with blanks is not quoted.
// Which words are joined depends on what exists on disk, so the same kind of input can give a
// joined path in one row and a dropped word in another.
TEST_F(CommandLine, JoinedPaths)
{
    // Neither "my", "a" nor "a b" exists by itself. The words a, b and c.cue therefore join to "a
    // b c.cue" only if the parser keeps trying longer runs after the shorter ones have failed.
    write_file(dir / "my bios.bin", "x");
    write_file(dir / "a b c.cue", "x");
    const std::string d = dir.path().string() + "/";
    const struct {
        const char* why;
        std::vector<std::string> words;
        std::string bios;
        std::string disc;
        bool dropped;   // a second word was dropped as a positional argument
    } cases[] = {
        {"an unquoted path with a blank", {"--bios", d + "my", "bios.bin"}, d + "my bios.bin", "", false},
        {"the longest existing run wins", {"--disc", d + "a", "b", "c.cue"}, "bios/openbios.bin", d + "a b c.cue", false},
        {"nothing exists: the first word only, the second dropped",
         {"--bios", d + "no", "such.bin"}, d + "no", "", true},
        {"stops before an option although the join does not exist",
         {"--disc", d + "a", "--bios", d + "my", "bios.bin"}, d + "my bios.bin", d + "a", false},
        {"a quoted path is one argument", {"--bios", d + "my bios.bin"}, d + "my bios.bin", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // SetUp ran once for the whole test, so each row needs a reset of its own.
        reset_host();
        std::vector<std::string> words{"vandrosel"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // The pointers are taken after words is complete. argv points into the strings' own
        // storage, and a later insert could move them and leave the pointers dangling.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        // argv ends with a null pointer as in main, and argc below does not count it.
        argv.push_back(nullptr);
        HostLaunchRequest req;
        req.argc = static_cast<int>(words.size());
        req.argv = argv.data();
        testing::internal::CaptureStderr();
        host_parse_command_line(req);
        const std::string err = testing::internal::GetCapturedStderr();
        // Rows without --bios expect the default, bios/openbios.bin.
        EXPECT_EQ(req.bios_path, c.bios);
        EXPECT_EQ(req.cli_disc, c.disc);
        // The comparison works both ways: the row whose join does not exist must report such.bin,
        // and the other rows must not.
        EXPECT_EQ(err.find("vandrosel: ignoring unexpected positional argument after BIOS selection: such.bin\n") !=
                      std::string::npos,
                  c.dropped)
            << err;
    }
}

// Puts many options on one line, so that an option taking one word too many or too few shifts the
// words after it and breaks a later check.
TEST_F(CommandLine, OptionRows)
{
    // Longer than the bind field takes; the check below expects the first 63 characters to be
    // kept.
    const std::string long_bind(100, 'b');
    Args args{"vandrosel",    "--renderer", "bogus",     "--net-bind", long_bind, "--net-peer", "10.0.0.2:7577",
              "--net-session-id", "77",     "--debug-port", "4370",    "--window-title", "My Title", "--no-launcher",
              "positional.bin", "--game-mode", "--unknown-flag", "--renderer"};
    HostLaunchRequest req = request_for(args);
    // Set before the parse, so that a refused renderer name can be seen to leave an earlier choice
    // alone.
    req.renderer_override = 1;   // as the settings left it
    host_parse_command_line(req);
    EXPECT_EQ(req.renderer_override, 1);                 // "bogus" consumed, the override unchanged
    EXPECT_EQ(std::string(req.netplay.bind), long_bind.substr(0, 63));
    EXPECT_STREQ(req.netplay.peer, "10.0.0.2:7577");
    EXPECT_EQ(req.netplay.match_id, 77u);
    // No separate switch is given: bind, peer and session id are the only netplay words on the
    // line, and netplay must still end up enabled.
    EXPECT_EQ(req.netplay.enabled, 1);
    EXPECT_EQ(req.window_title_override, "My Title");
    EXPECT_TRUE(req.launcher_skipped);
    EXPECT_EQ(req.bios_path, "positional.bin");          // "4370" went to --debug-port, not to the BIOS
    EXPECT_TRUE(req.bios_given);
    EXPECT_EQ(req.game_mode_choice, 1);
    // A trailing --renderer without its value falls through as an unknown option.
}

TEST_F(CommandLine, LauncherAndHeadlessOptions)
{
    // The parse itself sets MORVEX_LAUNCHER_PREGAME, so the variable starts out cleared and the
    // check below can only see the value the parse wrote.
    ScopedEnv pregame("MORVEX_LAUNCHER_PREGAME", nullptr), headless("PSX_HEADLESS", nullptr),
        hidden("PSX_HIDDEN_WINDOW", "1");
    Args args{"vandrosel", "--launcher", "--renderer", "vulkan", "--headless-opengl"};
    HostLaunchRequest req = request_for(args);
    host_parse_command_line(req);
    EXPECT_TRUE(req.launcher_forced);
    EXPECT_FALSE(req.from_game);
    EXPECT_STREQ(std::getenv("MORVEX_LAUNCHER_PREGAME"), "1");
    // Vulkan is 2 here; OpenGL is 1.
    EXPECT_EQ(req.renderer_override, 2);
    Args back{"vandrosel", "--disc", "a.cue", "--from-game"};   // the in-game menu's return to the launcher
    // A separate request, because req still holds the first parse and is checked again below. No
    // --launcher is given this time, so launcher_forced has to come from --from-game.
    HostLaunchRequest from = request_for(back);
    host_parse_command_line(from);
    EXPECT_TRUE(from.launcher_forced);
    EXPECT_TRUE(from.from_game);
    // Back to the first request: --headless-opengl sets its own flag and the general g_headless as
    // well.
    EXPECT_TRUE(req.headless_opengl);
    EXPECT_TRUE(g_headless);
    EXPECT_TRUE(g_hidden_window);   // PSX_HIDDEN_WINDOW
}

// Runs the audit as a program start would: first the question whether the option is present, then
// the audit with the same argv. The folders are the words between --audit-mod-plugins and the next
// option, and the result is the exit code, 0 for PASS and 1 for FAIL.
TEST_F(CommandLine, PluginAuditReadsTheFoldersAfterTheOption)
{
    // A manifest with an id and nothing else; the row that audits root expects it to be rejected.
    write_file(dir / "pkg" / "manifest.toml", "id = \"p\"\n");
    const std::string root = dir.path().string();
    const struct {
        const char* why;
        std::vector<std::string> words;
        int code;
        std::vector<std::string> lines;
    } cases[] = {
        {"no folders, after other options", {"--headless", "--audit-mod-plugins"}, 1,
         {"mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)\n", "mod plugin audit: FAIL\n"}},
        {"the folders stop at the next option", {"--audit-mod-plugins", root + "/missing", "--headless", root}, 1,
         {"  manifest error: " + root + "/missing: not a directory\n", "mod plugin audit: FAIL\n"}},
        {"a manifest that cannot be read fails", {"--audit-mod-plugins", root}, 1,
         {"  manifest error: " + root + "/pkg/manifest.toml: ", "mod plugin audit: FAIL\n"}},
        {"a file is no folder", {"--audit-mod-plugins", root + "/pkg/manifest.toml"}, 1,
         {"  manifest error: " + root + "/pkg/manifest.toml: not a directory\n", "mod plugin audit: FAIL\n"}},
        {"an empty folder with nothing compiled in passes", {"--audit-mod-plugins", root + "/empty"}, 0,
         {"mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)\n", "mod plugin audit: PASS\n"}},
    };
    // Created before the loop for the passing row. "missing" is never created, which is what its
    // row relies on.
    fs::create_directories(dir / "empty");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> words{"vandrosel"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The first row puts another option in front, so the search must look past argv[1].
        ASSERT_TRUE(host_wants_plugin_audit(static_cast<int>(words.size()), argv.data()));
        testing::internal::CaptureStdout();
        EXPECT_EQ(host_run_plugin_audit(static_cast<int>(words.size()), argv.data()), c.code);
        const std::string out = testing::internal::GetCapturedStdout();
        // Each line is searched for separately, so other output may stand between them. The
        // unreadable manifest's line ends after the colon because the reason itself is not pinned
        // down.
        for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

// Covers the three outcomes of host_settle_writable_state: a directory given and created, one that
// cannot be created, and none given.
TEST_F(CommandLine, WritableStateDirectory)
{
    // cards/sub/../x must come out as cards/x, so the request, the folder on disk and the printed
    // line all name the same place.
    Args args{"vandrosel", "--memcard-dir", (dir / "cards" / "sub" / ".." / "x").string()};
    HostLaunchRequest req = request_for(args);
    host_parse_command_line(req);
    // Stands for a card path chosen earlier; settling must clear it, or card 1 would stay outside
    // the directory.
    req.card_path[0] = "/elsewhere/card1.mcd";
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_settle_writable_state(req, true), HOST_STAGE_CONTINUE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(req.memcard_dir, dir / "cards" / "x");   // normalised
    EXPECT_TRUE(fs::is_directory(dir / "cards" / "x"));
    EXPECT_TRUE(req.card_path[0].empty());              // both cards live in the directory
    EXPECT_NE(out.find("vandrosel: CLI writable-state directory = " + (dir / "cards" / "x").string()), std::string::npos);

    // A regular file where a parent folder is needed makes creating file/cards fail. The stage
    // then returns 1, which ends the start, instead of HOST_STAGE_CONTINUE.
    write_file(dir / "file", "x");
    Args bad{"vandrosel", "--memcard-dir", (dir / "file" / "cards").string()};
    HostLaunchRequest req2 = request_for(bad);
    host_parse_command_line(req2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_settle_writable_state(req2, true), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vandrosel: cannot create --memcard-dir "), std::string::npos);

    Args none{"vandrosel"};
    HostLaunchRequest req3 = request_for(none);
    EXPECT_EQ(host_settle_writable_state(req3, true), HOST_STAGE_CONTINUE);
    EXPECT_EQ(req3.memcard_dir, exe_dir_from_argv(nullptr));   // the executable's folder
}

// Follows host_choose_title_config from an explicit --game to a regional build, where the
// configuration is looked for beside the executable.
TEST_F(CommandLine, TitleConfigurationChoice)
{
    write_file(dir / "game.toml", "x");
    Args given{"vandrosel", "--game", (dir / "game.toml").string()};
    HostLaunchRequest req = request_for(given);
    host_parse_command_line(req);
    EXPECT_EQ(host_choose_title_config(req), HOST_STAGE_CONTINUE);
    EXPECT_EQ(req.config_path, dir / "game.toml");
    // The choice is stored twice, in the request and in the global, and both must agree.
    EXPECT_EQ(g_active_config_path, dir / "game.toml");

    // A regional build must carry its own game.toml.
    VandroselV4::regional::profiles.push_back({});
    // The executable's own path decides the folder, so region/game.toml is the file wanted. It
    // does not exist yet, and the first call has to fail.
    VandroselV4::regional::self = dir / "region" / "vandrosel";
    Args none{"vandrosel"};
    HostLaunchRequest req2 = request_for(none);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_title_config(req2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Missing regional backend game.toml\n");
    write_file(dir / "region" / "game.toml", "x");
    // The same request is used again: a failed choice must leave nothing behind that blocks a
    // later one.
    EXPECT_EQ(host_choose_title_config(req2), HOST_STAGE_CONTINUE);
    EXPECT_EQ(req2.config_path, dir / "region" / "game.toml");
}
