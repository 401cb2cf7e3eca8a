// gpu_precise_fakes.cpp - this test's precision-geometry shadow and OpenGL
// renderer answers (every name the GPU asks of the precision layer and the
// OpenGL renderer, so neither is linked). The widescreen configuration is the
// real one.
#include "gpu_precise_fakes.h"

PreciseFakes g_fakes;

// The widening margin the radial-mask placement asks: none. (The cull
// evaluators that compute it would bring the precision layer in beside these
// fakes.)
int psx_ws_x_margin(void) { return 0; }

int32_t gte_geometry_correction_enabled(void) { return g_fakes.geometry_correction; }
int32_t gte_fg_source_enabled(void) { return g_fakes.fg_enabled; }
void gte_fg_source_set(int32_t on) { g_fakes.fg_enabled = on; }
int32_t gte_fg_source_lookup(uint32_t word, uint32_t records[2][6])
{
    auto it = g_fakes.fg_records.find(word);
    if (it == g_fakes.fg_records.end()) return 0;
    int32_t n = 0;
    for (const auto& r : it->second) {
        if (n == 2) break;
        for (int i = 0; i < 6; i++) records[n][i] = r[i];
        ++n;
    }
    return n;
}
int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x16, int32_t* y16, uint16_t* depth16)
{
    auto it = g_fakes.precision.find({address, word});
    if (it == g_fakes.precision.end()) return 0;
    *x16 = it->second.x16, *y16 = it->second.y16, *depth16 = it->second.depth;
    return 1;
}
int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t, int32_t, int32_t* x16, int32_t* y16,
                                uint16_t* depth16)
{
    auto it = g_fakes.pgxp.find({address, word});
    if (it == g_fakes.pgxp.end()) return 0;
    *x16 = it->second.x16, *y16 = it->second.y16, *depth16 = it->second.depth;
    return 1;
}
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word)
{
    auto it = g_fakes.unclamped.find({address, word});
    return it == g_fakes.unclamped.end() ? 0.0f : it->second;
}
int32_t pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t, int32_t)
{
    return g_fakes.pgxp.count({address, word}) ? 2 : 0;
}
void pgxp_note_rect_bypass(int32_t) {}
void pgxp_note_triangle(int32_t found) { g_fakes.notes.push_back(found); }
void pgxp_note_triangle_detail(const PgxpTriangleDetail*) {}
void pgxp_set_enabled(int32_t on) { g_fakes.enabled_calls.push_back(on); }
void pgxp_set_projection_tracking(int32_t on) { g_fakes.tracking_calls.push_back(on); }
// The native-wide projective draw finds no projection records here.
int32_t pgxp_projection_tracking(void) { return 0; }
int32_t pgxp_load_projection(uint32_t, uint32_t, float[4]) { return 0; }
int32_t pgxp_projective_scope_begin(PgxpProjectiveScope*)
{
    ++g_fakes.scope_begins;
    return g_fakes.scope_begin_result;
}
void pgxp_projective_scope_end(PgxpProjectiveScope*) { ++g_fakes.scope_ends; }

void gl_renderer_note_wide_triangle_recovery(int32_t flag) { g_fakes.wide_notes.push_back(flag); }
int32_t gl_renderer_frame_generation(void) { return g_fakes.frame_generation; }
void gl_renderer_fg_source(const uint32_t ids[3], const uint32_t[3][3], const float[3], const int32_t[3],
                           const int32_t[3])
{
    g_fakes.fg_ids.push_back({ids[0], ids[1], ids[2]});
}
int32_t gl_renderer_pgxp_render_wanted(void) { return g_fakes.pgxp_render_wanted; }
int32_t gl_renderer_texture_banks_supported(void) { return 1; }
