// toolchain_download_product_xvfb_test.cpp - the first-run setup's toolchain
// download as a player meets it on a slow line: the built program in a
// project of its own (the title's game.toml, the recompiler's tool, the
// program in build/release/bin), no system toolchain on its PATH (curl
// alone), and a loopback release whose pack trickles at 1,500 bytes a
// second, above the stall limit. The launcher is driven by its automation
// script in a window of the virtual X server; its window is closed as a
// window manager closes it, or the program gets SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_theme.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "setup_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls cond every 20 ms for at most limit_s seconds: a bound for a failing
// run only, far above what a loaded machine needs.
bool wait_for(const std::function<bool()>& cond, double limit_s)
{
    const auto end = Clock::now() + std::chrono::duration<double>(limit_s);
    while (!cond()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The launcher's controls in its 1100 x 880 window: the toolchain page's
// automatic-download box, its Next once the box is ticked (and once more
// with a one-line message under the heading), and the progress dialog's Cancel.
const char* const kTickDownload = "click:270,465";
const char* const kNext = "click:323,589";
const char* const kNextBelowOneLine = "click:323,602";
const char* const kCancel = "click:393,550";

// The project, its player's folders, the release and the program's runs.
class ToolchainDownload : public testing::Test {
protected:
    void SetUp() override
    {
        if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
        root_ = dir_ / "project";
        bin_ = root_ / "build" / "release" / "bin";
        fs::create_directories(bin_);
        fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", root_ / "game.toml");
        host_test::write_file(root_ / "tools" / "codegen" / "vandrosel_cli.py", "# the recompiler's tool\n");
        std::error_code ec;
        fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin_ / "vandrosel", ec);
        if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin_ / "vandrosel");
        for (const char* sub : {"bios", "testdisc", "assets"})
            fs::copy(launcher_test::build_bin() / sub, bin_ / sub, fs::copy_options::recursive);
        for (const char* sub : {"home", "tmp", "xdg", "cache", "path"}) fs::create_directories(dir_ / sub);
        fs::create_symlink("/usr/bin/curl", dir_ / "path" / "curl");
        // The release: a 1 MiB pack named with its size and a checksum, trickled.
        const std::string pack(1 << 20, 'x');
        server_.serve("/release", "{\"tag_name\": \"v1.0.15\", \"assets\": [{\"name\": \"" +
                                      std::string(codegen_host::kToolchainAsset) + "\", \"size\": " +
                                      std::to_string(pack.size()) + ", \"sha256\": \"" + std::string(64, 'a') +
                                      "\", \"browser_download_url\": \"" + server_.base() + "/pack.zip\"}]}\n");
        server_.trickle("/pack.zip", pack, 1500);
    }
    void TearDown() override
    {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program with the launcher and the automation script; its
    // output goes to <name>.log in the test's folder.
    pid_t start(const std::string& name, const std::string& script)
    {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; e++) {
            const std::string entry = *e;
            bool replaced = false;
            for (const char* v : setup_test::kHostVars) replaced = replaced || entry.rfind(std::string(v) + "=", 0) == 0;
            if (!replaced) env_text.push_back(entry);
        }
        for (const std::string& e :
             {"HOME=" + (dir_ / "home").string(), "TMPDIR=" + tmp().string(), "XDG_DATA_HOME=" + (dir_ / "xdg").string(),
              "HALVESK_TOOLCHAIN_CACHE=" + (dir_ / "cache").string(), "PATH=" + (dir_ / "path").string(),
              "HALVESK_TOOLCHAIN_RELEASE_URL=" + server_.base() + "/release", std::string("SDL_VIDEO_DRIVER=x11"),
              std::string("SDL_AUDIO_DRIVER=dummy"), std::string("LIBGL_ALWAYS_SOFTWARE=1"),
              std::string("GALLIUM_DRIVER=llvmpipe"), std::string("LP_NUM_THREADS=2"),
              std::string("DOD_FORCE_USABLE_BOUNDS=1920x1080"), std::string("DBUS_SESSION_BUS_ADDRESS=disabled:"),
              "DOD_SCRIPT=" + script})
            env_text.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = (bin_ / "vandrosel").string(), flag = "--launcher";
        char* argv[] = {exe.data(), flag.data(), nullptr};
        const std::string log = (dir_ / (name + ".log")).string(), cwd = bin_.string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        pid_t pid = -1;
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_GT(pid, 0);
        if (pid > 0) running_.push_back(pid);
        return pid;
    }
    // The exit status once the program has ended within limit_s; -1 when it has not.
    int wait_exit(pid_t pid, double limit_s)
    {
        int status = 0;
        if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit_s)) return -1;
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string log(const std::string& name) const { return host_test::slurp(dir_ / (name + ".log")); }

    fs::path tmp() const { return dir_ / "tmp"; }
    fs::path work_folder(long pid) const { return tmp() / ("vandrosel-tc-" + std::to_string(pid)); }
    fs::path shot(const char* name) const { return dir_ / name; }
    std::string shoot(const char* name) const { return "shot:" + shot(name).string(); }

    // A download is under way: its work folder is there and bytes went out.
    bool downloading(pid_t pid) const { return fs::exists(work_folder(pid)) && server_.trickled_bytes() > 0; }

    // The curl processes still asking this test's release for something.
    int curls_left() const
    {
        int n = 0;
        const std::string address = server_.base();
        for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
            const std::string cmdline = host_test::slurp(e.path() / "cmdline");
            if (cmdline.rfind("curl", 0) == 0 && cmdline.find(address) != std::string::npos) n++;
        }
        return n;
    }

    // Where the page shows its failure: the warning colour (the message) is
    // drawn, and all of it above the tick of the automatic-download box
    // (the accent colour's lowest pixels on the page), not at its foot.
    void expect_failure_under_heading(const fs::path& png) const
    {
        const LauncherTheme th = launcher_theme_for("psx");
        int w = 0, h = 0;
        uint8_t* px = launcher_image_load_rgba(png.string().c_str(), &w, &h);
        ASSERT_NE(px, nullptr) << png;
        auto near = [](const uint8_t* p, const LauncherRgba& c) {
            const float rgb[3] = {c.x, c.y, c.z};
            for (int i = 0; i < 3; i++)
                if (std::abs(static_cast<int>(p[i]) - static_cast<int>(rgb[i] * 255.0f + 0.5f)) > 24) return false;
            return true;
        };
        int warn_pixels = 0, lowest_warn = -1, lowest_accent = -1;
        for (int y = 0; y < h; y++)
            for (int x = 240; x < 860 && x < w; x++) {   // inside the dialog
                const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
                if (near(p, th.warn)) {
                    warn_pixels++;
                    lowest_warn = y;
                }
                if (near(p, th.accent)) lowest_accent = y;
            }
        launcher_image_free(px);
        EXPECT_GT(warn_pixels, 50) << png << ": no message in the warning colour";
        EXPECT_LT(lowest_warn, lowest_accent) << png << ": the message is below the page's controls";
    }

    host_test::TempDir dir_;
    fs::path root_, bin_;
    setup_test::LoopbackServer server_;
    std::vector<pid_t> running_;
};

}  // namespace

