// gte_fakes.h - seeded answers of the GTE's neighbours for the GTE tests, and
// what the GTE told them.
//
// gte_fakes.cpp defines the neighbour entry points the GTE calls (precision
// layer, timeline generation, widescreen, netplay, the projective switch,
// frame-generation sources); the test binary links them in place of the
// runtime's stand-ins. Every answer defaults to the stand-in's neutral one.
#pragma once
#include <cstdint>

#include "psx_gte_services.h"

struct GteFakes {
    // Answers.
    int32_t  netplay = 0;             // psx_netplay_active
    int32_t  native43 = 0;            // gpu_ws_present_native_43
    int32_t  projective = 0;          // gpu_render_projective_enabled
    int32_t  precise_nclip = 0;       // gpu_ws_precise_nclip_enabled
    int32_t  correction = 0;          // gte_geometry_correction_enabled
    int32_t  shadow_diff = 0;         // psx_overlay_shadow_diff_active
    uint32_t generation = 1;          // gte_geometry_generation
    int32_t  sxy_known[3] = {};       // pgxp_get_gte_sxy_checked answers for SXY0..2
    int32_t  sxy_x[3] = {}, sxy_y[3] = {};   // their 16.16 positions
    int32_t  nclip_precise = 0;       // pgxp_gte_nclip_precise answers 1 with nclip_value
    int64_t  nclip_value = 0;
    int32_t  culling = 0;             // pgxp_culling
    int32_t  projection_known = 0;    // pgxp_get_gte_projection answers with projection[i]
    float    projection[3][4] = {};
    int32_t  fg_enabled = 0;          // gte_fg_source_enabled

    // What the GTE told.
    int32_t  reg_writes = 0;          // pgxp_gte_reg_written calls
    uint32_t last_reg = 0, last_reg_value = 0;
    int32_t  mvmva_reports = 0;
    PGXPMvmva last_mvmva{};
    uint32_t last_mvmva_flag = 0;
    int32_t  nclip_notes = 0;
    int32_t  project_notes = 0;       // psx_ws_note_gte_project calls
    uint32_t projected_vertices = 0;  // their sum
    int32_t  sxy_notes = 0;           // gpu_ws_note_gte_sxy calls
    int32_t  last_sx = 0, last_sy = 0;
    int32_t  fg_notes = 0;
    uint32_t fg_site[3] = {}, fg_sxy[3] = {};
};
extern GteFakes g_fake;

// Puts every GTE module and every fake back to its power-on state.
void gte_test_reset(void);
