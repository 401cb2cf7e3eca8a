// overlay_dispatch.cpp - decides, for every guest address the statically
// compiled code cannot serve, whether a native overlay shard function runs
// or the interpreter takes over, and runs it.
//
// A candidate (one translated guest function of a loaded shard) is valid
// only while the guest RAM it was translated from still holds the same
// bytes. Validation is cheap in the common case: the sum of the watched
// pages' write generations over the candidate's ranges is compared with
// the sum at the last check, and only a changed sum costs a CRC over the
// ranges. Native code is entered at a candidate's exact entry or, through
// the return-to-dispatcher form, at any address inside a function whose
// entry is the lowest address of its code (the native function resumes at
// `pc`). Addresses with nothing to run are remembered in a negative cache
// keyed by three generations, so repeated misses cost one compare.
//
// While native functions run they are kept on a small stack; a guest store
// into the code of one of them blacklists it for good (the function keeps
// running to its end, the blacklist holds from the next dispatch on).
//
// Everything runs on the emulation thread without locks. The one value
// other threads read (the entry of the native function in progress, for
// the phase sampler, the cycle profiler and the crash trace) is atomic;
// a stale value there is acceptable. The large tables are allocated on the
// first dispatch after the loader became active.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disc/crc32.h"
#include "overlay_loader_internal.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

//---- tables ---------------------------------------------------------------------------------------------
inline constexpr uint32_t MISS_SLOTS = 16384;
inline constexpr uint32_t PC_CACHE_SLOTS = 16384;
inline constexpr uint32_t HOT_SLOTS = 256;
inline constexpr int32_t  ACTIVE_CAP = 64;
inline constexpr uint32_t NO_DLL = OVL_MAX_LOADED_DLLS;   // dll_index at or above: no flush export

// Span kind of a lazy load asked for by a dispatch miss.
enum { SPAN_DISPATCH_LOAD = 6 };

// "This address had nothing to run at these generations."
struct LazyMissEntry {
    uint32_t addr, code_gen, watched_gen, loader_gen;
};

struct RangePcCacheEntry {
    uint32_t key;               // segment | physical pc
    uint32_t gen;               // range_candidate_generation when stored; 0 = never
    int32_t  cand;
};

struct NativeRingEntry {
    uint32_t addr, crc, frame;
    uint64_t seq;
    uint32_t done;
};

struct NativeHotEntry {
    uint32_t addr;
    uint64_t calls;
};

static LazyMissEntry*     s_lazy_miss_cache;   // MISS_SLOTS
static RangePcCacheEntry* s_range_pc_cache;    // PC_CACHE_SLOTS
static NativeRingEntry*   s_nring;             // OVL_NATIVE_RING_CAP
static NativeHotEntry     s_native_hot[HOT_SLOTS];
static uint32_t           s_nring_pos;
static uint64_t           s_nring_seq;

static int32_t  s_active_stack[ACTIVE_CAP];
static uint32_t s_active_depth;
// Entry of the innermost native function running, 0 when none; read by
// other threads with relaxed loads.
static std::atomic<uint32_t> s_native_inprogress{0};

static uint32_t s_lazy_watched_code_gen = 1;

static uint64_t s_disp_native, s_disp_interp, s_segment_native, s_segment_alias_interp, s_gen_fastpath,
    s_stale_blocked, s_diffgate_interp, s_would_run_native, s_native_block_hits, s_native_calls_total;
static uint32_t s_rehashes, s_rehash_miss, s_revalidations, s_invalidations, s_selfmod;
static uint32_t s_last_crc, s_last_write_addr, s_last_write_size, s_last_write_pc;

static PsxOverlayCpsProbe s_cps = {0, 0, 0, -2, -1, 0, -1, -1};
static int32_t s_cps_armed;
static int32_t s_unit_defer = -1;   // PSX_OVERLAY_UNIT_DEFER, read on first use

