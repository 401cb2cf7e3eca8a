// overlay_lazy.cpp - loading overlay shards when their code is first
// needed, and mapping the small boot-text shards ahead of time.
//
// Every cache scan rebuilds the lazy manifest index from the manifests of
// all indexed shards: entries chained per shard, hashed by entry address
// into buckets, and linked into every RAM page their code ranges touch.
// When the dispatcher finds no native code for an address it calls
// try_load_region_impl, which picks the best shard whose manifest covers
// the address and matches live RAM, and loads it. A verdict ("this entry
// matches RAM") is cached with the page-generation sum of its ranges, so a
// miss computes CRCs again only after the guest wrote one of those pages.
//
// The index and lazy loading belong to the emulation thread (the start-up
// scan runs before the guest does). The warm thread shares only the warm
// slots (compare-and-swap on their state; the handle is stored before the
// state says loaded) and the two warm counters.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "disc/crc32.h"
#include "overlay_loader_internal.h"
#include "platform/plat_thread.h"
#include "psx_code_guards.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_overlay.h"

// Keeps the lazy index and runs the two paths that use it. On a dispatch miss,
// try_load_region_impl works out a region, choose_shard walks first the bucket of the address and
// then the chain of its page, and lazy_is_loadable tests each entry against RAM before the winner
// goes to load_one_dll_impl. Ahead of time, the seed copies worthy cache entries into a job list
// that a low-priority thread works through, so it reads no cache entry itself. The paths meet in
// the warm slots: a real load cancels a queued slot or releases a mapped one. A rebuild must come
// before lookups, as it fills the chains they follow.
OverlayLazyIndex g_ovl_lazy;
// The pending count rises by one for each slot queued and falls by one for each finished job,
// whether or not its library was mapped. The loaded count rises when a slot reaches state 2 and
// does not fall when that handle is released.
long g_overlay_image_warm_loaded, g_overlay_image_warm_pending;

// Has the same value as SPAN_LOAD in overlay_loader.cpp, so loads from either module are recorded
// as one kind of span.
enum { SPAN_LOAD = 5 };

static constexpr uint32_t k_ram_limit = OVL_RAM_PAGES * 4096u;   // main RAM as the page tables see it
// Null until a thread is started and again after it is joined. A thread that has run to its end
// still counts here until overlay_image_warm_wait collects it.
static PlatThread* s_warm_thread;

//---- the index ------------------------------------------------------------------------------------------
static void lazy_tables_ensure(void)
{
    // man alone tells whether the index exists. That is enough because a failure of any of the
    // four allocations aborts below, so no caller sees man set with another table missing.
    if (g_ovl_lazy.man != nullptr) return;
    g_ovl_lazy.man = static_cast<OverlayLazyEntry*>(std::calloc(OVL_LAZY_CAP, sizeof(OverlayLazyEntry)));
    g_ovl_lazy.entry_head = static_cast<int32_t*>(std::calloc(OVL_LAZY_BUCKETS, sizeof(int32_t)));
    g_ovl_lazy.entry_tail = static_cast<int32_t*>(std::calloc(OVL_LAZY_BUCKETS, sizeof(int32_t)));
    g_ovl_lazy.links = static_cast<OverlayRangeLink*>(std::calloc(OVL_LAZY_LINK_CAP, sizeof(OverlayRangeLink)));
    if (!g_ovl_lazy.man || !g_ovl_lazy.entry_head || !g_ovl_lazy.entry_tail || !g_ovl_lazy.links) {
        std::fprintf(stderr, "vandrosel: cannot allocate the overlay lazy manifest index\n");
        std::abort();
    }
}

