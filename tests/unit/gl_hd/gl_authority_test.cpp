// gl_authority_test.cpp - which copy of VRAM is the truth, on llvmpipe: the
// dual CPU switch keeping what the GPU drew, no read-back under it, the
// HD-native switch (read-back, bank, re-stage on leaving, deferral during an
// open upload stream), re-staging after a state load, the peek with its
// refusals, the deferred peek, the whole-VRAM comparison with its samples,
// the one-run comparator and the coherence summary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_hd_fakes.h"
#include "psx_mod_api.h"
#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_devices.h"

namespace {

// Callers take the event total before the step under test and pass it as the start, so older
// events don't count. An index that can't be fetched is passed over.
uint64_t events_of(uint8_t kind, uint64_t since)
{
    uint64_t n = 0;
    for (uint64_t i = since; i < gl_renderer_coh_total(); i++) {
        GlCohEvent e{};
        if (gl_renderer_coh_get(i, &e) && e.kind == kind) n++;
    }
    return n;
}

// The corners are inclusive and must match exactly: the whole of VRAM is 0, 0, 1023, 511.
bool has_event(uint8_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint64_t since)
{
    for (uint64_t i = since; i < gl_renderer_coh_total(); i++) {
        GlCohEvent e{};
        if (gl_renderer_coh_get(i, &e) && e.kind == kind && e.x0 == x0 && e.y0 == y0 && e.x1 == x1 && e.y1 == y1)
            return true;
    }
    return false;
}

class GlAuth : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_hd.reset();
        // These switches are globals that outlive a test, so they are cleared before the renderer
        // comes up.
        s_cpu_auth_dual = 0;
        s_hd_native_authority = 0;
        s_hd_authority_pending = 0;
        s_rth_a0_open = 0;
        s_dither_mode = 0;
        ASSERT_EQ(bring_up(1), 1);
        const auto& t = *gl_backend_get();
        // Opens the whole of VRAM for drawing, without offset, blending or mask bits, so
        // coordinates and colours in the tests can be read literally.
        t.set_draw_area(0, 0, 1023, 511);
        t.set_draw_offset(0, 0);
        t.set_semi_transparency(0, 0);
        t.set_mask_bits(0, 0);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_flush_cpu_uploads();
    }
    void TearDown() override
    {
        // Closed first, because an open upload stream can postpone a change of authority.
        s_rth_a0_open = 0;
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_set_cpu_auth_dual(0);
        GlHarness::TearDown();
    }
};

TEST_F(GlAuth, DualOnKeepsWhatTheGpuDrewAndNeverReadsBack)
{
    const auto& t = *gl_backend_get();
    t.draw_flat_rect(10, 10, 8, 8, 0x001F);   // GPU only: the CPU copy lacks it
    ASSERT_EQ(s_gpu_dirty, 1);
    // Cleared by hand so that the check below proves the switch itself set it.
    s_fg_broken = 0;
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    EXPECT_EQ(s_fg_broken, 1);
    EXPECT_EQ(s_gpu_dirty, 0);
    // The switch copied the GPU's pixels back before the CPU copy became valid for reading. Cells
    // are indexed as y * 1024 + x.
    EXPECT_EQ(gpu_get_vram()[10 * 1024 + 10], 0x001F);

    const uint64_t since = gl_renderer_coh_total();
    t.draw_flat_rect(40, 40, 8, 8, 0x03E0);   // both rasterisers draw it
    EXPECT_EQ(t.vram_read(40, 40), 0x03E0);
    std::vector<uint16_t> out(16);
    t.vram_transfer_out(40, 40, 4, 4, out.data());
    // The last of the 4x4 cells, at (43, 43), still inside the 8x8 rectangle.
    EXPECT_EQ(out[15], 0x03E0);
    // Both reads were answered without a read-back, even though a draw had just been made.
    EXPECT_EQ(events_of(GL_COH_ENSURE, since), 0u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlAuth, HdNativeSwitchReadsBackAndLeavingRestagesEverything)
{
    const auto& t = *gl_backend_get();
    {
        const uint16_t texel = 0x1234;
        ASSERT_EQ(psx_mod_define_texture_bank(2, 1, 1, &texel), 1);
    }
    ASSERT_EQ(gl_renderer_select_texture_bank(2), 1);
    t.draw_flat_rect(10, 10, 4, 4, 0x7C00);
    // Makes sure a draw is still waiting in the batch, so that the switch really has something to
    // flush.
    ASSERT_GT(s_fb_n, 0);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_hd_native_authority, 1);
    EXPECT_EQ(s_fb_n, 0);
    // The switch also drops the texture bank selected above.
    EXPECT_EQ(s_selected_bank_tex, 0u);
    EXPECT_EQ(gpu_get_vram()[10 * 1024 + 10], 0x7C00);   // read back before the CPU copy became the truth
    gl_renderer_set_hd_texture_mode(1);                  // asking again changes nothing
    EXPECT_EQ(s_hd_native_authority, 1);

    // Something only the scaled surface shows (as a replacement would).
    gpu_get_vram()[300 * 1024 + 300] = 0x0155;
    // Writes the surface behind the renderer's back, so that it disagrees with the CPU cell set
    // just before. Leaving the mode has to overwrite it from the CPU copy.
    gl_test_write_rgba(s_hr_tex, 300, 300, 1, 1, std::vector<uint32_t>{0xFF00FF00u}.data());
    const uint64_t since = gl_renderer_coh_total();
    s_fg_broken = 0;
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(s_hd_native_authority, 0);
    EXPECT_EQ(s_fg_broken, 1);
    EXPECT_TRUE(has_event(GL_COH_FLUSH, 0, 0, 1023, 511, since));
    const std::vector<uint32_t> px = gl_test_read_rgba(s_hr_fbo, 300, 300, 1, 1);
    EXPECT_EQ(px[0] & 0x00FFFFFFu, 0x000050A8u);   // 0x0155 uploaded: (21, 10, 0) << 3, the replacement gone
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlAuth, HdNativeSwitchWaitsForAnOpenUploadStream)
{
    rtb_vram_upload_open(1);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_hd_native_authority, 0);
    EXPECT_EQ(s_hd_authority_pending, 1);
    rtb_vram_upload_open(0);
    // Closing the stream carries out the waiting switch; no second request is needed.
    EXPECT_EQ(s_hd_native_authority, 1);
    EXPECT_EQ(s_hd_authority_pending, 0);

    // Asking for off while a switch on waits cancels it.
    gl_renderer_set_hd_texture_mode(0);
    rtb_vram_upload_open(1);
    gl_renderer_set_hd_texture_mode(1);
    gl_renderer_set_hd_texture_mode(0);
    rtb_vram_upload_open(0);
    EXPECT_EQ(s_hd_native_authority, 0);
}

