// program_window.h - the real program in a window of the virtual X server,
// for the window tests of this folder: started in a folder of its own (a
// hard link to the program, so its settings.toml, keybinds.ini, cards,
// states and run report land there and a run starts as a first start), its
// output in a file, its window found by its process id, keys pressed
// through the XTEST extension (so SDL's keyboard state changes as it does
// for a real keyboard) and its picture read back from the window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/vram_png.h"

extern char** environ;

namespace program_window {

namespace fs = std::filesystem;

inline const fs::path kBin = fs::path(VANDROSEL_BINARY_DIR) / "bin";
inline const fs::path kBios = kBin / "bios" / "openbios.bin";
inline const fs::path kDisc = kBin / "testdisc" / "vandrosel-test.cue";
inline const fs::path kGame = kBin / "testdisc" / "game.toml";
inline const fs::path kBundled = kBin / "mods" / "bundled";   // the bundled mod packages
// The same program on a disc of its own that runs 1,200 frames (20 s) before
// it ends, for tests whose steps take a loaded machine longer than 300 frames.
inline const fs::path kDiscLong = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "testdisc_long" / "vandrosel-test-long.cue";

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls cond every 20 ms for at most limit_s seconds of wall time: a bound
// for a failing run only, far above what a loaded machine needs.
inline bool wait_for(const std::function<bool()>& cond, double limit_s = 90.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program, started in a folder of its own with its output in a file and
// the extra environment given (NAME=value each).
class Program {
public:
    // Started at once, in a run folder named "run-...".
    explicit Program(const std::vector<std::string>& args) : Program("run", args) { start(); }
    // Prepared in a run folder named after the run; start() starts it, so
    // files the run needs can be written into dir() first. The run folders
    // lie in the build tree, below the checkout's title configuration (the
    // program finds game.toml in a folder above it, as in build/release/bin);
    // outside_checkout puts it in the temporary folder, with no title.
    Program(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            bool outside_checkout = false)
    {
        const fs::path base = outside_checkout ? fs::temp_directory_path() / "vandrosel_player_window_runs"
                                               : fs::path(VANDROSEL_BINARY_DIR) / "tests" / "player_window_runs";
        fs::create_directories(base);
        std::string tmpl = (base / (name + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        dir_ = tmpl;
        exe_ = dir_ / "vandrosel";
        std::error_code ec;
        fs::create_hard_link(kBin / "vandrosel", exe_, ec);
        if (ec) fs::copy_file(kBin / "vandrosel", exe_, ec);
        EXPECT_FALSE(ec) << ec.message();
        args_ = args;
        env_ = env;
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

    void start()
    {
        std::vector<std::string> argv_text{exe_.string()};
        argv_text.insert(argv_text.end(), args_.begin(), args_.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; e++) env_text.push_back(*e);
        for (const char* e : {"SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy", "PSX_NO_LAUNCHER=1"})
            env_text.push_back(e);
        env_text.insert(env_text.end(), env_.begin(), env_.end());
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

    pid_t pid() const { return pid_; }
    const fs::path& dir() const { return dir_; }
    std::string output() const { return slurp(log_); }
    bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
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
    std::vector<std::string> args_, env_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Whether a run of the long test disc played all its 1,200 frames (its exit
// trace holds the frame count), so that it ended by itself, not by START.
inline bool ran_all_1200_frames(const Program& p)
{
    return slurp(p.dir() / "psx_cps_exit_trace.json").find("\"val\":\"0x000004B0\"") != std::string::npos;
}

// A window's picture: 0xRRGGBB per pixel, rows top first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// The virtual X server, the program's window on it, its keys and pixels.
// A window can go away between two requests (the program ends, or SDL makes
// a new one): such a request fails and the caller looks again.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class VirtualScreen {
public:
    VirtualScreen() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_x_error); }
    ~VirtualScreen()
    {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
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
    // A mapped top-level window with that title (a message box SDL draws
    // from a forked copy of the program carries no _NET_WM_PID); 0 when none.
    Window window_titled(const std::string& name)
    {
        Window root_ret, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d_, DefaultRootWindow(d_), &root_ret, &parent, &kids, &n) == 0) return 0;
        for (unsigned i = 0; i < n && found == 0; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d_, kids[i], &a) == 0 || a.map_state != IsViewable) continue;
            char* plain = nullptr;
            const bool named = title(kids[i]) == name ||
                               (XFetchName(d_, kids[i], &plain) != 0 && plain != nullptr && name == plain);
            if (plain != nullptr) XFree(plain);
            if (named) found = kids[i];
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
    // The window's title (its _NET_WM_NAME, as SDL sets it); empty when it has none.
    std::string title(Window w)
    {
        const Atom name = XInternAtom(d_, "_NET_WM_NAME", True), utf8 = XInternAtom(d_, "UTF8_STRING", True);
        std::string out;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* prop = nullptr;
        if (name != None && XGetWindowProperty(d_, w, name, 0, 256, False, utf8, &type, &format, &count, &after,
                                               &prop) == Success && prop != nullptr)
            out.assign(reinterpret_cast<const char*>(prop), count);
        if (prop != nullptr) XFree(prop);
        return out;
    }
    // Resizes the window as a player dragging its edge would (there is no
    // window manager: the request is the resize).
    void resize(Window w, int width, int height)
    {
        XResizeWindow(d_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(d_, False);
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
        const Picture p = picture(w);
        if (p.w == 0) return;
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << p.w << " " << p.h << "\n255\n";
        for (uint32_t px : p.px) {
            const char rgb[3] = {static_cast<char>(px >> 16), static_cast<char>(px >> 8), static_cast<char>(px)};
            out.write(rgb, 3);
        }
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
        return window_pixel(w, x * ww / 320, y * wh / 240);
    }
    // The whole window; an empty picture when it cannot be read.
    Picture picture(Window w)
    {
        Picture p;
        XWindowAttributes a;
        if (XGetWindowAttributes(d_, w, &a) == 0 || a.width <= 0 || a.height <= 0) return p;
        XImage* im = XGetImage(d_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                               ZPixmap);
        if (im == nullptr) return p;
        p.w = a.width;
        p.h = a.height;
        p.px.resize(static_cast<size_t>(p.w) * p.h);
        const bool direct = im->bits_per_pixel == 32 && im->byte_order == LSBFirst;   // the usual 24-bit visual
        for (int y = 0; y < p.h; y++) {
            const auto* row = reinterpret_cast<const uint8_t*>(im->data) + static_cast<size_t>(y) * im->bytes_per_line;
            for (int x = 0; x < p.w; x++) {
                uint32_t px = 0;
                if (direct) std::memcpy(&px, row + 4 * static_cast<size_t>(x), 4);
                else px = static_cast<uint32_t>(XGetPixel(im, x, y));
                p.px[static_cast<size_t>(y) * p.w + x] = px & 0xFFFFFF;
            }
        }
        XDestroyImage(im);
        return p;
    }

private:
    Display* d_;
};

// The last frame count the program's frame report gave (a run with
// PSX_FRAME_REPORT_MS in its environment); -1 before its first line.
inline long reported_frames(const Program& p)
{
    const std::string text = p.output();
    const std::string key = "vandrosel: frames=";
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// Waits (within limit_s) until the picture of window w stays the same over
// a second of looks: a strip or menu that slides in has come to rest even
// at a loaded machine's few frames a second. The picture, or the last one
// seen when it never came to rest.
inline Picture settled(VirtualScreen& screen, Window w, double limit_s = 60.0)
{
    Picture last = screen.picture(w);
    auto since = std::chrono::steady_clock::now();
    wait_for([&] {
        Picture now = screen.picture(w);
        if (now.w != last.w || now.h != last.h || now.px != last.px) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - since >= std::chrono::seconds(1);
    }, limit_s);
    return last;
}

// Ends the test disc with START: Return is held until the program has ended
// (within limit_s), since the pad reads the keyboard's state once a frame
// and a short tap can fall between two frames of a loaded machine. The exit
// code, or -1 when the program did not end within the bound.
inline int end_with_start(VirtualScreen& screen, Program& p, double limit_s = 120.0)
{
    screen.key(XK_Return, true);
    const int code = p.wait_exit(limit_s);
    screen.key(XK_Return, false);
    return code;
}

// The colour at a point of the test disc's 320 x 240 picture, which fills
// the 4:3 window.
inline uint32_t disc_pixel(const Picture& p, int x, int y) { return p.at(x * p.w / 320, y * p.h / 240); }

// The test disc's picture is on the screen, whatever a post effect made of
// its colours: its background at the top left is no longer the BIOS's black.
inline bool picture_shown(const Picture& p)
{
    if (p.w == 0) return false;
    const uint32_t bg = disc_pixel(p, 4, 4);
    return (bg & 0xFF) >= 40 || ((bg >> 8) & 0xFF) >= 40 || ((bg >> 16) & 0xFF) >= 40;
}

// The program's window once its picture is what shown() accepts, focused; 0
// when that does not come within the bound. The window is looked up again on
// every try: the software presenter's renderer makes the window anew, so the
// first one found may be gone by the time it is read or focused.
inline Window wait_window_showing(VirtualScreen& screen, const Program& p,
                                  const std::function<bool(const Picture&)>& shown, double limit_s = 90.0)
{
    Window w = 0;
    if (!wait_for([&] { return (w = screen.window_of(p.pid())) != 0 && shown(screen.picture(w)); }, limit_s)) return 0;
    return screen.focus(w) ? w : 0;
}

// Keeps a picture as a PNG file (beside a failed run, which is not removed).
inline void keep_png(const Picture& p, const fs::path& path)
{
    std::vector<uint32_t> argb(p.px.size());
    for (size_t i = 0; i < p.px.size(); i++) argb[i] = 0xFF000000u | p.px[i];
    char err[256];
    EXPECT_TRUE(vram_png_write_argb(path.c_str(), argb.data(), p.w, p.h, p.w * 4, err, sizeof err)) << err;
}

// Pixels that differ above the progress bar (the test disc's rows 0..179);
// -1 for pictures of different sizes.
inline int differing(const Picture& a, const Picture& b)
{
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (int y = 0; y < 180 * a.h / 240; y++)
        for (int x = 0; x < a.w; x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

// Pixels of the rewind strip's frame colour (0xFFD24D): the strip draws a
// frame of it around the selected thumbnail, only when the history has one.
inline int strip_frame_pixels(const Picture& p)
{
    int n = 0;
    for (uint32_t px : p.px) {
        const int r = static_cast<int>(px >> 16), g = static_cast<int>((px >> 8) & 0xFF), b = static_cast<int>(px & 0xFF);
        n += r >= 239 && g >= 194 && g <= 226 && b >= 61 && b <= 93;
    }
    return n;
}

}  // namespace program_window