static bool tables_ready(void)
{
    if (s_nring != nullptr) return true;
    s_lazy_miss_cache = static_cast<LazyMissEntry*>(std::calloc(MISS_SLOTS, sizeof(LazyMissEntry)));
    s_range_pc_cache = static_cast<RangePcCacheEntry*>(std::calloc(PC_CACHE_SLOTS, sizeof(RangePcCacheEntry)));
    NativeRingEntry* ring = static_cast<NativeRingEntry*>(std::calloc(OVL_NATIVE_RING_CAP, sizeof(NativeRingEntry)));
    if (s_lazy_miss_cache == nullptr || s_range_pc_cache == nullptr || ring == nullptr) {
        std::free(s_lazy_miss_cache);
        std::free(s_range_pc_cache);
        std::free(ring);
        s_lazy_miss_cache = nullptr;
        s_range_pc_cache = nullptr;
        return false;   // nothing native runs; the interpreter serves every address
    }
    s_nring = ring;
    return true;
}

static inline bool loader_active(void) { return __atomic_load_n(&g_ovl.active, __ATOMIC_ACQUIRE) != 0; }

static inline bool served_segment(uint32_t seg) { return seg == 0 || seg == 0x80000000u || seg == 0xA0000000u; }

//---- validation -----------------------------------------------------------------------------------------
// A range the host RAM array can serve: not in the I/O or ROM windows,
// non-empty and not running past the end of RAM.
static inline bool range_usable(uint32_t start, uint32_t len)
{
    if ((start & 0x1F800000u) != 0 || len == 0) return false;
    const uint32_t off = start & g_psx_ram_mask & 0x1FFFFFFFu;
    return len <= g_psx_ram_size - off;
}

static uint32_t gen_sum(const OverlayCandidate& c)
{
    uint32_t sum = 0;
    for (int i = 0; i < c.range_count; i++)
        if (range_usable(c.range_start[i], c.range_len[i]))
            sum += overlay_watch_pagegen_sum(c.range_start[i] & g_psx_ram_mask, c.range_len[i]);
    return sum;
}

// CRC-32 of the live bytes of every range in order; false (CRC 0) at the
// first range the RAM array cannot serve.
static bool live_crc(const OverlayCandidate& c, uint32_t* out)
{
    *out = 0;
    if (c.range_count <= 0) return true;
    if (g_psx_ram == nullptr) return false;
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < c.range_count; i++) {
        if (!range_usable(c.range_start[i], c.range_len[i])) return false;
        reg = crc32_update(reg, g_psx_ram + (c.range_start[i] & g_psx_ram_mask), c.range_len[i]);
    }
    *out = ~reg;
    return true;
}

enum ValidateMode { VAL_EXACT, VAL_RANGE, VAL_ENTRY };
// What the check found, for the call-site probe: 1 valid by the generation
// fast path, else the delay-slot check's result after a CRC match, 0 after
// a mismatch.
struct Verdict {
    bool valid;
    int32_t matched;
};

static void valid_count_down(void)
{
    if (g_ovl.valid_count > 0) g_ovl.valid_count--;
}

static Verdict validate(OverlayCandidate& c, ValidateMode mode)
{
    const uint32_t sum = gen_sum(c);
    if (c.state == OVL_CAND_VALID && sum == c.val_gen) {
        s_gen_fastpath++;
        return {true, 1};
    }
    if (c.state == OVL_CAND_STALE && sum == c.val_gen) return {false, 0};   // nothing written since it failed

    uint32_t crc = 0;
    const bool usable = live_crc(c, &crc);
    s_rehashes++;
    s_last_crc = usable ? crc : 0;
    c.val_gen = sum;
    const bool slots_ok = usable && crc == c.code_crc && ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count) != 0;
    if (slots_ok) {
        if (c.state == OVL_CAND_STALE) {
            c.state = OVL_CAND_VALID;
            g_ovl.valid_count++;
            if (mode == VAL_EXACT) s_revalidations++;
        }
        return {true, 1};
    }
    if (mode != VAL_ENTRY) {
        s_rehash_miss++;
        s_stale_blocked++;
        if (c.state == OVL_CAND_VALID) {
            c.state = OVL_CAND_STALE;
            s_invalidations++;
            valid_count_down();
        }
    }
    return {false, 0};
}

