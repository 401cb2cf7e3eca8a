// psx_pgxp.h - the precision-geometry layer (PGXP): a sub-pixel shadow beside
// every 32-bit guest word that may carry a screen coordinate, kept for the
// CPU registers, the GTE registers, the scratchpad and guest memory; the
// interpreter's propagation hooks; the switches, suppression, projective
// scope and checkpoint; statistics, diagnostic rings and start-up arming.
//
// The GTE creates shadows when it projects (psx_gte_services.h), the hooks
// below carry them through loads, stores and arithmetic, and the GPU's
// primitive set-up reads them back (psx_precision.h). Everything runs on the
// emulation thread and takes no lock; the ring and statistics readers copy
// out, so a reader on another thread asks the emulation thread for a copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_gte.h"   // pgxp_invalidate_word

struct CPUState;

//---- the shadow of one word ----------------------------------------------------------------------
struct PGXPValue {
    int32_t  x, y;          // 16.16 precise low and high half
    uint16_t depth;         // SZ of the vertex, with PGXP_DEPTH
    uint16_t flags;         // PGXP_* below
    uint32_t native;        // the guest word this shadow was made for
    uint32_t generation;    // current while equal to the global generation
    uint32_t projection[4]; // projection record (PGXP_PROJECTION); word 2: unclamped depth float (PGXP_UNCLAMPED)
};
static_assert(sizeof(PGXPValue) == 36, "a shadow is 36 bytes");

enum : uint16_t {
    PGXP_X = 0x01,            // x is valid
    PGXP_Y = 0x02,            // y is valid
    PGXP_DEPTH = 0x04,        // depth is valid
    PGXP_PROJECTION = 0x08,   // the projection record is present
    PGXP_X_OFFGRID = 0x10,    // x's integer part may differ from the native half by one
    PGXP_Y_OFFGRID = 0x20,    // the same for y
    PGXP_UNCLAMPED = 0x40,    // an unclamped projection: moved whole, never computed with
};

inline constexpr uint32_t PGXP_MEM_SHADOWS = 0x440000;   // RAM, GPU-DMA arena, mod arena
inline constexpr uint32_t PGXP_STORE_RING = 0x40000;
inline constexpr uint32_t PGXP_TRI_RING = 65536;
inline constexpr uint32_t PGXP_MISS_RING = 8192;

//---- allocation ----------------------------------------------------------------------------------
// Every large store of the geometry module (memory shadows, rings, the
// correction cache, the frame-generation index, checkpoint logs) is taken
// through this hook: zero-filled memory that std::free releases, or null.
// Tests install a hook that fails; null restores std::calloc.
typedef void* (*GeometryAllocFn)(size_t bytes);
void  geometry_set_alloc_hook(GeometryAllocFn fn);
void* geometry_alloc_zeroed(size_t bytes);

//---- stores and invalidation ---------------------------------------------------------------------
void pgxp_invalidate_all(void);

struct PgxpWordCapture {
    uint32_t address;     // physical; main RAM already masked
    uint32_t expected;
    uint32_t generation;
    uint32_t valid;
    int32_t  x, y;
    uint16_t depth, flags;
    uint32_t projection[4];
};
int32_t pgxp_capture_word_shadow(uint32_t address, uint32_t expected, PgxpWordCapture* out);
int32_t pgxp_restore_word_shadow(uint32_t address, uint32_t expected, const PgxpWordCapture* in);
int32_t pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t expected, const PgxpWordCapture* in);

// kind 0 memory word by address, 1 register 0..33 (32 HI, 33 LO), 2 GTE data register.
int32_t pgxp_debug_shadow(int32_t kind, uint32_t index, int32_t* current, uint32_t* native, uint32_t* flags,
                          int32_t* x, int32_t* y, uint32_t* depth);

//---- diagnostic rings ----------------------------------------------------------------------------
struct PgxpStoreRecord {
    uint64_t sequence;
    int32_t  frame, pc;
    uint32_t address, value;
    uint8_t  opcode;          // 41 SH, 43 SW, 58 SWC2
    uint8_t  source_reg;
    uint8_t  source_current;
    uint8_t  pad;
    uint16_t source_flags, dest_flags;
    uint32_t dest_x, dest_y;
};
// One vertex of a recorded triangle: its slot in the command, the command
// word that holds it, the native screen position and the precise 16.16 one.
struct PgxpTriVertex {
    uint8_t  slot;            // word index of the vertex within the command
    uint8_t  found;           // 1 when a precise value was used
    uint16_t flags;           // PGXP_* of that value (0 when none)
    uint32_t word;
    int16_t  x, y;            // native, before the draw offset
    int32_t  x16, y16;        // precise, after the draw offset
};
struct PgxpTriRecord {
    uint64_t sequence;
    uint32_t frame;           // low 32 bits of the debug frame counter
    uint32_t address;         // guest address of the GP0 packet (0xFFFFFFFF when none)
    uint8_t  opcode;
    uint8_t  pass;            // 1 when recorded inside a render-pass checkpoint
    uint8_t  pad[2];
    PgxpTriVertex v[3];
};
static_assert(sizeof(PgxpTriRecord) == 80, "a triangle record is 80 bytes");
struct PgxpMissRecord {
    uint64_t sequence;
    uint32_t address, expected, shadow_native;
    uint8_t  flags, current, kind, pad;
};
// Each copies the ring slot by slot (slot = sequence modulo capacity) into
// `out` (up to out_slots records; out may be null), sets *capacity (0 before
// the ring exists) and returns the next sequence number. Emulation thread:
// a reader elsewhere gets its copy through the emulation thread.
uint64_t pgxp_store_ring(PgxpStoreRecord* out, uint32_t out_slots, uint32_t* capacity);
uint64_t pgxp_tri_ring(PgxpTriRecord* out, uint32_t out_slots, uint32_t* capacity);
uint64_t pgxp_word_miss_ring(PgxpMissRecord* out, uint32_t out_slots, uint32_t* capacity);
void     pgxp_set_trace_sources(const uint32_t* pc, const int32_t* frame);

