// psx_widescreen.h - what the GPU core, the GP0 command path, the linked-list
// DMA walk and the software rasteriser's wide surfaces need of the
// widescreen layer: its mode and per-frame state, the transforms and tags the
// GP0 path asks for, the ordering-table rank and prepass of a linked-list
// walk, and the backdrop stretch.
//
// The interpreter's site services are psx_ws_sites.h. The configuration and
// the native-wide geometry are runtime/geometry/ws_config.cpp; the packet
// tags ws_tags.cpp, the wide-or-4:3 decision ws_present.cpp, the HUD
// placement ws_hud.cpp and the ordering-table prepass ws_autoui.cpp. The
// backdrop membership and coverage ws_backdrop.cpp, the split screen and
// the wide draw targets ws_split.cpp. The view window ws_view.cpp and the
// stage-background streaming ws_bg2d.cpp; the projective draw and the strip
// reveal ws_projective.cpp; the census and the debug record ws_diag.cpp.
// Emulation thread only, except the width and offset queries, which the
// presenter may read from its thread.
#pragma once
#include <cstddef>
#include <cstdint>

//---- configuration and native-wide geometry --------------------------------------------------------
extern int32_t ws_mode;           // 0 off, 1 stretch, 2 native wide
extern int32_t ws_clear_reveal;   // option: clear the wide margins when the display turns off
// num or den <= 0 count as 4:3; mode 1 sets the squeeze ratio (4 den):(3 num)
// reduced, any other mode 1:1; then the wide target is synchronised.
void    gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode);
void    gpu_ws_set_local_view_only(int32_t flag);
void    gpu_ws_set_local_view_scope(int32_t flag);   // a render pass draws a local view now
int32_t gpu_ws_local_view_only(void);
int32_t gpu_ws_set_nw_hud_tag_rects(int32_t flag);   // returns the stored flag
void    gpu_ws_set_margin_override(int32_t value);   // >= 0 replaces the widening margin; < 0 none
typedef int (*GpuWsScenePredicate)(void);
void    gpu_ws_set_native_scene_predicate(GpuWsScenePredicate fn);   // null removes it
void    psx_mod_set_world_scene_predicate(GpuWsScenePredicate fn);
void    psx_mod_set_retained_scene_predicate(GpuWsScenePredicate fn);   // also clears the scene hold
void    psx_mod_set_native_wide_near_clip(void);                        // nothing to do in this build
// The view window: a manual anchor (plug-in service) or the guest's camera words.
void    gpu_ws_set_manual_view_anchor(int32_t enable, int32_t x);
void    gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
int32_t gpu_ws_set_view_bounds_override(int32_t enable, int32_t min, int32_t max);

int32_t ws_native_wide_active(void);          // mode 2 and this frame not shown natively or as 4:3
int32_t ws_nw_extra(void);                    // twice ws_nw_offset
int32_t gpu_ws_configured_x_reveal(void);     // ws_nw_configured_offset, for the plug-in service
int32_t gpu_ws_display_width(void);           // ws_disp_w, for the presenter
int32_t ws_nw_present_width(void);            // width of the presented wide image
// The split-screen local viewport: VRAM x of this player's half, the half
// width, the widened target width and the per-side extension; outputs may be null.
int32_t ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* target, int32_t* side);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
// The site-list store of every sorted site set: at most 256 values, each
// reduced to 29 bits, sorted and without duplicates; returns the count.
int32_t ws_explicit_store(uint32_t dest[256], const uint32_t* values, int32_t count, const char* name);
int     ws_explicit_cmp_u32(const void* a, const void* b);

//---- per-frame state (a GPU reset starts it over) -------------------------------------------------
extern uint8_t ws_scene_latch[16];
extern int32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;   // host frame numbers
extern int32_t ws_ovh_frame, ws_gte_frame;                          // -1 = none
extern int32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
extern uint8_t s_ws_scene_hold[16];
extern int32_t s_ws_fmv_frame_cache, s_ws_fmv_cached;

