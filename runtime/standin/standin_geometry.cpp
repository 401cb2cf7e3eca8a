// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the widescreen layer.
//
// Widescreen: off (ws_mode 0), so the GPU asks nothing; should a question
// come anyway there is no transform, tag or offset and the stretch ratio is
// 1:1. No linked-list prepass or rank. The interpreter's site services answer
// "no site" (its gate g_psx_ws_interp_sites stays off): margins and widths 0,
// every replacement returns its input, compares give the plain result, branch
// deciders return `taken` unchanged. The one real answer is
// ws_axis_aligned_quad, which the plain mono quad needs in every mode.
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"
#include "standin.h"

//---- widescreen: mode and per-frame state --------------------------------------------------------
PSX_STANDIN int32_t ws_precise_nclip_cfg;
PSX_STANDIN int32_t native_wide_projective_draw(void) { return 0; }
PSX_STANDIN int32_t ws_mode;
PSX_STANDIN int32_t ws_clear_reveal;
PSX_STANDIN uint8_t ws_scene_latch[16];
PSX_STANDIN int32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;
PSX_STANDIN int32_t ws_ovh_frame = -1, ws_gte_frame = -1;
PSX_STANDIN int32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
PSX_STANDIN uint8_t s_ws_scene_hold[16];
PSX_STANDIN int32_t s_ws_fmv_frame_cache = -1, s_ws_fmv_cached;

//---- widescreen: the GP0 path's questions --------------------------------------------------------
PSX_STANDIN int32_t ws_xnum = 1, ws_xden = 1;
PSX_STANDIN int32_t s_bg_phase_frame = -1, s_bg_phase_over;

PSX_STANDIN int32_t gpu_ws_present_native_43(void) { return 0; }
PSX_STANDIN int32_t ws_nw_offset(void) { return 0; }
PSX_STANDIN int32_t ws_nw_configured_offset(void) { return 0; }
// The displayed width is the GPU core's; the reference is weak so that a test
// linking the rasteriser without the GPU core still links (it never asks).
void gpu_get_display_info(GpuDisplayInfo* out) __attribute__((weak));
PSX_STANDIN int32_t ws_disp_w(void)
{
    if (gpu_get_display_info == nullptr) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return static_cast<int32_t>(d.width);
}
PSX_STANDIN int32_t ws_disp_x(void) { return 0; }
PSX_STANDIN int32_t psx_ws_prim_is_tagged(void) { return 0; }
PSX_STANDIN void split_trace_note_draw_area(void) {}
PSX_STANDIN void ws_nw_sync_target(void) {}
PSX_STANDIN void ws_view_packet(int32_t out[5]) { out[0] = out[1] = out[2] = out[3] = out[4] = 0; }
PSX_STANDIN int32_t ws_local_viewport_draw_target(int32_t*) { return 0; }
PSX_STANDIN int32_t ws_display_viewport_draw_target(int32_t*) { return 0; }
PSX_STANDIN int32_t ws_local_viewport_divider(int32_t, int32_t, int32_t, int32_t, uint16_t, uint32_t) { return 0; }
PSX_STANDIN void ws_auto_ui_transform_part(int32_t*, int32_t*) {}
PSX_STANDIN void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
PSX_STANDIN int32_t ws_auto_ui_transform_rect(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
PSX_STANDIN void ws_nw_hud_shift_vertices(int32_t*, int32_t) {}
PSX_STANDIN int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
PSX_STANDIN int32_t ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
PSX_STANDIN void ws_screen_transform_quad(int32_t*) {}
PSX_STANDIN void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
PSX_STANDIN int32_t ws_sprt_fixed_transform(int32_t*, int32_t*, int32_t, int32_t*) { return 0; }
PSX_STANDIN int32_t ws_tagged_anchor(int32_t*) { return 0; }
PSX_STANDIN int32_t ws_screen_tag(int32_t*, int32_t*, int32_t*) { return 0; }

PSX_STANDIN int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    // Two distinct x values and two distinct y values, with all four corners present.
    const int32_t xa = xs[0], ya = ys[0];
    int32_t xb = xa, yb = ya;
    for (int i = 1; i < 4; i++) {
        if (xs[i] != xa) xb = xs[i];
        if (ys[i] != ya) yb = ys[i];
    }
    if (xb == xa || yb == ya) return 0;
    int corners = 0;
    for (int i = 0; i < 4; i++) {
        if ((xs[i] != xa && xs[i] != xb) || (ys[i] != ya && ys[i] != yb)) return 0;
        corners |= 1 << ((xs[i] == xb ? 1 : 0) | (ys[i] == yb ? 2 : 0));
    }
    return corners == 15 ? 1 : 0;
}

