// gpu_precise.h - precise and projective triangles: the switches for
// perspective-correct texturing (texture correction), native-wide projection
// correction and the projective render scope, the shaded-quad capture for
// diagnostics, the mod query for texture banks, and what this needs of the
// precision-geometry shadow (the GTE's sub-pixel vertices and depths) and of
// the OpenGL renderer.
//
// Before each triangle the GP0 path calls prepare_precise_triangle (and, for
// textured ones, prepare_texture_triangle, declared in gpu_gp0_internal.h);
// they hand the backend the precise 16.16 vertices, depths or perspective
// weights of exactly that triangle, or clear them. Emulation thread only.
#pragma once
#include <cstdint>

//---- texture correction, precision-geometry switch ---------------------------------------------
void    gpu_texture_correction_set(int32_t on);
int32_t gpu_texture_correction_enabled(void);
int32_t gpu_texture_correction_hits(void);   // perspective-correct triangles the rasteriser accepted
// Calls, weights set, skipped (correction off), skipped (source unknown), failed lookups.
void    gpu_texture_correction_stats(uint64_t* calls, uint64_t* set, uint64_t* off, uint64_t* no_source,
                                     uint64_t* failed);
void    gpu_pgxp_rederive_enable(void);
void    psx_mod_set_native_wide_projection_correction(int32_t on);
uint64_t gpu_native_wide_projection_vertices(void);   // wide vertices restored since the switch was set
int32_t gpu_native_wide_projection_correction(void);  // the switch

//---- projective render scope ------------------------------------------------------------------------
void    psx_mod_set_render_projective(int32_t on);
int32_t gpu_render_projective_enabled(void);
int32_t gpu_render_projective_begin(void);
void    gpu_render_projective_end(void);

//---- shaded-quad capture ------------------------------------------------------------------------------
struct GpuShadedQuadRecord {
    int32_t  x[4], y[4];    // after the draw offset
    uint32_t colour[4];     // 24-bit colours of words 0, 2, 4, 6
};
static_assert(sizeof(GpuShadedQuadRecord) == 48, "48-byte records");
inline constexpr int32_t GPU_SHADED_QUAD_CAPTURE_MAX = 32;
void    gpu_arm_shaded_quad_capture(void);
int32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** out);   // disarms; returns the count
// The shaded quad command appends each drawn quad while the capture is armed.
void    gpu_shaded_quad_capture_note(const int32_t xs[4], const int32_t ys[4], const uint32_t* words);

int32_t psx_mod_texture_banks_supported(void);

// The precision-geometry shadow (psx_precision.h) and the OpenGL renderer (psx_gl.h).
#include "psx_gl.h"
#include "psx_precision.h"
