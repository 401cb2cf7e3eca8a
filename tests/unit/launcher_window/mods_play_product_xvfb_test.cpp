// mods_play_product_xvfb_test.cpp - the launcher's PLAY with mods as a
// player meets it in the built program, on the title's own game.toml and the
// test disc: two ticked packages of which one was made for another build of
// the game (the toast and standard error name both, the next start's Mods
// page marks both); a derived disc whose decoder takes seconds (the
// launcher keeps drawing its preparation box, Cancel ends the decoder and
// leaves nothing behind, a PLAY left to its end plays); and a read-only
// install where a tick is refused with the advice and, undone, plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/launcher_theme.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "process_test_support.h"
#include "psx_host_frame.h"
#include "shot_check.h"

namespace fs = std::filesystem;
using process_test::process_ended;

namespace {

// The title's game.toml beside the installed program and the test disc.
struct TitleInstall : launcher_test::TempInstall {
    TitleInstall() { fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", *this / "game.toml"); }
    host_test::RunResult play(const std::string& script, const std::vector<std::string>& more = {}) const
    {
        return run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"}, launcher_test::window_env(script, more));
    }
    void write(const fs::path& rel, const std::string& text) const { host_test::write_file((*this / rel).string(), text); }
};

std::string hex_le(uint32_t w)
{
    char out[9];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
    return out;
}

uint32_t word_at(const std::string& exe, size_t at)
{
    uint32_t w = 0;
    for (int i = 3; i >= 0; i--) w = (w << 8) | static_cast<uint8_t>(exe[at + i]);
    return w;
}

// A feature-style package of one feature "main" (off by default) with one
// executable patch.
std::string exe_patch_package(const std::string& id, const std::string& name, uint32_t at, uint32_t expected,
                              uint32_t replace)
{
    char patch[160];
    std::snprintf(patch, sizeof patch, "address = 0x%08X\nexpected = \"%s\"\nreplace = \"%s\"\n", at,
                  hex_le(expected).c_str(), hex_le(replace).c_str());
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + name +
           "\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"main\"\nname = \"" + name +
           "\"\ndefault_enabled = false\n\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\n" + patch;
}

std::string ticked(const std::vector<std::string>& ids)
{
    std::string out = "format_version = 2\n";
    for (const std::string& id : ids) out += "\n[[package]]\nid = \"" + id + "\"\n";
    for (const std::string& id : ids)
        out += "\n[[feature]]\npackage_id = \"" + id + "\"\nid = \"main\"\nenabled = true\n";
    return out;
}

// Pixels of the theme's warning colour in a band of a shot (a looser
// tolerance takes the blended edges of a thin glyph).
int warning_pixels(const fs::path& png, int x0, int y0, int x1, int y1, int tolerance = 40)
{
    const LauncherRgba w = launcher_theme_for("psx").warn;
    const uint8_t rgb[3] = {static_cast<uint8_t>(w.x * 255), static_cast<uint8_t>(w.y * 255),
                            static_cast<uint8_t>(w.z * 255)};
    return shot_check::near_count(png.string(), rgb, tolerance, x0, y0, x1, y1);
}

const char kToMods[] = "key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:3;";   // PLAY, Settings, Mods
const char kPlay[] = "key:Backspace;wait:1;key:Return;";                                   // the cursor on PLAY, pressed

}  // namespace

// "Short Run" has the right bytes, "Other Revision Fix" those of another
// build: neither goes in, the player is told both by name in one whole
// toast, and the next start's Mods page marks both.
TEST(ModsPlayProduct, APackageForAnotherBuildIsNamedWithTheOneItLeftOutAndBothAreMarkedNextTime)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    std::ifstream f(launcher_test::build_bin() / "testdisc" / "testdisc.exe", std::ios::binary);
    const std::string exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(exe.size(), 0x1000u);
    const uint32_t load = word_at(exe, 0x18);
    TitleInstall install;
    // Short Run: the ADDIU (or ORI) that completes the triangle's first colour loses its red.
    uint32_t at = 0, word = 0;
    for (size_t o = 0x800; o + 4 <= exe.size() && at == 0; o += 4) {
        const uint32_t w = word_at(exe, o);
        if (((w >> 26) == 0x09 || (w >> 26) == 0x0D) && (w & 0xFFFF) == 0x40FF)
            at = load + static_cast<uint32_t>(o - 0x800), word = w;
    }
    ASSERT_NE(at, 0u) << "no ADDIU or ORI of 0x40FF in the test program";
    install.write("mods/installed/test.short-run/1.0.0/manifest.toml",
                  exe_patch_package("test.short-run", "Short Run", at, word, (word & 0xFFFF0000u) | 0x4000u));
    const uint32_t first = word_at(exe, 0x800);
    install.write("mods/installed/test.other-revision/1.0.0/manifest.toml",
                  exe_patch_package("test.other-revision", "Other Revision Fix", load, ~first, first));
    install.write("mods/state.toml", ticked({"test.other-revision", "test.short-run"}));

