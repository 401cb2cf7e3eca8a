// psx_gl_renderer.h - the OpenGL 3.3 renderer as start-up, the host and the
// tools see it: context bring-up and teardown on the host window, the swap
// interval, the drawing settings stored before and after bring-up, the scale
// record and scale requests, the pure scale arithmetic bring-up uses, and
// the presenter: the presents, the display settings, present records and the
// display read-backs.
//
// Start-up stores the settings, creates an SDL window with an OpenGL 3.3
// core-profile request (double buffered, 8 stencil bits), selects the OpenGL
// backend, initialises the GPU core (slot 1 binds the CPU-visible VRAM) and
// then calls gl_renderer_init_context; a result of 0 means the software
// backend takes over. Status lines go to standard output with the prefix
// "vandrosel: ". Emulation thread only (the present records and probe
// counters may be read from any thread); no render thread exists yet, so no
// operation here has to take the context back from one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_gl.h"

struct SDL_Window;

//---- context -------------------------------------------------------------------------------------
// Brings the pipeline up on the window: 1 when it is ready; 0 when it is not
// (the context is then destroyed and nothing drawn goes through GL).
int32_t gl_renderer_init_context(SDL_Window* window);
// Tears down everything init made; safe after a failed init and when called twice.
void    gl_renderer_shutdown(void);
// Moves the live context onto another window made with the same attributes
// (a window whose drawable cannot change size is replaced by one of the new
// size this way): 1 when it draws there from now on; 0, with nothing
// changed, without a context, while the present thread runs or when SDL
// refuses. The old window may be destroyed after a success.
int32_t gl_renderer_move_to_window(SDL_Window* window);
void    gl_renderer_set_swap_interval(int32_t interval);   // negative = adaptive
int32_t gl_renderer_get_swap_interval(void);               // -2 without a context or when SDL fails
int32_t gl_renderer_vendor_is_nvidia(void);

// Every GL entry point, OpenGL 1.1 ones included, is looked up through this
// pointer at bring-up (SDL_GL_GetProcAddress by default; a test may install
// one that hides or wraps names). Null from the resolver means "missing".
typedef void* (*GlProcResolver)(const char* name);
extern GlProcResolver g_gl_proc_resolver;
void* gl_sdl_proc_resolver(const char* name);               // the default

//---- drawing settings (stored before bring-up, applied by it) --------------------------------------
void    gl_renderer_set_texture_lod(int32_t enable, int32_t anisotropy);   // anisotropy clamped to 1..16
int32_t gl_renderer_texture_lod(void);
int32_t gl_renderer_anisotropy(void);
void    gl_renderer_set_accurate_blending(int32_t on);
int32_t gl_renderer_accurate_blending(void);
void    gl_renderer_set_dithering(int32_t mode);          // 1 VRAM grid, 2 surface grid, else off
int32_t gl_renderer_dithering(void);
int32_t gl_renderer_get_texture_window_batching(void);

//---- VRAM coherence --------------------------------------------------------------------------------
// The CPU-visible VRAM and the GPU surfaces are kept coherent lazily: CPU
// writes reach the GPU through an upload queue drained before the next GPU
// operation, GPU writes reach the CPU copy only when somebody reads it.

// Brings the CPU-visible VRAM up to date with everything drawn so far (the
// host frame, netplay start and tools call it before they read VRAM).
void    gl_renderer_sync_cpu(void);
// Issues the pending batches, then the queued CPU uploads.
void    gl_renderer_flush_cpu_uploads(void);
// 1 when a present tile (16 x 16 pixels) overlapping (x, y, w, h) was written
// since it was last presented; 0 for an empty rectangle or without GL.
int32_t gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h);

