// psx_gl.h - what the GPU core and its dispatch layer need of the OpenGL
// renderer: its backend table, the texture banks and the few questions the
// triangle set-up asks; and the options start-up stores before bring-up.
//
// The table, the texture banks, the texture-window batching switch, the
// native-wide surfaces, projected triangles and the high-resolution window's
// tiles are runtime/gl's, as are the wish for precise depths and frame
// generation.
// The renderer's own interface is psx_gl_renderer.h. Emulation thread only.
#pragma once
#include <cstdint>

struct GpuRenderBackend;

const GpuRenderBackend* gl_backend_get(void);   // the "opengl" table
void    gl_renderer_note_wide_triangle_recovery(int32_t flag);
int32_t gl_renderer_frame_generation(void);
void    gl_renderer_fg_source(const uint32_t ids[3], const uint32_t positions[3][3], const float weights[3],
                              const int32_t xs[3], const int32_t ys[3]);
int32_t gl_renderer_pgxp_render_wanted(void);
// 1 while textured draws can sample a mod texture bank (the pipeline up, no
// HD-native authority, and dual CPU authority off unless the title's netplay
// profile requires banks).
int32_t gl_renderer_texture_banks_supported(void);
// Selects the bank textured draws sample from (low 16 bits 0 = VRAM, always
// accepted); 0 when refused, the previous selection staying in force.
int32_t gl_renderer_select_texture_bank(uint32_t bank);
// The same, and a non-zero bank then takes its CLUTs from live VRAM.
int32_t gl_renderer_select_texture_bank_live_clut(uint32_t bank);

// Projective triangles on the wide surface (native-wide projection correction
// and projective VR rendering). A vertex is eight doubles: x, y, z
// (homogeneous: the screen position is x / z, y / z), u, v (0..255) and r, g,
// b (0..1). The page is the 9-bit texture-page field; semi is the
// semi-transparency mode or -1 for opaque. Supported while a wide target is
// current and the GPU copy is the authority.
int32_t gl_renderer_projective_supported(void);
void    gl_renderer_draw_projected_triangle(const double v0[8], const double v1[8], const double v2[8],
                                            uint32_t page, int32_t clut_x, int32_t clut_y, int32_t raw,
                                            int32_t semi, int32_t perspective);

// The render thread and frame generation the host frame drives. The present thread's request
// takes effect at the next render-thread start; slots are clamped to 2..4.
void    gl_renderer_set_present_thread(int32_t on, int32_t slots);
int32_t gl_renderer_render_thread_start(int32_t frames_in_flight);   // 1 when it started
void    gl_renderer_render_thread_stop(void);   // nothing when it does not run
int32_t gl_renderer_render_thread_active(void);
void    gl_renderer_set_frame_generation_method(int32_t method);
void    gl_renderer_set_frame_generation(int32_t on);
// Frame generation ("Smooth motion", render thread only): the host display's
// refresh and the guest's frame rate; returns the previous refresh rate.
double  gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
int32_t gl_renderer_frame_generation_method(void);   // 1 reprojection, 0 redraw
// The share of a guest flip interval left to real frames (1.0 when frame
// generation takes none of it).
double  gl_renderer_frame_gen_real_share(void);
// The frame-generation status as JSON members without braces: the length, or
// 0 with "" when it does not fit. Any thread (a diagnostic read).
int32_t gl_renderer_frame_gen_json(char* buf, int32_t size);
void    gl_renderer_render_thread_frame_boundary(void);

// Takes the GL context back from a running render thread under name (which
// must outlive the process): every record written so far has run when it
// returns. Nothing when no render thread runs, on the render thread itself,
// or while the context is already held.
void    gl_renderer_render_thread_sync(const char* name);
// The render thread's statistics as the members of a JSON object (no braces);
// the length written, or 0 with an empty string when the text did not fit.
int32_t gl_renderer_render_thread_json(char* buf, int32_t size);

// The present thread (asked for with gl_renderer_set_present_thread before the
// render thread starts): whether it runs, and its statistics as one JSON member
// "present_thread" (0 with an empty string when the text did not fit).
int32_t gl_renderer_present_thread_active(void);
int32_t gl_renderer_present_thread_json(char* buf, int32_t size);

