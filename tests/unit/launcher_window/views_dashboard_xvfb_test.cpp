// views_dashboard_xvfb_test.cpp - the dashboard in a real window on a
// virtual X server: the desktop's file dialog through a fake zenity, the
// pictures of the dashboard and of the built-in browser, and the program
// run as a new player would, keys only: the built-in browser, a typed
// disc path, PLAY, and the test disc played to its end.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "gl_test_support.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "shot_check.h"
#include "startup/launcher_handoff.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

using host_test::ScopedEnv;
using host_test::TempDir;
namespace fs = std::filesystem;

namespace {

class DashWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "dashboard test", 1100, 880), 1);
        launcher_profile_apply(&info_, "psx");
        info_.title = "Views Test";
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        theme_ = launcher_theme_for("psx");
        launcher_debug_reset();
        g_native_picker_failed = false;
        launcher_asset_set_base((launcher_test::build_bin().string() + "/").c_str());   // the shipped fonts
    }
    void TearDown() override
    {
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        launcher_debug_reset();
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        launcher_asset_set_base(nullptr);
        if (p_.window != nullptr) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        GlHarness::TearDown();
    }
    int run(std::function<bool(int frame)> each)
    {
        struct Ctx {
            std::function<bool(int)> fn;
            int                      frame = 0;
        } ctx{std::move(each)};
        m_.exit_action = LAUNCHER_EXIT_STAY;
        launcher_view_loop_set_frame_hook(
            [](LauncherPlatform*, LauncherModel* m, void* user) {
                auto* c = static_cast<Ctx*>(user);
                if (!c->fn(c->frame++)) m->exit_action = LAUNCHER_EXIT_CLOSE;
            },
            &ctx);
        const int r = launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        return r;
    }
    // Runs the loop until a shot was written to path; returns the GL renderer's name. The
    // dashboard's nested auto-height panels (controller panel, card tiles) take a few frames
    // to settle, and window events reach a loaded machine's loop a frame or two late: the
    // shot waits them out.
    std::string shoot(const std::string& path, int wait_frames = 10)
    {
        ScopedEnv script("DOD_SCRIPT", ("wait:" + std::to_string(wait_frames) + ";shot:" + path).c_str());
        launcher_debug_reset();
        std::string renderer;
        run([&](int) {
            // The picture must not depend on the frame times: a steady text
            // cursor, and a modal's background dimmed whole from the start.
            ImGui::GetIO().ConfigInputTextCursorBlink = false;
            ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
            using GetString = const unsigned char* (*)(unsigned);
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
            renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
            return true;
        });
        launcher_debug_reset();
        return renderer;
    }
    void golden(const std::string& name, const std::string& shot, const std::string& renderer)
    {
        uint32_t crc = 0;
        int w = 0, h = 0;
        ASSERT_TRUE(shot_check::rgb_crc(shot, &crc, &w, &h));
        std::string why;
        if (!shot_check::goldens_apply(renderer, &why)) {
            std::fprintf(stderr, "golden not compared: %s\n", why.c_str());
            return;
        }
        EXPECT_EQ(shot_check::compare(name, crc), "");
    }
    LauncherPlatform        p_;
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Writes an executable fake zenity that prints $FAKE_PICK and exits with $FAKE_CODE.
void write_fake_zenity(const fs::path& dir)
{
    const fs::path z = dir / "zenity";
    FILE* f = std::fopen(z.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\n[ -n \"$FAKE_PICK\" ] && printf '%s\\n' \"$FAKE_PICK\"\nexit \"${FAKE_CODE:-0}\"\n", f);
    std::fclose(f);
    fs::permissions(z, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace

//---- the desktop's dialog -------------------------------------------------------------------------------
TEST_F(DashWindow, AFakeZenityPicksCancelsOrFailsIntoTheBuiltInBrowser)
{
    TempDir bin, discs;
    write_fake_zenity(bin.path());
    const std::string disc = (discs / "picked.cue").string();
    host_test::write_file(disc, "FILE \"picked.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string path = bin.path().string() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    ScopedEnv env_path("PATH", path.c_str());
    ScopedEnv driver("SDL_FILE_DIALOG_DRIVER", "zenity");
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ASSERT_EQ(launcher_native_file_picker_available(), 1);
    static const char* const kPats[] = {"*.cue", "*.bin"};
    auto pick_once = [&] {
        run([&](int frame) {
            if (frame == 1) request_rom_picker(&m_, "Select Disc", kPats, 2, "Discs", false);
            return frame < 2;
        });
    };
    {
        ScopedEnv pick("FAKE_PICK", disc.c_str());
        ScopedEnv code("FAKE_CODE", "0");
        pick_once();
        EXPECT_EQ(std::string(m_.media_path), disc);
    }
    {
        ScopedEnv pick("FAKE_PICK", "");
        ScopedEnv code("FAKE_CODE", "1");
        pick_once();
        EXPECT_EQ(std::string(m_.media_path), disc);   // a cancel keeps the disc
        EXPECT_FALSE(g_native_picker_failed);
        EXPECT_FALSE(g_picker.open);
    }
    {
        ScopedEnv pick("FAKE_PICK", "");
        ScopedEnv code("FAKE_CODE", "5");
        pick_once();
        EXPECT_TRUE(g_native_picker_failed);
        EXPECT_TRUE(g_picker.open);
        EXPECT_EQ(std::string(m_.media_path), disc);
    }
}

TEST_F(DashWindow, WithoutADesktopPickerTheDiscButtonOpensTheBuiltInBrowser)
{
    TempDir empty;
    ScopedEnv env_path("PATH", empty.path().c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ASSERT_EQ(launcher_native_file_picker_available(), 0);
    run([&](int frame) {
        if (frame == 1) request_rom_picker(&m_, "Select Disc", nullptr, 0, nullptr, false);
        return frame < 2;
    });
    EXPECT_TRUE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);   // nothing failed: there was no dialog to try
}

//---- pictures --------------------------------------------------------------------------------------------
TEST_F(DashWindow, TheDashboardWithTheTestDiscMatchesItsGolden)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no test disc in this build";
    launcher_model_set_rom(&m_, launcher_test::test_disc_cue().c_str());
    ASSERT_TRUE(m_.media_loaded);
    TempDir dir;
    const std::string shot = (dir / "disc.png").string();
    const std::string renderer = shoot(shot);
    // Pixel rule: the verdict's tick in the theme's good colour somewhere in the card.
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    int good = 0;
    const int gr = static_cast<int>(theme_.ok.x * 255), gg = static_cast<int>(theme_.ok.y * 255),
              gb = static_cast<int>(theme_.ok.z * 255);
    for (int y = 100; y < 700; y++)
        for (int x = 24; x < 430; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            good += std::abs(p[0] - gr) < 16 && std::abs(p[1] - gg) < 16 && std::abs(p[2] - gb) < 16;
        }
    launcher_image_free(px);
    EXPECT_GT(good, 20) << "no tick in the game card";
    // The verdict's icon, a filled disc in the good colour, beside "Disc verified".
    static const uint8_t kOk[3] = {70, 227, 155};
    EXPECT_GT(shot_check::near_count(shot, kOk, 16, 24, 300, 424, 345), 200) << "no verdict icon";
    EXPECT_EQ(shot_check::dashboard_pictures(shot), "");
    golden("dashboard_test_disc", shot, renderer);
}

TEST_F(DashWindow, TheBuiltInBrowserOverAFixtureFolderMatchesItsGolden)
{
    // A fixed folder: the picture shows its path.
    const shot_check::FixedFolder root("/tmp/vandrosel_browser_fixture");
    fs::create_directories(root / "Saves");
    fs::create_directories(root / "discs");
    for (const char* n : {"game.cue", "game.bin", "notes.txt", "GAME2.CUE"}) host_test::write_file((root / n).string(), "x");
    PickRequest r;
    r.patterns = {"*.cue", "*.bin"};
    r.filter_name = "PlayStation disc (.cue/.bin)";
    r.start_path = (root / "game.cue").string();
    open_builtin_picker(&m_, std::move(r));
    TempDir dir;
    const std::string shot = (dir / "browser.png").string();
    const std::string renderer = shoot(shot);
    EXPECT_TRUE(g_picker.open);
    golden("builtin_browser_fixture", shot, renderer);
}


//---- cover art ---------------------------------------------------------------------------------------------
namespace {
// An uncompressed 24-bit TGA of one colour.
std::string solid_tga(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w & 0xFF), t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h & 0xFF), t[15] = static_cast<char>(h >> 8);
    t[16] = 24;
    for (int i = 0; i < w * h; i++) t += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    return t;
}

ImGuiWindow* game_card()
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "/game_") != nullptr && w->Active) return w;
    return nullptr;
}
}  // namespace