// Coherence events, kept in a ring of the latest GL_COH_RING_ENTRIES.
inline constexpr uint32_t GL_COH_RING_ENTRIES = 65536;
enum : uint8_t {
    GL_COH_FLUSH = 1,      // "flush": a rectangle uploaded by the upload flush
    GL_COH_FILL = 2,       // "fill": a VRAM fill (one event per wrapped segment)
    GL_COH_COPY_SRC = 3,   // "copy_src": the source of a VRAM copy
    GL_COH_COPY = 4,       // "copy": the destination of a VRAM copy
    GL_COH_DRAW = 5,       // "draw": a drawn primitive's box
    GL_COH_PACK = 6,       // "pack": a pack of the scaled surface
    GL_COH_ENSURE = 7,     // "ensure": a read-back into the CPU copy
    GL_COH_PRESENT = 8,    // "present": a present of the display area
    GL_COH_UPLOAD = 9,     // "upload": a CPU-to-VRAM transfer as received
    GL_COH_PEEK = 10,      // "peek": a debug read-back
    GL_COH_DIFF = 11,      // "diff": a debug comparison
};
struct GlCohEvent {
    uint32_t frame;              // low 32 bits of the diagnostics frame counter
    uint8_t  kind;               // GL_COH_*
    int16_t  x0, y0, x1, y1;     // the rectangle as recorded, inclusive
};
static_assert(sizeof(GlCohEvent) == 16, "a coherence event is 16 bytes");
uint64_t gl_renderer_coh_total(void);   // events ever recorded
// Copies event number n: 0 when it is not written yet or already overwritten.
int32_t  gl_renderer_coh_get(uint64_t n, GlCohEvent* out);
const char* gl_renderer_coh_kind_name(uint32_t kind);   // "flush" ... "diff", "?" otherwise

// Upload statistics, counted while PSX_RUNTIME_PERF_DIAG is on (ticks of
// SDL's performance counter).
struct GlRuntimeDiag {
    uint64_t flush_calls, rects_flushed, pixels_flushed;
    uint64_t convert_ticks, upload_ticks, draw_ticks;
};
void gl_renderer_runtime_diag(GlRuntimeDiag* out);

//---- textured-batching policy ----------------------------------------------------------------------
// The class a textured primitive is batched in (-1 opaque, 0..3 two passes in
// the console's mode, 4 one dual-source pass) and whether it must not join a
// batch at all. semi_mode is -1 for an opaque primitive.
struct GlBatchClass {
    int32_t cls;
    int32_t unbatchable;
};
GlBatchClass gl_batch_classify(int32_t semi_mode, int32_t mask_check, int32_t bank_batchable);
GlBatchClass gl_batch_policy_hle(int32_t semi_mode, int32_t mask_check, int32_t bank_batchable);
const char*  gl_batch_policy_name(void);   // "LLE"

//---- batch diagnostics -------------------------------------------------------------------------------
// Cumulative since start-up. The reasons count textured flushes by the key
// that differed: 0 texture source or a triangle drawn alone, 1 class,
// 2 set-mask, 3 sampling mode, 4 backdrop gate, 5 texture window,
// 6 capacity, 7 depth mode or 3D marking.
struct GlBatchDiag {
    uint64_t total;        // textured batches flushed
    uint64_t reason[8];
};
uint64_t gl_renderer_batch_diag(GlBatchDiag* out);   // the total; out may be null
// The used entries of the textured (flat 0) or flat half of the flush-site
// table in entry order, at most capacity of them; the number written.
int32_t  gl_renderer_batch_sites(int32_t flat, int32_t* site, uint64_t* count, int32_t capacity);
// Primitives seen; share (may be null) gets the textured fraction (0 with none).
uint64_t gl_renderer_perf_prim_split(double* share);
void     gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);   // either may be null
// The frame-performance aggregate of kind (-1 all, 1 wide 16:9, 0 4:3): no
// aggregate is kept, so the record's eighteen values are zeroed and the
// sample count is 0. out may be null.
inline constexpr int32_t GL_PERF_AGGREGATE_FIELDS = 18;
int32_t  gl_renderer_perf_aggregate(int32_t kind, double out[GL_PERF_AGGREGATE_FIELDS]);

//---- precision-geometry depth --------------------------------------------------------------------------
// Each setter returns whether the renderer now wants precise render data
// (depth, colour perspective, seams or bloom marking on). Seam modes: 0 off,
// 1 fine (PSX_PGXP_SEAM_PX / scale), 2 half a pixel; values beyond clamp.
int32_t gl_renderer_set_pgxp_depth(int32_t on);
int32_t gl_renderer_get_pgxp_depth(void);
int32_t gl_renderer_set_pgxp_color_perspective(int32_t on);
int32_t gl_renderer_get_pgxp_color_perspective(void);
int32_t gl_renderer_set_pgxp_seam(int32_t mode);
int32_t gl_renderer_get_pgxp_seam(void);
void    gl_renderer_set_pgxp_depth_threshold(float threshold);   // stored as given
void    gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);  // clears by reason 0..4
void    gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris);

