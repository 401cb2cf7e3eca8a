// launcher_window_test.cpp - the launcher's textures, its window and the
// stand-in shell's frames and screenshots, on a real OpenGL context.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/launcher_debug.h"
#include "startup/launcher_handoff.h"
#include "gl_test_support.h"
#include "host_test_support.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using host_test::ScopedEnv;
using host_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Fixture that opens a real launcher window on top of the GL harness for each test. A test that
// wants the launcher to open its own window must first close p_ and set opened_ to false, or
// TearDown closes the same platform twice.
class LauncherWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // GTEST_SKIP and ASSERT failures in the base SetUp only return from that function, so
        // without this check the window would be opened with no usable GL set-up.
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        // Lasts only until SetUp returns. Tests that open a second window have to set the variable
        // again.
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        testing::internal::CaptureStderr();
        opened_ = launcher_platform_open(&p_, "launcher test", 1100, 880) == 1;
        // The capture ends before the assertion so that a failed open can print what the launcher
        // wrote. GoogleTest allows one stderr capture at a time, so leaving this one running would
        // also break the tests that start their own.
        err_ = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened_) << err_;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skipped or failed SetUp, hence the check that
        // there is a window to close.
        if (opened_) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        GlHarness::TearDown();
    }
    LauncherPlatform p_;
    bool             opened_ = false;
    std::string      err_;
};

// Reads level 0 of the texture back from GL as RGBA bytes, so pixel i has its alpha at 4 * i + 3.
// The launcher's context must be current. Rows are whole multiples of four bytes, so GL's default
// pack alignment adds no padding and the buffer needs exactly width * height * 4 bytes.
std::vector<uint8_t> texture_pixels(const LauncherTexture& t)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    using BindTexture = void (*)(GLenum, GLuint);
    auto get = reinterpret_cast<GetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"));
    auto bind = reinterpret_cast<BindTexture>(SDL_GL_GetProcAddress("glBindTexture"));
    std::vector<uint8_t> px(static_cast<size_t>(t.width) * t.height * 4);
    bind(GL_TEXTURE_2D, t.id);
    get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Leaves no texture bound, so the caller can free this one or load another without a leftover
    // binding.
    bind(GL_TEXTURE_2D, 0);
    return px;
}

}  // namespace

TEST_F(LauncherWindow, OpensAtTheLogicalSizeWithItsContext)
{
    EXPECT_NE(p_.window, nullptr);
    EXPECT_NE(p_.gl_context, nullptr);
    EXPECT_EQ(p_.logical_width, 1100);
    EXPECT_EQ(p_.logical_height, 880);
    // The size in pixels depends on the display's scale, so only the logical size is compared
    // exactly.
    EXPECT_GT(p_.pixel_width, 0);
    EXPECT_NE(err_.find("[launcher] SDL runtime 3."), std::string::npos) << err_;
}

TEST_F(LauncherWindow, TexturesRefuseHugeImagesAndKeyTheFirstColour)
{
    TempDir dir;
    // A header that announces 4097 x 4097 pixels: refused before anything is decoded.
    const uint8_t header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0x10, 0x01, 0, 0, 0x10, 0x01, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    host_test::write_file(dir / "huge.png", std::string(reinterpret_cast<const char*>(header), sizeof header));
    int w = 0, h = 0;
    EXPECT_EQ(launcher_image_load_rgba((dir / "huge.png").string().c_str(), &w, &h), nullptr);
    // The texture loader must refuse the same file, and signal it with id 0, a name GL never gives
    // to a texture, and a zero size.
    const LauncherTexture huge = launcher_texture_load((dir / "huge.png").string().c_str());
    EXPECT_EQ(huge.id, 0u);
    EXPECT_EQ(huge.width, 0);
    EXPECT_EQ(huge.height, 0);

    // Two pixels of the key colour and a third whose red is one higher (11 against 10), so that a
    // tolerance of 0 and one of 1 give different results.
    const uint8_t rgb[3 * 4] = {10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 30, 255};
    const std::string png = (dir / "key.png").string();
    ASSERT_NE(stbi_write_png(png.c_str(), 3, 1, 4, rgb, 12), 0);
    const struct {
        int tolerance;
        // Alpha expected for each pixel: 0 where it was keyed out. At tolerance 0 the third pixel
        // stays opaque, at 1 it goes too, and a negative tolerance such as -3 acts like 0.
        uint8_t alpha[3];
    } cases[] = {{0, {0, 0, 255}}, {-3, {0, 0, 255}}, {1, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolerance);
        LauncherTexture t = launcher_texture_load_colorkey(png.c_str(), c.tolerance);
        ASSERT_NE(t.id, 0u);
        ASSERT_EQ(t.width, 3);
        const std::vector<uint8_t> px = texture_pixels(t);
        for (int i = 0; i < 3; i++) EXPECT_EQ(px[4 * i + 3], c.alpha[i]) << i;
        launcher_texture_free(&t);
        EXPECT_EQ(t.id, 0u);
    }
    // The ordinary loader keeps the first pixel opaque: keying happens only when it is asked for.
    LauncherTexture plain = launcher_texture_load(png.c_str());
    EXPECT_EQ(texture_pixels(plain)[3], 255);
    launcher_texture_free(&plain);
}

