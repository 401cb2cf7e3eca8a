// Host settings from the title's game.toml and the player's settings.toml:
// the hotkey rule, the direct shortcut, the disc tables, the mod-owned
// resets, the broken settings file, and the persisted game options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config_loader.h"
#include "game_options.h"
#include "host_test_support.h"
#include "startup/host_settings.h"

using namespace host_test;

namespace {

// A complete title configuration that the tests extend by appending text. It ends inside
// [recompiler], so the appended text must open with a table header of its own, or its keys would
// land in that table.
const std::string kGame =
    "[game]\nname = \"Glimmerfall Arena\"\nid = \"SLUS-01234\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010100\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

class HostSettingsTest : public testing::Test {
protected:
    void SetUp() override { reset_host(); }
    void TearDown() override { reset_host(); }

    // Loads `extra` after the [game] table as dir/game.toml and copies it.
    void apply_title(const std::string& extra)
    {
        write_file(dir / ".git", "");
        write_file(dir / "game.toml", kGame + extra);
        req.config_path = dir / "game.toml";
        const VandroselV4::GameConfig cfg = VandroselV4::load_game_config(req.config_path);
        host_settings_apply_title(cfg, req);
    }
    // Writes text as settings.toml, applies it and returns the stage result. The file is written
    // anew on each call, which repeated calls need because a broken file has been moved away by
    // the time the call returns.
    int apply_settings(const std::string& text)
    {
        write_file(dir / "settings.toml", text);
        return host_settings_apply_player(req, dir / "settings.toml");
    }

    TempDir dir;
    // Declared before req, because members are initialised in declaration order and req is built
    // from args.
    Args args{"vandrosel"};
    HostLaunchRequest req = request_for(args);
};

}  // namespace

// The rows probe both sides of each gap: 26 is kept and 27 is not, 100 and 111 are kept while 99
// and 112 are not, and 1001 is kept while 1000 is not. A refused code becomes the fallback, 7
// here. The input is 64 bits wide so that 0x80000000 is refused instead of wrapping to a negative
// 32-bit code.
TEST(HotkeyRule, KeptOrDefault)
{
    const struct {
        int64_t code;
        int32_t out;
    } cases[] = {{0, 0},   {1, 1},     {26, 26},   {27, 7},     {99, 7},         {100, 100},
                 {111, 111}, {112, 7}, {999, 7},   {1000, 7},   {1001, 1001},    {1536, 1536},
                 {-1, 7},   {0x80000000LL, 7}};
    for (const auto& c : cases) EXPECT_EQ(host_hotkey_rule(c.code, 7), c.out) << c.code;
}

// 50, 1000 and 112 fall into the rule's gaps, so those three hotkeys take their defaults, which
// differ from one another: 0x4F8, 0x7F8 and 0. 1536 is valid and is kept.
TEST_F(HostSettingsTest, HotkeysFromSettingsGoThroughTheRule)
{
    ASSERT_EQ(apply_settings("[hotkeys]\nrewind_pad = 50\nsave_state_menu_pad = 1000\nfast_forward_pad = 1536\n"
                             "fast_forward_toggle_pad = 112\n"),
              HOST_STAGE_CONTINUE);
    EXPECT_EQ(g_hotkey_pad_rewind, 0x4F8);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 0x7F8);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1536);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
    // Loads a second file over the first; a refused code must again end at the rewind default.
    ASSERT_EQ(apply_settings("[hotkeys]\nrewind_pad = 1000\n"), HOST_STAGE_CONTINUE);
    EXPECT_EQ(g_hotkey_pad_rewind, 0x4F8);
}

TEST_F(HostSettingsTest, DirectShortcutOnTheLeftShoulder)
{
    // Loading a title prints to stdout; it is captured here merely to keep the test's output
    // quiet.
    testing::internal::CaptureStdout();
    apply_title("[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"leftshoulder\"\n");
    testing::internal::GetCapturedStdout();
    // A pad code is 1000 plus the button's bit. The left shoulder is button 9, so the bit is 1 <<
    // 9 = 512 and the code is 1512.
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1000 + 512);
    EXPECT_EQ(g_host_settings.direct_shortcut, 2);
    EXPECT_EQ(g_host_settings.direct_shortcut_button, 9);
    EXPECT_EQ(g_hotkey_pad_rewind, 0x4F8);   // the others keep their defaults
}