TEST_F(GlAuth, RestageAfterStateLoad)
{
    uint16_t* vram = gpu_get_vram();
    vram[5 * 1024 + 5] = 0x2345;   // the loaded CPU copy
    // Clears the list of pending uploads, so that the restage is what brings the cell to the GPU.
    s_up_nrects = 0;
    const uint64_t since = gl_renderer_coh_total();
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
    EXPECT_EQ(g_hd.restages, 1);
    EXPECT_TRUE(has_event(GL_COH_FLUSH, 0, 0, 1023, 511, since));
    uint16_t w = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(5, 5, 1, 1, &w), 1);
    EXPECT_EQ(w, 0x2345);

    // A 24-bit display: the skip is entered again with the scan-out band marked.
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);
    gpu_write_gp1(0x07000000 | (0x100u << 10) | 0x010u);
    // Bit 4 selects 24-bit colour and the low bits a width of 320. The write of 0x08000001 further
    // down returns to 15-bit colour.
    gpu_write_gp1(0x08000011);
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(s_d24_skip_fb.set, 1);
    gpu_write_gp1(0x08000001);

    gl_renderer_set_cpu_auth_dual(1);
    // Set by hand: under dual authority the restage returns 1 and must leave the flag cleared.
    s_gpu_dirty = 1;
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 1);
    EXPECT_EQ(s_gpu_dirty, 0);
}