//---- scale ---------------------------------------------------------------------------------------------
// The whole scale state in twenty-one 32-bit fields (fields 2, 8, 9, 12 and
// 21 are 0 while the pipeline is down).
struct GlScaleInfo {
    int32_t req_scale;            //  1 requested scale
    int32_t out_scale;            //  2 effective scale of the displayed picture
    int32_t gpu_max_scale;        //  3 largest scale the GPU allows (gl_scale_gpu_allows)
    int32_t gl_max_dim;           //  4 GPU dimension limit, 0 = unknown
    int32_t clamp_reason;         //  5 GL_SCALE_CLAMP_* bits
    int32_t alloc_retries;        //  6 surface allocations retried one scale lower
    int32_t budget_mib;           //  7 memory budget, 0 = none
    int32_t surface_w;            //  8 scaled surface width in texels
    int32_t surface_h;            //  9 scaled surface height in texels
    int32_t window_w;             // 10 window drawable width in pixels
    int32_t window_h;             // 11 window drawable height in pixels
    int32_t hr_scale;             // 12 scale of the full-VRAM surface
    int32_t hiw;                  // 13 high-resolution window in force
    int32_t hiw_tile_x;           // 14 first VRAM column of the reported tile
    int32_t hiw_tile_w;           // 15 its width in VRAM columns
    int32_t hiw_tile_tex_w;       // 16 its texture width
    int32_t hiw_tile_tex_h;       // 17 its texture height
    int32_t hiw_grows;            // 18 tile allocations
    int32_t hiw_tiles;            // 19 tiles in use
    int32_t hiw_mib;              // 20 memory of the tiles
    int32_t dyn_ceiling;          // 21 highest dynamic-resolution level, 0 = unavailable
};
static_assert(sizeof(GlScaleInfo) == 21 * 4, "twenty-one 32-bit fields");

// Fills the record (zeroed first) and returns 1 while the pipeline is up, 0
// otherwise (also for a null record).
int32_t gl_renderer_scale_info(GlScaleInfo* out);
// Asks for a switch to scale (raised to 1, lowered to the dynamic-resolution
// ceiling) after the next present; 0 when the live switch is unavailable.
int32_t gl_renderer_request_internal_scale(int32_t scale);
// 1 when a new internal scale can be applied without restarting the renderer.
int32_t gl_renderer_internal_scale_live_capable(void);

//---- scale arithmetic (pure: no GL, no globals) ------------------------------------------------------
enum : int32_t {
    GL_SCALE_CLAMP_TEXTURE = 1,   // 1024 x S exceeded the GPU's dimension limit
    GL_SCALE_CLAMP_BUDGET = 2,    // the surfaces exceeded the memory budget
    GL_SCALE_CLAMP_CEILING = 4,   // the request was above 32
};
inline constexpr int32_t  GL_SCALE_MAX = 32;
inline constexpr uint64_t GL_SCALE_DEFAULT_BUDGET_BYTES = 2147483648ull;   // 2 GiB
inline constexpr uint64_t GL_SCALE_SURFACE_BYTES = 4194304ull;             // per S squared: colour + depth-stencil
inline constexpr uint64_t GL_SCALE_WINDOW_BYTES = 1310720ull;              // per W squared: a 320-column window

enum : int32_t { GL_HIRES_WINDOW_AUTO = -1, GL_HIRES_WINDOW_OFF = 0, GL_HIRES_WINDOW_FORCED = 1 };

// PSX_GL_VRAM_BUDGET_MB: decimal MiB, 0 = no budget; null, empty or rejected
// text gives the 2 GiB default. *rejected (may be null) tells a present but
// unusable value apart from an absent one.
uint64_t gl_scale_parse_budget(const char* text, int32_t* rejected);
// PSX_GL_MAX_DIM over the GPU's limit: a positive value lowers a known limit
// or replaces an unknown one; anything else leaves gpu_dim. *rejected as above.
int32_t  gl_scale_parse_max_dim(const char* text, int32_t gpu_dim, int32_t* rejected);
// PSX_GL_HIRES_WINDOW: first character "1" forced, "0" off, else automatic.
int32_t  gl_scale_parse_hires_window(const char* text);

