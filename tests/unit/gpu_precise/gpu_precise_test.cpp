// gpu_precise_test.cpp - what the triangle set-up hands the backend before
// each triangle: precise vertices moved with the draw offset, restored wide
// vertices, perspective weights and their counters; the precision-geometry
// switch, the projective scope, the frame-generation source choice and the
// shaded-quad capture.
#include <gtest/gtest.h>

#include "../gpu_gp0/gpu_gp0_test_support.h"
#include "geometry/ws_internal.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_services.h"
#include "gpu_precise_fakes.h"
#include "psx_cycles.h"

namespace {

constexpr uint32_t kSrc = 0x80010000u;
constexpr int32_t SLOT_DEPTH = 41;

constexpr uint32_t vtx(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(y) & 0x7FF) << 16 | (static_cast<uint32_t>(x) & 0x7FF);
}

struct Texcorr {
    uint64_t calls, set, off, no_source, failed;
};
Texcorr texcorr(void)
{
    Texcorr t{};
    gpu_texture_correction_stats(&t.calls, &t.set, &t.off, &t.no_source, &t.failed);
    return t;
}

class Precise : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakes = PreciseFakes{};
        ws_mode = 0;
        gpu_ws_set_full_2d(0);
        gpu_texture_correction_set(0);
        psx_mod_set_native_wide_projection_correction(0);
        psx_mod_set_render_projective(0);
        gp0_test_fresh();
        g_fakes.enabled_calls.clear();
        g_fakes.tracking_calls.clear();
    }
    void TearDown() override
    {
        gpu_render_projective_end();
        ws_mode = 0;
        gpu_ws_set_full_2d(0);
        ws_cfg_num = 4;
        ws_cfg_den = 3;
        gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    }
    // A textured triangle 0x24 with the three vertex words from kSrc.
    static void textured(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t source = kSrc)
    {
        gp0_send_from(source, {0x24808080u, v0, 0u, v1, 0u, v2, 0u});
    }
    static uint32_t key(int k) { return (kSrc + 4u * k) & 0x1FFFFF; }
};

TEST_F(Precise, CorrectionOffStillClearsAndCounts)
{
    const Texcorr before = texcorr();
    textured(vtx(0, 0), vtx(10, 0), vtx(0, 10));
    const Texcorr after = texcorr();
    EXPECT_EQ(after.calls, before.calls + 1);
    EXPECT_EQ(after.off, before.off + 1);
    // Cleared once by the precise set-up and once by the texture set-up.
    EXPECT_EQ(gr_rec_count_slot(SLOT_PERSPECTIVE), 2u);
    const GrRecordedCall* p = gr_rec_last_slot(SLOT_PRECISE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a[0], 0);
    EXPECT_EQ(gr_rec_last_slot(SLOT_PERSPECTIVE)->a[0], 0);
}

TEST_F(Precise, PerspectiveWeightsFromDepths)
{
    gpu_texture_correction_set(1);
    EXPECT_EQ(g_fakes.enabled_calls.back(), 1);
    const uint32_t v[3] = {vtx(0, 0), vtx(40, 0), vtx(0, 40)};
    const uint16_t depth[3] = {100, 200, 400};
    for (int i = 0; i < 3; i++) g_fakes.precision[{key(1 + 2 * i), v[i]}] = {0, 0, depth[i]};
    Texcorr before = texcorr();
    textured(v[0], v[1], v[2]);
    const GrRecordedCall* p = gr_rec_last_slot(SLOT_PERSPECTIVE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a[0], 1);
    EXPECT_FLOAT_EQ(p->f[0], 1.0f);
    EXPECT_FLOAT_EQ(p->f[1], 0.5f);
    EXPECT_FLOAT_EQ(p->f[2], 0.25f);
    EXPECT_EQ(texcorr().set, before.set + 1);

    // A clamped depth takes the unclamped one when it is known.
    g_fakes.precision[{key(5), v[2]}] = {0, 0, 0xFFFF};
    g_fakes.unclamped[{key(5), v[2]}] = 1000.0f;
    textured(v[0], v[1], v[2]);
    EXPECT_FLOAT_EQ(gr_rec_last_slot(SLOT_PERSPECTIVE)->f[2], 0.1f);

    // One vertex with depth 0 fails the whole triangle.
    g_fakes.precision[{key(3), v[1]}] = {0, 0, 0};
    before = texcorr();
    textured(v[0], v[1], v[2]);
    EXPECT_EQ(gr_rec_last_slot(SLOT_PERSPECTIVE)->a[0], 0);
    EXPECT_EQ(texcorr().failed, before.failed + 1);
    EXPECT_EQ(texcorr().set, before.set);

    // Without a source address there is nothing to look up.
    before = texcorr();
    gp0_send({0x24808080u, v[0], 0u, v[1], 0u, v[2], 0u});
    EXPECT_EQ(texcorr().no_source, before.no_source + 1);

    gpu_texture_correction_set(0);
    EXPECT_EQ(g_fakes.enabled_calls.back(), 0);
}

