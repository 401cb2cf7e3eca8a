// temporary until the other half of frame generation is merged; deleted at merge
//
// The frame-generation control state that redraw and reprojection read, at
// its empty values: redraw chosen, no flips, no camera fit, no placement
// table, no margins, no cost estimate.
#include "gl_internal.h"

int32_t        s_fg_reproject;
uint64_t       s_fg_flips;
FgCamFit       s_fg_fit;
FgVertexPlace* s_fg_verts;
uint32_t       s_fg_verts_cap;
float          s_fg_margin[FG_MAX_VIEWS][4];
FgCost         s_fg_cost;