// The scales bring-up settles on before any allocation.
struct GlScaleDecision {
    int32_t hr_scale;       // the full-VRAM surface
    int32_t out_scale;      // the displayed picture
    int32_t full_scale;     // what the full-VRAM surface alone could hold (S)
    int32_t window_scale;   // what a high-resolution window could hold (W, 1 = none)
    int32_t hiw;            // the window is taken
    int32_t clamp_reason;
};
GlScaleDecision gl_scale_decide(int32_t req_scale, int32_t max_dim, uint64_t budget_bytes, int32_t hiw_mode);
// The line bring-up prints for a decision (the window line, the clamp line),
// written into out with its newline; 0 and an empty text when there is none.
int32_t gl_scale_decision_line(const GlScaleDecision* d, int32_t req_scale, int32_t max_dim,
                               uint64_t budget_bytes, char* out, size_t out_cap);
// The largest scale the GPU allows, counting the high-resolution window.
int32_t gl_scale_gpu_allows(int32_t max_dim, uint64_t budget_bytes);

//---- authority modes and debug read-back -----------------------------------------------------------
// Dual CPU authority: the software rasteriser keeps the CPU copy exact beside
// the GPU drawing, so nothing is read back. Switching it on first reads back
// what the GPU copy holds and the CPU copy lacks.
void    gl_renderer_set_cpu_auth_dual(int32_t on);
int32_t gl_renderer_cpu_auth_dual(void);
// HD-native authority: replacement textures reach only the scaled surface;
// the CPU copy is the truth and feeds the raw surface. Switching on reads the
// GPU copy back first and deselects any texture bank (deferred while a
// CPU-to-VRAM stream is open, until it closes); switching off re-stages the
// whole VRAM from the CPU copy, so every replacement disappears.
void    gl_renderer_set_hd_texture_mode(int32_t on);
// The GPU copy's raw pixels of (x, y, w, h) into dst (w * h words, rows of
// w), as packed from the scaled surface now: 1 done, 0 refused (no pipeline,
// no context, or a rectangle not inside the 1024 x 512 VRAM).
int32_t gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
// The same for callers that may run beside a render thread; it peeks at
// once as well, so dst is written before it returns.
int32_t gl_renderer_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
// Compares the whole GPU copy with the CPU copy: the number of differing
// pixels, their bounding box (min x, min y, max x, max y; 1024, 512, -1, -1
// when none differ) and up to GL_DIFF_SAMPLES samples, taken at every
// GL_DIFF_SAMPLE_STEP-th difference (positions x, y; values CPU << 16 | GPU).
// 0 when it cannot compare, else 1 + the number of samples. Any output may be null.
inline constexpr int32_t GL_DIFF_SAMPLES = 8;
inline constexpr uint32_t GL_DIFF_SAMPLE_STEP = 977;
int32_t gl_renderer_vram_diff(uint32_t* count, int32_t bbox[4], int32_t sample_xy[2 * GL_DIFF_SAMPLES],
                              uint32_t sample_value[GL_DIFF_SAMPLES]);
// The coherence state, nothing changed: the GPU-dirty flag; the upload queue
// (count, then the bounding box x0, y0, x1, y1, all 0 when empty); the pack
// rectangle (set flag, x0, y0, x1, y1). Any output may be null.
void    gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5]);

//---- HD-texture cache --------------------------------------------------------------------------------
// The GL textures of replacement images, found by the image's identity and
// bounded by GL_HD_CACHE_ENTRIES and by PSX_HD_GL_CACHE_MIB (read once).
inline constexpr int32_t GL_HD_CACHE_ENTRIES = 4096;
inline constexpr int32_t GL_HD_CACHE_HINTS = 8192;
// 1 with the texture's size when the image (a, b) has a resident texture;
// the entry's last use is not touched. Either size pointer may be null.
int32_t  gl_renderer_hd_texture_cached(uint64_t id_a, uint64_t id_b, int32_t* width, int32_t* height);
void     gl_renderer_clear_hd_texture_cache(void);
// PSX_HD_GL_CACHE_MIB as the cache reads it (pure): a decimal number of MiB
// clamped to 64..16384 (empty or non-numeric text gives 64); null gives 2048.
uint64_t gl_hd_cache_parse_budget_mib(const char* text);

//---- dynamic resolution: the host clock the renderer times itself on ------------------------------------
// Render passes time themselves on the same counter as the renderer.
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);