//---- the GP0 path's questions --------------------------------------------------------------------
extern int32_t ws_xnum, ws_xden;              // stretch ratio (equal when not stretching)
extern int32_t s_bg_phase_frame, s_bg_phase_over;
int32_t gpu_ws_present_native_43(void);       // widescreen on but this frame shown as plain 4:3
int32_t ws_nw_offset(void);                   // native-wide offset of this frame, pixels
int32_t ws_nw_configured_offset(void);        // half the extra width of the configured aspect
int32_t ws_disp_w(void);                      // displayed width, host pixels
int32_t ws_disp_x(void);                      // host x of a local viewport
int32_t psx_ws_prim_is_tagged(void);
void    split_trace_note_draw_area(void);
void    ws_nw_sync_target(void);
void    ws_view_packet(int32_t out[5]);       // the current command's view record; out[2] is the x shift
int32_t ws_local_viewport_draw_target(int32_t* target_x);
int32_t ws_display_viewport_draw_target(int32_t* display_x);
int32_t ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour, uint32_t semi);
void    ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]);
void    ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
int32_t ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void    ws_nw_hud_shift_vertices(int32_t* xs, int32_t count);
int32_t ws_nw_hud_shift(int32_t x, int32_t width);
int32_t ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]);
void    ws_screen_transform_quad(int32_t xs[4]);
void    ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* height);
int32_t ws_tagged_anchor(int32_t* anchor_x);
// The stretch-mode screen tag of this packet: anchor x, repeat period, replacement width (0 = none).
int32_t ws_screen_tag(int32_t* anchor_x, int32_t* period, int32_t* width);
// Whether four vertices form an axis-aligned rectangle (any vertex order);
// the plain mono quad asks it in every mode.
int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);

//---- split screen and the netplay local viewport ----------------------------------------------------
// Both split halves were draw areas within the last 8 frames and the local
// viewport state gate passes.
bool    gpu_last_frame_vertical_split_screen(void);
void    gpu_vertical_split_debug(int32_t* split, int32_t* left_age, int32_t* right_age);   // each may be null
// Shows a netplay player only their half of a split screen (slot 1: the right half).
void    gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t slot);
int32_t gpu_ws_netplay_local_viewport_width(void);    // target width, 0 without a local viewport
int32_t gpu_ws_netplay_local_viewport_base_x(void);   // VRAM x of this player's half, 0 without one

//---- linked-list DMA walks -----------------------------------------------------------------------
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t words);   // an empty node advances the rank
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t words);

//---- packet tags and primitive roles (plug-in services and native overlay shards) ----------------
struct CPUState;
// Taggers take the guest address of a packet's header word; a tag lives for
// the frame it is made in and the two after it.
void gpu_ws_tag_hud_prim(uint32_t addr, int32_t anchor);             // anchor < 0 left, 0 centre, > 0 right
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int32_t anchor);
void gpu_ws_tag_hud_primitive(uint32_t addr, int32_t anchor);        // HUD role
void gpu_ws_tag_world_primitive(uint32_t addr, int32_t world);       // world role
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale); // scale finite, 1..64
void gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_repeat_rect(uint32_t addr, uint32_t period);         // period 1..4096
void gpu_ws_tag_screen_prim(uint32_t addr, int32_t anchor);
void gpu_ws_tag_tiled_strip(uint32_t addr, int32_t anchor, uint32_t width, uint32_t tile);
void gpu_ws_tag_stretched_prim(uint32_t addr, int32_t x0, int32_t x1, int32_t left, int32_t right);
// Shard hook: guest register a0 holds the packet; the anchor is the halfword at ws_anchor_addr.
void psx_ws_sprite_tag(CPUState* cpu);

struct WsTagStats {
    uint64_t calls, rejected, hits, stale, mismatch;
    uint32_t last_tag_frame, last_hit_frame;
};
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);   // either may be null
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);       // role statistics are not kept: zeros
int32_t gpu_ws_background_requires_full_composite(void);
int32_t gpu_ws_background_stretch_active(void);
extern int32_t ws_background_tags_used;   // set by the first background tag; a GPU reset and snapshot load clear it
void gpu_ws_clear_background_tags_used(void);

// GTE screen positions (plug-in services).
int32_t gpu_ws_set_gte_sxy_tracking(int32_t flag);   // returns the stored flag
int32_t gpu_ws_gte_sxy_recent(int32_t x, int32_t y);

// The auto-UI prepass as a JSON fragment for the debug server; returns the
// length that a large enough buffer would hold (snprintf semantics).
size_t psx_ws_ui_groups_json(char* buffer, size_t size);

// Render-pass checkpoints of the tags and the prepass (the GPU's pass
// checkpoint calls them); a save returns 0 when its copy cannot be allocated.
int32_t ws_tags_checkpoint_save(void);
void    ws_tags_checkpoint_restore(void);
int32_t ws_autoui_checkpoint_save(void);
void    ws_autoui_checkpoint_restore(void);

//---- backdrop membership and the view window (asked by the decision and the HUD shift) ----------
// The backdrop coverage latch: 1 when a need for extension is latched, with the
// frame of the last extension and the frame the latch was set.
int32_t ws_backdrop_coverage_latch(uint32_t* last_extension_frame, uint32_t* latch_frame);
int32_t ws_stage_bg_arena_in_use(void);   // the host stage-background packet arena holds packets

