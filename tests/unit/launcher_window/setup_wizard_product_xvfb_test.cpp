// setup_wizard_product_xvfb_test.cpp - the first-run setup as a new player
// meets it: the built program with its real setup host, fresh folders (no
// settings.toml, disc.cfg or bios.cfg), keys only, on a virtual X server
// without a network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "launcher_test_support.h"

namespace fs = std::filesystem;

namespace {

host_test::RunResult run_launcher(const fs::path& work, const std::string& script)
{
    const fs::path bin = work / "bin";
    std::vector<std::string> args = {"--launcher"};
    fs::path program = bin / "vandrosel";
    if (std::system("unshare -n -r true >/dev/null 2>&1") == 0) {
        args = {"-n", "-r", (bin / "vandrosel").string(), "--launcher"};
        program = "/usr/bin/unshare";
    }
    return host_test::run_exe(program, args, work,
                              {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                               "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:",
                               "DOD_SCRIPT=" + script});
}

TEST(SetupWizardProduct, FirstRunPicksBiosAndDiscThenPlaysAndIsNotAskedAgain)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    host_test::TempDir work;
    const fs::path bin = work / "bin";
    fs::create_directories(bin / "bios");
    fs::create_directories(bin / "testdisc");
    std::error_code ec;
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(launcher_test::build_bin() / "bios" / "openbios.bin", bin / "bios" / "openbios.bin");
    for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"})
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, bin / "testdisc" / n);
    fs::copy(launcher_test::build_bin() / "assets", bin / "assets", fs::copy_options::recursive);

    auto shot = [&](const char* name) { return "shot:" + (work / name).string(); };
    // The wizard is up at start. Tab reaches "Browse BIOS", Return opens the
    // inline browser, the typed path replaces the name field, Tab reaches
    // "Use selected file" and Return takes it. Two Tabs reach "Browse Disc";
    // the disc goes in the same way. Tab reaches "Continue to launcher";
    // Backspace brings the focus to PLAY, Return plays.
    const std::string script = "wait:3;" + shot("wizard.png") +
                               ";key:Tab;wait:1;key:Return;wait:2;text:bin/bios/openbios.bin;wait:1;key:Tab;wait:1;"
                               "key:Return;wait:2;" + shot("bios.png") +
                               ";key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:2;text:bin/testdisc/vandrosel-test.cue;"
                               "wait:1;key:Tab;wait:1;key:Return;wait:3;" + shot("disc.png") +
                               ";key:Tab;wait:1;key:Return;wait:2;" + shot("dashboard.png") +
                               ";key:Backspace;wait:1;key:Return;wait:30";
    const host_test::RunResult first = run_launcher(work.path(), script);
    EXPECT_EQ(first.exit_code, 0) << first.output;
    for (const char* n : {"wizard.png", "bios.png", "disc.png", "dashboard.png"})
        EXPECT_TRUE(fs::exists(work / n)) << n;
    EXPECT_NE(first.output.find("vandrosel runtime: execution completed"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("vandrosel: launcher closed"), std::string::npos) << first.output;
    // The test disc ran its 300 frames.
    const std::string report = host_test::slurp((bin / "psx_last_run_report.json").string());
    const size_t at = report.find("\"frame\": ");
    ASSERT_NE(at, std::string::npos) << report.substr(0, 400);
    EXPECT_GE(std::atoi(report.c_str() + at + 9), 300);
    const std::string remembered = host_test::slurp((bin / "disc.cfg").string());
    EXPECT_NE(remembered.find("testdisc/vandrosel-test.cue"), std::string::npos) << remembered;

    // The second start goes straight to the dashboard: Backspace and Return
    // play at once (with the wizard up the same keys stay in its modal).
    fs::remove(bin / "psx_last_run_report.json");
    const host_test::RunResult second =
        run_launcher(work.path(), "wait:3;" + shot("second.png") + ";key:Backspace;wait:1;key:Return;wait:30");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("vandrosel runtime: execution completed"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("vandrosel: launcher closed"), std::string::npos) << second.output;
}

}  // namespace
