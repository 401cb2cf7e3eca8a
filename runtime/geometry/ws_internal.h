// ws_internal.h - what the widescreen files of runtime/geometry share: the
// configuration of ws_config.cpp that the margin, the site tables, the cone
// and the backdrop code read, the local-viewport geometry, the row index of
// the record tables and the site filter, and the recogniser's backward walks.
//
// Nothing outside runtime/geometry includes this header except the
// widescreen tests. Everything here runs on the emulation thread; the widths
// and offsets are also read by the presenter as plain 32-bit loads.
#pragma once
#include <cstdint>

#include "psx_widescreen.h"
#include "psx_ws_sites.h"

//---- configuration (ws_config.cpp) -----------------------------------------------------------------
extern int32_t  ws_cfg_num, ws_cfg_den;          // display aspect; wider than 4:3 when 3 num > 4 den
extern uint32_t ws_anchor_addr;                  // guest halfword of the sprite-tag anchor, 0 = none
extern int32_t  ws_hud_sprt;
extern int32_t  ws_margin_override;              // >= 0 replaces the widening margin; -1 = none
extern int32_t  ws_full_2d, ws_auto_ui_in_place, ws_auto_ui_proportional, ws_auto_ui_squash,
    ws_gte_game_mode_cfg;
extern int32_t  ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_textured_edges;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;   // 29-bit, half-open
extern int32_t  g_ws_tex_edge_pct;

inline constexpr int32_t WS_GATE_VALUES = 16;
extern uint32_t ws_gameplay_state_addr;
extern int32_t  ws_gameplay_state_value_count;
extern int32_t  ws_gameplay_state_values[WS_GATE_VALUES];
extern int32_t  ws_local_viewport_cfg, ws_local_viewport_slot, ws_local_viewport_native;
extern uint32_t ws_local_viewport_state_addr;
extern int32_t  ws_local_viewport_state_value_count;
extern int32_t  ws_local_viewport_state_values[WS_GATE_VALUES];
extern int32_t  ws_local_view_only, ws_local_view_scope;

typedef int (*WsScenePredicate)(void);
extern WsScenePredicate s_ws_native_scene_predicate;     // non-zero: present this scene natively (4:3)
extern WsScenePredicate s_ws_world_scene_predicate;      // non-zero: a 3D world scene
extern WsScenePredicate s_ws_retained_scene_predicate;   // the scene hold's predicate

// The scrolling view window: its sources and the record ws_view_packet reads.
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern int32_t  ws_view_manual, ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
extern int32_t  ws_view[5];
extern int32_t  ws_view_frame;                   // frame ws_view was last written, -1 = none

//---- view window and stage background (ws_view.cpp, ws_bg2d.cpp) ------------------------------------
inline constexpr int32_t  WS_VIEW_LAYERS = 8;
inline constexpr uint32_t WS_BG2D_MARK32 = 0x5A424731u;   // host slot marker: x is 32-bit
inline constexpr uint32_t WS_BG2D_MARK16 = 0x5A424732u;   // host slot marker: x is signed 16-bit
struct WsViewLayer {
    uint32_t first, end;   // the layer's packets, 29-bit, half-open
    uint32_t frame;        // frame the layer was bracketed
    int32_t  view[5];
};
extern WsViewLayer ws_view_layers[WS_VIEW_LAYERS];
extern int32_t     ws_view_layer;                 // layer being bracketed, -1 none
extern uint32_t    ws_view_independent_mask;      // bit i: layer i scrolls on its own
extern uint32_t g_bg2d_layer_base, g_bg2d_layer_struct_stride, g_bg2d_layer_count;
extern uint32_t g_bg2d_ring_base, g_bg2d_ring_cols;
extern uint32_t g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern int32_t  g_bg2d_packet_cap, g_bg2d_parent_links, g_bg2d_native_cols, g_qel5_freshfix;
extern uint32_t g_qel5_refill_frame, g_qel5_void_generation;
extern int64_t  g_qel5_refill_cols;
extern uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
bool     ws_view_source_set(void);               // a manual anchor or all four guest addresses
bool     ws_view_mode_ok(void);                  // native wide, not 4:3, displayed width <= 384
uint32_t ws_bg2d_slot_of(uint32_t src, uint32_t* marker_out);   // host slot holding src (29-bit), 0 none
void     ws_bg2d_reset(void);                    // configuration defaults, no arena, no layers (tests)

