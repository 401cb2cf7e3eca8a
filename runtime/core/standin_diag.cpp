// standin_diag.cpp - neutral stand-in for the developer diagnostics until
// their module exists.
//
// psx_fatal_halt writes its message to standard error and exits with code 1
// (no run report, no freeze dump); every trace hook records nothing, except
// that I/O writes are shown to the one observer a test tool may register. The
// diagnostics module replaces this file.
#include <cstdio>
#include <cstdlib>

#include "psx_diag.h"

uint32_t g_ram_read_watch_active;
CPUState* debug_cpu_ptr;
uint64_t s_frame_count;

void psx_fatal_halt(const char* message)
{
    std::fprintf(stderr, "vandrosel runtime: FATAL: %s\n", message ? message : "(no message)");
    std::fflush(stderr);
    std::exit(1);
}

void psx_crash_trace_dump(const char*, const char*) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
static PsxMmioWriteObserver s_mmio_write_observer;

void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer) { s_mmio_write_observer = observer; }

void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    if (s_mmio_write_observer) s_mmio_write_observer(address, value, width_bytes);
}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
int parity_trace_is_armed(void) { return 0; }
int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void device_trace_note(uint32_t, uint32_t) {}
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
