// views_netplay_xvfb_test.cpp - the netplay screens in a real window on a
// virtual X server over the scripted netplay host (fake_netplay.h): the
// pictures of the mode page and of a four-seat lobby in its two-column
// layout; and the product, which offers no netplay, traced for the sockets
// it makes.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "fake_netplay.h"
#include "gl_test_support.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "shot_check.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"
#include "views/morvex_moderation.h"

using host_test::ScopedEnv;
using host_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Pixels of a rectangle brighter than the background in any channel (above 140).
int lit(const uint8_t* px, int w, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            n += p[0] > 140 || p[1] > 140 || p[2] > 140;
        }
    return n;
}

// Where the dashboard's footer puts "NETPLAY" (170 x 46, left of PLAY).
constexpr int kNetplayX0 = 1100 - 24 - 210 - 12 - 170 + 4, kNetplayY0 = 796;   // inside it, clear of PLAY's glow

class NetplayWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "netplay test", 1100, 880), 1);
        info_.title = "Views Test";
        info_.netplay_supported = 1;
        info_.netplay_callbacks = &fake_.cb;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        std::snprintf(m_.settings.netplay_name, sizeof m_.settings.netplay_name, "Ana");
        m_.np_name_prompted = true;
        theme_ = launcher_theme_for("psx");
        launcher_debug_reset();
        launcher_asset_set_base((launcher_test::build_bin().string() + "/").c_str());
        np_pages_set_base(dir_.path().c_str());
        np_pages_reset();
        np_lobby_reset();
        morvex_moderation_load(dir_.path().c_str());
    }
    void TearDown() override
    {
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        launcher_debug_reset();
        launcher_asset_set_base(nullptr);
        np_pages_set_base(nullptr);
        np_pages_reset();
        // The flags and emoji met here leave the process's sprites as they
        // were: the next window's font atlas would pack them too and its
        // text would land on other texels than its golden's.
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
        if (p_.window != nullptr) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        GlHarness::TearDown();
    }
    // Runs the loop until a shot was written to path; returns the GL renderer's name.
    std::string shoot(const std::string& path, int wait_frames = 3)
    {
        ScopedEnv script("DOD_SCRIPT", ("wait:" + std::to_string(wait_frames) + ";shot:" + path).c_str());
        launcher_debug_reset();
        std::string renderer;
        struct Ctx {
            std::string* renderer;
        } ctx{&renderer};
        m_.exit_action = LAUNCHER_EXIT_STAY;
        launcher_view_loop_set_frame_hook(
            [](LauncherPlatform*, LauncherModel*, void* user) {
                ImGui::GetIO().ConfigInputTextCursorBlink = false;
                ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
                using GetString = const unsigned char* (*)(unsigned);
                auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
                const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
                *static_cast<Ctx*>(user)->renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
            },
            &ctx);
        launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        launcher_debug_reset();
        return renderer;
    }
    void golden(const std::string& name, const std::string& shot, const std::string& renderer)
    {
        uint32_t crc = 0;
        int w = 0, h = 0;
        ASSERT_TRUE(shot_check::rgb_crc(shot, &crc, &w, &h));
        EXPECT_EQ(w, 1100);
        EXPECT_EQ(h, 880);
        std::string why;
        if (!shot_check::goldens_apply(renderer, &why)) {
            std::fprintf(stderr, "golden not compared: %s\n", why.c_str());
            return;
        }
        EXPECT_EQ(shot_check::compare(name, crc), "");
    }
    // Where a developer wants a test's picture kept (VANDROSEL_TEST_SHOT_DIR), else the scratch folder.
    std::string shot_path(const char* name) const
    {
        const char* keep = std::getenv("VANDROSEL_TEST_SHOT_DIR");
        return keep != nullptr && keep[0] != '\0' ? std::string(keep) + "/" + name : (dir_ / name).string();
    }
    views_test::FakeNetplay fake_;
    LauncherPlatform        p_;
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
    TempDir                 dir_;
};

}  // namespace

