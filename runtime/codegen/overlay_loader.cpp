// overlay_loader.cpp - turns the shard cache into native code the
// dispatcher can run: start-up, the callbacks table every shard and BIOS
// module receives, loading one shard with its manifest (the checks in the
// order that decides which message a refused shard leaves), the candidate
// table with its address, exact-entry and page indexes, loaded pairs,
// capacity shortfall, the BIOS-resident preload, publication across threads,
// rescans and the resync after a RAM restore.
//
// A shard is registered whole or not at all; a refused shard leaves its
// region to the interpreter, is named once on standard error and is not
// deleted (but for one the last start crashed loading, which its file's
// checks remove: overlay_shard_file.cpp). Candidates are never removed.
// Tables are fixed-size and allocated on the first init.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "disc/data_shards.h"
#include "overlay_loader_internal.h"
#include "psx_code_guards.h"
#include "psx_codegen_identity.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_insn.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"
#include "psx_pgxp.h"
#include "psx_scheduler.h"
#include "psx_timing.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"

// Owns the loader's state and brings shards in by three routes: the preload of BIOS-resident
// shards, a lazy miss, and a publication committed after another thread may have prepared it. All
// of them end in load_one_dll_impl, which runs load_steps and records the path, timing and owner
// slot. load_steps passes each accepted function to register_candidate, which checks it against
// RAM and enters it in the address chains, the bitmap and the page lists. Init must come first,
// since publication and rescans do nothing until it sets active. Freezing loads holds back misses,
// commits and rescans alike.
OverlayLoaderState g_ovl;
// Filled in place and handed to shards by address, so it must keep that address for the life of
// the process.
OverlayRuntimeCallbacks s_callbacks;

// Span kinds of this module.
enum { SPAN_COMMIT = 3, SPAN_RESCAN = 4, SPAN_LOAD = 5, SPAN_PREPARE = 11 };

// Keeps just the latest message, cut to the size of last_msg. load_steps reads it back straight
// after writing it, so no other log call may come between.
void loader_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_ovl.last_msg, sizeof g_ovl.last_msg, fmt, ap);
    va_end(ap);
}

const char* overlay_loader_last_msg(void) { return g_ovl.last_msg; }

static uint64_t now_us(void)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Off when the variable is unset, empty or starts with 0, so "01" is off as well while "no" is on.
static bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

//---- tables ---------------------------------------------------------------------------------------------
template <typename T> static T* table(size_t n) { return static_cast<T*>(std::calloc(n, sizeof(T))); }

// Called from each entry point that may run before init. The start values below are those for
// which calloc's zero would be wrong: 0 is a valid candidate number, and both generations leave 0
// out.
void overlay_loader_tables_ensure(void)
{
    if (g_ovl.tables_ready) return;
    g_ovl.cache_idx = table<OverlayCacheEntry>(OVL_CACHE_IDX_CAP);
    g_ovl.cand = table<OverlayCandidate>(OVL_CAND_CAP);
    g_ovl.idx = table<OverlayIdxSlot>(OVL_IDX_SLOTS);
    g_ovl.exact_entry_bitmap = table<uint32_t>(0x800000u / 4 / 32);
    g_ovl.range_links = table<OverlayRangeLink>(OVL_RANGE_LINK_CAP);
    g_ovl.loaded_paths = static_cast<char(*)[OVL_PATH_CAP]>(std::calloc(OVL_MAX_LOADED_DLLS, OVL_PATH_CAP));
    g_ovl.loaded_pairs = table<OverlayLoadedPair>(OVL_PAIR_CAP);
    g_ovl.image_warm = table<OverlayWarmSlot>(OVL_CACHE_IDX_CAP);
    if (!g_ovl.cache_idx || !g_ovl.cand || !g_ovl.idx || !g_ovl.exact_entry_bitmap || !g_ovl.range_links ||
        !g_ovl.loaded_paths || !g_ovl.loaded_pairs || !g_ovl.image_warm) {
        std::fprintf(stderr, "vandrosel: cannot allocate the overlay loader's tables\n");
        std::abort();
    }
    g_ovl.tables_ready = true;
    g_ovl.native_top_cand = -1;
    g_ovl.native_exec = 1;
    g_ovl.lazy_loader_gen = 1;
    g_ovl.range_candidate_generation = 1;
    overlay_loader_callbacks();   // a shard is never handed an empty table
}

// The links themselves need no clearing: none is reachable once the heads are -1, and page_link
// writes a link whole before it is chained.
static void range_index_clear(void)
{
    for (int i = 0; i < OVL_RAM_PAGES; i++) g_ovl.range_page_head[i] = g_ovl.range_page_tail[i] = -1;
    g_ovl.range_link_n = 0;
    g_ovl.range_index_overflow = 0;
}

void overlay_loader_reset_for_tests(void)
{
    overlay_loader_tables_ensure();
    psx_overlay_posix_in_use_reset_for_tests();
    // The copied manifests are freed before the pair table is zeroed, as the table holds the only
    // pointers to them.
    for (int i = 0; i < g_ovl.loaded_pair_n; i++) std::free(g_ovl.loaded_pairs[i].entries);
    std::memset(g_ovl.cache_idx, 0, OVL_CACHE_IDX_CAP * sizeof(OverlayCacheEntry));
    std::memset(g_ovl.idx, 0, OVL_IDX_SLOTS * sizeof(OverlayIdxSlot));
    std::memset(g_ovl.exact_entry_bitmap, 0, 0x800000u / 4 / 32 * sizeof(uint32_t));
    std::memset(g_ovl.loaded_pairs, 0, OVL_PAIR_CAP * sizeof(OverlayLoadedPair));
    std::memset(g_ovl.image_warm, 0, OVL_CACHE_IDX_CAP * sizeof(OverlayWarmSlot));
    g_ovl.active = 0;
    g_ovl.cache_dir[0] = g_ovl.game_id[0] = g_ovl.cache_root_canon[0] = g_ovl.last_msg[0] = '\0';
    g_ovl.config_hash = 0;
    g_ovl.cache_root_canon_ok = 0;
    g_ovl.load_frozen = 0;
    // The candidate records may keep old contents, because register_candidate resets a record
    // before it fills it.
    g_ovl.cache_idx_count = g_ovl.cand_n = g_ovl.nloaded_paths = g_ovl.ndlls = g_ovl.loaded_pair_n = 0;
    range_index_clear();
    g_ovl.range_candidate_generation = 1;
    std::memset(g_ovl.dll_flush, 0, sizeof g_ovl.dll_flush);
    std::memset(g_ovl.dll_lib, 0, sizeof g_ovl.dll_lib);
    std::memset(g_ovl.dll_first_run, 0, sizeof g_ovl.dll_first_run);
    psx_native_trials_reset_for_tests();
    g_ovl.capacity_warm_dropped = 0;
    g_ovl.lazy_loader_gen = 1;
    g_ovl.cand_overflow = g_ovl.pair_aliases = 0;
    g_ovl.no_manifest = 0;
    g_ovl.valid_count = 0;
    g_ovl.load_last_us = g_ovl.load_max_us = g_ovl.load_total_us = 0;
    g_ovl.loads = 0;
    g_ovl.native_block_count = 0;
    g_ovl.native_exec = 1;
    g_ovl.diff_mode = 0;
    g_ovl.diff_addr = 0;
    g_ovl.native_top_cand = -1;
    lazy_index_reset_for_tests();
    overlay_refusals_reset_for_tests();
    overlay_diag_reset_for_tests();
    overlay_dispatch_reset_for_tests();
}

