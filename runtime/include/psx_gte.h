// psx_gte.h - the GTE (geometry coprocessor) entry points that generated
// code, the interpreter, overlay shards, the store path and the host call.
//
// The GTE's 32 data and 32 control registers live in CPUState::gte_data and
// gte_ctrl, always in canonical form (16-bit signed registers sign-extended,
// unsigned ones zero-extended, SXYP = SXY2, IRGB = ORGB = the packed IR
// colour, LZCR = the leading-bit count of LZCS), so generated code may touch
// the plain registers directly. Commands run on a working copy filled from
// and written back to those words (psx_gte_state.h). Emulation thread only,
// except the post-effects projection reader, which any thread may call.
// The precision layer beside it is psx_pgxp.h.
#pragma once
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- registers and commands ------------------------------------------------------------------------
void     gte_execute(CPUState* ctx, uint32_t command);          // command word & 0x1FFFFFF; charges latency
void     psx_hle_gte_execute(CPUState* ctx, uint32_t command);  // the same without charging latency
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);            // MFC2, SWC2 (low 8 bits of reg looked at)
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);            // CFC2
void     gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);  // MTC2, LWC2
void     gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);  // CTC2
// Brings all 64 words into canonical form and invalidates the precision
// timeline; the snapshot loader calls it after putting a context back.
void     gte_canonicalize_cpu_state(CPUState* ctx);
void     gte_precision_store_word(uint32_t address, uint32_t data_reg);   // after every SWC2

// Render-pass projection hook: offered every RTPS and RTPT before the command
// reads its registers; a non-zero answer makes the executor put control
// registers 0..7 back after the command. Null until a render pass installs it.
typedef int (*PsxProjectionCommandFn)(CPUState* ctx, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// Commands with no assigned number run as no operation (FLAG 0, the latency
// table's charge) and are counted here; each number is logged once.
uint64_t gte_unassigned_command_count(void);

void pgxp_invalidate_word(uint32_t address);   // after every guest store that reaches memory

//---- NCLIP back-face decisions -----------------------------------------------------------------------
// One statistics record per guest site or guest function (key 0 = empty).
typedef struct GteNclipStat {
    uint32_t key;          // guest address
    uint32_t count;
    uint32_t first;        // site: precise sign overruled the native one; function: disagreements
    uint32_t second;       // site: answers without a precise sign; function: NCLIPs on a screen limit
    uint32_t last_frame;   // low 32 bits of the host frame counter
} GteNclipStat;
PSX_STATIC_ASSERT(sizeof(GteNclipStat) == 20, "five u32 fields");
#ifdef __cplusplus
inline constexpr int32_t GTE_NCLIP_STAT_SLOTS = 256;
#else
#define GTE_NCLIP_STAT_SLOTS 256
#endif

int32_t gte_nclip_exact_sign(int32_t value, uint32_t site);              // -1, 0 or 1
int32_t gte_nclip_native_wide_sign(int32_t value, int32_t* sign);        // 1 with the precise sign, or 0
int32_t gte_nclip_native_wide_previous_sign(int32_t value, int32_t* sign);
int32_t gte_nclip_zero_positive(int32_t value, uint32_t site);           // 1: take this zero as positive
void    gte_nclip_exact_set_enabled(int32_t on);
int32_t gte_nclip_exact_enabled(void);
void    gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int32_t gte_nclip_func_stats(GteNclipStat* out, int32_t capacity);       // non-empty records in slot order
int32_t gte_nclip_site_stats(GteNclipStat* out, int32_t capacity);
void    gte_nclip_stats_reset(void);                                     // both tables and dropped counts
void    gte_nclip_dropped(uint32_t* site_dropped, uint32_t* func_dropped);

//---- projection controls, render pose and diagnostics --------------------------------------------------
// The view a render pass or plug-in view applies to RTPS. 176 bytes.
typedef struct GteRenderPose {
    uint32_t size;                       // non-zero enables the pose
    int32_t  R11, R12, R13, R21, R22, R23, R31, R32, R33;   // camera rotation, 4096 = 1.0
    int32_t  view_x, view_y, view_z;     // view offset, translation units
    uint32_t projective;                 // 1 selects the projective path
    uint32_t projective_h;               // reference distance of the projective path (0 = none)
    int32_t  focal_x, focal_y;           // projective scale factors
    int32_t  offset_x, offset_y;         // added to OFX and OFY on the projective path
    uint32_t double_transform;           // 1 selects the double-precision transform (with projective)
    double   M[3][3];                    // double-precision transform, row-major
    double   T[3];                       // double-precision translation
} GteRenderPose;
PSX_STATIC_ASSERT(sizeof(GteRenderPose) == 176, "the render pose record is 176 bytes");

typedef struct GteRenderView {
    int32_t x, y, z;
} GteRenderView;

void    gte_set_display_aspect(int32_t num, int32_t den);   // x scale (4 den) : (3 num), reduced
void    gte_set_fov_scale(int32_t num, int32_t den);        // H' = num H / den
void    gte_ws_set_suppress(int32_t on);
void    gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold(void);
void    gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far);   // then resets
void    gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void    gte_ws_configure_dome_sites(const uint32_t* sites, int32_t n);                 // at most 32 kept
void    gte_dome_probe(int32_t on, int32_t threshold);
int32_t gte_dome_probe_dump(uint32_t* callers, uint32_t* counts, int32_t* depths, int32_t max);
void    gte_render_pose_get(GteRenderPose* out);
void    gte_render_pose_set(const GteRenderPose* pose);
void    gte_render_view_get(GteRenderView* out);
void    gte_render_view_set(const GteRenderView* view);

// Post-effects projection capture. Any thread may switch it and read it; the
// reader never sees H, OFX and OFY from two different publications.
void    gte_postfx_projection_enable(int32_t on);
int32_t gte_postfx_projection_read(uint32_t out[3]);   // 1 with (H, OFX, OFY)

// Diagnostic rings this build does not keep: always 0, and an empty string.
uint32_t gte_get_exec_count(void);
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int32_t  gte_rtp_ring_dump_json(char* buffer, int32_t size);
int32_t  gte_intpl_ring_dump_json(char* buffer, int32_t size);
int32_t  gte_fstat_dump_json(char* buffer, int32_t size);
int32_t  gte_latch_dump_json(char* buffer, int32_t size);

PSX_EXTERN_C_END
