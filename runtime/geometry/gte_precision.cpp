// gte_precision.cpp - the GTE's precision timeline: the generation that
// stamps everything precise the GTE keeps (the geometry-correction cache and
// the NCLIP precise state), speculative scopes whose invalidations wait for
// the outermost end, the precision checkpoint of render passes, the replay
// sandbox that turns the GTE's side effects off, and the thin entries through
// which SWC2 and the GPU's primitive set-up reach the precision layer.
//
// The correction cache is a direct-mapped 2048 x 2048 table of the 16.16
// position that the last RTPS landing on each integer screen position
// produced (64 MiB, allocated on first enable, never freed). Invalidation is
// a generation bump; only a wrap clears it. A checkpoint logs each entry at
// most once (one bit per entry) so that rollback costs what the pass wrote.
#include <cstdlib>
#include <cstring>

#include "geometry/gte_internal.h"
#include "gpu/gpu_precise.h"
#include "psx_gte_services.h"
#include "psx_pgxp.h"

namespace {

// An entry is live only while its generation equals s.generation. Zeroed memory reads as empty
// because generation_step skips 0.
struct GteGeomEntry {
    int32_t  x, y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(GteGeomEntry) == 16, "16-byte cache entries");

// Keeps the value an entry held before its first write under the checkpoint, which is what
// rollback puts back.
struct GteGeomLogEntry {
    GteGeomEntry* entry;
    GteGeomEntry  old;
};

constexpr uint32_t k_entries = 2048u * 2048u;

struct {
    uint32_t generation = 1;
    // Nesting depth of the speculative scopes; deferred notes that an invalidation arrived inside
    // and still owes a generation step.
    uint32_t speculative;
    int32_t  deferred;
    int32_t  enabled;
    GteGeomEntry* cache;
    uint32_t lookups, hits, unrecognised, ambiguous;
    // Nested checkpoints only raise this depth; the saved state and the log belong to the
    // outermost one.
    uint32_t ck_depth;
    GteGeomEntry* ck_cache;
    uint32_t ck_generation, ck_speculative;
    int32_t  ck_deferred;
    uint8_t* ck_bits;
    GteGeomLogEntry* ck_log;
    uint32_t ck_count, ck_cap;
    // Set once a cache write could not be logged, so that restoring the log alone no longer undoes
    // the pass.
    int32_t  ck_lossy;
    int32_t  sandbox;
    uint32_t saved_ra;
} s;

void generation_step(void)
{
    gte_nclip_generation_bumped();
    // After 0xFFFFFFFF the counter reaches 0 and old stamps would come round again: an entry
    // stamped 5 before the wrap would look live at the new 5. Hence the clear and the restart at
    // 1.
    if (++s.generation != 0) return;
    if (s.cache) std::memset(s.cache, 0, sizeof(GteGeomEntry) * k_entries);
    s.generation = 1;
}

inline int32_t lo_s(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int32_t hi_s(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline uint32_t index_of(int32_t sx, int32_t sy)
{
    // The caller must have checked both coordinates against -1024..1023: (-1024, -1024) gives 0
    // and (1023, 1023) gives 4194303, the last entry.
    return static_cast<uint32_t>(sy + 1024) * 2048u + static_cast<uint32_t>(sx + 1024);
}

void log_entry(GteGeomEntry* e)
{
    // A table first allocated during the pass differs from the one noted at begin, and without the
    // bit array repeats cannot be told apart.
    if (s.cache != s.ck_cache || !s.ck_bits) {
        s.ck_lossy = 1;
        return;
    }
    const uint32_t i = static_cast<uint32_t>(e - s.cache);
    uint8_t& byte = s.ck_bits[i >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (i & 7));
    // Only the first write holds the value from before the pass; logging a later one would make
    // rollback restore the pass's own data.
    if (byte & mask) return;
    if (s.ck_count == s.ck_cap) {
        const uint32_t cap = s.ck_cap ? s.ck_cap * 2 : 16384;
        auto* grown = static_cast<GteGeomLogEntry*>(geometry_alloc_zeroed(sizeof(GteGeomLogEntry) * cap));
        if (!grown) {
            s.ck_lossy = 1;
            return;
        }
        if (s.ck_log) std::memcpy(grown, s.ck_log, sizeof(GteGeomLogEntry) * s.ck_count);
        std::free(s.ck_log);
        s.ck_log = grown;
        s.ck_cap = cap;
    }
    // The bit is set only after the log has room, so a set bit means that the old value really is
    // in the log.
    byte |= mask;
    s.ck_log[s.ck_count++] = GteGeomLogEntry{e, *e};
}

// Leaves x and y untouched when it returns 0. With Count, each lookup past the range check ends in
// exactly one of hits, unrecognised or ambiguous.
template <bool Count>
int32_t lookup(uint32_t sxy, int32_t* x, int32_t* y)
{
    if (s.speculative || !s.enabled || !s.cache) return 0;
    const int32_t sx = lo_s(sxy), sy = hi_s(sxy);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    if (Count) ++s.lookups;
    const GteGeomEntry& e = s.cache[index_of(sx, sy)];
    if (e.generation != s.generation) {
        if (Count) ++s.unrecognised;
        return 0;
    }
    if (e.ambiguous) {
        if (Count) ++s.ambiguous;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (Count) ++s.hits;
    return 1;
}

} // namespace

//---- timeline ------------------------------------------------------------------------------------
uint32_t gte_geometry_generation(void) { return s.generation; }

void gte_precision_timeline_invalidate(void)
{
    pgxp_invalidate_all();
    // Inside a speculative scope the step is only noted; several invalidations there collapse into
    // one step at the outermost end.
    if (s.speculative) s.deferred = 1;
    else generation_step();
}

void gte_precision_speculative_begin(void)
{
    if (s.speculative++ == 0) s.deferred = 0;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void)
{
    // An end without a begin must not run on: the unsigned depth would wrap and lookups would stay
    // blocked.
    if (s.speculative == 0) return;
    pgxp_suppress_end();
    if (--s.speculative == 0 && s.deferred) {
        generation_step();
        s.deferred = 0;
    }
}

int32_t gte_precision_speculative_active(void) { return s.speculative != 0; }

void gte_precision_tracking_set(int32_t on) { pgxp_set_enabled(on); }

//---- SWC2 and the GPU's word loads -------------------------------------------------------------------
void gte_precision_store_word(uint32_t address, uint32_t reg)
{
    reg &= 31;
    // Only data registers 12 to 15, the screen position FIFO, carry a precise position.
    if (reg < 12 || reg > 15 || s.sandbox) return;
    pgxp_store_gte_reg(address, reg);
}

int32_t gte_precision_load_word(uint32_t address, uint32_t native, int32_t* x, int32_t* y, uint16_t* depth)
{
    if (s.speculative) return 0;
    return pgxp_load_precise_word(address, native, x, y, depth);
}

void gte_precision_invalidate_word(void) {}

//---- geometry-correction cache -------------------------------------------------------------------
void gte_geometry_correction_set(int32_t on)
{
    if (on) {
        s.enabled = 1;
        if (!s.cache) s.cache = static_cast<GteGeomEntry*>(geometry_alloc_zeroed(sizeof(GteGeomEntry) * k_entries));
        // A failed allocation leaves correction off, so enabled implies that a table exists.
        if (!s.cache) s.enabled = 0;
    } else {
        s.enabled = 0;
    }
    s.lookups = s.hits = s.unrecognised = s.ambiguous = 0;
    // Positions noted before the switch must not answer after it, even when the setting did not
    // change.
    generation_step();
    gpu_pgxp_rederive_enable();
}

int32_t gte_geometry_correction_enabled(void) { return s.enabled; }
uint32_t gte_geometry_correction_hits(void) { return s.hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrecognised, uint32_t* ambiguous)
{
    if (lookups) *lookups = s.lookups;
    if (hits) *hits = s.hits;
    if (unrecognised) *unrecognised = s.unrecognised;
    if (ambiguous) *ambiguous = s.ambiguous;
}

int32_t gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) { return lookup<true>(sxy, x, y); }
int32_t gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) { return lookup<false>(sxy, x, y); }

void gte_geometry_cache_note(int32_t sx, int32_t sy, int32_t x, int32_t y)
{
    if (!s.cache || !s.enabled || s.speculative || s.sandbox) return;
    // One pixel narrower than the lookup range on each side: -1024 and 1023 are the saturation
    // limits, where vertices from many places pile up.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    GteGeomEntry* e = &s.cache[index_of(sx, sy)];
    // Must come before the entry changes, since the log copies its present content.
    if (s.ck_depth != 0) log_entry(e);
    if (e->generation == s.generation) {
        // Two vertices share the pixel at different sub-pixel positions, say x 0x648000 (100.5)
        // and 0x644000 (100.25). Neither can be preferred, so the entry stays unusable until the
        // generation moves on; an identical repeat does no harm.
        if (e->x != x || e->y != y) e->ambiguous = 1;
    } else {
        *e = GteGeomEntry{x, y, s.generation, 0};
    }
}

//---- checkpoint ----------------------------------------------------------------------------------
void gte_precision_checkpoint_begin(void)
{
    pgxp_checkpoint_begin();
    if (s.ck_depth++ != 0) return;
    if (s.cache && !s.ck_bits) s.ck_bits = static_cast<uint8_t*>(geometry_alloc_zeroed(k_entries / 8));
    s.ck_cache = s.cache;
    s.ck_count = 0;
    s.ck_generation = s.generation;
    s.ck_speculative = s.speculative;
    s.ck_deferred = s.deferred;
}

void gte_precision_checkpoint_rollback(void)
{
    if (s.ck_depth != 0 && --s.ck_depth == 0) {
        // Clearing just the logged bits leaves the whole bit array zero for the next checkpoint
        // without touching its 512 KiB.
        for (uint32_t i = s.ck_count; i-- > 0;) {
            GteGeomLogEntry& l = s.ck_log[i];
            *l.entry = l.old;
            const uint32_t n = static_cast<uint32_t>(l.entry - s.cache);
            s.ck_bits[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7)));
        }
        s.ck_count = 0;
        s.speculative = s.ck_speculative;
        s.deferred = s.ck_deferred;
        // Unlogged writes may remain in the table, so a fresh generation retires all of it.
        if (s.ck_lossy || s.cache != s.ck_cache) {
            generation_step();
            s.ck_lossy = 0;
        } else if (s.generation < s.ck_generation) {
            // A smaller generation means the counter wrapped during the pass and the table was
            // cleared, so the old number is not resumed.
            gte_nclip_generation_bumped();
            ++s.generation;
        } else {
            // With the pass's entries undone, returning from, say, 9 to 7 makes the untouched
            // entries stamped 7 live again.
            s.generation = s.ck_generation;
        }
    }
    pgxp_checkpoint_rollback();
}