//---- post effects: bloom, the player's preset, post anti-aliasing ---------------------------------------
// Start-up applies the player's settings before the context exists; the
// debug server reads the diagnostics.
void     gl_renderer_set_post_shader(const char* path);   // "" or null: none; PSX_POST_SHADER wins
int32_t  gl_renderer_post_shader_loaded(void);
// The preset's diagnostic members (path, status, uniforms) without braces;
// the length written, or 0 with the buffer emptied when it does not fit.
int32_t  gl_renderer_post_shader_debug(char* buf, int32_t size);
void     gl_renderer_set_bloom(float strength);           // 0 off .. 2; PSX_BLOOM wins
float    gl_renderer_get_bloom(void);
struct GlBloomStats {
    float    strength, threshold;
    uint64_t passes, timed;
    double   us_mean, gen_us_mean;
    uint64_t gen_timed, reused;
};
// Sets the strength when it is in 0..2 and the threshold when positive,
// then fills the record (may be null); the time is not used.
void     gl_renderer_bloom_debug(float strength, float threshold, double time, GlBloomStats* record);
int32_t  gl_renderer_set_post_aa(int32_t mode);           // 0 off, 1 fxaa, 2 fxaa_hq; others 0
int32_t  gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double   gl_renderer_post_aa_gpu_us(void);                // not measured: 0
// A live override of every uniform of that name in every stage; refused
// names (empty, 32 characters or more) and values (not finite) are dropped,
// as is a seventeenth name. Any thread.
void     psx_host_set_post_uniform(const char* name, float v0, float v1, float v2, float v3);

//---- temporal frame blending ----------------------------------------------------------------------------
// On only for 1 <= source <= target <= 1000 (target 0 = the host rate, never
// below the source); mode 0 linear, 1 change-adaptive, 2 hold.
void    gl_renderer_set_interpolation(int32_t enable, double host_hz, double target_hz, double source_hz,
                                      int32_t mode);
void    gl_renderer_set_interpolation_source(int32_t source);   // 1 flip-aware, else time-based
// gl_renderer_interpolation_owns_cadence (blending paces the presents) is in psx_gl.h.
void    gl_renderer_interpolation_source_diag(int32_t* source, int32_t* cadence, uint64_t* captures,
                                              uint64_t* duplicates);
// Rates as the bits of their doubles; frames held 0..2; every pointer optional.
void    gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* frames_held,
                                       uint64_t* host_rate, uint64_t* target_rate, uint64_t* blended);

//---- render passes, stereo eyes and local views ------------------------------------------------------
// The renderer's side of a render transaction: recording what a pass draws
// into its own target, counting VRAM writes refused outside it, verifying
// VRAM after the rollback, and the stereo presenter. Emulation thread only.
// The begin diagnostic of a pass or local view: reason one of "gl_status",
// "gl_active", "rect_range", "capture_size", "backup_hr", "backup_raw",
// "backup_wide", "backup_cpu"; resource the target step that failed; status
// the unavailable code; target_w x target_h the capture size; gl_error the
// framebuffer status of the last target made; reserved[0] the pass-active
// flag the begin found; reserved[1] the generation slot chosen (bits 0-7)
// with its valid (bit 8) and promoted (bit 16) flags. Further reasons:
// "generation_reserve", "generation_slot_cap", "generation_state".
struct GlPassBeginDiag {        // what the last begin saw (104 bytes)
    const char* reason;         // null when it began
    const char* resource;       // the resource that refused, or null
    int32_t     status;         // 0 began; else the unavailable code
    int32_t     kind;           // 0 pass, 1 stereo eye, 2 local view
    int32_t     x, y, w, h;     // the target asked for
    int32_t     reuse, open_generation, plan_period, scale;
    int32_t     target_w, target_h;   // the target surface, in texels
    uint64_t    leaks;          // refused writes so far
    uint64_t    serial;         // begins so far
    uint64_t    gl_error;
    uint64_t    reserved[2];
};
static_assert(sizeof(GlPassBeginDiag) == 104, "the pass begin diagnostic is 104 bytes");

int32_t  gl_renderer_pass_unavailable(void);          // 0 ready, 1 not ready, 2 refuses, 6 busy
int32_t  gl_renderer_stereo_unavailable(void);
int32_t  gl_renderer_local_view_unavailable(void);
int32_t  gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t open_generation,
                                int32_t plan_period, int32_t reuse);   // 0 refuses