TEST_F(DashWindow, CoversBesideTheSerialLoadAndTwoWrapBackwardsFromTheFirst)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no test disc in this build";
    launcher_model_set_rom(&m_, launcher_test::test_disc_cue().c_str());
    ASSERT_STRNE(m_.disc_serial, "");
    TempDir base;
    const fs::path covers = base / "artwork" / m_.disc_serial;
    fs::create_directories(covers);
    host_test::write_file((covers / "front.tga").string(), solid_tga(60, 80, 200, 40, 40));
    launcher_asset_set_base((base.path().string() + "/").c_str());
    // Presses "##cover_previous" in frame 3 and reads the cache in frame 6 (the
    // loop frees the covers when it ends).
    auto press_previous = [&](int* count, unsigned* index) {
        run([&](int frame) {
            ImGuiWindow* card = game_card();
            if (frame == 3 && card != nullptr) ImGui::ActivateItemByID(card->GetID("##cover_previous"));
            if (frame == 6) *count = launcher_artwork::texture_count(), *index = launcher_artwork::current_index();
            return frame < 6;
        });
    };
    int count = 0;
    unsigned index = 99;
    press_previous(&count, &index);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(index, 0u);
    host_test::write_file((covers / "back.tga").string(), solid_tga(60, 80, 40, 40, 200));
    press_previous(&count, &index);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(index, 1u);   // from the first of two back to the second
}

