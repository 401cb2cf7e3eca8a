// gl_rt.h - the render thread's command records: the payload of every opcode
// the recording side writes into the render-command ring, the draw-record
// flags, the emulation thread's mirrors and the recording table.
//
// Every payload is little-endian and packed without padding; every field is
// 32 bits unless the struct says otherwise, 16-bit arguments (colours, CLUT
// x and y, texture-page words) are stored zero-extended, floats are IEEE
// single precision. The record header's op carries the opcode; its flags are
// 0 except for the draw records (opcodes 9 to 17 and 28), see rth_draw_flags.
// Opcode 0 is the ring's own padding and frame-end marker, 35 is never
// written, nothing above 42 exists.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_render.h"

//---- opcodes -------------------------------------------------------------------------------------------
enum GlRthOp : uint16_t {
    GL_RTH_SEMI = 1,
    GL_RTH_MASK = 2,
    GL_RTH_TEXWIN = 3,
    GL_RTH_MODULATION = 4,
    GL_RTH_PRECISE = 5,
    GL_RTH_PERSPECTIVE = 6,
    GL_RTH_FILL = 7,
    GL_RTH_COPY = 8,
    GL_RTH_FLAT_TRI = 9,
    GL_RTH_GOURAUD_TRI = 10,
    GL_RTH_TEX_TRI = 11,
    GL_RTH_SHADED_TEX_TRI = 12,
    GL_RTH_FLAT_RECT = 13,
    GL_RTH_TEX_RECT = 14,
    GL_RTH_TEX_RECT_SCALED = 15,
    GL_RTH_LINE = 16,
    GL_RTH_SHADED_LINE = 17,
    GL_RTH_VRAM_WRITE = 18,
    GL_RTH_VRAM_IN = 19,
    GL_RTH_DRAW_AREA = 20,
    GL_RTH_DRAW_OFFSET = 21,
    GL_RTH_WIDE_CONFIGURE = 22,
    GL_RTH_WIDE_VIEW = 23,
    GL_RTH_WIDE_TARGET = 24,
    GL_RTH_WIDE_DISABLE = 25,
    GL_RTH_WIDE_CLEAR = 26,
    GL_RTH_WIDE_MARGINS = 27,
    GL_RTH_PROJECTED_TRI = 28,
    GL_RTH_WIDE_RECOVERY = 29,
    GL_RTH_INTERP_SUSPENDED = 30,
    GL_RTH_PRESENT_VRAM = 31,
    GL_RTH_PRESENT_WIDE = 32,
    GL_RTH_WS_MODE = 33,
    GL_RTH_FBO_PEEK = 34,
    GL_RTH_SCALE_STEP = 36,
    GL_RTH_FRAME_BOUNDARY = 37,
    GL_RTH_FG_SOURCE = 38,
    GL_RTH_DEPTH_TRI = 39,
    GL_RTH_HD_NOTE = 40,
    GL_RTH_DITHER = 41,
    GL_RTH_WIDE_FEEDBACK = 42,
};
inline constexpr int GL_RTH_OP_MAX = 42;