//---- interpreter hooks (after write-back) --------------------------------------------------------
// The interpreter tests g_pgxp_active once per instruction and calls these
// only while it is set.
extern int32_t g_pgxp_active;
void psx_pgxp_load(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_cop2(CPUState* ctx, uint32_t insn, uint32_t value, uint32_t address);

//---- GTE side and GPU queries beyond psx_gte_services.h / psx_precision.h ---------------------------
void    pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int32_t pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_value, uint32_t stored);
int32_t pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
int32_t pgxp_load_precise_word(uint32_t address, uint32_t native, int32_t* x, int32_t* y, uint16_t* depth);
int32_t pgxp_load_projection(uint32_t address, uint32_t native, float out[4]);

//---- control -------------------------------------------------------------------------------------
int32_t pgxp_enabled(void);
void    pgxp_set_cpu_mode(int32_t on);
int32_t pgxp_cpu_mode(void);
void    pgxp_set_tolerance(float pixels);   // negative: no tolerance test
float   pgxp_tolerance(void);
void    pgxp_set_position_fallback(int32_t on);
void    pgxp_set_preserve_projection(int32_t on);
void    pgxp_set_culling(int32_t on);
void    pgxp_mod_request(int32_t enabled, int32_t cpu_mode, int32_t culling);
int32_t pgxp_mod_requested(int32_t* cpu_mode, int32_t* culling);
int32_t pgxp_mod_request_take(int32_t* cpu_mode, int32_t* culling);
int32_t pgxp_suppress_begin(void);
int32_t pgxp_suppress_end(void);
void    pgxp_checkpoint_begin(void);
void    pgxp_checkpoint_rollback(void);
int32_t pgxp_checkpoint_depth(void);

struct PgxpStats {
    uint64_t vertex_queries, precise_shadow, precise_fallback, native_vertices, incomplete_shadows;
    uint64_t consistency_rejects, tolerance_rejects, tolerance_rejects_depth, accepted_with_depth;
    uint64_t sxy_pushes, gte_reg_stores, projections_accepted, projections_rejected;
    uint64_t tri_precise3, tri_precise12, tri_precise0, rect_all_precise, rect_some_precise;
    uint64_t nclip_computed, nclip_disagreed, nclip_applied;
    uint64_t word_loads, word_hits, word_miss[4];
};
static_assert(sizeof(PgxpStats) == 27 * 8, "27 counters");
void    pgxp_get_stats(PgxpStats* out);
int32_t pgxp_test_suppress_depth(void);
int32_t pgxp_test_active(void);

//---- start-up arming -----------------------------------------------------------------------------
struct PgxpArmConfig {
    int32_t geometry_correction, perspective_texturing, cpu_mode;
    float   tolerance;
    int32_t position_fallback, tolerance_set, position_fallback_set;
    int32_t preserve_projection, mod_only, netplay_configured;
};
struct PgxpSessionSettings {
    int32_t geometry_correction, perspective_texturing, cpu_mode, culling;
};
void                 psx_pgxp_session_reset(void);
PgxpSessionSettings* psx_pgxp_session_arm(PgxpSessionSettings* out, const PgxpArmConfig* cfg, int32_t report[12]);

//---- test hooks ----------------------------------------------------------------------------------
uint32_t pgxp_test_generation(void);
void     pgxp_test_set_generation(uint32_t generation);
void     pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t depth, int32_t current);
int32_t  pgxp_test_get_gte_sxy(uint32_t index, uint32_t* native, int32_t* x, int32_t* y, uint16_t* depth,
                               uint8_t* valid);
// Power-on state of the whole layer (allocations kept); tests call it.
void     pgxp_test_reset(void);

//---- the GTE module's precision timeline, beyond psx_gte_services.h ------------------------------
void     gte_precision_speculative_begin(void);
void     gte_precision_speculative_end(void);
void     gte_precision_tracking_set(int32_t on);
void     gte_precision_invalidate_word(void);
void     gte_geometry_correction_set(int32_t on);
uint32_t gte_geometry_correction_hits(void);
void     gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrecognised, uint32_t* ambiguous);
int32_t  gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
int32_t  gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);
void     gte_precision_checkpoint_begin(void);
void     gte_precision_checkpoint_rollback(void);
int32_t  gte_replay_side_effects_begin(void);
void     gte_replay_side_effects_end(void);
void     gte_precision_test_reset(void);           // power-on state, cache kept; tests call it
void     gte_precision_test_set_generation(uint32_t generation);
int32_t  gte_precision_checkpoint_lossy(void);
// Frees the large stores so that a test can make their allocation fail.
void     pgxp_test_release_stores(void);
void     gte_precision_test_release_cache(void);
