// gl_vram_ops_test.cpp - transfers, fills and copies through the OpenGL
// backend table on llvmpipe: against the software rasteriser through the
// comparator at 1x, 2x and 4x, the wrap of fills and copies with their
// events and present tiles, the copy's fallback without scratch, the 24-bit
// display policy and the render-pass write guard over the real pass policy
// and journal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_devices.h"
#include "psx_passes.h"

namespace {

constexpr size_t kWords = 1024 * 512;

std::vector<uint16_t> random_vram(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(kWords);
    for (uint16_t& w : v) w = static_cast<uint16_t>(rng());
    return v;
}

std::vector<uint16_t> pattern(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    for (uint16_t& p : v) p = static_cast<uint16_t>(rng());
    return v;
}

class GlVsSwScaled : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlVsSwScaled, TransferFillCopyStreamsAreExact)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    for (const VramStream* sp : vram_stream_group("vram")) {
        const VramStream& s = *sp;
        const GlSwRun run = gl_vs_sw_run(s.run, vram_stream_start(s.start));
        const std::string name = std::string("gl_vram_") + s.name + "_" + std::to_string(GetParam()) + "x";
        EXPECT_TRUE(gl_vs_sw_check(run, s.cls, name.c_str()));
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlVsSwScaled, ::testing::Values(1, 2, 4));

class GlVramOps : public GlHarness {
protected:
    void TearDown() override
    {
        s_pass_active = 0;
        s_pass_leaks = 0;
        s_pj_cpu.count = 0;
        gpu_write_gp1(0x08000001);   // back to a 15-bit display
        GlHarness::TearDown();
    }
};

GlCohEvent event_at(uint64_t n)
{
    GlCohEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(n, &e), 1);
    return e;
}

TEST_F(GlVramOps, FillWrapsIntoFourSegmentsEachMarked)
{
    ASSERT_EQ(bring_up(1), 1);
    flush_uploads_if_any();
    std::memset(s_present_dirty, 0, sizeof s_present_dirty);
    const uint64_t first = gl_renderer_coh_total();
    GL_BACKEND.fill_rect(1000, 500, 64, 64, 0x1234);
    ASSERT_EQ(gl_renderer_coh_total() - first, 4u);
    const int16_t want[4][4] = {{1000, 500, 1023, 511}, {0, 500, 39, 511}, {1000, 0, 1023, 51}, {0, 0, 39, 51}};
    for (int i = 0; i < 4; i++) {
        const GlCohEvent e = event_at(first + i);
        EXPECT_EQ(e.kind, GL_COH_FILL);
        EXPECT_EQ(e.x0, want[i][0]);
        EXPECT_EQ(e.y0, want[i][1]);
        EXPECT_EQ(e.x1, want[i][2]);
        EXPECT_EQ(e.y1, want[i][3]);
    }
    s_raster_ok = 1;
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 1, 1), 1);   // tile (0, 0), from a wrapped segment
    EXPECT_EQ(gl_renderer_present_rect_dirty(512, 256, 16, 16), 0);
    EXPECT_EQ(GL_BACKEND.vram_read(5, 5), 0x1234);
    EXPECT_EQ(GL_BACKEND.vram_read(1010, 505), 0x1234);
}