//---- view window and stage-background streaming -------------------------------------------------
// A view record is left reveal, right reveal, shift, left unfilled, right unfilled.
int32_t  ws_view_enabled(void);
void     ws_view_sample(void);                       // from the guest's camera and level bounds
void     ws_view_current(int32_t out[5]);            // this frame's view
void     ws_bg2d_layer_view(int32_t out[5], int32_t layer);
uint32_t ws_bg2d_host_packet(void);                  // the current command's host arena slot, 0 none
void     gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);   // size < 32 or base not 32-aligned: off
void     gpu_ws_bg2d_set_parent_links(int32_t on);
void     gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t packet_address, uint32_t independent_mask);
void     gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t end_address);
int32_t  gpu_ws_bg2d_get_view(int32_t layer, int32_t out[5]);   // the displayed width; 0 = not written
// Streamer hooks (patched into the game's column streamer); each returns the
// game's value unchanged when the view cannot apply.
int32_t  psx_ws_bg2d_cols(int32_t n);
int32_t  psx_ws_qel5_bg_cols(int32_t n);
int32_t  psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t  psx_ws_qel5_bg_startcol(int32_t col);
int32_t  psx_ws_bg2d_startx(int32_t x);
int32_t  psx_ws_bg2d_stream_left(int32_t x);
int32_t  psx_ws_qel5_bg_startx(int32_t x);
int32_t  psx_ws_qel5_bg_stream_left(int32_t x);
int32_t  psx_ws_bg2d_stream_right(int32_t x);
int32_t  psx_ws_qel5_bg_stream_right(int32_t x);
int32_t  psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t  psx_ws_qel5_bg_undercap(int32_t count);
uint32_t psx_ws_qel5_bg_bufbase(uint32_t address);
void     psx_ws_qel5_bg_refill_all(void);
void     psx_ws_qel5_bg_stage_init(void);
// The debug server's fresh-column command.
void     gpu_ws_qel5_set_freshfix(int32_t on);
int32_t  gpu_ws_qel5_freshfix_get(void);
long     gpu_ws_qel5_refill_cols(void);
int32_t  gpu_ws_qel5_validate(int32_t* bad_out);    // cells compared; *bad_out the cells that differ

//---- native-wide projective draw and repeated-strip reveal --------------------------------------
void    ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                       int32_t clut_x, int32_t clut_y);

//---- diagnostics: the primitive census and the debug record ------------------------------------
extern int32_t  ws_census_on;                 // initially 1
extern uint64_t ws_census_seq;                // records ever written
void     ws_census_note_command(uint32_t opcode);   // the GP0 path, once per drawing command
int32_t  gpu_ws_census_set(int32_t flag);
uint64_t gpu_ws_census_seq(void);
// CSV of the retained records whose frame lies in first..last; the row count,
// -1 when the file cannot be opened, 0 when nothing was ever recorded.
int32_t  gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

struct WidescreenDebugInfo {
    int32_t  stretch_active, widescreen_active, gameplay_candidate, presented_43;
    int32_t  x_margin, activation_margin, xnum, xden, mode, nw_extra;
    int32_t  view_enabled, view_left, view_right, view_shift, view_left_unfilled;
    uint64_t frame;
    int32_t  bg2d_host_generation, last_tag_frame, last_3d_frame, gte_prev_verts;
    int32_t  sust_world3d_frame, ovh_prev, sust_ovh_frame;
    int32_t  auto_ui_squash, auto_ui_in_place, auto_ui_dense, auto_ui_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep, cone_hysteresis_keep,
        cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_high0, cone_queue_high1;
    int32_t  cone_queue_high2;
    uint64_t angle_calls, angle_identity;
    int32_t  angle_max_vanilla, angle_max_widened;
    int32_t  bdx_latch_recent;
    uint32_t bdx_eval_frame;
    int32_t  bdx_rects;
    uint32_t bdx_last_extension_frame;
    int32_t  bdx_complete, bdx_needs_extension, bdx_min_x, bdx_max_x, bdx_offset, bdx_coverage_pct,
        bdx_left_fill_pct, bdx_right_fill_pct;
    uint64_t bdx_evaluations, bdx_extensions;
};
void gpu_ws_get_debug(WidescreenDebugInfo* out);   // nothing for a null pointer