//---- indexes --------------------------------------------------------------------------------------------
// First candidate of the exact-index chain for phys, -1 when none.
static int exact_first(uint32_t phys)
{
    if (g_ovl.idx == nullptr || phys == 0) return -1;
    uint32_t slot = (phys * 0x9E3779B1u) % OVL_IDX_SLOTS;
    for (int probe = 0; probe < OVL_IDX_SLOTS; probe++, slot = (slot + 1) % OVL_IDX_SLOTS) {
        const OverlayIdxSlot& s = g_ovl.idx[slot];
        if (s.addr == 0) return -1;
        if (s.addr == phys) return s.first;
    }
    return -1;
}

static bool has_exact_of_segment(uint32_t seg, uint32_t phys)
{
    for (int i = exact_first(phys); i >= 0; i = g_ovl.cand[i].next_same_addr)
        if (g_ovl.cand[i].segment == seg && g_ovl.cand[i].state != OVL_CAND_BLACKLISTED) return true;
    return false;
}

static bool blocked(uint32_t phys)
{
    for (int i = 0; i < g_ovl.native_block_count; i++)
        if (g_ovl.native_block[i] == phys) return true;
    return false;
}

static inline bool in_range(const OverlayCandidate& c, uint32_t pc)
{
    for (int i = 0; i < c.range_count; i++)
        if (pc >= c.range_start[i] && pc - c.range_start[i] < c.range_len[i]) return true;
    return false;
}

int range_candidate_matches(int i, uint32_t pc)
{
    OverlayCandidate& c = g_ovl.cand[i];
    if (c.range_count <= 0 || !in_range(c, pc)) return 0;
    uint32_t lowest = c.range_start[0];
    for (int k = 1; k < c.range_count; k++)
        if (c.range_start[k] < lowest) lowest = c.range_start[k];
    if (c.guest_addr != lowest) return 0;   // entered by range only when its entry is the lowest address of its code
    return validate(c, VAL_RANGE).valid ? 1 : 0;
}

// The better of two range matches: higher rank, then the later registration.
static int range_better(int a, int b)
{
    if (a < 0) return b;
    const uint8_t ra = g_ovl.cand[a].compiler_rank, rb = g_ovl.cand[b].compiler_rank;
    if (rb != ra) return rb > ra ? b : a;
    return b > a ? b : a;
}

static bool range_qualifies(int i, uint32_t seg, uint32_t phys)
{
    const OverlayCandidate& c = g_ovl.cand[i];
    return c.state != OVL_CAND_BLACKLISTED && c.segment == seg && range_candidate_matches(i, phys);
}

int overlay_find_by_range(uint32_t seg, uint32_t phys)
{
    if (!loader_active() || phys > 0x7FFFFFu || g_ovl.cand == nullptr || !tables_ready()) return -1;
    const uint32_t key = seg | phys;
    RangePcCacheEntry& slot = s_range_pc_cache[(key * 0x9E3779B1u) & (PC_CACHE_SLOTS - 1)];
    if (slot.key == key && slot.gen == g_ovl.range_candidate_generation && slot.cand >= 0 &&
        slot.cand < g_ovl.cand_n && range_qualifies(slot.cand, seg, phys))
        return slot.cand;

    int best = -1;
    if (g_ovl.range_index_overflow) {
        for (int i = 0; i < g_ovl.cand_n; i++)
            if (range_qualifies(i, seg, phys)) best = range_better(best, i);
    } else {
        for (int l = g_ovl.range_page_head[phys >> 12]; l >= 0; l = g_ovl.range_links[l].next) {
            const int i = g_ovl.range_links[l].cand;
            if (range_qualifies(i, seg, phys)) best = range_better(best, i);
        }
    }
    slot = RangePcCacheEntry{key, g_ovl.range_candidate_generation, best};
    return best;
}