// Sets how full the table counts as, without filling any record, so that a shortfall can be tested
// cheaply. With two slots left, a shard of three functions is refused.
void overlay_loader_test_preset_candidates(int32_t count)
{
    overlay_loader_tables_ensure();
    g_ovl.cand_n = count < 0 ? 0 : count > OVL_CAND_CAP ? OVL_CAND_CAP : count;
}

//---- the callbacks table --------------------------------------------------------------------------------
static const OverlayPgxpHooks k_pgxp_hooks = {
    reinterpret_cast<PsxShardFn>(&psx_pgxp_load),   reinterpret_cast<PsxShardFn>(&psx_pgxp_store),
    reinterpret_cast<PsxShardFn>(&psx_pgxp_alu),    reinterpret_cast<PsxShardFn>(&psx_pgxp_muldiv),
    reinterpret_cast<PsxShardFn>(&psx_pgxp_cop2),
};

// The functions have different signatures and share one pointer type in the table. A caller has to
// cast each back to its real type before calling it.
#define FN(f) reinterpret_cast<PsxShardFn>(&(f))

const OverlayRuntimeCallbacks* overlay_loader_callbacks(void)
{
    OverlayRuntimeCallbacks& t = s_callbacks;
    // Cleared first, so a field without an assignment below is null rather than left from an
    // earlier fill.
    t = OverlayRuntimeCallbacks{};
    t.dispatch_call_probed = &overlay_dispatch_call_probed;
    t.ci = &overlay_ci_wrapper;
    t.ci_at = &overlay_ci_at_wrapper;
    t.cpu_charge = &overlay_cpu_charge;
    t.gte_execute = FN(gte_execute);
    t.syscall = FN(psx_syscall);
    t.unknown_dispatch = FN(psx_unknown_dispatch);
    t.restore_state_escape = FN(psx_restore_state_escape);
    // These three are addresses of runtime variables, not functions: a shard reads the live value
    // through them.
    t.call_bail = &g_psx_call_bail;
    t.bail_first = &g_psx_bail_first;
    t.bail_resolved = &g_psx_bail_resolved;
    t.ws_backdrop_x = FN(psx_ws_backdrop_x);
    t.ws_x_margin = FN(psx_ws_x_margin);
    t.ws_sprite_tag = FN(psx_ws_sprite_tag);
    t.ws_backdrop_value = FN(psx_ws_backdrop_value);
    t.native_bad_entry = &psx_native_bad_entry;
    t.cyc_load_word_slow = FN(psx_cyc_load_word_slow);
    t.cyc_load_half_slow = FN(psx_cyc_load_half_slow);
    t.cyc_load_byte = FN(psx_cyc_load_byte_slow);
    t.cyc_lwc2_read = FN(psx_cyc_lwc2_read);
    t.icache_fetch_fn = FN(psx_icache_fetch_fn);
    t.muldiv_set = FN(psx_muldiv_set);
    t.muldiv_stall = FN(psx_muldiv_stall);
    t.mult_latency_s = FN(psx_mult_latency_s);
    t.mult_latency_u = FN(psx_mult_latency_u);
    t.gte_stall = FN(psx_gte_stall);
    t.gte_read = FN(psx_gte_read);
    t.slice_block_impl = FN(psx_slice_block_impl);
    t.gte_read_data = FN(gte_read_data);
    t.gte_read_ctrl = FN(gte_read_ctrl);
    t.gte_write_data = FN(gte_write_data);
    t.gte_write_ctrl = FN(gte_write_ctrl);
    t.rfe_mark_escape = FN(psx_rfe_mark_escape);
    t.ws_player_x_bound = FN(psx_ws_player_x_bound);
    t.gte_precision_store_word = FN(gte_precision_store_word);
    t.ws_depth_bound = FN(psx_ws_depth_bound);
    t.ws_plane_nx = FN(psx_ws_plane_nx);
    t.ws_xclip_bound = FN(psx_ws_xclip_bound);
    t.ws_cull_keep_result = FN(psx_ws_cull_keep_result);
    t.ws_aspect_cone_result = FN(psx_ws_aspect_cone_result);
    t.ws_angle_widen = FN(psx_ws_angle_widen);
    t.game_text_native_ok = FN(psx_game_text_native_ok);
    t.pgxp = &k_pgxp_hooks;
    t.ws_screen_x_bound = FN(psx_ws_screen_x_bound);
    t.mod_function_entry = FN(psx_mod_function_entry);
    t.debug_last_store_pc = &g_debug_last_store_pc;
    t.ws_masked_reject = FN(psx_ws_masked_reject);
    t.ws_nclip_branch = FN(psx_ws_nclip_branch);
    t.ws_cull_scale = FN(psx_ws_cull_scale);
    t.gte_nclip_exact_sign = FN(gte_nclip_exact_sign);
    t.mod_instruction = FN(psx_mod_instruction);
    t.mod_memory_address = FN(psx_mod_memory_address);
    t.mod_immediate_select = FN(psx_mod_immediate_select);
    return &s_callbacks;
}
#undef FN

