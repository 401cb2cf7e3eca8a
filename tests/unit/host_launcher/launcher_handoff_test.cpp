// The launcher hand-off: the records filled from host state, what each
// launcher result does, and the player's choices coming back into host
// state, the launch request, settings.toml, bios.cfg and disc.cfg.
#include <gtest/gtest.h>

#include <cstring>

#include "codegen/setup/codegen_setup_host.h"
#include "host_test_support.h"
#include "input/controller_slots.h"
#include "launcher_fakes.h"
#include "media_support.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/disc_choice.h"
#include "startup/host_settings.h"
#include "startup/host_state.h"
#include "startup/launcher_callbacks.h"
#include "startup/launcher_handoff.h"
#include "startup/netplay_glue.h"
#include "user_settings.h"

using namespace host_test;
using launcher_fake::g_launcher;

namespace {

class LauncherHandoff : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        launcher_fake::reset();
        launcher_callbacks_reset();
        g_mod_controller_mode_override = -1;
        g_headless = true;   // warnings are only written
        g_lnch_settings_path = dir / "settings.toml";
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
    }
    void TearDown() override
    {
        g_mod_controller_mode_override = -1;
        reset_host();
    }
    int run(std::string* relaunch = nullptr) { return launcher_handoff_run(req, dir.path(), relaunch); }
    bool exists(const char* name) const { return fs::exists(dir / name); }

    ScopedEnv video{"SDL_VIDEO_DRIVER", "dummy"};
    TempDir dir;
    Args args{"vandrosel"};
    HostLaunchRequest req;
};

TEST_F(LauncherHandoff, TheRecordsShowHostState)
{
    const struct { uint32_t width; int32_t scale; } cases[] = {{1000, 3}, {600, 1}, {1920, 4}, {1279, 3}, {640, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        g_host_settings.window_width = c.width;
        EXPECT_EQ(run(), HOST_LAUNCHER_NO_WINDOW);
        EXPECT_EQ(g_launcher.settings_in.window_scale, c.scale);
    }
    req.p1_deadzone = 3277;
    g_host_settings.expected_serial = "SLUS-12345";
    g_host_settings.renderer = 0;   // software, but not the player's choice: shown as OpenGL
    run();
    const MorvexLauncherCSettings& s = g_launcher.settings_in;
    EXPECT_EQ(s.deadzone[0], 10);
    EXPECT_EQ(s.renderer_index, 1);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.memcard_enabled[0], 1);
    EXPECT_EQ(std::string(s.memcard_path[1]), (dir / "memcards" / "card2.mcd").string());
    const MorvexLauncherCGameInfo& g = g_launcher.info;
    EXPECT_STREQ(g.platform_id, "psx");
    EXPECT_EQ(g_launcher.info_region, "(USA)");
    EXPECT_EQ(g.renderer_count, 2);
    EXPECT_EQ(g.setup_required, 1);   // no disc chosen yet
    EXPECT_EQ(g.disc_verify, &ae_disc_verify);
    EXPECT_EQ(g.fast_forward_min, 10);
    EXPECT_EQ(g.fast_forward_max, 50);
    EXPECT_FALSE(g_launcher.prepare_disc_offered);   // no tools/prepare_disc.py in the install
    EXPECT_EQ(g_launcher.title, "PSX - Launcher");
    EXPECT_EQ(g_launcher.exe_dir, dir.path().string());
    EXPECT_FALSE(exists("settings.toml"));   // nothing read back without a window
    EXPECT_EQ(g.resume_mode, 0);
    req.from_game = true;   // back from the game: the launcher's PLAY reads RESUME
    run();
    EXPECT_EQ(g_launcher.info.resume_mode, 1);
}

