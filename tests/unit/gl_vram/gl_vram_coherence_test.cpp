// gl_vram_coherence_test.cpp - the two VRAM copies on llvmpipe: uploads into
// the staging, raw and scaled surfaces (colour, alpha and stencil), packing
// of the scaled surface, read-back per authority, and the upload statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gl_test_support.h"
#include "gpu/gpu.h"

namespace {

constexpr size_t kWords = 1024 * 512;

class GlVramScaled : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

// Random words (mask bit included) uploaded, packed from the scaled surface
// and read back come back bit for bit at every scale.
TEST_P(GlVramScaled, UploadPackReadBackIsExact)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    uint16_t* vram = gpu_get_vram();
    std::mt19937 rng(1234u + static_cast<uint32_t>(GetParam()));
    std::vector<uint16_t> want(kWords);
    for (uint16_t& w : want) w = static_cast<uint16_t>(rng());
    std::memcpy(vram, want.data(), kWords * 2);
    gl_coherence_reset();
    flush_cpu_upload();
    std::memset(vram, 0, kWords * 2);            // the CPU copy made stale on purpose
    mark_gpu_write(0, 0, 1023, 511);
    ensure_cpu();
    EXPECT_EQ(std::memcmp(vram, want.data(), kWords * 2), 0);
    EXPECT_EQ(s_gpu_dirty, 0);
    EXPECT_EQ(s_pack_dirty.set, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlVramScaled, ::testing::Values(1, 2, 4));

class GlVramCoherence : public GlHarness {};

TEST_F(GlVramCoherence, UploadedPixelBecomesBlockWithMaskInAlphaAndStencil)
{
    ASSERT_EQ(bring_up(2), 1);
    uint16_t* vram = gpu_get_vram();
    flush_uploads_if_any();
    vram[3 * 1024 + 5] = 0x801F;
    vram[3 * 1024 + 6] = 0x001F;
    up_add(5, 3, 6, 3);
    flush_cpu_upload();
    const std::vector<uint32_t> rgba = gl_test_read_rgba(s_hr_fbo, 10, 6, 4, 2);
    const std::vector<uint8_t> st = gl_test_read_stencil(s_hr_fbo, 10, 6, 4, 2);
    for (int32_t row = 0; row < 2; row++)
        for (int32_t col = 0; col < 4; col++) {
            const bool masked = col < 2;
            EXPECT_EQ(rgba[row * 4 + col], masked ? 0xFF0000F8u : 0x000000F8u) << row << "," << col;
            EXPECT_EQ(st[row * 4 + col] & 1, masked ? 1 : 0) << row << "," << col;
        }
    const std::vector<uint16_t> raw = gl_test_read_r16ui(s_raw_fbo, 5, 3, 2, 1);
    EXPECT_EQ(raw[0], 0x801F);
    EXPECT_EQ(raw[1], 0x001F);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Packing takes each block's top-left texel; alpha 0.5 and above is the mask bit.
TEST_F(GlVramCoherence, PackTakesTopLeftTexelAndAlphaThreshold)
{
    ASSERT_EQ(bring_up(2), 1);
    flush_uploads_if_any();
    const uint32_t block_04[4] = {0x66FFFFFFu, 0, 0, 0};   // rows bottom-up: top-left first
    const uint32_t block_05[4] = {0x80FFFFFFu, 0, 0, 0};
    gl_test_write_rgba(s_hr_tex, 40, 40, 2, 2, block_04);
    gl_test_write_rgba(s_hr_tex, 42, 40, 2, 2, block_05);
    mark_gpu_write(20, 20, 21, 20);
    pack_flush();
    const std::vector<uint16_t> raw = gl_test_read_r16ui(s_raw_fbo, 20, 20, 2, 1);
    EXPECT_EQ(raw[0], 0x7FFF);
    EXPECT_EQ(raw[1], 0xFFFF);
    EXPECT_EQ(gl_test_errors(), 0u);
}

uint64_t events_of(int32_t kind, uint64_t from)
{
    uint64_t n = 0;
    GlCohEvent e{};
    for (uint64_t i = from; i < gl_renderer_coh_total(); i++)
        if (gl_renderer_coh_get(i, &e) && e.kind == kind) n++;
    return n;
}

TEST_F(GlVramCoherence, GpuDirtyWithoutRectangleReadsEverything)
{
    ASSERT_EQ(bring_up(1), 1);
    flush_uploads_if_any();
    s_gpu_dirty = 1;
    s_cpu_dirty.set = 0;
    const uint64_t before = gl_renderer_coh_total();
    ensure_cpu();
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, GL_COH_ENSURE);
    EXPECT_EQ(e.x0, 0);
    EXPECT_EQ(e.y0, 0);
    EXPECT_EQ(e.x1, 1023);
    EXPECT_EQ(e.y1, 511);
    EXPECT_EQ(events_of(GL_COH_ENSURE, before), 1u);
    EXPECT_EQ(s_gpu_dirty, 0);
}

// Under GPU authority a fill makes the CPU copy stale and the next read
// reads it back once; under the dual authority nothing is ever read back.
TEST_F(GlVramCoherence, ReadBackFollowsTheAuthority)
{
    for (int32_t dual : {0, 1}) {
        ASSERT_EQ(bring_up(1), 1);
        s_cpu_auth_dual = dual;
        const uint64_t before = gl_renderer_coh_total();
        GL_BACKEND.set_draw_area(0, 0, 1023, 511);
        GL_BACKEND.fill_rect(16, 16, 16, 16, 0x1234);
        GL_BACKEND.draw_flat_rect(64, 64, 8, 8, 0x0421);
        EXPECT_EQ(GL_BACKEND.vram_read(20, 20), 0x1234) << "dual " << dual;
        EXPECT_EQ(GL_BACKEND.vram_read(66, 66), 0x0421) << "dual " << dual;
        EXPECT_EQ(events_of(GL_COH_ENSURE, before), dual ? 0u : 1u) << "dual " << dual;
        EXPECT_EQ(gl_test_errors(), 0u);
        s_cpu_auth_dual = 0;
        gl_renderer_shutdown();
    }
}

// A queued upload reaches the raw surface before a read-back reads it.
TEST_F(GlVramCoherence, ReadBackFlushesQueuedUploadsFirst)
{
    ASSERT_EQ(bring_up(1), 1);
    uint16_t* vram = gpu_get_vram();
    flush_uploads_if_any();
    GL_BACKEND.fill_rect(0, 0, 64, 64, 0x0011);   // CPU copy stale over (0, 0)-(63, 63)
    const uint16_t px[4] = {0x1111, 0x2222, 0x3333, 0x8444};
    GL_BACKEND.vram_transfer_in(8, 8, 2, 2, px);   // queued over the stale area
    EXPECT_GT(s_up_nrects, 0);
    uint16_t out[4] = {};
    GL_BACKEND.vram_transfer_out(8, 8, 2, 2, out);
    EXPECT_EQ(std::memcmp(out, px, sizeof px), 0);
    EXPECT_EQ(vram[0], 0x0011);
    EXPECT_EQ(vram[7 * 1024 + 7], 0x0011);
}

// What only the GPU copy holds reaches the CPU-visible VRAM when the
// renderer shuts down (the software rasteriser carries on from it).
TEST_F(GlVramCoherence, ShutdownReadsBackWhatOnlyTheGpuHeld)
{
    ASSERT_EQ(bring_up(2), 1);
    GL_BACKEND.fill_rect(32, 32, 16, 16, 0x2345);
    ASSERT_EQ(s_gpu_dirty, 1);
    EXPECT_NE(gpu_get_vram()[40 * 1024 + 40], 0x2345);
    gl_renderer_shutdown();
    EXPECT_EQ(gpu_get_vram()[40 * 1024 + 40], 0x2345);
}

// The statistics switch is read once per process: this binary turns it on
// before any test runs.
const int k_perf_diag_on = setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);

TEST_F(GlVramCoherence, PerfStatisticsCountFlushes)
{
    ASSERT_EQ(k_perf_diag_on, 0);
    ASSERT_EQ(bring_up(1), 1);
    flush_uploads_if_any();
    GlRuntimeDiag before{};
    gl_renderer_runtime_diag(&before);
    up_add(0, 0, 9, 9);
    up_add(100, 100, 101, 101);
    flush_cpu_upload();
    GlRuntimeDiag after{};
    gl_renderer_runtime_diag(&after);
    EXPECT_EQ(after.flush_calls - before.flush_calls, 1u);
    EXPECT_EQ(after.rects_flushed - before.rects_flushed, 2u);
    EXPECT_EQ(after.pixels_flushed - before.pixels_flushed, 104u);
}

}  // namespace