uint32_t overlay_loader_codegen_hash(void) { return PSX_OVERLAY_CODEGEN_HASH; }

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}

//---- loaded paths and pairs -----------------------------------------------------------------------------
int overlay_loader_path_loaded(const char* path)
{
    for (int i = 0; i < g_ovl.nloaded_paths; i++)
        if (cache_path_equal(g_ovl.loaded_paths[i], path)) return 1;
    return 0;
}

// Whether a cache entry's path is loaded, answered from its stamp while
// the number of loaded paths has not changed.
bool cache_entry_loaded(OverlayCacheEntry& e)
{
    // The count can stand for the whole list because paths are only ever appended. Fresh entries
    // are right from the start: stamp 0 matches a count of 0, and loaded is 0.
    if (e.loaded_stamp != g_ovl.nloaded_paths) {
        e.loaded = overlay_loader_path_loaded(e.path);
        e.loaded_stamp = g_ovl.nloaded_paths;
    }
    return e.loaded != 0;
}

// An equal pair id is not trusted alone: rank, provenance, count and then each entry in manifest
// order must agree. Range starts are compared as physical addresses, entry addresses with their
// segment. Returns the pair's index, or -1.
int loaded_pair_find(int rank, int provenance, uint64_t pair_id, const OverlayManifestEntry* entries, int count)
{
    for (int i = 0; i < g_ovl.loaded_pair_n; i++) {
        const OverlayLoadedPair& p = g_ovl.loaded_pairs[i];
        if (p.rank != rank || p.provenance != provenance || p.pair_id != pair_id || p.count != count) continue;
        bool same = true;
        for (int k = 0; k < count && same; k++) {
            const OverlayManifestEntry &a = p.entries[k], &b = entries[k];
            same = a.addr == b.addr && a.crc == b.crc && a.flag == b.flag && a.range_count == b.range_count;
            for (int r = 0; same && r < a.range_count; r++)
                same = (a.range_start[r] & 0x1FFFFFFFu) == (b.range_start[r] & 0x1FFFFFFFu) &&
                       a.range_len[r] == b.range_len[r];
        }
        if (same) return i;
    }
    return -1;
}

// Called after a load, a rescan and an explicit clear, the moments at which an address that missed
// before might now be served.
static void lazy_gen_advance(void)
{
    if (++g_ovl.lazy_loader_gen == 0) g_ovl.lazy_loader_gen = 1;   // the miss cache holds no generation 0
}