int32_t gte_precision_checkpoint_lossy(void) { return s.ck_lossy; }

//---- replay sandbox ------------------------------------------------------------------------------
int32_t gte_replay_side_effects_begin(void)
{
    // The sandbox does not nest: a caller that gets 0 must not call end, or it would close the
    // outer sandbox.
    if (s.sandbox) return 0;
    s.sandbox = 1;
    // Projections overwrite this address, so the value from before the replay is put back at the
    // end.
    s.saved_ra = g_gte_proj.gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void)
{
    if (!s.sandbox) return;
    pgxp_suppress_end();
    s.sandbox = 0;
    g_gte_proj.gte_caller_ra = s.saved_ra;
}

int32_t gte_replay_sandbox_active(void) { return s.sandbox; }

//---- tests ---------------------------------------------------------------------------------------
void gte_precision_test_reset(void)
{
    // The generation returns to 1 below, so entries stamped 1 earlier would otherwise count as
    // live.
    if (s.cache) std::memset(s.cache, 0, sizeof(GteGeomEntry) * k_entries);
    if (s.ck_bits) std::memset(s.ck_bits, 0, k_entries / 8);
    s.generation = 1;
    s.speculative = 0;
    s.deferred = 0;
    s.enabled = 0;
    s.lookups = s.hits = s.unrecognised = s.ambiguous = 0;
    s.ck_depth = 0;
    s.ck_count = 0;
    s.ck_lossy = 0;
    s.sandbox = 0;
}

// Changes the number alone, without clearing the table or the NCLIP marks; at 0 every zeroed entry
// would look live.
void gte_precision_test_set_generation(uint32_t generation) { s.generation = generation; }

void gte_precision_test_release_cache(void)
{
    gte_precision_test_reset();
    std::free(s.cache);
    std::free(s.ck_bits);
    std::free(s.ck_log);
    s.cache = nullptr;
    s.ck_bits = nullptr;
    s.ck_log = nullptr;
    // Must go to 0 with the log, so that the next log_entry allocates instead of writing through a
    // null pointer.
    s.ck_cap = 0;
}
