// gl_wide.h - the surfaces beside the scaled VRAM surface: the
// high-resolution window's tiles and the deferred draw queue that feeds
// them, the native-wide surfaces and the current wide target, projected
// triangles, wide clears, feedback copies and the backdrop stretch.
//
// Everything here belongs to the GL context's owner, like the rest of the
// backend's state (gl_internal.h includes this header). The present chain
// reads the slots (s_wide_fbo, s_wide_tex, s_wide_as, s_wide_base,
// s_dyn_wide_y0/y1), the window columns (s_hiw_last_x0/x1 in gl_internal.h),
// hiw_ensure for its source tile, s_hq_n with hiw_flush_queue or
// hiw_flush_tail for its flush, and wide_blit_center for the 4:3 centre.
// Design notes live in gl_hiw.cpp, gl_hiw_queue.cpp and gl_wide.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

//---- window tiles: the planner (pure, gl_hiw_plan.cpp) ------------------------------------------------
inline constexpr int32_t GL_HIW_ALIGN = 64;   // tile columns are multiples of this

// One attempt of hiw_ensure: a tile for [x0, x1) that replaces the tiles
// whose slot bits are set in merge.
struct HiwAttempt {
    int32_t  x0, x1;
    uint32_t merge;
};
// The plan for covering [x0, x1) (already clamped to 0..1024) beside the n
// tiles at t (their x0/x1 only). Returns -1 with *hit = the covering tile's
// slot when one covers the range; else the number of attempts written to
// out (0 for an empty range), in the order they must be tried.
int32_t  hiw_plan(const int32_t (*t)[2], int32_t n, int32_t x0, int32_t x1, int32_t* hit, HiwAttempt out[3]);
// Bytes of a tile of w columns at scale s: w * s * s * 4096.
uint64_t hiw_tile_bytes(int32_t w, int32_t s);
// Whether an attempt may be made beside the n tiles: fewer than four stay,
// the texel size is within max_dim (0 = unknown) and the cost of the new
// tile plus the tiles that stay is within budget (0 = none). 1 = allowed.
int32_t  hiw_attempt_fits(const int32_t (*t)[2], int32_t n, const HiwAttempt& a, int32_t s, int32_t max_dim,
                          uint64_t budget);
// The native capture size in window mode (pure core of hiw_capture_size):
// the window's pixel size fitted to 4:3 (flag) or num:den, returned only
// when it is smaller in area than w x h.
void     hiw_capture_fit(int32_t w, int32_t h, int32_t four_three, int32_t win_w, int32_t win_h, int32_t num,
                         int32_t den, int32_t* out_w, int32_t* out_h);

//---- window tiles (gl_hiw.cpp) ------------------------------------------------------------------------
struct HiresWindowTile;
extern int32_t s_hiw_refused_logged;   // a tile refusal was printed (once per context)

HiresWindowTile* hiw_ensure(int32_t x0, int32_t x1);
HiresWindowTile* hiw_alloc_tile(int32_t x0, int32_t x1, uint32_t merge);
void hiw_clear_rect(int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b);
void hiw_blit_begin(const HiresWindowTile* t, uint32_t src_tex, int32_t src_div, int32_t src_x, int32_t src_y,
                    int32_t mask_set);
void hiw_capture_size(int32_t w, int32_t h, int32_t four_three, int32_t* out_w, int32_t* out_h);
void hiw_release(bool with_gl);        // bring-up and shutdown: every tile deleted (with GL) and forgotten

//---- the deferred draw queue (gl_hiw_queue.cpp) --------------------------------------------------------
struct HiresQueuedDraw {
    uint8_t  kind;            // 1 textured, 2 untextured
    int8_t   blend;           // 0..3, negative = opaque
    uint8_t  mask_set;
    uint8_t  mask_check;
    uint32_t tex[3];          // source, palette, HD image (textured only)
    int32_t  area[4];         // drawing area x1, y1, x2, y2 (inclusive) at queuing time
    uint64_t vofs;            // first word in the vertex store
    int32_t  vcount;
    uint32_t wide_fbo;        // 0 = for the window tiles only
    int32_t  xoff;
    float    xscale, xcenter;
    int32_t  scissor[4];      // x, y, w, h in native units (wide entries)
    uint8_t  depth;
};
inline constexpr int32_t HIQ_KIND_TEX = 1;
inline constexpr int32_t HIQ_KIND_GEO = 2;

extern HiresQueuedDraw* s_hq;
extern int32_t          s_hq_n, s_hq_cap;
extern uint32_t*        s_hq_v;
extern uint64_t         s_hq_vn, s_hq_vcap;
extern int32_t          s_hq_depth_cur;
extern uint64_t         s_hq_flushes;        // tail flushes the present and the flat flush asked for
extern int32_t          s_hq_fail_next;      // tests: the next growth fails (injected), then clears

HiresQueuedDraw* hiw_enqueue(int32_t kind, const void* verts, int32_t count, int32_t words_per_vertex);
// The same, flushing a queue that cannot take the draw and queuing it again
// into the emptied queue; null only when even that fails.
HiresQueuedDraw* hiw_enqueue_or_flush(int32_t kind, const void* verts, int32_t count, int32_t words_per_vertex);
int32_t          hiw_enqueue_geo(const void* verts, int32_t count, int32_t blend, int32_t mask_set, int32_t for_wide,
                                 int32_t bd_kind);
HiresQueuedDraw* hiw_wide_set(HiresQueuedDraw* e, int32_t bd_kind);
void             hiw_flush_tail(void);
void             hiw_queue_release(void);    // frees the queue's storage
// Whether the drawing area's columns meet a tile (and the area is not empty).
int32_t          hiw_area_meets_tile(void);