// Cover art is a downloaded file: JPEG, PNG and WebP go through the texture
// image decoder, which refuses a JPEG whose Huffman table announces more
// codes than exist; TGA (the launcher's own pictures) still loads.
TEST_F(LauncherWindow, ImagesDecodeThroughTheCheckedDecoders)
{
    TempDir dir;
    // A JPEG built by hand, segment by segment: start of image, then a quantisation table of
    // length 0x43 = 67, which is 2 length bytes, 1 table id and the 64 ones appended next.
    std::string bad = {'\xFF', '\xD8', '\xFF', '\xDB', 0x00, 0x43, 0x00};
    bad.append(64, 1);
    // An 8 x 8 frame with one component. The explicit length is needed because the literal holds
    // zero bytes, at which a plain C string would end.
    bad += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    // The Huffman segment's length 0x7E = 126 is itself consistent: 2 length bytes, 1 table id, 16
    // counts and 107 symbols. Only the counts are wrong, 17 codes for each of the 16 code lengths,
    // so a check of the segment length alone would not catch it.
    bad += std::string("\xFF\xC4\x00\x7E\x00", 5);
    bad.append(16, 17);   // 272 codes announced
    for (int i = 0; i < 107; i++) bad.push_back(static_cast<char>(i));
    bad += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\x34\x56\x78\xFF\xD9", 16);
    // 7 + 64 + 13 + 5 + 16 + 107 + 16 bytes. A miscounted literal would make the file bad for some
    // other reason and the refusal below would prove nothing.
    ASSERT_EQ(bad.size(), 228u);
    host_test::write_file(dir / "bad.jpg", bad);
    int w = 0, h = 0;
    EXPECT_EQ(launcher_image_load_rgba((dir / "bad.jpg").string().c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_texture_load((dir / "bad.jpg").string().c_str()).id, 0u);

    std::vector<uint8_t> px(24 * 16 * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 100, px[i + 2] = 50, px[i + 3] = 255;
    const std::string jpg = (dir / "front.jpg").string(), tga = (dir / "front.tga").string();
    ASSERT_NE(stbi_write_jpg(jpg.c_str(), 24, 16, 4, px.data(), 100), 0);
    ASSERT_NE(stbi_write_tga(tga.c_str(), 24, 16, 4, px.data()), 0);
    for (const std::string& file : {jpg, tga}) {
        SCOPED_TRACE(file);
        uint8_t* got = launcher_image_load_rgba(file.c_str(), &w, &h);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 16);
        // JPEG is lossy even at quality 100, hence the tolerance. Red (200) and blue (50) are far
        // apart, so swapped channels would show, which matters for TGA as it stores blue first.
        EXPECT_NEAR(got[0], 200, 4);
        EXPECT_NEAR(got[2], 50, 4);
        launcher_image_free(got);
        LauncherTexture t = launcher_texture_load(file.c_str());
        EXPECT_EQ(t.width, 24);
        launcher_texture_free(&t);
    }
}

TEST_F(LauncherWindow, TheShellDrawsTheThemeAndTheScriptShootsIt)
{
    TempDir dir;
    const std::string missing = (dir / "no-such-folder" / "x.png").string();
    const std::string good = (dir / "l.png").string();
    // The first shot goes to a folder that does not exist, so it must fail; the second checks that
    // the script carries on after a failure.
    ScopedEnv script("DOD_SCRIPT", ("shot:" + missing + ";shot:" + good).c_str());
    launcher_debug_reset();
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    const LauncherTheme theme = launcher_theme_for("psx");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_backend_run(&p_, &m, &theme), 2);   // the script's end closes the launcher
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t failed = err.find("[dbg] shot FAILED -> " + missing + "\n");
    const size_t ok = err.find("[dbg] shot -> " + good + " (1100x880)\n");
    ASSERT_NE(failed, std::string::npos) << err;
    ASSERT_NE(ok, std::string::npos) << err;
    EXPECT_LT(failed, ok);
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(good.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // The background: the top row under the accent's 10 % glow, the band at
    // 42 % of the height, the theme's background at the bottom.
    auto at = [&](int x, int y, int c) { return static_cast<int>(px[(static_cast<size_t>(y) * w + x) * 4 + c]); };
    // Turns a theme colour from 0..1 into the nearest byte, for example 0.5 into 128.
    auto channel = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    // The accent's own alpha scales the glow: with alpha 1 the top row is 90 % background and 10 %
    // accent.
    const float glow = 0.1f * theme.accent.w;
    const float top[3] = {theme.bg.x * (1 - glow) + theme.accent.x * glow, theme.bg.y * (1 - glow) + theme.accent.y * glow,
                          theme.bg.z * (1 - glow) + theme.accent.z * glow};
    const float band[3] = {theme.bg_band.x, theme.bg_band.y, theme.bg_band.z};
    const float bottom[3] = {theme.bg.x, theme.bg.y, theme.bg.z};
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(at(600, 0, c), channel(top[c]), 3) << c;
        // Row 369 is 42 % of 880, 369.6, rounded down.
        EXPECT_NEAR(at(600, 369, c), channel(band[c]), 3) << c;
        EXPECT_NEAR(at(600, h - 1, c), channel(bottom[c]), 3) << c;
    }
    // The divider: a 2-pixel bar in the accent below the header, strong at
    // its left end and faint at its right end.
    int bar = -1;
    // Takes the first row from 40 down whose red and blue are both within 12 of nine parts accent
    // to one part background.
    for (int y = 40; y < 160 && bar < 0; y++)
        if (std::abs(at(30, y, 2) - channel(theme.accent.z * 0.9f + bottom[2] * 0.1f)) <= 12 &&
            std::abs(at(30, y, 0) - channel(theme.accent.x * 0.9f + bottom[0] * 0.1f)) <= 12)
            bar = y;
    // Must stop the test here, since bar is a row index below and -1 would read before the
    // picture.
    ASSERT_GE(bar, 0) << "no divider in column 30";
    EXPECT_LT(at(1070, bar, 2), at(30, bar, 2));
    launcher_image_free(px);
    launcher_debug_reset();
}