//---- capacity -------------------------------------------------------------------------------------------
void warm_release(OverlayWarmSlot& w)
{
    int32_t queued = 1;
    // A queued job is cancelled and the warm thread cleans up after it. In state 2 the handle is
    // taken out before the slot turns idle, so an idle slot holds no library. The remaining states
    // have nothing to release here.
    if (__atomic_compare_exchange_n(&w.state, &queued, 3, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
    if (__atomic_load_n(&w.state, __ATOMIC_ACQUIRE) != 2) return;
    PlatLibrary* lib = __atomic_exchange_n(&w.lib, static_cast<PlatLibrary*>(nullptr), __ATOMIC_ACQ_REL);
    __atomic_exchange_n(&w.state, 0, __ATOMIC_ACQ_REL);
    psx_overlay_posix_library_close(lib);
}

int cache_entry_suppress_for_shortfall(int entry, int needed)
{
    // Returns 1 if the shard is or becomes suppressed. The early return for a suppressed one keeps
    // it from being counted and reported again.
    if (entry < 0 || entry >= g_ovl.cache_idx_count || needed <= 0) return 0;
    OverlayCacheEntry& e = g_ovl.cache_idx[entry];
    if (e.suppressed) return 1;
    const int free_slots = OVL_CAND_CAP - g_ovl.cand_n;
    // With 3 slots free and 5 needed the shard is suppressed whole, and cand_overflow grows by 5,
    // not by the 2 that are lacking.
    if (free_slots >= needed) return 0;
    // The first time the table is found full no shard can be registered any more, so all warm
    // slots are released and seeding stops for good. Otherwise just this shard's slot is let go.
    if (free_slots <= 0 && !g_ovl.capacity_warm_dropped) {
        for (int i = 0; i < g_ovl.cache_idx_count; i++) warm_release(g_ovl.image_warm[i]);
        g_ovl.capacity_warm_dropped = 1;
    } else {
        warm_release(g_ovl.image_warm[entry]);
    }
    g_ovl.cand_overflow += static_cast<uint64_t>(needed);
    e.suppressed = 1;
    loader_refuse(e.path, "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
                  "remain); native coverage is falling back to the interpreter",
                  OVL_CAND_CAP, e.path, needed, free_slots);
    return 1;
}

//---- candidates -----------------------------------------------------------------------------------------
static uint32_t crc_over_ranges(const OverlayCandidate& c, bool* outside)
{
    // Hashes in the same way as entry_matches_ram in the lazy index, so both judge a manifest's
    // CRC alike. One range reaching past RAM gives up on the whole sum.
    uint32_t reg = 0xFFFFFFFFu;
    *outside = false;
    for (int i = 0; i < c.range_count; i++) {
        const uint64_t s = c.range_start[i], n = c.range_len[i];
        if (g_psx_ram == nullptr || s + n > g_psx_ram_size) {
            *outside = true;
            return 0;
        }
        reg = crc32_update(reg, g_psx_ram + s, n);
    }
    return ~reg;
}

static void idx_insert(int ci)
{
    OverlayCandidate& c = g_ovl.cand[ci];
    // Open addressing by physical address: a slot whose addr is 0 is free, one with another
    // address is passed over, and the probe wraps at the end of the table.
    uint32_t slot = (c.guest_addr * 0x9E3779B1u) % OVL_IDX_SLOTS;
    for (int probe = 0; probe < OVL_IDX_SLOTS; probe++, slot = (slot + 1) % OVL_IDX_SLOTS) {
        OverlayIdxSlot& s = g_ovl.idx[slot];
        if (s.addr != 0 && s.addr != c.guest_addr) continue;
        if (s.addr == 0) {
            s.addr = c.guest_addr;
            s.first = -1;
        }
        // A chain runs from high rank to low, and a newcomer goes ahead of candidates of its own
        // rank, so the latest loaded of the best rank comes first.
        if (s.first < 0 || c.compiler_rank >= g_ovl.cand[s.first].compiler_rank) {
            c.next_same_addr = s.first;
            s.first = ci;
            return;
        }
        // A chain of ranks 2, 2, 1, 0 that receives a 1 becomes 2, 2, new 1, 1, 0.
        int prev = s.first;   // after the last candidate of higher rank
        while (g_ovl.cand[prev].next_same_addr >= 0 &&
               g_ovl.cand[g_ovl.cand[prev].next_same_addr].compiler_rank > c.compiler_rank)
            prev = g_ovl.cand[prev].next_same_addr;
        c.next_same_addr = g_ovl.cand[prev].next_same_addr;
        g_ovl.cand[prev].next_same_addr = ci;
        return;
    }
}

static void page_link(int ci, int page)
{
    // Once the links run out the flag stays set and registration links no further pages;
    // candidates remain reachable through the address index.
    if (g_ovl.range_link_n >= OVL_RANGE_LINK_CAP) {
        g_ovl.range_index_overflow = 1;
        return;
    }
    const int l = g_ovl.range_link_n++;
    g_ovl.range_links[l] = OverlayRangeLink{ci, -1};
    if (g_ovl.range_page_tail[page] >= 0)
        g_ovl.range_links[g_ovl.range_page_tail[page]].next = l;
    else
        g_ovl.range_page_head[page] = l;
    g_ovl.range_page_tail[page] = l;
}

static void register_candidate(const OverlayManifestEntry& e, uint32_t value, OverlayNativeFn fn, int rank)
{
    // The caller has made sure there is a free slot and that the manifest entry is well formed.
    const int ci = g_ovl.cand_n++;
    OverlayCandidate& c = g_ovl.cand[ci];
    c = OverlayCandidate{};
    c.guest_addr = value & 0x1FFFFFFFu;
    c.segment = e.addr & 0xE0000000u;
    c.native_fn = fn;
    // ndlls is still the number of the shard being loaded; load_one_dll_impl advances it after the
    // whole shard is in. All candidates of one shard therefore share one owner slot.
    c.dll_index = static_cast<uint32_t>(g_ovl.ndlls);
    c.compiler_rank = static_cast<uint8_t>(rank);
    c.range_count = e.range_count;
    c.code_crc = e.crc;
    c.next_same_addr = -1;
    for (int i = 0; i < e.range_count; i++) {
        c.range_start[i] = e.range_start[i] & 0x1FFFFFFFu;
        c.range_len[i] = e.range_len[i];
    }
    // The ranges are put on watch and their generations summed before the CRC is taken, so val_gen
    // belongs to the bytes about to be hashed.
    uint32_t gen = 0;
    for (int i = 0; i < c.range_count; i++)
        if (c.range_start[i] < 0x800000u && static_cast<uint64_t>(c.range_start[i]) + c.range_len[i] <= g_psx_ram_size) {
            overlay_watch_set_range(c.range_start[i], c.range_len[i]);
            gen += overlay_watch_pagegen_sum(c.range_start[i], c.range_len[i]);
        }
    c.val_gen = gen;
    bool outside = false;
    const uint32_t crc = crc_over_ranges(c, &outside);
    // A mismatch does not reject the candidate: it is registered as stale, as its code may not be
    // in RAM at this moment.
    c.state = !outside && crc == c.code_crc && ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count)
                  ? OVL_CAND_VALID
                  : OVL_CAND_STALE;
    if (c.state == OVL_CAND_VALID) g_ovl.valid_count++;
    idx_insert(ci);
    if ((value & 0x1F800003u) == 0) g_ovl.exact_entry_bitmap[c.guest_addr >> 7] |= 1u << ((c.guest_addr >> 2) & 31);
    // Ranges of one candidate can share a page; the flags keep it from being listed there twice.
    bool linked[OVL_RAM_PAGES / 8 * 8] = {};
    for (int i = 0; i < c.range_count && !g_ovl.range_index_overflow; i++) {
        if (c.range_start[i] >= 0x800000u) continue;
        int a = static_cast<int>(c.range_start[i] >> 12);
        int b = static_cast<int>((static_cast<uint64_t>(c.range_start[i]) + c.range_len[i] - 1) >> 12);
        // A range that runs past the last tracked page is linked up to that page.
        if (b > OVL_RAM_PAGES - 1) b = OVL_RAM_PAGES - 1;
        for (int p = a; p <= b && !g_ovl.range_index_overflow; p++)
            if (!linked[p]) {
                linked[p] = true;
                page_link(ci, p);
            }
    }
    // Skips 0 when it wraps, as tables_ensure also starts it at 1.
    if (++g_ovl.range_candidate_generation == 0) g_ovl.range_candidate_generation = 1;
}

//---- loading one shard ----------------------------------------------------------------------------------
struct ExportList {
    std::vector<std::string> names;
};

// Copies the name into a string, so the list does not depend on the library's own memory.
static void collect_export(const char* name, void* user) { static_cast<ExportList*>(user)->names.emplace_back(name); }

// Eight digits fill 32 bits exactly, and more would push the first ones out. The output is
// untouched when a character is not a hex digit.
static bool hex_value(const char* s, int n, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// What load_steps works on, so that its caller can clean up after any return: lib passes to refuse
// or stays loaded, m is freed by load_one_dll_impl, and registered decides whether an owner slot
// is used up.
struct LoadCtx {
    const char* path;
    PlatLibrary* lib;
    int rank;
    int cache_i;
    OverlayManifestEntry* m;
    OverlayManifestInfo info;
    int registered;
    uint64_t dropped;
};

// The common way out for a shard that is not kept. It may run before a library was opened, and it
// clears lib so the closed handle cannot be used again. The reason must have been reported
// already.
static int refuse(LoadCtx& c)
{
    psx_overlay_posix_library_close(c.lib);
    c.lib = nullptr;
    return 0;
}

// Gives null for an export the library lacks, which the callers test before calling it.
template <typename T> static T sym(PlatLibrary* lib, const char* name)
{
    return reinterpret_cast<T>(psx_overlay_posix_library_symbol(lib, name));
}

// Returns the number of candidates registered, 0 for a refusal, or -1 for a pair that is loaded
// already. Everything that can fail is tested before init runs, because candidates cannot be taken
// back once they are registered.
static int load_steps(LoadCtx& c)
{
    const char* path = c.path;
    char ranges[OVL_PATH_CAP + 16];
    char why[OVL_PATH_CAP + 512] = "";
    if (cache_sibling_path(path, ".ranges", ranges, sizeof ranges))
        c.m = parse_manifest(ranges, &c.info, why, sizeof why);
    if (c.m == nullptr || c.info.count <= 0) {
        if (why[0] != '\0')
            loader_refuse(path, "%s -- DLL left to interpreter", why);
        else
            loader_refuse(path, "no/empty manifest %s — DLL left to interpreter", path);
        return refuse(c);
    }
    // Compared before the library is opened, so a manifest in the wrong directory costs no load.
    const uint32_t folder_seg = cache_seg_from_path(path);
    if (c.info.segment != folder_seg) {
        loader_refuse(path, "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                      ranges, c.info.segment, folder_seg);
        return refuse(c);
    }
    const int n = c.info.count;
    // A pair without an id, or with provenance -1, is not matched against loaded ones and is
    // registered in its own right.
    const bool pair_reuse = c.info.has_pair && c.info.provenance != -1;
    const bool dup_known = pair_reuse && loaded_pair_find(c.rank, c.info.provenance, c.info.pair_id, c.m, n) >= 0;
    // A known duplicate needs no free slots, so a full table must not suppress it.
    if (!dup_known && c.cache_i >= 0) {
        int needed = n;
        // With the table full any positive number is a shortfall. The index's count is preferred
        // for the report, and 1 is the last resort because a need of 0 would count as no
        // shortfall. A shard already suppressed leaves without a second message.
        if (g_ovl.cand_n >= OVL_CAND_CAP) {
            const OverlayCacheEntry& e = g_ovl.cache_idx[c.cache_i];
            if (e.suppressed) return refuse(c);
            needed = e.indexed > 0 ? e.indexed : e.manifest_funcs > 0 ? e.manifest_funcs : 1;
        }
        if (cache_entry_suppress_for_shortfall(c.cache_i, needed)) return refuse(c);
    }

    // Nothing of a library runs before its file has been checked and its ABI
    // tag and symbol table read from it (overlay_shard_file.cpp); a library a
    // publication hands in was loaded by those checks, which run again here
    // for the exports the walk below takes.
    if (!psx_overlay_posix_mark_in_use(path)) {
        loader_refuse(path, "shard %s is being removed from the cache -- left to the interpreter", path);
        return refuse(c);
    }
    ExportList exports;
    const bool handed = c.lib != nullptr;
    if (!overlay_shard_open(path, handed ? nullptr : &c.lib, collect_export, &exports, why, sizeof why)) {
        loader_refuse(path, "%s", why);
        return refuse(c);
    }
    const auto abi = sym<OverlayAbiFn>(c.lib, OVERLAY_EXPORT_ABI);
    // A missing export reads as 0 and falls into the same mismatch report.
    const uint32_t abi_value = abi != nullptr ? abi() : 0;
    if (abi_value != PSX_OVERLAY_SHARD_ABI) {
        loader_refuse(path, "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion",
                      path, abi_value, PSX_OVERLAY_SHARD_ABI);
        return refuse(c);
    }
    const auto pair_fn = sym<OverlayPairIdFn>(c.lib, OVERLAY_EXPORT_PAIR_ID);
    // Library and manifest must both carry a pair id or both lack one, and the ids must be equal.
    // This catches a new library beside an old manifest, or the reverse.
    if ((pair_fn != nullptr) != (c.info.has_pair != 0) || (pair_fn != nullptr && pair_fn() != c.info.pair_id)) {
        loader_refuse(path, "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
                      "progress)", path);
        return refuse(c);
    }
    const auto init = sym<OverlayInitFn>(c.lib, OVERLAY_EXPORT_INIT);
    if (init == nullptr) {
        loader_refuse(path, "no overlay_init in %s", path);
        return refuse(c);
    }
    // Every manifest function must be exported, including those the loop below may skip. Checking
    // them all before init keeps a shard from being registered in part.
    for (int i = 0; i < n; i++) {
        char name[32];
        std::snprintf(name, sizeof name, PSX_OVERLAY_FUNC_EXPORT_FMT, c.m[i].addr);
        if (psx_overlay_posix_library_symbol(c.lib, name) == nullptr) {
            loader_refuse(path, "manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
            return refuse(c);
        }
    }
    const auto flush = sym<OverlayFlushCyclesFn>(c.lib, OVERLAY_EXPORT_FLUSH);
    if (flush == nullptr) {
        loader_refuse(path, "no ABI-v11 cycle flush export in %s", path);
        return refuse(c);
    }
    // Decided only now, after the library has passed its checks. The duplicate is closed and its
    // functions are served by the candidates of the pair loaded first.
    if (pair_reuse && loaded_pair_find(c.rank, c.info.provenance, c.info.pair_id, c.m, n) >= 0) {
        g_ovl.pair_aliases++;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        refuse(c);
        return -1;
    }
    if (g_ovl.ndlls >= OVL_MAX_LOADED_DLLS) {
        loader_refuse(path, "overlay DLL owner table full for %s", path);
        return refuse(c);
    }
    // The earlier test covered shards in the cache index; this one also covers a path that is not
    // in it, and holds for the full manifest count.
    if (OVL_CAND_CAP - g_ovl.cand_n < n) {
        g_ovl.cand_overflow += static_cast<uint64_t>(n);
        loader_refuse(path, "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                      "native coverage is falling back to the interpreter",
                      OVL_CAND_CAP, path, n);
        return refuse(c);
    }
    // From here the shard's own code runs: its registration, then its
    // functions. Its first run is marked until a first call returns
    // (overlay_shard_file.cpp, (2)).
    const int first_run = psx_native_trial_begin(c.lib, path, "shard");
    init(&s_callbacks);
    // The owner slot is filled before any candidate that refers to it is registered.
    g_ovl.dll_flush[g_ovl.ndlls] = flush;
    g_ovl.dll_lib[g_ovl.ndlls] = c.lib;
    g_ovl.dll_first_run[g_ovl.ndlls] = static_cast<uint8_t>(first_run);

    for (const std::string& name : exports.names) {
        uint32_t value = 0;
        // A function export is "func_" and eight hex digits, 13 characters: func_80012340 gives
        // 0x80012340. Other exports are passed over without being counted.
        if (name.size() != 13 || name.compare(0, 5, "func_") != 0 || !hex_value(name.c_str() + 5, 8, &value) ||
            value == 0)
            continue;
        const OverlayManifestEntry* e = nullptr;
        for (int i = 0; i < n && e == nullptr; i++)
            if (c.m[i].addr == value) e = &c.m[i];
        // Without a range there is nothing to compare with RAM, so such a function is counted in
        // no_manifest and left to the interpreter.
        if (e == nullptr || e->range_count == 0) {
            g_ovl.no_manifest++;
            continue;
        }
        if (g_ovl.cand_n >= OVL_CAND_CAP) {
            g_ovl.cand_overflow++;
            c.dropped++;
            continue;
        }
        // Leaves registered below n, which also keeps the shard from being remembered as a pair
        // below.
        if (!man_structurally_valid(e)) continue;
        register_candidate(*e, value, sym<OverlayNativeFn>(c.lib, name.c_str()), c.rank);
        c.registered++;
    }
    // Just a fully registered shard is remembered, since a later duplicate relies on these
    // candidates for all its functions. The copy is needed because c.m is freed after the load. If
    // it cannot be made, the shard stays loaded and simply is not reused.
    if (pair_reuse && c.registered == n && c.registered > 0 &&
        loaded_pair_find(c.rank, c.info.provenance, c.info.pair_id, c.m, n) < 0 && g_ovl.loaded_pair_n < OVL_PAIR_CAP) {
        auto* copy = static_cast<OverlayManifestEntry*>(std::malloc(sizeof(OverlayManifestEntry) * n));
        if (copy != nullptr) {
            std::memcpy(copy, c.m, sizeof(OverlayManifestEntry) * n);
            g_ovl.loaded_pairs[g_ovl.loaded_pair_n++] =
                OverlayLoadedPair{c.info.pair_id, copy, n, c.rank, c.info.provenance};
        }
    }
    if (c.dropped == 0)
        loader_log("loaded %s -> %d candidates (%u no-manifest)", path, c.registered, g_ovl.no_manifest);
    else
        loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                   "falling back to the interpreter. Raise CAND_CAP.",
                   OVL_CAND_CAP, path, c.registered, static_cast<unsigned long long>(c.dropped));
    // No candidate refers to the owner slot here, so it can be emptied and the library closed. If
    // functions were dropped, the message logged just above serves as the reason.
    if (c.registered == 0) {   // unloaded again: as refused as any shard above
        char why[OVL_PATH_CAP + 160];
        std::snprintf(why, sizeof why, "%s registers no candidate (no function passes its manifest entry's "
                      "structural test) -- left to the interpreter", path);
        overlay_refusal_name(path, c.dropped > 0 ? g_ovl.last_msg : why);
        g_ovl.dll_flush[g_ovl.ndlls] = nullptr;
        g_ovl.dll_lib[g_ovl.ndlls] = nullptr;
        g_ovl.dll_first_run[g_ovl.ndlls] = 0;
        return refuse(c);
    }
    return c.registered;   // the library stays loaded for the life of the process
}

// Takes over a library handed in, on every path. Returns what load_steps returns, so a caller must
// test for nonzero to include duplicates and for positive to count candidates.
int load_one_dll_impl(const char* path, PlatLibrary* lib)
{
    overlay_loader_tables_ensure();
    if (path == nullptr || *path == '\0') {
        psx_overlay_posix_library_close(lib);
        return 0;
    }
    if (g_ovl.nloaded_paths >= OVL_MAX_LOADED_DLLS) {
        loader_refuse(path, "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                      "MAX_LOADED_DLLS.",
                      OVL_MAX_LOADED_DLLS, path);
        psx_overlay_posix_library_close(lib);
        return 0;
    }
    LoadCtx c{};
    c.path = path;
    c.lib = lib;
    // The rank comes from a directory named in the path, gcc over tcc over anything else; the
    // cache index overrides it when it knows the path.
    c.rank = path_component_eq(path, "gcc") ? 2 : path_component_eq(path, "tcc") ? 1 : 0;
    c.cache_i = cache_index_find(path);
    if (c.cache_i >= 0) c.rank = g_ovl.cache_idx[c.cache_i].compiler_rank;
    // The time covers refused loads and duplicates as well, while the loads counter grows only for
    // shards that registered something.
    const uint64_t t0 = now_us();
    const int result = load_steps(c);
    const uint64_t dt = now_us() - t0;
    g_ovl.load_last_us = dt;
    g_ovl.load_total_us += dt;
    if (dt > g_ovl.load_max_us) g_ovl.load_max_us = dt;
    std::free(c.m);
    // A duplicate's path is recorded too, so it is not opened again. It registered nothing, so its
    // owner slot stays free for the next shard.
    if (result != 0) {
        lazy_gen_advance();
        std::snprintf(g_ovl.loaded_paths[g_ovl.nloaded_paths++], OVL_PATH_CAP, "%.767s", path);
        if (c.registered > 0) {
            g_ovl.ndlls++;
            g_ovl.loads++;
        }
    }
    return result;
}

void overlay_loader_first_call_returned(uint32_t dll)
{
    // Does its work once per shard: the flag is cleared on the first return, and later calls leave
    // at this test.
    if (dll >= static_cast<uint32_t>(OVL_MAX_LOADED_DLLS) || g_ovl.dll_first_run[dll] == 0) return;
    g_ovl.dll_first_run[dll] = 0;
    psx_native_trial_pass(g_ovl.dll_lib[dll]);
}

void load_bios_resident_shards(void)
{
    int shards = 0, cands = 0;
    for (int i = 0; i < g_ovl.cache_idx_count; i++) {
        OverlayCacheEntry& e = g_ovl.cache_idx[i];
        // Requires a fully indexed manifest. Duplicates are not added to the counts, and a refusal
        // does not set load_failed, so a later rescan may try the shard again.
        if (!e.bios_resident || e.manifest_funcs <= 0 || e.manifest_funcs != e.indexed || e.suppressed ||
            cache_entry_loaded(e))
            continue;
        const uint64_t span = host_span_begin();
        const int got = load_one_dll_impl(e.path, nullptr);
        host_span_end(SPAN_LOAD, span, got);
        if (got > 0) {
            shards++;
            cands += got;
        }
    }
    if (shards > 0) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
}

//---- start-up -------------------------------------------------------------------------------------------
static void seed_native_block(void)
{
    const char* v = std::getenv("PSX_NATIVE_BLOCK");
    if (v == nullptr || *v == '\0') return;
    const char* p = v;
    // Numbers are separated by spaces, tabs or commas and may be decimal, octal or 0x hex. From
    // "0x80012340, 77824 junk" come 0x12340 and 0x13000, and the last word is skipped. Since
    // strtoul moves end past what it read, each round makes progress.
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (*p == '\0') break;
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 0);
        if (end == p) {   // not a number: skip the word
            while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') p++;
            continue;
        }
        p = end;
        const uint32_t phys = static_cast<uint32_t>(value) & 0x1FFFFFFFu;
        if (phys == 0) continue;
        overlay_loader_native_block_add(phys);
    }
    // A null buffer asks for the count alone, which includes entries that were in the list before.
    const int n = overlay_loader_native_block_list(nullptr, 0);
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", n, n == 1 ? "y" : "ies", v);
}

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash)
{
    overlay_loader_tables_ensure();
    g_ovl.native_hot_enabled = env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    range_index_clear();
    // Directory and game id are copied before ds_init and the scan, which depend on them.
    std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "%s", cache_dir != nullptr ? cache_dir : "");
    std::snprintf(g_ovl.game_id, sizeof g_ovl.game_id, "%s", game_id != nullptr ? game_id : "");
    g_ovl.config_hash = config_hash;
    // The canonical root was worked out from the previous directory, so it has to be computed
    // anew.
    g_ovl.cache_root_canon_ok = 0;
    ds_init(g_ovl.cache_dir, g_ovl.game_id);
    // The table is filled before the preload below, the first step that can pass it to a shard.
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    const char* warm = std::getenv("PSX_OVERLAY_IMAGE_WARM");
    // On by default: it takes a value starting with 0, N or n to turn warming off.
    g_ovl.image_warm_enabled = !(warm != nullptr && (warm[0] == '0' || warm[0] == 'N' || warm[0] == 'n'));
    using namespace std::chrono;
    // Holds the warm thread back for 5000 ms from here, measured on the same clock as its own
    // now_ms.
    g_ovl.image_warm_not_before_ms =
        static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + 5000;
    seed_native_block();
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        g_ovl.native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    overlay_callbacks_configure_from_env();
    if (env_on("PSX_OVERLAY_DIFF")) {
        g_ovl.diff_mode = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* v = std::getenv("PSX_OVERLAY_DIFF_ADDR"); v != nullptr && *v != '\0') {
        g_ovl.diff_addr = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g_ovl.diff_addr);
    }
    // Stored last and with release order: a publishing thread that sees active set also sees the
    // directory and tables written above.
    __atomic_store_n(&g_ovl.active, 1, __ATOMIC_RELEASE);
}

