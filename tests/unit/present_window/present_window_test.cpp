// The SDL software presenter on a real X11 window (a virtual X server):
// screenshots, the full-screen switch, the slow-present rule and the staging
// buffer at a scale larger than it was made for.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_render.h"
#include "psx_devices.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_paths.h"
#include "video/psx_window_icon.h"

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

namespace fs = std::filesystem;

namespace {

// Moves only when the clock below is read, so two readings in a row are 300 ms apart however fast
// the machine is.
double s_fake_ms;
double fake_present_clock(void)
{
    s_fake_ms += 300.0;   // every present measures 300 ms
    return s_fake_ms;
}

// Gives each test its own window on top of the program's global state. A global that a test
// changes and SetUp does not set again has to be put back by the test itself.
class PresentWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hint has to come before the video subsystem starts, since SDL picks its driver then.
        // After a skip the test body is left out but TearDown still runs, so it also has to cope
        // with there being no window.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) GTEST_SKIP() << "no X display (run under Xvfb): " << SDL_GetError();
        sdl_window = SDL_CreateWindow("present test", 640, 480, 0);
        ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
        SDL_SyncWindow(sdl_window);
        g_headless = false;
        g_video_scale = 1;
        g_video_aa = false;   // nearest: the picture is an exact 2x of VRAM
        g_swap_interval = 0;
        gpu_init();
        gpu_write_gp1(0x08000001);   // 320 x 240, NTSC, 15-bit
        gpu_write_gp1(0x05000000);   // display start (0, 0)
        gpu_write_gp1(0x03000000);   // display on
        uint16_t* vram = gpu_get_vram();
        // Red steps every 8 columns, green every 8 rows, and the lowest blue bit changes in blocks
        // of 16, so a shifted picture or swapped axes show up. At x = 16, y = 8 the value is 2 |
        // 32 | 1024 = 0x0422.
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x)
                vram[y * 1024 + x] = static_cast<uint16_t>(((x / 8) & 31) | (((y / 8) & 31) << 5) | ((x ^ y) & 16) << 6);
        present_session_reset();
        dir_ = testing::TempDir() + "present_window";
        fs::create_directories(dir_);
    }
    // The fake clock is taken out so that it does not time later tests, and the presenter goes
    // before the video subsystem it draws through. Clearing the full-screen state keeps this
    // window's saved geometry from reaching the next one.
    void TearDown() override
    {
        host_present_set_timing(nullptr);
        host_presenter_destroy();
        s_window_fullscreen = PsxWindowFullscreen{};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::string dir_;
};

TEST_F(PresentWindow, ScreenshotOfAKnownPatternEqualsTheExpectedPicture)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_GT(info.width, 0u);
    ASSERT_GT(info.height, 0u);
    const std::string path = dir_ + "/shot.png";
    fs::remove(path);
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(host_sw_present_frame(), 1);   // the picture is drawn; the shot comes at the next present
    ASSERT_EQ(host_sw_present_frame(), 1);
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1u);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Only the picture's own rectangle is compared; whatever surrounds it in the window is not
    // checked.
    const HostRect d = host_sw_destination(g_logical_w, 1, true, info.height);
    int wrong = 0;
    for (int y = d.y; y < d.y + d.h; ++y)
        for (int x = d.x; x < d.x + d.w; ++x) {
            // Maps each window pixel back to its source pixel, rounding down: with 320 pixels
            // spread over 640, columns 0 and 1 both give 0 and column 639 gives 319.
            const uint32_t want = gpu_display_pixel_argb(&info, static_cast<uint32_t>((x - d.x) * info.width / d.w),
                                                         static_cast<uint32_t>((y - d.y) * info.height / d.h));
            const unsigned char* p = px + (y * w + x) * 3;
            if (p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF)) ++wrong;
        }
    stbi_image_free(px);
    EXPECT_EQ(wrong, 0);
}

TEST_F(PresentWindow, TwoRequestsBeforeAPresentWriteOnlyTheSecond)
{
    const std::string first = dir_ + "/first.png", second = dir_ + "/second.png";
    // Files left by an earlier run would spoil both checks: an old first.png would fail the test,
    // and an old second.png would pass it without a write.
    fs::remove(first);
    fs::remove(second);
    ASSERT_EQ(present_shot_request(first.c_str()), 1);
    ASSERT_EQ(present_shot_request(second.c_str()), 1);
    host_sw_present_frame();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(present_shot_request(""), 0);
    // TearDown does not clear this flag. A failed EXPECT carries on, so the reset below is reached
    // either way.
    g_vk_active = true;
    EXPECT_EQ(present_shot_request(first.c_str()), 0);   // refused while Vulkan presents
    g_vk_active = false;
}

