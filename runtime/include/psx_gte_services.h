// psx_gte_services.h - what the GTE tells and asks its neighbours: the
// precision layer (sub-pixel shadows of the GTE registers), the precision
// timeline with its speculative scopes, replay sandbox and geometry-correction
// cache, the frame-generation source index, the widescreen layer, the GPU's
// projective render switch, the netplay front and the overlay loader.
//
// The precision layer, the timeline and the source index are the geometry
// module's own (runtime/geometry, the rest of their interface in
// psx_pgxp.h); in a build without netplay, netplay is never active.
// Emulation thread only.
#pragma once
#include <cstdint>

namespace Vandrosel::GTE { struct GTEState; }

//---- precision layer -----------------------------------------------------------------------------
// The operands and results of one MVMVA, handed to the precision layer.
struct PGXPMvmva {
    uint32_t matrix, vector, translation;   // the mx, v and cv selectors
    uint32_t shift;                         // 0 or 12
    int16_t  m[9];                          // matrix elements, row-major
    int16_t  v[3];
    int64_t  t[3];                          // translation already multiplied by 4096
    int32_t  mac[3];                        // MAC1..MAC3
    uint32_t ir[3];                         // IR1..IR3
};

int32_t pgxp_active(void);
int32_t pgxp_preserve_projection(void);
int32_t pgxp_projection_tracking(void);
int32_t pgxp_position_fallback(void);
int32_t pgxp_culling(void);
void    pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void    pgxp_gte_op_end(uint32_t command_number);
void    pgxp_gte_mvmva(const PGXPMvmva* op, uint32_t flag);
void    pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t depth, uint32_t native_sxy);
void    pgxp_gte_mark_unclamped(uint32_t depth);
void    pgxp_gte_set_projection(const float record[4]);
// 0 no precise projection, 1 precise, 2 precise from saturated IRs (x, y in 16.16).
int32_t pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2,
                             int32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t scale_num,
                             int64_t scale_den, int32_t* x, int32_t* y);
int32_t pgxp_ppp_accept(int32_t x, int32_t y, uint32_t native_sxy);
int32_t pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* out);
void    pgxp_note_nclip(int32_t disagreed, int32_t culled);
int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t native, int32_t require_native, int32_t* x, int32_t* y);
int32_t pgxp_get_gte_projection(uint32_t index, uint32_t native, float out[4]);

//---- precision timeline and geometry-correction cache ----------------------------------------------
void     gte_precision_timeline_invalidate(void);
int32_t  gte_precision_speculative_active(void);   // a speculative scope is open
int32_t  gte_replay_sandbox_active(void);          // GTE side effects are off
uint32_t gte_geometry_generation(void);            // the current timeline's stamp, never 0
int32_t  gte_geometry_correction_enabled(void);
// RTPS landed (sx, sy) (both in -1023..1022) from the 16.16 position (x, y).
void     gte_geometry_cache_note(int32_t sx, int32_t sy, int32_t x, int32_t y);

//---- frame-generation projection sources ---------------------------------------------------------------
int32_t gte_fg_source_enabled(void);
void    fgsrc_note(const Vandrosel::GTE::GTEState* s, uint32_t sxy, uint32_t site, const int16_t* vertex);

//---- widescreen layer, GPU, netplay, overlay loader ------------------------------------------------------
void    psx_ws_note_gte_project(uint32_t vertices);
void    gpu_ws_note_gte_sxy(int32_t x, int32_t y);
int32_t gpu_ws_precise_nclip_enabled(void);
int32_t gpu_ws_present_native_43(void);        // widescreen on but this frame shown as plain 4:3
int32_t gpu_render_projective_enabled(void);
int32_t psx_netplay_active(void);
int32_t psx_overlay_shadow_diff_active(void);  // the overlay shadow comparison is re-running guest code