//---- widescreen: what the GTE tells and asks it --------------------------------------------------
PSX_STANDIN void psx_ws_note_gte_project(uint32_t) {}
PSX_STANDIN void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
PSX_STANDIN int32_t gpu_ws_precise_nclip_enabled(void) { return 0; }

//---- widescreen: linked-list DMA walks -----------------------------------------------------------
PSX_STANDIN void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_begin_linked_list(void) {}
PSX_STANDIN void gpu_ws_end_linked_list(void) {}
PSX_STANDIN void gpu_ws_prepass_linked_list(uint32_t) {}
PSX_STANDIN void gpu_ws_restore_linked_list_rank(int32_t) {}
PSX_STANDIN void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

//---- widescreen: backdrop stretch of the wide surfaces -------------------------------------------
PSX_STANDIN int32_t g_ws_bd_stretch_on = 1;
PSX_STANDIN int32_t g_ws_bd_stretch_pct = 0;
PSX_STANDIN int32_t psx_ws_prim_in_backdrop(void) { return 0; }

//---- widescreen: the interpreter's site services -------------------------------------------------
PSX_STANDIN int32_t g_ws_bd_from_interp = 0;
PSX_STANDIN uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
PSX_STANDIN int32_t g_psx_ws_sxy_cull_n = 0;

static inline uint32_t simm16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

PSX_STANDIN int psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_screen_x_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_range_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_bias_lower_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_local_viewport_width_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_clip_edge_x_load_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_backdrop_site(uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
PSX_STANDIN int psx_ws_is_cull_w_imm(uint32_t) { return 0; }
PSX_STANDIN int ws_cull_site(uint32_t) { return 0; }

PSX_STANDIN int psx_ws_auto_cull_on(void) { return 0; }
PSX_STANDIN int psx_ws_backdrop_preload(void) { return 0; }
PSX_STANDIN int psx_ws_x_margin(void) { return 0; }
PSX_STANDIN int psx_ws_activation_margin(void) { return 0; }
PSX_STANDIN int psx_ws_clip_edge_width(void) { return 0; }

PSX_STANDIN int psx_ws_cull_bltz(uint32_t v) { return static_cast<int32_t>(v) < 0; }
PSX_STANDIN int psx_ws_cull_bltz_hi(uint32_t v) { return static_cast<int32_t>(v) < 0; }
PSX_STANDIN int psx_ws_cull_bgez(uint32_t v) { return static_cast<int32_t>(v) >= 0; }
PSX_STANDIN int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
PSX_STANDIN int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) { return taken; }

PSX_STANDIN int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
PSX_STANDIN int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
PSX_STANDIN int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
PSX_STANDIN int psx_ws_cull_scale_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
PSX_STANDIN int psx_ws_cull_packed_x_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }

PSX_STANDIN uint32_t psx_ws_screen_x_bound(uint32_t imm) { return imm; }
PSX_STANDIN uint32_t psx_ws_player_x_bound(uint32_t imm_hi) { return imm_hi; }
PSX_STANDIN uint32_t psx_ws_cull_lui_hi(uint32_t, uint32_t, uint32_t imm_hi) { return imm_hi; }
PSX_STANDIN uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
PSX_STANDIN uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) { return static_cast<int32_t>(v) < static_cast<int32_t>(imm); }
PSX_STANDIN uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) { return v < imm; }
PSX_STANDIN uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t imm) { return v < imm; }
PSX_STANDIN uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word)
{
    return static_cast<int32_t>(v) < static_cast<int32_t>(simm16(word));
}
PSX_STANDIN uint32_t psx_ws_cull_sltu_band(uint32_t rs_value, uint32_t rt_value) { return rs_value < rt_value; }
PSX_STANDIN uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t vertex) { return mask & vertex; }
PSX_STANDIN uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t, uint32_t, uint32_t (*)(uint32_t)) { return 0; }
PSX_STANDIN uint32_t psx_ws_local_viewport_width(uint32_t loaded) { return loaded; }
PSX_STANDIN uint32_t psx_ws_plane_nx(uint32_t loaded) { return loaded; }
PSX_STANDIN uint32_t psx_ws_xclip_bound(uint32_t loaded) { return loaded; }
PSX_STANDIN uint32_t psx_ws_clip_edge_x(uint32_t loaded, uint32_t) { return loaded; }
PSX_STANDIN uint16_t psx_ws_backdrop_x(int16_t value) { return static_cast<uint16_t>(value); }

