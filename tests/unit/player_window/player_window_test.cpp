// player_window_test.cpp - the program on the test disc as a player meets it
// on a first start: a real window on the virtual X server, keys pressed
// through the XTEST extension (so SDL's keyboard state changes as it does
// for a real keyboard), the picture read back from the window.
//
// Each run uses a folder of its own holding a hard link to the program, so
// the program's own folder (where it keeps settings.toml, keybinds.ini, the
// memory cards and the save states) starts empty: a first start.
//
// The test disc lights one square per held pad button along the bottom of
// its 320 x 240 picture and ends at START or after 300 frames.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kBin = fs::path(VANDROSEL_BINARY_DIR) / "bin";
const fs::path kBios = kBin / "bios" / "openbios.bin";
const fs::path kDisc = kBin / "testdisc" / "vandrosel-test.cue";
const fs::path kGame = kBin / "testdisc" / "game.toml";

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls cond every 20 ms for at most limit_s seconds of wall time: a bound
// for a failing run only, far above what a loaded machine needs.
bool wait_for(const std::function<bool()>& cond, double limit_s = 90.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program, started in a folder of its own with its output in a file.
class Program {
public:
    explicit Program(const std::vector<std::string>& args)
    {
        const fs::path base = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "player_window_runs";
        fs::create_directories(base);
        std::string tmpl = (base / "run-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        dir_ = tmpl;
        exe_ = dir_ / "vandrosel";
        std::error_code ec;
        fs::create_hard_link(kBin / "vandrosel", exe_, ec);
        if (ec) fs::copy_file(kBin / "vandrosel", exe_, ec);
        EXPECT_FALSE(ec) << ec.message();

        std::vector<std::string> argv_text{exe_.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; e++) env_text.push_back(*e);
        for (const char* e : {"SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy", "PSX_NO_LAUNCHER=1"})
            env_text.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        log_ = dir_ / "output.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const std::string cwd = dir_.string();
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        if (posix_spawn(&pid_, exe_.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_GT(pid_, 0);
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir_, ec);   // a failed run is kept to look at
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    const fs::path& dir() const { return dir_; }
    std::string output() const { return slurp(log_); }
    // Waits for the exit; -1 when it did not come within the bound.
    int wait_exit(double limit_s = 120.0)
    {
        int status = 0;
        if (!wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit_s)) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    fs::path dir_, exe_, log_;
    pid_t    pid_ = -1;
    bool     exited_ = false;
};

// The virtual X server, the program's window on it, its keys and pixels.
// A window can go away between two requests (the program ends, or SDL makes
// a new one): such a request fails and the caller looks again.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class Screen {
public:
    Screen() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_x_error); }
    ~Screen()
    {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

    // The mapped top-level window whose _NET_WM_PID is pid; 0 when none yet.
    Window window_of(pid_t pid)
    {
        Window root_ret, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d_, DefaultRootWindow(d_), &root_ret, &parent, &kids, &n) == 0) return 0;
        const Atom wm_pid = XInternAtom(d_, "_NET_WM_PID", True);
        for (unsigned i = 0; i < n && found == 0 && wm_pid != None; i++) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* prop = nullptr;
            if (XGetWindowProperty(d_, kids[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &prop) == Success &&
                prop != nullptr && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(prop)) == pid) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d_, kids[i], &a) != 0 && a.map_state == IsViewable) found = kids[i];
            }
            if (prop != nullptr) XFree(prop);
        }
        if (kids != nullptr) XFree(kids);
        return found;
    }
    // Gives the window the keyboard focus and waits until the server reports
    // it: a window SDL is reconfiguring is briefly not viewable, and a focus
    // request then fails (silently, see ignore_x_error).
    bool focus(Window w)
    {
        return wait_for([&] {
            XRaiseWindow(d_, w);
            XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
            XSync(d_, False);
            Window now = 0;
            int revert = 0;
            XGetInputFocus(d_, &now, &revert);
            return now == w;
        }, 30.0);
    }
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime);
        XSync(d_, False);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));   // a few frames held
        key(sym, false);
    }
    bool size(Window w, int* width, int* height)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(d_, w, &a) == 0) return false;
        *width = a.width;
        *height = a.height;
        return true;
    }
    // Writes the window's picture as a PPM (kept beside a failed run's output).
    void save_ppm(Window w, const fs::path& file)
    {
        int ww = 0, wh = 0;
        if (!size(w, &ww, &wh) || ww <= 0 || wh <= 0) return;
        XImage* im = XGetImage(d_, w, 0, 0, static_cast<unsigned>(ww), static_cast<unsigned>(wh), AllPlanes, ZPixmap);
        if (im == nullptr) return;
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << ww << " " << wh << "\n255\n";
        for (int y = 0; y < wh; y++)
            for (int x = 0; x < ww; x++) {
                const unsigned long px = XGetPixel(im, x, y);
                const char rgb[3] = {static_cast<char>(px >> 16), static_cast<char>(px >> 8), static_cast<char>(px)};
                out.write(rgb, 3);
            }
        XDestroyImage(im);
    }
    // The colour (0xRRGGBB) of a window pixel; -1 when the window cannot be read.
    long window_pixel(Window w, int x, int y)
    {
        XImage* im = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (im == nullptr) return -1;
        const long px = static_cast<long>(XGetPixel(im, 0, 0) & 0xFFFFFF);
        XDestroyImage(im);
        return px;
    }
    // The colour (0xRRGGBB) at a point of the test disc's 320 x 240 picture,
    // which fills the 4:3 window; -1 when the window cannot be read.
    long picture_pixel(Window w, int x, int y)
    {
        int ww = 0, wh = 0;
        if (!size(w, &ww, &wh) || ww <= 0 || wh <= 0) return -1;
        const int wx = x * ww / 320, wy = y * wh / 240;
        XImage* im = XGetImage(d_, w, wx, wy, 1, 1, AllPlanes, ZPixmap);
        if (im == nullptr) return -1;
        const long px = static_cast<long>(XGetPixel(im, 0, 0) & 0xFFFFFF);
        XDestroyImage(im);
        return px;
    }