//---- payloads ------------------------------------------------------------------------------------------
#pragma pack(push, 1)
struct GlRthSemi { int32_t enable, mode; };
struct GlRthMask { int32_t set_bit, check_bit; };
struct GlRthTexWin { uint32_t word; };
struct GlRthModulation { int32_t r, g, b, raw; };
struct GlRthPrecise { int32_t enable, x0, y0, x1, y1, x2, y2; };   // 16.16 fixed point
struct GlRthPerspective { int32_t enable; float q0, q1, q2; };
struct GlRthFill { int32_t x, y, w, h; uint32_t colour; };
struct GlRthCopy { int32_t sx, sy, dx, dy, w, h; };
struct GlRthFlatTri { int32_t x0, y0, x1, y1, x2, y2; uint32_t colour; };
struct GlRthGouraudTri {
    int32_t x0, y0; uint32_t c0;
    int32_t x1, y1; uint32_t c1;
    int32_t x2, y2; uint32_t c2;
};
struct GlRthTexTri {
    int32_t x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2;
    uint32_t clut_x, clut_y, tpage;
};
struct GlRthShadedTexTri {
    int32_t x0, y0, u0, v0; uint32_t c0;
    int32_t x1, y1, u1, v1; uint32_t c1;
    int32_t x2, y2, u2, v2; uint32_t c2;
    uint32_t clut_x, clut_y, tpage;
    int32_t raw;
};
struct GlRthFlatRect { int32_t x, y, w, h; uint32_t colour; };
struct GlRthTexRect { int32_t x, y, w, h, u, v; uint32_t clut_x, clut_y, tpage; };
struct GlRthTexRectScaled { int32_t x, y, w, h, u0, v0, u1, v1; uint32_t clut_x, clut_y, tpage; };
struct GlRthLine { int32_t x0, y0, x1, y1; uint32_t colour; };
struct GlRthShadedLine { int32_t x0, y0; uint32_t c0; int32_t x1, y1; uint32_t c1; };
struct GlRthVramWrite { int32_t x, y; uint32_t value; };
struct GlRthVramIn { int32_t x, y, w, h; };   // then w * h 16-bit pixels row by row when both are above 0
struct GlRthDrawArea { int32_t x1, y1, x2, y2; };
struct GlRthDrawOffset { int32_t x, y; };
struct GlRthWideConfigure { int32_t width, offset; };
struct GlRthWideView { int32_t enabled, shift, pad_left, pad_right; };
struct GlRthWideTarget { int32_t base; };
struct GlRthWideDisable { int32_t zero; };
struct GlRthWideClear { int32_t base, y, height; uint32_t colour; };
struct GlRthWideMargins { int32_t base, y, height; uint32_t colour; int32_t sides; };
struct GlRthProjectedTri {
    double v[3][8];   // the three projected vertices as given
    uint32_t page, pal_x, pal_y;
    int32_t raw, semi_mode, correct;
};
struct GlRthWord { int32_t value; };   // opcodes 29, 30, 37 and 41
// The present command of opcodes 31 and 32; the included overlays' pixels
// follow it in order 0..3.
struct GlRthPresent {
    int32_t  osd_needs_present;
    int32_t  overlay_mask;   // bit i: overlay i follows
    int32_t  ov_w[4], ov_h[4];
    float    rewind_slide;
    uint32_t args[8];        // opcode 31: x, y, w, h, smooth, force 4:3; 32: base, y, h, smooth
    int32_t  nargs;
};
struct GlRthWsMode { int32_t flat_bd, vp_w, bg_full; };
struct GlRthFboPeek { int32_t x, y, w, h; uint64_t dst; };
struct GlRthScaleStep { int32_t scale, disabled, disp_x, disp_y, disp_w, disp_h; };
struct GlRthFgSource {
    uint32_t ids[3];
    int32_t  xy[6];          // xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]
    uint32_t positions[9];
    float    weights[3];
};
struct GlRthDepth { int32_t enable; float z0, z1, z2; };
struct GlRthHdNote { int32_t kind, a, b, c, d, e, f; };
struct GlRthWideFeedback { int32_t src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend; };
#pragma pack(pop)

static_assert(sizeof(GlRthSemi) == 8 && sizeof(GlRthMask) == 8 && sizeof(GlRthTexWin) == 4);
static_assert(sizeof(GlRthModulation) == 16 && sizeof(GlRthPrecise) == 28 && sizeof(GlRthPerspective) == 16);
static_assert(sizeof(GlRthFill) == 20 && sizeof(GlRthCopy) == 24 && sizeof(GlRthFlatTri) == 28);
static_assert(sizeof(GlRthGouraudTri) == 36 && sizeof(GlRthTexTri) == 60 && sizeof(GlRthShadedTexTri) == 76);
static_assert(sizeof(GlRthFlatRect) == 20 && sizeof(GlRthTexRect) == 36 && sizeof(GlRthTexRectScaled) == 44);
static_assert(sizeof(GlRthLine) == 20 && sizeof(GlRthShadedLine) == 24 && sizeof(GlRthVramWrite) == 12);
static_assert(sizeof(GlRthVramIn) == 16 && sizeof(GlRthDrawArea) == 16 && sizeof(GlRthDrawOffset) == 8);
static_assert(sizeof(GlRthWideConfigure) == 8 && sizeof(GlRthWideView) == 16 && sizeof(GlRthWideTarget) == 4);
static_assert(sizeof(GlRthWideDisable) == 4 && sizeof(GlRthWideClear) == 16 && sizeof(GlRthWideMargins) == 20);
static_assert(sizeof(GlRthProjectedTri) == 216 && sizeof(GlRthWord) == 4 && sizeof(GlRthPresent) == 80);
static_assert(offsetof(GlRthPresent, rewind_slide) == 40 && offsetof(GlRthPresent, args) == 44);
static_assert(offsetof(GlRthPresent, nargs) == 76);
static_assert(sizeof(GlRthWsMode) == 12 && sizeof(GlRthFboPeek) == 24 && sizeof(GlRthScaleStep) == 24);
static_assert(sizeof(GlRthFgSource) == 84 && sizeof(GlRthDepth) == 16 && sizeof(GlRthHdNote) == 28);
static_assert(sizeof(GlRthWideFeedback) == 48);