    const fs::path before = install / "mods_before.png", after = install / "mods_after.png";
    host_test::RunResult r = install.play(std::string("wait:3;") + kToMods + "shot:" + before.string() + ";" + kPlay +
                                          "wait:30");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string told = "Other Revision Fix not applied: it does not match this version of the game. Left out "
                             "with it: Short Run";
    EXPECT_NE(r.output.find("vandrosel: " + told + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("applied mod plan"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    char toast[OSD_TOAST_FIT_BYTES];
    host_osd_fit_toast(told.c_str(), toast, sizeof toast);
    EXPECT_EQ(std::string(toast).find("..."), std::string::npos) << "the toast is cut: " << toast;
    EXPECT_TRUE(fs::exists(install / "mods" / "left_out.toml"));

    // The next start: a warning mark beside each feature in the list, and the
    // selected one's reason in the detail pane.
    r = install.play(std::string("wait:3;") + kToMods + "shot:" + after.string() + ";quit");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(warning_pixels(before, 24, 250, 354, 760, 80), 0);
    EXPECT_GT(warning_pixels(after, 90, 260, 112, 380, 80), 6) << "no mark beside the two features";
    EXPECT_GT(warning_pixels(after, 380, 270, 1070, 300), 300) << "no reason in the detail pane";
}

// A decoder that takes seconds: the launcher draws its preparation box all
// the while, Escape ends the decoder with everything it started and leaves
// no temporary, the dashboard is back; a PLAY left to its end plays the
// converted disc.
TEST(ModsPlayProduct, ASlowDerivedDiscKeepsTheLauncherDrawingAndCanBeCanceled)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    if (!fs::exists("/usr/bin/xdelta3")) GTEST_SKIP() << "no xdelta3";
    TitleInstall install;
    const fs::path pkg = install / "mods" / "installed" / "test.slow" / "1.0.0";
    fs::create_directories(pkg);
    const fs::path stock = install / "testdisc" / "vandrosel-test.bin", changed = install / "changed.bin";
    std::string image = host_test::slurp(stock.string());
    image.back() ^= 0x5A;
    host_test::write_file(changed.string(), image);
    const std::string make = "/usr/bin/xdelta3 -e -f -s '" + stock.string() + "' '" + changed.string() + "' '" +
                             (pkg / "disc.vcdiff").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto sha = [](const fs::path& p) {
        const std::string cmd = "sha256sum '" + p.string() + "'";
        std::string out;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char buf[128] = "";
            if (std::fgets(buf, sizeof buf, f) != nullptr) out.assign(buf, 64);
            pclose(f);
        }
        return out;
    };
    install.write("mods/installed/test.slow/1.0.0/manifest.toml",
                  "format_version = 11\nid = \"test.slow\"\nversion = \"1.0.0\"\nname = \"Slow Disc\"\n\n[[target]]\n"
                  "game_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                      sha(pkg / "disc.vcdiff") + "\"\noutput_size = " + std::to_string(image.size()) +
                      "\noutput_sha256 = \"" + sha(changed) + "\"\n");
    install.write("mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"test.slow\"\nenabled = true\n");
    // The decoder waits before decoding, and says who it is and who it started.
    const fs::path pids = install / "decoder.pids";
    const auto decoder = [&](int seconds) {
        const fs::path p = install / ("slow-xdelta3-" + std::to_string(seconds));
        host_test::write_file(p.string(), "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nsleep " +
                                              std::to_string(seconds) + " &\necho $! >> '" + pids.string() +
                                              "'\nwait $!\nexec /usr/bin/xdelta3 \"$@\"\n");
        fs::permissions(p, fs::perms::owner_all);
        return "VANDROSEL_XDELTA3=" + p.string();
    };

    const fs::path box1 = install / "box1.png", box2 = install / "box2.png", back = install / "back.png";
    const auto t0 = std::chrono::steady_clock::now();
    host_test::RunResult r = install.play(std::string("wait:3;") + kPlay + "wait:20;shot:" + box1.string() +
                                              ";wait:20;shot:" + box2.string() + ";key:Escape;wait:20;shot:" +
                                              back.string() + ";quit",
                                          {decoder(60)});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(50)) << "Cancel did not end the decoder";
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: building derived disc for test.slow..."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("cached derived disc"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos) << "the game started: " << r.output;
    EXPECT_NE(shot_check::dashboard_pictures(box1.string()), "") << "the preparation box is not up";
    uint32_t a = 0, b = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(shot_check::rgb_crc(box1.string(), &a, &w, &h));
    ASSERT_TRUE(shot_check::rgb_crc(box2.string(), &b, &w, &h));
    EXPECT_NE(a, b) << "the box was not drawn again while the decoder ran";
    EXPECT_EQ(shot_check::dashboard_pictures(back.string()), "") << "Cancel left the launcher elsewhere";
    std::ifstream in(pids);
    long shell = 0, sleeper = 0;
    ASSERT_TRUE(in >> shell >> sleeper) << "the decoder never ran";
    EXPECT_TRUE(process_ended(shell));
    EXPECT_TRUE(process_ended(sleeper)) << "a child of the decoder outlived Cancel";
    for (const auto& e : fs::directory_iterator(install / "mods" / "cache"))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();