TEST_F(Precise, PreciseVertexMovesWithTheDrawOffset)
{
    g_fakes.geometry_correction = 1;
    gp0_send({0xE5000000u | 10u | 20u << 11});
    const uint32_t v0 = vtx(5, 7), v1 = vtx(50, 7), v2 = vtx(5, 60);
    g_fakes.pgxp[{kSrc + 4, v0}] = {0x58000, 0x74000, 300};   // 5.5, 7.25
    gr_rec_reset();
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    const GrRecordedCall* p = gr_rec_last_slot(SLOT_PRECISE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a[0], 1);
    EXPECT_EQ(p->a[1], 0xF8000);    // 15.5
    EXPECT_EQ(p->a[2], 0x1B4000);   // 27.25
    EXPECT_EQ(p->a[3], 60 << 16);   // integer vertices move the same way
    EXPECT_EQ(p->a[6], 80 << 16);
    ASSERT_FALSE(g_fakes.notes.empty());
    EXPECT_EQ(g_fakes.notes.back(), 1);
    EXPECT_EQ(gr_rec_count_slot(SLOT_DEPTH), 0u);   // the software path wants no depths

    // With no vertex found the triangle is not precise.
    g_fakes.pgxp.clear();
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    EXPECT_EQ(gr_rec_last_slot(SLOT_PRECISE)->a[0], 0);

    // A renderer that wants depths gets them with the vertices when all three are known.
    g_fakes.pgxp_render_wanted = 1;
    g_fakes.pgxp[{kSrc + 4, v0}] = {0x58000, 0x74000, 300};
    g_fakes.pgxp[{kSrc + 8, v1}] = {50 << 16, 7 << 16, 0xFFFF};
    g_fakes.unclamped[{kSrc + 8, v1}] = 70000.0f;
    g_fakes.pgxp[{kSrc + 12, v2}] = {5 << 16, 60 << 16, 500};
    gr_rec_reset();
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    const GrRecordedCall* d = gr_rec_last_slot(SLOT_DEPTH);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->a[0], 1);
    EXPECT_FLOAT_EQ(d->f[0], 300.0f);
    EXPECT_FLOAT_EQ(d->f[1], 70000.0f);
    EXPECT_EQ(gr_rec_count_slot(SLOT_DEPTH), 2u);   // the clear, then the values
}

TEST_F(Precise, NativeWideVerticesRestoredOnlyBeyondTheClamp)
{
    psx_mod_set_native_wide_projection_correction(1);
    EXPECT_EQ(g_fakes.enabled_calls.back(), 1);
    EXPECT_EQ(g_fakes.tracking_calls.back(), 1);
    ws_mode = 2;   // native wide at 16:9: a positive per-side offset
    gpu_ws_set_full_2d(1);   // and the frame presented wide
    ws_cfg_num = 16;
    ws_cfg_den = 9;
    const uint32_t v0 = vtx(1023, 30), v1 = vtx(900, 30), v2 = vtx(900, 90);
    const struct {
        int32_t x16;
        bool restored;
    } cases[] = {{0x4000000, true}, {0x3FFFFFF, false}, {0x0FFFFFFF, false}};
    for (const auto& c : cases) {
        g_fakes.precision[{kSrc + 4, v0}] = {c.x16, 30 << 16, 8};
        const uint64_t before = gpu_native_wide_projection_vertices();
        gr_rec_reset();
        gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
        const GrRecordedCall* p = gr_rec_last_slot(SLOT_PRECISE);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->a[0], c.restored ? 1 : 0) << std::hex << c.x16;
        if (c.restored) {
            EXPECT_EQ(p->a[1], c.x16);
        }
        EXPECT_EQ(gpu_native_wide_projection_vertices(), before + (c.restored ? 1 : 0));
    }
    // The y must match and the depth must be known.
    g_fakes.precision[{kSrc + 4, v0}] = {0x4000000, 31 << 16, 8};
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    EXPECT_EQ(gr_rec_last_slot(SLOT_PRECISE)->a[0], 0);
    // Outside native-wide mode nothing is restored.
    g_fakes.precision[{kSrc + 4, v0}] = {0x4000000, 30 << 16, 8};
    ws_mode = 1;
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    EXPECT_EQ(gr_rec_last_slot(SLOT_PRECISE)->a[0], 0);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(gpu_native_wide_projection_vertices(), 0u);
    EXPECT_EQ(g_fakes.enabled_calls.back(), 0);
}