// The payload of one record, whichever opcode it carries.
union GlRthCommand {
    GlRthSemi semi;
    GlRthMask mask;
    GlRthTexWin texwin;
    GlRthModulation modulation;
    GlRthPrecise precise;
    GlRthPerspective perspective;
    GlRthFill fill;
    GlRthCopy copy;
    GlRthFlatTri flat_tri;
    GlRthGouraudTri gouraud_tri;
    GlRthTexTri tex_tri;
    GlRthShadedTexTri shaded_tex_tri;
    GlRthFlatRect flat_rect;
    GlRthTexRect tex_rect;
    GlRthTexRectScaled tex_rect_scaled;
    GlRthLine line;
    GlRthShadedLine shaded_line;
    GlRthVramWrite vram_write;
    GlRthVramIn vram_in;
    GlRthDrawArea draw_area;
    GlRthDrawOffset draw_offset;
    GlRthWideConfigure wide_configure;
    GlRthWideView wide_view;
    GlRthWideTarget wide_target;
    GlRthWideDisable wide_disable;
    GlRthWideClear wide_clear;
    GlRthWideMargins wide_margins;
    GlRthProjectedTri projected_tri;
    GlRthWord word;
    GlRthPresent present;
    GlRthWsMode ws_mode;
    GlRthFboPeek fbo_peek;
    GlRthScaleStep scale_step;
    GlRthFgSource fg_source;
    GlRthDepth depth;
    GlRthHdNote hd_note;
    GlRthWideFeedback wide_feedback;
};

//---- draw-record flags ---------------------------------------------------------------------------------
inline constexpr int16_t GL_RTH_F_CLASSIFIED = 1;   // the primitive was classified
inline constexpr int16_t GL_RTH_F_TAGGED = 2;       // ... and is tagged
// Bits 2 and 3: the primitive's backdrop class (phase mode only).
inline constexpr int GL_RTH_F_BACKDROP_SHIFT = 2;

// Computed on the emulation thread when a draw record is written, from the
// widescreen module's classification of the primitive being drawn.
int16_t rth_draw_flags(void);

//---- mirrors (emulation thread only) -------------------------------------------------------------------
extern int32_t s_rthm_area[4];             // drawing area x1, y1, x2, y2 the render thread will have
extern int32_t s_rthm_base[4];             // wide-target VRAM bases with a surface; -1 = free
extern int32_t s_rthm_wide_off;
extern int32_t s_rthm_wide_w;              // 0 while native-wide drawing is off
extern int32_t s_rthm_cur;                 // 1 while a wide target is current
extern int32_t s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;   // last sent with opcode 33; -1 at start
extern uint64_t s_rth_presents;            // present commands written (emulation thread)

// Values held for the render thread (written by its executor, read only there).
extern int32_t s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
extern int32_t s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;

// Seeds every mirror from what the render thread really has: at start and at
// every hand-over. The widescreen mode values go back to -1 only at start.
void rth_mirrors_seed(int32_t at_start);

//---- the recording side --------------------------------------------------------------------------------
extern const GpuRenderBackend GL_RT_BACKEND;   // "opengl", the table that records while a render thread runs

