// The widening margin M and the cull evaluators: M in stretch and native-wide
// modes, at 4:3 and narrower aspects, with overrides and the display range;
// the compare, branch and value evaluators at their edges; the native-wide
// NCLIP branch and its rescue count (the GTE's precise sign is this file's).
#include <climits>

#include "psx_gte.h"
#include "ws_test_support.h"

using namespace ws_test;

// The GTE's native-wide NCLIP sign, steered by the NCLIP test below; the
// widescreen test binary links with -z muldefs so these win over the GTE's.
static int32_t s_wide_sign_known = 0, s_wide_sign = 0;
int32_t gte_nclip_native_wide_sign(int32_t, int32_t* sign)
{
    if (s_wide_sign_known && sign) *sign = s_wide_sign;
    return s_wide_sign_known;
}
int32_t gte_nclip_native_wide_previous_sign(int32_t value, int32_t* sign)
{
    return gte_nclip_native_wide_sign(value, sign);
}

namespace {

class WsCull : public WsTest {
protected:
    void TearDown() override
    {
        s_wide_sign_known = 0;
        WsTest::TearDown();
    }
};

TEST_F(WsCull, StretchAt16By9)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_cull_slti(212, 160), 1u);
    EXPECT_EQ(psx_ws_cull_slti(213, 160), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(static_cast<uint32_t>(-53)), 0);
    EXPECT_EQ(psx_ws_cull_bltz(static_cast<uint32_t>(-54)), 1);
    EXPECT_EQ(psx_ws_cull_bgez(static_cast<uint32_t>(-53)), 1);
    EXPECT_EQ(psx_ws_cull_bltz_hi(static_cast<uint32_t>(-53 * 65536)), 0);
    EXPECT_EQ(psx_ws_cull_bltz_hi(static_cast<uint32_t>(-53 * 65536 - 1)), 1);
    EXPECT_EQ(psx_ws_cull_lui_hi(0, 0, 0), 0u);
    EXPECT_EQ(psx_ws_cull_lui_hi(10, 0, 10u << 16), 63u << 16);
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFFF6, 0, 0xFFF60000u), static_cast<uint32_t>(-63) << 16);
    EXPECT_EQ(psx_ws_depth_bound(static_cast<uint32_t>(-7)), static_cast<uint32_t>(-9));
    EXPECT_EQ(psx_ws_depth_bound(300), 400u);
    EXPECT_EQ(psx_ws_plane_nx(400), 300u);
    EXPECT_EQ(psx_ws_screen_x_bound(static_cast<uint32_t>(-10)), static_cast<uint32_t>(-63));
    EXPECT_EQ(psx_ws_screen_x_bound(0), 0u);
    EXPECT_EQ(psx_ws_xclip_bound(1234), 0x7FFFFFFFu);
    gpu_ws_set_activation_guard_pixels(7);
    EXPECT_EQ(psx_ws_activation_margin(), 60);
    gpu_ws_set_cull_guard_pixels(4);
    EXPECT_EQ(psx_ws_x_margin(), 57);   // M is computed at every call
}

TEST_F(WsCull, FourByThreeIsTheGuestsOwnResult)
{
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(159, 160), 1u);
    EXPECT_EQ(psx_ws_cull_slti(160, 160), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(static_cast<uint32_t>(-1)), 1);
    EXPECT_EQ(psx_ws_xclip_bound(1234), 1234u);
    EXPECT_EQ(psx_ws_depth_bound(static_cast<uint32_t>(-7)), static_cast<uint32_t>(-7));
    EXPECT_EQ(psx_ws_cull_lui_hi(10, 0, 10u << 16), 10u << 16);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    // These two still compare the low halfword alone.
    EXPECT_EQ(psx_ws_cull_sltiu(0x00010005, 10), 1u);
    EXPECT_EQ(psx_ws_cull_vxrange(0x00010005, 10), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu(0x0001000A, 10), 0u);
}

