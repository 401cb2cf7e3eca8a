// views_loop_test.cpp - the launcher's view loop and shell in a real window
// on a virtual X server: the smoke limit, the navigation cursor, the pad
// picture's colour key, gamepad navigation's arming, and the walker that
// reaches Settings and back with pushed keys and with a virtual gamepad.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/launcher_debug.h"
#include "startup/launcher_handoff.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"
#include "gl_test_support.h"
#include "host_test_support.h"

using host_test::ScopedEnv;
using host_test::TempDir;

namespace {

// The fixture owns a real launcher window, a model and a theme, and a test drives the loop through
// run. Tests that change info_ call launcher_model_init again, because SetUp has already
// initialised the model from the plain info_.
class ViewLoop : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function alone, so it
        // has to be tested here or the window would be opened without a working harness.
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        // The picture tests expect exactly 1100x880, so the usable desktop is set to a size that
        // holds such a window before the open asks for it.
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "views test", 1100, 880), 1);
        launcher_profile_apply(&info_, "psx");
        info_.title = "Views Test";
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        theme_ = launcher_theme_for("psx");
        // Tests with a DOD_SCRIPT call this again once they have set the variable, and once more
        // after the run, so that no script carries over into later code.
        launcher_debug_reset();
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that was skipped or failed, which is why the window is
        // tested for null below. The hook goes first, since its user pointer refers to a stack
        // object of run.
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        // The pad picture test points the asset base into its scratch folder; that folder is gone
        // by now, so the base must not outlive the test.
        launcher_asset_set_base(nullptr);
        if (p_.window != nullptr) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        GlHarness::TearDown();
    }
    // Runs the loop with a per-frame function; it ends the run by returning false.
    int run(std::function<bool(int frame)> each)
    {
        // The hook is a plain function pointer, so its lambda can't capture; the function and the
        // frame counter travel through the user pointer instead. The object lives on this stack
        // frame, which is enough because the hook is removed before run returns.
        struct Ctx {
            std::function<bool(int)> fn;
            LauncherModel*           m;
            int                      frame = 0;
        } ctx{std::move(each), &m_};
        m_.exit_action = LAUNCHER_EXIT_STAY;   // a new run, as the entry's fresh model would be
        launcher_view_loop_set_frame_hook(
            [](LauncherPlatform*, LauncherModel* m, void* user) {
                auto* c = static_cast<Ctx*>(user);
                // The counter is raised after its old value is passed on. A false return asks for
                // a close through the model, the same field that a launch sets, so the loop leaves
                // by its normal path and not by a jump out of the hook.
                if (!c->fn(c->frame++)) m->exit_action = LAUNCHER_EXIT_CLOSE;
            },
            &ctx);
        const int r = launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        return r;
    }
    LauncherPlatform        p_;
    // Tests store pointers to their own locals in here. Those that hang a mod provider on it clear
    // the whole struct before they end, as the provider dies with the test body and TearDown comes
    // later.
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Works out the ID an item gets when it is submitted directly in the shell window. Items under a
// pushed ID or in a child window hash differently and won't match. Gives 0 until the window
// exists, and callers treat 0 as no target yet.
ImGuiID shell_id(const char* label)
{
    ImGuiWindow* w = ImGui::FindWindowByName("##launcher");
    return w != nullptr ? w->GetID(label) : 0;
}

// Queues a press and its release in SDL's event queue, so the key takes the same way through the
// loop as a real one. It has no effect until the loop next reads events, which is why the walkers
// look at the result in a later frame.
void push_key(SDL_Keycode key, SDL_Scancode code)
{
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = key;
        e.key.scancode = code;
        e.key.down = down;
        e.key.windowID = 0;
        SDL_PushEvent(&e);
    }
}

// 18-byte header, then bottom-up BGR(A) rows.
std::string tga(int bpp, const std::vector<uint8_t>& pixels, int w, int h)
{
    // The header starts as zeros and only the fields that matter are filled: uncompressed true
    // colour, size, depth and the number of alpha bits. Width and height go into their low bytes
    // alone, so a picture can be at most 255 pixels on a side.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w);
    t[14] = static_cast<char>(h);
    t[16] = static_cast<char>(bpp);
    t[17] = bpp == 32 ? 8 : 0;
    t.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return t;
}

// Reads a texture back as tightly packed RGBA. It needs the launcher's GL context to be current
// and the texture to be still loaded, so it is called from inside the frame hook and not after the
// run.
std::vector<uint8_t> texture_pixels(const LauncherTexture& t)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    using BindTexture = void (*)(GLenum, GLuint);
    auto get = reinterpret_cast<GetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"));
    auto bind = reinterpret_cast<BindTexture>(SDL_GL_GetProcAddress("glBindTexture"));
    // Four bytes a pixel make each row a multiple of four, so GL's default pack alignment adds no
    // padding and this size is exact.
    std::vector<uint8_t> px(static_cast<size_t>(t.width) * t.height * 4);
    bind(GL_TEXTURE_2D, t.id);
    get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    bind(GL_TEXTURE_2D, 0);
    return px;
}

}  // namespace

TEST_F(ViewLoop, TheSmokeLimitEndsAsACloseAfterItsFrames)
{
    ScopedEnv smoke("DOD_SMOKE_FRAMES", "3");
    // With no hook in place, nothing in the test ends the loop, so a return shows that the frame
    // limit did it.
    launcher_view_loop_set_frame_hook(nullptr, nullptr);
    EXPECT_EQ(launcher_backend_run(&p_, &m_, &theme_), 2);
    EXPECT_EQ(launcher_view_loop_presents(), 3);
    // A run that ends by the limit must not leave a launch pending for the program that called the
    // launcher.
    EXPECT_EQ(s_launch_commit, nullptr);
}

