// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the widescreen layer's view
// window, stage-background arena and the projective native-wide draw.
//
// The GTE, the precision layer and its timeline, and the widescreen
// configuration, site tables and their evaluators, packet tags, HUD
// placement, ordering-table prepass, wide-or-4:3 decision, backdrop
// membership and split screen are runtime/geometry. Here: no view shift, no
// stage-background arena and no projective native-wide draw.
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "standin.h"

//---- widescreen: the GP0 path's questions --------------------------------------------------------
PSX_STANDIN int32_t native_wide_projective_draw(void) { return 0; }

PSX_STANDIN void ws_view_packet(int32_t out[5]) { out[0] = out[1] = out[2] = out[3] = out[4] = 0; }

//---- widescreen: what the decision and the HUD shift ask of the backdrop and the view window -----
PSX_STANDIN int32_t ws_stage_bg_arena_in_use(void) { return 0; }

//---- widescreen: backdrop stretch of the wide surfaces -------------------------------------------
PSX_STANDIN int32_t g_ws_bd_stretch_on = 1;
PSX_STANDIN int32_t g_ws_bd_stretch_pct = 0;

//---- widescreen: start-up configuration of the parts not built (accepted and dropped) ------------
PSX_STANDIN void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
