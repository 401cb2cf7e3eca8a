// gte_controls_test.cpp - the projection controls: display aspect, dome
// scale and sites, depth statistics, render pose and view, the post-effects
// capture and the diagnostic stubs.
#include <gtest/gtest.h>

#include <cstring>

#include "geometry/gte_internal.h"
#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

// Drives the projection controls through their setters and checks the result in g_gte_proj or
// through the matching getter. That state is global, so SetUp resets it, along with the fakes,
// before each test. Most tests call the controls directly; the post-effects test also runs a
// command on a zeroed CPUState to check that projection feeds the capture.
class GteControls : public ::testing::Test {
protected:
    void SetUp() override { gte_test_reset(); }
};

TEST_F(GteControls, DisplayAspectGivesTheReducedXScale)
{
    const struct {
        const char* why;
        int32_t num, den;
        int64_t xnum, xden;
    } cases[] = {
        {"16:9", 16, 9, 3, 4}, {"4:3 is no scale", 4, 3, 1, 1}, {"a zero numerator", 0, 9, 1, 1},
        {"21:9", 21, 9, 4, 7}, {"a negative denominator", 16, -9, 1, 1},
    };
    // The expected scale is 4:3 divided by the display aspect, 4*den / (3*num), in lowest terms:
    // 16:9 gives 36/48 = 3/4 and 21:9 gives 36/63 = 4/7. A zero or negative term falls back to
    // 1/1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        gte_set_display_aspect(c.num, c.den);
        EXPECT_EQ(g_gte_proj.ws_xnum, c.xnum);
        EXPECT_EQ(g_gte_proj.ws_xden, c.xden);
    }
}

TEST_F(GteControls, DomeScaleSitesAndThreshold)
{
    gte_ws_set_dome_expand(1, 4, 3);
    EXPECT_EQ(g_gte_proj.ws_dome_on, 1);
    EXPECT_EQ(g_gte_proj.ws_dome_num, g_gte_proj.ws_dome_den);   // 4:3 is not wider
    gte_ws_set_dome_expand(1, 16, 9);
    // The dome ratio stays unreduced: 16*3 = 48 over 4*9 = 36.
    EXPECT_EQ(g_gte_proj.ws_dome_num, 48);
    EXPECT_EQ(g_gte_proj.ws_dome_den, 36);

    // Forty sites are offered but 32 are kept. The last one kept is 0x80010000 + 8*31 =
    // 0x800100F8, stored without its segment bits as 0x000100F8. A negative count empties the
    // list.
    uint32_t sites[40];
    for (uint32_t i = 0; i < 40; i++) sites[i] = 0x80010000 + 8 * i;
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(g_gte_proj.dome_site_count, 32);
    EXPECT_EQ(g_gte_proj.dome_sites[31], 0x000100F8u);
    gte_ws_configure_dome_sites(sites, -3);
    EXPECT_EQ(g_gte_proj.dome_site_count, 0);

    EXPECT_EQ(gte_ws_get_far_threshold(), 900);
    gte_ws_set_far_threshold(-5);   // stored as given
    EXPECT_EQ(gte_ws_get_far_threshold(), -5);
}

TEST_F(GteControls, DepthStatisticsResetWhenRead)
{
    g_gte_proj.sz_min = 10, g_gte_proj.sz_max = 20, g_gte_proj.sz_count = 2, g_gte_proj.sz_far = 1;
    int32_t mn, mx, count, far;
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 10);
    EXPECT_EQ(far, 1);
    // The first read cleared the statistics, so this one sees zeros; a second reader in the same
    // interval would get nothing.
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(far, 0);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GteControls, RenderPoseAndView)
{
    GteRenderPose pose{};
    pose.size = 176;
    // 4096 is 1.0 in the matrix's fixed point, so this diagonal with zeros elsewhere is the
    // identity.
    pose.R11 = pose.R22 = pose.R33 = 4096;
    pose.view_z = 9;
    pose.T[2] = 1.5;
    gte_render_pose_set(&pose);
    EXPECT_EQ(g_gte_proj.rotate, 0);   // the identity does not rotate
    GteRenderView view{};
    gte_render_view_get(&view);
    EXPECT_EQ(view.z, 9);

    // The smallest off-diagonal step is enough to switch rotation on.
    pose.R12 = 1;
    gte_render_pose_set(&pose);
    EXPECT_EQ(g_gte_proj.rotate, 1);
    const GteRenderView moved{1, 2, 3};
    gte_render_view_set(&moved);
    EXPECT_EQ(g_gte_proj.rotate, 1);   // the view leaves the rotation alone
    // The pose read back combines the view set last with the translation from the earlier pose, so
    // setting a view must not overwrite the rest.
    GteRenderPose back{};
    gte_render_pose_get(&back);
    EXPECT_EQ(back.view_x, 1);
    EXPECT_EQ(back.view_z, 3);
    EXPECT_EQ(back.T[2], 1.5);
    gte_render_pose_set(nullptr);
    gte_render_pose_get(nullptr);
}

TEST_F(GteControls, PostEffectsCaptureNeedsAPublicationUnderTheCurrentSwitch)
{
    uint32_t out[3] = {};
    EXPECT_EQ(gte_postfx_projection_read(out), 0);   // capture off
    gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_read(out), 0);   // nothing published yet
    gte_postfx_publish(0x200, -5, 7);
    ASSERT_EQ(gte_postfx_projection_read(out), 1);
    EXPECT_EQ(out[0], 0x200u);
    EXPECT_EQ(static_cast<int32_t>(out[1]), -5);
    EXPECT_EQ(out[2], 7u);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);

    // Validity follows a change of the switch, not the call: enabling twice keeps the triple,
    // while off and on discards it until the next publication.
    gte_postfx_projection_enable(1);                  // unchanged switch: still valid
    EXPECT_EQ(gte_postfx_projection_read(out), 1);
    gte_postfx_projection_enable(0);
    EXPECT_EQ(gte_postfx_projection_read(out), 0);
    gte_postfx_projection_enable(1);                  // off and on again: the old triple is stale
    EXPECT_EQ(gte_postfx_projection_read(out), 0);

    // RTPS publishes H unscaled.
    CPUState ctx;
    std::memset(&ctx, 0, sizeof ctx);
    // Halving the field-of-view scale must not leak into the capture: out[0] is still the 0x300
    // written to H. The capture is still enabled from the step above.
    gte_set_fov_scale(1, 2);
    gte_write_ctrl(&ctx, 26, 0x300);
    gte_write_ctrl(&ctx, 24, 0x10000);
    psx_hle_gte_execute(&ctx, 0x01);
    ASSERT_EQ(gte_postfx_projection_read(out), 1);
    EXPECT_EQ(out[0], 0x300u);
    EXPECT_EQ(out[1], 0x10000u);
}

TEST_F(GteControls, DiagnosticStubsAnswerNothing)
{
    char buf[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, 4), 0);
    EXPECT_EQ(buf[0], '\0');
    // With a size of 0 not even the terminator may be written, so the x survives; with size 4 the
    // buffer becomes an empty string.
    buf[0] = 'x';
    EXPECT_EQ(gte_fstat_dump_json(buf, 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(gte_intpl_ring_dump_json(nullptr, 4), 0);
    EXPECT_EQ(gte_latch_dump_json(buf, 4), 0);
    EXPECT_EQ(gte_get_exec_count() + gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
    uint32_t callers[1];
    EXPECT_EQ(gte_dome_probe_dump(callers, nullptr, nullptr, 0), 0);
}

}  // namespace
