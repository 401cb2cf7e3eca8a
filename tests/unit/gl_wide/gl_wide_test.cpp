// gl_wide_test.cpp - native-wide surfaces on llvmpipe through the backend
// table: slots and targets, views, switches, read-backs, wide clears,
// feedback copies, the backdrop stretch, projected triangles, and the wide
// surface against the software rasteriser's wide surfaces at 1x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_gl.h"
#include "psx_widescreen.h"
#include "vram_class.h"

namespace {

// The 4:3 centre is 428 - 2 * 54 = 320 columns wide. For a surface with a given base, VRAM column
// x lies at surface column x - base + kOff, so x = -40 at base 0 is column 14.
constexpr int32_t kWideW = 428, kOff = 54;

// Puts a backend into a known drawing state, so that the software and GL runs of the same stream
// start alike.
void neutral_state(const GpuRenderBackend& b)
{
    b.set_texture_filter(0);
    // This entry of the backend table may be null, so it is tested before the call.
    if (b.set_dither) b.set_dither(0);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 1);
    // The corners are inclusive: this is the whole VRAM of 1024 x 512.
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
}

// The whole surface of base as 15-bit colours (no mask bit) plus the alpha
// bytes, VRAM row 0 first.
struct WideImage {
    int32_t w = 0, h = 0;
    std::vector<uint16_t> rgb;
    std::vector<uint8_t> alpha;
    // Row-major lookup. The caller must keep x below w and y below h, which an empty image cannot
    // satisfy.
    uint16_t at(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * w + x]; }
};

// Returns an image with w = 0 when the backend has no surface for base or the dump fails, so
// callers can assert on w before indexing.
WideImage dump(const GpuRenderBackend& b, int32_t base)
{
    WideImage img;
    // Sixteen times the pixels of a 1x surface, enough for a scale of 4 in both directions.
    std::vector<uint32_t> px(static_cast<size_t>(kWideW) * 4 * 512 * 4);
    const int32_t n = b.wide_dump_full(px.data(), static_cast<int32_t>(px.size()), &img.w, &img.h, base);
    if (n <= 0) return WideImage{};
    img.rgb.resize(static_cast<size_t>(n));
    img.alpha.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        const uint32_t p = px[static_cast<size_t>(i)];
        // The dump has red in bits 16 to 23, while a 15-bit colour keeps red in its lowest five
        // bits. 0xFFF80000 thus gives r = 0xF8 >> 3 = 31 and becomes 0x001F, with 255 in alpha.
        const uint32_t r = ((p >> 16) & 0xFF) >> 3, g = ((p >> 8) & 0xFF) >> 3, bl = (p & 0xFF) >> 3;
        img.rgb[static_cast<size_t>(i)] = static_cast<uint16_t>(r | (g << 5) | (bl << 10));
        img.alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(p >> 24);
    }
    return img;
}

class GlWide : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // A skip in the base class returns only from its own SetUp, so it has to be checked again
        // before GL is touched.
        if (IsSkipped()) return;
        ASSERT_EQ(bring_up(1), 1);
        // The memset changes the VRAM array without going through the renderer, which is why the
        // coherence reset comes after it and not before.
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(0);
        gl_coherence_reset();
        neutral_state(GL_BACKEND);
        stretch_saved_ = g_ws_bd_stretch_on;
        // Most tests here expect primitives exactly where they are drawn, so the stretch is off
        // unless a test turns it on.
        g_ws_bd_stretch_on = 0;
    }
    void TearDown() override
    {
        g_ws_bd_stretch_on = stretch_saved_;
        gl_renderer_set_ws_ablate(0);
        GlHarness::TearDown();
    }
    // TearDown runs even when SetUp stops early, and then it writes this initial value back.
    int32_t stretch_saved_ = 1;
};

