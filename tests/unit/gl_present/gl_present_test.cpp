// gl_present_test.cpp - the present stage and the present chain: the fit
// rule, the generic quad's filtering choice, the CPU-composed frame, the
// display settings and their forced presents, the skip of unchanged frames,
// and window pictures of drawn streams against the software scan-out, all
// through a frame-loop double that follows the presenter contract.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "osd/osd.h"
#include "psx_host_frame.h"

namespace {

//---- pure arithmetic -------------------------------------------------------------------------------------

TEST(PresentFit, LetterboxPillarboxAndDegenerateAspect)
{
    const struct {
        int32_t w, h, num, den;
        GlViewport want;
    } cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},   // pillarbox
        {1280, 1024, 4, 3, {0, 32, 1280, 960}},     // letterbox
        {640, 480, 4, 3, {0, 0, 640, 480}},         // exact
        {1280, 960, 0, 9, {0, 0, 1280, 960}},       // a non-positive term is 4:3
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        const GlViewport v = present_fit(c.w, c.h, c.num, c.den);
        EXPECT_EQ(v.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(v.h, c.want.h) << c.w << "x" << c.h;
    }
}

TEST(PresentFit, ShortFramesKeepTheirShareOfA240LineFrame)
{
    const GlViewport fitted{0, 0, 1280, 960};
    const GlViewport v = present_short_frame(fitted, 120);
    EXPECT_EQ(v.h, 480);
    EXPECT_EQ(v.y, 240);   // centred inside the fitted area
    EXPECT_EQ(present_short_frame(fitted, 192).h, 960);   // 192 lines and more fill it
    EXPECT_EQ(present_short_frame(GlViewport{0, 0, 4, 2}, 1).h, 1);   // never below one line
}

TEST(PresentQuad, AreaResolveOnlyWhenMinifiedAtScaleTwoOrMore)
{
    EXPECT_EQ(present_uses_area_resolve(4, 320, 240, 640, 480), 1);   // 1280 texels into 640 pixels
    EXPECT_EQ(present_uses_area_resolve(1, 320, 240, 16, 12), 0);     // never at 1x
    EXPECT_EQ(present_uses_area_resolve(2, 320, 240, 640, 480), 0);   // 1.0
    EXPECT_EQ(present_uses_area_resolve(3, 256, 192, 640, 480), 0);   // 1.2 on both axes
    EXPECT_EQ(present_uses_area_resolve(3, 256, 224, 640, 480), 1);   // 1.4 vertically
    EXPECT_EQ(present_uses_area_resolve(4, 0, 240, 640, 480), 0);
}

TEST(PresentOsd, ScaleMarginAndVolumePlacement)
{
    const struct {
        int h, n, m;
    } cases[] = {{479, 1, 8}, {480, 1, 8}, {1080, 2, 16}, {4319, 8, 64}, {4320, 8, 64}};
    for (const auto& c : cases) {
        int n = 0, m = 0;
        host_osd_scale_for(c.h, &n, &m);
        EXPECT_EQ(n, c.n) << c.h;
        EXPECT_EQ(m, c.m) << c.h;
    }
    int32_t x = 0, y = 0;
    osd_volume_place(32, 240, 2, 16, 1920, 1080, &x, &y);
    EXPECT_EQ(x, 1920 - 64 - 16);
    EXPECT_EQ(y, (1080 - 480) / 2);
    osd_volume_place(400, 240, 1, 8, 400, 200, &x, &y);   // wider than the window minus the margin, taller too
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 8);
}

//---- the GL side -----------------------------------------------------------------------------------------

constexpr int32_t kW = 1024, kH = 512;

// 15-bit colour of a window pixel read as 0xAABBGGRR.
uint16_t rgba_to_15(uint32_t px)
{
    return static_cast<uint16_t>(((px & 0xFF) >> 3) | (((px >> 8) & 0xFF) >> 3) << 5 | (((px >> 16) & 0xFF) >> 3) << 10);
}

std::vector<uint32_t> window_pixels(int32_t w, int32_t h) { return gl_test_read_rgba(0, 0, 0, w, h); }