// The range lookup of a dispatch, recorded by the call-site probe when armed for phys.
static int probed_find_by_range(uint32_t seg, uint32_t phys)
{
    const int r = overlay_find_by_range(seg, phys);
    if (!s_cps_armed || s_cps.pc != phys) return r;
    s_cps.count++;
    s_cps.ci = r;
    int32_t in = 0;
    for (int i = 0; i < g_ovl.cand_n; i++)
        if (g_ovl.cand[i].state != OVL_CAND_BLACKLISTED && in_range(g_ovl.cand[i], phys)) in++;
    s_cps.cands_in_range = in;
    if (r < 0) {
        s_cps.chosen_addr = 0;
        s_cps.chosen_nranges = -1;
        s_cps.crc_matched = -1;
        s_cps.outcome = 0;
    } else {
        s_cps.chosen_addr = g_ovl.cand[r].guest_addr;
        s_cps.chosen_nranges = g_ovl.cand[r].range_count;
        s_cps.crc_matched = -1;
        s_cps.outcome = -1;
    }
    return r;
}

static inline void cps_outcome(uint32_t phys, int32_t matched, int32_t outcome)
{
    if (!s_cps_armed || s_cps.pc != phys) return;
    if (matched != -2) s_cps.crc_matched = matched;
    s_cps.outcome = outcome;
}

//---- the native call ------------------------------------------------------------------------------------
constinit thread_local OverlayNativeCall t_ovl_native_call{nullptr, 0};

PsxNativeCallRecord psx_native_call_leave(void)
{
    const OverlayNativeCall was = overlay_native_call_leave();
    return PsxNativeCallRecord{was.lib, was.frame};
}

void psx_native_call_back(PsxNativeCallRecord was)
{
    overlay_native_call_back(OverlayNativeCall{static_cast<PlatLibrary*>(was.lib), was.frame});
}

static void hot_count(uint32_t addr)
{
    NativeHotEntry& h = s_native_hot[((addr >> 2) * 0x9E3779B1u) & (HOT_SLOTS - 1)];
    if (h.addr != addr) {
        h.addr = addr;
        h.calls = 1;
    } else {
        h.calls++;
    }
}

// Runs candidate ci; `range_pc` is the dispatched address for a range
// entry (the native function resumes there), 0 for an exact entry.
// 1 when it ran, 0 when it reported a resume point it does not know.
static int native_call(CPUState* ctx, int ci, uint32_t address, bool range_entry)
{
    OverlayCandidate& c = g_ovl.cand[ci];
    s_native_calls_total++;
    NativeRingEntry& ring = s_nring[s_nring_pos & (OVL_NATIVE_RING_CAP - 1)];
    s_nring_pos++;
    ring = NativeRingEntry{range_entry ? address : c.guest_addr, c.code_crc, static_cast<uint32_t>(s_frame_count),
                           ++s_nring_seq, 0};
    const uint32_t old_inprogress = s_native_inprogress.load(std::memory_order_relaxed);
    s_native_inprogress.store(c.guest_addr, std::memory_order_relaxed);
    if (g_ovl.native_hot_enabled) hot_count(c.guest_addr);
    const bool pushed = s_active_depth < static_cast<uint32_t>(ACTIVE_CAP);
    if (pushed) s_active_stack[s_active_depth++] = ci;
    const int32_t old_top = g_ovl.native_top_cand;
    g_ovl.native_top_cand = ci;

    s_disp_native++;
    const uint32_t old_phase = g_exec_phase;
    void (*const old_flush)(void) = g_overlay_flush_pending_cycles;
    if (old_flush != nullptr) old_flush();
    g_overlay_flush_pending_cycles = c.dll_index < NO_DLL ? g_ovl.dll_flush[c.dll_index] : nullptr;
    psx_store_gates_refresh();
    g_exec_phase = 2;
    if (range_entry) ctx->pc = address;
    const OverlayNativeCall outer = t_ovl_native_call;
    t_ovl_native_call = OverlayNativeCall{c.dll_index < NO_DLL ? g_ovl.dll_lib[c.dll_index] : nullptr,
                                          reinterpret_cast<uint64_t>(__builtin_frame_address(0))};
    psx_interp_note_left();

    c.native_fn(ctx);

    t_ovl_native_call = outer;
    if (g_overlay_flush_pending_cycles != nullptr) g_overlay_flush_pending_cycles();
    g_exec_phase = old_phase;
    g_overlay_flush_pending_cycles = old_flush;
    psx_store_gates_refresh();
    overlay_post_dispatch_irq_pump(ctx);
    if (pushed && s_active_depth > 0) s_active_depth--;
    g_ovl.native_top_cand = old_top;
    s_native_inprogress.store(old_inprogress, std::memory_order_relaxed);
    ring.done = 1;
    if (c.dll_index < NO_DLL && g_ovl.dll_first_run[c.dll_index]) overlay_loader_first_call_returned(c.dll_index);

    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        s_disp_native--;
        s_disp_interp++;
        return 0;
    }
    return 1;
}

