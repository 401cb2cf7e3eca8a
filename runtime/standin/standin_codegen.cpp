// standin_codegen.cpp - stand-in for native code provisioning: the overlay
// loader's shadow runs, lazy loading and diagnostics (no shadow run ever
// starts, so none needs fixing up; nothing loads lazily; the counters read
// what native dispatch counted, the other status reads 0; the shard cache,
// loading, native dispatch, the shard callbacks and the capture store are
// runtime/codegen/overlay_*, the compile job runtime/codegen/autocompile).
#include <cstdio>
#include <cstring>

#include "codegen/overlay_loader_internal.h"
#include "psx_codegen_host.h"
#include "psx_overlay.h"
#include "standin.h"

//---- overlay loader -------------------------------------------------------------------------------
PSX_STANDIN int32_t g_shadow_mmio_watch;

PSX_STANDIN void overlay_loader_shadow_scheduler_escape_fixup(void) {}
PSX_STANDIN void overlay_loader_shadow_escape_fixup(uint64_t, uint64_t) {}
PSX_STANDIN bool overlay_loader_shadow_native_thread_switch_bail(void) { return false; }
PSX_STANDIN int32_t psx_overlay_shadow_diff_active(void) { return 0; }

static void zero_i32(int32_t* p)
{
    if (p) *p = 0;
}

PSX_STANDIN void overlay_loader_get_status(int32_t* active, int32_t* valid_count, int32_t* regions_checked,
                                           char* cache_dir, size_t cache_dir_size, char* game_id,
                                           size_t game_id_size, uint32_t*, uint32_t, uint32_t* checked_count,
                                           int32_t* last_crc, int32_t* last_file_found)
{
    zero_i32(active);
    zero_i32(valid_count);
    zero_i32(regions_checked);
    if (cache_dir && cache_dir_size) cache_dir[0] = '\0';
    if (game_id && game_id_size) game_id[0] = '\0';
    if (checked_count) *checked_count = 0;
    zero_i32(last_crc);
    zero_i32(last_file_found);
}

PSX_STANDIN void overlay_loader_get_counters(int32_t* loads, int32_t* invalidations, int32_t* no_manifest,
                                             uint64_t* native_dispatches, uint64_t* interp_dispatches,
                                             uint64_t* stale_blocked, uint32_t* last_write_pc,
                                             uint32_t* last_write_addr, uint32_t* last_write_size, int32_t* loaded,
                                             int32_t* revalidations)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    if (loads) *loads = g_ovl.ndlls;
    if (invalidations) *invalidations = c.invalidations;
    if (no_manifest) *no_manifest = static_cast<int32_t>(g_ovl.no_manifest);
    if (native_dispatches) *native_dispatches = c.disp_native;
    if (interp_dispatches) *interp_dispatches = c.disp_interp;
    if (stale_blocked) *stale_blocked = c.stale_blocked;
    if (last_write_pc) *last_write_pc = c.last_write_pc;
    if (last_write_addr) *last_write_addr = c.last_write_addr;
    if (last_write_size) *last_write_size = c.last_write_size;
    if (loaded) *loaded = g_ovl.ndlls;
    if (revalidations) *revalidations = c.revalidations;
}


//---- shutdown, the per-frame tick and the diagnostics' counters: nothing runs, nothing counted ---------
PSX_STANDIN void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_div)
{
    if (calls != nullptr) *calls = 0;
    if (divergences != nullptr) *divergences = 0;
    if (first_div != nullptr) *first_div = 0;
}

//---- the debug server's overlay commands: an inactive loader ------------------------------------------
// Renders text into buf the way every loader text does; its full length.
static size_t standin_text(char* buf, size_t size, const char* text)
{
    if (buf != nullptr && size > 0) std::snprintf(buf, size, "%s", text);
    return std::strlen(text);
}
struct StandinLoaderSwitches {
    int32_t  native_exec, diff_mode;
    uint64_t blocked_hits;
    PsxOverlayCpsProbe cps;
};
static StandinLoaderSwitches s_switches = {1, 0, 0, {0, 0, 0, -2, -1, 0, -1, -1}};
long g_overlay_image_warm_loaded, g_overlay_image_warm_pending;

PSX_STANDIN size_t overlay_loader_dump_candidates(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"candidates\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_candidates_at(uint32_t, char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"candidates\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_lazy_at(uint32_t, char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"lazy\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_native_ring(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"total\":0,\"entries\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_shadow(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"calls\":0,\"divergences\":0,\"entries\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"valid\":0}");
}
PSX_STANDIN size_t overlay_loader_fp_json(char* buf, size_t size, int32_t* entries)
{
    if (entries != nullptr) *entries = 0;
    return standin_text(buf, size, "[\n]\n");
}
PSX_STANDIN void overlay_loader_set_diff_mode(int32_t on) { s_switches.diff_mode = on != 0; }
PSX_STANDIN void overlay_loader_get_reload_debug(int32_t* valid, uint32_t* selfmod, uint32_t* candidates,
                                                 uint32_t* shards, uint32_t* last_crc, uint32_t* rehashes,
                                                 uint32_t* rehash_misses)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    if (valid != nullptr) *valid = g_ovl.valid_count;
    if (selfmod != nullptr) *selfmod = c.selfmod;
    if (candidates != nullptr) *candidates = static_cast<uint32_t>(g_ovl.cand_n);
    if (shards != nullptr) *shards = static_cast<uint32_t>(g_ovl.ndlls);
    if (last_crc != nullptr) *last_crc = 0;
    if (rehashes != nullptr) *rehashes = c.rehashes;
    if (rehash_misses != nullptr) *rehash_misses = c.rehash_miss;
}
PSX_STANDIN void overlay_loader_get_index_counters(PsxOverlayIndexCounters* out)
{
    if (out != nullptr) *out = PsxOverlayIndexCounters{};
}

//---- lazy loading and the shadow diff as native dispatch calls them: nothing to load, no diff --------
PSX_STANDIN int try_load_region_impl(uint32_t, uint32_t) { return 0; }
PSX_STANDIN int lazy_bundle_matches(int) { return 0; }
PSX_STANDIN int overlay_lazy_entry_at(uint32_t) { return 0; }
PSX_STANDIN int run_shadow_diff(CPUState*, OverlayCandidate*, uint32_t) { return 0; }
PSX_STANDIN int cand_selected_for_diff(const OverlayCandidate*) { return 0; }
PSX_STANDIN const OverlayCandidate* overlay_shadow_candidate(void) { return nullptr; }
PSX_STANDIN int overlay_fp_enabled(void) { return 0; }
PSX_STANDIN void overlay_regs_snap(uint32_t*, const CPUState*) {}
PSX_STANDIN uint32_t overlay_fp_log(uint32_t, const uint32_t*, const CPUState*, int) { return 0; }