// Nothing cancels: the trickle is given up once it has averaged too little
// for 30 s, and the toolchain page comes back with the reason under its
// heading; nothing of the download is left.
TEST_F(ToolchainDownload, ATrickleEndsWithItsReasonUnderTheHeading)
{
    const std::string script = std::string("wait:5;") + kTickDownload + ";wait:3;" + kNext + ";wait:10;waitjob;wait:10;" +
                               shoot("given-up.png") + ";quit";
    const auto t0 = Clock::now();
    const pid_t pid = start("trickle", script);
    // The pack alone would take 700 s at this rate.
    EXPECT_EQ(wait_exit(pid, 150.0), 0) << log("trickle");
    const double took = seconds_since(t0);
    std::printf("the trickled download and the launcher around it ended after %.1f s\n", took);
    EXPECT_GT(server_.trickled_bytes(), 30 * 1000);
    expect_failure_under_heading(shot("given-up.png"));
    EXPECT_TRUE(wait_for([&] { return curls_left() == 0; }, 5.0)) << "a curl outlived the download";
    EXPECT_FALSE(fs::exists(work_folder(pid)));
}

// Cancel on the progress dialog ends the download at once (the page is back
// within a third of a second of frames); a second download can then start,
// and the launcher's end (its script's) stops that one too.
TEST_F(ToolchainDownload, CancelEndsTheDownloadAndASecondOneCanStart)
{
    const std::string script = std::string("wait:5;") + kTickDownload + ";wait:3;" + kNext + ";wait:120;" +
                               shoot("downloading.png") + ";" + kCancel + ";wait:20;" + shoot("cancelled.png") + ";" +
                               kNextBelowOneLine + ";wait:120;" + shoot("again.png") + ";quit";
    const pid_t pid = start("cancel", script);
    EXPECT_EQ(wait_exit(pid, 90.0), 0) << log("cancel");
    expect_failure_under_heading(shot("cancelled.png"));
    const std::vector<std::string> asked = server_.log();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /pack.zip"), 2) << "the second Next downloads again";
    EXPECT_NE(log("cancel").find("[launcher] waiting for the setup job to finish"), std::string::npos);
    EXPECT_TRUE(wait_for([&] { return curls_left() == 0; }, 5.0)) << "a curl outlived the download";
    EXPECT_FALSE(fs::exists(work_folder(pid)));
}