static inline int interp(void)
{
    s_disp_interp++;
    return 0;
}

//---- the dispatch decision ------------------------------------------------------------------------------
static inline bool miss_cached(uint32_t address)
{
    const LazyMissEntry& m = s_lazy_miss_cache[(address >> 2) & (MISS_SLOTS - 1)];
    return m.addr == address && m.code_gen == g_dirty_ram_code_gen && m.watched_gen == s_lazy_watched_code_gen &&
           m.loader_gen == g_ovl.lazy_loader_gen;
}

static inline void miss_store(uint32_t address)
{
    s_lazy_miss_cache[(address >> 2) & (MISS_SLOTS - 1)] =
        LazyMissEntry{address, g_dirty_ram_code_gen, s_lazy_watched_code_gen, g_ovl.lazy_loader_gen};
}

static bool try_load(uint32_t seg, uint32_t phys)
{
    const uint64_t span = host_span_begin();
    const int got = try_load_region_impl(seg, phys);
    host_span_end(SPAN_DISPATCH_LOAD, span, phys);
    return got != 0;
}

static inline bool diff_gate(const OverlayCandidate& c, bool low)
{
    return g_ovl.diff_mode && !low && cand_selected_for_diff(&c) && (g_ovl.diff_addr != 0 || c.diff_passes < 32);
}

// The gates of a valid exact candidate; their verdict is final.
static int exact_gates(CPUState* ctx, int ci, uint32_t address, bool low)
{
    OverlayCandidate& c = g_ovl.cand[ci];
    if (c.device_touch) return interp();
    if (diff_gate(c, low) && !psx_overlay_shadow_diff_active()) {
        if (psx_get_in_exception()) {
            s_diffgate_interp++;
            return interp();
        }
        run_shadow_diff(ctx, &c, address);
        return 1;
    }
    if (!g_ovl.native_exec) {
        s_would_run_native++;
        return interp();
    }
    if (blocked(c.guest_addr)) {
        s_native_block_hits++;
        s_would_run_native++;
        return interp();
    }
    return native_call(ctx, ci, address, false);
}

// The range entry of candidate r at address; -1 when r no longer validates
// (the caller falls back).
static int range_entry(CPUState* ctx, int r, uint32_t address, bool low)
{
    OverlayCandidate& c = g_ovl.cand[r];
    const uint32_t phys = address & 0x1FFFFFFFu;
    const Verdict v = validate(c, VAL_ENTRY);
    cps_outcome(phys, v.matched, v.valid ? -1 : 1);
    if (!v.valid) return -1;
    if (c.device_touch) {
        cps_outcome(phys, -2, 3);
        return interp();
    }
    if (psx_overlay_shadow_diff_active() && overlay_shadow_candidate() == &c) {
        cps_outcome(phys, -2, 2);
        return native_call(ctx, r, address, true);
    }
    if (diff_gate(c, low)) {
        cps_outcome(phys, -2, 5);
        s_diffgate_interp++;
        return interp();
    }
    if (!g_ovl.native_exec) {
        cps_outcome(phys, -2, 4);
        s_would_run_native++;
        return interp();
    }
    if (blocked(c.guest_addr) || blocked(phys)) {
        cps_outcome(phys, -2, 4);
        s_native_block_hits++;
        s_would_run_native++;
        return interp();
    }
    cps_outcome(phys, -2, 2);
    return native_call(ctx, r, address, true);
}