//---- native block list ----------------------------------------------------------------------------------
void overlay_loader_native_block_clear(void)
{
    g_ovl.native_block_count = 0;
    overlay_dispatch_block_hits_clear();
}
// Returns the length of the list, unchanged if the address was in it already, or 0xFFFFFFFF when
// there is no room. The address is compared as given, so the caller has to strip the segment bits
// first.
uint32_t overlay_loader_native_block_add(uint32_t phys)
{
    for (int i = 0; i < g_ovl.native_block_count; i++)
        if (g_ovl.native_block[i] == phys) return static_cast<uint32_t>(g_ovl.native_block_count);
    if (g_ovl.native_block_count >= PSX_OVERLAY_BLOCK_MAX) return 0xFFFFFFFFu;
    g_ovl.native_block[g_ovl.native_block_count++] = phys;
    return static_cast<uint32_t>(g_ovl.native_block_count);
}
// Returns the full length even when fewer were written: with five entries and a max of 3, three
// are copied and 5 is returned.
int32_t overlay_loader_native_block_list(uint32_t* out, int32_t max)
{
    const int32_t count = g_ovl.native_block_count;
    for (int32_t i = 0; out != nullptr && i < count && i < max; i++) out[i] = g_ovl.native_block[i];
    return count;
}

//---- publication ----------------------------------------------------------------------------------------
// The canonical root, computed once by whichever of the publish and the
// emulation thread needs it first (both would compute the same text).
static pthread_mutex_t s_root_lock = PTHREAD_MUTEX_INITIALIZER;