// Each channel of a 0xAABBGGRR pixel within 2 of the wanted 0xBBGGRR.
bool near_rgb(uint32_t px, uint32_t want)
{
    for (int sh = 0; sh < 24; sh += 8) {
        const int a = static_cast<int>((px >> sh) & 0xFF), b = static_cast<int>((want >> sh) & 0xFF);
        if (a - b > 2 || b - a > 2) return false;
    }
    return true;
}

// The frame-loop double: one present per vblank exactly as the host frame
// follows the contract, then framebuffer 0 read back.
struct FrameLoop {
    SDL_Window* window = nullptr;
    std::vector<uint32_t> picture;
    int32_t ww = 0, wh = 0;

    // A display frame: blank when disabled, a CPU frame when 24-bit (pixels
    // given), else the VRAM display area.
    void vblank(const GpuDisplayInfo& d, const uint32_t* cpu_pixels = nullptr, int32_t smooth = 0)
    {
        const GlPresenterOps* ops = gl_presenter_get();
        if (d.display_disabled) {
            ops->present_blank();
        } else if (d.is_24bit) {
            ops->note_present_depth24(1);
            ops->present(cpu_pixels, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), smooth, 1, 0);
        } else {
            ops->present_vram(static_cast<int32_t>(d.x), static_cast<int32_t>(d.y), static_cast<int32_t>(d.width),
                              static_cast<int32_t>(d.height), smooth, 1);
        }
        SDL_GetWindowSizeInPixels(window, &ww, &wh);
        picture = window_pixels(ww, wh);
    }
    uint32_t at(int32_t x, int32_t y_from_top) const { return picture[static_cast<size_t>(wh - 1 - y_from_top) * ww + x]; }
};

class GlPresent : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loop_.window = window_;
        host_osd_reset();
    }
    void TearDown() override
    {
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_fmv_filter(0);
        gl_renderer_set_fmv_chroma_smoothing(0);
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_renderer_set_present_host_hooks(nullptr);
        host_osd_reset();
        GlHarness::TearDown();
    }
    // Presents of the same rectangle until the forced ones are used up.
    void settle(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        for (int i = 0; i < 12; i++) gl_renderer_present_vram(x, y, w, h, 0, 1);
        gl_renderer_present_probe_reset();
    }
    uint64_t skips_taken(void)
    {
        uint64_t skip = 0, swap = 0;
        gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
        return skip;
    }
    FrameLoop loop_;
};