int overlay_loader_dispatch_seg(CPUState* ctx, uint32_t address)
{
    const uint32_t seg = address & 0xE0000000u;
    if (!served_segment(seg) || !tables_ready()) return interp();
    const uint32_t phys = address & 0x1FFFFFFFu;
    const bool low = phys < 0x10000u;
    const bool cacheable = low || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
    const bool active = loader_active();
    if (cacheable && miss_cached(address)) return interp();

    bool loaded = false, tried = false;
    for (;;) {
        // Exact candidates of this segment, best first.
        bool held = false;
        for (int i = exact_first(phys); i >= 0; i = g_ovl.cand[i].next_same_addr) {
            OverlayCandidate& c = g_ovl.cand[i];
            if (c.segment != seg || c.state == OVL_CAND_BLACKLISTED) continue;
            held = true;
            if (validate(c, VAL_EXACT).valid) return exact_gates(ctx, i, address, low);
        }
        if (!held) {
            const bool lazy = active && cacheable && overlay_lazy_entry_at(address) != 0;
            const int r = probed_find_by_range(seg, phys);
            bool want_load = false;
            if (r >= 0) {
                want_load = lazy && g_ovl.cand[r].device_touch && !loaded;
            } else {
                want_load = active && cacheable && !loaded;
            }
            if (want_load && !tried) {
                tried = true;
                if (try_load(seg, phys)) {
                    loaded = true;
                    continue;
                }
            }
            if (r >= 0) {
                const int ran = range_entry(ctx, r, address, low);
                if (ran >= 0) return ran;
            }
        }
        // Nothing runnable: one load attempt per dispatch, then the miss is remembered.
        if (!loaded && !tried && active && cacheable) {
            tried = true;
            if (try_load(seg, phys)) {
                loaded = true;
                continue;
            }
        }
        if (cacheable) miss_store(address);
        return interp();
    }
}

//---- entry points from the core -------------------------------------------------------------------------
static inline void count_segment(uint32_t address, int ran)
{
    if ((address & 0xE0000000u) == 0x80000000u) return;
    if (ran)
        s_segment_native++;
    else
        s_segment_alias_interp++;
}

int overlay_loader_dispatch(CPUState* ctx, uint32_t address)
{
    if (!loader_active()) return 0;
    const int ran = overlay_loader_dispatch_seg(ctx, address);
    count_segment(address, ran);
    return ran;
}

