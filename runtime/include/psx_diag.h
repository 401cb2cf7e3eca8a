// psx_diag.h - the developer diagnostics the rest of the runtime reports to:
// the run report and the fatal halt, the crash and exit-signal handlers, the
// debug server's always-present side, the dispatch rings and trace hooks, the
// event ring, the parity and device traces, the segment-miss ledger, the GPU
// timeline and memory-card recorders, the guest cycle profile and the trace
// address ranges.
//
// Every recorder is a fixed-size ring or table that the emulation thread
// fills at fixed points; the large ones are allocated on their first record.
// Recording never fails and never blocks; a reader on another thread may see
// a slot being rewritten. psx_fatal_halt ends the process with exit code 1
// after its report. Emulation thread only unless stated. The freeze
// watchdog's fatal dump, the debug server's RAM read watch, the host frame
// ring, the host spans, the latency ring and the present cadence record are
// still answered by
// runtime/standin/standin_diag.cpp.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct CPUState;
struct PlatFaultInfo;

//---- run report, crash handlers, fatal halt ------------------------------------------------------
// The report file is "psx_last_run_report.json" beside the executable when
// that folder is writable, else in the working directory; every writer says
// on standard error where it went.

// Installs the handlers of the process (once, early in start-up, on the
// emulation thread): the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE on an
// alternate stack write the report with reason "seh"; SIGABRT with
// "signal_6"), SIGINT, SIGTERM and SIGHUP (the normal exit with their exit
// origin, performed outside signal context), and the exit handler that writes
// the report with reason "atexit" unless a fatal trigger wrote one. Returns
// what atexit returns (0 on success).
int  psx_crash_trace_install_handlers(void);
// The host services the diagnostics call when the host installed them (host
// start-up does, before the handlers): the orderly shutdown an exit from the
// emulation thread runs first, and the host-stack profile the report embeds.
// Either may be null; a program without a host (the runtime's own tests)
// runs neither. Any thread.
void psx_crash_trace_set_host_services(void (*shutdown)(void), int (*stack_profile)(char* buf, size_t size));
// Records how the process came to exit; origin must be a text that lives
// until exit (null is ignored). Any thread.
void psx_crash_trace_set_exit_origin(const char* origin);
// Writes the run report with reason (null gives "(unknown)") and the fault
// (null for every trigger but a fatal signal). Returns non-zero when a report
// file was written, so a message may point at it; 0 when the file could not
// be written or a fatal trigger already owns the report. Any thread.
int  psx_crash_trace_dump(const char* reason, const PlatFaultInfo* fault);
// Stops the run: the first call writes the report with the message ("(fatal)"
// when null) and asks the freeze watchdog for its dump; every call then ends
// the process with exit code 1, after the host's orderly shutdown and the exit
// handlers. Does not return.
[[noreturn]] void psx_fatal_halt(const char* message);
// Copies up to len bytes of guest memory at address into dst without ever
// faulting: the scratchpad (0x1F800000..0x1F8003FF), else RAM (masked to its
// size, cut at its end); nothing for other I/O segments. Returns bytes copied.
uint32_t crash_peek_guest(uint32_t address, uint8_t* dst, uint32_t len);

// The text of the first fatal trigger (null until one): the fatal halt's
// message, "seh" or "signal_%d". Any thread.
extern std::atomic<const char*> g_psx_fatal_reason;

// The freeze watchdog's dump for a fatal end (reason as g_psx_fatal_reason).
void freeze_heartbeat_fatal_dump(const char* reason);
// Starts the freeze watchdog once per process, watching the calling thread
// (name cut to 31 characters); host start-up calls it.
void freeze_heartbeat_start(const char* thread_name);
// While paused (1) the watchdog does not report the frozen guest as a
// freeze: the pause and menu loops and the netplay barrier (a long wait the
// host chose) set it around their run.
void freeze_heartbeat_set_paused(int paused);

//---- debug server: the side present in every build -----------------------------------------------
// The server is never started in this build: the poll only takes a pending
// exit request of the signal thread, the status reports "not listening".
void debug_server_poll(void);
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, int* port, int* error);   // each optional
int  debug_server_is_connected(void);
void debug_server_wait_if_paused(void);
// Registers the CPU context (start-up, once) and installs the guest cycle
// profile; returns its sample period.
int  debug_server_set_cpu(CPUState* ctx);
uint32_t debug_guest_ra(void);   // register 31 of the registered context, 0 without one
uint32_t debug_guest_sp(void);   // register 29
extern CPUState* debug_cpu_ptr;  // the registered context, null until start-up sets it