TEST_F(LauncherHandoff, EachResultWritesWhatItShould)
{
    media_test::write_cue_disc(dir.path(), "Game.cue", "Game.bin");
    const struct {
        const char* why;
        int result, returned;
        bool settings, bios_cfg, disc_cfg;
    } cases[] = {
        {"play (no BIOS chosen: no bios.cfg)", MORVEX_LAUNCHER_PLAY, HOST_LAUNCHER_PLAY, true, false, true},
        {"closed: only the settings", MORVEX_LAUNCHER_CLOSED, HOST_LAUNCHER_CLOSED, true, false, false},
        {"no window: nothing saved", MORVEX_LAUNCHER_NO_WINDOW, HOST_LAUNCHER_NO_WINDOW, false, false, false},
        {"relaunch", MORVEX_LAUNCHER_RELAUNCH, HOST_LAUNCHER_RELAUNCH, false, false, false},
        {"regional hand-off", MORVEX_LAUNCHER_REGIONAL, HOST_LAUNCHER_REGIONAL, false, false, false},
        {"an unknown answer is no window", 9, HOST_LAUNCHER_NO_WINDOW, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char* f : {"settings.toml", "bios.cfg", "disc.cfg"}) fs::remove(dir / f);
        launcher_fake::reset();
        g_launcher.result = c.result;
        g_launcher.out_path = (dir / "Game.cue").string();
        g_launcher.relaunch_exe = (dir / "rebuild.sh").string();
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
        std::string relaunch;
        EXPECT_EQ(run(&relaunch), c.returned);
        EXPECT_EQ(exists("settings.toml"), c.settings);
        EXPECT_EQ(exists("bios.cfg"), c.bios_cfg);
        EXPECT_EQ(exists("disc.cfg"), c.disc_cfg);
        if (c.result == MORVEX_LAUNCHER_RELAUNCH) {
            // The script the launcher recorded, not the medium in out_path.
            EXPECT_EQ(relaunch, (dir / "rebuild.sh").string());
        }
        if (c.result == MORVEX_LAUNCHER_PLAY) {
            EXPECT_EQ(req.disc_path, (dir / "Game.cue").string());
            EXPECT_EQ(slurp(dir / "disc.cfg"), "Game.cue\n");
            EXPECT_EQ(req.bios_path, "bios/openbios.bin");   // no BIOS chosen: the bundled one
        }
    }
}

// Playing on the bundled BIOS leaves no bios.cfg (never one written empty);
// the settings keep that choice, so the next start does not adopt a retail
// dump lying beside the program, as a start without any choice does.
TEST_F(LauncherHandoff, TheBundledBiosChoiceOutlivesBiosCfg)
{
    media_test::write_cue_disc(dir.path(), "Game.cue", "Game.bin");
    g_launcher.result = MORVEX_LAUNCHER_PLAY;
    g_launcher.out_path = (dir / "Game.cue").string();
    ASSERT_EQ(run(), HOST_LAUNCHER_PLAY);
    EXPECT_FALSE(exists("bios.cfg"));
    media_test::write_bios_with_crc(dir / "SCPH1001.BIN", 0x37157331u);
    const struct { const char* why; bool settings; bool adopted; } cases[] = {
        {"the settings name the bundled BIOS", true, false},
        {"no choice at all", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.settings) fs::remove(dir / "settings.toml");
        launcher_fake::reset();
        g_launcher.result = MORVEX_LAUNCHER_CLOSED;
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
        ASSERT_EQ(host_settings_apply_player(req, dir / "settings.toml"), HOST_STAGE_CONTINUE);
        run();
        EXPECT_EQ(std::string(g_launcher.settings_in.bios_path).empty(), !c.adopted);
        EXPECT_EQ(exists("bios.cfg"), c.adopted);
    }
}