//---- diagnostics (ws_diag.cpp) ---------------------------------------------------------------------
struct WsCensusRecord {
    uint32_t frame, src;
    int16_t  cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t  opcode, tagged;
};
static_assert(sizeof(WsCensusRecord) == 24, "one census record is 24 bytes");
inline constexpr uint32_t WS_CENSUS_RECORDS = 1u << 21;
extern WsCensusRecord* ws_census;             // null until the first record
void ws_census_reset(void);                   // frees the ring, seq 0, census on (tests)

//---- derived geometry (ws_config.cpp) --------------------------------------------------------------
inline bool ws_aspect_wider(void) { return 3 * static_cast<int64_t>(ws_cfg_num) > 4 * static_cast<int64_t>(ws_cfg_den); }
// The native-scene predicate reports a native scene, or the frame is shown as plain 4:3.
bool ws_native_or_43(void);
// The local viewport condition with ext > 1 (the split half is drawn
// widened); writes the display width W when it holds.
bool ws_local_viewport_applies(int32_t* display_w);
// half = W / 2, wide = W x 3num / 4den rounded to nearest.
void ws_local_viewport_widths(int32_t display_w, int32_t* half, int32_t* wide);
bool ws_state_gate_passes(uint32_t addr, int32_t count, const int32_t* values);
int32_t ws_round_div(int64_t n, int64_t d);      // n / d rounded half away from zero; d > 0

//---- site tables (ws_sites.cpp) --------------------------------------------------------------------
inline constexpr uint32_t WS_SITE_MASK = 0x1FFFFFFF;
inline constexpr int32_t  WS_SET_CAP = 256;
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t ws_clip_edge_width;
extern int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
extern uint64_t ws_nclip_rescues;

// The one-bit-per-word filter of every configured site address: a clear bit
// means no table holds the address, so a predicate answers without a search.
inline constexpr uint32_t WS_FILTER_WORDS = 2048;   // 65,536 bits over (address >> 2) & 0xFFFF
extern uint32_t g_ws_site_filter[WS_FILTER_WORDS];
inline bool ws_filter_has(uint32_t site)
{
    const uint32_t b = (site >> 2) & 0xFFFF;
    return (g_ws_site_filter[b >> 5] >> (b & 31)) & 1;
}
// Rebuilds the filter from every table and sets the interpreter gate
// (psx_ws_interp_sites_set) from the tables and the automatic switches.
void ws_sites_refresh(void);

// A row index over a record table: the rows' positions ordered by address,
// equal addresses in row order, so the first row in table order that
// matches is the first one met. Searching is one binary search.
struct WsRowIndex {
    uint16_t order[WS_SET_CAP];
    int32_t  n;
};
void ws_row_index_build(WsRowIndex* ix, const uint32_t* addresses, int32_t n, uint32_t stride_words);
// Position in ix->order of the first row whose address is site, or ix->n.
int32_t ws_row_index_first(const WsRowIndex* ix, const uint32_t* addresses, uint32_t stride_words, uint32_t site);

// The record tables' rows, as the evaluators of ws_cull.cpp read them; each
// lookup returns the first row whose address and expected word both match.
struct WsMaskedRejectRow { uint32_t address, expected, mask; };
struct WsPackedXRow { uint32_t address, expected; };
struct WsKeepRow { uint32_t address, expected, result; };              // result 0 or 1
struct WsScaleRow { uint32_t address, expected, operand; int32_t half_extent; };   // operand 0 rs, 1 rt
const WsMaskedRejectRow* ws_masked_reject_row(uint32_t site, uint32_t word);
const WsPackedXRow* ws_packed_x_row(uint32_t site, uint32_t word);
const WsKeepRow* ws_keep_row(uint32_t site, uint32_t word);
const WsScaleRow* ws_scale_row(uint32_t site, uint32_t word);
// Native-wide NCLIP rows: 1 with the row's previous flag when a row matches.
int32_t ws_nclip_row(uint32_t site, uint32_t word, int32_t* previous);
int32_t ws_nclip_zero_row(uint32_t site, uint32_t word);
extern int32_t ws_nclip_site_count, ws_nclip_zero_site_count;