// Host frames: +1 at the start of every host frame, 0 at start-up; records
// stamp its low 32 bits.
extern uint64_t s_frame_count;

// The RAM read watch: word reads of RAM are reported while set.
extern uint32_t g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);

//---- trace hooks (empty unless stated) -----------------------------------------------------------
void debug_server_log_thread_event(uint32_t event);    // guest thread switches, by event number
void debug_server_log_restore_event(uint32_t event);   // exception-level restores (1 leave, 2 re-dispatch)
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width_bytes);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width_bytes);   // after every I/O read
// Before every I/O write; shown to the one observer a test tool may register.
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes);
typedef void (*PsxMmioWriteObserver)(uint32_t phys, uint32_t value, uint32_t width_bytes);
void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer);   // null removes it
void debug_server_trace_write_check(void);
void debug_server_log_call_entry_cpu(void);
void debug_server_log_probe(void);
void debug_server_cyc_observe(void);
void debug_server_log_call_entry_fn(uint32_t address);   // stores g_psx_last_fn_entry

//---- unknown-dispatch and BIOS-call rings ---------------------------------------------------------
struct PsxUnknownDispatch {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1;
    uint32_t frame;   // low 32 bits of s_frame_count
};
struct PsxBiosCall {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra;
    uint32_t current_func, frame;
    uint8_t  in_exc;
};
inline constexpr uint32_t PSX_UNKNOWN_RING = 65536, PSX_UNKNOWN_UNIQUE = 1024;
inline constexpr uint32_t PSX_BIOSCALL_RING = 65536, PSX_BIOSCALL_UNIQUE = 2048;

// A dispatch to an address without code (before the fault is reported).
void psx_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
PsxUnknownDispatch crash_trace_unknown_get(uint64_t index);   // slot index mod 65,536 (zeros before any)
uint64_t crash_trace_unknown_seq_get(void);
uint32_t crash_trace_unknown_unique_count(void);
uint64_t crash_trace_unknown_count_of(uint32_t phys);         // 0 when not in the table
// The dispatch ring has no writer in this build: 0 and 0.
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
// A BIOS call (no caller in this build); returns its unique-table slot.
uint32_t psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                             uint32_t a3, uint32_t ra);
uint64_t psx_bioscall_seq_get(void);
PsxBiosCall psx_bioscall_get(uint64_t index);                 // slot index mod 65,536
// The call-entry profile as one JSON object (constant: nothing feeds it);
// returns the characters it needs, writing what fits.
int ce_profile_json(char* buf, size_t size);

//---- event ring ----------------------------------------------------------------------------------
enum : int32_t {                 // event kinds
    PSX_EV_IRQ_DELIVER = 1,      // an interrupt delivered to the guest
    PSX_EV_IRQ_GATE = 2,         // the reason holding a pending interrupt back changed (detail 1..4)
    PSX_EV_ISTAT_RAISE = 3,      // a device raised an I_STAT bit (detail = line)
    PSX_EV_ISTAT_CHANGE = 4,     // the check point saw I_STAT changed
    PSX_EV_DMA_KICK = 5,
    PSX_EV_DMA_DONE = 6,
    PSX_EV_MODE = 7,             // named, never recorded
    PSX_EV_DMA_SCHED = 8,
    PSX_EV_ENQ = 9,              // an event scheduled (aux = its delay or deadline)
    PSX_EV_DEQ = 10,             // an event fired or cancelled
};
inline constexpr uint32_t PSX_EVENT_RING = 65536;
int  event_ring_record(int32_t kind, int32_t detail);                // kind 16-bit, detail 8-bit; aux 0
int  event_ring_record_aux(int32_t kind, int32_t detail, int32_t aux);
void event_ring_clear(void);
// The whole ring as a JSON array into path ("event_ring.json" in the working
// directory for null); the records written, -1 when the file cannot be opened.
int  event_ring_dump_file(const char* path);
// The last n records (n <= 0: 256, at most 65,536) as {"total":..,"events":[..]}
// into buf (size > 600); the object is always closed. Returns its length.
int  event_ring_dump_json(char* buf, int size, int n);
uint64_t event_ring_total(void);

//---- GPU timeline --------------------------------------------------------------------------------
// Kinds: 1 vblank (a = new field), 2 display start (a = x, b = y), 3 draw area,
// 4 linked-list walk start, 5 walk end, 6 present, 7 present skipped,
// 8 display capture, 9 fill.
struct PsxGpuTimelineRecord {
    uint64_t cycle;
    uint32_t frame, a, b;
    uint8_t  kind;
};
inline constexpr uint32_t PSX_GPU_TIMELINE_RING = 32768;
void gpu_timeline_note(int32_t kind, int32_t a, int32_t b);
void gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
int  gpu_timeline_get(uint64_t n, PsxGpuTimelineRecord* out);   // 1 while record n is held
const char* gpu_timeline_kind_name(uint32_t kind);