TEST_F(DashWindow, TheHostsArtworkFolderIsTakenBeforeTheOneBesideTheProgram)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no test disc in this build";
    launcher_model_set_rom(&m_, launcher_test::test_disc_cue().c_str());
    ASSERT_STRNE(m_.disc_serial, "");
    TempDir base, regional;
    fs::create_directories(base / "artwork" / m_.disc_serial);
    for (const char* n : {"front.tga", "back.tga"})
        host_test::write_file((base / "artwork" / m_.disc_serial / n).string(), solid_tga(60, 80, 200, 40, 40));
    launcher_asset_set_base((base.path().string() + "/").c_str());
    const std::string host_art = (regional / "artwork").string();
    fs::create_directories(fs::path(host_art) / m_.disc_serial);
    host_test::write_file((fs::path(host_art) / m_.disc_serial / "front.tga").string(), solid_tga(60, 80, 40, 200, 40));
    m_.locked_media_artwork = host_art.c_str();
    int count = -1;
    run([&](int frame) {
        if (frame == 3) count = launcher_artwork::texture_count();
        return frame < 3;
    });
    EXPECT_EQ(count, 1);   // the host's one cover, not the two beside the program
    m_.locked_media_artwork = nullptr;
}

//---- as a new player ---------------------------------------------------------------------------------------
TEST(DashboardProduct, KeysAloneBrowseForTheDiscTypeItsPathAndPlay)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    // The install in bin/ under a work folder that is the working directory;
    // the remembered disc is a copy elsewhere, so the first-run wizard stays shut.
    TempDir work;
    const fs::path bin = work / "bin", elsewhere = work / "elsewhere";
    fs::create_directories(bin / "bios");
    fs::create_directories(bin / "testdisc");
    fs::create_directories(elsewhere);
    std::error_code ec;
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(launcher_test::build_bin() / "bios" / "openbios.bin", bin / "bios" / "openbios.bin");
    for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"}) {
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, bin / "testdisc" / n);
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, elsewhere / n);
    }
    fs::copy(launcher_test::build_bin() / "assets", bin / "assets", fs::copy_options::recursive);
    host_test::write_file((bin / "disc.cfg").string(), (elsewhere / "vandrosel-test.cue").string());

    auto shot = [&](int i) { return "shot:" + (work / ("step" + std::to_string(i) + ".png")).string(); };
    // Tab shows the cursor on PLAY, Tab reaches Settings, Tab Mods (the mod
    // runtime offers its table; the verified disc enables it), Tab the page; Return
    // enters the page (its first control: the cover, which enlarges), Down
    // reaches "Browse For Disc / SBI", Return presses it. The name field of the browser has the focus with its text
    // selected; the typed path replaces it; Tab reaches "Use selected file";
    // Backspace brings the focus to PLAY.
    const std::string script = "wait:3;" + shot(1) + ";key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;" +
                               "key:Return;wait:1;key:Down;wait:1;" +
                               shot(2) + ";key:Return;wait:2;" + shot(3) +
                               ";text:bin/testdisc/vandrosel-test.cue;wait:1;" + shot(4) + ";key:Tab;wait:1;key:Return;wait:2;" +
                               shot(5) + ";key:Backspace;wait:1;" + shot(6) + ";key:Return;wait:30";
    std::vector<std::string> args = {"--launcher"};
    fs::path program = bin / "vandrosel";
    // Without a network (only loopback), where unshare can make one.
    if (std::system("unshare -n -r true >/dev/null 2>&1") == 0) {
        args = {"-n", "-r", (bin / "vandrosel").string(), "--launcher"};
        program = "/usr/bin/unshare";
    }
    const host_test::RunResult r = host_test::run_exe(
        program, args, work.path(),
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "DOD_FORCE_USABLE_BOUNDS=1920x1080",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_SCRIPT=" + script});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    for (int i = 1; i <= 6; i++) EXPECT_TRUE(fs::exists(work / ("step" + std::to_string(i) + ".png"))) << i;
    // The dashboard, its tiles settled, shows the pictures staged beside the program.
    EXPECT_EQ(shot_check::dashboard_pictures((work / "step2.png").string()), "");
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("vandrosel: launcher closed"), std::string::npos) << r.output;
    // The disc played is the typed one: the program remembers it beside itself.
    const std::string remembered = host_test::slurp((bin / "disc.cfg").string());
    EXPECT_NE(remembered.find("testdisc/vandrosel-test.cue"), std::string::npos) << remembered;
    EXPECT_EQ(remembered.find("elsewhere"), std::string::npos) << remembered;
}

