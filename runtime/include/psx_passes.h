// psx_passes.h - the render passes: what the memory bus needs of them (the
// checked store a pass performs instead of a guest store, the I/O reads it
// allows), the planning, cost and VRAM-journal arithmetic the OpenGL renderer
// runs, and the render transaction with the plug-in render API over it.
//
// A render pass re-runs guest rendering under a checkpoint; while it is
// active (g_psx_render_pass_active) every guest store goes to
// render_pass_store_to with a target record filled by the store path.
// Everything here runs on the emulation thread, except the pure planning and
// selection functions, which any thread may call on records it owns. The
// render-command ring, the present thread and the VR interface have headers
// of their own, included here for the renderer. Guest time is in guest CPU
// cycles; host time in milliseconds unless a name says otherwise.
#pragma once
#include <cstdint>

#include "psx_gl_renderer.h"     // GlPassBeginDiag
#include "psx_openxr.h"          // the VR interface
#include "psx_render_thread.h"   // the render-command ring and the present thread

struct PsxRenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_len;           // 1,024
    uint32_t cache_isolated;           // store nothing, return -1
    void (*io_write)(uint32_t address, uint32_t value, int32_t width);
};

// -1 when the store was performed or absorbed; otherwise the refusal reason:
// 0 SPU, 1 CD-ROM, 2 root counters, 3 DMA, 4 GPU, 5 anything else.
int32_t render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                             uint32_t width);
// 1 when the I/O read may proceed (always outside a render pass).
int render_pass_mmio_read_allowed(uint32_t phys, int32_t width);

//---- render-pass journal (the OpenGL renderer owns one) -----------------------------------------------
inline constexpr int32_t RENDER_PASS_JOURNAL_ENTRIES = 64;
struct RenderPassJournal {
    int32_t   count;                                     // 0..64
    int32_t   x[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   y[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   width[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   height[RENDER_PASS_JOURNAL_ENTRIES];
    uint16_t* texels[RENDER_PASS_JOURNAL_ENTRIES];       // saved VRAM words, rows of width
    uint64_t  capacity[RENDER_PASS_JOURNAL_ENTRIES];     // texels each buffer holds
};
// Frees every entry's saved texels and empties the journal.
void render_pass_journal_free(RenderPassJournal* journal);
// Saves the CPU pixels of (x, y, w, h) of vram (stride pixels a row) as the
// next entry: its index, or -1 when w or h is below 1, 64 entries exist or
// the pixel buffer cannot grow.
int32_t render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int32_t stride, int32_t x,
                                int32_t y, int32_t w, int32_t h);
// What a running pass does with a VRAM write of (*x, *y, *w, *h), clipped to
// the vram_w x vram_h VRAM in place: 0 allowed (inside the pass rectangle,
// inside a journaled rectangle, or empty), 1 journal it first (widened to
// the whole VRAM when 63 entries exist), 2 refused (64 entries, none covers it).
int32_t render_pass_vram_policy(const RenderPassJournal* journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                                int32_t pass_h, int32_t vram_w, int32_t vram_h, int32_t journal_allowed, int32_t* x,
                                int32_t* y, int32_t* w, int32_t* h);

// Puts every journaled rectangle back into vram, newest first, and empties
// the journal (its buffers stay allocated for the next pass).
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int32_t stride);
// The device class render_pass_store_to gives a store to a device register
// (phys or a KSEG alias) of width bytes: -1 passed through, else 0..5.
int32_t render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);

//---- pass planning ---------------------------------------------------------------------------------
// What the renderer's planner knows; every time in one unit (it uses
// performance-counter ticks). Phases are Q16 fractions of the frame span.
struct RenderPassPlanInput {
    double   first_present;      // the next host present
    double   present_interval;   // > 0
    double   frame_start;        // start of the guest frame span to fill
    double   frame_span;         // > 0
    double   pass_cost;          // one pass; 0 = not measured yet
    double   budget;             // time passes may use; < 0 = no budget
    uint32_t max_phases;         // > 0
};
inline constexpr uint32_t RENDER_PASS_MAX_PHASES = 16;
// Writes up to 16 phases (1..65535) at which in-between frames would be shown
// and returns their count; *wanted (may be null) gets how many presents fell
// inside the span before the budget cut them. 0 for null or invalid input.
int32_t render_pass_plan_phases(const RenderPassPlanInput* in, int32_t* phases, uint32_t* wanted);

// The two rendered phases (ascending Q16) that bracket position x (in frame
// spans) and the blend from lower to upper; within 1/256 of a phase that phase
// alone. 1 when a result was written. The generation forms refuse x > 4; the
// mode form with hold shows the lower one unblended.
int32_t render_pass_select(const uint32_t* phases, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                           float* blend);
int32_t render_pass_gen_select(const uint32_t* phases, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                               float* blend);
int32_t render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double x, int32_t hold, uint32_t* lower,
                                    uint32_t* upper, float* blend);