// The premise of every picture test here: the offscreen window is one EGL
// pbuffer, so framebuffer 0 still holds the picture after the swap.
TEST_F(GlPresent, OffscreenWindowKeepsItsPictureAcrossTheSwap)
{
    ASSERT_EQ(bring_up(1), 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(0, 0, 640, 480);
    p_glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(SDL_GL_SwapWindow(window_));
    EXPECT_EQ(window_pixels(640, 480)[640 * 240 + 320], 0xFF0000FFu);
}

TEST_F(GlPresent, UnchangedAreaSkipsAndChangesDraw)
{
    ASSERT_EQ(bring_up(1), 1);
    const GpuRenderBackend& b = *gl_backend_get();
    b.fill_rect(0, 0, 320, 240, 0x001F);
    settle(0, 0, 320, 240);
    const uint64_t swaps = s_swaps_total;

    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);   // the same rectangle, nothing drawn
    EXPECT_EQ(skips_taken(), 1u);
    EXPECT_EQ(s_swaps_total, swaps);                   // no swap

    gl_renderer_present_vram(0, 256, 320, 240, 0, 1);   // a double-buffer flip draws
    EXPECT_EQ(skips_taken(), 0u);
    EXPECT_EQ(s_swaps_total, swaps + 1);

    b.fill_rect(0, 300, 8, 8, 0x7C00);   // one tile of the shown area written
    gl_renderer_present_vram(0, 256, 320, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 0u);
    b.fill_rect(600, 0, 8, 8, 0x7C00);   // outside it
    gl_renderer_present_vram(0, 256, 320, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 1u);

    gl_renderer_present_vram(0, 0, 0, 240, 0, 1);   // width 0: a new rectangle draws once...
    EXPECT_EQ(skips_taken(), 0u);
    gl_renderer_present_vram(0, 0, 0, 240, 0, 1);   // ...then counts as unchanged
    EXPECT_EQ(skips_taken(), 1u);

    host_osd_push("saved", 2000);   // the OSD needs frames
    gl_renderer_present_vram(0, 0, 0, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 0u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// While dynamic resolution runs, every window swap of a present is counted
// with its time in the host ledger the controllers read; otherwise none is.
TEST_F(GlPresent, SwapsCountIntoTheDynamicResolutionLedgerOnlyWhileItRuns)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_backend_get()->fill_rect(0, 0, 320, 240, 0x001F);
    settle(0, 0, 320, 240);
    GlHostLedger before{}, after{};
    gl_renderer_host_ledger(&before);
    gl_renderer_present_vram(0, 256, 320, 240, 0, 1);   // a flip: drawn and swapped
    gl_renderer_host_ledger(&after);
    EXPECT_EQ(after.swaps, before.swaps);
    s_dyn_on = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    s_dyn_on = 0;
    gl_renderer_host_ledger(&after);
    EXPECT_EQ(after.swaps, before.swaps + 1);
    EXPECT_GE(after.swap_ticks, before.swap_ticks);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresent, InvalidationForcesEightPresentsAndABlankBreaksTheRun)
{
    ASSERT_EQ(bring_up(1), 1);
    settle(0, 0, 320, 240);
    gl_renderer_invalidate_present();
    int32_t force = 0;
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &force);
    EXPECT_EQ(force, 8);
    for (int i = 0; i < 8; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 0u);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 1u);

    gl_renderer_present_blank();   // path 3 in between: the next VRAM present draws
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips_taken(), 0u);
}

