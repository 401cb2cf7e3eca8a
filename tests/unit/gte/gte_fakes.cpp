// gte_fakes.cpp - seeded neighbours of the GTE for its tests (gte_fakes.h).
#include "gte_fakes.h"

#include "geometry/gte_internal.h"

// Stands in for the GTE's neighbours with one shared record, g_fake, which works in two
// directions. Query functions return what a test seeded there, and notification functions count
// calls and keep their arguments for the test to inspect. A test therefore resets, seeds, runs a
// command and then reads the record.
GteFakes g_fake;

void gte_test_reset(void)
{
    // Assigning a fresh object restores the default answers and clears the counters together, so a
    // field added with an initialiser needs no extra reset code.
    g_fake = GteFakes{};
    gte_controls_reset();
    gte_nclip_reset();
    gte_exec_reset();
}

int32_t psx_netplay_active(void) { return g_fake.netplay; }
int32_t gpu_ws_present_native_43(void) { return g_fake.native43; }
int32_t gpu_render_projective_enabled(void) { return g_fake.projective; }
int32_t gpu_ws_precise_nclip_enabled(void) { return g_fake.precise_nclip; }
int32_t gte_geometry_correction_enabled(void) { return g_fake.correction; }
int32_t psx_overlay_shadow_diff_active(void) { return g_fake.shadow_diff; }
uint32_t gte_geometry_generation(void) { return g_fake.generation; }
int32_t gte_fg_source_enabled(void) { return g_fake.fg_enabled; }

int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t, int32_t, int32_t* x, int32_t* y)
{
    // Each vertex is seeded separately. On a 0 answer x and y are left untouched, and the packed
    // value passed in is not compared with the seed.
    if (index > 2 || !g_fake.sxy_known[index]) return 0;
    *x = g_fake.sxy_x[index];
    *y = g_fake.sxy_y[index];
    return 1;
}

int32_t pgxp_gte_nclip_precise(uint32_t, uint32_t, uint32_t, int64_t* out)
{
    if (!g_fake.nclip_precise) return 0;
    *out = g_fake.nclip_value;
    return 1;
}

int32_t pgxp_culling(void) { return g_fake.culling; }
void pgxp_note_nclip(int32_t, int32_t) { g_fake.nclip_notes++; }

int32_t pgxp_get_gte_projection(uint32_t index, uint32_t, float out[4])
{
    // One flag covers all three vertices here, unlike the per-vertex sxy_known.
    if (index > 2 || !g_fake.projection_known) return 0;
    for (int i = 0; i < 4; i++) out[i] = g_fake.projection[index][i];
    return 1;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value)
{
    g_fake.reg_writes++;
    g_fake.last_reg = reg;
    g_fake.last_reg_value = value;
}

void pgxp_gte_mvmva(const PGXPMvmva* op, uint32_t flag)
{
    g_fake.mvmva_reports++;
    g_fake.last_mvmva = *op;
    g_fake.last_mvmva_flag = flag;
}

void psx_ws_note_gte_project(uint32_t vertices)
{
    g_fake.project_notes++;
    // Calls and vertices are counted apart: one RTPT adds 1 note but 3 vertices.
    g_fake.projected_vertices += vertices;
}

void gpu_ws_note_gte_sxy(int32_t x, int32_t y)
{
    g_fake.sxy_notes++;
    g_fake.last_sx = x;
    g_fake.last_sy = y;
}

void fgsrc_note(const Vandrosel::GTE::GTEState*, uint32_t sxy, uint32_t site, const int16_t*)
{
    // Only the first three notes are stored, which bounds the arrays, but the count keeps rising
    // so that a surplus call still shows.
    if (g_fake.fg_notes < 3) {
        g_fake.fg_site[g_fake.fg_notes] = site;
        g_fake.fg_sxy[g_fake.fg_notes] = sxy;
    }
    g_fake.fg_notes++;
}