// Renderer options stored before the first frame (start-up, from the title).
void    gl_renderer_set_wide_fast(int32_t flag);
int32_t gl_renderer_set_texture_window_batching(int32_t flag);   // returns the stored switch (0 or 1)

// The high-resolution window's tiles follow every VRAM change the full
// surface takes. Called with the context held; without tiles each does
// nothing but hiw_flush_queue, which still replays queued wide draws.
void hiw_flush_queue(void);   // replays the deferred draw queue into the tiles (or flushes its tail)
// The upload flush's rectangles (count inclusive x0, y0, x1, y1 quadruples),
// drawn into the tiles from the upload staging texture.
void hiw_tiles_upload(const int32_t* rects, int32_t count);
// Clears the inclusive rectangle in the tiles to (r, g, b), alpha 0, stencil 0.
void hiw_tiles_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b);
// The tiles' part of a VRAM copy whose source the copy scratch holds at (0, 0).
void hiw_tiles_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);

//---- what host start-up, the host frame and the front-end entry points call ------------------------
// (bring-up, teardown, the presents, the display settings, the present probe
// and the upload statistics are in psx_gl_renderer.h)
// Narrows a wide aspect to what the renderer's surfaces allow; 0 when it changes nothing.
int32_t gl_renderer_fit_wide_aspect(int32_t display_width, int32_t* num, int32_t* den);
int32_t gl_renderer_set_interpolation_blend(int32_t blend);        // 1 adaptive, 2 hold, else linear; hold on
// After a save-state load: the whole CPU copy re-staged into the GPU copies
// (the 24-bit skip entered again for a 24-bit display); 1 when the CPU copy
// is the authority afterwards (dual CPU or HD-native authority).
int32_t gl_renderer_restage_vram_after_savestate(void);
// Interpolation held while paused or in a menu (the pause loops set it
// before they re-present the held frame).
void    gl_renderer_set_interpolation_suspended(int32_t on);
// 1 when frame interpolation clocks the presents itself, so the host frame
// does not pace.
int32_t gl_renderer_interpolation_owns_cadence(void);
// The swap timing fragment of the display-timing record (JSON members
// without braces): its length, or 0 with "" when it does not fit.
int32_t gl_renderer_swap_timing_json(char* buf, int32_t size);
// The generated and real present counters (each pointer optional).
void    gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real);