//---- captures through the real entry ----------------------------------------------------------------------------
namespace {

// The scripted pad events name joystick instance 42: attach virtual pads,
// each with its own product id, until SDL hands out that id.
SDL_JoystickID attach_pad_42(void)
{
    for (uint16_t product = 0x4200; product < 0x4200 + 64; product++) {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.vendor_id = 0x1234;
        d.product_id = product;
        d.name = "Launcher Capture Pad";
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
        // Instance ids only go up and are not reused, so once one above 42 appears, 42 can no
        // longer come. That id, or 0 when attaching failed, goes back to the caller, whose
        // assertion then fails.
        if (id == 42 || id == 0 || id > 42) return id;
        SDL_DetachVirtualJoystick(id);
    }
    return 0;
}

}  // namespace

TEST_F(LauncherWindow, ScriptedPadInputReachesTheControllersBindings)
{
    // The launcher's entry point opens its own window, so the fixture's is closed first.
    launcher_platform_close(&p_);
    opened_ = false;
    // SDL counts the users of a subsystem. Holding it here keeps the virtual pad attached, with
    // the same id, while the launcher opens and closes once per case.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    const SDL_JoystickID id = attach_pad_42();
    ASSERT_EQ(id, 42u) << "SDL handed out another instance id";
    // 32 hex digits and the terminating zero.
    char guid[33];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), guid, sizeof guid);
    TempDir dir;
    const std::string kb = (dir / "keybinds.ini").string(), cfg = (dir / "config.ini").string();
    // Button 0 is SDL's south button, written as "a". Axis 1 is the left stick's vertical, and
    // -25000 is about three quarters of the way up, hence "lefty-". Button 11 is the D-pad's up,
    // which this capture must not take.
    const struct {
        const char* script;
        const char* line;   // null: nothing may be written
    } cases[] = {
        {"cappad:6;padbutton:0;wait:1;quit", "cross     = a\n"},
        {"cappad:16;padaxis:1,-25000;wait:1;quit", "ls_up     = lefty-\n"},
        {"cappad:6;padbutton:11;wait:1;quit", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::error_code ec;
        // Each case starts without bindings, or the section written by an earlier one would break
        // the case that expects none. The error code keeps a missing file from throwing.
        fs::remove(dir / "input.ini", ec);
        MorvexLauncherCGameInfo info{};
        launcher_profile_apply(&info, "psx");
        info.config_path = cfg.c_str();
        info.keybinds_path = kb.c_str();
        MorvexLauncherCSettings settings{};
        settings.player_source[0] = 2;
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ScopedEnv script("DOD_SCRIPT", c.script);
        launcher_debug_reset();
        char out[1024];
        testing::internal::CaptureStderr();
        EXPECT_EQ(morvex_launcher_run_window("t", &settings, &info, nullptr, nullptr, out, sizeof out), MORVEX_LAUNCHER_CLOSED);
        // The text is not needed, but the capture has to end before the next case starts another.
        testing::internal::GetCapturedStderr();
        const std::string text = host_test::slurp(dir / "input.ini");
        const size_t section = text.find(std::string("[mapping.") + guid + "]\n");
        if (c.line == nullptr) {
            EXPECT_EQ(text.find("cross     = dpup"), std::string::npos) << text;
            EXPECT_EQ(section, std::string::npos) << text;
        } else {
            ASSERT_NE(section, std::string::npos) << text;
            // The search starts at this pad's section, so the same line under an earlier heading
            // does not count.
            EXPECT_NE(text.find(c.line, section), std::string::npos) << text;
        }
    }
    // Only after the last case, as every script addresses the pad by its id.
    SDL_DetachVirtualJoystick(id);
    launcher_debug_reset();
}

