// gte_internal.h - what the GTE's files share inside runtime/geometry: the
// working-copy load and store, the fixed-point helpers every command uses,
// the projection controls that RTPS reads and gte_controls.cpp sets, and the
// NCLIP bookkeeping hooks.
//
// FLAG bit layout (bits 0..11 are always 0):
//   31 summary of 0x7F87E000 | 30..28 MAC1..3 > 2^43-1 | 27..25 MAC1..3 < -2^43
//   24..22 IR1..3 saturated  | 21..19 colour R, G, B saturated | 18 SZ3/OTZ saturated
//   17 divide overflow | 16/15 MAC0 above/below 32 bits | 14/13 SX2/SY2 saturated | 12 IR0 saturated
#pragma once
#include <cstdint>

#include "psx_gte.h"
#include "psx_gte_state.h"

struct CPUState;
using Vandrosel::GTE::GTEState;

//---- FLAG ------------------------------------------------------------------------------------------
inline constexpr uint32_t GTE_FLAG_ERROR_MASK = 0x7F87E000;   // the bits the summary reports
inline constexpr uint32_t GTE_FLAG_SZ_OTZ = 1u << 18;
inline constexpr uint32_t GTE_FLAG_DIVIDE = 1u << 17;
inline constexpr uint32_t GTE_FLAG_MAC0_POS = 1u << 16;
inline constexpr uint32_t GTE_FLAG_MAC0_NEG = 1u << 15;
inline constexpr uint32_t GTE_FLAG_SX2 = 1u << 14;
inline constexpr uint32_t GTE_FLAG_SY2 = 1u << 13;
inline constexpr uint32_t GTE_FLAG_IR0 = 1u << 12;

inline void gte_flag_summarise(GTEState* s)
{
    if (s->FLAG & GTE_FLAG_ERROR_MASK) s->FLAG |= 0x80000000u;
}

//---- fixed-point helpers -------------------------------------------------------------------------------
// Tests a running MACn sum (n = 1..3) against the 44-bit range.
inline int64_t gte_mac_test(uint32_t& flag, int n, int64_t v)
{
    if (v > (int64_t{1} << 43) - 1) flag |= 1u << (31 - n);
    else if (v < -(int64_t{1} << 43)) flag |= 1u << (28 - n);
    return v;
}
// Tests, then wraps to 44 bits as the accumulator does between terms.
inline int64_t gte_mac_step(uint32_t& flag, int n, int64_t v)
{
    gte_mac_test(flag, n, v);
    return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}
inline int64_t gte_mac_test(GTEState* s, int n, int64_t v) { return gte_mac_test(s->FLAG, n, v); }
inline int64_t gte_mac_step(GTEState* s, int n, int64_t v) { return gte_mac_step(s->FLAG, n, v); }
// IRn (n = 1..3) := v clamped to lower..0x7FFF, FLAG bit 25 - n when it clamps.
inline int16_t gte_ir_clamp(uint32_t& flag, int n, int64_t v, int32_t lower)
{
    if (v < lower) {
        flag |= 1u << (25 - n);
        return static_cast<int16_t>(lower);
    }
    if (v > 0x7FFF) {
        flag |= 1u << (25 - n);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}
inline int16_t gte_ir_clamp(GTEState* s, int n, int64_t v, int32_t lower) { return gte_ir_clamp(s->FLAG, n, v, lower); }
inline int32_t gte_lower(uint32_t command) { return (command & GTE_CMD_LM) ? 0 : -0x8000; }
inline int gte_shift(uint32_t command) { return (command & GTE_CMD_SF) ? 12 : 0; }

//---- working copy (gte_regs.cpp) -----------------------------------------------------------------------
void gte_state_load(const CPUState* ctx, GTEState* s);   // FLAG & 0x7FFFF000, SXYP = SXY2, LZCR recomputed
void gte_state_store(const GTEState* s, CPUState* ctx);  // every register in canonical form
uint32_t gte_pack_irgb(int32_t ir1, int32_t ir2, int32_t ir3);
uint32_t gte_leading_bits(int32_t lzcs);

//---- executor (gte_exec.cpp) ---------------------------------------------------------------------------
void gte_exec_reset(void);   // forgets which unassigned numbers were logged; tests call it

//---- projection (gte_rtp.cpp) ----------------------------------------------------------------------------
// Projects one vertex; `last` adds the depth cue into MAC0 and IR0.
void     gte_rtps_internal(GTEState* s, const int16_t* v, int last, uint32_t command);
uint32_t gte_h_scaled(uint32_t h);   // H' of the field-of-view setting, 0 for H 0
uint32_t gte_unr_divide(uint32_t h, uint32_t sz3, uint32_t* flag);
const uint8_t* gte_div_table(void);  // the 257 reciprocal entries, built on first use

// Projection controls: set through gte_controls.cpp, read by every RTPS.
inline constexpr int32_t GTE_DOME_SITES_MAX = 32;
inline constexpr int32_t GTE_DOME_PROBE_RECORDS = 48;

struct GteDomeProbeRecord {
    uint32_t caller;
    uint32_t count;
    int32_t  largest_sz3;
};

// Ratios are kept in 64 bits: the setters reduce products of two i32 values.
struct GteProjectionControls {
    int64_t  ws_xnum, ws_xden;            // widescreen x scale; equal = none
    int64_t  ws_dome_num, ws_dome_den;    // far-geometry scale; equal = none
    int32_t  ws_dome_on;
    int32_t  ws_suppress;                 // far geometry keeps no widescreen scale
    int32_t  ws_far_threshold;            // SZ3 at or beyond which a vertex is far
    int32_t  sz_min, sz_max, sz_count, sz_far;   // depth statistics since the last read
    uint32_t dome_sites[GTE_DOME_SITES_MAX];     // call sites (29-bit) that skip the x scale
    int32_t  dome_site_count;
    uint32_t gte_caller_ra;               // ra & 0x1FFFFFFF at the last projection; the replay sandbox saves it
    int64_t  h_scale_num, h_scale_den;    // field of view: H' = num H / den
    int32_t  probe_on, probe_threshold;
    GteDomeProbeRecord probe[GTE_DOME_PROBE_RECORDS];
    GteRenderPose pose;
    int32_t  rotate;                      // pose enabled with a non-identity matrix
};
extern GteProjectionControls g_gte_proj;

void gte_controls_reset(void);   // power-on values; tests call it too
// RTPS publishes H (unscaled), OFX and OFY for the post-effects pass.
void gte_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy);

//---- NCLIP bookkeeping (gte_nclip.cpp) -----------------------------------------------------------------
void gte_nclip_clear_zero_safe(void);     // every register write and every command
void gte_nclip_generation_bumped(void);   // the precision timeline moved on
void gte_nclip_reset(void);               // power-on state; tests call it too