//---- dynamic resolution: the renderer's controllers and statistics -----------------------------------
// Two controllers pick the internal scale level: the frame-time controller
// (dynres_) judges the host's own work per vblank while no render thread
// runs, the render-thread controller (dynrt_) the render thread's cost per
// frame and the producer's waits. Both are pure decision code: no clock, no
// GL; the host driver (host/video/dynres.cpp) feeds them one sample per
// vblank with the time in seconds and applies the level they return. A load
// measured at level a predicts L x ((b^2 / a^2) x share + 1 - share) at b.
struct DynresParams {
    double  window_s;              //  1 window length (0.5)
    double  late_factor;           //  2 an interval above factor x period is late (1.1)
    double  gap_factor;            //  3 an interval above factor x period is a gap (4.0)
    double  gap_hold_s;            //  4 hold after a gap (1.0)
    double  busy_load;             //  5 (0.9)
    int32_t busy_late;             //  6 late frames that make a busy window count (2)
    double  busy2_load;            //  7 busy load for two windows in a row (0.92)
    double  down_target_load;      //  8 (0.8)
    double  down_spacing_s;        //  9 least time between down steps (2.0)
    int32_t down_spacing_late;     // 10 late frames that override item 9 (6)
    double  undo_factor;           // 11 (0.3)
    double  undo_delay_s;          // 12 (1.0)
    double  down_block_first_s;    // 13 (30)
    double  down_block_max_s;      // 14 (480)
    double  down_block_reset_s;    // 15 (300)
    double  up_max_load;           // 16 highest predicted load for an up step (0.75)
    double  up_headroom_s;         // 17 (3.0)
    double  up_after_up_s;         // 18 (3.0)
    double  up_after_down_s;       // 19 (5.0)
    double  relapse_s;             // 20 (10)
    double  up_block_first_s;      // 21 (10)
    double  up_block_max_s;        // 22 (160)
    double  forget_s;              // 23 (60)
    double  area_share;            // 24 initial share of the load that scales with area (0.6)
    double  share_rate;            // 25 learning rate (0.3)
    double  step_cost_s;           // 26 initial step cost (0.004)
};
struct DynrtParams {
    double  window_s;              //  1 (0.25)
    double  budget_margin;         //  2 over budget at a load of 1 - margin (0.15)
    int32_t over_windows;          //  3 over-budget windows in a row before a down step (2)
    double  interval_load;         //  4 load at which the cost exceeds the interval (1.0)
    double  full_wait_share;       //  5 wait share of a full render queue (0.05)
    double  idle_wait_share;       //  6 below it the producer did not wait (0.01)
    double  guest_interval_factor; //  7 (1.03)
    double  guest_cost_factor;     //  8 (0.9)
    double  up_max_load;           //  9 (0.7)
    double  up_headroom_s;         // 10 (3.0)
    double  up_after_step_s;       // 11 (2.0)
    double  undo_factor;           // 12 (0.3)
    double  down_block_first_s;    // 13 (20)
    double  down_block_max_s;      // 14 (320)
    double  down_block_reset_s;    // 15 (300)
    double  strike_expiry_s;       // 16 (2.0)
    double  relapse_s;             // 17 (10)
    double  up_block_first_s;      // 18 (10)
    double  up_block_max_s;        // 19 (160)
    double  forget_s;              // 20 (60)
    double  area_share;            // 21 (0.8)
    double  share_rate;            // 22 (0.3)
    double  gap_factor;            // 23 (4.0)
    double  gap_hold_s;            // 24 (1.0)
    double  thin_factor;           // 25 fewer measured frames than factor x samples: thin (0.5)
    double  descent_arm_s;         // 26 fast-descent arming time, <= 0 none (6.0)
    double  descent_load;          // 27 target load of a fast descent (0.78)
};
// The step being judged after it was taken.
struct DynresEval {
    int32_t active, from, to, windows, down;
    double  load_before, predicted, wait_before;   // wait_before: render-thread controller only
};
struct DynresController {
    DynresParams params;
    int32_t  floor, ceiling, level, forced;   // forced 0 = free
    double   scaled_share;                    // the area share
    double   sum_period_s, sum_busy_s, sum_interval_s;
    int32_t  samples, late_frames;
    double   load, vblank_hz;                 // of the last window
    int32_t  late, window_seen;
    double   prev_load;                       // -1 = none
    double   hold_until, headroom_s;
    int32_t  up_armed;
    double   last_step_time, last_down_time;
    int32_t  last_step_up;                    // the last step was up (or an undo)
    double   last_up_time[33], up_blocked_until[33], up_block_s[33];
    double   down_blocked_until, down_block_s, last_verdict_time;
    DynresEval eval;
    int32_t  undo_target;                     // 0 = none
    double   undo_not_before;
    double   step_cost_s;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    char     last_reason[96];
    double   last_reason_time;                // when the reason was last set
};
struct DynrtController {
    DynrtParams params;
    int32_t  floor, ceiling, level, forced;
    double   scaled_share;
    double   sum_period_s, sum_interval_s, sum_cost_s, sum_wait_s, sum_gen_s;
    int32_t  samples, frames;
    double   load, bp_share, guest_hz, load_no_gen;
    int32_t  window_measured, guest_bound, over, over_run;
    double   hold_until, headroom_s;
    double   last_step_time, last_down_time;
    double   last_up_time[33], up_blocked_until[33], up_block_s[33];
    double   down_blocked_until, down_block_s, last_undo_time;
    DynresEval eval;
    int32_t  strike, strike_level;
    double   strike_time;
    int32_t  descent_armed, descended;
    double   descent_deadline;                // 0 = none yet
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    char     last_reason[96];
    double   last_reason_time;
};
// Frame-time sample: period, measured interval and busy time (s); a
// disturbed sample says nothing about resolution and drops the window.
struct DynresSample {
    double  period_s, interval_s, work_s;
    int32_t disturbed;
};
// Render-thread sample: frames measured on the render thread, their cost
// (including frame generation) and the producer's waits on the full ring.
struct DynrtSample {
    double  period_s, interval_s;
    int32_t frames;
    double  busy_s, blocked_s;
    int32_t disturbed;
    double  generation_s;
};
void        dynres_default_params(DynresParams* out);
void        dynrt_default_params(DynrtParams* out);
// Null parameters take the defaults; returns the reason ("start").
const char* dynres_init(DynresController* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t level);
const char* dynrt_init(DynrtController* c, const DynrtParams* p, int32_t min_level, int32_t max_level, int32_t level);
int32_t     dynres_force(DynresController* c, int32_t level);   // 0 or less releases; the level in force
int32_t     dynrt_force(DynrtController* c, int32_t level);
void        dynres_hold(DynresController* c, double now_s, double seconds);
void        dynrt_hold(DynrtController* c, double now_s, double seconds);
double      dynres_note_step_cost(DynresController* c, double seconds);   // the previous step cost
int32_t     dynres_sample(DynresController* c, double now_s, const DynresSample* s);
int32_t     dynrt_sample(DynrtController* c, double now_s, const DynrtSample* s);
double      dynres_up_blocked_s(const DynresController* c, int32_t level, double now_s);
double      dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now_s);
void        dynrt_arm_descent(DynrtController* c);
int32_t     dynrt_descent_target(const DynrtController* c, double load, int32_t level);
double      dynres_predict(const DynresController* c, double load, int32_t from, int32_t to);
double      dynrt_predict(const DynrtController* c, double load, int32_t from, int32_t to);

