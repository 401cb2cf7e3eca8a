// standin_codegen.cpp - stand-in for native code provisioning: the overlay
// capture (nothing captured), the overlay compile job and code provider
// (none runs; the translated program is the only code) and the capture's
// status. The shard cache, loading, lazy loading, native dispatch, the
// shadow diff, the shard callbacks and the loader's reports are
// runtime/codegen/overlay_*. Host start-up: the overlay start-up worker has
// nothing to prepare (the setup host is runtime/codegen/setup).
#include <cstdio>
#include <cstring>

#include "psx_codegen_host.h"
#include "psx_overlay.h"
#include "standin.h"

//---- overlay capture --------------------------------------------------------------------------------
PSX_STANDIN void overlay_capture_before_dma(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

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
PSX_STANDIN int32_t autocompile_busy(void) { return 0; }

//---- the debug server's capture and compile commands: nothing runs ------------------------------------
// Renders text into buf the way every loader text does; its full length.
static size_t standin_text(char* buf, size_t size, const char* text)
{
    if (buf != nullptr && size > 0) std::snprintf(buf, size, "%s", text);
    return std::strlen(text);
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