// 1 when the caller may write a record now: a render thread runs, the caller
// is not it, the context is not held here, and the display is not 24-bit
// (which takes the context back under "depth24"). Sends a changed widescreen
// mode (opcode 33) first.
int32_t rth_recording(void);
// The render thread owns the context and the caller may write to its ring
// (the first half of rth_recording, without the mode record).
bool    rth_owner_is_render_thread(void);
int32_t rth_record_mode(void);

// Writes the record (op, flags) with the payload bytes and commits it: 1, or
// 0 when the ring refused it (nothing written).
int32_t rth_record(int op, int16_t flags, const void* payload, uint32_t bytes);

// The present command of opcodes 31 (6 arguments) and 32 (4): captures the
// overlays by value. 1 when written; 0 when the ring refused it (the caller
// then takes the context back under "present_oversize" and presents directly).
int32_t rth_record_present(int op, int32_t nargs, const uint32_t* args);

// The overlay record of the present being executed (render thread only).
struct GlRthOverlays {
    int32_t active;
    int32_t first_word;
    const uint32_t* px[4];
    int32_t w[4], h[4];
    float slide;
};
extern GlRthOverlays s_rth_ov;

//---- the executor and the frame boundary (gl_rt_exec.cpp) ---------------------------------------------
struct RtRecordHeader;
// The ring's execute callback: runs one record on the render thread.
void    gl_rth_exec(void* user, const RtRecordHeader* header, const void* payload);
// The ring's context callback: on 1 the context becomes current on the
// caller; on 0 it is flushed and released (a measured frame is then tainted).
void    gl_rth_ctx(void* user, int32_t on);
int32_t gl_rth_eligible(void);          // 1 when the render thread may own the context
void    rth_present_payload(int op, const void* payload);
void    rth_overlays_set(const void* payload);   // s_rth_ov from a present's payload
// The real frame's measurement paused around a generated frame.
void    rthf_pause(void);
void    rthf_resume(void);
// Whether a present with the render thread frames_ahead behind is dropped:
// at two or more, unless the previous one was (render thread).
int32_t rth_present_is_stale(int64_t frames_ahead);
// An HD-texture note (GR_HD_NOTE_*) handed to the HD-texture module.
void    rth_hd_note_apply(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);

// A frame's CPU cost: its wall time less paused time, swaps and the render
// thread's waits for records (pure; 0 rather than below 0).
uint64_t rthf_cpu_ns(uint64_t t0, uint64_t now, uint64_t excl, uint64_t swap0, uint64_t swap, uint64_t idle0,
                     uint64_t idle);
// Whether PSX_DYNRES_GPU_TIMER (null when unset) leaves the GPU timer on.
int32_t  rthf_gpu_timer_wanted(const char* env);
void     rthf_release(void);   // renderer shutdown: the time queries are forgotten with their context

extern std::atomic<uint64_t> s_rth_presents_stale;   // presents dropped as stale
extern int32_t s_rth_skipped_last;                   // render thread: the previous present was dropped
extern int32_t s_dyn_rth_disp[5], s_dyn_rth_disp_valid;
extern std::atomic<int32_t>  s_rthf_want;
extern std::atomic<uint64_t> s_rthf_swap_ns;         // time in buffer swaps, kept by the swap path
extern int32_t  s_rthf_qok, s_rthf_open;
extern uint64_t s_rthf_excl;
extern double   s_fg_real_ema, s_fg_real_gpu_ema;    // seconds per real frame, CPU and GPU

//---- start, stop and VRAM (gl_rt_life.cpp) -------------------------------------------------------------
// Starts the render thread with frames_in_flight clamped to 1..8: 1 when it
// runs (also when it already did), 0 refused with everything as before.
int32_t gl_rth_start(int32_t frames_in_flight);
// Drains and joins the render thread; the context stays here and the GPU
// core's VRAM is the one drawn into again. Nothing when none runs.
void    gl_rth_stop(void);
int32_t gl_rth_frames_clamp(int32_t frames);
// Points s_vram, the software rasteriser and the HD-texture module at vram.
void    rth_vram_point(uint16_t* vram);
