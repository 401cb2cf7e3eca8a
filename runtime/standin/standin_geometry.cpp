// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the widescreen layer's
// backdrop membership and coverage latch, the view window, split screen and
// the projective native-wide draw.
//
// The GTE, the precision layer and its timeline, and the widescreen
// configuration, site tables and their evaluators, packet tags, HUD
// placement, ordering-table prepass and wide-or-4:3 decision are
// runtime/geometry. Here: no backdrop, no coverage latch, no view shift, no
// stage-background arena, no split-screen draw target and no projective
// native-wide draw.
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "standin.h"

//---- widescreen: the GP0 path's questions --------------------------------------------------------
PSX_STANDIN int32_t native_wide_projective_draw(void) { return 0; }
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
