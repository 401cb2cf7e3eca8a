// gl_present_window_test.cpp - presenting into a real X11 window (GLX on a
// virtual X server): every present that draws swaps the window exactly once
// and a skipped one not at all, and the pictures, read through the
// presenter's screenshot path (a fake screenshot request), show the VRAM
// scaled nearest into the fitted viewport at 1x and 3x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu/gpu.h"
#include "psx_diag.h"

// The window swaps the renderer reported to the present telemetry, failed or not.
static int window_swaps(void)
{
    PsxVideoSnapshot s;
    psx_video_telemetry_snapshot(&s);
    return static_cast<int>(s.presents + s.errors);
}

namespace {

std::string g_shot_path;
int g_shot_ok = -1;
int fake_shot_take(char* buf, int size, PlatFolder** folder)
{
    *folder = nullptr;
    if (g_shot_path.empty()) return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", g_shot_path.c_str());
    g_shot_path.clear();
    return 1;
}
void fake_shot_done(int ok) { g_shot_ok = ok; }

// RGB rows, top first, of a stored-block PNG; empty when it is not one.
std::vector<unsigned char> read_png(const std::string& path, uint32_t* w, uint32_t* h)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 45) return {};
    *w = static_cast<uint32_t>(d[16]) << 24 | d[17] << 16 | d[18] << 8 | d[19];
    *h = static_cast<uint32_t>(d[20]) << 24 | d[21] << 16 | d[22] << 8 | d[23];
    const size_t at = 33;
    const size_t n = static_cast<size_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
    std::vector<unsigned char> raw;
    for (size_t i = at + 8 + 2; i + 5 <= at + 8 + n;) {
        const size_t len = d[i + 1] | d[i + 2] << 8;
        raw.insert(raw.end(), d.begin() + i + 5, d.begin() + i + 5 + len);
        const bool last = (d[i] & 1) != 0;
        i += 5 + len;
        if (last) break;
    }
    std::vector<unsigned char> rgb;
    const size_t row = *w * 3 + 1;
    for (uint32_t y = 0; y < *h && (y + 1) * row <= raw.size(); y++)
        rgb.insert(rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    return rgb;
}

class GlPresentWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        static const GlPresentHostHooks hooks = {fake_shot_take, fake_shot_done, nullptr, nullptr};
        gl_renderer_set_present_host_hooks(&hooks);
        SDL_ShowWindow(window_);
        SDL_SyncWindow(window_);
    }
    void TearDown() override
    {
        gl_renderer_set_present_host_hooks(nullptr);
        GlHarness::TearDown();
    }
};

TEST_F(GlPresentWindow, EachDrawnPresentSwapsOnceAndASkipNever)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_swap_interval(0);
    const GpuRenderBackend& b = *gl_backend_get();
    const int before = window_swaps();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);   // first: drawn
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);   // unchanged: skipped
    b.fill_rect(0, 0, 16, 16, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);   // a tile changed: drawn
    gl_renderer_present_blank();                      // drawn
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);    // drawn
    uint64_t skipped = 0, swapped = 0;
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    EXPECT_EQ(window_swaps() - before, 4);
    EXPECT_EQ(swapped, 4u);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Each VRAM pixel the quad samples for a window pixel's centre: VRAM pixel
// x + R + (w - 2R) * t at scale s, with R half a surface texel.
void expect_shows_vram(const std::vector<unsigned char>& rgb, int32_t ww, int32_t wh, int32_t w, int32_t h,
                       int32_t s)
{
    const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    const double r = s > 1 ? 0.5 / s : 0.5;
    int64_t bad = 0;
    for (int32_t y = 0; y < wh; y++)
        for (int32_t x = 0; x < ww; x++) {
            const int32_t col = static_cast<int32_t>(std::floor(s * (r + (w - 2 * r) * (x + 0.5) / ww))) / s;
            const int32_t row = static_cast<int32_t>(std::floor(s * (r + (h - 2 * r) * (y + 0.5) / wh))) / s;
            const uint16_t want = vram[static_cast<size_t>(row) * 1024 + col] & 0x7FFF;
            const unsigned char* c = &rgb[(static_cast<size_t>(y) * ww + x) * 3];
            const uint16_t got = static_cast<uint16_t>((c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10);
            if (got != want && bad++ == 0) ADD_FAILURE() << "first differing pixel (" << x << ", " << y << ")";
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(GlPresentWindow, PicturesShowTheVramScaledNearest)
{
    const std::string dir = testing::TempDir() + "gl_present_window";
    std::filesystem::create_directories(dir);
    for (int32_t scale : {1, 3}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(bring_up(scale), 1);
        const GpuRenderBackend& b = *gl_backend_get();
        b.fill_rect(0, 0, 256, 192, 0x0842);
        b.fill_rect(16, 16, 64, 32, 0x001F);
        b.fill_rect(100, 40, 120, 100, 0x7C00);
        b.fill_rect(0, 180, 256, 12, 0x03E0);
        g_shot_path = dir + "/shot" + std::to_string(scale) + ".png";
        const std::string path = g_shot_path;
        g_shot_ok = -1;
        gl_renderer_present_vram(0, 0, 256, 192, 0, 1);
        ASSERT_EQ(g_shot_ok, 1);
        gl_renderer_sync_cpu();
        uint32_t w = 0, h = 0;
        const std::vector<unsigned char> rgb = read_png(path, &w, &h);
        ASSERT_EQ(w, 640u);
        ASSERT_EQ(h, 480u);
        ASSERT_EQ(rgb.size(), 640u * 480 * 3);
        expect_shows_vram(rgb, 640, 480, 256, 192, scale);
        EXPECT_EQ(gl_test_errors(), 0u);
        gl_renderer_shutdown();
    }
}

}  // namespace