// The action and the button are accepted or refused as a pair: "rewind" is a known action, but the
// unknown button drops both.
TEST_F(HostSettingsTest, DirectShortcutWithAnUnknownButtonIsIgnored)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    apply_title("[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"left_paddle9\"\n");
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("vandrosel: [controller] direct_shortcut 'rewind' / button 'left_paddle9' not recognised; "
                       "ignored\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_hotkey_pad_rewind, 0x4F8);
    // -1 means that no direct shortcut is set.
    EXPECT_EQ(g_host_settings.direct_shortcut, -1);
}

// Checks what is derived from the [game] table: disc names paired with serials, the default disc,
// the entry point and the address range of the game's text.
TEST_F(HostSettingsTest, TitleIdentityAndDiscTables)
{
    write_file(dir / ".git", "");
    // Written out in full instead of using kGame, because discs and disc_serials belong in the
    // [game] table and apply_title can only append after [recompiler].
    write_file(dir / "game.toml",
               "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
               "entry_pc = \"0x80010100\"\ntext_size = \"0x1000\"\ndiscs = [\"cd/disc1.cue\", \"cd/Disc2.cue\"]\n"
               "disc_serials = [\"SLUS-00001\"]\n[recompiler]\nseeds = \"seeds.txt\"\n");
    req.config_path = dir / "game.toml";
    testing::internal::CaptureStdout();
    host_settings_apply_title(VandroselV4::load_game_config(req.config_path), req);
    const std::string loaded = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_disc_serials.size(), 1u);   // two discs, one serial: one pair
    // The key is the disc's file name without folder and extension, in capitals: cd/disc1.cue
    // becomes DISC1.
    EXPECT_EQ(g_disc_serials.at("DISC1"), "SLUS-00001");
    // The first entry of the list, resolved against the folder of game.toml.
    EXPECT_EQ(g_host_settings.default_disc, (dir / "cd" / "disc1.cue").string());
    EXPECT_EQ(g_host_settings.expected_serial, "SLUS-00001");
    EXPECT_EQ(req.entry_point, 0x80010100u);
    EXPECT_NE(loaded.find("vandrosel: loaded game config " + req.config_path.string() + " (G, SLUS-00001)\n"),
              std::string::npos)
        << loaded;
    // The text starts at 0x80010000 and is 0x1000 long, so it ends at 0x80011000. Without the
    // segment bits of the address that is 0x11000, and the start is 0x10000.
    EXPECT_NE(loaded.find("vandrosel: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n"),
              std::string::npos)
        << loaded;
}

// Settings that mods own may still stand in a player's file. They are not an error: the load
// continues, the values go back to their defaults and a line for each tells the player why.
TEST_F(HostSettingsTest, ModOwnedFeaturesAreReset)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(apply_settings("[video]\naspect_ratio = \"16:9\"\nauto_skip_fmv = true\nframe_interpolation = true\n"),
              HOST_STAGE_CONTINUE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_settings.aspect_num, 4);
    EXPECT_EQ(g_host_settings.aspect_den, 3);
    EXPECT_FALSE(g_host_settings.frame_interpolation);
    EXPECT_NE(out.find("vandrosel: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
              std::string::npos)
        << out;
    // The FMV reset is checked through its message alone.
    EXPECT_NE(out.find("vandrosel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"),
              std::string::npos);
    EXPECT_NE(out.find("vandrosel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
                       "value\n"),
              std::string::npos);
}

