// standin_ws_sites.cpp - neutral stand-in for the widescreen services the
// interpreter asks at guest code sites, until the widescreen module exists.
//
// Nothing turns the interpreter's gate g_psx_ws_interp_sites on, so none of
// this is normally reached. Should it be: no PC is a site, margins and widths are 0,
// automatic cull recognition and backdrop preload are off, every replacement
// returns its input (compares give the plain result) and the branch deciders
// return `taken` unchanged. The widescreen module replaces this file.
#include "psx_ws_sites.h"

// Answers the interpreter's widescreen queries from the arguments alone: no function here reads or
// changes these globals or the CPU state, so calls can come in any order. The compares keep the
// signedness of the guest instruction they take the place of, and the value functions hand their
// operand back bit for bit. The only write to caller memory is the zero stored by
// psx_ws_backdrop_kind_at.
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
int32_t g_psx_ws_sxy_cull_n = 0;

// Sign-extends the low 16 bits and drops the upper half, so a whole instruction word can be
// passed: 0x2862FFF0 gives 0xFFFFFFF0, which is -16.
static inline uint32_t simm16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

int psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
int psx_ws_is_cull_screen_x_site(uint32_t) { return 0; }
int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int psx_ws_is_cull_range_site(uint32_t) { return 0; }
int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int psx_ws_is_cull_bias_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int psx_ws_is_local_viewport_width_site(uint32_t) { return 0; }
int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t) { return 0; }
int psx_ws_is_backdrop_site(uint32_t) { return 0; }
int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int psx_ws_is_cull_w_imm(uint32_t) { return 0; }
int ws_cull_site(uint32_t) { return 0; }

int psx_ws_auto_cull_on(void) { return 0; }
int psx_ws_backdrop_preload(void) { return 0; }
int psx_ws_x_margin(void) { return 0; }
int psx_ws_activation_margin(void) { return 0; }
int psx_ws_clip_edge_width(void) { return 0; }

// The cast to signed is essential, since an unsigned value is never below zero. With it,
// 0x80000000 gives 1 here and 0 in psx_ws_cull_bgez.
int psx_ws_cull_bltz(uint32_t v) { return static_cast<int32_t>(v) < 0; }
int psx_ws_cull_bltz_hi(uint32_t v) { return static_cast<int32_t>(v) < 0; }
int psx_ws_cull_bgez(uint32_t v) { return static_cast<int32_t>(v) >= 0; }
int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) { return taken; }

// The 0 result comes with the output pointer left unwritten, here and in the four functions below,
// so a caller must not read a result through it after a 0.
int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_scale_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_packed_x_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }

uint32_t psx_ws_screen_x_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_player_x_bound(uint32_t imm_hi) { return imm_hi; }
uint32_t psx_ws_cull_lui_hi(uint32_t, uint32_t, uint32_t imm_hi) { return imm_hi; }
uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
// Compares as signed and expects imm already extended to 32 bits: v = 5 against 0xFFFFFFF0 (-16)
// gives 0, whereas the unsigned compare in psx_ws_cull_sltiu gives 1.
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) { return static_cast<int32_t>(v) < static_cast<int32_t>(imm); }
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) { return v < imm; }
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t imm) { return v < imm; }
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word)
{
    // Unlike psx_ws_cull_slti, the immediate is extended here: v = 0xFFFFFFEC (-20) with a low
    // half of 0xFFF0 (-16) gives 1.
    return static_cast<int32_t>(v) < static_cast<int32_t>(simm16(word));
}
uint32_t psx_ws_cull_sltu_band(uint32_t rs_value, uint32_t rt_value) { return rs_value < rt_value; }
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t vertex) { return mask & vertex; }
// The callback is never called, so nothing may depend on its side effects.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t, uint32_t, uint32_t (*)(uint32_t)) { return 0; }
uint32_t psx_ws_local_viewport_width(uint32_t loaded) { return loaded; }
uint32_t psx_ws_plane_nx(uint32_t loaded) { return loaded; }
uint32_t psx_ws_xclip_bound(uint32_t loaded) { return loaded; }
uint32_t psx_ws_clip_edge_x(uint32_t loaded, uint32_t) { return loaded; }
// Keeps the 16-bit pattern, so -1 becomes 0xFFFF; widening the result gives 65535 unless it is
// sign-extended again.
uint16_t psx_ws_backdrop_x(int16_t value) { return static_cast<uint16_t>(value); }

int psx_ws_func_has_screen_cull(const uint32_t*, uint32_t) { return 0; }
int psx_ws_cull_bltz_at(const uint32_t*, uint32_t, uint32_t) { return 0; }
uint32_t psx_ws_backdrop_kind_at(uint32_t, uint32_t, uint32_t, int16_t* extra)
{
    // Stored even though the kind is 0, so the caller never sees a stale value; a null pointer is
    // accepted.
    if (extra) *extra = 0;
    return 0;
}
uint32_t psx_ws_backdrop_value(uint32_t source, int, int16_t) { return source; }
void psx_ws_backdrop_ring_note(uint32_t, uint32_t, int16_t, uint32_t, uint32_t, int16_t, uint32_t, uint32_t, uint32_t,
                               uint32_t)
{
}