int overlay_unit_defer_enabled(void)
{
    if (s_unit_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = !(v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return s_unit_defer;
}

int overlay_loader_call_native(CPUState* ctx, uint32_t address)
{
    if (!loader_active() || !g_ovl.native_exec || !served_segment(address & 0xE0000000u)) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (!has_exact_of_segment(address & 0xE0000000u, phys) && overlay_lazy_entry_at(address) == 0) return 0;

    uint32_t before[OVERLAY_REGS_SNAP_WORDS];
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(before, ctx);
    const uint32_t depth = g_call_unit_depth;
    if (overlay_unit_defer_enabled()) g_call_unit_depth++;
    if (!loader_active()) {
        g_call_unit_depth = depth;
        return 0;
    }
    const int ran = overlay_loader_dispatch_seg(ctx, address);
    g_call_unit_depth = depth;
    count_segment(address, ran);
    if (ran && fp) overlay_fp_log(address, before, ctx, 1);
    return ran;
}

static inline int entry_bit(uint32_t address)
{
    if (!loader_active() || (address & 0x1F800003u) != 0 || g_ovl.exact_entry_bitmap == nullptr) return 0;
    return (g_ovl.exact_entry_bitmap[(address >> 7) & 0x3FFFFFu] >> ((address >> 2) & 31)) & 1u;
}

int overlay_loader_is_candidate(uint32_t address) { return entry_bit(address); }

// Every interpreted transfer onto a dirty page asks: the switch is read only at an entry.
int overlay_loader_interp_stops_at(uint32_t address) { return entry_bit(address) && !g_ovl.shadow_whole_call; }

//---- stores into watched code ---------------------------------------------------------------------------
void overlay_loader_note_code_write(void)
{
    if (++s_lazy_watched_code_gen != 0) return;
    // The generation wrapped: entries stored under an old value 1 must not answer.
    if (s_lazy_miss_cache != nullptr) std::memset(s_lazy_miss_cache, 0, MISS_SLOTS * sizeof(LazyMissEntry));
    s_lazy_watched_code_gen = 1;
}

void overlay_loader_active_write_check(uint32_t address, uint32_t size)
{
    if (s_active_depth == 0 || g_ovl.cand == nullptr) return;
    const uint64_t lo = address & 0x1FFFFFFFu, hi = lo + size;
    for (uint32_t k = 0; k < s_active_depth; k++) {
        OverlayCandidate& c = g_ovl.cand[s_active_stack[k]];
        if (c.state == OVL_CAND_BLACKLISTED) continue;
        bool hit = false;
        for (int i = 0; i < c.range_count && !hit; i++)
            hit = lo < static_cast<uint64_t>(c.range_start[i]) + c.range_len[i] && c.range_start[i] < hi;
        if (!hit) continue;
        if (c.state == OVL_CAND_VALID) valid_count_down();
        c.state = OVL_CAND_BLACKLISTED;
        s_selfmod++;
        s_last_write_addr = address;
        s_last_write_size = size;
        s_last_write_pc = g_debug_last_store_pc;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.guest_addr, address);
    }
}

//---- switches and queries -------------------------------------------------------------------------------
void overlay_loader_set_native_exec(int32_t on) { g_ovl.native_exec = on != 0 ? 1 : 0; }
int32_t overlay_loader_get_native_exec(void) { return g_ovl.native_exec; }
uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }
void overlay_dispatch_block_hits_clear(void) { s_native_block_hits = 0; }

void overlay_loader_native_nesting(uint32_t* depth, uint32_t* inprogress)
{
    if (depth != nullptr) *depth = s_active_depth;
    if (inprogress != nullptr) *inprogress = s_native_inprogress.load(std::memory_order_relaxed);
}

void overlay_loader_set_native_nesting(uint32_t depth, uint32_t inprogress)
{
    if (depth > static_cast<uint32_t>(ACTIVE_CAP)) return;
    s_active_depth = depth;
    s_native_inprogress.store(inprogress, std::memory_order_relaxed);
}

uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress.load(std::memory_order_relaxed); }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress.load(std::memory_order_relaxed); }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* out)
{
    if (out != nullptr) *out = 0;
    return s_last_crc;
}

void overlay_loader_cps_probe_set(uint32_t phys)
{
    s_cps = PsxOverlayCpsProbe{phys & 0x1FFFFFFFu, 0, 0, -2, -1, 0, -1, -1};
    s_cps_armed = 1;
}

void overlay_loader_cps_probe_get(PsxOverlayCpsProbe* out)
{
    if (out != nullptr) *out = s_cps;
}

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

int overlay_loader_has_cached_crc(uint32_t key0, uint32_t key1)
{
    if (g_ovl.cache_idx == nullptr) return 0;
    for (int i = 0; i < g_ovl.cache_idx_count; i++) {
        const OverlayCacheEntry& e = g_ovl.cache_idx[i];
        if (e.region == key0 && e.second == key1 && !overlay_loader_path_loaded(e.path) && lazy_bundle_matches(i))
            return 1;
    }
    return 0;
}

