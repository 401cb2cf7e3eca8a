// standin_diag.cpp - stand-in for the developer diagnostics.
//
// psx_fatal_halt writes its message to standard error and exits with code 1
// (no run report, no freeze dump), so psx_crash_trace_dump reports that it
// wrote nothing; every trace hook and ring records nothing, except that I/O
// writes are shown to the one observer a test tool may register.
#include <cstdio>
#include <cstdlib>

#include "psx_diag.h"
#include "standin.h"

PSX_STANDIN uint32_t g_ram_read_watch_active;
PSX_STANDIN CPUState* debug_cpu_ptr;
PSX_STANDIN uint64_t s_frame_count;

//---- fatal halt and crash traces -------------------------------------------------------------------
PSX_STANDIN void psx_fatal_halt(const char* message)
{
    std::fprintf(stderr, "vandrosel runtime: FATAL: %s\n", message ? message : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}

PSX_STANDIN int psx_crash_trace_dump(const char*, const char*) { return 0; }
PSX_STANDIN uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
PSX_STANDIN uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }

//---- debug server ----------------------------------------------------------------------------------
static PsxMmioWriteObserver s_mmio_write_observer;

PSX_STANDIN void debug_server_poll(void) {}
PSX_STANDIN void debug_server_wait_if_paused(void) {}
PSX_STANDIN void debug_server_log_thread_event(uint32_t) {}
PSX_STANDIN void debug_server_log_restore_event(uint32_t) {}
PSX_STANDIN void debug_server_trace_dispatch(uint32_t) {}
PSX_STANDIN void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer)
{
    s_mmio_write_observer = observer;
}
PSX_STANDIN void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    if (s_mmio_write_observer) s_mmio_write_observer(address, value, width_bytes);
}
PSX_STANDIN void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
PSX_STANDIN void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }

//---- rings and traces ------------------------------------------------------------------------------
PSX_STANDIN int event_ring_record(int32_t, int32_t) { return 1; }
PSX_STANDIN int event_ring_record_aux(int32_t, int32_t, int32_t) { return 1; }
PSX_STANDIN void gpu_timeline_note(int32_t, int32_t, int32_t) {}
PSX_STANDIN int parity_trace_is_armed(void) { return 0; }
PSX_STANDIN void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, PsxParityReader, CPUState*) {}
PSX_STANDIN void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
PSX_STANDIN void card_data_writes_arm(uint8_t, int32_t, int32_t, uint32_t) {}
PSX_STANDIN void card_read_summary_record(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {}
PSX_STANDIN void starvation_watchdog_check(void) {}
PSX_STANDIN void starvation_ring_pc_sample(void) {}
PSX_STANDIN void device_trace_note(uint32_t, uint32_t) {}
PSX_STANDIN void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
PSX_STANDIN void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

//---- crash handlers and the freeze watchdog: none installed, none started ---------------------------
PSX_STANDIN void psx_crash_trace_install_handlers(void) {}
PSX_STANDIN void psx_crash_trace_set_exit_origin(const char*) {}
PSX_STANDIN void freeze_heartbeat_start(const char*) {}
