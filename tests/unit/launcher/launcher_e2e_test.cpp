// launcher_e2e_test.cpp - the launcher as a new player meets it: the real
// program from a temporary install, SDL's offscreen driver on llvmpipe,
// driven by the automation script.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "core/launcher_gl.h"
#include "launcher_test_support.h"

using launcher_test::TempInstall;
namespace fs = std::filesystem;

namespace {
// Environment entries for a run with no display, sound device, GPU or session bus. The extra
// entries go last, after any that the child inherits, so a variable likely to be set already, such
// as HOME, is changed through ScopedEnv instead.
std::vector<std::string> offscreen(std::vector<std::string> extra)
{
    std::vector<std::string> env{"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                                 "GALLIUM_DRIVER=llvmpipe",    "LP_NUM_THREADS=2",      "DOD_FORCE_USABLE_BOUNDS=1920x1080",
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The total milliseconds of a boot-timing mark in output; -1 when it is missing.
double mark_ms(const std::string& output, const std::string& label)
{
    // The two spaces before and the line break after make the label match as a whole, so a longer
    // label that merely starts the same is not taken.
    const size_t at = output.find("  " + label + "\n");
    if (at == std::string::npos) return -1;
    // Searches backwards from the label for the nearest "total ", then skips its six characters.
    // With "total 12.5" ahead of the label the result is 12.5, as atof stops at the first
    // character that is not part of the number.
    const size_t total = output.rfind("total ", at);
    return total == std::string::npos ? -1 : std::atof(output.c_str() + total + 6);
}

// Sets process variables for a child run and puts them back afterwards (a
// child's environment starts from this process's, whose entries come first).
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::string>& vars)
    {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            // Keeps whether the variable existed apart from its value, since unset and empty are
            // different to a child. The value is copied before setenv, which may invalidate the
            // pointer from getenv.
            saved_[name] = {old != nullptr, old != nullptr ? old : ""};
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Variables that did not exist are removed, not set to empty, so later tests in the same
    // process start from the environment they would have had.
    ~ScopedEnv()
    {
        for (const auto& [name, old] : saved_) {
            if (old.first)
                setenv(name.c_str(), old.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::pair<bool, std::string>> saved_;
};
}  // namespace

// The program in a project's build folder (the title's game.toml and the
// recompiler's tool above it), a portable pack in use and a release address
// that takes connections and never answers: the update check is made, but
// neither the first frame nor the launcher's close waits for it.
TEST(LauncherEndToEnd, ASilentReleaseAddressHoldsNeitherTheFirstFrameNorTheClose)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    host_test::TempDir dir;
    const fs::path root = dir.path() / "project", bin = root / "build" / "release" / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", root / "game.toml");
    host_test::write_file(root / "tools" / "codegen" / "vandrosel_cli.py", "# the recompiler's tool\n");
    std::error_code ec;
    // A hard link avoids copying the program and, unlike a symbolic link, has no target path that
    // leads back to the real build folder. It cannot cross file systems, so a failure falls back
    // to a copy.
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel");
    for (const char* sub : {"bios", "testdisc", "assets"})
        fs::copy(launcher_test::build_bin() / sub, bin / sub, fs::copy_options::recursive);
    const fs::path pack = dir.path() / "pack";
    for (const char* tool : {"cmake", "clang", "ld.lld"}) {
        // Each tool is a small script that hands over to the system's one; the quoted "$@" passes
        // arguments with spaces on unchanged. It needs the execute permission set next to be run
        // at all.
        host_test::write_file(pack / "bin" / tool, std::string("#!/bin/sh\nexec /usr/bin/") + tool + " \"$@\"\n");
        fs::permissions(pack / "bin" / tool, fs::perms::owner_all);
    }
    host_test::write_file(pack / "halvesk-toolchain.json", "{\"version\": \"1.0.14\"}\n");
    for (const char* sub : {"home", "tmp", "xdg", "cache"}) fs::create_directories(dir.path() / sub);

    // A listener that is never accepted from: connections complete and hear nothing.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and parallel runs do not collide.
    // getsockname then writes the chosen port back into this structure, from which the address for
    // the program is built.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening is enough for the system to complete incoming connections, up to the queue's
    // limit, without an accept. The client therefore connects at once and then waits for a reply.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    host_test::RunResult r;
    std::chrono::steady_clock::duration took{};
    {
        // Points the home, temporary, data and cache folders into the test's own directory, so the
        // run neither sees nor changes the user's files. The enclosing braces restore the
        // environment as soon as the child has ended.
        const ScopedEnv env({{"HOME", (dir.path() / "home").string()},
                             {"TMPDIR", (dir.path() / "tmp").string()},
                             {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
                             {"HALVESK_TOOLCHAIN_CACHE", (dir.path() / "cache").string()},
                             {"HALVESK_TOOLCHAIN_DIR", pack.string()},
                             {"HALVESK_TOOLCHAIN_RELEASE_URL",
                              "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/releases/latest"}});
        const auto t0 = std::chrono::steady_clock::now();
        // The script waits and asks for no play, so the launcher closes when the script is done.
        // That gives the test a close to time as well as a first frame.
        r = host_test::run_exe(bin / "vandrosel", {"--launcher", "--disc", "testdisc/vandrosel-test.cue"}, bin,
                               offscreen({"DOD_SCRIPT=wait:30", "PSX_LAUNCHER_BOOT_TIMING=1"}));
        took = std::chrono::steady_clock::now() - t0;
    }
    pollfd pending{listener, POLLIN, 0};
    // The zero timeout makes this a look, not a wait. A listener is readable when a connection is
    // queued, and a completed one stays queued after the child has gone; closing the listener
    // would discard it, so this comes first.
    const bool asked = poll(&pending, 1, 0) == 1;   // the check's request is waiting to be accepted
    close(listener);

    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_TRUE(asked);
    const double enter = mark_ms(r.output, "mui:run_window:enter"), first = mark_ms(r.output, "mui:first_swap"),
                 closing = mark_ms(r.output, "mui:action_requested"), closed = mark_ms(r.output, "mui:platform_closed");
    // A missing mark is -1 and would make the differences below meaningless: a first of -1 gives a
    // negative time that passes any upper bound.
    ASSERT_GE(enter, 0) << r.output;
    ASSERT_GE(first, 0) << r.output;
    ASSERT_GE(closed, 0) << r.output;
    // A request waited for holds 15 s (30 s with its fall-back); the bounds
    // stay well below that and well above what a loaded machine takes to
    // start, cancel and reap the check's curl.
    EXPECT_LT(first - enter, 8000) << r.output;
    EXPECT_LT(closed - closing, 8000) << r.output;
    // Also catches a wait outside the two measured spans, for instance before the window code is
    // entered.
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(LauncherEndToEnd, PlayFromTheLauncherPlaysTheVerifiedDiscAndRemembersIt)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    const std::string shot = (install / "l.png").string();
    // play comes last in the script, after the picture is taken, because it ends the launcher and
    // starts the game in the same run.
    const host_test::RunResult r = install.run(
        {"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
        offscreen({"DOD_SCRIPT=wait:2;shot:" + shot + ";play", "PSX_LAUNCHER_BOOT_TIMING=1"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The count shows that the script was split at the semicolons as meant: wait, shot and play.
    // The picture's path is part of the second command and must not contain one.
    EXPECT_NE(r.output.find("[dbg] script: 3 commands\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    // The host's marks around the launcher's.
    const size_t before = r.output.find("  host:before_run_window\n");
    const size_t enter = r.output.find("  mui:run_window:enter\n");
    const size_t after = r.output.find("  host:after_run_window\n");
    ASSERT_NE(enter, std::string::npos) << r.output;
    // If the first mark is missing, before is npos, the largest value, and this fails. The next
    // comparison would pass with a missing after, which is why that one gets a check of its own.
    EXPECT_LT(before, enter);
    EXPECT_LT(enter, after);
    EXPECT_NE(after, std::string::npos);

    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // The height must be right before a row is worked out from it. The last row starts at byte 879
    // * 1100 * 4 = 3,867,600, with four bytes to a pixel, and the checks read its first pixel as
    // red, green and blue.
    ASSERT_EQ(h, 880);
    const uint8_t* bottom = px + static_cast<size_t>(h - 1) * w * 4;   // the theme's background under the gradient
    EXPECT_NEAR(bottom[0], 10, 2);
    EXPECT_NEAR(bottom[1], 12, 2);
    EXPECT_NEAR(bottom[2], 20, 2);
    // The pixels belong to the caller and go back through the loader's own free function; bottom
    // points into them and is not valid afterwards.
    launcher_image_free(px);
    // The window's size is saved when the launcher ends by PLAY too, and it matches the size of
    // the picture.
    const std::string window = host_test::slurp(install / "launcher-window.ini");
    EXPECT_NE(window.find("logical_width=1100\n"), std::string::npos) << window;
    EXPECT_NE(window.find("logical_height=880\n"), std::string::npos) << window;
    EXPECT_NE(host_test::slurp(install / "disc.cfg").find("vandrosel-test.cue"), std::string::npos);

    // The remembered disc plays again without the launcher and without --disc.
    const host_test::RunResult again = install.run({"--no-launcher"}, offscreen({}));
    // This run names no disc, so it can play only if the path that the first run left in the
    // install can be found and opened again.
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

    // The cue sheet itself exists and is well formed, but the track file it names is never
    // written, so the refusal has to come from checking the disc's contents and not from a missing
    // cue.
    host_test::write_file(install / "broken" / "game.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                           "    INDEX 01 00:00:00\n");
    r = install.run({"--launcher", "--disc", "broken/game.cue"}, offscreen({"DOD_SCRIPT=play"}));
    // The script's play goes through the same refusal as the player's, and the second check makes
    // sure that no game started after it.
    EXPECT_NE(r.output.find("[dbg] play refused\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);
}

TEST(LauncherEndToEnd, AHandedOverMatchIsRefusedWithItsStatusFile)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    // An empty record is enough, since the match is turned down whatever it contains.
    host_test::write_file(install / "match.rec", "{}");
    const std::string rec = (install / "match.rec").string();
    // No script is given: the refusal ends the run before a window opens, so there is nothing to
    // drive.
    const host_test::RunResult r = install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                                               offscreen({"MORVEX_NETPLAY_LAUNCH=" + rec}));
    // One text for both places, because the line printed for the log and the reason in the status
    // file have to agree word for word.
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(r.output.find("netplay handoff: " + why + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[launcher] SDL runtime"), std::string::npos);   // no window was opened
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos);
    // The status file sits beside the record, with ".status" added to its full name
    // (match.rec.status). The whole content is compared, including the final line break, as
    // another program is meant to read it.
    EXPECT_EQ(host_test::slurp(rec + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
}

TEST(LauncherEndToEnd, BindingsMadeInTheLauncherAreTheOnesTheGameReads)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    TempInstall install;
    // Each capture command arms one binding and the key command after it supplies the key:
    // capbtn:6 with K ends up as cross for player 1, and caphk:0 with F11 as Fullscreen. Then play
    // starts the game in the same run, so it reads files written moments before.
    const host_test::RunResult r =
        install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
                    offscreen({"DOD_SCRIPT=player:0;capbtn:6;key:K;wait:1;caphk:0;key:F11;wait:1;play"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string kb = host_test::slurp(install / "keybinds.ini");
    const size_t p1 = kb.find("[player1]\n"), p2 = kb.find("[player2]\n");
    ASSERT_NE(p1, std::string::npos);
    const size_t cross = kb.find("cross     = K\n", p1);
    // The search starts at player 1's section, and the hit must lie before player 2's, or it would
    // be the other player's binding. A binding not found is npos, which is less than nothing, so
    // that fails as well.
    EXPECT_LT(cross, p2) << kb;
    const std::string cfg = host_test::slurp(install / "config.ini");
    EXPECT_NE(cfg.find("[KeyMap]\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("Fullscreen = F11\n"), std::string::npos) << cfg;
    const std::string in = host_test::slurp(install / "input.ini");
    // rfind with position 0 can match only at the very start, which makes this a test that the
    // file begins with the header.
    EXPECT_EQ(in.rfind("; Vandrosel input mapping. PSX buttons are active when any listed\n", 0), 0u) << in;
    // Loading without a "Wrote" line shows that the game found the launcher's file and did not
    // create one of its own. The keymap check after it shows that the key names the launcher
    // writes are ones the game knows.
    EXPECT_NE(r.output.find("[Keybinds] Loaded " + (install / "keybinds.ini").string()), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[Keybinds] Wrote"), std::string::npos);
    EXPECT_EQ(r.output.find("host_keymap: unknown key"), std::string::npos);
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    // The game reads them and never rewrites them: another game run leaves them as they are.
    const host_test::RunResult again = install.run({"--no-launcher"}, offscreen({}));
    EXPECT_EQ(again.exit_code, 0) << again.output;
    // Whole contents are compared, so even a reordered line or a changed comment in one of the
    // three files would show.
    EXPECT_EQ(host_test::slurp(install / "keybinds.ini"), kb);
    EXPECT_EQ(host_test::slurp(install / "config.ini"), cfg);
    EXPECT_EQ(host_test::slurp(install / "input.ini"), in);
}
