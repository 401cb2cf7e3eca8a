// pgxp_store.cpp - the precision layer's shadow stores: one PGXPValue beside
// each CPU register, GTE register, scratchpad word and guest memory word,
// addressed from a guest address by arithmetic alone; invalidation by
// generation; word capture and restore for render passes; the diagnostic
// rings; and the module allocation hook every large geometry store uses.
//
// A shadow is current only while its generation equals the global one, so
// invalidating everything is one increment; only when the counter wraps are
// the stores cleared (and an open checkpoint can no longer be trusted).
#include <cstdlib>
#include <cstring>

#include "geometry/pgxp_internal.h"
#include "psx_memory.h"

// Holds the module record and maps guest addresses onto its shadows. Memory shadows and rings are
// allocated on demand, and until then lookups return null and notes or copies do without them. A
// shadow counts as current when its stamp equals the global generation, so stamping 0 retires one
// word and raising the counter retires them all. Code that changes a memory or scratchpad shadow
// logs it first while a checkpoint is open; restoring a captured word is allowed only inside such
// a checkpoint. The rings are written by running sequence number and copied out slot by slot.
constinit PgxpModule g_pgxp{};
// Cached result of enabled and not suppressed; pgxp_refresh_active has to run after either one
// changes.
int32_t g_pgxp_active;

//---- allocation ----------------------------------------------------------------------------------
static GeometryAllocFn s_alloc_hook;

// The hook must return zeroed memory as calloc does, because a zero generation is what marks a new
// shadow as stale. Passing null goes back to calloc.
void geometry_set_alloc_hook(GeometryAllocFn fn) { s_alloc_hook = fn; }

void* geometry_alloc_zeroed(size_t bytes)
{
    if (s_alloc_hook) return s_alloc_hook(bytes);
    return std::calloc(1, bytes);
}

// Repeated calls keep the existing ring. After a failed allocation the pointer stays null,
// pgxp_store_note does nothing, and the next call tries again.
void pgxp_alloc_store_ring(void)
{
    if (!g_pgxp.store_ring)
        g_pgxp.store_ring = static_cast<PgxpStoreRecord*>(geometry_alloc_zeroed(sizeof(PgxpStoreRecord) * PGXP_STORE_RING));
}

int32_t pgxp_alloc_mem(void)
{
    if (!g_pgxp.mem) g_pgxp.mem = static_cast<PGXPValue*>(geometry_alloc_zeroed(sizeof(PGXPValue) * PGXP_MEM_SHADOWS));
    return g_pgxp.mem != nullptr;
}

//---- addressing ----------------------------------------------------------------------------------
PGXPValue* pgxp_shadow_of(uint32_t a, uint64_t* bit)
{
    // Dropping the top three bits makes the cached and uncached views of an address share one
    // shadow, so 0x80010004 and 0xA0010004 both give 0x10004.
    const uint32_t p = a & 0x1FFFFFFF;
    uint32_t index;
    if ((a & 0x1F800000) == 0) {
        // The RAM mask folds mirrors together. Physical address 0x10004 lands at index 0x4001, and
        // this region stays below index 0x200000.
        index = (p & g_psx_ram_mask) >> 2;
    } else if (p - 0x00800000u < 0x00800000u) {
        index = 0x200000 + ((p - 0x00800000u) >> 2);
    } else if (p - 0x1F000000u < 0x00100000u) {
        // One megabyte from 0x1F000000 follows, at indices 0x400000 to 0x43FFFF.
        index = 0x400000 + ((p - 0x1F000000u) >> 2);
    } else if ((a & 0x1FFFFC00) == 0x1F800000) {
        const uint32_t s = (a >> 2) & 0xFF;
        // Scratchpad words take the 256 checkpoint bits after those of memory, so the two never
        // share a bit.
        if (bit) *bit = PGXP_MEM_SHADOWS + s;
        return &g_pgxp.scratch[s];
    } else {
        return nullptr;
    }
    // Tested only after the scratchpad case, which therefore works before the memory store exists.
    // On a null return, bit is left unwritten.
    if (!g_pgxp.mem) return nullptr;
    if (bit) *bit = index;
    return &g_pgxp.mem[index];
}

//---- invalidation --------------------------------------------------------------------------------
void pgxp_invalidate_word(uint32_t address)
{
    if (!g_pgxp_active) return;
    uint64_t bit = 0;
    PGXPValue* s = pgxp_shadow_of(address, &bit);
    if (!s) return;
    pgxp_log_if_open(s, bit);
    // Only the stamp is cleared; the native word and coordinates remain but no longer count as
    // current.
    s->generation = 0;
}