TEST_F(GlWide, SlotsFollowTheWidthAndTheBases)
{
    const GpuRenderBackend& b = GL_BACKEND;
    b.wide_configure(kWideW, kOff);
    ASSERT_NE(b.wide_set_target(0), nullptr);
    // The framebuffer name is kept to show that configuring the same width again does not recreate
    // the surface.
    const uint32_t first = s_wide_fbo[0];
    b.wide_configure(kWideW, kOff);
    EXPECT_EQ(s_wide_fbo[0], first) << "the same width keeps the surfaces";
    EXPECT_EQ(s_wide_base[0], 0);

    // Four bases take the slots; a fifth gets no target and allocates nothing.
    for (int32_t base : {320, 640, 768}) EXPECT_NE(b.wide_set_target(base), nullptr) << base;
    // A refused base also clears the current target instead of leaving the previous one bound to
    // receive the next draws.
    EXPECT_EQ(b.wide_set_target(100), nullptr);
    EXPECT_EQ(g_wide_cur, 0u);
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) EXPECT_NE(s_wide_base[i], 100);

    // Another width frees all four and lets the refusal line print again.
    s_wide_refused_logged = 1;
    b.wide_configure(400, 40);
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) {
        EXPECT_EQ(s_wide_fbo[i], 0u);
        EXPECT_EQ(s_wide_base[i], -1);
    }
    EXPECT_EQ(s_wide_refused_logged, 0);
    // Width 0 turns the feature off and forces the offset to 0, whatever offset is passed.
    b.wide_configure(0, 99);
    EXPECT_EQ(g_wide_w, 0);
    EXPECT_EQ(g_wide_off, 0);
    EXPECT_EQ(b.wide_set_target(0), nullptr) << "native-wide off: no surface";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlWide, RefusalPastTheGpuLimitPrintsOncePerWidth)
{
    const GpuRenderBackend& b = GL_BACKEND;
    const int32_t saved = s_gl_max_dim;
    s_gl_max_dim = 400;   // 428 columns at 1x do not fit
    b.wide_configure(kWideW, kOff);
    // One capture spans two refused calls, so comparing it with a single line proves that the
    // second call printed nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(b.wide_set_target(0), nullptr);
    EXPECT_EQ(b.wide_set_target(0), nullptr);
    const std::string once = testing::internal::GetCapturedStdout();
    // A new width arms the message again, and the text carries the new size.
    b.wide_configure(420, 50);
    testing::internal::CaptureStdout();
    EXPECT_EQ(b.wide_set_target(0), nullptr);
    const std::string again = testing::internal::GetCapturedStdout();
    // The limit is restored before the comparisons, so that it is back whatever they find.
    s_gl_max_dim = saved;
    const std::string line =
        "vandrosel: GL native-wide surface 428x512 at 1x exceeds the GPU limit 400; presenting 4:3\n";
    EXPECT_EQ(once, line);
    EXPECT_NE(again.find("420x512"), std::string::npos) << again;
}

TEST_F(GlWide, ViewsSwitchesAndCounters)
{
    const GpuRenderBackend& b = GL_BACKEND;
    b.wide_set_view(1, 12, 3, 4);
    EXPECT_EQ(view_enabled, 1);
    EXPECT_EQ(view_shift, 12);
    b.wide_set_view(0, 12, 3, 4);
    EXPECT_EQ(view_shift, 0) << "a disabled view stores zeros";
    EXPECT_EQ(view_pad_left, 0);
    EXPECT_EQ(view_pad_right, 0);

    const struct {
        int32_t in, out;
    } ablate[] = {{0, 0}, {1, 1}, {3, 3}, {7, 0}, {-1, 0}};
    // Values outside the accepted range fall back to 0 rather than being clamped: 7 gives 0, not
    // 3.
    for (const auto& c : ablate) {
        gl_renderer_set_ws_ablate(c.in);
        EXPECT_EQ(gl_renderer_get_ws_ablate(), c.out) << c.in;
    }
    gl_renderer_set_wide_fast(5);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);

    // The counter is never reset here, so the test compares against its starting value. Of the
    // three notes below, only the last has both a target and a nonzero argument.
    const uint64_t before = gl_renderer_wide_triangle_recovery_count();
    gl_renderer_note_wide_triangle_recovery(1);   // no target: not counted
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    gl_renderer_note_wide_triangle_recovery(0);
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), before + 1);
}

TEST_F(GlWide, DisplayReadBackRefusesAShortPitch)
{
    const GpuRenderBackend& b = GL_BACKEND;
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    b.draw_flat_rect(-40, 0, 20, 8, 0x001F);   // left margin only
    // Ten rows plus eight guard pixels, filled with a pattern that reveals a write by a refused
    // call or one past the last row.
    std::vector<uint32_t> out(static_cast<size_t>(kWideW) * 10 + 8, 0xDEADBEEFu);
    // The pitch is in bytes: a row needs 428 * 4 = 1712, and 1708 is refused before anything is
    // written.
    EXPECT_EQ(b.render_wide_display(out.data(), kWideW * 4 - 4, 0, 0, 10), 0) << "one pixel short of a row";
    EXPECT_EQ(b.render_wide_display(out.data(), 0, 0, 0, 10), 0);
    for (uint32_t p : out) ASSERT_EQ(p, 0xDEADBEEFu) << "nothing written";
    EXPECT_EQ(b.render_wide_display(out.data(), kWideW * 4, 0, 0, 10), kWideW * 10);
    // Column 54 - 40 + 5 = 19 is VRAM column -35, inside the rectangle. Red 31 expands to 31 << 3
    // = 0xF8 without filling the low bits.
    EXPECT_EQ(out[static_cast<size_t>(3) * kWideW + kOff - 40 + 5], 0xFFF80000u) << "red in the margin, alpha forced";
    EXPECT_EQ(out[static_cast<size_t>(kWideW) * 10], 0xDEADBEEFu) << "nothing past the last row";
    EXPECT_EQ(b.render_wide_display(out.data(), kWideW * 4, 320, 0, 10), 0) << "no slot for that base";
}