// Angle rows (the table is the site tables'; the counters and the maths ws_cone.cpp's).
int32_t ws_angle_row_find(uint32_t site, uint32_t word);   // row or -1
void    ws_angle_counters_clear(void);
// Aspect-cone row addresses for the filter.
int32_t ws_cone_row_count(void);
uint32_t ws_cone_row_address(int32_t row);
// The global cone counters (calls, 4:3 identity, vanilla, visible, guard and
// hysteresis keeps, outside and queue rejects), the queue high-water marks,
// the angle calls and 4:3 identities, the largest vanilla and widened angles.
void ws_cone_debug_counters(uint64_t cone[8], uint32_t high[3], uint64_t angle[2], int32_t angle_max[2]);

//---- margins (ws_cull.cpp) -------------------------------------------------------------------------
int32_t ws_cull_half_width(void);
int32_t ws_margin_160(int32_t m);                // M in 320-pixel units (h = ws_cull_half_width)

//---- backdrop recognition (ws_backdrop_recog.cpp) ----------------------------------------------------
// The backward data-flow walks over the window psx_ws_backdrop_kind_at
// classifies (word indices; lower is the first index a walk may use).
int psx_ws_bd_constant(int32_t index, int32_t lower, uint32_t reg, int32_t depth, uint32_t* value_out);
int psx_ws_bd_camera(int32_t index, int32_t lower, uint32_t reg, int32_t depth);
// Sets the window the walks read (psx_ws_backdrop_kind_at does this itself).
void ws_bd_window_set(const uint32_t* words, uint32_t count);

//---- packet tags (ws_tags.cpp) ---------------------------------------------------------------------
// FNV-1a-64 over the words' bytes, least significant first, then the count.
uint64_t ws_content_hash(const uint32_t* words, uint32_t count);
// A word of packet memory (main RAM with its mirrors, or the used mod GPU-DMA arena); 0 elsewhere.
uint32_t ws_packet_word(uint32_t address);
// The command words of a packet from its first command word: 1..12 words of a drawing command.
int32_t ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t* count);
// The common body of the screen, tiled-strip and stretched taggers; the entry or null.
void* ws_tag_screen_packet(uint32_t addr, int32_t anchor, int32_t value, uint32_t param);
// The current command's explicit HUD anchor (-1, 0, 1) and projected flag; either may be null.
int32_t ws_explicit_hud_anchor_ex(int32_t* anchor, int32_t* projected);
// The current command's stretch-mode screen packet: its anchor and stretched span (x1 <= x0: none).
int32_t ws_screen_tag_span(int32_t* anchor, int32_t* x0, int32_t* x1, int32_t* left, int32_t* right);
// The current command's live role (header key): HUD code -1, 0, 1 and world flag.
int32_t ws_command_role(int32_t* hud_code, int32_t* world);
int32_t ws_radial_mask_scale(float* scale);   // the current command's radial mask tag
// The live repeat tag of the packet at addr whose words are the current command's.
int32_t ws_repeat_rect_period(uint32_t addr, uint32_t* period);
extern int32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
// Empties every table, the statistics and the screen-position map (tests and start-up).
void ws_tags_clear_all(void);
// Whether a table holds key: 0 background, 1 black reveal, 2 screen mask, 3 radial, 4 repeat, 5 feedback.
int32_t ws_tag_table_has(int32_t table, uint32_t key);
int32_t ws_tag_slot_of(uint32_t key);        // the ws_tags slot holding key, -1 none