void pgxp_bump_generation(void)
{
    if (++g_pgxp.generation != 0) return;
    // Wrapped: every stamp could match again, so the stores start over.
    if (g_pgxp.mem) std::memset(g_pgxp.mem, 0, sizeof(PGXPValue) * PGXP_MEM_SHADOWS);
    std::memset(g_pgxp.scratch, 0, sizeof g_pgxp.scratch);
    std::memset(g_pgxp.reg, 0, sizeof g_pgxp.reg);
    std::memset(g_pgxp.gd, 0, sizeof g_pgxp.gd);
    std::memset(g_pgxp.gc, 0, sizeof g_pgxp.gc);
    std::memset(g_pgxp.sreg, 0, sizeof g_pgxp.sreg);
    std::memset(g_pgxp.sgd, 0, sizeof g_pgxp.sgd);
    std::memset(g_pgxp.sgc, 0, sizeof g_pgxp.sgc);
    // The log cannot bring back stores that were wiped wholesale, so restore() refuses from here
    // on.
    if (g_pgxp.ck_depth != 0) g_pgxp.ck_lossy = 1;
    // Restarts at 1 because the cleared shadows are stamped 0 and would otherwise all look
    // current.
    g_pgxp.generation = 1;
}

void pgxp_invalidate_all(void)
{
    // While suppressed, the request is only remembered in deferred and the stamps stay valid.
    if (g_pgxp.suppress != 0) {
        g_pgxp.deferred = 1;
        return;
    }
    pgxp_bump_generation();
}

//---- capture and restore -------------------------------------------------------------------------
// Whether a word address may be captured or restored: aligned, not above
// 0xBFFFFFFF, in main RAM, the scratchpad or the GPU-DMA arena.
static bool capturable(uint32_t a)
{
    if ((a & 3) != 0 || a > 0xBFFFFFFFu) return false;
    const uint32_t p = a & 0x1FFFFFFF;
    if ((a & 0x1F800000) == 0) return true;
    if ((a & 0x1FFFFC00) == 0x1F800000) return true;
    // Unlike pgxp_shadow_of, this leaves out the region at 0x1F000000.
    return p - 0x00800000u < 0x00800000u;
}

// Gives mirrors of one RAM word the same address, so a word captured through 0x80000000 can be
// restored through 0xA0000000.
static uint32_t physical(uint32_t a)
{
    const uint32_t p = a & 0x1FFFFFFF;
    return (a & 0x1F800000) == 0 ? (p & g_psx_ram_mask) : p;
}

// Returns 1 even when nothing precise was found; valid is then 0, and restoring that record clears
// the shadow. Returns 0 only for a null record or an address that cannot be captured.
int32_t pgxp_capture_word_shadow(uint32_t a, uint32_t expected, PgxpWordCapture* out)
{
    if (!out || !capturable(a)) return 0;
    std::memset(out, 0, sizeof *out);
    out->address = physical(a);
    out->expected = expected;
    out->generation = g_pgxp.generation;
    // Tests enabled and not g_pgxp_active, so capturing also works while the layer is suppressed.
    const PGXPValue* s = g_pgxp.enabled ? pgxp_shadow_of(a, nullptr) : nullptr;
    if (s && pgxp_current(*s) && s->native == expected) {
        out->valid = 1;
        out->x = s->x;
        out->y = s->y;
        out->depth = s->depth;
        out->flags = s->flags;
        std::memcpy(out->projection, s->projection, sizeof out->projection);
    }
    return 1;
}

// Writes a captured word back inside an open checkpoint, or returns 0 without changing the shadow.
// Unless relocated is set, the target must be the same physical word as the capture.
static int32_t restore(uint32_t a, uint32_t expected, const PgxpWordCapture* c, bool relocated)
{
    if (!c || g_pgxp.ck_depth == 0 || g_pgxp.ck_lossy) return 0;
    if (!capturable(a) || !capturable(c->address)) return 0;
    if (!relocated && c->address != physical(a)) return 0;
    // The capture must describe the word now expected and come from the generation recorded for
    // the checkpoint.
    if (c->expected != expected || c->valid > 1 || c->generation != g_pgxp.ck_generation) return 0;
    if (c->valid && !g_pgxp.enabled) return 0;
    uint64_t bit = 0;
    PGXPValue* s = pgxp_shadow_of(a, &bit);
    // With no shadow there is nothing to clear, so an empty capture succeeds while a valid one
    // fails.
    if (!s) return c->valid ? 0 : 1;
    const int32_t lossy_before = g_pgxp.ck_lossy;
    pgxp_ck_log(s, bit);
    // Logging can itself turn the checkpoint lossy; the shadow is then left alone, as its old
    // value could not be brought back.
    if (g_pgxp.ck_lossy && !lossy_before) return 0;
    if (!c->valid) {
        *s = PGXPValue{};
        return 1;
    }
    s->x = c->x;
    s->y = c->y;
    s->depth = c->depth;
    s->flags = c->flags;
    std::memcpy(s->projection, c->projection, sizeof s->projection);
    s->native = expected;
    // Stamped with the live generation, since the captured one may have been retired since the
    // checkpoint opened.
    s->generation = g_pgxp.generation;
    return 1;
}

