// The title's widescreen records reach the widescreen layer: every kind of
// site answers at its address afterwards, the switches and clamps hold, and a
// second configuration replaces the first entirely.
#include <gtest/gtest.h>

#include "geometry/ws_internal.h"
#include "startup/ws_title_setup.h"

using VandroselV4::GameConfig;

namespace {

// Builds a title configuration with a record for many kinds of site, passes it to ws_title_setup
// and then queries the widescreen layer's lookups. Each address is a separate word, SITE(n), so an
// answer at the wrong one shows that lists were mixed up. The layer's tables are global and no
// fixture clears them, so each test runs the set-up itself.
constexpr uint32_t BASE = 0x80100000;
constexpr uint32_t SITE(uint32_t i) { return BASE + 4 * i; }
constexpr uint32_t SLTI_WORD = 0x28820140;   // SLTI v0, a0, 320

// Sites 1 to 15 must keep the order of the sets array in EveryRecordReachesItsTable, which pairs
// list and address by position alone.
GameConfig full_title(void)
{
    GameConfig c;
    c.cull_guard_pixels = 300;                 // clamped to 256
    c.cull_activation_guard_pixels = 3;
    c.cull_bias_sites = {SITE(1)};
    c.cull_slti_sites = {SITE(2)};
    c.cull_range_sites = {SITE(3)};
    c.cull_slti_lower_sites = {SITE(4)};
    c.cull_bias_lower_sites = {SITE(5)};
    c.cull_negsub_sites = {SITE(6)};
    c.cull_vxrange_sites = {SITE(7)};
    c.cull_depth_sites = {SITE(8)};
    c.cull_plane_nx_sites = {SITE(9)};
    c.cull_xclip_load_sites = {SITE(10)};
    c.cull_bltz_sites = {SITE(11)};
    c.cull_bgez_sites = {SITE(12)};
    c.cull_branch_keep_sites = {SITE(13)};
    c.cull_clip_edge_x_load_sites = {SITE(14)};
    c.cull_clip_edge_width = 0;                // not configured: 320
    c.cull_screen_x_sites = {SITE(15)};
    // From here several records pair an address with the instruction word expected there. The
    // tests pass the same words to the lookups, so the two places have to change together.
    c.cull_masked_reject_sites = {{SITE(16), 0x14400003, 0x8000}};
    c.cull_packed_x_sites = {{SITE(17), 0x0085102B}};
    c.cull_keep_sites = {{SITE(18), SLTI_WORD, 1}};
    c.cull_scale_sites = {{SITE(19), 0x0085102A, 1, 100}};
    c.cull_angle_sites = {{SITE(20), 0x24020200}};
    VandroselV4::WidescreenSxyCullSite sxy;
    sxy.kind = 3;
    sxy.fold_addresses = {SITE(21), SITE(22), SITE(23)};
    sxy.fold_expected = {1, 2, 3};
    sxy.vertex_regs = {8, 9, 10};
    c.cull_sxy_sites = {sxy};
    VandroselV4::WidescreenAspectConeSite cone;
    cone.address = SITE(24);
    cone.expected = SLTI_WORD;
    cone.cosine_threshold = 724;
    c.aspect_cone_sites = {cone};
    c.widescreen_signed_x_bound_sites = {{SITE(25), 0x3C020140}};
    c.cull_screen_w_imms = {0x140};
    c.cull_screen_h_imms = {0xF0};
    c.cull_auto_screen_x = true;
    c.backdrop_x_sites = {SITE(26)};
    c.local_viewport_width_sites = {SITE(27)};
    c.widescreen_gameplay_state_addr = 0x80010000;
    c.widescreen_gameplay_state_values = {2, 5};
    c.local_viewport_state_addr = 0x80010004;
    c.local_viewport_state_values = {7};
    return c;
}

TEST(WsTitleSetup, EveryRecordReachesItsTable)
{
    ws_title_setup(full_title());
    EXPECT_EQ(ws_cull_guard_pixels, 256);
    EXPECT_EQ(ws_activation_guard_pixels, 3);
    int (*const sets[])(uint32_t) = {
        psx_ws_is_cull_bias_site,       psx_ws_is_cull_slti_site,        psx_ws_is_cull_range_site,
        psx_ws_is_cull_slti_lower_site, psx_ws_is_cull_bias_lower_site,  psx_ws_is_cull_negsub_site,
        psx_ws_is_cull_vxrange_site,    psx_ws_is_cull_depth_site,       psx_ws_is_cull_plane_nx_site,
        psx_ws_is_cull_xclip_load_site, psx_ws_is_cull_bltz_site,        psx_ws_is_cull_bgez_site,
        psx_ws_is_cull_branch_keep_site, psx_ws_is_cull_clip_edge_x_load_site, psx_ws_is_cull_screen_x_site};
    // List i must answer for its own site and refuse the next list's, so a record filed one table
    // off is noticed. The last list is tried against SITE(16), which belongs to the masked-reject
    // record.
    for (uint32_t i = 0; i < 15; i++) {
        EXPECT_EQ(sets[i](SITE(i + 1)), 1) << "list " << i;
        EXPECT_EQ(sets[i](SITE(i + 2)), 0) << "list " << i;
    }
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    // The row finders are given an address already cut with WS_SITE_MASK, while the psx_ws_is_
    // predicates take the full one.
    EXPECT_NE(ws_masked_reject_row(SITE(16) & WS_SITE_MASK, 0x14400003), nullptr);
    EXPECT_NE(ws_packed_x_row(SITE(17) & WS_SITE_MASK, 0x0085102B), nullptr);
    const WsKeepRow* keep = ws_keep_row(SITE(18) & WS_SITE_MASK, SLTI_WORD);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->result, 1u);
    const WsScaleRow* scale = ws_scale_row(SITE(19) & WS_SITE_MASK, 0x0085102A);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->operand, 1u);
    EXPECT_EQ(scale->half_extent, 100);
    // This finder returns an index, so row 0 is a hit and the test has to be for 0 or more.
    EXPECT_GE(ws_angle_row_find(SITE(20) & WS_SITE_MASK, 0x24020200), 0);
    // The record has three fold addresses but counts once.
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 1);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE(24), nullptr), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(SITE(25), 0x3C020140), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(0x140), 1);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(SITE(26)), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(SITE(27)), 1);
    EXPECT_EQ(ws_gameplay_state_value_count, 2);
    EXPECT_EQ(ws_gameplay_state_values[1], 5);
    EXPECT_EQ(ws_local_viewport_state_addr, 0x80010004u);
    EXPECT_EQ(ws_local_viewport_state_value_count, 1);
    // This works as a flag, not a count: it is 1 although more than twenty sites are configured.
    EXPECT_EQ(g_psx_ws_interp_sites, 1u);
}