PSX_STANDIN int psx_ws_func_has_screen_cull(const uint32_t*, uint32_t) { return 0; }
PSX_STANDIN int psx_ws_cull_bltz_at(const uint32_t*, uint32_t, uint32_t) { return 0; }
PSX_STANDIN uint32_t psx_ws_backdrop_kind_at(uint32_t, uint32_t, uint32_t, int16_t* extra)
{
    if (extra) *extra = 0;
    return 0;
}
PSX_STANDIN uint32_t psx_ws_backdrop_value(uint32_t source, int, int16_t) { return source; }
PSX_STANDIN void psx_ws_backdrop_ring_note(uint32_t, uint32_t, int16_t, uint32_t, uint32_t, int16_t, uint32_t, uint32_t, uint32_t,
                               uint32_t)
{
}

//---- the widescreen layer's start-up configuration: accepted and dropped (nothing is stored) --------
PSX_STANDIN void gpu_ws_set_auto_ui_squash(int32_t) {}
PSX_STANDIN void gpu_ws_set_auto_ui_in_place(int32_t) {}
PSX_STANDIN void gpu_ws_set_auto_ui_proportional(int32_t) {}
PSX_STANDIN void gpu_ws_set_full_2d(int32_t) {}
PSX_STANDIN void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_set_gte_game_mode(int32_t) {}
PSX_STANDIN void gpu_ws_set_precise_nclip(int32_t) {}
PSX_STANDIN void gpu_ws_set_gameplay_state_gate(uint32_t, const int32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_local_viewport_state_gate(uint32_t, const int32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_local_viewport_width_sites(const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_local_viewport_native_wide(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_hud_corners(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_set_nw_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_flat_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_phase_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_textured_edges(int32_t, int32_t) {}
PSX_STANDIN void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_clear_reveal(int32_t) {}
PSX_STANDIN void gpu_ws_set_cull_guard_pixels(int32_t) {}
PSX_STANDIN void gpu_ws_set_activation_guard_pixels(int32_t) {}
PSX_STANDIN int32_t gpu_ws_set_explicit_cull_sites(const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*,
                                                   int32_t)
{
    return 0;
}
PSX_STANDIN int32_t gpu_ws_set_slti_lower_cull_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_bias_lower_cull_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_negsub_cull_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_vxrange_cull_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_depth_cull_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_plane_nx_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_xclip_load_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_branch_cull_sites(const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*,
                                                 int32_t)
{
    return 0;
}
PSX_STANDIN int32_t gpu_ws_set_clip_edge_x_load_sites(const uint32_t*, int32_t, uint32_t) { return 0; }
PSX_STANDIN int32_t gpu_ws_set_cull_screen_x_sites(const uint32_t*, int32_t) { return 0; }
PSX_STANDIN void gpu_ws_set_cull_keep_sites(const uint32_t*, const uint32_t*, const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_sxy_cull_sites(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                                           const uint32_t*, const uint32_t*, int32_t)
{
}
PSX_STANDIN void gpu_ws_set_packed_x_sites(const uint32_t*, const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_masked_reject_sites(const uint32_t*, const uint32_t*, const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_cull_scale_sites(const uint32_t*, const uint32_t*, const uint32_t*, const int32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_angle_sites(const uint32_t*, const uint32_t*, int32_t) {}
PSX_STANDIN void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const int32_t*, const int32_t*,
                                        const int32_t*, const int32_t*, const int32_t*, const int32_t*, int32_t,
                                        uint32_t, const uint32_t[3], int32_t, int32_t, int32_t, const uint32_t[3],
                                        const uint32_t[3], const uint32_t[3])
{
}
PSX_STANDIN void gpu_ws_set_auto_hooks(int32_t, int32_t) {}
PSX_STANDIN void gpu_ws_set_cull_imms(const uint32_t*, int32_t, const uint32_t*, int32_t) {}
PSX_STANDIN void psx_ws_set_backdrop_sites(const uint32_t*, int32_t) {}