// Generation slots (count of them, at most 32 considered): the valid slot with
// the smallest stamp, or -1; the slot the next generation is written to, or -1.
int32_t render_pass_generation_oldest(uint32_t valid_mask, const uint64_t* stamps, uint32_t count);
int32_t render_pass_generation_write(int32_t current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count);
// Identity words: x, y and three more. The three must be equal; then x and y
// both equal (or, with invert, not both equal: a page flip) is a match.
int32_t render_pass_gen_flip_matches(int32_t invert, const uint32_t gen[5], const uint32_t cur[5]);
// A published stereo pair stays presentable for 24 guest frames.
int32_t render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint32_t cycles_per_frame);

//---- cost model ------------------------------------------------------------------------------------
struct RenderPassCostModel {
    double   estimate;           // one pass
    double   samples[3];         // the first three after a (re)start
    uint32_t sample_count;       // since the last re-warm
    uint32_t warmup_skips;
    uint32_t plans_since;        // plans since the last accepted sample or re-warm
    uint32_t rewarm_period;      // plans between re-warms; 0 means 30
    double   previous_estimate;  // at the last re-warm; 0 = none pending
};
double               render_pass_ema(double old_value, double sample);
RenderPassCostModel* render_pass_cost_add(RenderPassCostModel* model, double sample, int32_t warmup);
double               render_pass_cost_estimate(const RenderPassCostModel* model);   // 0 until 3 samples
// Counts a plan; 1 when the model re-warms (plan once more without a cost).
int32_t              render_pass_cost_note_plan(RenderPassCostModel* model);
double               render_pass_budget(double spare, double base, double cap, double fraction);

//---- stereo shed policy ----------------------------------------------------------------------------
// Whether to skip (shed) a stereo pair because pairs cost more than their
// budget, for a bounded streak, then render a probe pair to measure again.
// Pure functions over a record the caller owns; times are host milliseconds
// from a monotonic clock. Every function ignores a null record (returns 0).
struct StereoShedPolicy {
    int32_t  enabled;           // 1
    double   budget_ms;         // 0
    double   probe_ms;          // 250: longest shed streak before a probe
    uint32_t max_streak;        // 8
    double   hysteresis;        // 0.9: shedding stops below budget x hysteresis
    double   avg_pair_ms;
    uint32_t shedding;          // a shed episode is active
    uint32_t probing;           // the next noted pair is a probe
    uint32_t streak_sheds;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;      // host time of the last published pair
    uint32_t pair_valid;
    uint64_t pairs_noted;
    uint64_t total_sheds;
};
void     stereo_shed_policy_init(StereoShedPolicy* p);
// PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS (10..5000), PSX_STEREO_SHED_MAX_STREAK
// (1..240), PSX_STEREO_SHED_HYSTERESIS (0.5..1); unset leaves a field alone.
void     stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void     stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms);
void     stereo_shed_policy_reset(StereoShedPolicy* p);   // keeps settings, last pair and total sheds
int32_t  stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
void     stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now_ms, int32_t published);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double   stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);

//---- render transaction ----------------------------------------------------------------------------
// One render pass, stereo eye or local view: guest code run on top of the
// live machine under a checkpoint, with frozen guest time, a guest-cycle
// watchdog and refused reads of devices that cannot be rolled back, then the
// whole machine put back. Emulation thread only, never nested.
struct CPUState;

struct RenderPassDesc {          // 16 bytes, little-endian
    uint32_t size;               // as the caller knows the record; at least 16
    int32_t  alpha_q16;          // pass phase 1..65535; stereo: the pair period; else 0
    uint16_t x, y, w, h;         // the target rectangle in VRAM; w and h non-zero
};
static_assert(sizeof(RenderPassDesc) == 16, "the pass descriptor is 16 bytes");
// Guest-side drawing of one pass; non-zero when it completed what it meant to draw.
typedef int32_t (*RenderPassCallback)(CPUState* ctx, void* user, int32_t alpha_q16);

enum : int32_t {                 // status codes
    RENDER_PASS_AVAILABLE = 0,
    RENDER_PASS_NOT_READY = 1,   // the renderer's codes: 1 not ready, 2 refuses, 6 busy
    RENDER_PASS_REFUSED = 2,
    RENDER_PASS_DISABLED = 3,    // eight faults this session
    RENDER_PASS_NOT_NOW = 4,     // netplay, re-simulation, rewind menu, lockstep
    RENDER_PASS_FAST_FORWARD = 5,
    RENDER_PASS_BUSY = 6,
};

