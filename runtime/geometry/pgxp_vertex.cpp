// pgxp_vertex.cpp - what the GPU's primitive set-up asks of the precision
// layer: the precise 16.16 position (and depth) of a vertex word it fetched
// from guest memory, checked against the integer position the GPU uses; the
// precise word with depth, the projection record and the unclamped depth of
// a word. Runs for every vertex of every primitive while the layer is on:
// one array index, a few integer comparisons, at most two float ones.
#include <cmath>
#include <cstring>

#include "geometry/pgxp_internal.h"

namespace {

PgxpModule& M = g_pgxp;

struct VertexAnswer {
    int32_t  result;    // 2 shadow, 1 fallback, 0 native
    int32_t  x, y;
    uint16_t depth;
    bool     reject_depth;   // a tolerance reject of a shadow with depth
};

enum Outcome { k_accept, k_incomplete_native, k_native, k_consistency, k_tolerance };

// Distance of the precise half from the GPU's integer, in pixels; an
// off-grid half counts only its distance outside 0..1.
inline double deviation(int32_t p, int32_t g, bool offgrid)
{
    const double d = (int64_t{p} - int64_t{g} * 65536) / 65536.0;
    if (offgrid) return d < 0.0 ? -d : d > 1.0 ? d - 1.0 : 0.0;
    return std::fabs(d);
}

// The 11-bit wrap: the GPU drew the half's 11-bit sign extension, which
// differs from its 16-bit value (x = 1100 drawn at -948), so the precise
// half moves by the same whole multiple of 2048 pixels.
inline int32_t wrap_shift(uint32_t half, int32_t gpu)
{
    const int32_t h16 = static_cast<int16_t>(half);
    const int32_t h11 = pgxp_sext11(half);
    if (gpu == h11 && gpu != h16) return (h11 - h16) * 65536;
    return 0;
}

template <bool Probe>
Outcome decide(uint32_t address, uint32_t word, int32_t gx, int32_t gy, VertexAnswer* a)
{
    a->result = 0;
    a->depth = 0;
    a->reject_depth = false;
    uint16_t flags = 0;
    bool found = false;
    bool incomplete = false;
    if (M.enabled && address != 0xFFFFFFFFu) {
        const PGXPValue* s = pgxp_shadow_of(address & ~3u, nullptr);
        if (s && pgxp_current(*s) && (s->flags & 3)) {
            if (s->native == word && (s->flags & 3) == 3) {
                a->x = s->x;
                a->y = s->y;
                if (s->flags & PGXP_DEPTH) a->depth = s->depth;
                flags = s->flags;
                a->result = 2;
                found = true;
            } else {
                incomplete = true;
            }
        }
    }
    if (!found) {
        int32_t x = 0, y = 0;
        const int32_t hit = M.fallback ? (Probe ? gte_geometry_correction_lookup_probe(word, &x, &y)
                                                : gte_geometry_correction_lookup(word, &x, &y))
                                       : 0;
        if (!hit) return incomplete ? k_incomplete_native : k_native;
        a->x = x;
        a->y = y;
        a->result = 1;
    }
    const uint32_t lo = word & 0xFFFF, hi = word >> 16;
    a->x += wrap_shift(lo, gx);
    a->y += wrap_shift(hi, gy);
    const bool xo = (flags & PGXP_X_OFFGRID) != 0, yo = (flags & PGXP_Y_OFFGRID) != 0;
    if (!(M.preserve && (flags & PGXP_UNCLAMPED))) {
        if (!pgxp_half_agrees(a->x, gx, lo, xo) || !pgxp_half_agrees(a->y, gy, hi, yo)) return k_consistency;
    }
    if (M.tolerance >= 0.0f) {
        if (deviation(a->x, gx, xo) > M.tolerance || deviation(a->y, gy, yo) > M.tolerance) {
            a->reject_depth = a->result == 2 && a->depth != 0;
            return k_tolerance;
        }
    }
    return k_accept;
}

} // namespace