static bool root_canonical(void)
{
    // The flag is tested without the lock first and again under it, so one thread computes the
    // text. The release store follows the copy, so a reader that sees the flag finds the text
    // complete.
    if (__atomic_load_n(&g_ovl.cache_root_canon_ok, __ATOMIC_ACQUIRE)) return true;
    pthread_mutex_lock(&s_root_lock);
    bool ok = g_ovl.cache_root_canon_ok != 0;
    char buf[OVL_PATH_CAP];
    if (!ok && overlay_path_canonicalize(g_ovl.cache_dir, buf, sizeof buf)) {
        std::memcpy(g_ovl.cache_root_canon, buf, sizeof buf);
        __atomic_store_n(&g_ovl.cache_root_canon_ok, 1, __ATOMIC_RELEASE);
        ok = true;
    }
    pthread_mutex_unlock(&s_root_lock);
    return ok;
}

// Judges the file name alone; callers check separately that the path lies under the cache root.
static bool shard_name_ok(const char* canon)
{
    const char* base = std::strrchr(canon, '/');
    return psx_overlay_cache_name_parse(base != nullptr ? base + 1 : canon, nullptr, nullptr) == 1;
}

// Does the checks and the mapping and leaves the loader's tables alone, so it can run off the
// emulation thread. The record returned owns the library and must go to commit or to discard.
OverlayPreparedShard* overlay_loader_prepare_published(const char* path)
{
    if (!__atomic_load_n(&g_ovl.active, __ATOMIC_ACQUIRE) || path == nullptr || *path == '\0') return nullptr;
    const uint64_t span = host_span_begin();
    if (!root_canonical()) {
        loader_log("publication rejected: cache root %s does not canonicalize", g_ovl.cache_dir);
        host_span_end(SPAN_PREPARE, span, 0);
        return nullptr;
    }
    char canon[OVL_PATH_CAP], held[OVL_PATH_CAP];
    if (!overlay_path_canonicalize(path, canon, sizeof canon) || !cache_path_has_root(canon) || !shard_name_ok(canon)) {
        host_span_end(SPAN_PREPARE, span, 0);
        return nullptr;
    }
    // The open file is the one checked and the one loaded: a rename over
    // the path after this point changes neither. It is marked in use
    // first, so the compile script cannot remove what is being loaded.
    if (!psx_overlay_posix_mark_in_use(canon)) {
        host_span_end(SPAN_PREPARE, span, 0);
        return nullptr;
    }
    char why[OVL_PATH_CAP + 512];
    const int fd = overlay_shard_open_checked(canon, why, sizeof why);
    if (fd < 0) overlay_refusal_name(canon, why);
    OverlayPreparedShard* rec = nullptr;
    // The path is derived again from the open file and tested again, since the name may have come
    // to mean another file between the first check and the open.
    if (fd >= 0 && overlay_path_canonicalize_handle(fd, held, sizeof held) && cache_path_has_root(held) &&
        shard_name_ok(held)) {
        PlatLibrary* lib = nullptr;
        if (!overlay_shard_load_fd(fd, held, &lib, nullptr, nullptr, why, sizeof why)) overlay_refusal_name(held, why);
        if (lib != nullptr) {
            rec = static_cast<OverlayPreparedShard*>(std::calloc(1, sizeof(OverlayPreparedShard)));
            if (rec == nullptr) {
                // Without a record nobody would own the library, so it is closed here.
                psx_overlay_posix_library_close(lib);
            } else {
                rec->lib = lib;
                std::memcpy(rec->path, held, sizeof held);
            }
        }
    }
    // The descriptor is closed on success too; from here on the library handle is what keeps the
    // shard.
    if (fd >= 0) close(fd);
    host_span_end(SPAN_PREPARE, span, rec != nullptr ? 1 : 0);
    return rec;
}

