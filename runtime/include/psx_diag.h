// psx_diag.h - the developer diagnostics the rest of the runtime reports to:
// the fatal halt, crash traces, the debug server's hooks, the event ring, the
// GPU timeline, dispatch and I/O trace hooks, and the small rings fed by the
// store path.
//
// psx_fatal_halt ends the process with exit code 1 after its reports; every
// other entry returns at once when its trace is not armed. Until the
// diagnostics module exists runtime/standin/standin_diag.cpp answers for it.
// Emulation thread only unless stated.
#pragma once
#include <cstdint>

struct CPUState;

// Stops the run: writes the run report once with the message and exits the
// process with code 1. Does not return.
[[noreturn]] void psx_fatal_halt(const char* message);
// Writes the run report with the given reason (detail may be null). Returns
// non-zero when a report file was written, so a message may point at it.
int psx_crash_trace_dump(const char* reason, const char* detail);

// Dispatch trace ring read by crash reports.
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

//---- debug server ---------------------------------------------------------------------------------
// The emulation thread's side of the debug server: heartbeat and one pending
// command; returns at once when the server is not running.
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
void debug_server_log_thread_event(uint32_t event);    // guest thread switches, by event number
void debug_server_log_restore_event(uint32_t event);   // exception-level restores (1 leave, 2 re-dispatch)
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width_bytes);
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

//---- event ring and GPU timeline -----------------------------------------------------------------
enum : int32_t {                 // event kinds
    PSX_EV_IRQ_DELIVER = 1,      // an interrupt delivered to the guest
    PSX_EV_IRQ_GATE = 2,         // the reason holding a pending interrupt back changed (detail 1..4)
    PSX_EV_ISTAT_RAISE = 3,      // a device raised an I_STAT bit (detail = line)
    PSX_EV_ISTAT_CHANGE = 4,     // the check point saw I_STAT changed
    PSX_EV_DMA_KICK = 5,
    PSX_EV_DMA_DONE = 6,
    PSX_EV_DMA_SCHED = 8,
    PSX_EV_ENQ = 9,              // an event scheduled (aux = its deadline)
    PSX_EV_DEQ = 10,             // an event fired or cancelled
};
int  event_ring_record(int32_t kind, int32_t detail);
int  event_ring_record_aux(int32_t kind, int32_t detail, int32_t aux);
// GPU timeline kinds: 1 vblank (a = new field), 2 display start (a = x, b = y),
// 3 draw area, 4 linked-list walk start, 5 walk end, 9 fill.
void gpu_timeline_note(int32_t kind, int32_t a, int32_t b);

//---- parity trace ----------------------------------------------------------------------------------
typedef uint32_t (*PsxParityReader)(CPUState* ctx, uint32_t address);
int  parity_trace_is_armed(void);
// kind 0 dispatch, 3 thread switch; guest words are sampled through reader.
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t detail,
                         PsxParityReader reader, CPUState* ctx);

// Watchers of the store path.
void parity_trace_note_write(uint32_t phys, uint32_t width, uint32_t pc);
int  card_data_writes_check(uint32_t phys, uint32_t value, uint32_t width);
// Memory-card diagnostics: arm the data-write watch for the byte just
// received, and summarise one completed card read (data: 128 bytes or null).
void card_data_writes_arm(uint8_t byte, int32_t card_state, int32_t data_index, uint32_t slot);
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t bytes,
                              const uint8_t* data);

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void device_trace_note(uint32_t line, uint32_t detail);

// A dispatch whose segment differs from the canonical one (kind 1 from the BIOS loop).
void psx_segment_miss_record_kind(uint32_t address, uint32_t canonical, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
// A dispatch to an address without code.
void psx_unknown_dispatch_record(uint32_t address, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);

//---- crash handlers and the freeze watchdog (host start-up) ---------------------------------------
// Installs the signal and exit handlers that write the run report; start-up
// calls it once, before the command line is read.
void psx_crash_trace_install_handlers(void);
// Remembers the text (when not null) as the exit origin of the run report.
void psx_crash_trace_set_exit_origin(const char* origin);
// Starts the freeze watchdog once per process, watching the calling thread
// (name cut to 31 characters).
void freeze_heartbeat_start(const char* thread_name);