// The file's value is applied first and the environment's after it. A value outside the range is
// dropped on its own, so a bad entry in one source does not stop the other.
TEST_F(HostSettingsTest, FovScaleFromSettingsAndEnvironment)
{
    const struct {
        const char* why;
        const char* file_value;
        const char* env;
        double fov;
        const char* message;
    } cases[] = {
        {"in range", "1.5", nullptr, 1.5, nullptr},
        {"zero is ignored", "0", nullptr, 1.0, "fov_scale 0 ignored (must be > 0 and <= 8)"},
        {"nine is ignored, the environment still applies", "9", "2", 2.0, "fov_scale 9 ignored"},
        {"a bad environment value is ignored", "1.5", "abc",  1.5,
         "vandrosel: PSX_GTE_FOV_SCALE=\"abc\" ignored (must be a number > 0 and <= 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this, the scale from the row before would still be set, and a row that expects
        // 1.0 could not tell ignored from applied.
        reset_host();
        // Must be in place before the settings are applied, because the variable is read during
        // that call. A null value clears it.
        ScopedEnv env("PSX_GTE_FOV_SCALE", c.env);
        testing::internal::CaptureStderr();
        ASSERT_EQ(apply_settings(std::string("[video]\nfov_scale = ") + c.file_value + "\n"), HOST_STAGE_CONTINUE);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(g_host_settings.fov_scale, c.fov);
        // A null message means that stderr is not checked for that row.
        if (c.message != nullptr) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
    }
}

// The order of preference is the player's file, then the title, then the keyboard. "none" in the
// file is a real choice and must not be replaced by the keyboard.
TEST_F(HostSettingsTest, PlayerOneDeviceIsTheFilesTheTitlesOrTheKeyboard)
{
    // A first start: no settings.toml, no title. The keyboard plays.
    ASSERT_EQ(host_settings_apply_player(req, dir / "settings.toml"), HOST_STAGE_CONTINUE);
    EXPECT_EQ(req.p1_device, "keyboard");
    const struct {
        const char* title;      // the title's [controller] p1_device, or null
        const char* settings;   // settings.toml's text
        const char* want;
    } cases[] = {
        {nullptr, "", "keyboard"},
        {nullptr, "[controller]\np1_device = \"none\"\n", "none"},
        {"gamepad", "", "gamepad"},
        {"gamepad", "[controller]\np1_device = \"keyboard\"\n", "keyboard"},
    };
    for (const auto& c : cases) {
        reset_host();
        // reset_host() does not reach the fixture's request, so it is rebuilt to drop the device
        // of the row before.
        req = request_for(args);
        // The title comes before the settings, as at a real start; that order lets the player's
        // file have the last word.
        if (c.title != nullptr) apply_title(std::string("[controller]\np1_device = \"") + c.title + "\"\n");
        ASSERT_EQ(apply_settings(c.settings), HOST_STAGE_CONTINUE);
        EXPECT_EQ(req.p1_device, c.want) << (c.title != nullptr ? c.title : "-") << " / " << c.settings;
    }
}

// The title offers no Vulkan here, since none was loaded. The request is changed to OpenGL, which
// is renderer 1, with a message, and the start goes on.
TEST_F(HostSettingsTest, VulkanNotOfferedBecomesOpenGL)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(apply_settings("[video]\nrenderer = \"vulkan\"\n"), HOST_STAGE_CONTINUE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_settings.renderer, 1);
    EXPECT_NE(out.find("vandrosel: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                       "using OpenGL.\n"),
              std::string::npos)
        << out;
}

TEST_F(HostSettingsTest, ABrokenSettingsFileIsQuarantined)
{
    g_headless = true;   // the warning goes to stderr only
    // An earlier preserved copy is already there, so moving the new broken file has to replace it.
    write_file(dir / "settings.toml.bad", "older broken file");
    testing::internal::CaptureStderr();
    // The table header lacks its closing bracket. The file asks for renderer 0, so finding
    // renderer 1 at the end shows that nothing was taken from it.
    ASSERT_EQ(apply_settings("[video\nrenderer = 0\n"), HOST_STAGE_CONTINUE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    EXPECT_EQ(slurp(dir / "settings.toml.bad"), "[video\nrenderer = 0\n");   // the older one replaced
    EXPECT_NE(err.find("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                       "ignored this run"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("The broken file was preserved as:\n" + (dir / "settings.toml.bad").string()),
              std::string::npos)
        << err;
    EXPECT_EQ(g_host_settings.renderer, 1);   // defaults
}

// A file past the reader's limits is quarantined like a broken one, and the
// warning's first words say which limit, on which line (or the file's size),
// of which file: it is not called a syntax error.
TEST_F(HostSettingsTest, AnOversizedSettingsFileIsQuarantinedWithItsReason)
{
    g_headless = true;
    const std::string path = (dir / "settings.toml").string();
    const struct {
        const char* why;
        std::string text, limit;
    } cases[] = {
        {"a long line", "[video]\nrenderer = 0\n#" + std::string(20000, 'x') + "\n",
         "line 3 is 20001 bytes long, more than the 16384 bytes a line may have"},
        {"a long list", "[video]\nrenderer = 0\nx = [" + std::string(300, ',') + "]\n",
         "line 3 holds more than 256 comma-separated items; split the list over several lines"},
        {"a large file", "[video]\nrenderer = 0\n" + std::string(300000, '\n'),
         std::to_string(21 + 300000) + " bytes, more than the 262144 bytes a TOML file may have"},
    };
    for (const auto& c : cases) {
        // Removes the copy from the row before, so that the comparison below can only see what
        // this row preserved.
        fs::remove(dir / "settings.toml.bad");
        testing::internal::CaptureStderr();
        ASSERT_EQ(apply_settings(c.text), HOST_STAGE_CONTINUE) << c.why;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(slurp(dir / "settings.toml.bad"), c.text) << c.why;
        EXPECT_NE(err.find("Settings file ignored: settings.toml is over a TOML size limit (" + c.limit +
                           "), so ALL settings in it were ignored this run"),
                  std::string::npos)
            << c.why << "\n" << err;
        // The advice depends on the wording: an oversized file has to be shortened, not searched
        // for a typing mistake.
        EXPECT_EQ(err.find("syntax error"), std::string::npos) << c.why << "\n" << err;
        EXPECT_NE(err.find("Shorten it to fit and restore the file"), std::string::npos) << c.why << "\n" << err;
        EXPECT_EQ(g_host_settings.renderer, 1) << c.why;   // defaults
    }
    // Repeats the long line to check the reader's own message, which names the file by its full
    // path where the warning's headline uses the bare name.
    const std::string line_text = "[video]\nrenderer = 0\n#" + std::string(20000, 'x') + "\n";
    testing::internal::CaptureStderr();
    ASSERT_EQ(apply_settings(line_text), HOST_STAGE_CONTINUE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path + " is over a TOML size limit: line 3 is 20001 bytes long, more than the 16384 bytes a "
                              "line may have"),
              std::string::npos)
        << err;
}

// Two programs starting together in one folder both find the broken file:
// the player's text survives in settings.toml.bad every time (50 pairs), and
// both say where it is.
TEST_F(HostSettingsTest, PairedStartsKeepTheBrokenFile)
{
    g_headless = true;
    const fs::path settings = dir / "settings.toml", bad = dir / "settings.toml.bad";
    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE(round);
        // The round's number makes each text different, so a copy left over from the round before
        // cannot pass the check below.
        const std::string text = "[video\nrenderer = " + std::to_string(round) + "\n";
        write_file(bad, "an older broken file");
        write_file(settings, text);
        // go is the starting gate on which both children wait; out collects what they write to
        // stderr.
        int go[2], out[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_t kids[2];
        for (pid_t& k : kids) {
            k = fork();
            ASSERT_GE(k, 0);
            if (k == 0) {
                // Each child closes the pipe ends it does not use. A child that kept go[1] open
                // would hold the gate's write end itself and could never see it close.
                close(go[1]);
                close(out[0]);
                dup2(out[1], 2);
                char c;
                // Blocks until the parent writes. Each child takes one byte, so neither can begin
                // before both have been forked.
                if (read(go[0], &c, 1) != 1) _exit(3);   // both start together
                // _exit ends the child without running the fixture's destructors or the test
                // framework's reporting, which belong to the parent. The code carries the result
                // back: 0 for continue, 1 otherwise.
                _exit(host_settings_apply_player(req, settings) == HOST_STAGE_CONTINUE ? 0 : 1);
            }
        }
        close(go[0]);
        // The parent must give up its write end, or the read loop below would never reach end of
        // file.
        close(out[1]);
        // One byte for each child, written after both forks.
        ASSERT_EQ(write(go[1], "gg", 2), 2);
        close(go[1]);
        std::string said;
        char buf[4096];
        // Reads until both children have closed the pipe, and does so before waiting for them; a
        // child blocked on a full pipe would otherwise never exit.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
        close(out[0]);
        for (pid_t k : kids) {
            int status = 0;
            ASSERT_EQ(waitpid(k, &status, 0), k);
            // Both must continue normally, including the one that finds the file already moved by
            // the other.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(slurp(bad), text);
        EXPECT_FALSE(fs::exists(settings));
        // Each start that saw the broken file names the preserved copy, none the place it left.
        EXPECT_EQ(said.find("The broken file was left at:"), std::string::npos) << said;
    }
}

// The text is valid TOML, but video is a number where a table is expected. Unlike a syntax error
// this returns 1 and ends the run, and the file stays where it is with its text unchanged.
TEST_F(HostSettingsTest, ATableOfTheWrongTypeEndsTheRunAndKeepsTheFile)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(apply_settings("video = 1\n"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrosel: failed to load settings " + (dir / "settings.toml").string()), std::string::npos)
        << err;
    EXPECT_EQ(slurp(dir / "settings.toml"), "video = 1\n");
}

// host_arm_game_options returns the number of fields armed. Zero covers both the case without a
// title and an options file that cannot be read; neither ends the run.
TEST_F(HostSettingsTest, GameOptionsArmedOnlyWithATitle)
{
    req.memcard_dir = dir / "state";
    fs::create_directories(req.memcard_dir);
    EXPECT_EQ(host_arm_game_options(req), 0);   // no game.toml: not armed

    // The options file lies beside game.toml, while the values are saved in memcard_dir.
    write_file(dir / "game_options.toml",
               "[[option]]\nname = \"difficulty\"\naddr = \"0x800A0000\"\nsize = 1\nmax = 3\n"
               "[[option]]\nname = \"volume\"\naddr = \"0x800A0002\"\nsize = 2\n");
    testing::internal::CaptureStdout();
    // The title's id supplies the saved file's name, SLUS-01234.options, so the title has to be
    // applied before arming.
    apply_title("");
    EXPECT_EQ(host_arm_game_options(req), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: game options persistence armed (2 field(s)) -> " +
                       (req.memcard_dir / "SLUS-01234.options").string() + "\n"),
              std::string::npos)
        << out;

    // An unbalanced header makes the whole options file unreadable; it is reported on stderr and
    // skipped.
    write_file(dir / "game_options.toml", "[[option]\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_arm_game_options(req), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vandrosel: game_options.toml ignored: "), std::string::npos);
}

// Checks how settings.toml picks a disc from the title's list. Numbers count from 1, and 7 is
// limited to 3 in a list of three. A remembered path is matched to the list by file name without
// regard to case, so mine/TWO.cue counts as disc 2 and keeps its own location. None of the disc
// files is created, so the choice does not depend on their existence.
TEST_F(HostSettingsTest, RememberedDiscAndTheRoster)
{
    const std::string roster =
        "[game]\nname = \"G\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010100\"\n"
        "text_size = \"0x1000\"\ndiscs = [\"cd/One.cue\", \"cd/Two.cue\", \"cd/Three.cue\"]\n[recompiler]\n"
        "seeds = \"seeds.txt\"\n";
    const struct {
        const char* why;
        std::string settings;
        int32_t number;
        std::string disc;   // relative to dir; empty: none
    } cases[] = {
        {"the selected disc of the roster", "[disc]\nselected = 2\n", 2, "cd/Two.cue"},
        {"a number past the end is limited", "[disc]\nselected = 7\n", 3, "cd/Three.cue"},
        {"the same disc elsewhere wins over the roster's entry", "[disc]\npath = \"mine/TWO.cue\"\nselected = 2\n", 2,
         "mine/TWO.cue"},
        {"without a number the remembered disc's place counts", "[disc]\npath = \"elsewhere/three.cue\"\n", 3,
         "elsewhere/three.cue"},
        {"nothing remembered", "", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset_host();
        // The disc number and path live in the request, so each row starts with a new one.
        req = request_for(args);
        write_file(dir / ".git", "");
        write_file(dir / "game.toml", roster);
        req.config_path = dir / "game.toml";
        testing::internal::CaptureStdout();
        host_settings_apply_title(VandroselV4::load_game_config(req.config_path), req);
        testing::internal::GetCapturedStdout();
        // A remembered relative path is read against the executable's folder.
        std::string text = c.settings;
        // The search text is eight characters long, so at + 8 is just past the opening quote and
        // the folder goes in front of the path. Rows without a path stay as they are.
        if (size_t at = text.find("path = \""); at != std::string::npos) text.insert(at + 8, dir.path().string() + "/");
        ASSERT_EQ(apply_settings(text), HOST_STAGE_CONTINUE);
        EXPECT_EQ(req.disc_number, c.number);
        // An empty expectation is handled apart, because joining it to dir would give the folder
        // itself instead of no disc.
        EXPECT_EQ(req.remembered_disc, c.disc.empty() ? std::string() : (dir / c.disc).string());
    }
}