//---- native-wide surfaces and targets (gl_wide.cpp) -------------------------------------------------
inline constexpr int32_t GL_WIDE_SLOTS = 4;

extern int32_t  g_wide_w, g_wide_off;
extern uint32_t g_wide_cur;
extern int32_t  g_wide_cur_base;
extern int32_t  view_enabled, view_shift, view_pad_left, view_pad_right;
extern int32_t  s_wide_fast;
extern int32_t  s_ws_ablate;
extern int32_t  s_wide_refused_logged;
extern uint64_t s_wide_triangle_recovery_count;
extern int32_t  s_wide_suppress;             // a full-width rectangle is being drawn

extern uint32_t s_wide_fbo[GL_WIDE_SLOTS], s_wide_tex[GL_WIDE_SLOTS], s_wide_rb[GL_WIDE_SLOTS];
extern int32_t  s_wide_base[GL_WIDE_SLOTS];  // -1 = free
extern int32_t  s_wide_as[GL_WIDE_SLOTS];    // allocated scale, 0 = free
extern int32_t  s_dyn_wide_y0[GL_WIDE_SLOTS], s_dyn_wide_y1[GL_WIDE_SLOTS];
extern int32_t  s_wst_x0[GL_WIDE_SLOTS], s_wst_y0[GL_WIDE_SLOTS], s_wst_x1[GL_WIDE_SLOTS], s_wst_y1[GL_WIDE_SLOTS];

// Backend slots 33..40 and 44.
void    glb_wide_configure(int32_t width, int32_t margin);
int32_t glb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
struct GpuWideSurface;
GpuWideSurface* glb_wide_set_target(int32_t base);
void    glb_wide_disable_target(void);
int32_t glb_wide_clear(int32_t base, int32_t y, int32_t height, uint16_t colour);
int32_t glb_wide_clear_margins(int32_t base, int32_t y, int32_t height, uint16_t colour, int32_t sides);
int32_t glb_render_wide_display(uint32_t* dst, int32_t pitch_bytes, int32_t base, int32_t y, int32_t height);
int32_t glb_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h, int32_t base);
int32_t glb_wide_feedback_rect(int32_t src_base, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                               int32_t r, int32_t g, int32_t b, int32_t raw, int32_t blend);

uint32_t wide_fbo_for(int32_t base);
int32_t  wide_alloc_surface(int32_t scale, uint32_t* out_tex, uint32_t* out_rb, uint32_t* out_fbo);
void     wide_free_all(void);
// One slot deleted and forgotten (no longer the current target), or given new
// objects at a new allocated scale (the current target follows), its rows
// and stale-stencil record kept (the live scale switch).
void     wide_slot_drop(int32_t slot);
void     wide_slot_replace(int32_t slot, uint32_t tex, uint32_t rb, uint32_t fbo, int32_t scale);
int32_t  wide_slot_of_fbo(uint32_t fbo);     // -1 when fbo is no slot's
int32_t  wide_slot_of_base(int32_t base);    // -1 when no slot widens base
// Pure: whether a surface of w columns fits the GPU limit at the scales.
int32_t  wide_fits_limit(int32_t w, int32_t out_scale, int32_t alloc_scale, int32_t max_dim);
void     wide_target_begin(int32_t xoff, int32_t loc_xoff, int32_t loc_xhalf);
void     wide_target_end(int32_t loc_xoff, int32_t loc_xhalf);
void     wide_band_scissor_x(int32_t x, int32_t w);
void     wst_add(int32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void     wst_rebuild(int32_t slot, int32_t margins_only);
void     wide_stencil_ready(void);
void     wide_blit_center(uint32_t fbo, int32_t base);
int32_t  wide_centre_only(void);             // the fast path may leave the 4:3 centre to wide_blit_center
int32_t  wide_x_offset(void);                // g_wide_off + view_shift - g_wide_cur_base
// Pure core of gl_renderer_fit_wide_aspect.
int32_t  wide_fit_aspect(int32_t width_43, int32_t max_dim, int32_t e, int32_t* num, int32_t* den);

//---- wide clears, feedback copies and backdrops (gl_wide_ops.cpp) -----------------------------------
extern int32_t  s_bd_gate;                   // the backdrop kind of the batch being drawn
extern uint64_t s_bdg_applied;               // draws that received a stretch other than 1
// Pure: the stretch of kind k for the given wide state; 1 when it counts as applied.
int32_t wide_bd_scale_of(int32_t k, int32_t stretch_on, int32_t pct, int32_t edge_pct, int32_t wide_w,
                         int32_t wide_off, int32_t cur_base, float* scale, float* centre);
void    wide_bd_scale(int32_t kind, float* scale, float* centre);
void    wide_set_bd_scale(int32_t loc_xscale, int32_t loc_xcenter);
int32_t bd_prim_gate(const float* xs, int32_t kind, int32_t skip_flat);
int32_t bd_prim_gate2(float x0, float x1);
void    gl_wide_ops_release(bool with_gl);    // the feedback program

//---- projected triangles (gl_projected.cpp) ---------------------------------------------------------
// A clip-space vertex: X, Y (pixels times W), W, U, V, R, G, B.
struct GlProjVertex {
    double c[8];
};
inline constexpr int32_t GL_PROJ_MAX = 9;
// Clips the triangle against W >= 1 and the window [left, right] x [top,
// bottom] (pixels); returns the vertex count (0 when fewer than 3 remain).
int32_t proj_clip(const GlProjVertex in[3], double left, double right, double top, double bottom,
                  GlProjVertex out[GL_PROJ_MAX]);