int32_t  gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse);
int32_t  gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h);
void     gl_renderer_pass_begin_diag(GlPassBeginDiag* out);
void     gl_renderer_pass_end(int32_t alpha_q16, int32_t keep);
int32_t  gl_renderer_local_view_end(int32_t keep);
int32_t  gl_renderer_stereo_end(int32_t eye, int32_t keep);   // 0: the eye image was not captured
uint32_t gl_renderer_pass_leaks(void);                // VRAM writes refused outside the target so far
int32_t  gl_renderer_pass_verify_vram(void);          // 1: VRAM matches its pre-pass state
void     gl_renderer_pass_note_cost(uint64_t ticks);  // performance-counter ticks of one pass
void     gl_renderer_pass_service_presents(void);
int32_t  gl_renderer_pass_plan(uint32_t rate, uint32_t offset, int32_t* phases, uint32_t capacity,
                               uint32_t* wanted);
void     gl_renderer_pass_set_flip_shown(int32_t on);
int32_t  gl_renderer_stereo_set_presentation(int32_t mode);
void     gl_renderer_stereo_reset(void);
void     gl_renderer_stereo_stage_reset(void);
int32_t  gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t eye_view[2][3]);
int32_t  gl_renderer_stereo_stage_readback_pair(int32_t w, int32_t h, uint8_t* rgba);
// The present chain's stereo step: 1 when a fresh stereo pair for this
// display area was presented instead.
int32_t  stereo_present_if_fresh(int32_t x, int32_t y, int32_t w, int32_t h);

//---- stereo pairs: diagnostics, dumps and capture records ----------------------------------------------
// The published pair, the staged eyes and the presentation mode.
struct GlStereoDiag {
    uint64_t pair_id, guest_cycle;   // of the published pair
    uint64_t presents;               // pairs presented
    int32_t  valid;                  // a published pair exists
    int32_t  staged_mask;            // eyes captured into the staged pair: bit 0 left, bit 1 right
    int32_t  mode;                   // presentation mode 0 or 1
    int32_t  width, height;          // the published left eye, in texels
};
// One dumped pair, as it was published (48 bytes).
struct GlStereoCapture {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;          // of the left eye
    int32_t  view_left[3], view_right[3];
};
static_assert(sizeof(GlStereoCapture) == 48, "a stereo capture record is 48 bytes");
void     gl_renderer_stereo_diag(GlStereoDiag* out);   // null: nothing
// Dumps the next min(count, 100) published pairs into dir, a folder of the
// working directory (folder and files are not followed when they are links),
// as "p<pair id>_left.png", "_right.png" and "_sbs.png"; an empty dir, one of
// 400 characters or more, or a count below 1 disarms.
void     gl_renderer_stereo_dump_arm(const char* dir, int32_t count);
int32_t  gl_renderer_stereo_capture_records(GlStereoCapture* dst, int32_t max);   // records copied

//---- the VR mod interface ------------------------------------------------------------------------------
// The plug-in services over the VR interface (psx_openxr.h). Each takes the
// GL context back first; a refusal is 0 and changes nothing. Emulation
// thread only.
struct PsxOpenXrSurface;
struct PsxOpenXrInput;
struct PsxOpenXrHands;
struct VrPoseView;
int32_t  psx_mod_openxr_enable(int32_t on);      // 0 while a pass runs or a VR frame is open
uint64_t psx_mod_openxr_recenter(void);
int32_t  psx_mod_openxr_quad(double distance, double width, double height);
int32_t  psx_mod_openxr_surface(const PsxOpenXrSurface* surface);
// The flat picture as a virtual screen: distance 0 switches it off, else
// 0.25..20 (world units) with width in (0, 10] and units 1..65,536.
int32_t  psx_mod_openxr_native_surface(double distance, double width, double units);
int32_t  psx_mod_openxr_begin(int32_t w, int32_t h, double units);   // w 1..1024, h 1..512
int32_t  psx_mod_openxr_view(uint32_t eye, VrPoseView* out);
int32_t  psx_mod_openxr_input(PsxOpenXrInput* io);
int32_t  psx_mod_openxr_hands(PsxOpenXrHands* io);
// Closes the VR frame; eye images are submitted only when submit is set and
// a pair was published since the frame began.
int32_t  psx_mod_openxr_end(int32_t submit);