// The live switch's statistics: the scale, ceiling and pending switch, then
// completed, deferred and refused switches and the phases of the last one (ms).
struct GlDynresStats {
    int32_t  level, alloc_scale, pending;
    uint64_t steps, deferred, refused;
    int32_t  last_from, last_to;
    double   last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    uint32_t last_rect_count;     // rectangles carried at full detail (0..2)
    uint64_t hr_reallocs, wide_reallocs;
};
// Six running counters: pacing sleeps, render-pass cost, interpolated-present
// time beyond the swap and swap time (counter ticks), interpolated presents and swaps.
struct GlHostLedger {
    uint64_t interp_sleep_ticks, pass_cost_ticks, present_beyond_swap_ticks, swap_ticks;
    uint64_t interp_presents, swaps;
};
// Render-thread cost counters: frames, cost ns, CPU ns, GPU ns, GPU-timed frames, dropped frames.
struct GlRenderThreadCosts {
    uint64_t frames, cost_ns, cpu_ns, gpu_ns, gpu_frames, dropped;
};
int32_t gl_renderer_dynamic_resolution_ceiling(void);   // 0 while off, else the allocated scale
void    gl_renderer_dynres_stats(GlDynresStats* out);
void    gl_renderer_host_ledger(GlHostLedger* out);
void    gl_renderer_render_thread_costs(GlRenderThreadCosts* out);
void    gl_renderer_render_thread_measure(int32_t on);
void    gl_renderer_frame_gen_costs(int64_t* generated, int64_t* measured, int64_t* cost_ns);
void    gl_renderer_frame_gen_hold(int32_t code, double seconds);   // 0 "dynres stepped down", 1 "over budget"
int32_t gl_renderer_set_dynamic_resolution(int32_t on);     // the ceiling, or 0
int32_t gl_renderer_step_internal_scale_now(int32_t level);          // non-zero when stepped
int32_t gl_renderer_set_internal_scale_live(int32_t scale);          // the scale applied, 0 when not live

//---- the OpenGL presenter: what the host frame's present step calls ----------------------------------
// The presenter contract is in psx_gl_renderer.h; the host's flags argument
// of present is the crop width (0 = none).
struct GlPresenterOps {
    void    (*flush_cpu_uploads)(void);
    void    (*sync_cpu)(void);
    void    (*present_blank)(void);
    void    (*present_vram)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t filter, int32_t native43);
    int32_t (*present_wide_fbo)(int32_t x, int32_t y, int32_t h, int32_t filter);   // 0: no wide surface
    void    (*present)(const uint32_t* pixels, int32_t w, int32_t h, int32_t filter, int32_t native43, int32_t flags);
    void    (*set_interpolation_suspended)(int32_t on);
    void    (*note_present_depth24)(int32_t on);
};
const GlPresenterOps* gl_presenter_get(void);
