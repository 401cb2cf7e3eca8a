// standin_codegen.cpp - stand-in for native code provisioning: the overlay
// loader's native dispatch (no shard is ever dispatched, so code writes need
// no bookkeeping, nothing is in progress and every dispatch counter reads 0;
// the shard cache, loading, lazy loading, the shadow diff, the shard
// callbacks and the loader's reports are runtime/codegen/overlay_*) and the
// overlay capture (nothing captured).
// Host start-up: the overlay start-up worker has nothing to prepare (the
// setup host is runtime/codegen/setup).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "psx_codegen_host.h"
#include "psx_overlay.h"
#include "standin.h"

//---- overlay loader and capture --------------------------------------------------------------------
PSX_STANDIN void overlay_loader_note_code_write(void) {}
PSX_STANDIN void overlay_loader_active_write_check(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_native_nesting(uint32_t* shard_depth, uint32_t* call_depth)
{
    if (shard_depth) *shard_depth = 0;
    if (call_depth) *call_depth = 0;
}
PSX_STANDIN void overlay_loader_set_native_nesting(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_before_dma(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
PSX_STANDIN uint32_t overlay_loader_get_inprogress(void) { return 0; }
PSX_STANDIN uint32_t overlay_loader_native_inprogress(void) { return 0; }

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
    int32_t  native_exec;
    uint64_t blocked_hits;
    PsxOverlayCpsProbe cps;
};
static StandinLoaderSwitches s_switches = {1, 0, {0, 0, 0, -2, -1, 0, -1, -1}};

PSX_STANDIN void overlay_loader_set_native_exec(int32_t on) { s_switches.native_exec = on != 0; }
PSX_STANDIN uint64_t overlay_loader_native_block_hits(void) { return s_switches.blocked_hits; }
PSX_STANDIN void overlay_loader_cps_probe_set(uint32_t phys) { s_switches.cps = {phys, 0, 0, -2, -1, 0, -1, -1}; }
PSX_STANDIN void overlay_loader_cps_probe_get(PsxOverlayCpsProbe* out)
{
    if (out != nullptr) *out = s_switches.cps;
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

//---- native dispatch as the loader's diagnostics read it: nothing dispatched ---------------------------
#include "codegen/overlay_loader_internal.h"
PSX_STANDIN void overlay_dispatch_read_counters(OverlayDispatchCounters* out)
{
    if (out != nullptr) *out = OverlayDispatchCounters{};
}
PSX_STANDIN int overlay_dispatch_ring_entry(uint32_t, OverlayNativeRingEntry*) { return 0; }