TEST_F(GlWide, ClearsOfRowsAndMargins)
{
    const GpuRenderBackend& b = GL_BACKEND;
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    EXPECT_EQ(b.wide_clear(0, 10, 0, 0x7FFF), 0) << "height 0";
    EXPECT_EQ(b.wide_clear(0, 512, 20, 0x7FFF), 0) << "below row 511";
    WideImage img = dump(b, 0);
    ASSERT_EQ(img.w, kWideW);
    for (uint16_t p : img.rgb) ASSERT_EQ(p, 0) << "nothing cleared";

    // Bit 15 of the colour does not show in the 15-bit picture; it ends up in alpha. The clear
    // covers rows 10 to 14, so row 15 must stay black.
    EXPECT_EQ(b.wide_clear(0, 10, 5, 0x801F), 1);
    img = dump(b, 0);
    EXPECT_EQ(img.at(0, 10), 0x001F);
    EXPECT_EQ(img.at(kWideW - 1, 14), 0x001F);
    EXPECT_EQ(img.alpha[static_cast<size_t>(12) * kWideW + 7], 255) << "the mask bit in alpha";
    EXPECT_EQ(img.at(0, 15), 0);

    // The last argument selects the side, and 2 is the right margin alone: columns 428 - 54 = 374
    // to 427.
    EXPECT_EQ(b.wide_clear_margins(0, 100, 10, 0x03E0, 2), 1);
    img = dump(b, 0);
    EXPECT_EQ(img.at(kWideW - 1, 105), 0x03E0) << "the right margin";
    EXPECT_EQ(img.at(kWideW - kOff, 105), 0x03E0);
    EXPECT_EQ(img.at(kWideW - kOff - 1, 105), 0) << "the centre untouched";
    EXPECT_EQ(img.at(0, 105), 0) << "the left margin untouched";

    // With offset 0 the centre takes the whole width, so a margin clear has nothing to do and
    // reports 0.
    b.wide_configure(kWideW, 0);
    EXPECT_EQ(b.wide_clear_margins(0, 200, 10, 0x7C00, 3), 0) << "no margins";
    // TearDown sets the ablation back to 0, so it does not reach the next test.
    gl_renderer_set_ws_ablate(1);
    EXPECT_EQ(b.wide_clear(0, 300, 10, 0x7C00), 0) << "ablation 1";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlWide, FeedbackCopyFromAnotherFrameBuffer)
{
    const GpuRenderBackend& b = GL_BACKEND;
    b.wide_configure(kWideW, kOff);
    // The source frame buffer at base 320: a blue band in its left margin
    // and black (0x0000) around it.
    b.wide_set_target(320);
    b.wide_clear(320, 0, 512, 0x0000);
    // VRAM columns 280 to 309 lie left of base 320, so this band exists only in the margin of the
    // wide surface, at surface columns 14 to 43.
    b.draw_flat_rect(320 - 40, 20, 30, 10, 0x7C00);
    b.wide_set_target(0);
    b.wide_clear(0, 0, 512, 0x001F);   // the target: red everywhere
    // Source and target base are equal, and a copy within one surface is refused.
    EXPECT_EQ(b.wide_feedback_rect(0, -40, 20, -40, 20, 30, 10, 128, 128, 128, 0, -1), 0) << "onto itself";
    // The copied rectangle starts five columns and five rows before the band, so it carries both
    // blue and black texels.
    EXPECT_EQ(b.wide_feedback_rect(320, 320 - 45, 15, -45, 15, 40, 20, 128, 128, 128, 0, -1), 1);
    const WideImage img = dump(b, 0);
    // x_blue is 17, inside the copied band. x_black is 10, which with row 16 lies in the black rim
    // above and to the left of it.
    const int32_t x_blue = kOff - 40 + 3, x_black = kOff - 45 + 1;
    EXPECT_EQ(img.at(x_blue, 25), 0x7C00) << "copied, modulation 128 leaves it";
    EXPECT_EQ(img.alpha[static_cast<size_t>(25) * kWideW + x_blue], 255) << "alpha 1";
    EXPECT_EQ(img.at(x_black, 16), 0x001F) << "0x0000 texels leave the target";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlWide, BackdropStretchOfAFullScreenRectangle)
{
    const GpuRenderBackend& b = GL_BACKEND;
    g_ws_bd_stretch_on = 1;
    const int32_t mode = g_ws_bd_phase_mode;
    g_ws_bd_phase_mode = 0;   // backdrops by their extent, 24 columns of tolerance
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    // A 4:3-wide backdrop of two triangles: its edges at columns 0 and 320
    // land at the wide surface's edges after the stretch by 1.3375 about
    // column 160.
    const uint64_t applied = s_bdg_applied;
    b.draw_flat_triangle(0, 0, 320, 0, 0, 4, 0x03E0);
    b.draw_flat_triangle(320, 0, 0, 4, 320, 4, 0x03E0);
    WideImage img = dump(b, 0);
    // Column 0 moves to 160 - 160 * 1.3375 = -54, which is surface column 0, and column 320 moves
    // to 374, the exclusive right edge at 428.
    EXPECT_EQ(img.at(0, 2), 0x03E0);
    EXPECT_EQ(img.at(kWideW - 1, 2), 0x03E0);
    EXPECT_EQ(img.at(5, 5), 0);
    EXPECT_GT(s_bdg_applied, applied);

    // A triangle reaching past the 4:3 area and its tolerance is no
    // backdrop: drawn unstretched.
    b.draw_flat_triangle(-30, 10, 100, 10, -30, 20, 0x7C00);
    img = dump(b, 0);
    EXPECT_EQ(img.at(kOff - 30, 12), 0x7C00);
    // If stretched, x = -30 would move to about -94 and the triangle would cover column 19, so
    // black here proves it was left alone.
    EXPECT_EQ(img.at(kOff - 35, 12), 0);

    // A rectangle over the whole 4:3 width fills the whole wide width.
    b.draw_flat_rect(0, 30, 320, 4, 0x001F);
    img = dump(b, 0);
    EXPECT_EQ(img.at(0, 31), 0x001F);
    EXPECT_EQ(img.at(kWideW - 1, 33), 0x001F);
    EXPECT_EQ(img.at(0, 34), 0);
    g_ws_bd_phase_mode = mode;
}