TEST_F(LauncherWindow, N64KeyCapturesAreFieldsOfInputCfg)
{
    launcher_platform_close(&p_);
    opened_ = false;
    TempDir dir;
    const std::string cfg = (dir / "input.cfg").string(), settings_file = (dir / "config.ini").string();
    MorvexLauncherCGameInfo info{};
    info.platform_name = "NINTENDO 64";
    info.config_path = settings_file.c_str();
    // For this platform the captured keys are expected in the file named here, input.cfg itself.
    info.keybinds_path = cfg.c_str();
    MorvexLauncherCSettings settings{};
    settings.player_source[0] = 1;
    ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
    // Captures K for the first field, then presses Backspace during the second capture, which
    // clears the field instead of binding that key.
    ScopedEnv script("DOD_SCRIPT", "capbtn:0;key:K;wait:1;capbtn:1;key:Backspace;wait:1;quit");
    launcher_debug_reset();
    char out[1024];
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvex_launcher_run_window("t", &settings, &info, nullptr, nullptr, out, sizeof out), MORVEX_LAUNCHER_CLOSED);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = host_test::slurp(cfg);
    // 14 is SDL's scancode for K. One search for both lines also checks that they are adjacent and
    // in this order.
    EXPECT_NE(text.find("kb.A.0=key:14\nkb.B.0=none\n"), std::string::npos) << text << err;
    launcher_debug_reset();
}