static void lazy_index_clear(void)
{
    lazy_tables_ensure();
    // One bit stands for each aligned word of the first 8 MB: 0x800000 / 4 words, 32 to a bitmap
    // element, which makes 65536 elements. The bitmap is allocated by
    // overlay_loader_tables_ensure, so that must have run first.
    std::memset(g_ovl.exact_entry_bitmap, 0, 0x800000u / 4 / 32 * sizeof(uint32_t));
    g_ovl_lazy.man_n = 0;
    g_ovl_lazy.overflow = 0;
    g_ovl_lazy.link_n = 0;
    // Every head and tail becomes -1 because 0 is a valid entry or link number; the zeros calloc
    // leaves would point each chain at entry 0.
    for (int i = 0; i < OVL_LAZY_BUCKETS; i++) g_ovl_lazy.entry_head[i] = g_ovl_lazy.entry_tail[i] = -1;
    for (int i = 0; i < OVL_CACHE_IDX_CAP; i++) g_ovl_lazy.bundle_head[i] = -1;
    for (int i = 0; i < OVL_RAM_PAGES; i++) g_ovl_lazy.page_head[i] = g_ovl_lazy.page_tail[i] = -1;
    g_ovl_lazy.nchecked = 0;
}

void lazy_index_reset_for_tests(void)
{
    // The thread is joined before the counters are zeroed. Otherwise its remaining decrements
    // would take the pending count below zero.
    overlay_image_warm_wait();
    lazy_index_clear();
    g_ovl_lazy.last_crc = 0;
    __atomic_store_n(&g_overlay_image_warm_loaded, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_overlay_image_warm_pending, 0, __ATOMIC_RELAXED);
}

static void mark_exact(uint32_t addr)
{
    // The mask covers bits 0-1 and 23-28, so the three segment bits are ignored. For 0x80010084 p
    // is 0x10084, and the bit set is bit 1 of element 0x201.
    if ((addr & 0x1F800003u) != 0) return;   // word-aligned main RAM only
    const uint32_t p = addr & 0x1FFFFFFFu;
    g_ovl.exact_entry_bitmap[p >> 7] |= 1u << ((p >> 2) & 31);
}

// A range as main RAM sees it: its physical start and the pages it touches.
static bool ram_range(const OverlayManifestEntry& m, int r, uint32_t* start, int* first_page, int* last_page)
{
    const uint32_t s = m.range_start[r] & 0x1FFFFFFFu;
    if (s >= k_ram_limit || m.range_len[r] == 0) return false;
    // The end is the last byte inside the range, computed in 64 bits so that a huge length cannot
    // wrap, then clipped to RAM. A range at 0x10FF0 of length 0x20 ends at 0x1100F and so touches
    // pages 0x10 and 0x11. The outputs are written only on success.
    uint64_t end = static_cast<uint64_t>(s) + m.range_len[r] - 1;
    if (end >= k_ram_limit) end = k_ram_limit - 1;
    *start = s;
    *first_page = static_cast<int>(s >> 12);
    *last_page = static_cast<int>(end >> 12);
    return true;
}

// Links a lazy entry once into every page its ranges touch; false when the links ran out.
static bool link_pages(int li)
{
    const OverlayManifestEntry& m = g_ovl_lazy.man[li].man;
    int seen[OVL_MAX_RANGES * 4], nseen = 0;   // pages linked so far (ranges are short; a long one is deduplicated by order)
    for (int r = 0; r < m.range_count; r++) {
        uint32_t s;
        int a, b;
        if (!ram_range(m, r, &s, &a, &b)) continue;
        // The range goes on watch before any verdict on this entry is cached with the generations
        // of its pages.
        overlay_watch_set_range(s, m.range_len[r]);
        for (int p = a; p <= b; p++) {
            // Pages within one range are distinct, so a repeat comes from another range of the
            // same entry that shares a page with it.
            bool dup = false;
            for (int k = 0; k < nseen && !dup; k++) dup = seen[k] == p;
            if (dup) continue;
            if (g_ovl_lazy.link_n >= OVL_LAZY_LINK_CAP) return false;
            if (nseen < static_cast<int>(sizeof seen / sizeof seen[0])) seen[nseen++] = p;
            const int l = g_ovl_lazy.link_n++;
            g_ovl_lazy.links[l] = OverlayRangeLink{li, -1};
            // Links are appended at the tail, so a page lists its entries in index order. The tail
            // array spares a walk of the chain for each append.
            if (g_ovl_lazy.page_tail[p] >= 0)
                g_ovl_lazy.links[g_ovl_lazy.page_tail[p]].next = l;
            else
                g_ovl_lazy.page_head[p] = l;
            g_ovl_lazy.page_tail[p] = l;
        }
    }
    return true;
}