// A relaunch after a generate makes the BIOS the generate compiled in the
// player's choice in settings.toml, beside this program and beside the
// rebuilt one, over the dump a PLAY kept there (which the new build no
// longer carries); the settings' other keys stay, and the next start takes
// the new choice.
TEST_F(LauncherHandoff, ARelaunchAfterAGenerateKeepsItsBiosInTheSettings)
{
    media_test::write_bios_with_crc(dir / "SCPH1001.BIN", 0x37157331u);
    media_test::write_bios_with_crc(dir / "SCPH5501.BIN", 0x8D8CB7E4u);
    const fs::path rebuilt = dir / "build" / "bin" / "vandrosel";
    const struct { const char* why; std::string bios; } cases[] = {
        {"a second dump", (dir / "SCPH5501.BIN").string()},
        {"the bundled BIOS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VandroselV4::UserSettings played;   // what a PLAY on the first dump kept
        played.has_bios_path = played.has_volume = true;
        played.bios_path = dir / "SCPH1001.BIN";
        played.volume = 40;
        ASSERT_TRUE(VandroselV4::save_user_settings(dir / "settings.toml", played));
        fs::remove(rebuilt.parent_path() / "settings.toml");
        launcher_fake::reset();
        g_launcher.result = MORVEX_LAUNCHER_RELAUNCH;
        g_launcher.relaunch_exe = rebuilt.string();
        g_launcher.edit = [&](MorvexLauncherCSettings&) {   // the setup's jobs run while the launcher is up
            std::snprintf(codegen_host::g_job_bios, sizeof codegen_host::g_job_bios, "%s", c.bios.c_str());
            codegen_host::g_job_bios_set = 1;
            std::snprintf(codegen_host::g_exe_path, sizeof codegen_host::g_exe_path, "%s", rebuilt.c_str());
        };
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
        EXPECT_EQ(run(), HOST_LAUNCHER_RELAUNCH);
        for (const fs::path& file : {dir / "settings.toml", rebuilt.parent_path() / "settings.toml"}) {
            SCOPED_TRACE(file.string());
            const VandroselV4::UserSettings u = VandroselV4::load_user_settings(file);
            ASSERT_TRUE(u.has_bios_path);
            const fs::path stored = u.bios_path.empty() || u.bios_path.is_absolute() ? u.bios_path
                                                                                      : file.parent_path() / u.bios_path;
            EXPECT_EQ(stored.lexically_normal().string(), c.bios);
        }
        EXPECT_EQ(VandroselV4::load_user_settings(dir / "settings.toml").volume, 40u);
        req = request_for(args);
        ASSERT_EQ(host_settings_apply_player(req, dir / "settings.toml"), HOST_STAGE_CONTINUE);
        if (c.bios.empty()) {
            EXPECT_TRUE(req.bios_none_chosen);
        } else {
            EXPECT_TRUE(req.bios_given);
            EXPECT_EQ(fs::path(req.bios_path).filename(), "SCPH5501.BIN");
        }
    }
    codegen_host::host_state_reset(nullptr);   // no generate ran for the tests that follow
}

// A chosen dump whose file is gone (a drive unplugged, a folder renamed)
// stays the choice: the launcher is handed it, the BIOS check calls it
// usable with OpenBIOS standing in, and PLAY keeps it in settings.toml,
// bios.cfg and the run's request, so the dump plays once it is back. A pick
// of another missing file is still refused.
TEST_F(LauncherHandoff, AChosenBiosWhoseFileIsGoneStaysTheChoice)
{
    media_test::write_cue_disc(dir.path(), "Game.cue", "Game.bin");
    TempDir drive;   // the player's drive, unplugged
    const fs::path dump = drive / "SCPH1001.BIN";
    VandroselV4::UserSettings chosen;
    chosen.has_bios_path = true;
    chosen.bios_path = dump;
    ASSERT_TRUE(VandroselV4::save_user_settings(dir / "settings.toml", chosen));
    g_launcher.result = MORVEX_LAUNCHER_PLAY;
    g_launcher.out_path = (dir / "Game.cue").string();
    ASSERT_EQ(host_settings_apply_player(req, dir / "settings.toml"), HOST_STAGE_CONTINUE);
    MorvexLauncherCBiosVerify v;
    g_launcher.edit = [&](MorvexLauncherCSettings& s) { ae_bios_verify(s.bios_path, &v); };
    ASSERT_EQ(run(), HOST_LAUNCHER_PLAY);
    EXPECT_EQ(std::string(g_launcher.settings_in.bios_path), dump.string());
    EXPECT_EQ(v.usable, 1);
    EXPECT_EQ(v.needs_prepare, 0);
    EXPECT_STREQ(v.message,
                 "SCPH1001.BIN is not found, so OpenBIOS is used for now. Put the file back to play on it again.");
    ae_bios_verify((dir / "elsewhere" / "SCPH1001.BIN").string().c_str(), &v);
    EXPECT_EQ(v.usable, 0);
    EXPECT_STREQ(v.message, "BIOS file not found.");

    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
    ASSERT_TRUE(u.has_bios_path);
    EXPECT_EQ(u.bios_path, dump);
    EXPECT_EQ(read_cached_path_in(dir.path(), "bios.cfg"), dump);
    EXPECT_TRUE(req.bios_given);
    EXPECT_EQ(req.bios_path, dump.string());
}

TEST_F(LauncherHandoff, ChoicesComeBackIntoTheSessionAndTheSettings)
{
    req.p1_deadzone = 3277;
    g_host_settings.vsync = 2;   // adaptive
    g_launcher.result = MORVEX_LAUNCHER_PLAY;
    g_launcher.edit = [](MorvexLauncherCSettings& s) {
        s.window_width = 1600;   // the "Window size" row's choice
        s.player_source[0] = 2;
        s.player_pad_slot[0] = 3;
        s.fast_forward_speed = 25;
    };
    run();
    EXPECT_EQ(req.p1_deadzone, 3276);   // 10 % back
    EXPECT_EQ(g_host_settings.window_width, 1600u);
    EXPECT_EQ(g_host_settings.vsync, 2);   // launcher "on" keeps adaptive
    EXPECT_EQ(req.p1_device, "gamepad");
    EXPECT_EQ(g_players[0].preferred_instance_id, 2);
    EXPECT_DOUBLE_EQ(g_host_settings.fast_forward_speed, 2.5);
    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(u.p1_deadzone, 3276u);
    EXPECT_EQ(u.window_width, 1600u);
    EXPECT_EQ(u.p1_device, "gamepad");
    // A record without one of the row's widths falls back to the window scale.
    g_launcher.edit = [](MorvexLauncherCSettings& s) {
        s.window_width = 1000;
        s.window_scale = 3;
    };
    run();
    EXPECT_EQ(g_host_settings.window_width, 960u);

    const struct { int32_t launcher, before, after; } vsync[] = {{1, 0, 1}, {2, 1, 0}, {3, 1, -1}, {7, 0, 0}};
    for (const auto& v : vsync) {
        SCOPED_TRACE(v.launcher);
        g_host_settings.vsync = v.before;
        g_launcher.edit = [&](MorvexLauncherCSettings& s) { s.vsync = v.launcher; };
        run();
        EXPECT_EQ(g_host_settings.vsync, v.after);
    }
}

// A match the launcher settled is a lobby match (its end returns to the
// lobby); a play without one, or a later one, is not.
TEST_F(LauncherHandoff, ASettledMatchMarksTheSessionAsFromTheLobby)
{
    g_launcher.result = MORVEX_LAUNCHER_PLAY;
    g_launcher.edit = [](MorvexLauncherCSettings& s) {
        s.netplay_launch.ok = 1;
        s.netplay_launch.slot_count = 2;
    };
    netplay_glue_set_from_lobby(0);
    run();
    EXPECT_EQ(req.netplay.enabled, 1);
    EXPECT_EQ(netplay_glue_from_lobby(), 1);

    g_launcher.edit = [](MorvexLauncherCSettings& s) { s.netplay_launch.ok = 0; };
    req = request_for(args);
    run();
    EXPECT_EQ(netplay_glue_from_lobby(), 0);
}

TEST_F(LauncherHandoff, TheLauncherOpensWithTheDiscAStartWithoutItWouldPlay)
{
    for (const char* n : {"Title", "Remembered", "Given", "Cached"})
        media_test::write_cue_disc(dir.path(), std::string(n) + ".cue", std::string(n) + ".bin");
    host_test::write_file(dir / "disc.cfg", "Cached.cue\n");
    const std::string title = (dir / "Title.cue").string(), gone = (dir / "Gone.cue").string();
    const struct {
        const char* why;
        std::string cli, remembered, listed, offered;
    } cases[] = {
        {"the title's listed disc", "", "", title, title},
        {"the remembered disc before the title's", "", (dir / "Remembered.cue").string(), title,
         (dir / "Remembered.cue").string()},
        {"the command line's before both", (dir / "Given.cue").string(), (dir / "Remembered.cue").string(), title,
         (dir / "Given.cue").string()},
        {"a missing remembered disc: disc.cfg's", "", gone, title, (dir / "Cached.cue").string()},
        {"a missing listed disc: disc.cfg's", "", "", gone, (dir / "Cached.cue").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        launcher_fake::reset();
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
        req.cli_disc = c.cli;
        req.disc_path = req.remembered_disc = c.remembered;
        g_host_settings.discs = {c.listed};
        g_host_settings.default_disc = c.listed;
        run();
        EXPECT_EQ(g_launcher.media_path, c.offered);
    }
}

// A disc the launcher cannot use: the one the player named with --disc is
// handed over as it is, so the launcher shows it refused with its reason,
// and standard error names it with that reason too; a remembered one is
// dropped, and a disc.cfg naming a file that is gone offers nothing.
TEST_F(LauncherHandoff, ADiscTheLauncherCannotUseIsNamedOrDropped)
{
    media_test::write_cue_disc(dir.path(), "Other.cue", "Other.bin", "SLES-54321");
    host_test::write_file(dir / "notes.txt", "not a disc\n");
    const std::string other = (dir / "Other.cue").string(), gone = (dir / "Gone.cue").string();
    g_host_settings.expected_serial = "SLUS-12345";
    const struct {
        const char* why;
        std::string cli, remembered, cached, offered, said;
    } cases[] = {
        {"another program's disc on the command line", other, "", "", other,
         "vandrosel: the disc " + other + " cannot be played: The disc header is readable, but it is SLES-54321, not "
         "the expected game ID SLUS-12345.\n"},
        {"a text file on the command line", (dir / "notes.txt").string(), "", "", (dir / "notes.txt").string(),
         "vandrosel: the disc " + (dir / "notes.txt").string() +
             " cannot be played: No ISO9660 CD001 header was found at the standard PS1 disc locations.\n"},
        {"a file that does not exist on the command line", gone, "", "", gone,
         "vandrosel: the disc " + gone + " cannot be played: The file does not exist.\n"},
        {"a remembered disc of another program", "", other, "", "", ""},
        {"disc.cfg naming a file that is gone", "", "", "Gone.cue\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        launcher_fake::reset();
        fs::remove(dir / "disc.cfg");
        if (!c.cached.empty()) host_test::write_file(dir / "disc.cfg", c.cached);
        req = request_for(args);
        req.memcard_dir = dir / "memcards";
        req.cli_disc = c.cli;
        req.disc_path = req.remembered_disc = c.remembered;
        const std::string said = media_test::stderr_of([&] { run(); });
        EXPECT_EQ(g_launcher.media_path, c.offered);
        EXPECT_EQ(g_launcher.info.setup_required, 1);
        if (c.said.empty())
            EXPECT_EQ(said.find("cannot be played"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The launcher's own check judges by the title's serial too.
        MorvexLauncherCDiscVerify v;
        ASSERT_EQ(g_launcher.info.disc_verify(other.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, 3);
    }
}

// Fullscreen (all three kinds), linear filtering, the volume and the
// fast-forward shortcut mode go out in the record, come back into the
// session and are stored in settings.toml for the next start.
TEST_F(LauncherHandoff, DisplayAudioAndFastForwardChoicesAreKept)
{
    g_host_settings.fullscreen = 1;
    g_host_settings.antialiasing = false;
    g_host_settings.fast_forward_toggle = true;
    host_volume_set(70);
    run();
    EXPECT_EQ(g_launcher.settings_in.fullscreen, 1);
    EXPECT_EQ(g_launcher.settings_in.linear_filtering, 0);
    EXPECT_EQ(g_launcher.settings_in.volume, 70);
    EXPECT_EQ(g_launcher.settings_in.fast_forward_mode, 1);

    const struct { int32_t fullscreen; uint32_t stored; int32_t filter, volume, mode; } cases[] = {
        {2, 2, 1, 40, 0}, {1, 1, 0, 0, 1}, {0, 0, 1, 100, 0}, {5, 0, 1, 55, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullscreen);
        g_launcher.result = MORVEX_LAUNCHER_PLAY;
        g_launcher.edit = [&](MorvexLauncherCSettings& s) {
            s.fullscreen = c.fullscreen;
            s.linear_filtering = c.filter;
            s.volume = c.volume;
            s.fast_forward_mode = c.mode;
        };
        run();
        EXPECT_EQ(g_host_settings.fullscreen, c.stored);
        EXPECT_EQ(g_host_settings.antialiasing, c.filter != 0);
        EXPECT_EQ(g_title_look.antialiasing, c.filter != 0);
        EXPECT_EQ(host_volume_get(), c.volume);
        EXPECT_EQ(g_host_settings.fast_forward_toggle, c.mode != 0);
        const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
        EXPECT_TRUE(u.has_fullscreen && u.has_linear_filtering && u.has_volume && u.has_fast_forward_mode);
        EXPECT_EQ(u.fullscreen, c.stored);
        EXPECT_EQ(u.linear_filtering, c.filter != 0);
        EXPECT_EQ(u.volume, static_cast<uint32_t>(c.volume));
        EXPECT_EQ(u.fast_forward_mode, c.mode != 0);
    }
    host_volume_set(100);
}

TEST_F(LauncherHandoff, ControllerModeFollowsModThenTitleThenLauncher)
{
    const struct {
        const char* why;
        bool title_fixes;
        int32_t override_mode, expected;
    } cases[] = {
        {"the launcher's choice", false, -1, 1},
        {"a mode fixed by the title is kept", true, -1, 2},
        {"a mod's override wins over both", true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        req.controller_mode = 2;
        g_host_settings.lock_mode = c.title_fixes;
        g_mod_controller_mode_override = c.override_mode;
        g_launcher.result = MORVEX_LAUNCHER_CLOSED;
        g_launcher.edit = [](MorvexLauncherCSettings& s) { s.pad_mode[0] = 1; };
        run();
        EXPECT_EQ(req.controller_mode, c.expected);
        EXPECT_EQ(g_launcher.info.pad_modes_supported, c.title_fixes ? 0 : 1);
    }
}

TEST_F(LauncherHandoff, APathThatDoesNotFitIsNotCut)
{
    const fs::path card = dir / (std::string(600 - dir.path().string().size() - 1, 'c'));
    ASSERT_EQ(card.string().size(), 600u);
    req.card_path[0] = card;
    g_launcher.result = MORVEX_LAUNCHER_CLOSED;
    const std::string err = media_test::stderr_of([&] { run(); });
    EXPECT_EQ(g_launcher.settings_in.memcard_path[0][0], '\0');
    EXPECT_NE(err.find("Path Too Long: The memory card 1 path is 600 bytes long"), std::string::npos) << err;
    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(u.card1, card);   // the card stays where it was, whole
    EXPECT_EQ(req.card_path[0], card);
}

// Closing the launcher keeps every Settings-page choice as PLAY does: the
// renderer (Vulkan only where the title offers it) and the multitap beside
// the window size and volume; a choice left as shown writes no key.
TEST_F(LauncherHandoff, ClosingKeepsTheRendererAndTheMultitapAsChosen)
{
    const struct {
        const char* why;
        bool offer_vulkan, named;
        int32_t host, chosen;
        bool written;
        int32_t stored;
    } cases[] = {
        {"Vulkan chosen from OpenGL", true, true, 1, 2, true, 2},
        {"Software chosen from Vulkan", true, true, 2, 0, true, 0},
        {"OpenGL chosen over a software fallback", false, false, 0, 1, false, 0},
        {"OpenGL left as shown", false, true, 1, 1, false, 0},
        {"a Vulkan index the title does not offer", false, true, 1, 2, false, 0},
        {"an index past the list", true, true, 1, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove(dir / "settings.toml");
        launcher_fake::reset();
        g_host_settings.offer_vulkan = c.offer_vulkan;
        g_host_settings.renderer = c.host;
        g_host_settings.renderer_named_by_player = c.named;
        g_launcher.result = MORVEX_LAUNCHER_CLOSED;
        g_launcher.edit = [&](MorvexLauncherCSettings& s) {
            s.renderer_index = c.chosen;
            s.window_width = 1600;
        };
        EXPECT_EQ(run(), HOST_LAUNCHER_CLOSED);
        const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
        EXPECT_EQ(u.window_width, 1600u);
        EXPECT_EQ(u.has_renderer, c.written);
        if (c.written) {
            EXPECT_EQ(u.renderer, c.stored);
        }
    }

    // The multitap switch, off from on and back: stored each time it changed.
    g_host_settings.multitap = true;
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        g_launcher.edit = [&](MorvexLauncherCSettings& s) { s.multitap = chosen ? 1 : 0; };
        run();
        const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
        EXPECT_TRUE(u.has_multitap);
        EXPECT_EQ(u.multitap, chosen);
        EXPECT_EQ(g_host_settings.multitap, chosen);
    }
    g_host_settings.offer_vulkan = false;
}

TEST_F(LauncherHandoff, KeysTheLauncherDoesNotEditStayInTheSettings)
{
    VandroselV4::UserSettings before;
    before.has_fov_scale = true;
    before.fov_scale = 1.25;
    before.has_low_latency_input = true;
    before.low_latency_input = false;
    before.has_p2_device = true;
    before.p2_device = "keyboard";
    ASSERT_TRUE(VandroselV4::save_user_settings(dir / "settings.toml", before));
    g_launcher.result = MORVEX_LAUNCHER_CLOSED;
    run();
    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
    EXPECT_DOUBLE_EQ(u.fov_scale, 1.25);
    EXPECT_FALSE(u.low_latency_input);
    EXPECT_EQ(u.p2_device, "keyboard");
    EXPECT_TRUE(u.has_skip_launcher);
}

TEST(LauncherGlue, InputSourceFromTheDeviceText)
{
    const struct { const char* device; int code; } cases[] = {
        {"", 0}, {"  none ", 0}, {"NONE", 0}, {" Keyboard", 1}, {"keyboard\t", 1}, {"pad 0", 2}, {"gamepad", 2},
        {"Xbox Wireless Controller", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(VandroselV4::launcher_source_from_device(c.device), c.code);
    }
}

TEST(LauncherGlue, DeadZoneAndProfile)
{
    EXPECT_EQ(launcher_deadzone_percent(0xCCD), 10);
    EXPECT_EQ(launcher_deadzone_from_percent(10), 3276);
    EXPECT_EQ(launcher_deadzone_percent(32767), 100);
    MorvexLauncherCGameInfo g{};
    launcher_profile_apply(&g, "PlayStation");
    EXPECT_STREQ(g.platform_name, "PLAYSTATION");
    EXPECT_STREQ(g.media_noun, "Disc");
    MorvexLauncherCGameInfo other{};
    launcher_profile_apply(&other, "snes");
    EXPECT_EQ(other.platform_name, nullptr);
    EXPECT_TRUE(lps_streq_ci("PSX"));
    EXPECT_FALSE(lps_streq_ci("psx1"));
}

}  // namespace
