// standin_codegen.cpp - stand-in for native code provisioning: the overlay
// loader's native dispatch, shadow runs and status (no shard is ever
// dispatched, so code writes need no bookkeeping and no shadow run needs
// fixing up, nothing is in progress and every status and counter reads 0;
// the shard cache, loading and the shard callbacks are
// runtime/codegen/overlay_*) and the overlay capture (nothing captured).
// Host start-up: the overlay start-up worker has nothing to prepare (the
// setup host is runtime/codegen/setup).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "psx_codegen_host.h"
#include "psx_overlay.h"
#include "standin.h"

//---- overlay loader and capture --------------------------------------------------------------------
PSX_STANDIN int32_t g_shadow_mmio_watch;

PSX_STANDIN void overlay_loader_note_code_write(void) {}
PSX_STANDIN void overlay_loader_active_write_check(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_shadow_scheduler_escape_fixup(void) {}
PSX_STANDIN void overlay_loader_native_nesting(uint32_t* shard_depth, uint32_t* call_depth)
{
    if (shard_depth) *shard_depth = 0;
    if (call_depth) *call_depth = 0;
}
PSX_STANDIN void overlay_loader_set_native_nesting(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_shadow_escape_fixup(uint64_t, uint64_t) {}
PSX_STANDIN bool overlay_loader_shadow_native_thread_switch_bail(void) { return false; }
PSX_STANDIN int32_t psx_overlay_shadow_diff_active(void) { return 0; }
PSX_STANDIN void overlay_capture_before_dma(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
PSX_STANDIN uint32_t overlay_loader_get_inprogress(void) { return 0; }
PSX_STANDIN uint32_t overlay_loader_native_inprogress(void) { return 0; }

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
    zero_i32(loads);
    zero_i32(invalidations);
    zero_i32(no_manifest);
    for (uint64_t* p : {native_dispatches, interp_dispatches, stale_blocked})
        if (p) *p = 0;
    for (uint32_t* p : {last_write_pc, last_write_addr, last_write_size})
        if (p) *p = 0;
    zero_i32(loaded);
    zero_i32(revalidations);
}

PSX_STANDIN const char* autocompile_degraded_reason(void) { return nullptr; }

//---- host start-up: nothing for the overlay worker to prepare ----------------------------------------
PSX_STANDIN void overlay_startup_worker(const OverlayWorkerInputs&) {}

//---- shutdown, the per-frame tick and the diagnostics' counters: nothing runs, nothing counted ---------
PSX_STANDIN void autocompile_shutdown(void) {}
PSX_STANDIN void overlay_autocapture_shutdown(void) {}
PSX_STANDIN void overlay_capture_wait_pending(void) {}
PSX_STANDIN void overlay_capture_write_json(void) {}
PSX_STANDIN void overlay_autocapture_tick(void) {}
// The translated program itself, with no per-frame work.
static const PsxCodeProvider s_builtin_provider = {"builtin", nullptr};
PSX_STANDIN const PsxCodeProvider* code_provider_active(void) { return &s_builtin_provider; }
PSX_STANDIN void overlay_autocapture_get_status(int32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta)
{
    if (enabled != nullptr) *enabled = 0;
    if (triggers != nullptr) *triggers = 0;
    if (last_dispatch_delta != nullptr) *last_dispatch_delta = 0;
}
PSX_STANDIN int32_t overlay_capture_count(void) { return 0; }
PSX_STANDIN void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_div)
{
    if (calls != nullptr) *calls = 0;
    if (divergences != nullptr) *divergences = 0;
    if (first_div != nullptr) *first_div = 0;
}
PSX_STANDIN void overlay_loader_take_hot_native(uint32_t* owner, uint64_t* count)
{
    if (owner != nullptr) *owner = 0;
    if (count != nullptr) *count = 0;
}
PSX_STANDIN int32_t autocompile_busy(void) { return 0; }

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
PSX_STANDIN void overlay_loader_set_native_exec(int32_t on) { s_switches.native_exec = on != 0; }
PSX_STANDIN void overlay_loader_set_diff_mode(int32_t on) { s_switches.diff_mode = on != 0; }
PSX_STANDIN uint64_t overlay_loader_native_block_hits(void) { return s_switches.blocked_hits; }
PSX_STANDIN void overlay_loader_cps_probe_set(uint32_t phys) { s_switches.cps = {phys, 0, 0, -2, -1, 0, -1, -1}; }
PSX_STANDIN void overlay_loader_cps_probe_get(PsxOverlayCpsProbe* out)
{
    if (out != nullptr) *out = s_switches.cps;
}
PSX_STANDIN void overlay_loader_get_reload_debug(int32_t* valid, uint32_t* selfmod, uint32_t* candidates,
                                                 uint32_t* shards, uint32_t* last_crc, uint32_t* rehashes,
                                                 uint32_t* rehash_misses)
{
    if (valid != nullptr) *valid = 0;
    for (uint32_t* p : {selfmod, candidates, shards, last_crc, rehashes, rehash_misses})
        if (p != nullptr) *p = 0;
}
PSX_STANDIN void overlay_loader_get_index_counters(PsxOverlayIndexCounters* out)
{
    if (out != nullptr) *out = PsxOverlayIndexCounters{};
}
PSX_STANDIN void overlay_autocapture_get_detail(PsxAutocaptureDetail* out)
{
    if (out != nullptr) *out = PsxAutocaptureDetail{0, 0, 0, "off", 0, 0, 0, 0, 0, 0, 0};
}
PSX_STANDIN size_t autocompile_status_json(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"busy\":0,\"jobs\":0}");
}
PSX_STANDIN int32_t code_provider_run(void) { return 0; }
