// gl_pgxp_settings.cpp - the public switches of precision-geometry depth,
// colour perspective and seam widening, and the counters diagnostics read.
// Kept apart from gl_pgxp.cpp so that a program linking the GPU core with
// its own answer to gl_renderer_pgxp_render_wanted does not pull them in.
#include "gl_internal.h"

static void wanted_update(void)
{
    s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam != 0 || s_bcls_on) ? 1 : 0;
}

int32_t gl_renderer_set_pgxp_depth(int32_t on)
{
    s_depth_need_clear = 1;
    s_depth_need_reason = 0;
    s_pgxp_depth = on != 0;
    s_pz_valid = 0;
    wanted_update();
    return s_pgxp_render_wanted;
}

int32_t gl_renderer_get_pgxp_depth(void) { return s_pgxp_depth; }

int32_t gl_renderer_set_pgxp_color_perspective(int32_t on)
{
    s_pgxp_cpersp = on != 0;
    wanted_update();
    return s_pgxp_render_wanted;
}

int32_t gl_renderer_get_pgxp_color_perspective(void) { return s_pgxp_cpersp; }

int32_t gl_renderer_set_pgxp_seam(int32_t mode)
{
    s_pgxp_seam = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    wanted_update();
    return s_pgxp_render_wanted;
}

int32_t gl_renderer_get_pgxp_seam(void) { return s_pgxp_seam; }

void gl_renderer_set_pgxp_depth_threshold(float threshold) { s_pgxp_depth_threshold = threshold; }

int32_t gl_renderer_pgxp_render_wanted(void) { return s_pgxp_render_wanted; }

void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5])
{
    if (out == nullptr) return;
    for (int32_t i = 0; i < 5; i++) out[i] = s_depth_clear_reason[i];
}

void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris)
{
    if (depth_tris) *depth_tris = s_depth_tris;
    if (clears) *clears = s_depth_clears;
    if (seam_tris) *seam_tris = s_seam_tris;
}