int32_t pgxp_restore_word_shadow(uint32_t a, uint32_t e, const PgxpWordCapture* c) { return restore(a, e, c, false); }
int32_t pgxp_restore_relocated_word_shadow(uint32_t a, uint32_t e, const PgxpWordCapture* c)
{
    return restore(a, e, c, true);
}

//---- debug view ----------------------------------------------------------------------------------
int32_t pgxp_debug_shadow(int32_t kind, uint32_t index, int32_t* current, uint32_t* native, uint32_t* flags,
                          int32_t* x, int32_t* y, uint32_t* depth)
{
    // Kind 0 takes a guest address, 1 a CPU register with HI and LO as 32 and 33, and 2 a GTE data
    // register. Stale contents are returned too, so the caller has to look at current.
    const PGXPValue* s = nullptr;
    if (kind == 0) s = pgxp_shadow_of(index & ~3u, nullptr);
    else if (kind == 1 && index < 34) s = &g_pgxp.reg[index];
    else if (kind == 2 && index < 32) s = &g_pgxp.gd[index];
    if (!s) return 0;
    if (current) *current = pgxp_current(*s) ? 1 : 0;
    if (native) *native = s->native;
    if (flags) *flags = s->flags;
    if (x) *x = s->x;
    if (y) *y = s->y;
    if (depth) *depth = s->depth;
    return 1;
}

//---- rings ---------------------------------------------------------------------------------------
void pgxp_set_trace_sources(const uint32_t* pc, const int32_t* frame)
{
    // The pointers are kept and read at each store note, so their targets must outlive this use. A
    // null one records 0.
    g_pgxp.trace_pc = pc;
    g_pgxp.trace_frame = frame;
}

void pgxp_store_note(uint8_t opcode, uint32_t address, uint32_t value, uint32_t src_reg, const PGXPValue* src,
                     const PGXPValue* dst)
{
    if (!g_pgxp.store_ring) return;
    const uint64_t seq = g_pgxp.store_seq++;
    // The mask picks the slot, which needs a power-of-two ring size; once full, the newest record
    // overwrites the oldest.
    PgxpStoreRecord& r = g_pgxp.store_ring[seq & (PGXP_STORE_RING - 1)];
    r.sequence = seq;
    r.frame = g_pgxp.trace_frame ? *g_pgxp.trace_frame : 0;
    r.pc = g_pgxp.trace_pc ? static_cast<int32_t>(*g_pgxp.trace_pc) : 0;
    r.address = address;
    r.value = value;
    r.opcode = opcode;
    r.source_reg = static_cast<uint8_t>(src_reg);
    r.source_current = (src && pgxp_current(*src)) ? 1 : 0;
    r.pad = 0;
    r.source_flags = src ? src->flags : 0;
    const bool dcur = dst && pgxp_current(*dst);
    // A stale destination reports no flags, though its x and y are still recorded.
    r.dest_flags = dcur ? dst->flags : 0;
    r.dest_x = dst ? static_cast<uint32_t>(dst->x) : 0;
    r.dest_y = dst ? static_cast<uint32_t>(dst->y) : 0;
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail* detail)
{
    if (!detail) return;
    if (!g_pgxp.tri_ring) {
        g_pgxp.tri_ring = static_cast<PgxpTriRecord*>(geometry_alloc_zeroed(sizeof(PgxpTriRecord) * PGXP_TRI_RING));
        // If the allocation fails the triangle is dropped without using up a sequence number, and
        // the next one tries again.
        if (!g_pgxp.tri_ring) return;
    }
    const uint64_t seq = g_pgxp.tri_seq++;
    PgxpTriRecord& r = g_pgxp.tri_ring[seq & (PGXP_TRI_RING - 1)];
    r = PgxpTriRecord{};
    r.sequence = seq;
    r.frame = detail->frame;
    r.address = detail->source;
    r.opcode = static_cast<uint8_t>(detail->command);
    // Set when the triangle was noted while a checkpoint was open.
    r.pass = g_pgxp.ck_depth != 0 ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        PgxpTriVertex& v = r.v[i];
        v.slot = static_cast<uint8_t>(detail->slot[i]);
        v.found = detail->found[i] ? 1 : 0;
        v.flags = static_cast<uint16_t>(detail->flags[i]);
        v.word = detail->word[i];
        v.x = static_cast<int16_t>(detail->rx[i]);
        v.y = static_cast<int16_t>(detail->ry[i]);
        v.x16 = detail->x16[i];
        v.y16 = detail->y16[i];
    }
}