// Every setting that changes the look of a still screen forces two presents.
TEST_F(GlPresent, SettingChangesForceTwoPresents)
{
    ASSERT_EQ(bring_up(1), 1);
    const uint8_t red[4] = {255, 0, 0, 255};
    const struct {
        const char* what;
        void (*apply)(const uint8_t*);
    } cases[] = {
        {"gamma", [](const uint8_t*) { gl_renderer_set_post_gamma(2.0f); }},
        {"aspect", [](const uint8_t*) { gl_renderer_set_display_aspect(16, 9); }},
        {"scanlines", [](const uint8_t*) { gl_renderer_set_scanlines(1, 0.7f); }},
        {"fmv filter", [](const uint8_t*) { gl_renderer_set_fmv_filter(2); }},
        {"chroma", [](const uint8_t*) { gl_renderer_set_fmv_chroma_smoothing(1); }},
        {"bezel", [](const uint8_t* px) { EXPECT_EQ(gl_renderer_set_bezel(px, 1, 1), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settle(0, 0, 320, 240);
        c.apply(red);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        EXPECT_EQ(skips_taken(), 0u);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        EXPECT_EQ(skips_taken(), 1u);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresent, SettingClamps)
{
    const struct {
        float in, want;
    } gammas[] = {{1.003f, 1.0f}, {0.2f, 0.5f}, {std::numeric_limits<float>::infinity(), 1.0f},
                  {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {7.0f, 3.0f}, {1.8f, 1.8f}};
    for (const auto& g : gammas) {
        gl_renderer_set_post_gamma(g.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), g.want) << g.in;
    }
    gl_renderer_set_display_aspect(0, 9);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
    gl_renderer_set_fmv_filter(3);
    gl_renderer_set_fmv_filter(7);   // ignored
    EXPECT_EQ(s_fmv_filter_cfg, 3);
    float st = 0.0f;
    gl_renderer_set_scanlines(5, 1.5f);
    EXPECT_EQ(gl_renderer_get_scanlines(&st), 1);
    EXPECT_FLOAT_EQ(st, 1.0f);
    gl_renderer_set_scanlines(1, -2.0f);
    EXPECT_EQ(gl_renderer_get_scanlines(&st), 1);
    EXPECT_FLOAT_EQ(st, 0.0f);
}

//---- CPU-composed frames -------------------------------------------------------------------------------------

TEST_F(GlPresent, CpuFrameShortFrameAndChromaCountsOnly24Bit)
{
    ASSERT_EQ(bring_up(1), 1);
    std::vector<uint32_t> px(320 * 120, 0xFF00FF00u);   // green, B G R A in memory
    gl_renderer_set_fmv_chroma_smoothing(1);
    GpuDisplayInfo d{};
    d.width = 320, d.height = 120, d.is_24bit = 1;
    const uint64_t before = gl_renderer_fmv_chroma_frames();
    loop_.vblank(d, px.data());
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before + 1);
    // 120 lines in a 480-high viewport: 240 lines high, centred.
    EXPECT_EQ(loop_.at(320, 119), 0xFF000000u);
    EXPECT_TRUE(near_rgb(loop_.at(320, 120), 0x00FF00u)) << std::hex << loop_.at(320, 120);
    EXPECT_TRUE(near_rgb(loop_.at(320, 359), 0x00FF00u)) << std::hex << loop_.at(320, 359);
    EXPECT_EQ(loop_.at(320, 360), 0xFF000000u);

    gl_renderer_note_present_depth24(0);   // a 15-bit CPU frame: no chroma smoothing
    gl_renderer_present(px.data(), 320, 120, 0, 1, 0);
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before + 1);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The stages a setting switches on reach the picture: gamma brightens a
// dark grey as pow(c, 1 / gamma), scanlines darken away from each line's centre.
TEST_F(GlPresent, GammaAndScanlinesShowOnThePicture)
{
    ASSERT_EQ(bring_up(1), 1);
    std::vector<uint32_t> px(320 * 240, 0xFF404040u);   // 64 / 255 in every channel
    gl_renderer_set_post_gamma(2.0f);
    gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
    EXPECT_TRUE(near_rgb(window_pixels(640, 480)[640 * 240 + 320], 0x808080u))   // sqrt(0.251) = 0.501
        << std::hex << window_pixels(640, 480)[640 * 240 + 320];
    gl_renderer_set_post_gamma(1.0f);
    gl_renderer_set_scanlines(1, 1.0f);
    gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
    // Two window rows per line, each a quarter line from the beam's centre:
    // 64 x (1 - (1 - sin(pi / 4))) = 45.
    const uint32_t g = (window_pixels(640, 480)[640 * 240 + 320] >> 8) & 0xFF;
    EXPECT_NEAR(static_cast<int>(g), 45, 3);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// A frame that cannot be uploaded is not drawn, but the window is still
// cleared and swapped, and its size is not remembered.
TEST_F(GlPresent, CpuFrameThatCannotBeUploadedStillSwapsBlack)
{
    ASSERT_EQ(bring_up(1), 1);
    std::vector<uint32_t> px(16 * 16, 0xFFFFFFFFu);
    gl_renderer_present(px.data(), 16, 16, 0, 1, 0);
    ASSERT_EQ(s_present_w, 16);
    const struct {
        const uint32_t* px;
        int32_t w, h;
    } bad[] = {{nullptr, 16, 16}, {px.data(), 0, 16}, {px.data(), 16, -1}, {px.data(), s_gl_max_dim + 1, 1}};
    for (const auto& c : bad) {
        const uint64_t swaps = s_swaps_total;
        gl_renderer_present(c.px, c.w, c.h, 0, 1, 0);
        EXPECT_EQ(s_swaps_total, swaps + 1) << c.w << "x" << c.h;
        EXPECT_EQ(s_present_w, 16);
        EXPECT_EQ(window_pixels(640, 480)[640 * 240 + 320], 0xFF000000u);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresent, CropWidthKeepsTheLeftPart)
{
    ASSERT_EQ(bring_up(1), 1);
    std::vector<uint32_t> px(64 * 48);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) px[y * 64 + x] = x < 32 ? 0xFFFF0000u : 0xFF0000FFu;   // red, blue
    gl_renderer_present(px.data(), 64, 48, 0, 1, 32);
    const std::vector<uint32_t> w = window_pixels(640, 480);
    EXPECT_EQ(w[640 * 240 + 100] & 0xFFFFFF, 0x0000FFu);   // red (R in the low byte)
    EXPECT_EQ(w[640 * 240 + 318] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(w[640 * 240 + 330], 0xFF000000u);           // past the cropped viewport
}

//---- window pictures against the software scan-out ------------------------------------------------------------

// The software result nearest-sampled as the generic quad samples: the
// viewport's pixel centres mapped across the rectangle inset by half a texel
// of the surface at scale s.
std::vector<uint16_t> expected_picture(const std::vector<uint16_t>& sw, int32_t x, int32_t y, int32_t w, int32_t h,
                                       GlViewport vp, int32_t s)
{
    std::vector<uint16_t> out(static_cast<size_t>(vp.w) * vp.h);
    const double r = s > 1 ? 0.5 / s : 0.5;
    for (int32_t j = 0; j < vp.h; j++) {
        const double tv = (vp.h - 1 - j + 0.5) / vp.h;
        const int32_t row = static_cast<int32_t>(std::floor(s * (y + r + (h - 2 * r) * tv))) / s;
        for (int32_t i = 0; i < vp.w; i++) {
            const double tu = (i + 0.5) / vp.w;
            const int32_t col = static_cast<int32_t>(std::floor(s * (x + r + (w - 2 * r) * tu))) / s;
            out[static_cast<size_t>(j) * vp.w + i] = sw[static_cast<size_t>(row) * kW + col] & 0x7FFF;
        }
    }
    return out;
}

// Flat shapes: at any scale their pictures differ from the 1x one only at edges.
void stream_flat(const GpuRenderBackend& b)
{
    b.fill_rect(0, 0, 320, 240, 0x0842);
    b.draw_flat_rect(20, 16, 100, 60, 0x7C1F);
    b.draw_flat_triangle(150, 20, 300, 40, 180, 200, 0x03E0);
    b.draw_line(0, 100, 319, 180, 0x7FFF);
}

// The classes of the comparator with the neighbour rule measured in native
// pixels: a window pixel may take the wanted colour of any window pixel up
// to k away (k window pixels per native pixel, rounded up), and such pixels
// may be at most k percent of the picture.
struct ScaledVerdict {
    bool    ok = false;
    int64_t differing = 0, edge = 0, broken = 0;
    std::string why;
};
ScaledVerdict judge_scaled(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got, int32_t w, int32_t h,
                           int32_t k, GlSwClass cls)
{
    ScaledVerdict v;
    auto near_lsb = [](uint16_t a, uint16_t b) {
        for (int sh = 0; sh < 15; sh += 5) {
            const int d = static_cast<int>((a >> sh) & 31) - static_cast<int>((b >> sh) & 31);
            if (d > 1 || d < -1) return false;
        }
        return true;
    };
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint16_t g = got[static_cast<size_t>(y) * w + x], e = want[static_cast<size_t>(y) * w + x];
            if (g == e) continue;
            v.differing++;
            bool neighbour = false;
            for (int32_t dy = -k; dy <= k && !neighbour; dy++)
                for (int32_t dx = -k; dx <= k && !neighbour; dx++) {
                    const int32_t nx = x + dx, ny = y + dy;
                    neighbour = nx >= 0 && ny >= 0 && nx < w && ny < h && want[static_cast<size_t>(ny) * w + nx] == g;
                }
            if (neighbour && cls != GlSwClass::exact) v.edge++;
            else if (cls == GlSwClass::lsb && near_lsb(g, e)) continue;
            else if (v.broken++ == 0)
                v.why = "(" + std::to_string(x) + ", " + std::to_string(y) + "): software " + std::to_string(e) +
                        ", window " + std::to_string(g);
        }
    v.ok = v.broken == 0 && v.edge * 100 <= static_cast<int64_t>(k) * w * h;
    return v;
}

// The window against the software result (by the comparator's classes) and
// against the renderer's own VRAM as the CPU sees it (own: exact at 1x, where
// nothing but the present lies between them; edge at a higher scale, whose
// surface holds detail the 1x copy lacks).
void check_window_picture(FrameLoop& loop, GlSwClass own, int32_t scale, int32_t w, int32_t h)
{
    const GlSwRun run = gl_vs_sw_run(stream_flat);
    GpuDisplayInfo d{};
    d.width = static_cast<uint32_t>(w), d.height = static_cast<uint32_t>(h);
    loop.vblank(d);
    const GlViewport vp = present_fit(loop.ww, loop.wh, 4, 3);
    std::vector<uint16_t> got(static_cast<size_t>(vp.w) * vp.h);
    for (int32_t j = 0; j < vp.h; j++)
        for (int32_t i = 0; i < vp.w; i++)
            got[static_cast<size_t>(j) * vp.w + i] =
                rgba_to_15(loop.picture[static_cast<size_t>(vp.y + j) * loop.ww + vp.x + i]);
    const int32_t k = (vp.w + w - 1) / w;
    const struct {
        const char* what;
        const std::vector<uint16_t>* vram;
        GlSwClass cls;
    } sides[] = {{"software", &run.sw, GlSwClass::edge}, {"own VRAM", &run.gl, own}};
    for (const auto& side : sides) {
        const ScaledVerdict v = judge_scaled(expected_picture(*side.vram, 0, 0, w, h, vp, scale), got, vp.w, vp.h, k,
                                             side.cls);
        EXPECT_TRUE(v.ok) << side.what << ": " << v.why << " (" << v.differing << " differ, " << v.edge
                          << " by a neighbour, " << v.broken << " break the class)";
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresent, WindowPictureAt1xIsTheSoftwareScanOutScaledNearest)
{
    ASSERT_EQ(bring_up(1), 1);
    check_window_picture(loop_, GlSwClass::exact, 1, 320, 240);
}

TEST_F(GlPresent, WindowPictureAt3xIsTheSoftwareScanOutScaledNearest)
{
    ASSERT_EQ(bring_up(3), 1);
    check_window_picture(loop_, GlSwClass::edge, 3, 256, 192);   // 1.2 surface texels per window pixel: no area resolve
}

// The contract, vblank by vblank: a VRAM frame, the display off, a 24-bit
// CPU frame, the VRAM frame again (drawn, though unchanged, after the CPU frame).
TEST_F(GlPresent, FrameLoopFollowsTheContract)
{
    ASSERT_EQ(bring_up(2), 1);
    gl_backend_get()->fill_rect(0, 0, 320, 240, 0x7C00);   // blue
    GpuDisplayInfo vram{};
    vram.width = 320, vram.height = 240;
    GpuDisplayInfo off = vram;
    off.display_disabled = 1;
    GpuDisplayInfo d24 = vram;
    d24.is_24bit = 1;
    std::vector<uint32_t> yellow(320 * 240, 0xFFFFFF00u);   // B 0, G 255, R 255

    const uint64_t swaps = s_swaps_total;
    loop_.vblank(vram);
    EXPECT_EQ(loop_.at(320, 240) & 0xFFFFFF, 0xF80000u);
    loop_.vblank(off);
    EXPECT_EQ(loop_.at(320, 240), 0xFF000000u);
    loop_.vblank(d24, yellow.data());
    EXPECT_EQ(loop_.at(320, 240) & 0xFFFFFF, 0x00FFFFu);
    loop_.vblank(vram);
    EXPECT_EQ(loop_.at(320, 240) & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(s_swaps_total, swaps + 4);
    loop_.vblank(vram);   // unchanged: skipped, the picture stays
    EXPECT_EQ(s_swaps_total, swaps + 4);
    EXPECT_EQ(loop_.at(320, 240) & 0xFFFFFF, 0xF80000u);

    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 2, &r), 1);
    EXPECT_EQ(r.path, GL_PRESENT_PATH_CPU);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, GL_PRESENT_PATH_VRAM);
    EXPECT_EQ(r.src_w, 320);
    EXPECT_EQ(r.vp_w, 640);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// No native-wide surface exists in this build: the wide present answers 0
// and the host falls back.
TEST_F(GlPresent, WidePresentWithoutASurfaceAnswersZero)
{
    ASSERT_EQ(bring_up(1), 1);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
}

}  // namespace
