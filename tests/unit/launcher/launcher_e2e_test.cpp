// launcher_e2e_test.cpp - the launcher as a new player meets it: the real
// program from a temporary install, SDL's offscreen driver.
#include <gtest/gtest.h>

#include "launcher_test_support.h"

using launcher_test::TempInstall;

TEST(LauncherEndToEnd, TheLauncherRunPlaysTheDiscAndMarksItsStages)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    const host_test::RunResult r = install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                                               {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                                "PSX_LAUNCHER_BOOT_TIMING=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    const size_t before = r.output.find("  host:before_run_window\n");
    const size_t enter = r.output.find("  mui:run_window:enter\n");
    const size_t after = r.output.find("  host:after_run_window\n");
    ASSERT_NE(enter, std::string::npos) << r.output;
    EXPECT_LT(before, enter);
    EXPECT_LT(enter, after);
    EXPECT_NE(after, std::string::npos);
}

TEST(LauncherEndToEnd, AHandedOverMatchIsRefusedWithItsStatusFile)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    host_test::write_file(install / "match.rec", "{}");
    const std::string rec = (install / "match.rec").string();
    const host_test::RunResult r =
        install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                    {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "MORVEX_NETPLAY_LAUNCH=" + rec});
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(r.output.find("netplay handoff: " + why + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);
    EXPECT_EQ(host_test::slurp(rec + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
}