TEST_F(PresentWindow, BorderlessThenWindowedRestoresTheGeometry)
{
    SDL_SetWindowSize(sdl_window, 800, 600);
    SDL_SetWindowPosition(sdl_window, 40, 30);
    SDL_SyncWindow(sdl_window);
    // The geometry is read back instead of assumed, since a window manager may grant something
    // other than what was asked for.
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    SDL_GetWindowPosition(sdl_window, &x0, &y0);
    SDL_GetWindowSize(sdl_window, &w0, &h0);
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 1), 0);
    EXPECT_EQ(s_window_fullscreen.mode, 1);
    SDL_Rect b{};
    ASSERT_TRUE(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(sdl_window), &b));
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, b.w);
    EXPECT_EQ(h, b.h);
    EXPECT_NE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS, 0u);
    // The repeat also guards the saved geometry: if it were stored again here, it would be the
    // full-screen one, and the size and position checks after the return to windowed mode would
    // fail.
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 1), 0);   // already there
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 3), -1);  // no such mode
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 0), 0);
    SDL_SyncWindow(sdl_window);
    int x1 = 0, y1 = 0;
    SDL_GetWindowPosition(sdl_window, &x1, &y1);
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_TRUE(SDL_CursorVisible());
}

TEST_F(PresentWindow, ThreeSlowPresentsTurnVsyncOffTwoDoNot)
{
    g_present_vsync_disabled = false;
    g_present_slow_count = 0;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    host_present_set_timing(fake_present_clock);
    host_sw_present_frame();
    host_sw_present_frame();
    EXPECT_FALSE(g_present_vsync_disabled);
    host_sw_present_frame();
    EXPECT_TRUE(g_present_vsync_disabled);
    // Starts at a value the test does not expect, so the 0 below must have been written by the
    // call.
    int vsync = -5;
    ASSERT_TRUE(SDL_GetRenderVSync(sdl_renderer, &vsync));
    EXPECT_EQ(vsync, 0);
    g_present_vsync_disabled = false;
    g_present_slow_count = 0;
}

// The staging buffer is made for 4x; a scale of 8 (left by a fallback or a
// live change) must compose within it. Under AddressSanitizer a write past
// the buffer fails the test.
TEST_F(PresentWindow, StagingAtScaleEightWritesNothingPastTheBuffer)
{
    g_video_scale = 4;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    const uint64_t cap = sdl_pixel_buf_capacity;
    // 16 is 4 x 4, for a picture of up to 640 x 576: 5,898,240 in all. At scale 8 a 640 x 480
    // picture would need 64 x 307,200 = 19,660,800, while at 4 it needs 4,915,200 and fits.
    EXPECT_EQ(cap, 16u * 640 * 576);
    g_video_scale = 8;
    gr_set_scale(8);
    gpu_write_gp1(0x08000007);   // 640 x 480 interlaced: the largest picture
    EXPECT_EQ(host_sw_present_frame(), 1);
    EXPECT_EQ(host_sw_present_frame(), 1);
    EXPECT_LE(16ull * 640 * 480, sdl_pixel_buf_capacity);
    // SetUp sets g_video_scale again but does not call gr_set_scale, so the scale of 8 is undone
    // here.
    gr_set_scale(1);
    g_video_scale = 1;
}

TEST_F(PresentWindow, IconIsSetFromAPngAndAZeroByteFileKeepsTheDefault)
{
    // The icon is placed beside the running test binary, which is why it is removed again at the
    // end.
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path icon = exe_dir / "vandrosel.png";
    psx_window_icon_reset();
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "assets" / "vandrosel.png", icon,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(psx_apply_window_icon(sdl_window, nullptr), 1);
    psx_window_icon_reset();
    { FILE* f = std::fopen(icon.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_EQ(psx_apply_window_icon(sdl_window, nullptr), 0);
    fs::remove(icon);
    psx_window_icon_reset();
}

}  // namespace
