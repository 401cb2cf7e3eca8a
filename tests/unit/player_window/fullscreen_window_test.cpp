// fullscreen_window_test.cpp - full screen on and off with Alt+Return under
// each renderer (software, OpenGL, Vulkan): after every size change the
// picture is re-fitted to the new window, 4:3 centred with black bars and
// scaled to fill the height (or the width), and it stays on the screen
// rather than going black. The window's pixels are read back after the size
// change and measured; the last picture of a failed toggle is kept as a PNG.
//
// A game started full screen by its settings answers its first Alt+Return
// with a window, and a chord whose Alt is let go a moment before its Return
// (as fast typing does) toggles full screen without pressing START, which
// Return is bound to.
//
// The virtual X server runs no window manager: the full-screen request
// itself sizes the window to the screen (1280 x 1024), and leaving it puts
// back the windowed size, which the test first sets to one of its own.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/vram_png.h"
#include "program_window.h"

using namespace program_window;

namespace {

struct Box {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;   // inclusive; x0 < 0 when no pixel is lit
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// The rectangle around every pixel that is not black: the test disc's scene
// has a deep blue background everywhere, the bars around it are black.
Box lit_box(const Picture& p)
{
    Box b;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const uint32_t c = p.at(x, y);
            if ((c & 0xFF) <= 24 && ((c >> 8) & 0xFF) <= 24 && ((c >> 16) & 0xFF) <= 24) continue;
            if (b.x0 < 0 || x < b.x0) b.x0 = x;
            if (x > b.x1) b.x1 = x;
            if (b.y0 < 0) b.y0 = y;
            b.y1 = y;
        }
    return b;
}

// The 4:3 picture fitted into a w x h window and centred.
Box fitted(int w, int h)
{
    const int pw = static_cast<int64_t>(w) * 3 >= static_cast<int64_t>(h) * 4 ? h * 4 / 3 : w;
    const int ph = pw == w ? w * 3 / 4 : h;
    Box b;
    b.x0 = (w - pw) / 2;
    b.y0 = (h - ph) / 2;
    b.x1 = b.x0 + pw - 1;
    b.y1 = b.y0 + ph - 1;
    return b;
}

// Within a few pixels of the fitted rectangle on every side (filtering and
// rounding of each presenter blur the edge by a pixel or two).
bool fits(const Box& got, const Box& want)
{
    constexpr int kSlack = 4;
    return got.x0 >= 0 && std::abs(got.x0 - want.x0) <= kSlack && std::abs(got.x1 - want.x1) <= kSlack &&
           std::abs(got.y0 - want.y0) <= kSlack && std::abs(got.y1 - want.y1) <= kSlack;
}

std::string text(const Box& b)
{
    if (b.x0 < 0) return "nothing lit";
    return std::to_string(b.w()) + "x" + std::to_string(b.h()) + " at " + std::to_string(b.x0) + "," +
           std::to_string(b.y0);
}

struct Renderer {
    const char* name;
    const char* line;   // what the program prints once the renderer is up
};

constexpr int kScreenW = 1280, kScreenH = 1024;   // the virtual screen (cmake/VandroselTest.cmake)

// Alt+Return as fast typing sends it: Alt let go a few milliseconds before
// Return, so for a moment the keyboard holds Return alone.
void fast_chord(VirtualScreen& screen)
{
    screen.key(XK_Alt_L, true);
    screen.key(XK_Return, true);
    screen.key(XK_Alt_L, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    screen.key(XK_Return, false);
}

// Waits until the program's window is full screen (the screen's size) or not,
// and gives it the focus again; the window in *w.
bool wait_mode(VirtualScreen& screen, Program& p, bool full, Window* w, int* ww, int* wh)
{
    const bool ok = wait_for([&] {
        const Window now = screen.window_of(p.pid());
        if (now == 0 || !screen.size(now, ww, wh)) return false;
        *w = now;
        return (*ww == kScreenW && *wh == kScreenH) == full;
    }, 30.0);
    return ok && screen.focus(*w);
}

class FullscreenWindow : public ::testing::TestWithParam<Renderer> {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBios) || !fs::exists(kDiscLong)) GTEST_SKIP() << "no test BIOS or long test disc in this build";
        if (!screen_.ok()) GTEST_SKIP() << "no X display";
    }
    VirtualScreen screen_;
};

}  // namespace