// Copies raw slots from index 0, not in order of age, and returns the next sequence number. If
// that is slots + 3, the oldest record sits in slot 3. A missing ring reports capacity 0 and
// leaves out untouched.
template <typename T>
static uint64_t copy_ring(const T* ring, uint32_t slots, uint64_t next, T* out, uint32_t out_slots, uint32_t* cap)
{
    if (cap) *cap = ring ? slots : 0;
    if (!ring) return 0;
    if (out) std::memcpy(out, ring, sizeof(T) * (out_slots < slots ? out_slots : slots));
    return next;
}

uint64_t pgxp_store_ring(PgxpStoreRecord* out, uint32_t n, uint32_t* cap)
{
    return copy_ring(g_pgxp.store_ring, PGXP_STORE_RING, g_pgxp.store_seq, out, n, cap);
}
// Before the first triangle the output is zeroed, so a zero return value is what tells empty slots
// from record 0.
uint64_t pgxp_tri_ring(PgxpTriRecord* out, uint32_t n, uint32_t* cap)
{
    // The ring is static in meaning: its capacity is known before the first triangle.
    if (cap) *cap = PGXP_TRI_RING;
    if (g_pgxp.tri_ring && out)
        std::memcpy(out, g_pgxp.tri_ring, sizeof(PgxpTriRecord) * (n < PGXP_TRI_RING ? n : PGXP_TRI_RING));
    else if (out)
        std::memset(out, 0, sizeof(PgxpTriRecord) * (n < PGXP_TRI_RING ? n : PGXP_TRI_RING));
    return g_pgxp.tri_seq;
}
// Behaves like the triangle ring: fixed capacity, and zeroed output until a miss has been
// recorded.
uint64_t pgxp_word_miss_ring(PgxpMissRecord* out, uint32_t n, uint32_t* cap)
{
    if (cap) *cap = PGXP_MISS_RING;
    if (g_pgxp.miss_ring && out)
        std::memcpy(out, g_pgxp.miss_ring, sizeof(PgxpMissRecord) * (n < PGXP_MISS_RING ? n : PGXP_MISS_RING));
    else if (out)
        std::memset(out, 0, sizeof(PgxpMissRecord) * (n < PGXP_MISS_RING ? n : PGXP_MISS_RING));
    return g_pgxp.miss_seq;
}

//---- test hooks ----------------------------------------------------------------------------------
uint32_t pgxp_test_generation(void) { return g_pgxp.generation; }
// Sets the counter without clearing any store; with 0xFFFFFFFF the next bump takes the wrap path.
void     pgxp_test_set_generation(uint32_t generation) { g_pgxp.generation = generation; }

// Writes one entry directly, with no FIFO shift and no copy from 14 to 15. A zero current stamps
// it stale.
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t depth, int32_t current)
{
    if (index > 3) return;
    PGXPValue& s = g_pgxp.gd[12 + index];
    s = PGXPValue{};
    s.native = native;
    s.x = x;
    s.y = y;
    s.depth = depth;
    s.flags = depth != 0 ? 7 : 3;
    s.generation = current ? g_pgxp.generation : 0;
}

int32_t pgxp_test_get_gte_sxy(uint32_t index, uint32_t* native, int32_t* x, int32_t* y, uint16_t* depth, uint8_t* valid)
{
    if (index > 3) return 0;
    const PGXPValue& s = g_pgxp.gd[12 + index];
    if (native) *native = s.native;
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (depth) *depth = s.depth;
    // One valid half is enough here, while pgxp_get_gte_sxy_checked wants both. The other outputs
    // are filled even for a stale entry.
    if (valid) *valid = (pgxp_current(s) && (s.flags & 3)) ? 1 : 0;
    return 1;
}