void rebuild_lazy_manifest_index(void)
{
    // Must come first: the clear below writes to the exact-entry bitmap, which these tables
    // include.
    overlay_loader_tables_ensure();
    lazy_index_clear();
    for (int ci = 0; ci < g_ovl.cache_idx_count && !g_ovl_lazy.overflow; ci++) {
        OverlayCacheEntry& e = g_ovl.cache_idx[ci];
        // manifest_funcs will count all functions the manifest lists and indexed those entered
        // here. Where the two are equal the whole shard can be judged from the index, which
        // compete and the BIOS preload both demand.
        e.manifest_funcs = e.indexed = 0;
        e.manifest_ok = 0;
        char ranges[OVL_PATH_CAP + 16];
        if (!cache_sibling_path(e.path, ".ranges", ranges, sizeof ranges)) continue;
        OverlayManifestInfo info{};
        char why[OVL_MSG_CAP];
        OverlayManifestEntry* m = parse_manifest(ranges, &info, why, sizeof why);
        if (m == nullptr) {
            if (why[0] != '\0') loader_refuse(e.path, "%s -- left to the interpreter", why);
            continue;
        }
        // The segment is part of an entry's identity in lookups, so a manifest that disagrees with
        // the directory it lies in is left out whole.
        if (info.segment != e.segment) {
            loader_refuse(e.path, "manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                          ranges, info.segment, e.segment);
            std::free(m);
            continue;
        }
        e.manifest_ok = 1;
        e.manifest_funcs = info.count;
        for (int k = 0; k < info.count; k++) {
            // Such an entry still counts in manifest_funcs, so its shard does not pass for fully
            // indexed.
            if (!m[k].flag || m[k].range_count < 1) continue;
            mark_exact(m[k].addr);
            if (g_ovl_lazy.man_n >= OVL_LAZY_CAP) {
                // Overflow ends this loop and the outer one. Entries made so far stay usable; the
                // shards that follow are not indexed by this scan.
                g_ovl_lazy.overflow = 1;
                break;
            }
            const int li = g_ovl_lazy.man_n++;
            OverlayLazyEntry& le = g_ovl_lazy.man[li];
            le.cache_i = ci;
            le.man = m[k];
            le.val_gen = 0;
            le.verdict = OVL_LAZY_UNKNOWN;
            // Both chains grow at the head, so entries added later are met first. The bucket's
            // tail is set by its first entry alone and keeps naming the oldest one.
            le.next_in_shard = g_ovl_lazy.bundle_head[ci];
            g_ovl_lazy.bundle_head[ci] = li;
            const uint32_t b = ovl_lazy_bucket(m[k].addr & 0x1FFFFFFFu);
            le.next_in_bucket = g_ovl_lazy.entry_head[b];
            g_ovl_lazy.entry_head[b] = li;
            if (g_ovl_lazy.entry_tail[b] < 0) g_ovl_lazy.entry_tail[b] = li;
            e.indexed++;
            // When the links run out, the entry stays in its shard and bucket chains and can still
            // be found by its own address.
            if (!link_pages(li)) {
                g_ovl_lazy.overflow = 1;
                break;
            }
        }
        std::free(m);
    }
    // The clear also wiped the bits register_candidate had set. They are set again here from the
    // candidate table, so functions already loaded keep their bits even when their shard is no
    // longer in the cache index.
    for (int i = 0; i < g_ovl.cand_n; i++) {
        const OverlayCandidate& c = g_ovl.cand[i];
        if (c.native_fn != nullptr) mark_exact(c.segment | c.guest_addr);
    }
}

//---- loadability ----------------------------------------------------------------------------------------
static bool entry_contains(const OverlayManifestEntry& m, uint32_t phys)
{
    if ((m.addr & 0x1FFFFFFFu) == phys) return true;
    for (int r = 0; r < m.range_count; r++) {
        const uint32_t s = m.range_start[r] & 0x1FFFFFFFu;
        // Subtracting first keeps the test right for a range that ends near the top of 32 bits,
        // where start plus length could wrap.
        if (phys >= s && phys - s < m.range_len[r]) return true;
    }
    return false;
}

// The entry is well formed and its code still matches RAM.
static bool entry_matches_ram(OverlayLazyEntry& le)
{
    const OverlayManifestEntry& m = le.man;
    if (!man_structurally_valid(&m)) {
        le.verdict = OVL_LAZY_REFUSED;
        return false;
    }
    // Ranges that start beyond RAM add nothing to the sum. The sum stands for the state of all the
    // entry's pages at once.
    uint32_t sum = 0;
    for (int r = 0; r < m.range_count; r++) {
        uint32_t s;
        int a, b;
        if (ram_range(m, r, &s, &a, &b)) sum += overlay_watch_pagegen_sum(s, m.range_len[r]);
    }
    // A refusal is cached just as a match is, and lasts until the sum changes. UNKNOWN has to be
    // tested apart, since a fresh entry's val_gen of 0 could equal a real sum.
    if (le.verdict != OVL_LAZY_UNKNOWN && sum == le.val_gen) return le.verdict == OVL_LAZY_LOADABLE;
    le.val_gen = sum;
    // One CRC runs on through the ranges in manifest order and is inverted at the end, so the same
    // bytes split or ordered differently need not match. A range that is empty or leaves RAM stops
    // the loop and refuses the entry.
    uint32_t reg = 0xFFFFFFFFu, starts[OVL_MAX_RANGES];
    bool usable = m.range_count > 0;
    for (int r = 0; r < m.range_count && usable; r++) {
        const uint64_t s = m.range_start[r] & 0x1FFFFFFFu, n = m.range_len[r];
        starts[r] = static_cast<uint32_t>(s);
        usable = g_psx_ram != nullptr && n > 0 && s + n <= g_psx_ram_size;
        if (usable) reg = crc32_update(reg, g_psx_ram + s, n);
    }
    if (!usable) {
        g_ovl_lazy.last_crc = 0;
        le.verdict = OVL_LAZY_REFUSED;
        return false;
    }
    const uint32_t crc = ~reg;
    g_ovl_lazy.last_crc = crc;
    // A matching CRC is not enough: the delay slots belonging to the ranges must be covered by the
    // hash too.
    const bool ok = crc == m.crc && ranges_delay_slots_hashed(starts, m.range_len, m.range_count);
    le.verdict = ok ? OVL_LAZY_LOADABLE : OVL_LAZY_REFUSED;
    return ok;
}

int lazy_is_loadable(int li, uint32_t region, uint32_t segment, uint32_t phys, int region_required)
{
    // The cheap tests come first, since entry_matches_ram may have to hash all ranges. The segment
    // must be equal: an entry at 0x80010000 does not serve a call to 0xA0010000 though both name
    // the same RAM.
    if (li < 0 || li >= g_ovl_lazy.man_n) return 0;
    OverlayLazyEntry& le = g_ovl_lazy.man[li];
    if (le.cache_i < 0 || le.cache_i >= g_ovl.cache_idx_count) return 0;
    OverlayCacheEntry& e = g_ovl.cache_idx[le.cache_i];
    if (region_required && e.region != region) return 0;
    if (e.load_failed || e.suppressed || cache_entry_loaded(e)) return 0;
    if ((le.man.addr & 0xE0000000u) != segment || !entry_contains(le.man, phys & 0x1FFFFFFFu)) return 0;
    return entry_matches_ram(le) ? 1 : 0;
}

int lazy_bundle_matches(int cache_i)
{
    if (cache_i < 0 || cache_i >= g_ovl.cache_idx_count) return 0;
    int n = 0;
    // Stops at the first entry that fails. The count must also reach manifest_funcs, so a shard
    // with unindexed entries, or with none, does not match.
    for (int li = g_ovl_lazy.bundle_head[cache_i]; li >= 0; li = g_ovl_lazy.man[li].next_in_shard, n++)
        if (!entry_matches_ram(g_ovl_lazy.man[li])) return 0;
    return n > 0 && n == g_ovl.cache_idx[cache_i].manifest_funcs ? 1 : 0;
}

//---- lazy loading on a dispatch miss --------------------------------------------------------------------
static bool page_dirty(uint32_t page)
{
    return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31) & 1u) != 0;
}