struct RenderPassAttempt {
    const char*     reason;
    uint64_t        attempt, plan, guest_cycle;
    uint32_t        status, alpha_q16, struct_size;
    uint16_t        x, y, w, h;
    GlPassBeginDiag gl;
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts;
    uint64_t aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char     last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch;
    uint64_t spans, span_failures;
    uint64_t dropped[6];         // spu, cd, timer, dma, gpu, other
    double   last_pass_ms, avg_pass_ms;
    double   avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t  disabled;
    int32_t  watchdog_fired;
};

struct RenderStereoStats {
    uint64_t    attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t    eye_cycles[2], eye_hashes[2];
    int32_t     eye_view[2][3];
    double      last_pair_ms, avg_pair_ms;
    int32_t     last_eye;
    const char* last_failure;
    uint64_t    last_failed_attempt, retained_pair_id;
    int32_t     last_failed_eye;
    const char* last_failed_reason;
    uint64_t    shed_streak, shed_streak_max;
    uint32_t    shed_streak_ms;
    uint64_t    stale_frames, budget_resets;
    double      budget_ms;
    uint32_t    budget_source;   // 0 guest time, 1 VR budget, 2 PSX_STEREO_SHED_BUDGET_MS
    uint64_t    last_pair_age_ms;
    int32_t     shedding;
    uint64_t    checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};

void     render_pass_get_stats(RenderPassStats* out);       // null is ignored
void     render_stereo_get_stats(RenderStereoStats* out);
int32_t  render_pass_verification_enabled(void);            // PSX_RENDER_PASS_VERIFY, read once
uint64_t render_pass_watchdog_limit(void);                  // PSX_RENDER_PASS_WATCHDOG, read once
// The limit a PSX_RENDER_PASS_WATCHDOG text gives: decimal 1000..7,999,999
// lowers it (and says so); anything else keeps 8,000,000 guest cycles.
uint64_t render_pass_watchdog_parse(const char* text);
int32_t  render_pass_netplay_enabled(void);
int32_t  psx_mod_set_render_pass_netplay(int32_t on);
void     render_pass_reset_session(void);                   // at every game start
int32_t  psx_mod_render_pass_status(void);
int32_t  psx_mod_render_local_view_status(void);
int32_t  psx_mod_render_stereo_status(void);
// Host code that runs inside a pass and holds objects with destructors (or
// locks) opens a guarded scope: an abort must never jump over one, and debug
// builds assert that none is open when the abort jumps.
void     render_pass_guard_open(void);
void     render_pass_guard_close(void);

// What the passes ask of the host program (fast forward, the frame
// interpolation settings); start-up installs the table. Without one fast
// forward reads off and every setter refuses (0).
struct RenderPassHostOps {
    int (*fast_forward)(void);
    int (*set_frame_interpolation)(uint32_t fps);       // 0 display refresh, or 60..1000
    int (*set_frame_interpolation_blend)(uint32_t blend);
    int (*set_frame_interpolation_source)(uint32_t source);
};
void render_pass_set_host_ops(const RenderPassHostOps* ops);   // null removes it

//---- plug-in render API ----------------------------------------------------------------------------
struct RenderPassFrameRequest {
    uint32_t size;               // at least 20
    uint32_t rate;               // guest frames the plan spans, 1..8
    uint32_t offset;             // frames from the current one to the span's start, 0..8
    uint16_t x, y, w, h;
};
typedef int32_t (*RenderStereoEyeCallback)(CPUState* ctx, void* user, uint32_t eye);

int32_t psx_mod_render_pass(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user);
int32_t psx_mod_render_pass_plan(uint32_t rate, uint32_t offset, int32_t* phases, uint32_t capacity);
int32_t psx_mod_render_pass_frame(CPUState* ctx, const RenderPassFrameRequest* req, RenderPassCallback cb,
                                  void* user);
int32_t psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                          int32_t flip);
int32_t psx_mod_render_stereo(CPUState* ctx, const RenderPassDesc* desc, RenderStereoEyeCallback cb, void* user);
int32_t psx_mod_render_capture_rgba_pair(CPUState* ctx, const RenderPassDesc* desc, RenderStereoEyeCallback cb,
                                         void* user0, void* user1, uint8_t* out, uint32_t out_capacity);
int32_t psx_mod_render_local_view(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user);
int32_t psx_mod_local_view_scope(void);
struct GteRenderPose;
int32_t psx_mod_render_view(const GteRenderPose* pose);
int32_t psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int32_t psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop);
void    psx_mod_frame_trace_stage_begin(uint32_t stage);
void    psx_mod_frame_trace_stage_end(uint32_t stage);
void    psx_mod_frame_trace_note(const char* text);
int32_t psx_mod_set_render_pass_flip(uint32_t on);
int32_t psx_mod_set_stereo_presentation(uint32_t mode);
void    psx_mod_stereo_set_budget_ms(double ms);
void    psx_mod_stereo_reset_budget(void);