TEST_F(WsCull, NarrowerAspectGivesANegativeMargin)
{
    gpu_ws_configure(5, 4, 0, 0, 1);
    EXPECT_EQ(ws_xnum, 16);
    EXPECT_EQ(ws_xden, 15);
    EXPECT_EQ(psx_ws_x_margin(), -9);
    EXPECT_EQ(psx_ws_cull_slti(150, 160), 1u);
    EXPECT_EQ(psx_ws_cull_slti(151, 160), 0u);
    EXPECT_EQ(psx_ws_xclip_bound(1234), 1234u);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
}

TEST_F(WsCull, OverridesAndModes)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(200, 160), 0u);
    gpu_ws_set_margin_override(40);
    for (int32_t mode : {0, 1, 2}) {
        gpu_ws_configure(16, 9, 0, 0, mode);
        EXPECT_EQ(psx_ws_x_margin(), 40) << mode;
    }
    gpu_ws_set_margin_override(-1);
    // A scrolling view window counts the native-wide offset on both sides.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 0);
    EXPECT_EQ(psx_ws_x_margin(), 106);
    gpu_ws_set_manual_view_anchor(0, 0);
    // Only the local player's view is widened, and no local view is drawn.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

TEST_F(WsCull, HalfWidthFromTheDisplayRange)
{
    display(320);
    EXPECT_EQ(ws_cull_half_width(), 160);
    display_range(640, 2560);
    EXPECT_EQ(ws_cull_half_width(), 320);
    display_range(320, 2560);   // 322 visible -> 320
    EXPECT_EQ(ws_cull_half_width(), 160);
    display_range(320, 200);    // 27 visible: too narrow to trust
    EXPECT_EQ(ws_cull_half_width(), 160);
    display(368);
    EXPECT_EQ(ws_cull_half_width(), 184);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 61);
    EXPECT_EQ(ws_margin_160(61), 53);
    EXPECT_EQ(psx_ws_x_margin_320(), 53);
}

TEST_F(WsCull, ClipEdgeAndSaturatingScale)
{
    gpu_ws_set_margin_override(50);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 370u);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), static_cast<uint32_t>(-50));
    EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100u);
    EXPECT_EQ(psx_ws_cull_scale(1234, 0), 1234);
    EXPECT_EQ(psx_ws_cull_scale(100, 100), 150);
    EXPECT_EQ(psx_ws_cull_scale(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(psx_ws_cull_scale(INT32_MIN, 1), INT32_MIN);
    EXPECT_EQ(psx_ws_player_x_bound(320u << 16), 420u << 16);
    EXPECT_EQ(psx_ws_cull_keep_result(0, 5), 1);
    EXPECT_EQ(psx_ws_masked_reject(0x10, 0x01), 0);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 320u);
    EXPECT_EQ(psx_ws_cull_keep_result(0, 5), 0);
    EXPECT_EQ(psx_ws_masked_reject(0x10, 0x01), 1);
}

TEST_F(WsCull, SxyAndPackedX)
{
    gpu_ws_set_margin_override(53);
    EXPECT_EQ(psx_ws_cull_sxy_and(0x8000, 0xFFCB), 0u);       // -53: inside the margin
    EXPECT_EQ(psx_ws_cull_sxy_and(0x8000, 0xFFCA), 0x8000u);  // -54: left of it
    EXPECT_EQ(psx_ws_cull_sltu_band(static_cast<uint32_t>(-212), 320), 1u);
    EXPECT_EQ(psx_ws_cull_sltu_band(static_cast<uint32_t>(-213), 320), 0u);
}

TEST_F(WsCull, NclipBranchCountsOnlyChangedDecisions)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_precise_nclip(1);
    const uint32_t pc = 0x80150000, blez = I(6, 2, 0, 8);
    const uint32_t addr[] = {pc}, words[] = {blez};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, words, 1), 1);
    // No precise sign: the guest's decision.
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 1);
    s_wide_sign_known = 1;
    s_wide_sign = -1;   // BLEZ taken either way: no rescue
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    s_wide_sign = 1;    // front-facing in the wide view: overturned
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez + 1, 0, 1), 1);   // another word: no row
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, words, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    gpu_ws_set_precise_nclip(0);
}

}  // namespace