uint32_t lazy_region_start(uint32_t phys)
{
    phys &= 0x1FFFFFFFu;
    uint32_t page = phys >> 12;
    if (phys >= k_ram_limit) return page << 12;
    // The walk down ends at page 0 for the first 64 KB, at page 16 below the region floor, and at
    // the floor's own page above it. With pages 0x10 and 0x11 dirty, 0x12345 yields 0x10000; with
    // 0x11 clean it yields 0x12000. The page of the address itself is not tested.
    const uint32_t floor = phys <= 0xFFFFu                   ? 0
                           : phys < g_overlay_region_floor ? 16
                                                           : g_overlay_region_floor >> 12;
    while (page > floor && page_dirty(page - 1)) page--;
    return page << 12;
}

static void note_checked(uint32_t region)
{
    // Holds each region once. When the list is full further regions are left out, which does not
    // affect the load itself.
    for (int i = 0; i < g_ovl_lazy.nchecked; i++)
        if (g_ovl_lazy.checked[i] == region) return;
    if (g_ovl_lazy.nchecked < OVL_CHECKED_CAP) g_ovl_lazy.checked[g_ovl_lazy.nchecked++] = region;
}

// Higher rank first, then the newer file, then the greater path.
static bool shard_better(int a, int b)
{
    // No current choice loses to anything. The path comparison at the end settles ties, so the
    // result does not depend on the order in which the cache was scanned.
    if (b < 0) return true;
    const OverlayCacheEntry &x = g_ovl.cache_idx[a], &y = g_ovl.cache_idx[b];
    if (x.compiler_rank != y.compiler_rank) return x.compiler_rank > y.compiler_rank;
    if (x.write_time != y.write_time) return x.write_time > y.write_time;
    return std::strcmp(x.path, y.path) > 0;
}