//---- parity and device traces --------------------------------------------------------------------
typedef uint32_t (*PsxParityReader)(CPUState* ctx, uint32_t address);
struct PsxParityRecord {
    uint64_t seq;
    uint32_t frame, kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[6], wwpc[6];
    uint64_t wwcy[6];
    uint32_t wwf[6], wwt[6];
};
struct PsxDeviceRecord {
    uint64_t seq, cycle;
    uint32_t frame, source, detail;
};
inline constexpr uint32_t PSX_PARITY_RING = 131072, PSX_DEVICE_RING = 1048576;

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int32_t count);
void parity_trace_arm(int on);
void parity_trace_reset(void);
int  parity_trace_is_armed(void);
int  parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
// kind 0 dispatch, 3 thread switch; guest words are sampled through reader.
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         PsxParityReader reader, CPUState* ctx);
void parity_trace_note_write(uint32_t phys, uint32_t width, uint32_t pc);   // every guest store
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);
uint32_t parity_trace_get(PsxParityRecord* out, uint32_t count);        // newest, oldest first
uint32_t parity_trace_reads_get(PsxParityRecord* out, uint32_t count);
const char* parity_kind_str(uint32_t kind);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

void device_trace_arm(int on);
int  device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
void device_trace_note(uint32_t source, uint32_t detail);   // every interrupt raise
uint32_t device_trace_get(PsxDeviceRecord* out, uint32_t count);
const char* device_source_str(uint32_t source);

// Start-up: arms both traces from PSX_PARITY_TRACE, PSX_PARITY_TCB,
// PSX_PARITY_TRIGGER, PSX_PARITY_WATCH and PSX_DEVTRACE and prints their
// ARMED lines on standard output.
void parity_trace_arm_from_env(void);

//---- memory-card recorders -----------------------------------------------------------------------
struct PsxCardReadSummary {
    uint64_t seq, cyc;
    uint32_t current_func, last_store_pc;
    uint16_t sector;
    uint8_t  slot, cmd, checksum, data_idx;
    uint32_t dest_ram;
    uint8_t  data_peek[16];
};
struct PsxCardDataWrite {
    uint64_t seq, cyc;
    uint32_t addr, store_pc, func, value;
    uint16_t mc_state;
    uint8_t  mc_idx, width, slot;
};
inline constexpr uint32_t PSX_CARD_READ_SUMMARY = 32, PSX_CARD_DATA_WRITES = 4096;

// One completed card read (data: the 128 data bytes or null); the first 32 are kept.
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t data_idx,
                              const uint8_t* data);
void card_read_summary_set_dest(uint32_t address);
uint32_t card_read_summary_get(const PsxCardReadSummary** table);
void card_read_summary_reset(void);
// Arms the one-shot watch for the card byte the guest just read; the next
// store whose low byte equals it is recorded (returns 1 then).
void card_data_writes_arm(uint8_t byte, int32_t card_state, int32_t data_index, uint32_t slot);
int  card_data_writes_check(uint32_t phys, uint32_t value, uint32_t width);
uint32_t card_data_writes_get(const PsxCardDataWrite** ring, uint64_t* total, uint32_t* head);
void card_data_writes_reset(void);

//---- segment-miss ledger -------------------------------------------------------------------------
struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;   // kind 0 game code, 1 BIOS code
};
inline constexpr uint32_t PSX_SEGMENT_MISS_RING = 4096, PSX_SEGMENT_MISS_UNIQUE = 1024;
typedef int (*PsxIsCompiledFn)(uint32_t address);

uint32_t psx_segment_miss_home(uint32_t address, PsxIsCompiledFn is_compiled);
// A game dispatch without code: records a miss when another segment's alias
// is compiled and returns that alias, else 0.
uint32_t psx_segment_miss_note(uint32_t address, PsxIsCompiledFn is_compiled, uint32_t ra, uint32_t sp,
                               uint32_t frame);
// A dispatch whose segment differs from the canonical one (kind 1 from the BIOS loop).
void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMiss* out, uint64_t n);   // slot n mod 4,096
// The unique entries by count (highest first, equal counts by lower pc);
// any array may be null. Returns the number filled.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t max);
const char* psx_segment_miss_kind_name(uint32_t kind);
void psx_segment_miss_reset(void);