void overlay_loader_take_hot_native(uint32_t* owner, uint64_t* count)
{
    uint32_t best_addr = 0;
    uint64_t best = 0;
    if (g_ovl.native_hot_enabled)
        for (NativeHotEntry& h : s_native_hot) {
            if (h.calls > best) {
                best = h.calls;
                best_addr = h.addr;
            }
            h.calls = 0;
        }
    if (owner != nullptr) *owner = best_addr;
    if (count != nullptr) *count = best;
}

//---- what the loader's diagnostics read -----------------------------------------------------------------
void overlay_dispatch_read_counters(OverlayDispatchCounters* out)
{
    if (out == nullptr) return;
    OverlayDispatchCounters c{};
    c.disp_native = s_disp_native;
    c.disp_interp = s_disp_interp;
    c.stale_blocked = s_stale_blocked;
    c.invalidations = static_cast<int32_t>(s_invalidations);
    c.revalidations = static_cast<int32_t>(s_revalidations);
    c.last_write_pc = s_last_write_pc;
    c.last_write_addr = s_last_write_addr;
    c.last_write_size = s_last_write_size;
    c.selfmod = s_selfmod;
    c.rehashes = s_rehashes;
    c.rehash_miss = s_rehash_miss;
    c.gen_fastpath = s_gen_fastpath;
    c.segment_alias_interp = s_segment_alias_interp;
    c.segment_native = s_segment_native;
    c.diffgate_interp = s_diffgate_interp;
    c.calls_total = s_native_calls_total;
    c.would_run = s_would_run_native;
    c.in_progress = s_native_inprogress.load(std::memory_order_relaxed);
    *out = c;
}

int overlay_dispatch_ring_entry(uint32_t back, OverlayNativeRingEntry* out)
{
    if (s_nring == nullptr || back >= OVL_NATIVE_RING_CAP || static_cast<uint64_t>(back) >= s_nring_seq) return 0;
    const NativeRingEntry& e = s_nring[(s_nring_pos - 1 - back) & (OVL_NATIVE_RING_CAP - 1)];
    if (e.seq == 0) return 0;
    if (out != nullptr) *out = OverlayNativeRingEntry{e.addr, e.crc, e.frame, e.seq, static_cast<int32_t>(e.done)};
    return 1;
}

void overlay_dispatch_reset_for_tests(void)
{
    if (s_lazy_miss_cache != nullptr) std::memset(s_lazy_miss_cache, 0, MISS_SLOTS * sizeof(LazyMissEntry));
    if (s_range_pc_cache != nullptr) std::memset(s_range_pc_cache, 0, PC_CACHE_SLOTS * sizeof(RangePcCacheEntry));
    if (s_nring != nullptr) std::memset(s_nring, 0, OVL_NATIVE_RING_CAP * sizeof(NativeRingEntry));
    std::memset(s_native_hot, 0, sizeof s_native_hot);
    s_nring_pos = 0;
    s_nring_seq = 0;
    s_active_depth = 0;
    s_native_inprogress.store(0, std::memory_order_relaxed);
    s_lazy_watched_code_gen = 1;
    s_disp_native = s_disp_interp = s_segment_native = s_segment_alias_interp = s_gen_fastpath = 0;
    s_stale_blocked = s_diffgate_interp = s_would_run_native = s_native_block_hits = s_native_calls_total = 0;
    s_rehashes = s_rehash_miss = s_revalidations = s_invalidations = s_selfmod = 0;
    s_last_crc = s_last_write_addr = s_last_write_size = s_last_write_pc = 0;
    s_cps = PsxOverlayCpsProbe{0, 0, 0, -2, -1, 0, -1, -1};
    s_cps_armed = 0;
    s_unit_defer = -1;
}

void overlay_dispatch_test_set_watched_gen(uint32_t gen) { s_lazy_watched_code_gen = gen; }
const void* overlay_dispatch_test_miss_slot(uint32_t address)
{
    return tables_ready() ? &s_lazy_miss_cache[(address >> 2) & (MISS_SLOTS - 1)] : nullptr;
}
