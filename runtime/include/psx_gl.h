// psx_gl.h - what the GPU core and its dispatch layer need of the OpenGL
// renderer: its backend table, the texture banks and the few questions the
// triangle set-up asks; and the options start-up stores before bring-up.
//
// The table, the texture banks and the texture-window batching switch are
// runtime/gl's, as is the wish for precise depths; frame generation, the
// fast native-wide path, the wide-triangle notes, the high-resolution
// window's tiles and what the host asks beyond bring-up and the presents
// (the wide-aspect fit, interpolation blend and suspension, VRAM restage)
// are still answered by runtime/standin/standin_gl.cpp (no frame
// generation, no tiles, no blending).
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

// Projective triangles on the wide surface (native-wide projection correction
// and projective VR rendering). A vertex is eight doubles: x, y, z
// (homogeneous: the screen position is x / z, y / z), u, v (0..255) and r, g,
// b (0..1). The page is the 9-bit texture-page field; semi is the
// semi-transparency mode or -1 for opaque. Until the renderer draws them,
// projective triangles are unsupported and a draw is dropped.
int32_t gl_renderer_projective_supported(void);
void    gl_renderer_draw_projected_triangle(const double v0[8], const double v1[8], const double v2[8],
                                            uint32_t page, int32_t clut_x, int32_t clut_y, int32_t raw,
                                            int32_t semi, int32_t perspective);

// The render thread and frame generation the host frame drives (until they
// exist, the start always fails and the rest does nothing).
void    gl_renderer_set_present_thread(int32_t on, int32_t slots);
int32_t gl_renderer_render_thread_start(int32_t frames_in_flight);   // 1 when it started
int32_t gl_renderer_render_thread_active(void);
void    gl_renderer_set_frame_generation_method(int32_t method);
void    gl_renderer_set_frame_generation(int32_t on);
void    gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
void    gl_renderer_render_thread_frame_boundary(void);

// Renderer options stored before the first frame (start-up, from the title).
void    gl_renderer_set_wide_fast(int32_t flag);
int32_t gl_renderer_set_texture_window_batching(int32_t flag);   // returns the stored switch (0 or 1)

// The high-resolution window's tiles follow every VRAM change the full
// surface takes. Called with the context held; without tiles each does nothing.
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
void    gl_renderer_set_interpolation_blend(int32_t blend);        // 0..2
void    gl_renderer_restage_vram_after_savestate(void);
// Interpolation held while paused or in a menu (the pause loops set it
// before they re-present the held frame).
void    gl_renderer_set_interpolation_suspended(int32_t on);

//---- dynamic resolution: the renderer's controllers and statistics -----------------------------------
// Two controllers pick the internal scale level: the frame-time controller
// judges the host's own work per vblank, the render-thread controller the
// render thread's cost. The host driver (host/video/dynres.cpp) feeds them
// one sample per vblank and applies the level they choose. Times are
// seconds of the host clock unless a name says otherwise.
struct DynresParams {
    double late_factor;     // an interval above period x this counts as late (1.1)
    double window_s;        // length of one decision window
    double up_load, down_load;   // load thresholds for a step up / down
    double budget_margin;   // render-thread controller: share of the period kept free
    double hold_after_step_s;
};
struct DynresController {
    DynresParams params;
    int32_t  floor, ceiling, level, forced;   // forced 0 = free
    double   load, vblank_hz, scaled_share;
    int32_t  late;
    double   hold_until, down_blocked_until, step_cost_s;
    double   up_blocked_until[33];
    char     last_reason[48];
    double   last_reason_time;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
};
struct DynrtController {
    DynresParams params;
    int32_t  floor, ceiling, level, forced;
    double   load, budget_margin, bp_share, guest_hz, scaled_share;
    int32_t  guest_bound, over, descent_armed;
    double   hold_until, down_blocked_until;
    double   up_blocked_until[33];
    char     last_reason[48];
    double   last_reason_time;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
};
struct DynresSample {
    double  period_s, interval_s, work_s;
    int32_t disturbed;
};
struct DynrtSample {
    double  period_s, interval_s;
    int32_t frames;
    double  busy_s, blocked_s;
    int32_t disturbed;
    double  generation_s;
};
void    dynres_default_params(DynresParams* out);
void    dynrt_default_params(DynresParams* out);
void    dynres_init(DynresController* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t level);
void    dynrt_init(DynrtController* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t level);
int32_t dynres_force(DynresController* c, int32_t level);   // 0 or less releases; the level in force
int32_t dynrt_force(DynrtController* c, int32_t level);
void    dynres_hold(DynresController* c, double now_s, double seconds);
void    dynrt_hold(DynrtController* c, double now_s, double seconds);
void    dynres_note_step_cost(DynresController* c, double seconds);
int32_t dynres_sample(DynresController* c, double now_s, const DynresSample* s);
int32_t dynrt_sample(DynrtController* c, double now_s, const DynrtSample* s);
double  dynres_up_blocked_s(const DynresController* c, int32_t level, double now_s);
double  dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now_s);
void    dynrt_arm_descent(DynrtController* c);

struct GlDynresStats {
    int32_t  level, alloc_scale, pending;
    uint64_t steps, deferred;
    int32_t  last_from, last_to;
    double   last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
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
void    gl_renderer_set_dynamic_resolution(int32_t on);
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