//---- motion tracking and matrix blending -------------------------------------------------------------
// A plug-in records, once per guest frame, the transforms it points at in
// guest memory; each is paired with the same object's record one to eight
// frames earlier and blended at any fraction for an in-between frame. Guest
// memory is reached through the mod memory services.
struct GteMatrix {               // the GTE matrix layout in guest memory (32 bytes)
    int16_t m[9];                // row-major rotation, 4096 = 1.0
    int16_t pad;
    int32_t t[3];                // translation, 20 bytes from the start
};
static_assert(sizeof(GteMatrix) == 32, "the GTE matrix is 32 bytes");

enum : uint32_t {                // entry types
    PSX_MOTION_MATRIX = 1,       // rotation by quaternion, translation linear
    PSX_MOTION_TRANSLATION = 2,  // a matrix whose translation alone blends
    PSX_MOTION_VECTOR32 = 3,     // three words
    PSX_MOTION_VECTOR16 = 4,     // three halfwords
    PSX_MOTION_ANGLES = 5,       // three 12-bit angles, the shorter arc
    PSX_MOTION_WORD = 6,
    PSX_MOTION_ROTATION = 7,     // nine halfwords
};

struct MotionEntry {
    uint32_t address, key, sequence;
    uint8_t  type;
    int32_t  data[12];
};
struct MotionSet {
    uint32_t     capacity;
    MotionEntry* entries[2];
    uint32_t     count[2];
    uint32_t     stamp[2];
    uint32_t     open[2];
    uint32_t     sorted[2];
    uint32_t     current;
    uint32_t     previous_open;
    uint32_t*    pairs;          // capacity pairs: previous index, current index
    uint32_t     pair_count;
    uint32_t     distance;       // frames between the paired buffers
};
struct MotionLimits {
    double max_translation_per_frame;   // <= 0: no limit
    double max_angle_rad;               // <= 0: pi for matrices, none for angles
};
struct MotionPrepareStats {
    uint32_t entries, pairs, rejected, unmatched, distance;
};

uint32_t   psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
MotionSet* psx_motion_set_create(uint32_t capacity);      // null for 0 or when out of memory
void       psx_motion_set_destroy(MotionSet* set);
void       psx_motion_invalidate(MotionSet* set);
void       psx_motion_begin(MotionSet* set, uint32_t frame_stamp);
int32_t    psx_motion_track(MotionSet* set, uint32_t type, uint32_t address, uint32_t key);
uint32_t   psx_motion_prepare(MotionSet* set, const MotionLimits* limits, MotionPrepareStats* stats);
void       psx_motion_apply(MotionSet* set, double t);
// -1 no current entry; 0 the current values unblended; 1 the blend. The
// output is a GteMatrix for types 1, 2 and 7, one int32_t for 6, else three.
int32_t    psx_motion_blend_at(MotionSet* set, uint32_t type, uint32_t address, double t, void* out);
void       psx_motion_read_matrix(uint32_t address, GteMatrix* out);
void       psx_motion_write_matrix(uint32_t address, const GteMatrix* m, int32_t write_rotation);
// 1 with the blend in out; 0 with b copied (the rotations are too far apart
// or cannot be blended).
int32_t    psx_motion_blend_matrix(const GteMatrix* a, const GteMatrix* b, double t, double max_angle, GteMatrix* out);

//---- projection capture and replay -------------------------------------------------------------------
// Every RTPS and RTPT of a real frame is captured with its rotation and
// translation, matched with the previous frame's, and replayed blended while a
// render pass draws the same projections again.
struct ProjectionCapture;
struct ProjectionStats {
    uint32_t captured, paired, moving, unmatched, rejected, dropped, replayed;
};
inline constexpr uint32_t PSX_PROJECTION_MAX_CAPACITY = 262144;
ProjectionCapture* psx_projection_create(uint32_t capacity);   // 1..262,144 projections a frame
void    psx_projection_destroy(ProjectionCapture* history);
void    psx_projection_invalidate(ProjectionCapture* history);
void    psx_projection_capture_begin(ProjectionCapture* history);
void    psx_projection_capture_end(ProjectionCapture* history, int32_t frames, double max_translation_per_frame);
void    psx_projection_replay_begin(ProjectionCapture* history, uint32_t phase_q16);
void    psx_projection_replay_end(ProjectionCapture* history);
void    psx_projection_stats(const ProjectionCapture* history, ProjectionStats* out);
int32_t psx_projection_command(CPUState* ctx, uint32_t command);   // the GTE hook
int32_t psx_projection_has_previous(const ProjectionCapture* history);

//---- render-command ring ---------------------------------------------------------------------------------
uint64_t rt_ring_producer_wait_ns(void);   // the ring's two producer-wait totals added, ns

//---- what the host asks of the render passes -------------------------------------------------------
void psx_projection_reset_session(void);   // forgets the projection state learned since the last load