TEST(WsTitleSetup, ASecondTitleReplacesTheFirst)
{
    // The first title is set up here again so that the test does not depend on the one above
    // having run.
    ws_title_setup(full_title());
    GameConfig plain;
    // Cleared by hand so that the second title brings no immediates, whatever a default GameConfig
    // holds; the check of 0x140 below relies on it.
    plain.cull_screen_w_imms.clear();
    plain.cull_screen_h_imms.clear();
    ws_title_setup(plain);
    // The addresses asked for here and below are ones the first title configured, so a row that
    // outlived the second set-up would still answer.
    EXPECT_EQ(psx_ws_is_cull_slti_site(SITE(2)), 0);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(SITE(15)), 0);
    EXPECT_EQ(ws_masked_reject_row(SITE(16) & WS_SITE_MASK, 0x14400003), nullptr);
    EXPECT_EQ(ws_keep_row(SITE(18) & WS_SITE_MASK, SLTI_WORD), nullptr);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE(24), nullptr), 0);
    EXPECT_EQ(psx_ws_is_backdrop_site(SITE(26)), 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(0x140), 1);   // empty immediate lists leave the previous ones
    EXPECT_EQ(ws_cull_guard_pixels, 0);
    EXPECT_EQ(g_psx_ws_interp_sites, 0u);
}

}  // namespace