void overlay_loader_discard_prepared(OverlayPreparedShard* prepared)
{
    if (prepared == nullptr) return;
    psx_overlay_posix_library_close(prepared->lib);
    std::free(prepared);
}

// Consumes the record whatever happens. Returns the result of the load, including -1 for a
// duplicate pair, or 0 when loads are held back, a check fails or the path is loaded already.
int overlay_loader_commit_published(OverlayPreparedShard* prepared)
{
    if (prepared == nullptr) return 0;
    const uint64_t span = host_span_begin();
    int result = 0;
    PlatLibrary* lib = prepared->lib;
    if (g_ovl.load_frozen == 0 && psx_netplay_is_resimulating() == 0 && g_ovl.active && prepared->path[0] != '\0' &&
        root_canonical()) {
        char canon[OVL_PATH_CAP];
        if (overlay_path_canonicalize(prepared->path, canon, sizeof canon) && cache_path_has_root(canon) &&
            shard_name_ok(canon) && !overlay_loader_path_loaded(canon)) {
            const uint64_t load_span = host_span_begin();
            result = load_one_dll_impl(canon, lib);   // takes the library either way
            host_span_end(SPAN_LOAD, load_span, result);
            // The load has taken the library over, even if it refused it, so the close below must
            // not see it again.
            lib = nullptr;
        }
    }
    psx_overlay_posix_library_close(lib);
    std::free(prepared);
    host_span_end(SPAN_COMMIT, span, result);
    return result;
}

