// psx_diag.h - the developer diagnostics the execution core reports to: the
// fatal halt, crash traces, dispatch and I/O trace hooks, and the small rings
// fed by the store path.
//
// psx_fatal_halt ends the process with exit code 1 after its reports; every
// other entry returns at once when its trace is not armed. Emulation thread
// only unless stated.
#pragma once
#include <cstdint>

struct CPUState;

// Stops the run: writes the run report once with the message and exits the
// process with code 1. Does not return.
[[noreturn]] void psx_fatal_halt(const char* message);
// Writes the run report with the given reason (detail may be null).
void psx_crash_trace_dump(const char* reason, const char* detail);

// Dispatch trace ring read by crash reports.
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

void debug_server_trace_dispatch(uint32_t key);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width_bytes);   // after every I/O read
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes);  // before every I/O write
// One observer of the I/O-write trace (the headless harness's ports); null removes it.
typedef void (*PsxMmioWriteObserver)(uint32_t phys, uint32_t value, uint32_t width_bytes);
void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer);
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
extern uint32_t g_ram_read_watch_active;   // word reads of RAM are reported while set

// The CPU context registered by start-up (null until then).
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* ctx);

extern uint64_t s_frame_count;   // host frames; diagnostic records copy its low 32 bits

// Watchers of the store path.
void parity_trace_note_write(uint32_t phys, uint32_t width, uint32_t pc);
int  parity_trace_is_armed(void);
int  card_data_writes_check(uint32_t phys, uint32_t value, uint32_t width);

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void device_trace_note(uint32_t line, uint32_t detail);

// A dispatch whose segment differs from the canonical one (kind 1 from the BIOS loop).
void psx_segment_miss_record_kind(uint32_t address, uint32_t canonical, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
// A dispatch to an address without code.
void psx_unknown_dispatch_record(uint32_t address, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
