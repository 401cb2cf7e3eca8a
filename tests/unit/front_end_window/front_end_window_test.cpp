// front_end_window_test.cpp - the machine bring-up's front end on a real X11
// window with OpenGL: the title's post effects and a plug-in's bezel reach
// the renderer's context when it comes up, with their start lines, and the
// bezel fills the border the picture leaves (screenshots through the
// program's screenshot path).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/vram_png.h"
#include "host_test_support.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"
#include "startup/machine.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

using namespace host_test;

namespace {

// Runs the machine bring-up against a real X11 window with OpenGL and checks both the renderer's
// state and the pixels it presents. Settings and bezel are stored first, because the front end
// hands them to the renderer while opening. A grey picture is then drawn through GPU port writes
// and captured twice with shoot, with and without the bezel. The test works on global host state,
// so it resets that state at the start and the end.
const fs::path kBios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";

// A width of 0 means that no screenshot was obtained, so callers must check it before using at.
struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // Packs a pixel as 0xRRGGBB, with row 0 at the top. Coordinates are not checked against w and
    // h.
    uint32_t at(int x, int y) const
    {
        const unsigned char* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};

// The next present's picture, written by the program's screenshot path.
Shot shoot(const fs::path& path)
{
    Shot s;
    // An old file of the same name must not be mistaken for the new picture.
    fs::remove(path);
    if (present_shot_request(path.c_str()) != 1) return s;
    // Read before presenting. Only a changed number together with an ok result shows that this
    // request was carried out.
    const uint32_t seq = present_shot_seq();
    host_sw_present_frame();
    host_sw_present_frame();
    if (present_shot_seq() == seq || present_shot_ok() != 1) return s;
    int n = 0;
    // Asking for 3 channels fixes the layout at w * h * 3 bytes, whatever the file itself stores.
    unsigned char* px = stbi_load(path.c_str(), &s.w, &s.h, &n, 3);
    if (px == nullptr) return s;
    s.rgb.assign(px, px + static_cast<size_t>(s.w) * s.h * 3);
    stbi_image_free(px);
    return s;
}

}  // namespace

TEST(FrontEndWindow, TheOpenGlContextGetsThePostEffectsAndTheBezel)
{
    if (!fs::exists(kBios)) GTEST_SKIP() << "no test BIOS in this build";
    TempDir dir;
    // SDL reads the driver choice when it initialises, so this must come before the front end
    // opens.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    reset_host();
    host_machine_reset();
    HostSettings& h = g_host_settings;
    h.renderer = 1;
    h.window_width = 640;
    h.bloom = 1.25f;
    h.antialiasing_mode = 2;
    // This file does not exist. Opening must still continue and only print that it was not loaded.
    h.post_shader = dir / "nosuch.pfx";
    // Opaque red in ARGB, which reads back as 0xFF0000 from the screenshot.
    const std::vector<uint32_t> red(16 * 16, 0xFFFF0000u);
    char err[256];
    ASSERT_TRUE(vram_png_write_argb((dir / "bezel.png").c_str(), red.data(), 16, 16, 64, err, sizeof err)) << err;
    ASSERT_EQ(psx_mod_set_bezel_artwork((dir / "bezel.png").c_str()), 1);

    Args args{"vandrosel"};
    HostLaunchRequest req = request_for(args);
    req.bios_path = kBios.string();
    testing::internal::CaptureStdout();
    ASSERT_EQ(host_machine_build(req), HOST_STAGE_CONTINUE);
    ASSERT_EQ(host_front_end_open(req), HOST_STAGE_CONTINUE);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(g_gl_active) << out;
    EXPECT_NE(out.find("vandrosel: bezel artwork 16x16 from " + (dir / "bezel.png").string() + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("nosuch.pfx' not loaded: cannot open '"), std::string::npos) << out;
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.25f);
    EXPECT_EQ(gl_renderer_post_aa(), 2);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);

    // A grey 320 x 240 picture in a window wider than 4:3: borders left and right.
    gpu_write_gp1(0x08000001);   // 320 x 240, NTSC, 15-bit
    // Shows VRAM from (0, 0), and the next write turns the display on.
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    gpu_write_gp0(0x02808080);   // fill (0, 0) 320 x 240
    gpu_write_gp0(0x00000000);
    // Height 0x00F0 = 240 in the upper half, width 0x0140 = 320 in the lower.
    gpu_write_gp0(0x00F00140);
    SDL_SetWindowSize(sdl_window, 800, 480);
    SDL_SyncWindow(sdl_window);
    const Shot with = shoot(dir / "with_bezel.png");
    ASSERT_GT(with.w, 0);
    // Checks the 5:3 shape instead of 800 x 480, so a scaled screenshot passes too. At 800 x 480
    // the 4:3 picture is 640 wide and leaves 80 pixels on each side; the sample at w / 40 = 20
    // lies well inside the left border.
    ASSERT_EQ(with.w * 3, with.h * 5) << with.w << "x" << with.h;
    EXPECT_EQ(with.at(with.w / 40, with.h / 2), 0xFF0000u) << "the bezel fills the left border";
    gl_renderer_set_bezel(nullptr, 0, 0);
    const Shot without = shoot(dir / "without_bezel.png");
    ASSERT_EQ(without.w, with.w);
    EXPECT_EQ(without.at(without.w / 40, without.h / 2), 0x000000u);
    EXPECT_EQ(with.at(with.w / 2, with.h / 2), without.at(without.w / 2, without.h / 2)) << "the picture itself";
    // The renderer is shut down while its window still exists, and the pointer is cleared after
    // the window is destroyed.
    gl_renderer_shutdown();
    g_gl_active = false;
    host_presenter_destroy();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    reset_host();
}
