// standin_geometry.cpp - stand-in for what is not built yet of the GTE,
// precision geometry and widescreen subsystem: the backdrop stretch settings
// the wide surfaces read.
//
// Everything else of the subsystem (the GTE, the precision layer and its
// timeline, the widescreen configuration, site tables and their evaluators,
// packet tags, HUD placement, ordering-table prepass, wide-or-4:3 decision,
// backdrop membership, split screen, view window, stage-background
// streaming, projective draw and diagnostics) is runtime/geometry. Here: the
// backdrop stretch on, at the width that fills the wide surface.
#include "psx_widescreen.h"
#include "standin.h"

//---- widescreen: backdrop stretch of the wide surfaces -------------------------------------------
PSX_STANDIN int32_t g_ws_bd_stretch_on = 1;
PSX_STANDIN int32_t g_ws_bd_stretch_pct = 0;
// Backdrops are classified by phase (the widescreen machinery's membership
// of the current primitive), with 24 columns of tolerance around the 4:3
// area where the extent decides.
PSX_STANDIN int32_t g_ws_bd_phase_mode = 1;
PSX_STANDIN int32_t g_ws_bd_phase_thresh = 24;