// The two can name the same shard, or either can be missing; choose_shard weighs them at the end.
struct LazyChoice {
    int t = -1, u = -1;   // cache entries: region match, whole-shard match
};

static void compete(LazyChoice& ch, int ci, uint32_t region)
{
    const OverlayCacheEntry& e = g_ovl.cache_idx[ci];
    if (e.region == region && shard_better(ci, ch.t)) ch.t = ci;
    // lazy_bundle_matches stands last because it may hash the whole shard; it runs just for a
    // shard that would win.
    if (e.manifest_funcs > 0 && e.manifest_funcs == e.indexed && (ch.u < 0 || shard_better(ci, ch.u)) &&
        lazy_bundle_matches(ci))
        ch.u = ci;
}

static int choose_shard(uint32_t segment, uint32_t phys, uint32_t region)
{
    LazyChoice ch;
    // Entries that start exactly at the address compete whatever region their shard names, though
    // one from another region can win only as a whole-shard match.
    for (int li = g_ovl_lazy.entry_head[ovl_lazy_bucket(phys)]; li >= 0; li = g_ovl_lazy.man[li].next_in_bucket) {
        if ((g_ovl_lazy.man[li].man.addr & 0x1FFFFFFFu) != phys) continue;
        if (lazy_is_loadable(li, region, segment, phys, 0)) compete(ch, g_ovl_lazy.man[li].cache_i, region);
    }
    // Second pass, for an address inside a function: entries whose ranges touch its page, from
    // this region only. Those starting at the address were judged above and are skipped.
    if (ch.t < 0 && phys < k_ram_limit) {
        for (int l = g_ovl_lazy.page_head[phys >> 12]; l >= 0; l = g_ovl_lazy.links[l].next) {
            const int li = g_ovl_lazy.links[l].cand;
            if ((g_ovl_lazy.man[li].man.addr & 0x1FFFFFFFu) == phys) continue;
            const int ci = g_ovl_lazy.man[li].cache_i;
            if (g_ovl.cache_idx[ci].region != region) continue;
            if (lazy_is_loadable(li, region, segment, phys, 1)) compete(ch, ci, region);
        }
    }
    // The whole-shard match wins unless the region match has a strictly higher rank. Ranks 1 for u
    // and 2 for t give t; 2 and 2 give u.
    if (ch.u >= 0 && !(ch.t >= 0 && g_ovl.cache_idx[ch.t].compiler_rank > g_ovl.cache_idx[ch.u].compiler_rank))
        return ch.u;
    return ch.t;
}

