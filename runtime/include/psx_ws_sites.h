// psx_ws_sites.h - the widescreen services the interpreter asks at the
// title's configured guest code sites, and the globals it sets for the
// backdrop machinery.
//
// The widescreen module (runtime/geometry/ws_*.cpp) owns the site tables and
// evaluators; the interpreter only asks and substitutes the answer for an
// instruction's plain result (branch decision, ALU result, load result,
// stored halfword, backdrop value). Native overlay shards call the
// evaluators of the last section where their build placed a site.
// Emulation thread only.
//
// Cost when off: the interpreter asks these services only while the gate
// g_psx_ws_interp_sites is set. The gate is read when an instruction word is
// decoded: with it set, the operations a site may change decode to the
// widescreen path (runtime/core/interp_ws_hooks.cpp); with it clear they
// decode to their plain code, so with widescreen off the interpreter runs
// exactly as without these hooks. The widescreen module turns the gate on
// with psx_ws_interp_sites_set when any site table is configured, automatic
// cull recognition is on or backdrop preload is on. With it set every check
// of an instruction runs in its fixed order and the first that applies wins.
#pragma once
#include <cstdint>

struct CPUState;

//---- gate and shared globals ---------------------------------------------------------------------
extern uint32_t g_psx_ws_interp_sites;   // non-zero: the interpreter consults the services below
// Sets the gate; a change empties the interpreter's decoded-instruction
// cache, so every word is decoded again under the new setting.
void psx_ws_interp_sites_set(uint32_t on);
extern int32_t  g_ws_bd_from_interp;     // 1 after an interpreted backdrop value
extern uint32_t g_ws_backdrop_lo;        // the backdrop table window of the current frame
extern uint32_t g_ws_backdrop_hi;
extern int32_t  g_psx_ws_sxy_cull_n;     // number of configured sxy cull sites

// The interpreter's backdrop code window: psx_ws_backdrop_kind_at finds its
// count words (the guest words from window_start on) here.
inline constexpr uint32_t PSX_WS_BD_WINDOW_WORDS = 258;
extern uint32_t g_interp_ws_bd_window[PSX_WS_BD_WINDOW_WORDS];

//---- site predicates (guest PC of the instruction being executed) --------------------------------
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t imm);   // one of the configured screen-width immediates
int ws_cull_site(uint32_t pc);            // cached: the PC's function holds a screen cull
// 0 when no site table holds pc and no automatic recogniser is on, so the
// instruction there gives its plain result: the interpreter's decoded blocks
// run it as a plain operation. Any change of the tables or of the automatic
// switches empties the decoded blocks.
int psx_ws_may_be_site(uint32_t pc);

//---- switches and margins (0 when widescreen is off) ---------------------------------------------
int psx_ws_auto_cull_on(void);
int psx_ws_backdrop_preload(void);        // classify ADDI/ADDIU/ADDU/OR as backdrop arithmetic
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int psx_ws_clip_edge_width(void);

//---- branch decisions ----------------------------------------------------------------------------
int psx_ws_cull_bltz(uint32_t value);
int psx_ws_cull_bltz_hi(uint32_t value);
int psx_ws_cull_bgez(uint32_t value);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken);   // taken elsewhere
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken);         // taken elsewhere

//---- record-table evaluators: not 0 when the site replaces the result (written to *out) ----------
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t* out);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t* out);

//---- replaced results ----------------------------------------------------------------------------
uint32_t psx_ws_screen_x_bound(uint32_t imm);
uint32_t psx_ws_player_x_bound(uint32_t imm_hi);                        // immediate << 16
uint32_t psx_ws_cull_lui_hi(uint32_t imm, uint32_t zero, uint32_t imm_hi);
uint32_t psx_ws_depth_bound(uint32_t imm);
uint32_t psx_ws_cull_slti(uint32_t value, uint32_t imm);
uint32_t psx_ws_cull_sltiu(uint32_t value, uint32_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t value, uint32_t imm);
uint32_t psx_ws_cull_slti_lower(uint32_t value, uint32_t word);
uint32_t psx_ws_cull_sltu_band(uint32_t rs_value, uint32_t rt_value);
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t vertex);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t phys));   // 0 none
uint32_t psx_ws_local_viewport_width(uint32_t loaded);
uint32_t psx_ws_plane_nx(uint32_t loaded);
uint32_t psx_ws_xclip_bound(uint32_t loaded);
uint32_t psx_ws_clip_edge_x(uint32_t loaded, uint32_t clip_edge_width);
uint16_t psx_ws_backdrop_x(int16_t value);

//---- automatic recognition -----------------------------------------------------------------------
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count);
int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index);
// Kind of backdrop arithmetic at phys_pc within the window of count words
// starting at window_start (g_interp_ws_bd_window): 0 none; 2 is passed on as
// a flag. Writes the extra value.
uint32_t psx_ws_backdrop_kind_at(uint32_t count, uint32_t window_start, uint32_t phys_pc, int16_t* extra);
uint32_t psx_ws_backdrop_value(uint32_t source, int kind_is_2, int16_t extra);
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, int16_t extra, uint32_t source, uint32_t result,
                               int16_t s7, uint32_t scratch_hi, uint32_t count_byte, uint32_t s4, uint32_t s0);

//---- margins, the same evaluators for overlay shards, and the cone maths -------------------------
int psx_ws_x_margin_320(void);            // the margin in 320-pixel units
int32_t psx_ws_cull_keep_result(int32_t plain, int32_t forced);
int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask);
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent);
// Q12 half-angle widened by (160 + m160) / 160 in tangent; 1..1023.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m160);
int32_t psx_ws_angle_widen(int32_t angle);
// Whether the object at (px, pz, py) relative to the camera lies inside the
// cone of cosine cos_q10 around the Q12 forward vector, widened horizontally
// by (160 + widen) / 160.
int32_t psx_ws_aspect_cone_contains(int32_t px, int32_t pz, int32_t py, int32_t fx, int32_t fz, int32_t fy,
                                    int32_t cos_q10, int32_t widen);
// 1 rejects (the guest's outside result), 0 keeps; no row for pc: plain.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t plain, uint32_t object, int32_t px, int32_t pz, int32_t py);

//---- plug-in services and diagnostics ------------------------------------------------------------
// Native-wide NCLIP branch rows. 1 stored; 0 refused with one line naming
// the rule broken (the previous table stays).
int32_t psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* branch_words, int32_t n);
int32_t psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* branch_words, int32_t n);
int32_t psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t branch_word);   // 0: no such row

// One aspect-cone row's counters for the debug server.
struct WsAspectConeSiteDebug {
    uint32_t address;                    // KSEG0 form (top bit set)
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
};
int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);   // 0: no row

// The backdrop margin mode: -2 adaptive, other negative whole-row, positive
// widen-cols (pixels), 0 off.
extern int32_t g_ws_bd_margin;
void gpu_ws_set_adaptive_backdrop_preload(int32_t on);   // -2 when on, 0 when off
// The last 512 backdrop decisions as JSON members ("seq", "n", "ents");
// returns the length written.
int32_t psx_ws_backdrop_ring_json(char* buffer, int32_t size);
