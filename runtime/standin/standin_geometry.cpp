// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the precision layer, the
// GTE's precision timeline, and the widescreen layer's backdrop membership,
// view window and split screen.
//
// Precision geometry: the layer is inactive (it takes no pushes, reports and
// records, computes no precise value and has no shadow to invalidate),
// correction is off, no vertex has a precise value or depth, there is no
// frame-generation source record, scopes open trivially and switches are
// accepted and dropped. The timeline never opens a speculative scope or the
// replay sandbox, stays at generation 1 and keeps no cache; an SWC2 needs no
// shadow copy.
// Widescreen (the configuration, the site tables and their evaluators, the
// packet tags, the HUD placement, the prepass and the wide-or-4:3 decision
// are runtime/geometry/ws_*.cpp): no backdrop membership or coverage latch,
// no view shift, no stage-background arena and no split-screen draw target.
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "standin.h"

//---- precision geometry --------------------------------------------------------------------------
PSX_STANDIN int32_t gte_geometry_correction_enabled(void) { return 0; }
PSX_STANDIN int32_t gte_fg_source_enabled(void) { return 0; }
PSX_STANDIN void gte_fg_source_set(int32_t) {}
PSX_STANDIN int32_t gte_fg_source_lookup(uint32_t, uint32_t[2][6]) { return 0; }
PSX_STANDIN int32_t gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
PSX_STANDIN int32_t pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*)
{
    return 0;
}
PSX_STANDIN float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0.0f; }
PSX_STANDIN int32_t pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
PSX_STANDIN void pgxp_note_triangle(int32_t) {}
PSX_STANDIN void pgxp_note_triangle_detail(const PgxpTriangleDetail*) {}
PSX_STANDIN void pgxp_note_rect_bypass(int32_t) {}
PSX_STANDIN void pgxp_set_enabled(int32_t) {}
PSX_STANDIN void pgxp_set_projection_tracking(int32_t) {}
PSX_STANDIN int32_t pgxp_projective_scope_begin(PgxpProjectiveScope*) { return 1; }
PSX_STANDIN void pgxp_projective_scope_end(PgxpProjectiveScope*) {}
PSX_STANDIN int32_t native_wide_projective_draw(void) { return 0; }

//---- the GTE's precision timeline and geometry-correction cache ----------------------------------
PSX_STANDIN void gte_precision_timeline_invalidate(void) {}
PSX_STANDIN int32_t gte_precision_speculative_active(void) { return 0; }
PSX_STANDIN int32_t gte_replay_sandbox_active(void) { return 0; }
PSX_STANDIN uint32_t gte_geometry_generation(void) { return 1; }
PSX_STANDIN void gte_geometry_cache_note(int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void gte_precision_store_word(uint32_t, uint32_t) {}

//---- frame-generation sources ---------------------------------------------------------------------------
PSX_STANDIN void fgsrc_note(const Vandrosel::GTE::GTEState*, uint32_t, uint32_t, const int16_t*) {}

//---- precision layer as the GTE reaches it -------------------------------------------------
PSX_STANDIN int32_t pgxp_active(void) { return 0; }
PSX_STANDIN int32_t pgxp_preserve_projection(void) { return 0; }
PSX_STANDIN int32_t pgxp_projection_tracking(void) { return 0; }
PSX_STANDIN int32_t pgxp_position_fallback(void) { return 0; }
PSX_STANDIN int32_t pgxp_culling(void) { return 0; }
PSX_STANDIN void pgxp_gte_reg_written(uint32_t, uint32_t) {}
PSX_STANDIN void pgxp_gte_op_end(uint32_t) {}
PSX_STANDIN void pgxp_gte_mvmva(const PGXPMvmva*, uint32_t) {}
PSX_STANDIN void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}
PSX_STANDIN void pgxp_gte_mark_unclamped(uint32_t) {}
PSX_STANDIN void pgxp_gte_set_projection(const float[4]) {}
PSX_STANDIN int32_t pgxp_project_precise(int64_t, int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t,
                             int64_t, int64_t, int32_t*, int32_t*)
{
    return 0;
}
PSX_STANDIN int32_t pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return 0; }
PSX_STANDIN int32_t pgxp_gte_nclip_precise(uint32_t, uint32_t, uint32_t, int64_t*) { return 0; }
PSX_STANDIN void pgxp_note_nclip(int32_t, int32_t) {}
PSX_STANDIN int32_t pgxp_get_gte_sxy_checked(uint32_t, uint32_t, int32_t, int32_t*, int32_t*) { return 0; }
PSX_STANDIN int32_t pgxp_get_gte_projection(uint32_t, uint32_t, float[4]) { return 0; }
PSX_STANDIN void pgxp_invalidate_word(uint32_t) {}

//---- widescreen: the GP0 path's questions --------------------------------------------------------
PSX_STANDIN int32_t s_bg_phase_frame = -1, s_bg_phase_over;

PSX_STANDIN void split_trace_note_draw_area(void) {}
PSX_STANDIN void ws_view_packet(int32_t out[5]) { out[0] = out[1] = out[2] = out[3] = out[4] = 0; }
PSX_STANDIN int32_t ws_local_viewport_draw_target(int32_t*) { return 0; }
PSX_STANDIN int32_t ws_display_viewport_draw_target(int32_t*) { return 0; }
PSX_STANDIN int32_t ws_local_viewport_divider(int32_t, int32_t, int32_t, int32_t, uint16_t, uint32_t) { return 0; }
PSX_STANDIN void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}

//---- widescreen: what the decision and the HUD shift ask of the backdrop and the view window -----
PSX_STANDIN int32_t ws_backdrop_coverage_latch(uint32_t*, uint32_t*) { return 0; }
PSX_STANDIN int32_t ws_stage_bg_arena_in_use(void) { return 0; }

//---- widescreen: backdrop stretch of the wide surfaces -------------------------------------------
PSX_STANDIN int32_t g_ws_bd_stretch_on = 1;
PSX_STANDIN int32_t g_ws_bd_stretch_pct = 0;
PSX_STANDIN int32_t psx_ws_prim_in_backdrop(void) { return 0; }

//---- widescreen: start-up configuration of the parts not built (accepted and dropped) ------------
PSX_STANDIN void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void gpu_ws_set_nw_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_flat_backdrop(int32_t) {}
PSX_STANDIN void gpu_ws_set_nw_phase_backdrop(int32_t) {}