int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t gx, int32_t gy, int32_t* x16, int32_t* y16,
                                uint16_t* depth16)
{
    ++M.stats.vertex_queries;
    VertexAnswer a;
    const Outcome o = decide<false>(address, word, gx, gy, &a);
    int32_t ox = static_cast<int32_t>(static_cast<uint32_t>(gx) << 16);
    int32_t oy = static_cast<int32_t>(static_cast<uint32_t>(gy) << 16);
    uint16_t od = 0;
    int32_t result = 0;
    switch (o) {
    case k_accept:
        ox = a.x;
        oy = a.y;
        od = a.depth;
        result = a.result;
        if (a.result == 2) ++M.stats.precise_shadow;
        else ++M.stats.precise_fallback;
        if (od != 0) ++M.stats.accepted_with_depth;
        break;
    case k_incomplete_native:
        ++M.stats.incomplete_shadows;
        ++M.stats.native_vertices;
        break;
    case k_native: ++M.stats.native_vertices; break;
    case k_consistency:
        ++M.stats.consistency_rejects;
        ++M.stats.native_vertices;
        break;
    case k_tolerance:
        ++M.stats.tolerance_rejects;
        if (a.reject_depth) ++M.stats.tolerance_rejects_depth;
        ++M.stats.native_vertices;
        if (a.result == 2) od = a.depth;
        break;
    }
    if (x16) *x16 = ox;
    if (y16) *y16 = oy;
    if (depth16) *depth16 = od;
    return result;
}

int32_t pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t gx, int32_t gy)
{
    VertexAnswer a;
    return decide<true>(address, word, gx, gy, &a) == k_accept ? a.result : 0;
}

int32_t pgxp_load_precise_word(uint32_t address, uint32_t native, int32_t* x, int32_t* y, uint16_t* depth)
{
    if (!M.enabled) return 0;
    ++M.stats.word_loads;
    const PGXPValue* s = pgxp_shadow_of(address & ~3u, nullptr);
    uint8_t kind;
    if (!s || !pgxp_current(*s)) {
        kind = 1;
    } else if (s->native != native) {
        kind = 2;
    } else if ((s->flags & 3) != 3) {
        kind = 3;
    } else {
        if (x) *x = s->x;
        if (y) *y = s->y;
        if (depth) *depth = (s->flags & PGXP_DEPTH) ? s->depth : 0;
        if ((s->flags & PGXP_DEPTH) && s->depth != 0) {
            ++M.stats.word_hits;
            return 1;
        }
        kind = 4;
    }
    ++M.stats.word_miss[kind - 1];
    if (!M.miss_ring)
        M.miss_ring = static_cast<PgxpMissRecord*>(geometry_alloc_zeroed(sizeof(PgxpMissRecord) * PGXP_MISS_RING));
    if (M.miss_ring) {
        const uint64_t seq = M.miss_seq++;
        PgxpMissRecord& r = M.miss_ring[seq & (PGXP_MISS_RING - 1)];
        r.sequence = seq;
        r.address = address;
        r.expected = native;
        r.shadow_native = s ? s->native : 0;
        r.flags = s ? static_cast<uint8_t>(s->flags) : 0;
        r.current = (s && pgxp_current(*s)) ? 1 : 0;
        r.kind = kind;
        r.pad = 0;
    }
    return 0;
}

int32_t pgxp_load_projection(uint32_t address, uint32_t native, float out[4])
{
    if (!M.enabled || !M.tracking) return 0;
    const PGXPValue* s = pgxp_shadow_of(address & ~3u, nullptr);
    if (!s || !pgxp_current(*s) || s->native != native || (s->flags & 0x0B) != 0x0B) return 0;
    if (out) std::memcpy(out, s->projection, 16);
    return 1;
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t native)
{
    if (!g_pgxp_active || !M.preserve) return 0.0f;
    const PGXPValue* s = pgxp_shadow_of(address & ~3u, nullptr);
    if (!s || !pgxp_current(*s) || s->native != native || (s->flags & 0x44) != 0x44) return 0.0f;
    float f;
    std::memcpy(&f, &s->projection[2], 4);
    return f;
}