// The transaction's own counters and switches.
int32_t  gl_renderer_pass_ready(void);                // 1 exactly when gl_renderer_pass_unavailable is 0
int32_t  gl_renderer_pass_force_refuse(int32_t on);   // overrides PSX_RENDER_PASS_REFUSE; the stored flag
uint64_t gl_renderer_pass_journaled(void);            // writes journaled outside a pass rectangle
uint64_t gl_renderer_pass_backups_reused(void);       // begins that reused the backup
uint64_t gl_renderer_local_view_commits(void);        // local views ended with commit

// Pass generations: counters, the last plan, the image textures, PNG dumps.
struct GlPassGenDiag {               // gl_renderer_pass_diag
    uint64_t promotions, presents, blends, expired, unmatched, service_presents;
    uint64_t cost_us, images, late, rewarms;
};
struct GlPassPlanDiag {              // gl_renderer_pass_plan_diag
    uint64_t plans, frame, starved;
    double   idle_ms, present_ms, pass_ms, present_cost2_ms, spare_ms, window_ms, cost_ms, budget_ms;
    int32_t  phases, result;
};
void     gl_renderer_pass_diag(GlPassGenDiag* out);
void     gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
uint64_t gl_renderer_pass_image_textures(uint64_t* bytes);   // textures over the three slots; bytes optional
int32_t  gl_renderer_pass_budget_pct(void);           // PSX_RENDER_PASS_BUDGET: 5..100, else 80
// Dumps the next count generations as "<folder>/gNNN_II_aKKKKK.png", where
// folder lies in the working directory (neither it nor the files are
// followed when they are links); an empty folder or a count below 1 disarms.
void     gl_renderer_pass_dump_arm(const char* folder, int32_t count);

//---- native-wide switches and counters (the debug server; start-up sets the fast mode) -----------------
// The fast mode copies the 4:3 centre from the main surface instead of
// drawing it into the wide surface (on by default; gl_renderer_set_wide_fast
// is in psx_gl.h).
int32_t  gl_renderer_get_wide_fast(void);
// Ablation 0..3 (anything else stores 0): 1 skips wide draws and clears, 2
// sets wide draws up without drawing, 3 draws them into the bound surface.
void     gl_renderer_set_ws_ablate(int32_t mode);
int32_t  gl_renderer_get_ws_ablate(void);
uint64_t gl_renderer_wide_triangle_recovery_count(void);

//---- presenting --------------------------------------------------------------------------------------
// The presenter contract, as the host frame follows it: the display settings
// below (any time), then gl_renderer_init_context on the SDL_WINDOW_OPENGL
// window (0: present in software). Per guest vblank exactly one of:
//   display off            gl_renderer_present_blank
//   24-bit display         gl_renderer_note_present_depth24(1), then
//                          gl_renderer_present with the frame composed on the CPU
//   native-wide frame      gl_renderer_present_wide_fbo; 0 means no surface:
//                          gl_renderer_sync_cpu, then a CPU frame
//   otherwise              gl_renderer_present_vram
// Paused or in a menu: gl_renderer_set_interpolation_suspended(1), then
// gl_renderer_present_hold_last, and gl_renderer_present_blank when that
// returns 0. After a state load: re-stage VRAM, then
// gl_renderer_invalidate_present. gl_renderer_sync_cpu before any CPU read
// of VRAM; gl_renderer_shutdown before the window goes. The renderer swaps
// the window; the host never does. The host's flags argument of
// gl_renderer_present is the crop width (0 = none).
//
// A present whose display area did not change since the last one of the
// same kind and rectangle draws nothing and does not swap, unless the OSD,
// the host's vsync or a setting change needs a frame.

// Present path codes, as the present records carry them.
enum : int32_t {
    GL_PRESENT_PATH_NONE = -1,   // no present yet, or invalidated
    GL_PRESENT_PATH_VRAM = 0,
    GL_PRESENT_PATH_WIDE = 1,
    GL_PRESENT_PATH_CPU = 2,
    GL_PRESENT_PATH_BLANK = 3,
    GL_PRESENT_PATH_BLEND = 4,
    GL_PRESENT_PATH_STEREO = 5,
};

// pixels: w x h 32-bit pixels, bytes B, G, R, A in memory, rows top first.
void    gl_renderer_present(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3,
                            int32_t crop_width);