//---- guest cycle profile and starvation ring -----------------------------------------------------
struct PsxGcpSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t  phase, flags;   // flags bit 0: inside a runtime-entered exception
};
inline constexpr uint32_t PSX_GCP_RING = 524288;
// Reads PSX_GCP_PERIOD (default 4,096; 0 switches sampling off) and installs
// the sample hook of the cycle engine; returns the period.
uint32_t guest_cycle_profile_install(void);
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int  guest_cycle_profile_get(uint64_t n, PsxGcpSample* out);   // 1 while sample n is held
// The samples whose frame lies in [first, last] as CSV; 0 when the file cannot be created.
int  guest_cycle_profile_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* rows,
                                   uint64_t* weight_sum);

// The starvation ring records nothing in this build.
void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_reset(void);
void starvation_ring_dump(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int  starvation_ring_get(uint64_t n, void* out);

//---- trace address ranges and intro ordering-table hints -----------------------------------------
struct PsxTraceRange {
    uint32_t lo, hi;   // physical, lo < hi
};
// "lo,hi;lo,hi..." into ranges: the count (0 for an empty or blank text), -1
// for a syntax or value error, -2 when the text holds more than capacity.
int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* ranges, int capacity);
void psx_qorm_note_wood_batch_ot(uint32_t address);
void psx_qorm_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_qorm_wood_batch_ot(void);
void psx_qorm_note_sibling_ot_hint(uint32_t address);
uint32_t psx_qorm_sibling_ot_hint(void);

//---- host frame ring, host spans, latency ring -----------------------------------------------------
// What the host frame records at fixed points of every frame.
// host_frame_stamp: the frame's start (frame number, the low 32 bits of the
// guest's count of instructions run from rewritten RAM, flags).
void     host_frame_stamp(int frame, int dirty_insns, int flags);
// A microsecond stamp; host_span_end records a span of kind that lasted at
// least 50 us (kind 1 the overlay capture tick, 2 the code provider's tick).
uint64_t host_span_begin(void);
void     host_span_end(int kind, uint64_t begin_us, int flags);
// The input-to-present latency ring: frame_begin opens the next record with
// the input time, mark stamps point 1 (after pacing), 2 (before present) or
// 3 (after present), restamp_input replaces the open record's input time.
void     latency_ring_frame_begin(void);
void     latency_ring_mark(int point);
void     latency_ring_restamp_input(void);

// The present cadence over the last window_ms: presents per second, hitches
// and the longest gap between presents (us). out is always filled.
struct PsxVideoCadence {
    double   present_fps;
    uint32_t hitches;
    uint32_t max_gap_us;
};
void     psx_video_telemetry_cadence(uint32_t window_ms, int flags, PsxVideoCadence* out);
// The composition geometry of a present (backend 2 = OpenGL), and one
// window swap with whether it succeeded.
void     psx_video_telemetry_compose(int32_t backend, int32_t out_scale, int32_t src_w, int32_t src_h, int32_t win_w,
                                     int32_t win_h, int32_t vp_w, int32_t vp_h);
void     psx_video_telemetry_present(uint32_t ok);

//---- frame trace (render passes and stereo pairs) ------------------------------------------------
// One record per stereo pair: stage timings in microseconds (stages 0..28:
// guest_sim, pair_total, eye_begin_l .. eye_restore_r, the VR stages,
// pose_age, hud_capture, hud_draw, hud_readback, the game stages), the eyes'
// draw counts and cycles, flags and the result. Emulation thread only.
enum : uint32_t {
    PSX_FRAME_TRACE_PUBLISHED = 1, PSX_FRAME_TRACE_STALE = 2, PSX_FRAME_TRACE_SHED = 4,
    PSX_FRAME_TRACE_FAILED = 8, PSX_FRAME_TRACE_SCENE = 32, PSX_FRAME_TRACE_BASELINE_REUSED = 256,
};
inline constexpr uint32_t PSX_FRAME_TRACE_STAGES = 29;
int  psx_frame_trace_enabled(void);
int  psx_frame_trace_open(void);
void psx_frame_trace_attempt(uint64_t pair_id, uint64_t streak, uint32_t streak_ms);
void psx_frame_trace_add(uint32_t stage, double us);
void psx_frame_trace_draw(int32_t eye, uint64_t prims, uint64_t textured);
void psx_frame_trace_eye_cycles(int32_t eye, uint64_t cycles);
void psx_frame_trace_gpu(uint64_t texture_bytes, uint64_t vram_leaks);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_result(int32_t ok, uint64_t pair_id, int32_t failed_eye, const char* reason);
void psx_frame_trace_commit(void);
void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_clock(uint64_t (*now_ms)(void));
void psx_frame_trace_reset(void);
