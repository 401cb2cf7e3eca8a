// pgxp_internal.h - the precision layer's module state and the helpers its
// files share: shadow lookup by guest address, reconciliation, the half
// test, the checkpoint log and the store ring.
#pragma once
#include <cstdint>

#include "psx_gte_services.h"
#include "psx_pgxp.h"
#include "psx_precision.h"

struct PgxpScalar {
    double   value;
    uint32_t native, generation;
};

struct PgxpLogEntry {
    PGXPValue* shadow;
    uint64_t   bit;
    PGXPValue  old;
};

// One record of module state, constant-initialised to the power-on values;
// switches are plain integers, see pgxp_control.cpp.
struct PgxpModule {
    int32_t enabled, suppress, deferred;
    int32_t cpu_mode, tracking, preserve, culling;
    int32_t fallback = 1;
    float   tolerance = 0.5f;
    int32_t req, req_cpu, req_cull;
    uint32_t generation = 1;

    PGXPValue  reg[34];      // GPR 0..31, 32 HI, 33 LO
    PGXPValue  gd[32], gc[32];
    PGXPValue  scratch[256];
    PgxpScalar sreg[34], sgd[32], sgc[32];
    PGXPValue* mem;           // PGXP_MEM_SHADOWS, on first enable

    PgxpStoreRecord* store_ring;
    uint64_t         store_seq;
    PgxpTriRecord*   tri_ring;   // allocated on first note
    uint64_t         tri_seq;
    PgxpMissRecord*  miss_ring;  // allocated on first miss
    uint64_t         miss_seq;
    const uint32_t*  trace_pc;
    const int32_t*   trace_frame;

    PgxpStats stats;

    // Checkpoint.
    uint32_t      ck_depth;
    int32_t       ck_lossy;
    uint8_t*      ck_bits;        // (PGXP_MEM_SHADOWS + 256) bits
    PgxpLogEntry* ck_log;
    uint64_t      ck_count, ck_cap;
    PGXPValue*    ck_mem;
    uint32_t      ck_generation, ck_suppress;
    int32_t       ck_deferred;
    PGXPValue     ck_reg[34], ck_gd[32], ck_gc[32];
    PgxpScalar    ck_sreg[34], ck_sgd[32], ck_sgc[32];
};
extern PgxpModule g_pgxp;

inline void pgxp_refresh_active(void) { g_pgxp_active = (g_pgxp.enabled && g_pgxp.suppress == 0) ? 1 : 0; }

// Shadow of a guest address (word granularity), with its checkpoint bit; null when none.
PGXPValue* pgxp_shadow_of(uint32_t address, uint64_t* bit);
// Logs a memory or scratchpad shadow in the open checkpoint before it changes.
void pgxp_ck_log(PGXPValue* shadow, uint64_t bit);
inline void pgxp_log_if_open(PGXPValue* shadow, uint64_t bit)
{
    if (g_pgxp.ck_depth != 0) pgxp_ck_log(shadow, bit);
}
void pgxp_bump_generation(void);   // +1, clearing every store on wrap
void pgxp_store_note(uint8_t opcode, uint32_t address, uint32_t value, uint32_t src_reg, const PGXPValue* src,
                     const PGXPValue* dst);
void pgxp_alloc_store_ring(void);
int32_t pgxp_alloc_mem(void);      // 1 when the memory store exists afterwards

inline bool pgxp_current(const PGXPValue& v) { return v.generation == g_pgxp.generation; }

inline void pgxp_reconcile(PGXPValue& s, uint32_t v)
{
    if (s.native == v) return;
    uint32_t f = s.flags & ~uint32_t{PGXP_PROJECTION | PGXP_UNCLAMPED};
    if ((f & PGXP_X) && ((v ^ s.native) & 0xFFFF))
        f &= ~uint32_t{PGXP_X | PGXP_DEPTH | PGXP_PROJECTION | PGXP_X_OFFGRID | PGXP_UNCLAMPED};
    if ((f & PGXP_Y) && ((v ^ s.native) >> 16)) f &= ~uint32_t{PGXP_Y | PGXP_DEPTH | PGXP_Y_OFFGRID};
    s.flags = static_cast<uint16_t>(f);
    s.native = v;
}

// Known imprecise: tracked, nothing precise known.
inline void pgxp_clear_to(PGXPValue& s, uint32_t v)
{
    s = PGXPValue{};
    s.native = v;
    s.generation = g_pgxp.generation;
}

inline int32_t pgxp_sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

// Whether the precise half p agrees with the signed native half h; the
// preserve-projection window is decided by the bits of `bits_half`.
inline bool pgxp_half_agrees(int32_t p, int32_t h, uint32_t bits_half, bool offgrid)
{
    const int64_t d = int64_t{p} - int64_t{h} * 65536;
    if (offgrid) return d >= -0xFFFF && d <= 0x1FFFF;
    if (g_pgxp.preserve) {
        const int32_t s = pgxp_sext11(static_cast<uint32_t>(h));
        const uint32_t neg = s < 0 ? 1u : 0u;
        if (s >= -1023 && s <= 1022 && ((bits_half >> 11) & 1) == neg && ((bits_half >> 12) & 1) == neg)
            return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (p >> 16) == h;
}
