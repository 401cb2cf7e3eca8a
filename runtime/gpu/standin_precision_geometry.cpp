// standin_precision_geometry.cpp - neutral stand-in for the GTE's
// precision-geometry shadow and frame-generation source tables as the GPU's
// triangle set-up sees them, until the geometry module exists: correction is
// off, no vertex has a precise value or depth, there is no source record,
// scopes open trivially and the switches are accepted and dropped. The
// geometry module replaces this file.
#include "gpu/gpu_precise.h"

int32_t ws_precise_nclip_cfg;
int32_t gte_geometry_correction_enabled(void) { return 0; }
int32_t gte_fg_source_enabled(void) { return 0; }
void gte_fg_source_set(int32_t) {}
int32_t gte_fg_source_lookup(uint32_t, uint32_t[2][6]) { return 0; }
int32_t gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
int32_t pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0.0f; }
void pgxp_note_triangle(int32_t) {}
void pgxp_note_triangle_detail(const PgxpTriangleDetail*) {}
void pgxp_set_enabled(int32_t) {}
void pgxp_set_projection_tracking(int32_t) {}
int32_t pgxp_projective_scope_begin(PgxpProjectiveScope*) { return 1; }
void pgxp_projective_scope_end(PgxpProjectiveScope*) {}
int32_t ws_nw_configured_offset(void) { return 0; }
