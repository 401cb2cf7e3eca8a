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

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "program_window.h"

using namespace program_window;

namespace {

// The test disc's square for pad bit i (0 = SELECT .. 14 = cross, 3 = START).
bool square_lit(VirtualScreen& s, Window w, int bit)
{
    const long px = s.picture_pixel(w, 16 + bit * 18 + 7, 219);
    return px >= 0 && (px & 0xFF) > 200 && ((px >> 8) & 0xFF) > 200 && ((px >> 16) & 0xFF) > 200;
}

bool square_dark(VirtualScreen& s, Window w, int bit)
{
    const long px = s.picture_pixel(w, 16 + bit * 18 + 7, 219);
    return px >= 0 && (px & 0xFF) < 120 && ((px >> 8) & 0xFF) < 120 && ((px >> 16) & 0xFF) < 120;
}

// The test disc's scene is up: its deep blue background (8, 16, 64) at the
// top-left corner. Before it the window shows the BIOS's black boot.
bool scene_shown(VirtualScreen& s, Window w)
{
    const long px = s.picture_pixel(w, 6, 6);
    const long r = (px >> 16) & 0xFF, b = px & 0xFF;
    return px >= 0 && r < 32 && b >= 48 && b <= 96;
}

bool ran_all_300_frames(const Program& p)
{
    return slurp(p.dir() / "psx_cps_exit_trace.json").find("\"val\":\"0x0000012C\"") != std::string::npos;
}

// The test disc's title configuration on the long disc, for runs whose
// steps can take a loaded machine past 300 frames: a copy of game.toml in
// the run folder (copy_title), with no testdisc.exe beside it, so the
// title's program is the long disc's boot EXE.
std::vector<std::string> long_title_args()
{
    return {"--no-launcher", "--game", "game.toml", "--bios", kBios.string(), "--disc", kDiscLong.string()};
}
void copy_title(const Program& p) { fs::copy_file(kGame, p.dir() / "game.toml"); }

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
    // The on-screen display's scale and top-left margin in the window: 8
    // pixels per 480 lines.
    void osd_place(Window w, int* k, int* margin)
    {
        int ww = 0, wh = 0;
        EXPECT_TRUE(screen_.size(w, &ww, &wh));
        *k = wh >= 480 ? wh / 480 : 1;
        *margin = 8 * *k;
    }
    // F7 opens the save-state menu, S saves its selected slot.
    void save_from_menu()
    {
        screen_.tap(XK_F7);
        screen_.tap(XK_s);
    }
    VirtualScreen screen_;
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
    ASSERT_EQ(end_with_start(screen_, p), 0) << p.output();
    EXPECT_FALSE(ran_all_300_frames(p)) << p.output();
}

TEST_F(PlayerWindow, AltReturnTogglesFullscreenWithoutPressingStart)
{
    // Two window-manager round trips can take a loaded machine longer than
    // the short disc's 300 frames: the long disc leaves 20 s for them.
    if (!fs::exists(kDiscLong)) GTEST_SKIP() << "no long test disc in this build";
    Program p({"--no-launcher", "--bios", kBios.string(), "--disc", kDiscLong.string()});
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
    // START never reached the pad: the program still runs a second later,
    // and Return alone (START) then ends it before its 1,200 frames.
    ASSERT_EQ(p.wait_exit(1.0), -1) << p.output();
    ASSERT_EQ(end_with_start(screen_, p), 0) << p.output();
    EXPECT_FALSE(ran_all_1200_frames(p)) << p.output();
}

