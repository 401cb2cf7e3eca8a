// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the widescreen layer's GPU
// side (packet tags and HUD placement, backdrop membership, the view window,
// split screen and the wide-or-4:3 decision).
//
// The GTE, the precision layer and its timeline, and the widescreen
// configuration, site tables and their evaluators are runtime/geometry. Here:
// no transform and no tag, no linked-list prepass or rank, no view shift, no
// split-screen draw target, no projective native-wide draw, and every frame
// is presented wide (never plain 4:3). The one real answer is
// ws_axis_aligned_quad, which the plain mono quad needs in every mode.
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "standin.h"

//---- widescreen: per-frame state -----------------------------------------------------------------
PSX_STANDIN int32_t native_wide_projective_draw(void) { return 0; }
PSX_STANDIN uint8_t ws_scene_latch[16];
PSX_STANDIN int32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;
PSX_STANDIN int32_t ws_ovh_frame = -1, ws_gte_frame = -1;
PSX_STANDIN int32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
PSX_STANDIN uint8_t s_ws_scene_hold[16];
PSX_STANDIN int32_t s_ws_fmv_frame_cache = -1, s_ws_fmv_cached;

//---- widescreen: the GP0 path's questions --------------------------------------------------------
PSX_STANDIN int32_t s_bg_phase_frame = -1, s_bg_phase_over;

PSX_STANDIN int32_t gpu_ws_present_native_43(void) { return 0; }
PSX_STANDIN int32_t psx_ws_prim_is_tagged(void) { return 0; }
PSX_STANDIN void split_trace_note_draw_area(void) {}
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

//---- widescreen: start-up configuration of the parts not built (accepted and dropped) ------------
PSX_STANDIN void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_set_nw_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_flat_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_phase_backdrop(int32_t) {}
