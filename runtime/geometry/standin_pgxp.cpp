// standin_pgxp.cpp - neutral stand-in for the precision layer (the PGXP
// shadows of guest registers and memory), the GTE's precision timeline and
// geometry-correction cache, and the frame-generation source notes, as the
// GTE and the store path reach them, until those modules exist.
//
// The precision layer is inactive: it takes no pushes, reports and records,
// computes no precise value and has no shadow to invalidate. The timeline
// never opens a speculative scope or the replay sandbox, stays at
// generation 1 and keeps no cache; an SWC2 needs no shadow copy. The
// precision-geometry modules replace this file.
#include "psx_gte.h"
#include "psx_gte_services.h"

//---- precision layer -------------------------------------------------------------------------------
int32_t pgxp_active(void) { return 0; }
int32_t pgxp_preserve_projection(void) { return 0; }
int32_t pgxp_projection_tracking(void) { return 0; }
int32_t pgxp_position_fallback(void) { return 0; }
int32_t pgxp_culling(void) { return 0; }
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_mvmva(const PGXPMvmva*, uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}
void pgxp_gte_mark_unclamped(uint32_t) {}
void pgxp_gte_set_projection(const float[4]) {}
int32_t pgxp_project_precise(int64_t, int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t,
                             int64_t, int64_t, int32_t*, int32_t*)
{
    return 0;
}
int32_t pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return 0; }
int32_t pgxp_gte_nclip_precise(uint32_t, uint32_t, uint32_t, int64_t*) { return 0; }
void pgxp_note_nclip(int32_t, int32_t) {}
int32_t pgxp_get_gte_sxy_checked(uint32_t, uint32_t, int32_t, int32_t*, int32_t*) { return 0; }
int32_t pgxp_get_gte_projection(uint32_t, uint32_t, float[4]) { return 0; }
void pgxp_invalidate_word(uint32_t) {}

//---- precision timeline and geometry-correction cache ----------------------------------------------
void gte_precision_timeline_invalidate(void) {}
int32_t gte_precision_speculative_active(void) { return 0; }
int32_t gte_replay_sandbox_active(void) { return 0; }
uint32_t gte_geometry_generation(void) { return 1; }
void gte_geometry_cache_note(int32_t, int32_t, int32_t, int32_t) {}
void gte_precision_store_word(uint32_t, uint32_t) {}

//---- frame-generation sources ---------------------------------------------------------------------------
void fgsrc_note(const Vandrosel::GTE::GTEState*, uint32_t, uint32_t, const int16_t*) {}