TEST_F(ViewLoop, OnlyALeadingOneKeepsTheNavigationCursorVisible)
{
    // The value 1x shows that what follows the first character is ignored; a comparison with the
    // whole string would fail this case.
    for (const char* value : {"1x", "0", ""}) {
        SCOPED_TRACE(value);
        ScopedEnv nav("DOD_NAV_ALWAYS", value);
        bool hidden = true;
        int frames = 0;
        // The flag is overwritten in each frame, so the check below sees the last one, after the
        // loop has had time to apply the setting.
        run([&](int frame) {
            frames++;
            hidden = ImGui::GetCurrentContext()->NavDisableHighlight;
            return frame < 3;
        });
        // The function is called for frames 0, 1, 2 and 3 and returns false at 3, which makes four
        // calls.
        EXPECT_EQ(frames, 4);
        EXPECT_EQ(hidden, std::strcmp(value, "1x") != 0);
    }
}

TEST_F(ViewLoop, A24BitPadPictureIsKeyedFromItsCornerAndA32BitOneKeepsItsAlpha)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "assets" / "img");
    launcher_asset_set_base((dir.path().string() + "/").c_str());
    // The file must carry the name the profile asks for, or the loader would not find it; the
    // fallback name covers a profile that has none.
    const std::string pad = std::string("assets/img/") + (m_.profile->pad_image != nullptr ? m_.profile->pad_image : "pad.tga");
    const struct {
        int                  bpp;
        std::vector<uint8_t> pixels;   // two pixels of one row
        uint8_t              alpha[2];
    } cases[] = {
        {24, {10, 20, 30, 200, 100, 50}, {0, 255}},
        {32, {10, 20, 30, 128, 200, 100, 50, 255}, {128, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        // Both cases write to the same path before their run, so the second result also depends on
        // the loop loading the picture anew at each start.
        host_test::write_file(dir / pad, tga(c.bpp, c.pixels, 2, 1));
        std::vector<uint8_t> px;
        // One frame is enough: the textures are loaded before the hook is first called, and the
        // pixels are copied out while the context still exists.
        run([&](int) {
            px = texture_pixels(g_pad);
            return false;
        });
        // Two pixels of four bytes. The assertion protects the indexes below, where bytes 3 and 7
        // are the two alphas.
        ASSERT_EQ(px.size(), 8u);
        EXPECT_EQ(px[3], c.alpha[0]);
        EXPECT_EQ(px[7], c.alpha[1]);
    }
}

TEST_F(ViewLoop, TheKeyboardWalkerReachesSettingsAndBack)
{
    // Tab/arrows move the cursor one step a frame until it is on the target; Return presses it.
    int steps = 0;
    int phase = 0;   // 0 to Settings, 1 to "< Back", 2 done
    const int result = run([&](int) {
        // The phase follows the view that the model shows, not the key that was sent. A Return
        // that needs more than one frame to act therefore doesn't make the walker look for the
        // next target too early.
        if (phase == 0 && m_.view == 1) phase = 1;
        if (phase == 1 && m_.view == 0) phase = 2;
        if (phase == 2) return false;
        // A guard for a target that Tab can't reach: the run ends with the phase short of 2 and
        // the check below reports it.
        if (++steps > 64) return false;
        const ImGuiID target = shell_id(phase == 0 ? "Settings" : "< Back");
        // The cursor's place is read from ImGui before any key is chosen, so Return goes out only
        // when the target already has the cursor. Just one key is queued in a frame, which keeps
        // the cursor from running past the target.
        if (target != 0 && ImGui::GetCurrentContext()->NavId == target) push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);
        else push_key(SDLK_TAB, SDL_SCANCODE_TAB);
        return true;
    });
    // Here the close is the hook's own, made when the walk is done or given up, so the phase check
    // is the one that tells these two apart.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(phase, 2) << "the walker needed more than 64 steps";
}

TEST_F(ViewLoop, GamepadNavigationWaitsForAButtonAndThenWalksToSettingsAndBack)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = "Views Walker Pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    // The virtual pad is moved through this handle: the buttons and axes set in the hook are seen
    // by the launcher as the state of a connected gamepad.
    SDL_Joystick* joy = SDL_OpenJoystick(id);
    ASSERT_NE(joy, nullptr);

    std::vector<bool> enabled;
    int steps = 0, phase = 0, held = -1;
    bool moved_unarmed = false;
    ImGuiID first_nav = 0;
    run([&](int frame) {
        // Recorded before anything is done in the frame, so entry n shows whether navigation was
        // on after the input of the frames before n.
        enabled.push_back((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0);
        if (held >= 0) {   // a press lasts one frame
            // The release takes a frame of its own and returns at once, so a step of the walk
            // costs two frames. Without it the button would stay down and the next press would not
            // be a new one.
            SDL_SetJoystickVirtualButton(joy, held, false);
            held = -1;
            return true;
        }
        if (frame < 6) {   // a stick pushed before any button press (drift): nothing moves
            // Frames 0 and 1 set the reference and frames 2 to 5 are compared with it. The flag is
            // gathered with an or, so a move in a single frame is enough to fail even if the
            // cursor returns.
            if (frame <= 1) first_nav = ImGui::GetCurrentContext()->NavId;   // the window's first item once it shows
            else moved_unarmed |= ImGui::GetCurrentContext()->NavId != first_nav;
            // Fully to the right in frames 0 to 4 and centred in frame 5. If the stick were still
            // pushed when the first button arms navigation, it would steer the cursor against the
            // walker.
            SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, frame == 5 ? 0 : 32767);
            return true;
        }
        if (phase == 0 && m_.view == 1) phase = 1;
        if (phase == 1 && m_.view == 0) phase = 2;
        if (phase == 2 || ++steps > 64) return false;
        const ImGuiID target = shell_id(phase == 0 ? "Settings" : "< Back");
        // The first step never presses the target, even if the cursor is on it: that press is the
        // one that arms navigation, and it would be lost as an activation.
        const bool on = target != 0 && ImGui::GetCurrentContext()->NavId == target && steps > 1;
        // The chosen button is kept in held, so that the next frame knows which one to let go.
        SDL_SetJoystickVirtualButton(joy, held = on ? SDL_GAMEPAD_BUTTON_SOUTH : SDL_GAMEPAD_BUTTON_DPAD_UP, true);
        return true;
    });
    // The handle is closed before its device is detached, and both are done ahead of the
    // assertions, since a failed one would leave the test with the pad still attached.
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    // Entry 5 is the last frame before the first button press, which comes in frame 6. The size is
    // asserted first because a loop that ended early would make the indexes invalid.
    ASSERT_GE(enabled.size(), 6u);
    EXPECT_FALSE(enabled[0]);
    EXPECT_FALSE(enabled[5]);
    EXPECT_FALSE(moved_unarmed);
    EXPECT_EQ(phase, 2) << "the gamepad walker needed more than 64 steps";
}