// A second start during a download sweeps the work folders no run of the
// program holds (a gone process's, with a link inside it; one named for a
// process that runs another program) and leaves the running download's
// alone. Then the window is closed, and in another run SIGTERM comes: each
// ends the program, its curl and its work folder at once.
TEST_F(ToolchainDownload, ACloseOrSigtermEndsTheDownloadAndAStartSweepsOnlyStaleFolders)
{
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    host_test::write_file(dir_ / "outside" / "keep.txt", "mine");
    host_test::write_file(work_folder(gone) / codegen_host::kToolchainAsset, "partial");
    fs::create_directory_symlink(dir_ / "outside", work_folder(gone) / "link");
    host_test::write_file(work_folder(getpid()) / "curl-messages.txt", "");   // this test is not the program

    const std::string held = std::string("wait:5;") + kTickDownload + ";wait:3;" + kNext + ";wait:100000";
    for (const char* how : {"close", "SIGTERM"}) {
        SCOPED_TRACE(how);
        const long before = server_.trickled_bytes();
        const pid_t pid = start(how, held);
        ASSERT_TRUE(wait_for([&] { return downloading(pid) && server_.trickled_bytes() > before; }, 60.0))
            << log(how);
        if (std::string(how) == "close") {
            EXPECT_EQ(wait_exit(start("second", "wait:10;quit"), 60.0), 0) << log("second");
            EXPECT_FALSE(fs::exists(fs::symlink_status(work_folder(gone))));
            EXPECT_FALSE(fs::exists(work_folder(getpid())));
            EXPECT_EQ(host_test::slurp(dir_ / "outside" / "keep.txt"), "mine");
            EXPECT_TRUE(fs::exists(work_folder(pid))) << "the running download's folder was swept";
        }
        const auto t0 = Clock::now();
        if (std::string(how) == "close") {
            const host_test::RunResult closed = host_test::run_exe(
                "/usr/bin/python3",
                {(fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "tools" / "x_close_window.py").string(),
                 std::to_string(pid)},
                dir_.path());
            EXPECT_EQ(closed.exit_code, 0) << closed.output;
        } else {
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        }
        EXPECT_EQ(wait_exit(pid, 60.0), 0) << log(how);
        const double took = seconds_since(t0);
        std::printf("%s during the download: the program ended after %.2f s\n", how, took);
        EXPECT_LT(took, 20.0) << "the download held the program (its pack trickles for minutes)";
        EXPECT_TRUE(wait_for([&] { return curls_left() == 0; }, 5.0)) << "a curl outlived the download";
        EXPECT_FALSE(fs::exists(work_folder(pid)));
        EXPECT_TRUE(wait_for([&] { return !server_.trickling(); }, 30.0)) << "the pack is still being sent";
    }
}