// Every present publishes the frame's backdrop counters and where the wide
// target stood, and the next frame counts from 0.
TEST_F(GlWide, EveryPresentPublishesAndRestartsTheBackdropCounters)
{
    const GpuRenderBackend& b = GL_BACKEND;
    g_ws_bd_stretch_on = 1;
    const int32_t mode = g_ws_bd_phase_mode;
    g_ws_bd_phase_mode = 0;
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(320);
    // Publishing also zeroes the running counters, which drops whatever earlier tests left in
    // them.
    gl_perf_present_enter();   // the counts start with this frame
    b.draw_flat_triangle(320, 0, 640, 0, 320, 4, 0x03E0);    // a backdrop: stretched
    // Its left end is 20 columns outside the area and within tolerance, but 700 is 60 past the
    // right edge at 640. It still counts as a primitive, hence 2 below.
    b.draw_flat_triangle(300, 10, 700, 10, 300, 20, 0x7C00);  // past the 4:3 area: not
    gl_renderer_sync_cpu();
    gl_perf_present_enter();
    EXPECT_EQ(g_bdg_prims, 2u);
    EXPECT_GE(g_bdg_applied, 1u);
    EXPECT_EQ(g_bdg_cur, 1);
    EXPECT_EQ(g_bdg_base, 320);
    EXPECT_EQ(g_bdg_w, kWideW);
    EXPECT_EQ(g_bdg_off, kOff);
    // Nothing is drawn between the two presents, so the second one publishes zeros.
    gl_perf_present_enter();
    EXPECT_EQ(g_bdg_prims, 0u);
    EXPECT_EQ(g_bdg_applied, 0u);
    g_ws_bd_phase_mode = mode;
}