TEST_F(GlVramOps, WhiteFillPacksWhiteInEitherColourBasis)
{
    ASSERT_EQ(bring_up(1), 1);
    for (int32_t accurate : {0, 1}) {
        gl_renderer_set_accurate_blending(accurate);
        flush_uploads_if_any();
        GL_BACKEND.fill_rect(0, 0, 8, 8, 0x7FFF);
        const uint32_t texel = gl_test_read_rgba(s_hr_fbo, 3, 3, 1, 1)[0];
        EXPECT_EQ(texel, accurate ? 0x00F8F8F8u : 0x00FFFFFFu);
        EXPECT_EQ(GL_BACKEND.vram_read(3, 3), 0x7FFF) << "accurate " << accurate;
        GL_BACKEND.fill_rect(0, 0, 8, 8, 0);
        EXPECT_EQ(GL_BACKEND.vram_read(3, 3), 0);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Copying down onto itself by one row: the whole source is staged first
// (the software rasteriser goes row by row and repeats the first row).
TEST_F(GlVramOps, DownwardOverlappingCopyGivesTheUnsmearedSource)
{
    ASSERT_EQ(bring_up(2), 1);
    const uint16_t col[4] = {0x0001, 0x0002, 0x0003, 0x0004};
    for (int32_t y = 0; y < 4; y++) GL_BACKEND.vram_write(0, y, col[y]);
    GL_BACKEND.copy_rect(0, 0, 0, 1, 1, 3);
    const uint16_t want[4] = {0x0001, 0x0001, 0x0002, 0x0003};
    for (int32_t y = 0; y < 4; y++) EXPECT_EQ(GL_BACKEND.vram_read(0, y), want[y]) << "row " << y;
}

// Without room for the source in the scratch the copy still happens: on the
// CPU copy, then uploaded to the GPU copies.
TEST_F(GlVramOps, CopyWithoutScratchStillCopies)
{
    ASSERT_EQ(bring_up(2), 1);
    const int32_t max_dim = s_gl_max_dim, sw = s_scratch_w, sh = s_scratch_h;
    s_gl_max_dim = 16;
    s_scratch_w = s_scratch_h = 0;
    testing::internal::CaptureStdout();
    const GlSwRun run = gl_vs_sw_run(
        [](const GpuRenderBackend& b) {
            b.copy_rect(10, 10, 300, 200, 64, 64);
            b.copy_rect(1000, 0, 0, 0, 100, 10);
        },
        random_vram(5));
    const std::string out = testing::internal::GetCapturedStdout();
    s_gl_max_dim = max_dim;
    s_scratch_w = sw;
    s_scratch_h = sh;
    EXPECT_NE(out.find("copy/stencil scratch"), std::string::npos) << out;
    EXPECT_TRUE(gl_vs_sw_check(run, GlSwClass::exact, "gl_vram_copy_no_scratch"));
}

// A 320 x 240 24-bit display at (0, 0): its band is 480 x 240.
void show_24bit_display(void)
{
    gpu_write_gp1(0x05000000);                              // display start (0, 0)
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);    // 320 pixels
    gpu_write_gp1(0x07000000 | (0x100u << 10) | 0x010u);    // 240 lines
    gpu_write_gp1(0x08000011);                              // 320 wide, 24-bit
    ASSERT_EQ(gpu_display_is_depth24(), 1);
}

TEST_F(GlVramOps, TwentyFourBitDisplayKeepsFramesOnTheCpu)
{
    ASSERT_EQ(bring_up(1), 1);
    show_24bit_display();
    const std::vector<uint16_t> frame = pattern(480, 240, 3), small = pattern(64, 64, 4), strip = pattern(24, 240, 5);
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, frame.data());   // enters the 24-bit state, then skipped
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(s_d24_skip_fb.set, 1);
    GL_BACKEND.vram_transfer_in(600, 300, 64, 64, small.data());
    ASSERT_EQ(s_up_nrects, 1);
    GL_BACKEND.vram_transfer_in(0, 0, 24, 240, strip.data());
    EXPECT_EQ(s_up_nrects, 2);
}