private:
    Display* d_;
};

// The test disc's square for pad bit i (0 = SELECT .. 14 = cross, 3 = START).
bool square_lit(Screen& s, Window w, int bit)
{
    const long px = s.picture_pixel(w, 16 + bit * 18 + 7, 219);
    return px >= 0 && (px & 0xFF) > 200 && ((px >> 8) & 0xFF) > 200 && ((px >> 16) & 0xFF) > 200;
}

bool square_dark(Screen& s, Window w, int bit)
{
    const long px = s.picture_pixel(w, 16 + bit * 18 + 7, 219);
    return px >= 0 && (px & 0xFF) < 120 && ((px >> 8) & 0xFF) < 120 && ((px >> 16) & 0xFF) < 120;
}

// The test disc's scene is up: its deep blue background (8, 16, 64) at the
// top-left corner. Before it the window shows the BIOS's black boot.
bool scene_shown(Screen& s, Window w)
{
    const long px = s.picture_pixel(w, 6, 6);
    const long r = (px >> 16) & 0xFF, b = px & 0xFF;
    return px >= 0 && r < 32 && b >= 48 && b <= 96;
}

bool ran_all_300_frames(const Program& p)
{
    return slurp(p.dir() / "psx_cps_exit_trace.json").find("\"val\":\"0x0000012C\"") != std::string::npos;
}

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBios) || !fs::exists(kDisc) || !fs::exists(kGame))
            GTEST_SKIP() << "no test BIOS or test disc in this build (no guest toolchain or genisoimage)";
        if (!screen_.ok()) GTEST_SKIP() << "no X display";
    }
    // Waits for the test disc's scene; on failure keeps the window's picture.
    bool wait_scene(Program& p, Window w)
    {
        // A picture taken while the program still runs, kept if the scene never comes.
        const auto t0 = std::chrono::steady_clock::now();
        bool kept = false;
        if (wait_for([&] {
                if (!kept && std::chrono::steady_clock::now() - t0 > std::chrono::seconds(3)) {
                    screen_.save_ppm(w, p.dir() / "window.ppm");
                    kept = true;
                }
                return scene_shown(screen_, w);
            }))
            return true;
        return false;
    }
    // Starts the program and waits for its window, focused.
    Window start(Program& p)
    {
        Window w = 0;
        EXPECT_TRUE(wait_for([&] { return (w = screen_.window_of(p.pid())) != 0; })) << p.output();
        if (w != 0) {
            EXPECT_TRUE(screen_.focus(w));
        }
        return w;
    }
    Screen screen_;
};

}  // namespace