// Projected triangles: the clip, the fan and the perspective state as the
// textured batch receives them.
TEST_F(GlWide, ProjectedTrianglesReachTheWideEdge)
{
    const GpuRenderBackend& b = GL_BACKEND;
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no wide target";
    b.wide_configure(kWideW, kOff);
    b.wide_set_target(0);
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    // This area ends at column 319, so the later check at the wide edge shows that it does not
    // limit the clip there.
    b.set_draw_area(0, 0, 319, 239);

    const double w = 2.0;
    // A vertex is x * W, y * W and W, then the texture coordinates and three colour values. The
    // third vertex has W = 0.5 and lies in front of the near plane at W = 1.
    const double near_v[3][8] = {{10 * w, 10 * w, w, 0, 0, 0.5, 0.5, 0.5},
                                 {60 * w, 10 * w, w, 50, 0, 0.5, 0.5, 0.5},
                                 {30 * 0.5, 60 * 0.5, 0.5, 20, 50, 0.5, 0.5, 0.5}};
    // The batch is emptied first so that s_tb_n counts the vertices of the next triangle alone.
    flush_batches(1);
    gl_renderer_draw_projected_triangle(near_v[0], near_v[1], near_v[2], 0x08, 0, 480, 0, -1, 1);
    // Clipping leaves four corners; a fan over them is two triangles of three vertices.
    EXPECT_EQ(s_tb_n, 6) << "cut at W = 1 into two fan triangles";
    EXPECT_GT(s_tb[0].q, 0.0f) << "perspective on: q = 1/W";
    EXPECT_EQ(s_pq_valid, 0);
    EXPECT_EQ(s_pc_valid, 0);

    flush_batches(1);
    const double right[3][8] = {{300, 50, 1, 0, 0, 0.5, 0.5, 0.5},
                                {700, 50, 1, 60, 0, 0.5, 0.5, 0.5},
                                {300, 150, 1, 0, 60, 0.5, 0.5, 0.5}};
    gl_renderer_draw_projected_triangle(right[0], right[1], right[2], 0x08, 0, 480, 0, -1, 0);
    ASSERT_GE(s_tb_n, 3);
    float xmax = -1e9f;
    for (int32_t i = 0; i < s_tb_n; i++) {
        xmax = std::fmax(xmax, s_tb[i].x);
        EXPECT_EQ(s_tb[i].q, 0.0f) << "perspective off";
    }
    // 428 - 54 + 1 = 375. The triangle itself reaches 700, so the largest x is set by the clip.
    EXPECT_FLOAT_EQ(xmax, static_cast<float>(kWideW - kOff + 1)) << "the wide edge plus one pixel, not 320";
    flush_batches(1);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The same stream through the software wide surfaces and through GL at 1x.
TEST_F(GlWide, WideSurfaceMatchesSoftware)
{
    // One lambda holds the whole stream, so both backends receive identical calls in the same
    // order.
    const auto stream = [](const GpuRenderBackend& b) {
        b.wide_configure(kWideW, kOff);
        b.wide_set_target(0);
        b.wide_clear(0, 0, 512, 0x0000);
        b.draw_flat_rect(-50, 10, 420, 30, 0x4210);             // across both margins
        b.draw_gouraud_triangle(-54, 60, 0x0000, 200, 80, 0x0000, 60, 200, 0x001F);
        b.draw_flat_triangle(250, 50, 373, 120, 290, 230, 0x7FFF);   // into the right margin
        b.set_semi_transparency(1, 1);
        b.draw_flat_rect(-30, 100, 100, 40, 0x0C63);
        b.set_semi_transparency(0, 0);
        b.draw_line(-40, 250, 360, 300, 0x03FF);
        b.wide_clear_margins(0, 400, 20, 0x7C1F, 1);
    };
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    neutral_state(SW_BACKEND);
    stream(SW_BACKEND);
    // The picture must be taken before the software surfaces are switched off with width 0 on the
    // next line.
    const WideImage sw = dump(SW_BACKEND, 0);
    SW_BACKEND.wide_configure(0, 0);

    // The VRAM is cleared again so that nothing from the software run is part of the GL starting
    // state.
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    gl_coherence_reset();
    neutral_state(GL_BACKEND);
    stream(GL_BACKEND);
    const WideImage gl = dump(GL_BACKEND, 0);
    ASSERT_EQ(sw.w, kWideW);
    // The judge gets one width and height for all the pictures, so the sizes must agree before it
    // reads them.
    ASSERT_EQ(gl.w, sw.w);
    ASSERT_EQ(gl.h, sw.h);
    const std::vector<uint16_t> zero(sw.rgb.size(), 0);
    // Only the 15-bit colours are judged; the alpha bytes of the two dumps are not compared.
    const GlSwVerdict v = vram_class_judge_image(zero.data(), sw.rgb.data(), gl.rgb.data(), sw.w, sw.h, GlSwClass::lsb);
    EXPECT_TRUE(v.ok) << v.why << " (" << v.differing << " differ)";
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