//---- pictures --------------------------------------------------------------------------------------------
TEST_F(NetplayWindow, TheModePagePicture)
{
    m_.view = 8;
    const std::string shot = shot_path("netplay_mode.png");
    const std::string renderer = shoot(shot);
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Pixel rules: two cards side by side, each a filled face with its title in its upper left;
    // the footer offers neither PLAY's neighbour "NETPLAY" nor PLAY on this page.
    for (float left : {0.0f, 444.0f}) {
        const int x = 8 + static_cast<int>(left) + 30, y0 = 150, y1 = 420;
        EXPECT_GT(lit(px, w, x, y0, x + 300, y1), 150) << "no text in the card at " << left;
    }
    EXPECT_EQ(lit(px, w, 900, 800, 1090, 870), 0) << "something is drawn where PLAY would be";
    launcher_image_free(px);
    golden("netplay_mode_page", shot, renderer);
}

TEST_F(NetplayWindow, AFourSeatLobbyInTwoColumnsPicture)
{
    fake_.in_lobby = 1;
    fake_.is_host = 1;
    fake_.room_max = 4;
    auto a = views_test::member(0, "Ana", 1, 1, 1, -1);
    auto b = views_test::member(1, "Bea", 0, 0, 1, 48);
    auto c = views_test::member(2, "Cid", 0, 0, 0, 95);
    std::snprintf(a.country, sizeof a.country, "PT");
    fake_.members = {a, b, c};
    MorvexLauncherCNetplayChatLine line{};
    std::snprintf(line.sender, sizeof line.sender, "Bea");
    std::snprintf(line.text, sizeof line.text, "ready when you are");
    line.sequence = 1;
    fake_.chat = {line};
    m_.np_lan_room = true;
    std::snprintf(m_.np_room_address, sizeof m_.np_room_address, "10.0.0.5:7777");
    m_.media_loaded = true;   // a game to play: no "Game ROM needed" over the picture
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "1 MB");
    m_.view = 7;
    const std::string shot = shot_path("netplay_lobby.png");
    const std::string renderer = shoot(shot);
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Pixel rules: the seats on the left, the chat column on the right (the two-column layout),
    // and the red "Leave Lobby" at the footer's left.
    EXPECT_GT(lit(px, w, 20, 120, 600, 400), 400) << "no seat rows";
    EXPECT_GT(lit(px, w, 720, 110, 1080, 200), 40) << "no chat column beside the seats";
    int red = 0;
    for (int y = 800; y < 870; y++)
        for (int x = 8; x < 160; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            red += p[0] > 150 && p[1] < 90 && p[2] < 100;
        }
    EXPECT_GT(red, 1000) << "no Leave Lobby button";
    launcher_image_free(px);
    golden("netplay_lobby_four_seats", shot, renderer);
    EXPECT_GE(fake_.count("pump"), 1);
}

TEST_F(NetplayWindow, WithTheHostsTableTheDashboardOffersNetplay)
{
    m_.view = 0;
    const std::string shot = shot_path("netplay_dashboard.png");
    shoot(shot);
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_GT(lit(px, w, kNetplayX0, kNetplayY0, kNetplayX0 + 160, kNetplayY0 + 46), 50) << "no NETPLAY button";
    launcher_image_free(px);
}

//---- the product ----------------------------------------------------------------------------------------------
TEST(NetplayProduct, TheLauncherMakesNoInternetSocket)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is one of the test tools (scripts/setup.sh)";
    launcher_test::TempInstall install;
    const std::string trace = (install / "sockets.txt").string();
    const std::string shot = (install / "dash.png").string();
    // The dashboard with the test disc, then PLAY: the whole launcher run and the game after it.
    const host_test::RunResult r = host_test::run_exe(
        "/usr/bin/strace",
        {"-f", "-qq", "-e", "trace=socket", "-o", trace, install.program().string(), "--launcher", "--disc",
         "testdisc/vandrosel-test.cue"},
        install.path(),
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "DOD_FORCE_USABLE_BOUNDS=1920x1080",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_NAV_ALWAYS=1", "DOD_SCRIPT=wait:3;shot:" + shot + ";key:Return;wait:30"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << r.output;
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(lit(px, w, kNetplayX0, kNetplayY0, kNetplayX0 + 160, kNetplayY0 + 46), 0) << "the footer offers netplay";
    launcher_image_free(px);
    const std::string calls = host_test::slurp(trace);
    EXPECT_NE(calls.find("socket("), std::string::npos) << "strace recorded nothing: " << calls;   // X11's own socket
    EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;   // also catches AF_INET6
}