// Whatever was queued before the 24-bit display and the last frame shown on
// it end in both copies.
TEST_F(GlVramOps, LeavingTwentyFourBitDisplayKeepsItsLastFrame)
{
    ASSERT_EQ(bring_up(2), 1);
    const std::vector<uint16_t> before = pattern(64, 64, 8);
    GL_BACKEND.vram_transfer_in(600, 300, 64, 64, before.data());   // queued while 15-bit
    show_24bit_display();
    const std::vector<uint16_t> f1 = pattern(480, 240, 1), f2 = pattern(480, 240, 2);
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, f1.data());
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, f2.data());
    gpu_write_gp1(0x08000001);   // 15-bit again
    std::vector<uint16_t> after(480 * 240);
    GL_BACKEND.vram_transfer_out(0, 0, 480, 240, after.data());   // the policy leaves the 24-bit state
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(after, f2);
    // The GPU copy: everything packed and read back.
    flush_uploads_if_any();
    uint16_t* vram = gpu_get_vram();
    std::vector<uint16_t> cpu(vram, vram + kWords);
    std::memset(vram, 0, kWords * 2);
    mark_gpu_write(0, 0, 1023, 511);
    ensure_cpu();
    EXPECT_EQ(std::memcmp(vram, cpu.data(), kWords * 2), 0);
    for (int32_t y = 0; y < 64; y++)
        ASSERT_EQ(std::memcmp(vram + (300 + y) * 1024 + 600, before.data() + y * 64, 128), 0) << "row " << y;
    for (int32_t y = 0; y < 240; y++)
        ASSERT_EQ(std::memcmp(vram + y * 1024, f2.data() + y * 480, 960), 0) << "row " << y;
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlVramOps, PassGuardJournalsAllowsAndRefuses)
{
    ASSERT_EQ(bring_up(1), 1);
    flush_uploads_if_any();
    s_pass_active = 1;
    s_pass_x = 0;
    s_pass_y = 0;
    s_pass_w = 320;
    s_pass_h = 240;
    s_pass_leaks = 0;
    s_pj_cpu.count = 0;
    const uint64_t journaled = s_pj_total;

    // Outside the pass rectangle with the journal empty: journal first, then write.
    GL_BACKEND.fill_rect(512, 0, 16, 16, 0x0011);
    EXPECT_EQ(s_pj_total, journaled + 1);
    EXPECT_EQ(s_pj_cpu.count, 1);
    EXPECT_EQ(s_pj_cpu.x[0], 512);
    EXPECT_EQ(GL_BACKEND.vram_read(515, 5), 0x0011);

    // Inside the journaled rectangle: allowed as it stands.
    GL_BACKEND.fill_rect(516, 4, 8, 8, 0x0022);
    EXPECT_EQ(s_pj_cpu.count, 1);
    EXPECT_EQ(GL_BACKEND.vram_read(518, 5), 0x0022);

    // A full journal that covers nothing there: refused, nothing written, at most 8 lines.
    s_pj_cpu.count = RENDER_PASS_JOURNAL_ENTRIES;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) GL_BACKEND.fill_rect(700, 0, 16, 16, 0x0033);
    GL_BACKEND.vram_write(701, 1, 0x0044);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_pass_leaks, 11);
    size_t lines = 0;
    for (size_t p = err.find("vandrosel: render pass refused"); p != std::string::npos;
         p = err.find("vandrosel: render pass refused", p + 1))
        lines++;
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(err.find("vandrosel: render pass refused fill 700,0 16x16 outside 0,0 320x240\n"), std::string::npos);
    s_pass_active = 0;
    s_pj_cpu.count = 1;
    EXPECT_NE(GL_BACKEND.vram_read(705, 5), 0x0033);
    EXPECT_NE(GL_BACKEND.vram_read(701, 1), 0x0044);
    EXPECT_EQ(gl_test_errors(), 0u);
}

//---- the comparator's own classes ---------------------------------------------------------------------

std::vector<uint16_t> with_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c)
{
    std::vector<uint16_t> v(kWords, 0);
    for (int32_t j = y; j < y + h; j++)
        for (int32_t i = x; i < x + w; i++) v[static_cast<size_t>(j) * 1024 + i] = c;
    return v;
}

TEST(GlVsSwClasses, ShiftAndLsbTolerances)
{
    const std::vector<uint16_t> zero(kWords, 0);
    const std::vector<uint16_t> sw = with_rect(100, 5, 500, 500, 0x2108);
    EXPECT_TRUE(gl_vs_sw_classify(zero, sw, sw, GlSwClass::exact).ok);
    const std::vector<uint16_t> one = with_rect(101, 5, 500, 500, 0x2108);
    EXPECT_FALSE(gl_vs_sw_classify(zero, sw, one, GlSwClass::exact).ok);
    const GlSwVerdict e1 = gl_vs_sw_classify(zero, sw, one, GlSwClass::edge);
    EXPECT_TRUE(e1.ok) << e1.why;
    EXPECT_EQ(e1.differing, 1000);
    EXPECT_FALSE(gl_vs_sw_classify(zero, sw, with_rect(102, 5, 500, 500, 0x2108), GlSwClass::edge).ok);
    // A small shifted rectangle has too many edge words for 1 %.
    EXPECT_FALSE(gl_vs_sw_classify(zero, with_rect(0, 0, 20, 20, 1), with_rect(1, 0, 20, 20, 1), GlSwClass::edge).ok);
    const std::vector<uint16_t> lsb = with_rect(100, 5, 500, 500, 0x2108 + 0x0421);   // +1 in each channel
    EXPECT_FALSE(gl_vs_sw_classify(zero, sw, lsb, GlSwClass::edge).ok);
    EXPECT_TRUE(gl_vs_sw_classify(zero, sw, lsb, GlSwClass::lsb).ok);
    EXPECT_FALSE(gl_vs_sw_classify(zero, sw, with_rect(100, 5, 500, 500, 0xA108), GlSwClass::lsb).ok);   // mask bit
    EXPECT_FALSE(gl_vs_sw_classify(zero, sw, with_rect(100, 5, 500, 500, 0x2108 + 2), GlSwClass::lsb).ok);
}

}  // namespace