TEST_F(PlayerWindow, ASaveStateRefusalShowsItsNotice)
{
    // No title configuration (a program outside the checkout, with no
    // game.toml above it): save states cannot be configured, and asking for
    // one says so on screen. The on-screen display's box (dark grey,
    // 0x202020) sits at the window's top-left margin: 8 pixels per 480 lines.
    Program p("notitle", {"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()}, {}, true);
    p.start();
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    int k = 1, margin = 8;
    osd_place(w, &k, &margin);
    save_from_menu();
    EXPECT_TRUE(wait_for([&] { return screen_.window_pixel(w, margin + k, margin + k) == 0x202020; }))
        << std::hex << screen_.window_pixel(w, margin + k, margin + k) << std::dec << "\n" << p.output();
    if (HasFailure()) screen_.save_ppm(w, p.dir() / "window.ppm");
    EXPECT_NE(p.output().find("savestate: not configured"), std::string::npos) << p.output();
}

TEST_F(PlayerWindow, AFolderThatCannotBeWrittenIsNotedAtStart)
{
    // The cards' folder named through a regular file (so even the superuser
    // cannot create it): the game runs without cards, and the window shows
    // the on-screen display's box at its top-left margin without a key.
    Program p("nofolder", {"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()}, {}, true);
    std::ofstream(p.dir() / "blocker") << "a file\n";
    std::ofstream(p.dir() / "settings.toml") << "[memcard]\ndir = \"" << (p.dir() / "blocker" / "cards").string()
                                             << "\"\n";
    p.start();
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    int k = 1, margin = 8;
    osd_place(w, &k, &margin);
    EXPECT_TRUE(wait_for([&] { return screen_.window_pixel(w, margin + k, margin + k) == 0x202020; }, 10.0))
        << std::hex << screen_.window_pixel(w, margin + k, margin + k) << std::dec << "\n" << p.output();
    if (HasFailure()) screen_.save_ppm(w, p.dir() / "window.ppm");
    EXPECT_NE(p.output().find("cannot be written (Not a directory): they are not saved"), std::string::npos)
        << p.output();
}

TEST_F(PlayerWindow, ASaveThatCannotMakeItsFolderNamesItOnScreenAndInFull)
{
    // The cards' folder can be written, but a file holds the name of the
    // states' folder inside it (as the superuser too): the save fails for
    // that folder. Standard error names it in full; the toast, two lines
    // tall, names it short enough for the window.
    Program p("nostates", long_title_args());
    copy_title(p);
    const fs::path cards = p.dir() / "cards";
    fs::create_directories(cards);
    std::ofstream(cards / "openbios") << "a file\n";
    std::ofstream(p.dir() / "settings.toml") << "[memcard]\ndir = \"" << cards.string() << "\"\n";
    p.start();
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    int k = 1, margin = 8;
    osd_place(w, &k, &margin);
    save_from_menu();
    const std::string line =
        ": the folder " + (cards / "openbios").string() + " could not be created: a file has that name\n";
    ASSERT_TRUE(wait_for([&] { return p.output().find(line) != std::string::npos; })) << p.output();
    // The box's left padding beside the second line of text.
    EXPECT_TRUE(wait_for([&] { return screen_.window_pixel(w, margin + k, margin + 30 * k) == 0x202020; }))
        << std::hex << screen_.window_pixel(w, margin + k, margin + 30 * k) << std::dec << "\n" << p.output();
    if (HasFailure()) screen_.save_ppm(w, p.dir() / "window.ppm");
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();
}

TEST_F(PlayerWindow, AModMadeForAnotherVersionOfTheGameIsNamedOnScreen)
{
    // A package whose patch expects other bytes at the game's entry point
    // than the disc's program has there (each byte inverted), switched on
    // as the Mods page saves it, with the title's own game.toml above the
    // run folder: the game plays on unmodified, and the window's on-screen
    // box and the log name the package.
    const std::string exe = slurp(kBin / "testdisc" / "testdisc.exe");
    ASSERT_GT(exe.size(), 0x800u);
    const auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(exe[at + static_cast<size_t>(i)]);
        return v;
    };
    const uint32_t entry = le32(0x10), load = le32(0x18);
    const size_t at = 0x800 + (entry - load);
    ASSERT_LE(at + 4, exe.size());
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08x", __builtin_bswap32(~le32(at)));
    Program p("wrong-version", {"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()}, {}, false);
    const fs::path pkg = p.dir() / "mods" / "installed" / "example.other-version" / "1.0.0";
    fs::create_directories(pkg);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", entry);
    std::ofstream(pkg / "manifest.toml") << "format_version = 11\nid = \"example.other-version\"\nversion = \"1.0.0\"\n"
                                         << "name = \"Other Version Fix\"\n\n[[target]]\ngame_id = \"TKRZ-00417\"\n\n"
                                         << "[[feature]]\nid = \"fix\"\nname = \"Fix\"\n\n[[patch]]\nfeature = \"fix\"\n"
                                         << "target = \"main_exe\"\naddress = " << address << "\nexpected = \""
                                         << expected << "\"\nreplace = \"00000000\"\n";
    std::ofstream(p.dir() / "mods" / "state.toml")
        << "format_version = 2\n\n[[package]]\nid = \"example.other-version\"\n\n[[feature]]\n"
        << "package_id = \"example.other-version\"\nid = \"fix\"\nenabled = true\n";
    p.start();
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    const std::string line = "vandrosel: Other Version Fix not applied: it does not match this version of the game\n";
    ASSERT_TRUE(wait_for([&] { return p.output().find(line) != std::string::npos; })) << p.output();
    int k = 1, margin = 8;
    osd_place(w, &k, &margin);
    EXPECT_TRUE(wait_for([&] { return screen_.window_pixel(w, margin + k, margin + k) == 0x202020; }, 10.0))
        << std::hex << screen_.window_pixel(w, margin + k, margin + k) << std::dec << "\n" << p.output();
    if (HasFailure()) screen_.save_ppm(w, p.dir() / "window.ppm");
    EXPECT_NE(p.output().find("rejected at " + std::string(address) + " (expected-byte guard failed; booting unmodified)"),
              std::string::npos) << p.output();
    EXPECT_EQ(p.output().find("applied mod plan"), std::string::npos) << p.output();
    EXPECT_EQ(p.wait_exit(), 0) << p.output();   // the disc plays to its end, unmodified
    EXPECT_NE(p.output().find("vandrosel runtime: execution completed"), std::string::npos) << p.output();
}

TEST_F(PlayerWindow, TheSaveStateMenuSavesAndLoadsOnTheTestDisc)
{
    // With the test disc's title configuration, as scripts/run.sh starts it.
    Program p("run", long_title_args());
    copy_title(p);
    p.start();
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_scene(p, w)) << p.output();
    save_from_menu();   // slot 0
    ASSERT_TRUE(wait_for([&] { return p.output().find("savestate: SAVED slot 0") != std::string::npos; }))
        << p.output();
    screen_.tap(XK_F7);
    screen_.tap(XK_l);    // load it
    EXPECT_TRUE(wait_for([&] { return p.output().find("savestate: LOADED slot 0") != std::string::npos; }))
        << p.output();
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();
}