//---- backdrop membership and coverage (ws_backdrop.cpp) ------------------------------------------------
extern int32_t  ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;   // options, 0 or 1
extern uint32_t bdg_src_frame;                // frame of g_bdg_src_lo..g_bdg_src_hi (psx_widescreen.h)
extern uint32_t ws_background_tag_frame;      // frame of the last background tag (ws_tags.cpp)

// The background tag of the command whose first word is at src: 1 a hit
// (unchanged words); 0 none, stale or changed (counted in the statistics).
int32_t ws_background_tag_lookup(uint32_t src, const uint32_t* words, uint32_t count);

inline constexpr int32_t WS_BDX_COLUMNS = 1024;
// One frame's backdrop coverage: the grid of 8-pixel columns by bands, then
// the results of its last evaluation.
struct WsBdx {
    uint32_t frame;
    int32_t  active, pending;
    int32_t  width, height, offset;
    int32_t  base_x, columns, band_h, bands;
    int32_t  min_x, max_x, rects;
    uint32_t masks[WS_BDX_COLUMNS];          // bit b: band b of the column is covered
    uint32_t eval_frame;
    int32_t  eval_rects, eval_min_x, eval_max_x, eval_offset;
    int32_t  complete, needs_extension, coverage_pct, left_fill_pct, right_fill_pct;
    int32_t  extension_seen, extension_latched;
    uint32_t last_extension_frame, latch_frame;
    uint64_t evaluations, extensions;
};
extern WsBdx ws_bdx;
void ws_bdx_mark_rect(int32_t x, int32_t y, int32_t w, int32_t h);   // counts one rectangle
void ws_backdrop_reset(void);                 // record, phase, source range and gate counters

//---- presentation (ws_present.cpp) -----------------------------------------------------------------
extern int32_t s_ws_env_force_2d;            // PSX_WS_FORCE_2D once read: -1 not yet, else 0 or 1
int32_t gpu_ws_present_decide(void);         // the decision without the native-scene predicate
int32_t ws_present_candidate(void);          // the decision's candidate test without its side effects

//---- HUD placement (ws_hud.cpp) ----------------------------------------------------------------------
extern int32_t  ws_shared_ui_copy;           // -1 none, 0 the left copy, 1 the right copy
extern uint64_t ws_auto_ui_transform_count;
int32_t ws_squeeze(int32_t v, int32_t anchor);   // v pulled towards the anchor by xnum:xden, rounded half away
int32_t ws_squeeze_width(int32_t w);             // at least 1
int32_t ws_projected_hud_shift(int32_t anchor_x);

//---- auto-UI prepass (ws_autoui.cpp) ------------------------------------------------------------------
struct WsUiItem {
    uint32_t group_key;
    int32_t  x, w, y, h;     // x relative to ws_disp_x
    int32_t  anchor;         // absolute x, set by grouping
    uint32_t group;          // index of the group's root item
    uint32_t packet_key;
    uint16_t rank;
    int32_t  fy, fh;         // the copies the filters work on
    uint8_t  cmd, full_width, centred, non_axis;
    int32_t  vanchor;
    uint32_t words;
    uint64_t hash;
};
struct WsUiPrepassStats {
    uint32_t items, nodes;
    int32_t  rank, dense;
    uint32_t reject[9];      // opcode, not_axis, degenerate, too_big, cap, rank, stale, backing_panels, enclosed_parts
    uint32_t stale_why[6];   // reasons 1..5
    uint32_t stale_addr, rankdrop_count;
    uint64_t candidates;
};
extern uint16_t gp0_ot_rank;                 // 0xFFFF = none
const WsUiItem* ws_auto_ui_item(void);
// Grouping over 7-integer records (group key, x, width, y, height, anchor out, group out).
void ws_ui_group_assign(int32_t* items, uint32_t count, int32_t W, int32_t dense, int32_t in_place);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t W);
void ws_ui_prepass_reset(void);
void ws_ui_prepass_stats(WsUiPrepassStats* out);
const WsUiItem* ws_ui_prepass_item(uint32_t index);
void ws_ui_stale_counters_clear(void);