int try_load_region_impl(uint32_t segment, uint32_t phys)
{
    if (g_ovl.load_frozen || psx_netplay_is_resimulating() || g_ovl_lazy.man == nullptr) return 0;
    phys &= 0x1FFFFFFFu;
    const uint32_t region = lazy_region_start(phys);
    note_checked(region);
    // A refused shard is marked load_failed, so the next round picks another one. The bound ends
    // the loop even if a round makes no progress.
    for (int attempt = 0; attempt < g_ovl.cache_idx_count; attempt++) {
        const int ci = choose_shard(segment, phys, region);
        if (ci < 0) return 0;
        OverlayCacheEntry& e = g_ovl.cache_idx[ci];
        if (e.load_failed || e.suppressed || cache_entry_loaded(e) || e.manifest_funcs <= 0) continue;
        OverlayWarmSlot& w = g_ovl.image_warm[ci];
        int32_t queued = 1;
        // Turns a queued slot (1) into a cancelled one (3) so the warm thread skips it, or drops
        // what it is just mapping. A slot already mapped (2) stays as it is until warm_release, so
        // its mapping outlives the load.
        __atomic_compare_exchange_n(&w.state, &queued, 3, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        const uint64_t span = host_span_begin();
        const int got = load_one_dll_impl(e.path, nullptr);
        host_span_end(SPAN_LOAD, span, got);
        warm_release(w);
        // A duplicate pair (-1) is served by the bundle already registered.
        if (got != 0) return 1;
        e.load_failed = 1;
    }
    return 0;
}

//---- image warming --------------------------------------------------------------------------------------
struct WarmJob {
    int32_t cache_i;
    char path[OVL_PATH_CAP];
};
struct WarmList {
    int32_t count;
    WarmJob jobs[1];   // count of them
};

static uint64_t now_ms(void)
{
    using namespace std::chrono;
    // Must stay on the steady clock in milliseconds, as overlay_loader_init computes the start
    // time the warm thread compares with this value.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static bool warm_worthy(const OverlayCacheEntry& e)
{
    return e.region == 0x10000u && !e.suppressed && e.manifest_funcs >= 1 && e.manifest_funcs <= 8;
}

void overlay_image_warm_seed_boot_text(void)
{
    overlay_loader_tables_ensure();
    if (!g_ovl.image_warm_enabled || g_ovl.capacity_warm_dropped || g_ovl.cand_n >= OVL_CAND_CAP) return;
    int n = 0;
    for (int i = 0; i < g_ovl.cache_idx_count; i++) n += warm_worthy(g_ovl.cache_idx[i]) ? 1 : 0;
    if (n == 0) return;
    // Joins the previous thread, since one handle is kept. The join does not cancel anything: it
    // can last through that thread's start-up wait and all its jobs.
    overlay_image_warm_wait();
    // WarmList already holds one job, so n - 1 more are added: three worthy shards need room for
    // two extra. n is an upper bound, as slots that are not idle are passed over below.
    auto* list = static_cast<WarmList*>(std::calloc(1, sizeof(WarmList) + sizeof(WarmJob) * (n - 1)));
    if (list == nullptr) return;
    for (int i = 0; i < g_ovl.cache_idx_count; i++) {
        if (!warm_worthy(g_ovl.cache_idx[i])) continue;
        // Slot states: 0 idle, 1 queued, 2 mapped, 3 cancelled, -1 refused by the warm thread.
        // Only an idle slot is queued, so a refused one is not tried again.
        int32_t idle = 0;
        if (!__atomic_compare_exchange_n(&g_ovl.image_warm[i].state, &idle, 1, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_ACQUIRE))
            continue;
        WarmJob& j = list->jobs[list->count++];
        j.cache_i = i;
        std::snprintf(j.path, sizeof j.path, "%s", g_ovl.cache_idx[i].path);
        // Counted before the thread exists, so its decrements cannot come first.
        __atomic_add_fetch(&g_overlay_image_warm_pending, 1, __ATOMIC_RELAXED);
    }
    if (list->count == 0) {
        std::free(list);
        return;
    }
    const int32_t queued = list->count;
    // On success the list belongs to the thread, which frees it. On failure it is still owned
    // here: the slots go back from queued to idle, the pending count is taken back, and the list
    // is freed.
    s_warm_thread = plat_thread_create("ovl-warm", overlay_image_warm_main, list);
    if (s_warm_thread == nullptr) {
        for (int k = 0; k < queued; k++) {
            int32_t q = 1;
            __atomic_compare_exchange_n(&g_ovl.image_warm[list->jobs[k].cache_i].state, &q, 0, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        }
        __atomic_sub_fetch(&g_overlay_image_warm_pending, queued, __ATOMIC_RELAXED);
        std::free(list);
    }
}

void overlay_image_warm_wait(void)
{
    if (s_warm_thread == nullptr) return;
    plat_thread_join(s_warm_thread);
    s_warm_thread = nullptr;
}

// The library of one queued shard mapped, unless its slot was cancelled meanwhile.
static void warm_one(const WarmJob& j)
{
    OverlayWarmSlot& w = g_ovl.image_warm[j.cache_i];
    if (__atomic_load_n(&w.state, __ATOMIC_ACQUIRE) != 1) return;
    // The checks and the marked load of a real one; a refusal is the real
    // load's to report (it checks again), one that removed a shard which
    // crashed the last start is named here.
    char why[OVL_PATH_CAP + 512];
    PlatLibrary* lib = nullptr;
    overlay_shard_open(j.path, &lib, nullptr, nullptr, why, sizeof why);
    int32_t queued = 1;
    if (lib != nullptr) {
        // The handle is published before the state, so whoever sees state 2 also finds the handle.
        // If the slot was cancelled during the open, warm_release saw 3 and left the handle alone,
        // which makes this thread the one to close it.
        __atomic_store_n(&w.lib, lib, __ATOMIC_RELEASE);
        if (__atomic_compare_exchange_n(&w.state, &queued, 2, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            __atomic_add_fetch(&g_overlay_image_warm_loaded, 1, __ATOMIC_RELAXED);
        } else {   // cancelled: the real load needs none of it
            __atomic_store_n(&w.lib, static_cast<PlatLibrary*>(nullptr), __ATOMIC_RELEASE);
            psx_overlay_posix_library_close(lib);
            __atomic_store_n(&w.state, 0, __ATOMIC_RELEASE);
        }
    } else if (!__atomic_compare_exchange_n(&w.state, &queued, -1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&w.state, 0, __ATOMIC_RELEASE);
    }
}

void overlay_image_warm_main(void* arg)
{
    auto* list = static_cast<WarmList*>(arg);
    plat_thread_lower_priority();
    // Short naps, so that a start-up time moved earlier is noticed.
    for (;;) {
        // Read again after each nap of at most 50 ms: with 5000 ms left it sleeps 50, with 30 left
        // it sleeps 30.
        const uint64_t not_before = __atomic_load_n(&g_ovl.image_warm_not_before_ms, __ATOMIC_RELAXED);
        const uint64_t now = now_ms();
        if (now >= not_before) break;
        const uint64_t nap = not_before - now < 50 ? not_before - now : 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(nap));
    }
    for (int k = 0; k < list->count; k++) {
        warm_one(list->jobs[k]);
        __atomic_sub_fetch(&g_overlay_image_warm_pending, 1, __ATOMIC_RELAXED);
    }
    std::free(list);
}

int overlay_lazy_entry_at(uint32_t address)
{
    // Answers from addresses alone: neither a match with RAM nor whether the shard is loaded,
    // failed or suppressed is considered. The full address must be equal, segment included.
    if (g_ovl_lazy.man == nullptr) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu, seg = address & 0xE0000000u;
    for (int li = g_ovl_lazy.entry_head[ovl_lazy_bucket(phys)]; li >= 0; li = g_ovl_lazy.man[li].next_in_bucket) {
        const uint32_t a = g_ovl_lazy.man[li].man.addr;
        if ((a & 0x1FFFFFFFu) == phys && (a & 0xE0000000u) == seg) return 1;
    }
    return 0;
}