//---- the product, as a new user starts it ------------------------------------------------------------------
#include "launcher_test_support.h"

TEST(LauncherProduct, TheLauncherOpensItsShellAndAQuitEndsWithoutPlaying)
{
    launcher_test::TempInstall install;
    const std::string shot = (install / "shell.png").string();
    // The program runs as a process of its own, so what can be checked is its exit code, its
    // output and the picture the script saved. The last step of the script is the quit that ends
    // it.
    const host_test::RunResult r = install.run(
        {"--launcher"}, {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                         "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_BOOT_TIMING=1",
                         // Under the sanitizers the program's exit leaks a few blocks of a library unloaded before
                         // the leak check (X11 and GL through SDL); this run checks the launcher's lines and picture.
                         "LSAN_OPTIONS=detect_leaks=0",
                         "DOD_SCRIPT=wait:3;shot:" + shot + ";quit"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string& out = r.output;
    EXPECT_NE(out.find("[mui] Dear ImGui 1.90.1\n"), std::string::npos) << out;
    // The flag sheet the build cut from the colour emoji font is staged beside the program and loads.
    EXPECT_NE(out.find("[mui] color emoji backend: freetype; flags: bundled sheet\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("no flag sheet"), std::string::npos) << out;
    EXPECT_NE(out.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("testdisc: done"), std::string::npos) << out;   // the game did not start
    // Each search starts where the last mark was found, so a mark that is present but printed too
    // early counts as missing. The line end in the pattern keeps a longer name with the same
    // beginning from matching.
    size_t at = 0;
    for (const char* mark : {"mui:run_window:enter", "mui:backend_run:begin", "mui:imgui_gl_ready", "mui:textures_loaded",
                             "mui:fonts_built", "mui:first_swap", "mui:action_requested", "mui:input_closed",
                             "mui:backend_closed", "mui:platform_closed"}) {
        const size_t next = out.find(std::string("  ") + mark + "\n", at);
        ASSERT_NE(next, std::string::npos) << mark << " missing or out of order\n" << out;
        at = next;
    }
    // The picture: the title in the text colour in the header's left part.
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    int bright = 0;
    // The area is 276 by 40 pixels, 11040 in all, and only the red byte is looked at. More than
    // 100 bright ones are asked for, which leaves room for differences in how the glyphs are
    // smoothed.
    for (int y = 20; y < 60; y++)
        for (int x = 24; x < 300; x++) bright += px[(static_cast<size_t>(y) * w + x) * 4] > 150;
    EXPECT_GT(bright, 100) << "no title text in the header";
    launcher_image_free(px);
}

TEST(LauncherProduct, ReturnOnTheFocusedPlayStartsTheTestDisc)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    launcher_test::TempInstall install;
    const std::string shot = (install / "play.png").string();
    // The script has no quit step. The process ends because Return started the disc and the disc
    // ran to its end, so the exit code of 0 covers the whole way from the launcher to the game.
    // DOD_NAV_ALWAYS shows the cursor from the start, which Return needs.
    const host_test::RunResult r = install.run(
        {"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "DOD_FORCE_USABLE_BOUNDS=1920x1080",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_NAV_ALWAYS=1", "DOD_SCRIPT=wait:3;shot:" + shot + ";key:Return;wait:30"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("vandrosel: launcher closed"), std::string::npos) << r.output;
}

// The in-game menu's "Return to launcher" starts the program again with
// --from-game: the footer offers QUIT GAME beside RESUME. Return on the
// focused RESUME plays; Backspace moves the focus to QUIT GAME, so Return
// then ends the program without playing (where a plain --launcher, whose
// Backspace focuses PLAY, plays).
TEST(LauncherProduct, FromTheGameTheFooterOffersResumeAndQuitGame)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    launcher_test::TempInstall install;
    // The second and third rows send the same keys and differ in the option. That the one ends and
    // the other plays shows that the option decides what Backspace focuses.
    const struct {
        const char* option;
        const char* keys;
        bool        plays;
    } cases[] = {
        {"--from-game", "key:Return;wait:30", true},
        {"--from-game", "key:Backspace;wait:2;key:Return;wait:10", false},
        {"--launcher", "key:Backspace;wait:2;key:Return;wait:30", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.keys);
        const host_test::RunResult r = install.run(
            {c.option, "--disc", "testdisc/vandrosel-test.cue"},
            {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
             "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_NAV_ALWAYS=1",
             "LSAN_OPTIONS=detect_leaks=0",   // as above: library blocks at the program's exit
             std::string("DOD_SCRIPT=wait:3;") + c.keys});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // The two outputs exclude each other: a run that plays must print the completion line and
        // not the closing one, and a run that ends must do the reverse. Checking both catches a
        // run that does neither.
        EXPECT_EQ(r.output.find("vandrosel runtime: execution completed") != std::string::npos, c.plays) << r.output;
        EXPECT_EQ(r.output.find("vandrosel: launcher closed") != std::string::npos, !c.plays) << r.output;
    }
}

//---- pictures --------------------------------------------------------------------------------------------
#include "shot_check.h"

TEST_F(ViewLoop, TheShellOverAnEmptyDashboardMatchesItsGolden)
{
    TempDir dir;
    const std::string shot = (dir / "shell.png").string();
    // The variable has to be set before the reset below, so that the run starts with this script
    // and not with the state left by SetUp.
    ScopedEnv script("DOD_SCRIPT", ("wait:2;shot:" + shot).c_str());
    launcher_debug_reset();
    std::string renderer;
    // This hook doesn't end the run; it reads the renderer's name while the context is current.
    // The name decides later whether a golden can be compared at all.
    run([&](int) {
        using GetString = const unsigned char* (*)(unsigned);
        auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
        renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
        return true;
    });
    launcher_debug_reset();
    uint32_t crc = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(shot_check::rgb_crc(shot, &crc, &w, &h));
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // Pixel rules: the background's bottom row in the theme's background colour.
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Pixel 500 of the last row: for 1100x880 that is (879 * 1100 + 500) * 4, byte 3869600.
    const uint8_t* bottom = px + (static_cast<size_t>(h - 1) * w + 500) * 4;
    // The theme holds colours from 0 to 1, so they are scaled and rounded to bytes first; a
    // difference of up to 3 is accepted for rounding in the renderer.
    EXPECT_NEAR(bottom[0], static_cast<int>(theme_.bg.x * 255 + 0.5f), 3);
    EXPECT_NEAR(bottom[1], static_cast<int>(theme_.bg.y * 255 + 0.5f), 3);
    EXPECT_NEAR(bottom[2], static_cast<int>(theme_.bg.z * 255 + 0.5f), 3);
    launcher_image_free(px);
    std::string why;
    // Not a failure: pictures differ between renderers, so elsewhere the test rests on the size
    // and pixel rules above, which have already run.
    if (!shot_check::goldens_apply(renderer, &why)) {
        std::fprintf(stderr, "golden not compared: %s\n", why.c_str());
        return;
    }
    const std::string fail = shot_check::compare("shell_empty_dashboard", crc);
    EXPECT_EQ(fail, "");
}

//---- the setup screens in the window -------------------------------------------------------------------------
#include <atomic>
#include <chrono>
#include <thread>

#include "core/launcher_model_setup.h"
#include "views/launcher_setup_views.h"

namespace {
// Both flags are shared between the job's thread and the test's, hence atomics. They outlive a
// test, so a test that uses the job clears the latch before it starts one.
std::atomic<bool> g_job_latch{false};   // the fake job returns once this is set
std::atomic<bool> g_job_returned{false};

// Stands in for the generator. It reports 40 percent once and then polls the latch every 2 ms, so
// the job stays at a known point for as long as the test wants. Whoever joins the job must set the
// latch first, or the join never returns.
int latched_job(const char*, char* out, size_t out_size, char*, size_t, LauncherJobProgressFn progress, void* user)
{
    progress(user, 0.4f, "Generating…");
    while (!g_job_latch.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::snprintf(out, out_size, "%s", "");
    // Set as the last act before the return, so a true value shows that the job went to its end
    // and was not left behind.
    g_job_returned.store(true);
    return 1;
}
}  // namespace

// Opened from the game the player left, closing the window goes back to
// playing once the mods are committed; a commit that fails ends as a close.
TEST_F(ViewLoop, ClosingInResumeModePlaysWhenTheCommitSucceeds)
{
    // Static because the commit callback is a plain function pointer, and a lambda without
    // captures can still reach static variables. They keep their values between the cases, so both
    // are set again for each.
    static int commits = 0;
    static int answer = 1;
    MorvexLauncherCModProvider provider{};
    provider.commit = [](void*, const char*) {
        commits++;
        return answer;
    };
    info_.mod_provider = &provider;
    info_.resume_mode = 1;
    const struct { int answer, result; } cases[] = {{1, LAUNCHER_EXIT_PLAY}, {0, LAUNCHER_EXIT_CLOSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The first case ends with a launch, so the model is built anew to keep the second from
        // starting with what that left behind.
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        ASSERT_TRUE(m_.resume_mode);
        commits = 0;
        answer = c.answer;
        EXPECT_EQ(run([&](int f) {
                      if (f == 2) {
                          SDL_Event e{};
                          e.type = SDL_EVENT_QUIT;
                          SDL_PushEvent(&e);
                      }
                      return f < 300;   // a guard: never hang the suite
                  }),
                  c.result);
        // One commit in both cases: the failing one must not be tried again on the way out.
        EXPECT_EQ(commits, 1);
    }
    // The provider is a local of this test, so the pointer to it is dropped before it goes out of
    // scope.
    info_ = MorvexLauncherCGameInfo{};
}

// PLAY's commit on the job thread of a provider that builds for a long
// time: the window keeps drawing, says the step the provider names and
// offers Cancel; Cancel stops the commit and the launcher stays where it
// was with the provider's word; a commit left to its end plays. A close
// during the commit stops it too and closes.
namespace {
// The commit runs on the job thread while progress and cancel are called from the window's side,
// so the fields they share are atomic. The plain step count is changed by the test between runs,
// when no commit is active.
struct SlowCommit {
    std::atomic<bool> stop{false}, running{false};
    std::atomic<int>  commits{0};
    int               steps_before_done = 1 << 30;   // polls until the commit succeeds by itself
    static int commit(void* u, const char*)
    {
        auto* s = static_cast<SlowCommit*>(u);
        s->commits++;
        // The same object serves three commits. A stop left from the one before would end the next
        // at its first poll.
        s->stop = false;
        s->running = true;
        // At most 20000 polls of at least 1 ms, so a commit that nobody stops fails after some 20
        // seconds and doesn't hang the suite. The default step count of 1 << 30 lies far beyond
        // that, which means no success without the test lowering it.
        for (int i = 0; i < 20000 && !s->stop.load(); i++) {
            if (i >= s->steps_before_done) {
                s->running = false;
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s->running = false;
        return 0;
    }
    static const char* error(void*) { return "Preparation canceled."; }
    static int progress(void* u, char* text, int cap)
    {
        // Returning 0 says that there is no step to show. The text is cut to the caller's buffer.
        if (!static_cast<SlowCommit*>(u)->running.load()) return 0;
        std::snprintf(text, static_cast<size_t>(cap), "%s", "Building the modified disc\u2026");
        return 1;
    }
    // Raises a flag and returns at once, so the window is not held up; the commit sees it at its
    // next poll and returns 0, like any failed commit.
    static void cancel(void* u) { static_cast<SlowCommit*>(u)->stop = true; }
};
}  // namespace

TEST_F(ViewLoop, PlaysCommitKeepsDrawingSaysItsStepAndCanBeCanceled)
{
    SlowCommit slow;
    MorvexLauncherCModProvider provider{};
    provider.user = &slow;
    provider.commit = SlowCommit::commit;
    provider.error = SlowCommit::error;
    // Without this the commit would not be handed to the job thread, and the frames counted below
    // could not be drawn beside it.
    provider.background_commit = 1;
    provider.commit_progress = SlowCommit::progress;
    provider.commit_cancel = SlowCommit::cancel;
    info_.mod_provider = &provider;
    launcher_model_init(&m_, nullptr, &info_, nullptr);

    // Cancel pressed on the 30th frame of the commit.
    int committing_frames = 0;
    std::string step;
    bool pressed = false;
    settings_probe_start();
    const int result = run([&](int f) {
        if (f == 2) launcher_play(&m_);
        if (launcher_commit_running()) {
            committing_frames++;
            // The probe's text is copied into a string, because the probe is started again at the
            // end of this frame.
            if (const SettingsProbeItem* it = settings_probe_find("commit_step")) step = it->text;
            const SettingsProbeItem* cancel = settings_probe_find("commit_cancel");
            // The press needs the button to be enabled in exactly the 30th frame of the commit. If
            // it is not, pressed stays false, the run goes on to frame 200 and the check names the
            // missing button.
            if (committing_frames == 30 && cancel != nullptr && cancel->enabled) {
                ImGui::ActivateItemByID(cancel->item_id);
                pressed = true;
            }
        }
        settings_probe_start();   // the next frame's items
        // After the press the loop goes on until the commit has really ended, so the checks below
        // see the provider's message and not the moment of the click.
        return f < 200 && (!pressed || launcher_commit_running());
    });
    EXPECT_TRUE(pressed) << "no Cancel on the preparation screen";
    EXPECT_GE(committing_frames, 30) << "the window did not keep drawing during the commit";
    EXPECT_EQ(step, "Building the modified disc\u2026");
    EXPECT_EQ(result, LAUNCHER_EXIT_CLOSE) << "the hook closed the launcher after the commit ended; nothing played";
    EXPECT_EQ(m_.view, 0) << "a canceled commit leaves the launcher where it was";
    EXPECT_STREQ(m_.mod_message, "Preparation canceled.");
    EXPECT_EQ(slow.commits.load(), 1);

    // Left to its end, PLAY goes on.
    slow.steps_before_done = 300;
    EXPECT_EQ(run([&](int f) {
                  if (f == 2) launcher_play(&m_);
                  return f < 2000;   // a guard: never hang the suite
              }),
              LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(slow.commits.load(), 2);

    // A closed window stops the commit and closes.
    slow.steps_before_done = 1 << 30;
    EXPECT_EQ(run([&](int f) {
                  if (f == 2) launcher_play(&m_);
                  if (f == 10) {
                      SDL_Event e{};
                      e.type = SDL_EVENT_QUIT;
                      SDL_PushEvent(&e);
                  }
                  return f < 2000;
              }),
              LAUNCHER_EXIT_CLOSE);
    EXPECT_EQ(slow.commits.load(), 3);
    // By the time run has returned, the commit must have left its loop, since slow and the
    // provider are destroyed at the end of this test.
    EXPECT_FALSE(slow.running.load());
    info_ = MorvexLauncherCGameInfo{};
}

TEST_F(ViewLoop, AQuitDuringASetupJobWaitsForItsOutcome)
{
    // The same promise is checked for two ways of ending: a quit event in frame 4 and a limit of 6
    // frames. Both fall while the job is held by the latch.
    const struct { const char* why; bool push_quit; const char* smoke; } cases[] = {
        {"a pushed quit", true, nullptr},
        {"the smoke limit", false, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        info_.setup_host_present = 1;
        info_.no_sidecar_files = 1;
        info_.generate = latched_job;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        ScopedEnv smoke("DOD_SMOKE_FRAMES", c.smoke);
        // The case before left both flags set; an open latch would let the job return at once and
        // there would be nothing to wait for.
        g_job_latch = false;
        g_job_returned = false;
        bool kept = false, closing_line = false;
        int quit_frame = -1;
        const int r = run([&](int f) {
            if (f == 2) launcher_model_start_prepare_disc(&m_, "/nonexistent/game.cue");
            if (f == 4 && m_.setup_job_running && c.push_quit) {
                SDL_Event e{};
                e.type = SDL_EVENT_QUIT;
                SDL_PushEvent(&e);
            }
            // Reaching frame 7 with the job still running already shows that the loop went on past
            // the quit or the limit.
            if (f == 7 && m_.setup_job_running) quit_frame = f;   // the quit or the limit has arrived by now
            // Ten frames later, at frame 17, the window's state is noted and only then is the job
            // let go. Reading it after the release would race with the end of the job.
            if (quit_frame >= 0 && f == quit_frame + 10) {
                kept = m_.setup_job_running;
                closing_line = launcher_setup_progress_probe()->closing_line;
                g_job_latch = true;
            }
            if (f > 900) {   // a guard: never hang the suite
                g_job_latch = true;
                return false;
            }
            return true;
        });
        // If the loop ended early, the latch was never set in the hook, and the join below would
        // wait for ever.
        g_job_latch = true;
        launcher_setup_join_for_exit(&m_);
        EXPECT_GE(quit_frame, 0) << "the job never started, or the loop ended while it ran";
        EXPECT_TRUE(kept) << "the window went away while the job ran";
        EXPECT_TRUE(closing_line);
        EXPECT_TRUE(g_job_returned.load());
        EXPECT_FALSE(m_.setup_job_running);
        EXPECT_EQ(r, LAUNCHER_EXIT_CLOSE);
        // Fewer than 900 frames means that the loop ended by the job's outcome and not through the
        // guard, which would give the same result code.
        EXPECT_LT(launcher_view_loop_presents(), 900);
    }
}

namespace {
// Must be called with the launcher's context current, so the picture tests call it from their
// frame hook. Gives an empty text when the name can't be had.
std::string gl_renderer_name()
{
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
    return r != nullptr ? reinterpret_cast<const char*>(r) : "";
}

// Compares a shot with its golden where goldens apply; an empty text when it matches or does not apply.
std::string golden_of(const std::string& name, const std::string& shot, const std::string& renderer)
{
    uint32_t crc = 0;
    int w = 0, h = 0;
    // A missing or unreadable picture is returned as text, and so fails the callers, which expect
    // an empty one. A golden that doesn't apply goes to stderr instead and passes.
    if (!shot_check::rgb_crc(shot, &crc, &w, &h)) return "no picture at " + shot;
    std::string why;
    if (!shot_check::goldens_apply(renderer, &why)) {
        std::fprintf(stderr, "golden %s not compared: %s\n", name.c_str(), why.c_str());
        return "";
    }
    return shot_check::compare(name, crc);
}

// Where a developer wants a test's picture kept (VANDROSEL_TEST_SHOT_DIR), else the scratch folder.
std::string shot_path(const TempDir& dir, const char* name)
{
    // A variable that is set but empty counts as not set; otherwise the pictures would be written
    // to the root folder.
    const char* keep = std::getenv("VANDROSEL_TEST_SHOT_DIR");
    return keep != nullptr && keep[0] != '\0' ? std::string(keep) + "/" + name : (dir / name).string();
}
}  // namespace

TEST_F(ViewLoop, TheFirstRunMediaPagePicture)
{
    info_.setup_host_present = 1;
    info_.no_sidecar_files = 1;   // no bios.cfg or disc.cfg in the working folder
    launcher_model_init(&m_, nullptr, &info_, nullptr);
    ASSERT_TRUE(m_.setup_wizard_open);
    TempDir dir;
    const std::string shot = shot_path(dir, "setup_media_page.png");
    // The shot waits out the fade of the dialog's dimmed background (timed by the frames' real length).
    ScopedEnv script("DOD_SCRIPT", ("wait:24;shot:" + shot).c_str());
    launcher_debug_reset();
    std::string renderer;
    // The script waits 24 frames before its shot and the hook closes at frame 28, so a few frames
    // are left for the shot to be taken.
    run([&](int f) {
        renderer = gl_renderer_name();
        return f < 28;
    });
    launcher_debug_reset();
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Pixel rules: the modal's dark panel covers the centre, the shell's background shows at the left edge.
    const uint8_t* centre = px + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
    const uint8_t* edge = px + (static_cast<size_t>(h / 2) * w + 20) * 4;
    EXPECT_GT(std::abs((edge[0] + edge[1] + edge[2]) - (centre[0] + centre[1] + centre[2])), 30);
    launcher_image_free(px);
    EXPECT_EQ(golden_of("setup_media_page", shot, renderer), "");
}

TEST_F(ViewLoop, TheProgressDialogAtFortyPercentPicture)
{
    info_.setup_host_present = 1;
    info_.no_sidecar_files = 1;   // no bios.cfg or disc.cfg in the working folder
    info_.generate = latched_job;   // reports 0.4, then waits for the latch
    launcher_model_init(&m_, nullptr, &info_, nullptr);
    // An earlier test may have left the latch open, and then the job would finish before the
    // dialog could be pictured.
    g_job_latch = false;
    TempDir dir;
    const std::string shot = shot_path(dir, "setup_progress_40.png");
    ScopedEnv script("DOD_SCRIPT", ("wait:24;shot:" + shot).c_str());
    launcher_debug_reset();
    std::string renderer;
    float bar_y = 0, bar_x0 = 0, bar_x1 = 0;
    ImVec4 fill{};
    run([&](int f) {
        renderer = gl_renderer_name();
        if (f == 2) launcher_model_start_prepare_disc(&m_, "/nonexistent/game.cue");
        if (f == 23) {   // the frame the script's shot reads back
            const SetupProgressProbe* p = launcher_setup_progress_probe();
            // The bar's left and right ends are taken from the dialog's own work area. Only the
            // first 14 characters of the name are compared, the length of the title, so anything
            // after it is ignored; inactive windows are passed over since ImGui keeps them in its
            // list.
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (std::strncmp(w->Name, "Setup progress", 14) == 0 && w->Active) {
                    bar_x0 = w->WorkRect.Min.x;
                    bar_x1 = w->WorkRect.Max.x;
                }
            // A few pixels below the bar's top, so that the row counted later lies inside the bar
            // and not on its edge.
            bar_y = p->bar_top + 7.0f;
            fill = ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram);
        }
        // The job is held until the shot is done, then let go, and the loop runs on until the job
        // is no longer running.
        if (f >= 28) g_job_latch = true;
        return f < 28 || m_.setup_job_running;
    });
    g_job_latch = true;
    launcher_setup_join_for_exit(&m_);
    launcher_debug_reset();
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Both ends stay 0 when the dialog was not found; stopping here keeps the share below from
    // being divided by zero.
    ASSERT_GT(bar_x1, bar_x0);
    // Pixel rule: 40 % of the bar's row is in the fill colour.
    int filled = 0;
    const int y = static_cast<int>(bar_y);
    // Counts the pixels of one row whose three channels are each within 12 of the fill colour. For
    // a bar 400 pixels wide, 160 are expected, and 148 to 172 would pass the tolerance of 0.03.
    for (int x = static_cast<int>(bar_x0); x < static_cast<int>(bar_x1); x++) {
        const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
        filled += std::abs(p[0] - static_cast<int>(fill.x * 255)) < 12 && std::abs(p[1] - static_cast<int>(fill.y * 255)) < 12 &&
                  std::abs(p[2] - static_cast<int>(fill.z * 255)) < 12;
    }
    launcher_image_free(px);
    EXPECT_NEAR(static_cast<float>(filled) / (bar_x1 - bar_x0), 0.4f, 0.03f);
    EXPECT_EQ(golden_of("setup_progress_40", shot, renderer), "");
}

TEST_F(ViewLoop, TheWizardWithTheInlineBrowserPicture)
{
    // A folder of a fixed name, so that the picture (which shows it) is the same on every machine.
    const shot_check::FixedFolder fixed("/tmp/vandrosel-setup-browser-shot");
    const std::filesystem::path& folder = fixed.path();
    std::error_code ec;
    std::filesystem::create_directories(folder / "dumps", ec);
    ASSERT_FALSE(ec) << ec.message();
    host_test::write_file(folder / "scph1001.bin", std::string(16, '\0'));
    host_test::write_file(folder / "notes.txt", "x");
    info_.setup_host_present = 1;
    info_.no_sidecar_files = 1;   // no bios.cfg or disc.cfg in the working folder
    info_.bios_supported = 1;
    launcher_model_init(&m_, nullptr, &info_, nullptr);
    // The picker drawn by the launcher itself is forced, because a system dialog would lie outside
    // the window and its picture. The force is global and is taken back after the run.
    setup_pick_force_builtin(1);
    TempDir dir;
    const std::string shot = shot_path(dir, "setup_inline_browser.png");
    ScopedEnv script("DOD_SCRIPT", ("wait:24;shot:" + shot).c_str());
    launcher_debug_reset();
    std::string renderer;
    float width = 0;
    bool listed = false;
    run([&](int f) {
        renderer = gl_renderer_name();
        // A blinking cursor would make the picture depend on the time at which the shot is taken.
        ImGui::GetIO().ConfigInputTextCursorBlink = false;   // the path field's cursor, always drawn
        if (f == 2) request_bios_picker(&m_, "Select PlayStation BIOS (SCPH1001.BIN)", true);
        // One frame after the request, so these replace the folder and selection the picker opened
        // with. The fixed folder then decides what is listed.
        if (f == 3) {
            std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", folder.c_str());
            std::snprintf(g_picker.selection, sizeof g_picker.selection, "%s", (folder / "scph1001.bin").c_str());
        }
        if (f == 20)
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
                if (std::strcmp(w->Name, "First-run setup") == 0 && w->Active)
                    width = w->Size.x;
                // ImGui builds a child window's name from its parent's name, its own and an ID, so
                // the list is looked for by a part of the name, while the wizard is matched by its
                // full one.
                listed = listed || (std::strstr(w->Name, "builtin_picker_entries") != nullptr && w->Active);
            }
        return f < 28;
    });
    setup_pick_cancel();
    setup_pick_force_builtin(0);
    launcher_debug_reset();
    // The width stays 0 when the wizard was not active in frame 20, so this check also covers a
    // wizard that never opened.
    EXPECT_FLOAT_EQ(width, 720.0f);
    EXPECT_TRUE(listed);
    EXPECT_EQ(golden_of("setup_inline_browser", shot, renderer), "");
}

//---- the first run with keys only, over a fixture setup host ---------------------------------------------------
namespace {
struct FixtureHost {
    std::string persisted_disc, persisted_bios;
    int         persists = 0;
};
// The two verify callbacks get no user pointer and the persist callback ignores its own, so the
// recorder is reached through this global. The test sets it before the model is initialised and
// clears it when the run is over.
FixtureHost* g_fixture;

// Accepts whatever it is given without opening the file. The message depends on whether a path
// came along, and the test waits for the first wording, which proves that the picked path got
// here.
int fixture_bios_verify(const char* path, MorvexLauncherCBiosVerify* out)
{
    out->usable = 1;
    std::snprintf(out->message, sizeof out->message, "%s",
                  path[0] != '\0' ? "Test BIOS accepted (512 KB)." : "Using OpenBIOS.");
    return 1;
}

int fixture_disc_verify(const char*, MorvexLauncherCDiscVerify* out)
{
    std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00000");
    std::snprintf(out->region, sizeof out->region, "%s", "NTSC-U");
    out->identified = 1;
    out->verdict = 1;
    out->track_count = 1;
    return 1;
}

int fixture_persist(void*, const char* disc, const char* bios)
{
    // Null is stored as an empty text, since a std::string must not be made from a null pointer.
    g_fixture->persisted_disc = disc != nullptr ? disc : "";
    g_fixture->persisted_bios = bios != nullptr ? bios : "";
    g_fixture->persists++;
    return 1;
}

void push_text(const char* text)
{
    // The event carries a pointer to the text and not a copy, and it is read after this function
    // has returned, so the buffer must be static. A second call before the loop has read the first
    // would overwrite it; the test makes one call for each path, frames apart. Texts beyond 511
    // bytes are cut.
    static char buf[512];
    std::snprintf(buf, sizeof buf, "%s", text);
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = buf;
    SDL_PushEvent(&e);
}

// Looks the wizard up by the start of its name and skips windows that ImGui remembers but no
// longer draws. Gives 0 while the wizard is not shown, which press_on treats as a button not
// reached yet.
ImGuiID wizard_id(const char* label)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strncmp(w->Name, "First-run setup", 15) == 0 && w->Active) return w->GetID(label);
    return 0;
}
}  // namespace

TEST_F(ViewLoop, AFirstRunWithKeysOnlyPicksTheBiosAndTheDiscAndPlays)
{
    TempDir dir;
    const std::string bios = (dir / "openbios.bin").string(), cue = (dir / "game.cue").string();
    host_test::write_file(bios, std::string(512 * 1024, '\0'));
    host_test::write_file(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // Sixteen raw sectors of 2352 bytes, matching the MODE2/2352 track in the cue sheet.
    host_test::write_file(dir / "game.bin", std::string(2352 * 16, '\0'));
    FixtureHost host;
    g_fixture = &host;
    info_.setup_host_present = 1;
    info_.no_sidecar_files = 1;   // no bios.cfg or disc.cfg in the working folder
    info_.bios_supported = 1;
    info_.bios_verify = fixture_bios_verify;
    info_.disc_verify = fixture_disc_verify;
    info_.persist_setup = fixture_persist;
    launcher_model_init(&m_, nullptr, &info_, nullptr);
    ASSERT_TRUE(m_.setup_wizard_open);
    setup_pick_force_builtin(1);

    // One step at a time: Tab until the wanted button has the cursor, then Return.
    enum Step { BIOS_BUTTON, BIOS_PATH, BIOS_ACCEPT, DISC_BUTTON, DISC_PATH, DISC_ACCEPT, CONTINUE, PLAY, DONE };
    Step step = BIOS_BUTTON;
    int tabs = 0, wait = 0;
    bool saw_bios_verdict = false, saw_setup_required = false;
    // Makes one move a call: Return and the next step if the button has the visible cursor, else a
    // Tab. The count starts again after each button found. After 40 Tabs nothing more is sent, so
    // the run idles until frame 600 and the failure names the step it stopped at.
    auto press_on = [&](ImGuiID id, Step next) {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (id != 0 && g.NavId == id && !g.NavDisableHighlight) {   // Return needs the cursor shown
            push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = next;
            tabs = 0;
            wait = 3;
        } else if (tabs < 40) {
            tabs++;
            push_key(SDLK_TAB, SDL_SCANCODE_TAB);
            wait = 1;
        }
    };
    const int r = run([&](int f) {
        if (f < 3) return true;
        // Input is pushed only when this has counted down to 0, so that what was sent before has
        // been handled. With wait at 3, three frames pass untouched and the fourth acts.
        if (wait > 0) {
            wait--;
            return true;
        }
        switch (step) {
        case BIOS_BUTTON:
            saw_setup_required = wizard_id("Browse BIOS##setup") != 0;
            press_on(wizard_id("Browse BIOS##setup"), BIOS_PATH);
            break;
        case BIOS_PATH:
            // The picker may take some frames to open. The step is left as it is and looked at
            // again in the next frame, up to the limit of 600.
            if (!(g_picker.open && g_picker.inline_in_wizard)) return f < 600;
            // The text is queued ahead of the Tab, so it reaches the name field while that still
            // has the focus.
            push_text(bios.c_str());   // replaces the name field's text, which the focus selected
            push_key(SDLK_TAB, SDL_SCANCODE_TAB);   // on to "Use selected file"
            step = BIOS_ACCEPT;
            wait = 2;
            break;
        case BIOS_ACCEPT:
            push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = DISC_BUTTON;
            wait = 4;
            break;
        case DISC_BUTTON:
            // Worked out again in each visit to this step, so the value that stays is from the
            // visit in which the disc button was pressed. Both the status text and the stored path
            // must come from the BIOS just picked.
            saw_bios_verdict = std::strcmp(m_.bios_status, "Test BIOS accepted (512 KB).") == 0 &&
                               m_.settings.bios_path == bios;
            press_on(wizard_id("Browse Disc##setup"), DISC_PATH);
            break;
        case DISC_PATH:
            if (!(g_picker.open && g_picker.inline_in_wizard)) return f < 600;
            push_text(cue.c_str());
            push_key(SDLK_TAB, SDL_SCANCODE_TAB);
            step = DISC_ACCEPT;
            wait = 2;
            break;
        case DISC_ACCEPT:
            push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = CONTINUE;
            wait = 4;
            break;
        case CONTINUE: press_on(wizard_id("Continue to launcher"), PLAY); break;
        case PLAY:
            // Continue has been pressed, but the wizard counts as finished only when the model
            // says it is closed; ending the run sooner would leave that unproved.
            if (m_.setup_wizard_open) return f < 600;
            step = DONE;
            m_.exit_action = LAUNCHER_EXIT_PLAY;   // the footer's PLAY belongs to the dashboard's screen
            break;
        case DONE: break;
        }
        return f < 600;
    });
    setup_pick_force_builtin(0);
    g_fixture = nullptr;
    EXPECT_TRUE(saw_setup_required);
    EXPECT_TRUE(saw_bios_verdict) << m_.bios_status;
    EXPECT_EQ(step, DONE) << "stopped at step " << step << " (tabs " << tabs << ")";
    EXPECT_FALSE(m_.setup_wizard_open);
    EXPECT_EQ(r, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(std::string(m_.media_path), cue);
    EXPECT_GE(host.persists, 1);
    // Saving may happen more than once on the way, so the number above is a lower bound. The
    // recorder keeps the values of the last call, and that one must have had both paths.
    EXPECT_EQ(host.persisted_disc, cue);
    EXPECT_EQ(host.persisted_bios, bios);
}
