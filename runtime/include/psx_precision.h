// psx_precision.h - what the GPU's triangle and rectangle set-up needs of the
// precision-geometry shadow: sub-pixel vertices and depths kept beside guest
// memory words, the frame-generation source tables, geometry correction and
// the projective scope of native-wide projection.
//
// The geometry module owns the shadow (runtime/geometry/pgxp_*.cpp, the
// whole interface in psx_pgxp.h) and the source tables (gte_fgsrc.cpp).
// Emulation thread only.
#pragma once
#include <cstdint>

// What a projective scope saved when it opened.
struct PgxpProjectiveScope {
    uint32_t previous_enabled;
    uint32_t previous_cpu_mode;
    uint32_t active;
};
struct PgxpTriangleDetail {
    uint32_t frame, source, command;
    int32_t  rx[3], ry[3];     // integer vertices as decoded
    int32_t  x16[3], y16[3];   // precise vertices before the draw offset
    float    depth[3];
    uint32_t slot[3], word[3]; // the vertex's word index in the command and that word
    uint32_t found[3];         // 1 when the vertex took a precise value
    uint32_t flags[3];         // PGXP_* of that value
};

extern int32_t ws_precise_nclip_cfg;   // non-zero when precise NCLIP is configured
int32_t gte_geometry_correction_enabled(void);
int32_t gte_fg_source_enabled(void);
void    gte_fg_source_set(int32_t on);
// Up to two source records (six words each: identity hash, site, camera x,
// y, z, H') for the screen position in the vertex word.
int32_t gte_fg_source_lookup(uint32_t word, uint32_t records[2][6]);
int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x16, int32_t* y16, uint16_t* depth16);
int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
                                uint16_t* depth16);
float   pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int32_t pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);   // 2: precise
void    pgxp_note_triangle(int32_t found);
void    pgxp_note_triangle_detail(const PgxpTriangleDetail* detail);
void    pgxp_note_rect_bypass(int32_t all_precise);
void    pgxp_set_enabled(int32_t on);
void    pgxp_set_projection_tracking(int32_t on);
int32_t pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void    pgxp_projective_scope_end(PgxpProjectiveScope* scope);
int32_t native_wide_projective_draw(void);   // non-zero when it drew the current polygon
