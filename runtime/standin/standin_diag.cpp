// standin_diag.cpp - stand-in for the parts of the developer diagnostics not
// built yet: the freeze watchdog (never started, no dump for a fatal end) and the debug
// server's RAM read watch (nothing arms it before the server exists, so no
// read is recorded), the host frame ring, the host spans, the latency ring,
// the present cadence and the video telemetry of presents (nothing recorded).
#include "psx_diag.h"
#include "standin.h"

PSX_STANDIN void freeze_heartbeat_start(const char*) {}
PSX_STANDIN void freeze_heartbeat_fatal_dump(const char*) {}
PSX_STANDIN void freeze_heartbeat_set_paused(int) {}
PSX_STANDIN void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}

//---- host frame ring, host spans, latency ring: nothing recorded ------------------------------------
PSX_STANDIN void host_frame_stamp(int, int, int) {}
PSX_STANDIN uint64_t host_span_begin(void) { return 0; }
PSX_STANDIN void host_span_end(int, uint64_t, int) {}
PSX_STANDIN void latency_ring_frame_begin(void) {}
PSX_STANDIN void latency_ring_mark(int) {}
PSX_STANDIN void latency_ring_restamp_input(void) {}
PSX_STANDIN void psx_video_telemetry_cadence(uint32_t, int, PsxVideoCadence* out)
{
    if (out != nullptr) *out = PsxVideoCadence{};
}

// The frame trace is never enabled: nothing is recorded.
PSX_STANDIN int psx_frame_trace_enabled(void) { return 0; }
PSX_STANDIN int psx_frame_trace_open(void) { return 0; }
PSX_STANDIN void psx_frame_trace_attempt(uint64_t, uint64_t, uint32_t) {}
PSX_STANDIN void psx_frame_trace_add(uint32_t, double) {}
PSX_STANDIN void psx_frame_trace_draw(int32_t, uint64_t, uint64_t) {}
PSX_STANDIN void psx_frame_trace_eye_cycles(int32_t, uint64_t) {}
PSX_STANDIN void psx_frame_trace_gpu(uint64_t, uint64_t) {}
PSX_STANDIN void psx_frame_trace_flag(uint32_t) {}
PSX_STANDIN void psx_frame_trace_note(const char*) {}
PSX_STANDIN void psx_frame_trace_result(int32_t, uint64_t, int32_t, const char*) {}
PSX_STANDIN void psx_frame_trace_commit(void) {}
PSX_STANDIN void psx_frame_trace_configure_from_env(void) {}
PSX_STANDIN void psx_frame_trace_set_clock(uint64_t (*)(void)) {}
PSX_STANDIN void psx_frame_trace_reset(void) {}

PSX_STANDIN void psx_video_telemetry_compose(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
PSX_STANDIN void psx_video_telemetry_present(uint32_t) {}