TEST_F(Precise, ProjectiveScopeOpensOnceAndClosesOnce)
{
    EXPECT_EQ(gpu_render_projective_begin(), 1);   // switch off: nothing to open
    EXPECT_EQ(g_fakes.scope_begins, 0);
    psx_mod_set_render_projective(1);
    EXPECT_EQ(g_fakes.tracking_calls.back(), 1);
    g_fakes.scope_begin_result = 0;
    EXPECT_EQ(gpu_render_projective_begin(), 0);
    g_fakes.scope_begin_result = 1;
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(g_fakes.scope_begins, 2);
    EXPECT_EQ(gpu_render_projective_enabled(), 0);   // no render pass active
    g_psx_render_pass_active = 1;
    EXPECT_EQ(gpu_render_projective_enabled(), 1);
    g_psx_render_pass_active = 0;
    gpu_render_projective_end();
    gpu_render_projective_end();
    EXPECT_EQ(g_fakes.scope_ends, 1);
    psx_mod_set_render_projective(0);
    EXPECT_EQ(g_fakes.tracking_calls.back(), 0);
}

TEST_F(Precise, ShadedQuadCaptureHoldsThirtyTwo)
{
    gp0_send({0xE5000000u | 3u | 4u << 11});
    const GpuShadedQuadRecord* recs = nullptr;
    gp0_send({0x38000001u, vtx(0, 0), 0x02, vtx(10, 0), 0x03, vtx(0, 10), 0x04, vtx(10, 10)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 0);   // not armed
    gpu_arm_shaded_quad_capture();
    for (int i = 0; i < 33; i++)
        gp0_send({0x38000001u + static_cast<uint32_t>(i), vtx(0, 0), 0x02, vtx(10, 0), 0x03, vtx(0, 10), 0x04,
                  vtx(10, 10)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 32);
    ASSERT_NE(recs, nullptr);
    EXPECT_EQ(recs[0].x[3], 13);
    EXPECT_EQ(recs[0].y[3], 14);
    EXPECT_EQ(recs[31].colour[0], 0x20u);
    EXPECT_EQ(recs[0].colour[3], 0x04u);
    // Reading disarms: later quads are not added.
    gp0_send({0x38000001u, vtx(0, 0), 0x02, vtx(10, 0), 0x03, vtx(0, 10), 0x04, vtx(10, 10)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 32);
}

TEST_F(Precise, FrameGenerationSourcePrefersAGroupMatch)
{
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_OPENGL);
    g_fakes.frame_generation = 1;
    const uint32_t v0 = vtx(1, 1), v1 = vtx(20, 1), v2 = vtx(1, 20);
    // Vertex 0 has two candidates; the second shares group 7 with vertex 1.
    g_fakes.fg_records[v0] = {{100, 5, 0, 0, 0, 0}, {101, 7, 0, 0, 0, 0}};
    g_fakes.fg_records[v1] = {{200, 7, 0, 0, 0, 0}};
    // Vertex 2: no group matches, the position word nearer vertex 0's first candidate wins.
    g_fakes.fg_records[v2] = {{300, 8, 0, 0, 90, 0}, {301, 9, 0, 0, 2, 0}};
    gp0_send_from(kSrc, {0x20FFFFFFu, v0, v1, v2});
    EXPECT_EQ(g_fakes.fg_enabled, 1);
    ASSERT_EQ(g_fakes.fg_ids.size(), 1u);
    EXPECT_EQ(g_fakes.fg_ids[0], (std::vector<uint32_t>{101, 200, 301}));
    ASSERT_FALSE(g_fakes.wide_notes.empty());
    EXPECT_EQ(g_fakes.wide_notes.back(), 0);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

}  // namespace