void    gl_renderer_present_blank(void);
void    gl_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3);
// 1 presented (or skipped as unchanged), 0 no native-wide surface anchored at base_x.
int32_t gl_renderer_present_wide_fbo(int32_t base_x, int32_t y, int32_t h, int32_t smooth);
int32_t gl_renderer_present_hold_last(void);   // 1 presented, 0 nothing held
void    gl_renderer_invalidate_present(void);

// Display settings; each takes effect at the next present, and a change
// forces the next two presents so that a still screen shows it.
void    gl_renderer_set_display_aspect(int32_t num, int32_t den);   // a non-positive term gives 4:3
void    gl_renderer_set_fmv_filter(uint32_t kind);   // 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; others ignored
void    gl_renderer_set_fmv_chroma_smoothing(int32_t on);
int32_t gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);        // 24-bit frames drawn with chroma smoothing
void    gl_renderer_note_present_depth24(int32_t on);   // the next CPU frame is a 24-bit frame
void    gl_renderer_set_scanlines(int32_t on, float strength);   // strength clamped to 0..1
int32_t gl_renderer_get_scanlines(float* strength);  // strength may be null
// Not finite: 1.0; clamped to 0.5..3; within 0.005 of 1: 1.0.
void    gl_renderer_set_post_gamma(float gamma);
float   gl_renderer_get_post_gamma(void);

// Bezel: width x height RGBA bytes, rows top first, drawn around the picture
// when the picture leaves a border. Null or a non-positive size removes it
// (1); 0 when an image could not be made.
int32_t gl_renderer_set_bezel(const uint8_t* rgba, int32_t width, int32_t height);
int32_t gl_renderer_has_bezel(void);

// The present probe: skipped and swapped presents and tile-marking events
// since the last take (then zeroed) and the forced presents still to come.
void    gl_renderer_present_probe_reset(void);
void    gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swapped, uint64_t* dirty_marks, int32_t* force);

// Present records: one per drawn present, the latest 4,096 kept. Readers on
// other threads get either a whole record or none.
inline constexpr uint32_t GL_PRESENT_RING = 4096;
struct GlPresentRecord {
    uint32_t frame;          // low 32 bits of the diagnostics frame counter
    uint32_t ms;             // SDL_GetTicks
    uint8_t  path;           // GL_PRESENT_PATH_*
    uint8_t  win_rgb[3];     // window pixel at the viewport centre (probe only)
    uint16_t gl_error;       // pending GL error (probe only)
    int16_t  src_x, src_y, src_w, src_h;
    int16_t  vp_x, vp_y, vp_w, vp_h;
    uint8_t  src_rgb[3];     // source surface pixel at the source centre (probe, path 0)
    uint8_t  src_valid;
};
static_assert(sizeof(GlPresentRecord) == 36, "nine 32-bit words");
uint64_t gl_renderer_pres_total(void);
int32_t  gl_renderer_pres_get(uint64_t seq, GlPresentRecord* out);   // 1 copied, 0 not held

// The display read back at the internal scale (native VRAM rectangle in, 32-bit
// B, G, R, A pixels out at width x scale by height x scale, VRAM row order,
// alpha 255). Each returns the pixels written, 0 on refusal (output untouched).
int32_t gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out,
                                       int32_t capacity, int32_t* out_w, int32_t* out_h);
int32_t gl_renderer_capture_display_hires(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t width,
                                          int32_t height);

// What the presenter asks of the host frame: the screenshot request (the
// file of a pending request into buf and the folder it is made in into
// *folder, 1; else 0), its result, whether the host's vsync paces every
// vblank, and the menu overlay image drawn over the whole window (as
// host_osd_image). A null folder makes buf a path; a folder is one held open
// since its request was checked (plat_fs.h), buf a name in it, valid until
// shot_done. Installed by the host before bring-up; null entries answer "no
// request", "no" and "no image".
struct PlatFolder;
struct GlPresentHostHooks {
    int (*shot_take)(char* buf, int size, PlatFolder** folder);
    void (*shot_done)(int ok);
    int (*vsync_owns_cadence)(void);
    int (*menu_overlay_image)(const uint32_t** pixels, int* width, int* height);
};
void gl_renderer_set_present_host_hooks(const GlPresentHostHooks* hooks);   // copied; null clears