namespace {
// Pixels near colour c in the rectangle [x0, x1) x [y0, y1) of a shot; -1 when it does not load.
int near_colour(const std::string& png, const LauncherRgba& c, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    if (px == nullptr) return -1;
    const int r = static_cast<int>(c.x * 255), g = static_cast<int>(c.y * 255), b = static_cast<int>(c.z * 255);
    int n = 0;
    for (int y = y0; y < y1 && y < h; y++)
        for (int x = x0; x < x1 && x < w; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            n += std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - b) < 16;
        }
    launcher_image_free(px);
    return n;
}
}  // namespace

TEST(DashboardProduct, TheTitlesListedDiscIsOfferedVerifiedAndRefusedPicksSayWhyOnScreen)
{
    const fs::path built = launcher_test::build_bin() / "testdisc";
    if (!launcher_test::have_test_media() || !fs::exists(built / "game.toml")) GTEST_SKIP() << "no test disc in this build";
    // An install with no remembered disc and no settings: only the title's
    // configuration names the disc. The title is a copy in the work folder
    // (with the disc, program and seeds it names beside it): the launcher
    // stores choices in the title it was given when it closes.
    TempDir work;
    const fs::path bin = work / "bin", title = work / "title" / "game.toml";
    fs::create_directories(bin / "bios");
    fs::create_directories(title.parent_path());
    for (const char* n : {"game.toml", "testdisc.exe", "seeds.txt", "vandrosel-test.cue", "vandrosel-test.bin"})
        fs::copy_file(built / n, title.parent_path() / n);
    std::error_code ec;
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(launcher_test::build_bin() / "bios" / "openbios.bin", bin / "bios" / "openbios.bin");
    fs::copy(launcher_test::build_bin() / "assets", bin / "assets", fs::copy_options::recursive);
    host_test::write_file((work / "wrong.sbi").string(), "SBI\0junk");
    host_test::write_file((work / "short.bin").string(), std::string(1000, 'B'));

    auto shot = [&](const char* name) { return "shot:" + (work / name).string(); };
    // The dashboard as it opens; then the disc card's "Browse For Disc / SBI"
    // (Tab shows the cursor on PLAY, then Settings, Mods and the page; Return
    // enters it on the cover, Down reaches the button, Return presses it)
    // takes the typed SBI file through the built-in browser ("Use selected
    // file"); then Settings (Backspace to PLAY, Tab, Return), the page (Tab,
    // Return: "Window size"), five Downs, one a frame, to VSync past the
    // shader row, Down the hotkeys card, Up the system card, Return its
    // "Browse", Return the browser, which takes the typed BIOS file.
    const std::string script =
        "wait:3;" + shot("dash.png") +
        ";key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:1;key:Down;wait:1;key:Return;wait:2;"
        "text:" + (work / "wrong.sbi").string() + ";wait:1;key:Tab;wait:1;key:Return;wait:3;" + shot("sbi.png") +
        ";key:Backspace;wait:1;key:Tab;wait:1;key:Return;wait:2;key:Tab;wait:1;key:Return;wait:2;"
        "key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Up;wait:1;"
        "key:Return;wait:1;key:Return;wait:2;"
        "text:" + (work / "short.bin").string() +
        ";wait:1;key:Tab;wait:1;key:Return;wait:3;" + shot("bios.png") + ";quit";
    const host_test::RunResult r = host_test::run_exe(
        bin / "vandrosel", {"--launcher", "--game", title.string()}, work.path(),
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "DOD_FORCE_USABLE_BOUNDS=1920x1080",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_SCRIPT=" + script});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    const LauncherTheme theme = launcher_theme_for("psx");
    // The dashboard, not the first-run wizard over it: the verdict's tick in the good colour.
    EXPECT_GT(near_colour((work / "dash.png").string(), theme.ok, 24, 100, 430, 700), 20) << "no verified disc";
    // The refusals in the warning colour, under the disc buttons and under the BIOS row.
    const int warn_before = near_colour((work / "dash.png").string(), theme.warn, 24, 100, 430, 860);
    EXPECT_GT(near_colour((work / "sbi.png").string(), theme.warn, 24, 100, 430, 860), warn_before + 50);
    EXPECT_GT(near_colour((work / "bios.png").string(), theme.warn, 560, 300, 1076, 860), 50);
    EXPECT_FALSE(fs::exists(bin / "bios.cfg") && host_test::slurp((bin / "bios.cfg").string()).find("short.bin") !=
                                                     std::string::npos);
}

// A cue sheet that is no cue sheet, beside the test disc's image, picked with
// the card's Browse under the title's own game.toml: a caution naming both
// files (not the plain "Disc verified"), the sheet remembered, PLAY warning
// that the sheet's tracks are lost and playing the image, and the next start
// showing the caution again. Before it, a text file picked after the good
// disc keeps none of that disc's ticks.
TEST(DashboardProduct, AnUnusableCueSheetIsACautionKeptAndWarnedOfAtPlay)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xwininfo"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup.sh";
    launcher_test::TempInstall install;
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", install / "game.toml");
    fs::create_directories(install / "discs");
    fs::copy_file(install / "testdisc" / "vandrosel-test.bin", install / "discs" / "game.bin");
    host_test::write_file((install / "discs" / "game.cue").string(), "these are notes, not a cue sheet\n");
    host_test::write_file((install / "discs" / "notes.iso").string(), "these are notes, not a disc image\n");
    host_test::write_file((install / "disc.cfg").string(), "testdisc/vandrosel-test.cue\n");

    // The card's "Browse For Disc / SBI" (Tab shows the cursor on PLAY, then
    // Settings, Mods and the page; Return enters it on the cover, Down reaches
    // the button, Return presses it) opens the built-in browser, which takes
    // the typed path ("Use selected file").
    const auto browse = [](const std::string& path) {
        return "key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:1;key:Down;wait:1;"
               "key:Return;wait:2;text:" + path + ";wait:1;key:Tab;wait:1;key:Return;wait:3;";
    };
    const auto shot = [&](const char* name) { return "shot:" + (install / name).string() + ";"; };
    const auto run = [&](const std::string& script) {
        return install.run({"--launcher"}, launcher_test::window_env(script));
    };
    host_test::RunResult r = run("wait:3;" + shot("good.png") + browse("discs/notes.iso") + shot("text.png") + "quit");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(host_test::slurp((install / "disc.cfg").string()), "testdisc/vandrosel-test.cue\n");

    // PLAY after the sheet: start-up's warning is a message box, closed with
    // Return once it is up (found by its title), and the image plays.
    host_test::write_file(
        (install / "play.sh").string(),
        "cd \"$1\" || exit 2\n"
        "DOD_SCRIPT=\"$2\" ./vandrosel --launcher > play.log 2>&1 &\n"
        "pid=$!\n"
        "n=0\n"
        "until box=$(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Disc Image Warning\".*/\\1/p'); "
        "[ -n \"$box\" ]; do\n"
        "  kill -0 $pid 2>/dev/null || { echo 'no warning before the end'; exit 1; }\n"
        "  n=$((n + 1)); [ $n -lt 600 ] || { echo 'no warning in 5 minutes'; kill $pid; exit 1; }\n"
        "  sleep 0.5\n"
        "done\n"
        "xdotool windowfocus --sync \"$box\" key Return\n"
        "wait $pid\n"
        "echo \"play exit $?\"\n");
    const host_test::RunResult played = host_test::run_exe(
        "/bin/sh", {(install / "play.sh").string(), install.path().string(), "wait:3;" + browse("discs/game.cue") +
                                                                             shot("cue.png") + "play"},
        install.path(), launcher_test::window_env(""));
    const std::string log = host_test::slurp((install / "play.log").string());
    EXPECT_NE(played.output.find("play exit 0"), std::string::npos) << played.output << log;
    const std::string sheet = (install / "discs" / "game.cue").string(), image = (install / "discs" / "game.bin").string();
    EXPECT_NE(log.find("Disc Image Warning: The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; "
                       "falling back to \"game.bin\". CD audio tracks described by the cue will not be available.\n\n"
                       "Selected path:\n" + sheet + "\nMounted as:\n" + image + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("vandrosel runtime: execution completed"), std::string::npos) << log;
    EXPECT_EQ(host_test::slurp((install / "disc.cfg").string()), "discs/game.cue\n");   // the sheet, not its image

    // The next start opens on the remembered sheet and shows the caution again.
    r = run("wait:3;" + shot("again.png") + "quit");
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // In the game card (its column left of x 430): the verified disc's
    // headline and ticks in the good colour; none left once the text file is
    // picked; the caution's headline and words in the warning colour, at the
    // pick and at the next start.
    const LauncherTheme theme = launcher_theme_for("psx");
    const auto ok = [&](const char* name) { return near_colour((install / name).string(), theme.ok, 24, 100, 430, 640); };
    const auto warn = [&](const char* name) { return near_colour((install / name).string(), theme.warn, 24, 100, 430, 640); };
    EXPECT_GT(ok("good.png"), 300);
    EXPECT_EQ(ok("text.png"), 0) << "a tick of the disc picked before";
    for (const char* caution : {"cue.png", "again.png"}) {
        SCOPED_TRACE(caution);
        EXPECT_LT(ok(caution), ok("good.png") - 100) << "the headline of a verified disc";
        EXPECT_GT(warn(caution), warn("good.png") + 300) << "no caution";
    }
}