TEST_F(PlayerWindow, AFirstStartPlaysWithTheKeyboard)
{
    Program p({"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(fs::exists(p.dir() / "settings.toml"));
    // X is cross (bit 14): held, its square lights; let go, it goes dark.
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    ASSERT_TRUE(square_dark(screen_, w, 14));
    screen_.key(XK_x, true);
    EXPECT_TRUE(wait_for([&] { return square_lit(screen_, w, 14); })) << p.output();
    screen_.key(XK_x, false);
    EXPECT_TRUE(wait_for([&] { return square_dark(screen_, w, 14); })) << p.output();
    // Return is START: the program ends before its 300 frames.
    screen_.tap(XK_Return);
    ASSERT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_FALSE(ran_all_300_frames(p)) << p.output();
}

TEST_F(PlayerWindow, AltReturnTogglesFullscreenWithoutPressingStart)
{
    Program p({"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(screen_.size(w, &w0, &h0));
    for (int toggle = 0; toggle < 2; toggle++) {
        screen_.key(XK_Alt_L, true);
        screen_.tap(XK_Return);
        screen_.key(XK_Alt_L, false);
        int ww = 0, wh = 0;
        EXPECT_TRUE(wait_for([&] {
            const Window now = screen_.window_of(p.pid());
            return now != 0 && screen_.size(now, &ww, &wh) && (ww != w0 || wh != h0) == (toggle == 0);
        })) << "toggle " << toggle << ": " << ww << "x" << wh << " (windowed " << w0 << "x" << h0 << ")\n"
             << p.output();
        const Window now = screen_.window_of(p.pid());
        ASSERT_NE(now, 0u);
        ASSERT_TRUE(screen_.focus(now));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));   // SDL takes its focus-in event
    }
    // START never reached the pad: the program ran its 300 frames.
    ASSERT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_TRUE(ran_all_300_frames(p)) << p.output();
}

TEST_F(PlayerWindow, ASaveStateRefusalShowsItsNotice)
{
    // No title configuration: save states cannot be configured, and asking
    // for one says so on screen. The on-screen display's box (dark grey,
    // 0x202020) sits at the window's top-left margin: 8 pixels per 480 lines.
    Program p({"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    int ww = 0, wh = 0;
    ASSERT_TRUE(screen_.size(w, &ww, &wh));
    const int k = wh >= 480 ? wh / 480 : 1, margin = 8 * k;
    screen_.tap(XK_F7);
    screen_.tap(XK_s);
    EXPECT_TRUE(wait_for([&] { return screen_.window_pixel(w, margin + k, margin + k) == 0x202020; }))
        << std::hex << screen_.window_pixel(w, margin + k, margin + k) << std::dec << "\n" << p.output();
    if (HasFailure()) screen_.save_ppm(w, p.dir() / "window.ppm");
    EXPECT_NE(p.output().find("savestate: not configured"), std::string::npos) << p.output();
}

TEST_F(PlayerWindow, TheSaveStateMenuSavesAndLoadsOnTheTestDisc)
{
    // With the test disc's title configuration, as scripts/run.sh starts it.
    Program p({"--no-launcher", "--game", kGame.string(), "--bios", kBios.string(), "--disc", kDisc.string()});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    screen_.tap(XK_F7);   // the menu
    screen_.tap(XK_s);    // save the selected slot (slot 0)
    ASSERT_TRUE(wait_for([&] { return p.output().find("savestate: SAVED slot 0") != std::string::npos; }))
        << p.output();
    screen_.tap(XK_F7);
    screen_.tap(XK_l);    // load it
    EXPECT_TRUE(wait_for([&] { return p.output().find("savestate: LOADED slot 0") != std::string::npos; }))
        << p.output();
    screen_.tap(XK_Return);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
}