TEST_P(FullscreenWindow, EveryToggleRefitsThePictureAndKeepsItShown)
{
    const Renderer& r = GetParam();
    // The long disc: five window-manager round trips and their pictures fit in its 20 s.
    Program p(std::string("fullscreen-") + r.name,
              {"--no-launcher", "--renderer", r.name, "--bios", kBios.string(), "--disc", kDiscLong.string()});
    p.start();
    Window w = wait_window_showing(screen_, p, picture_shown);
    ASSERT_NE(w, 0u) << p.output();
    ASSERT_TRUE(p.printed(r.line)) << p.output();
    // The player first gives the window a size of their own, not 4:3: the
    // picture follows it, and it is the size windowed mode comes back to.
    const int w0 = 958, h0 = 618;
    screen_.resize(w, w0, h0);
    Picture first;
    const bool followed = wait_for([&] {
        first = screen_.picture(w);
        return first.w == w0 && first.h == h0 && fits(lit_box(first), fitted(w0, h0));
    }, 10.0);
    if (!followed) keep_png(first, p.dir() / "resized.png");
    ASSERT_TRUE(followed) << r.name << ": after the resize the picture is " << text(lit_box(first)) << " in "
                          << first.w << "x" << first.h << "\n" << p.output();
    ASSERT_TRUE(screen_.focus(w));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    for (int toggle = 1; toggle <= 5; toggle++) {
        const bool full = toggle % 2 == 1;
        screen_.key(XK_Alt_L, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the modifier is seen down first
        screen_.tap(XK_Return);
        screen_.key(XK_Alt_L, false);
        // The size change first, then the picture fitted to the new size.
        int ww = 0, wh = 0;
        ASSERT_TRUE(wait_for([&] {
            const Window now = screen_.window_of(p.pid());
            return now != 0 && screen_.size(now, &ww, &wh) && (ww != w0 || wh != h0) == full;
        }, 30.0)) << "toggle " << toggle << ": " << ww << "x" << wh << "\n" << p.output();
        w = screen_.window_of(p.pid());
        ASSERT_NE(w, 0u);
        const Box want = fitted(ww, wh);
        Picture last;
        const bool refit = wait_for([&] {
            last = screen_.picture(w);
            return last.w == ww && last.h == wh && fits(lit_box(last), want);
        }, 10.0);
        if (!refit) keep_png(last, p.dir() / ("toggle" + std::to_string(toggle) + ".png"));
        ASSERT_TRUE(refit) << r.name << " toggle " << toggle << " (" << (full ? "full screen" : "windowed") << ", "
                           << ww << "x" << wh << "): the picture is " << text(lit_box(last)) << ", want "
                           << text(want) << "\n" << p.output();
        // And it stays: later frames neither go black nor fall back to the old size.
        for (int look = 0; look < 2; look++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            last = screen_.picture(w);
            const Box b = lit_box(last);
            if (!fits(b, want)) keep_png(last, p.dir() / ("toggle" + std::to_string(toggle) + "-later.png"));
            ASSERT_TRUE(fits(b, want)) << r.name << " toggle " << toggle << ", " << look + 1
                                       << " look(s) later: the picture is " << text(b) << ", want " << text(want);
        }
        if (toggle == 1) keep_png(last, p.dir() / "fullscreen.png");
        ASSERT_TRUE(screen_.focus(w));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // SDL takes its focus-in event
    }
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();   // START ends the disc
}

TEST_P(FullscreenWindow, StartedFullScreenTheFirstAltReturnGivesAWindow)
{
    const Renderer& r = GetParam();
    Program p(std::string("fullscreen-start-") + r.name,
              {"--no-launcher", "--renderer", r.name, "--bios", kBios.string(), "--disc", kDiscLong.string()});
    std::ofstream(p.dir() / "settings.toml") << "[video]\nfullscreen = 1\n";   // Borderless
    p.start();
    Window w = 0;
    int ww = 0, wh = 0;
    ASSERT_TRUE(wait_mode(screen_, p, true, &w, &ww, &wh)) << ww << "x" << wh << "\n" << p.output();
    Picture full;
    const bool shown = wait_for([&] {   // the software presenter's renderer makes the window anew
        w = screen_.window_of(p.pid());
        full = screen_.picture(w);
        return full.w == kScreenW && full.h == kScreenH && fits(lit_box(full), fitted(kScreenW, kScreenH));
    });
    if (!shown && full.w > 0) keep_png(full, p.dir() / "fullscreen.png");
    ASSERT_TRUE(shown) << r.name << ": full screen shows " << text(lit_box(full)) << "\n" << p.output();
    ASSERT_TRUE(screen_.focus(w));
    ASSERT_TRUE(p.printed(r.line)) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen_.key(XK_Alt_L, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen_.tap(XK_Return);
    screen_.key(XK_Alt_L, false);
    ASSERT_TRUE(wait_mode(screen_, p, false, &w, &ww, &wh)) << r.name << ": still " << ww << "x" << wh << "\n"
                                                            << p.output();
    EXPECT_EQ(ww * 3, wh * 4) << r.name << ": the window is " << ww << "x" << wh << ", not the 4:3 it was made";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(screen_.size(w, &ww, &wh));
    EXPECT_FALSE(ww == kScreenW && wh == kScreenH) << r.name << ": back to full screen by itself";
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();   // START ends the disc
}

INSTANTIATE_TEST_SUITE_P(Renderers, FullscreenWindow,
                         ::testing::Values(Renderer{"software", "vandrosel: renderer backend requested: software"},
                                           Renderer{"opengl", "vandrosel: renderer = opengl ("},
                                           Renderer{"vulkan", "vandrosel: renderer = vulkan ("}),
                         [](const ::testing::TestParamInfo<Renderer>& i) { return std::string(i.param.name); });

// Twenty fast chords under Vulkan: each toggles full screen and none reaches
// the pad (START would end the disc at once, long before its 20 s), and a
// plain Return afterwards still presses START.
TEST(FastChordWindow, TwentyFastAltReturnsUnderVulkanPressNoPadButton)
{
    VirtualScreen screen;
    if (!fs::exists(kBios) || !fs::exists(kDiscLong)) GTEST_SKIP() << "no test BIOS or long test disc in this build";
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    Program p("fast-chord", {"--no-launcher", "--renderer", "vulkan", "--bios", kBios.string(), "--disc",
                             kDiscLong.string()});
    p.start();
    Window w = 0;
    int ww = 0, wh = 0;
    ASSERT_TRUE(wait_mode(screen, p, false, &w, &ww, &wh)) << p.output();
    ASSERT_TRUE(wait_for([&] { return picture_shown(screen.picture(w)); })) << p.output();
    ASSERT_TRUE(p.printed("vandrosel: renderer = vulkan (")) << p.output();
    for (int chord = 1; chord <= 20; chord++) {
        fast_chord(screen);
        const bool toggled = wait_mode(screen, p, chord % 2 == 1, &w, &ww, &wh);
        ASSERT_EQ(p.wait_exit(0.0), -1) << "chord " << chord << " pressed START: the disc ended\n" << p.output();
        ASSERT_TRUE(toggled) << "chord " << chord << " did not toggle: " << ww << "x" << wh << "\n" << p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the next chord lands elsewhere in a frame
    }
    EXPECT_EQ(end_with_start(screen, p), 0) << p.output();
    EXPECT_FALSE(ran_all_1200_frames(p)) << "a plain Return did not press START\n" << p.output();
}