//---- rescan, freeze and restore -------------------------------------------------------------------------
void overlay_loader_rescan(void)
{
    // Nothing may be loaded while frozen or while netplay replays frames. The request is dropped,
    // not remembered, so the caller has to ask again.
    if (!g_ovl.active || g_ovl.load_frozen || psx_netplay_is_resimulating()) return;
    const uint64_t span = host_span_begin();
    scan_cache_dir();
    load_bios_resident_shards();
    // Advanced even when the preload loaded nothing, because the scan may have found shards that
    // can serve earlier misses.
    lazy_gen_advance();
    host_span_end(SPAN_RESCAN, span, g_ovl.cache_idx_count);
}

// Also empties the list of checked regions, so they can be noted afresh.
void overlay_loader_clear_lazy_miss(void)
{
    lazy_gen_advance();
    g_ovl_lazy.nchecked = 0;
}
int32_t overlay_loader_load_frozen(void) { return g_ovl.load_frozen; }
// Stops lazy loads, commits and rescans, each of which tests the flag itself. load_one_dll_impl
// does not test it, so a new caller must.
void overlay_loader_set_load_freeze(int32_t frozen) { g_ovl.load_frozen = frozen != 0; }
// Gives the number of valid candidates, not of all in the table: a stale one is registered but not
// counted when it is added.
int32_t overlay_loader_registered_count(void) { return g_ovl.valid_count; }

void overlay_loader_resync_validation_after_restore(void)
{
    // A restore changes RAM behind the stored sums. Shifting each by half the 32-bit range, 7
    // becoming 0x80000007, makes it differ from the page sum it was taken with, so validity has to
    // be established from RAM again.
    for (int i = 0; i < g_ovl.cand_n; i++) g_ovl.cand[i].val_gen += 0x80000000u;
}

// Any pointer may be null if that figure is not wanted. Times are in microseconds.
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* longest_us, uint64_t* last_us)
{
    if (total_us != nullptr) *total_us = g_ovl.load_total_us;
    if (longest_us != nullptr) *longest_us = g_ovl.load_max_us;
    if (last_us != nullptr) *last_us = g_ovl.load_last_us;
}