    // Left to its end, the build plays.
    const fs::path box3 = install / "box3.png";
    r = install.play(std::string("wait:3;") + kPlay + "wait:20;shot:" + box3.string() + ";wait:600", {decoder(2)});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(shot_check::dashboard_pictures(box3.string()), "");
    EXPECT_NE(r.output.find("vandrosel: cached derived disc"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
}

// The install mounted read-only: a tick of 8 MiB RAM cannot be saved and
// PLAY refuses it with the advice; undone, PLAY plays.
TEST(ModsPlayProduct, OnAReadOnlyInstallAnUndoneTickPlays)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    const bool root = geteuid() == 0;
    if (root && std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the superuser writes anywhere, and no mount namespace is had here";
    TitleInstall install;
    fs::create_directories(install / "mods" / "bundled");
    fs::copy(launcher_test::build_bin() / "mods" / "bundled" / "psx.enhancement.8mb-ram",
             install / "mods" / "bundled" / "psx.enhancement.8mb-ram", fs::copy_options::recursive);

    // From the dashboard: the Mods page, its feature list, the first
    // feature's switch (Space ticks it); then PLAY. From PLAY on the Mods
    // page: "< Back", the page, whose Return enters the list it was in,
    // Return the switch it was on, Space unticks it; then PLAY.
    const std::string tab = "key:Tab;wait:1;";
    std::string tick = std::string("wait:3;") + kToMods + tab + "key:Return;wait:1;";
    for (int i = 0; i < 5; i++) tick += tab;
    tick += "key:Return;wait:1;" + tab + "key:Space;wait:2;";
    host_test::TempDir shots;   // outside the read-only install
    const fs::path refused = shots / "refused.png";
    const std::string script = tick + kPlay + "wait:5;shot:" + refused.string() + ";" + tab + tab +
                               "key:Return;wait:1;key:Return;wait:1;key:Space;wait:2;" + kPlay + "wait:30";
    std::vector<std::string> args = {"--launcher", "--disc", "testdisc/vandrosel-test.cue"};
    host_test::RunResult r;
    if (root) {
        std::vector<std::string> wrapped{"-m", "sh", "-c",
                                         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                                         "exec \"$0/vandrosel\" \"$@\"",
                                         install.path().string()};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        r = host_test::run_exe("/usr/bin/unshare", wrapped, install.path(), launcher_test::window_env(script));
    } else {
        std::vector<fs::path> folders{install.path()};
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (e.is_directory()) folders.push_back(e.path());
        for (const fs::path& d : folders) fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
        r = install.run(args, launcher_test::window_env(script));
        for (const fs::path& d : folders) fs::permissions(d, fs::perms::owner_all);
    }
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_GT(warning_pixels(refused, 20, 200, 1080, 250), 500) << "no advice under the Mods page's top row";
    EXPECT_NE(r.output.find("vandrosel: the mod selections are not saved (nothing was changed)"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << "no game: " << r.output;
    EXPECT_FALSE(fs::exists(install / "mods" / "state.toml"));
}