//---- backdrop stretch of the wide surfaces -------------------------------------------------------
extern int32_t g_ws_bd_stretch_on;    // initially 1
extern int32_t g_ws_bd_stretch_pct;   // below 1: widen the 4:3 view to the full width
extern int32_t g_ws_tex_edge_pct;     // textured edge stretch, percent; below 1: the same as the stretch
extern int32_t g_ws_bd_phase_mode;    // backdrops classified by phase (psx_ws_prim_in_backdrop)
extern int32_t g_ws_bd_phase_thresh;  // columns of tolerance around the 4:3 area
// The backdrop stretch of the last presented frame, published by the OpenGL
// presenter at every present for diagnostics (atomic stores): draws whose
// stretch was not 1, primitives drawn, whether a wide target was current,
// its base column, the wide width and margin.
extern uint64_t g_bdg_applied;
extern uint32_t g_bdg_prims;
extern int32_t  g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;    // this frame's backdrop source range (lo starts at 0xFFFFFFFF)
// The debug gate of the stretch (written by the debug server): its mode
// (0..8, 0 off), a guest address window of 29 bits and a CLUT value, and
// the last presented frame's matches.
extern int32_t  g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
int32_t psx_ws_prim_in_backdrop(void);   // 0 not backdrop, 1 backdrop, 2 textured edge fill
int32_t gpu_ws_nw_flat_backdrop_enabled(void);
// The GP0 path hands every command to the coverage record: it starts the
// frame's record (evaluating the last one) and marks textured rectangles.
void    ws_bdx_note_command(uint32_t opcode);
void    ws_bdx_evaluate(void);
void    ws_bg_phase_note(uint32_t opcode);    // the phase rule for one command
// Copies and clears the debug gate's match counters (once per presented
// frame); returns the tagged count.
uint32_t psx_ws_dbg_gate_frame_snapshot(void);

//---- start-up configuration (the title's widescreen tables, set once before the guest runs) -------
// Site addresses are reduced to 29 bits by the setters; lists longer than a
// setter's cap are cut to it. Flags are stored as 0 or 1.
void gpu_ws_set_auto_ui_squash(int32_t flag);     // also resets the automatic HUD prepass
void gpu_ws_set_auto_ui_in_place(int32_t flag);
void gpu_ws_set_auto_ui_proportional(int32_t flag);
void gpu_ws_set_full_2d(int32_t flag);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_set_gte_game_mode(int32_t flag);
void gpu_ws_set_precise_nclip(int32_t flag);      // also switches precision geometry on when needed
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t* values, int32_t count);        // at most 16 values
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const int32_t* values, int32_t count);  // at most 16 values
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addresses, int32_t n);                // at most 16
void gpu_ws_set_local_viewport_native_wide(int32_t flag);
void gpu_ws_set_nw_hud_corners(int32_t flag);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void gpu_ws_set_nw_textured_edges(int32_t flag, int32_t percent);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n);   // at most 64
void gpu_ws_set_clear_reveal(int32_t flag);
void gpu_ws_set_cull_guard_pixels(int32_t pixels);         // clamped to 0..256
void gpu_ws_set_activation_guard_pixels(int32_t pixels);   // clamped to 0..256
// Sorted site sets (at most 256 each); each returns the count stored (the last list's for three).
int32_t gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t n_bias, const uint32_t* slti, int32_t n_slti,
                                       const uint32_t* range, int32_t n_range);
int32_t gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_bias_lower_cull_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int32_t n);
int32_t gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t n_bltz, const uint32_t* bgez, int32_t n_bgez,
                                     const uint32_t* branch_keep, int32_t n_keep);
int32_t gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addresses, int32_t n, uint32_t width);   // width 0: 320
int32_t gpu_ws_set_cull_screen_x_sites(const uint32_t* addresses, int32_t n);
// Record tables: parallel arrays of n entries (at most 256).
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results, int32_t n);
void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addresses, const uint32_t* fold_expected,
                               const uint32_t* vertex_registers, const uint32_t* consumer_addresses,
                               const uint32_t* consumer_expected, int32_t n);   // four fold entries per site, at most 64
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n);
// 1 stored; 0 refused (more than 256 rows, or rows without arrays): the previous table stays.
int32_t gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                       int32_t n);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const int32_t* half_extents, int32_t n);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n);
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guards, int32_t n, uint32_t forward_addr,
                            const uint32_t forward_offsets[3], int32_t object_type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t queue_count_addrs[3],
                            const uint32_t queue_capacities[3], const uint32_t queue_type_masks[3]);
void gpu_ws_set_auto_hooks(int32_t auto_cull, int32_t auto_backdrop);
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int32_t n_w, const uint32_t* h_imms, int32_t n_h);   // 8 each
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int32_t n);                                 // at most 16