TEST_F(GlAuth, PeekRefusalsAndTheDeferredPeek)
{
    const auto& t = *gl_backend_get();
    // Filled with two different patterns, so that an untouched buffer can't pass for a successful
    // peek.
    std::vector<uint16_t> a(8, 0xEEEE), b(8, 0xDDDD);
    const struct {
        const char* why;
        // In the last row, x + w exceeds the 32-bit signed range. A plain sum compared with 1024
        // could wrap to a negative number and be accepted.
        int32_t     x, y, w, h;
    } refused[] = {{"past the right edge", 1020, 0, 8, 1}, {"negative x", -1, 0, 2, 1},
                   {"zero width", 0, 0, 0, 1},             {"past the bottom", 0, 511, 1, 2},
                   {"overflowing x + w", 0x7FFFFFF0, 0, 0x20, 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, a.data()), 0);
    }
    EXPECT_EQ(a[0], 0xEEEE);

    t.draw_flat_rect(1016, 0, 8, 1, 0x03FF);   // pending: the peek draws it first
    // Columns 1016 to 1023 end exactly at the right edge, the furthest an 8-wide peek may start.
    // One at 1020 would reach 1027 and is refused.
    const uint64_t since = gl_renderer_coh_total();
    ASSERT_EQ(gl_renderer_fbo_peek(1016, 0, 8, 1, a.data()), 1);
    EXPECT_TRUE(has_event(GL_COH_PEEK, 1016, 0, 1023, 0, since));
    EXPECT_EQ(a, std::vector<uint16_t>(8, 0x03FF));
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(1016, 0, 8, 1, b.data()), 1);
    EXPECT_EQ(b, a);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1020, 0, 8, 1, b.data()), 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlAuth, ComparisonCountsBoxesAndSamples)
{
    const auto& t = *gl_backend_get();
    uint32_t n = 99;
    int32_t box[4], xy[2 * GL_DIFF_SAMPLES];
    uint32_t val[GL_DIFF_SAMPLES];
    // The result is 1 plus the number of samples written: 1 for equal copies, 2 for the 40
    // differences below, 4 for the 2,000.
    ASSERT_EQ(gl_renderer_vram_diff(&n, box, xy, val), 1);
    EXPECT_EQ(n, 0u);
    // An empty box keeps its starting values, minimum above maximum, so callers must look at the
    // count before using it.
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);

    // A red rectangle drawn on the GPU differs until the CPU copy is synced.
    t.draw_flat_rect(100, 50, 10, 4, 0x001F);
    const uint64_t since = gl_renderer_coh_total();
    ASSERT_EQ(gl_renderer_vram_diff(&n, box, xy, val), 2);
    EXPECT_TRUE(has_event(GL_COH_DIFF, 0, 0, 1023, 511, since));
    EXPECT_EQ(n, 40u);
    // The box is inclusive: 10 columns from 100 end at 109, and 4 rows from 50 end at 53.
    EXPECT_EQ(box[0], 100);
    EXPECT_EQ(box[1], 50);
    EXPECT_EQ(box[2], 109);
    EXPECT_EQ(box[3], 53);
    EXPECT_EQ(val[0], 0x0000001Fu);   // CPU 0 << 16 | GPU red
    gl_renderer_sync_cpu();
    ASSERT_EQ(gl_renderer_vram_diff(&n, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(n, 0u);

    // 2,000 differences in the CPU copy: samples at the 1st, 978th and 1,955th.
    uint16_t* vram = gpu_get_vram();
    // Changes 1,000 cells in each of rows 200 and 201, in the CPU copy alone. Samples are 977
    // differences apart, so number 1,954 counted from 0 lies in the second row at x = 954.
    for (int32_t i = 0; i < 2000; i++) vram[(i / 1000) * 1024 + 200 * 1024 + (i % 1000)] ^= 0x0100;
    ASSERT_EQ(gl_renderer_vram_diff(&n, box, xy, val), 4);
    EXPECT_EQ(n, 2000u);
    const int32_t want[3][2] = {{0, 200}, {977, 200}, {954, 201}};
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(xy[2 * i], want[i][0]);
        EXPECT_EQ(xy[2 * i + 1], want[i][1]);
        EXPECT_EQ(val[i], 0x01000000u);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Runs one list of draws with both rasterisers active, then compares their results. The copy comes
// after the rectangle it reads from, so it also checks that order is kept.
TEST_F(GlAuth, OneRunComparatorUnderDualAuthority)
{
    const GlSwDualRun run = gl_vs_sw_run_dual([](const GpuRenderBackend& b) {
        b.draw_flat_rect(10, 10, 64, 32, 0x1234);
        b.fill_rect(100, 100, 32, 32, 0x7C1F);
        b.copy_rect(10, 10, 200, 200, 64, 32);
        b.set_mask_bits(1, 0);
        b.draw_flat_rect(300, 10, 16, 16, 0x0421);
        b.set_mask_bits(0, 0);
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.differing, 0u);
    EXPECT_EQ(run.cpu[200 * 1024 + 200], 0x1234);
    // Drawn while the mask bit was being set: 0x0421 | 0x8000.
    EXPECT_EQ(run.cpu[10 * 1024 + 300], 0x8421);
    // The helper leaves dual authority switched off again.
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0);
}

TEST_F(GlAuth, CoherenceSummary)
{
    int32_t dirty = -1, up[5], pack[5];
    gl_backend_get()->draw_flat_rect(40, 40, 2, 2, 0x1111);
    // Writes to (10, 20) and (30, 5) give the bounding box 10, 5 to 30, 20. No single write holds
    // both minimums, so the summary has to combine them.
    GL_BACKEND.vram_write(10, 20, 1);
    GL_BACKEND.vram_write(30, 5, 1);
    gl_renderer_diag(&dirty, up, pack);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(up[0], s_up_nrects);
    EXPECT_EQ(up[1], 10);
    EXPECT_EQ(up[2], 5);
    EXPECT_EQ(up[3], 30);
    EXPECT_EQ(up[4], 20);
    EXPECT_EQ(pack[0], 1);
    EXPECT_EQ(pack[1], 40);
    EXPECT_GE(pack[4], 41);   // the drawn box as the flat path marks it
    gl_renderer_flush_cpu_uploads();
    // Either output may be null. Once the uploads are flushed, the box is reported as zeros along
    // with the count.
    gl_renderer_diag(nullptr, up, nullptr);
    for (int32_t v : up) EXPECT_EQ(v, 0);
}

}  // namespace
