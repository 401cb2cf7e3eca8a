// launcher_e2e_test.cpp - the launcher as a new player meets it: the real
// program from a temporary install, SDL's offscreen driver on llvmpipe,
// driven by the automation script.
#include <gtest/gtest.h>

#include "core/launcher_gl.h"
#include "launcher_test_support.h"

using launcher_test::TempInstall;

namespace {
std::vector<std::string> offscreen(std::vector<std::string> extra)
{
    std::vector<std::string> env{"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                                 "GALLIUM_DRIVER=llvmpipe",    "LP_NUM_THREADS=2",      "DOD_FORCE_USABLE_BOUNDS=1920x1080",
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}
}  // namespace

TEST(LauncherEndToEnd, PlayFromTheLauncherPlaysTheVerifiedDiscAndRemembersIt)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    const std::string shot = (install / "l.png").string();
    const host_test::RunResult r = install.run(
        {"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
        offscreen({"DOD_SCRIPT=wait:2;shot:" + shot + ";play", "PSX_LAUNCHER_BOOT_TIMING=1"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] script: 3 commands\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    // The host's marks around the launcher's.
    const size_t before = r.output.find("  host:before_run_window\n");
    const size_t enter = r.output.find("  mui:run_window:enter\n");
    const size_t after = r.output.find("  host:after_run_window\n");
    ASSERT_NE(enter, std::string::npos) << r.output;
    EXPECT_LT(before, enter);
    EXPECT_LT(enter, after);
    EXPECT_NE(after, std::string::npos);

    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(h, 880);
    const uint8_t* bottom = px + static_cast<size_t>(h - 1) * w * 4;   // the theme's background under the gradient
    EXPECT_NEAR(bottom[0], 10, 2);
    EXPECT_NEAR(bottom[1], 12, 2);
    EXPECT_NEAR(bottom[2], 20, 2);
    launcher_image_free(px);
    const std::string window = host_test::slurp(install / "launcher-window.ini");
    EXPECT_NE(window.find("logical_width=1100\n"), std::string::npos) << window;
    EXPECT_NE(window.find("logical_height=880\n"), std::string::npos) << window;
    EXPECT_NE(host_test::slurp(install / "disc.cfg").find("vandrosel-test.cue"), std::string::npos);

    // The remembered disc plays again without the launcher and without --disc.
    const host_test::RunResult again = install.run({"--no-launcher"}, offscreen({}));
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_NE(again.output.find("vandrosel runtime: execution completed"), std::string::npos) << again.output;
}

TEST(LauncherEndToEnd, ClosingOrARefusedDiscEndsWithoutPlaying)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    host_test::RunResult r = install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                                         offscreen({"DOD_SCRIPT=wait:1"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);

    host_test::write_file(install / "broken" / "game.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                           "    INDEX 01 00:00:00\n");
    r = install.run({"--launcher", "--disc", "broken/game.cue"}, offscreen({"DOD_SCRIPT=play"}));
    EXPECT_NE(r.output.find("[dbg] play refused\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);
}

TEST(LauncherEndToEnd, AHandedOverMatchIsRefusedWithItsStatusFile)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    host_test::write_file(install / "match.rec", "{}");
    const std::string rec = (install / "match.rec").string();
    const host_test::RunResult r = install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                                               offscreen({"MORVEX_NETPLAY_LAUNCH=" + rec}));
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(r.output.find("netplay handoff: " + why + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[launcher] SDL runtime"), std::string::npos);   // no window was opened
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);
    EXPECT_EQ(host_test::slurp(rec + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
}

TEST(LauncherEndToEnd, BindingsMadeInTheLauncherAreTheOnesTheGameReads)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    const host_test::RunResult r =
        install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                    offscreen({"DOD_SCRIPT=player:0;capbtn:6;key:K;wait:1;caphk:0;key:F11;wait:1;play"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string kb = host_test::slurp(install / "keybinds.ini");
    const size_t p1 = kb.find("[player1]\n"), p2 = kb.find("[player2]\n");
    ASSERT_NE(p1, std::string::npos);
    const size_t cross = kb.find("cross     = K\n", p1);
    EXPECT_LT(cross, p2) << kb;
    const std::string cfg = host_test::slurp(install / "config.ini");
    EXPECT_NE(cfg.find("[KeyMap]\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("Fullscreen = F11\n"), std::string::npos) << cfg;
    const std::string in = host_test::slurp(install / "input.ini");
    EXPECT_EQ(in.rfind("; Vandrosel input mapping. PSX buttons are active when any listed\n", 0), 0u) << in;
    EXPECT_NE(r.output.find("[Keybinds] Loaded " + (install / "keybinds.ini").string()), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[Keybinds] Wrote"), std::string::npos);
    EXPECT_EQ(r.output.find("host_keymap: unknown key"), std::string::npos);
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    // The game reads them and never rewrites them: another game run leaves them as they are.
    const host_test::RunResult again = install.run({"--no-launcher"}, offscreen({}));
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(host_test::slurp(install / "keybinds.ini"), kb);
    EXPECT_EQ(host_test::slurp(install / "config.ini"), cfg);
    EXPECT_EQ(host_test::slurp(install / "input.ini"), in);
}
