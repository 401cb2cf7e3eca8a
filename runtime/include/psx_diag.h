// psx_diag.h - the developer diagnostics the rest of the runtime reports to:
// the run report and the fatal halt, the crash and exit-signal handlers, the
// debug server's always-present side, the dispatch rings and trace hooks, the
// event ring, the parity and device traces, the segment-miss ledger, the GPU
// timeline and memory-card recorders, the guest cycle profile, the trace
// address ranges, the present cadence, the input-to-present latency ring,
// the host timing spans and frame stamps, the present image ring and the
// frame trace.
//
// Every recorder is a fixed-size ring or table that the emulation thread
// fills at fixed points; the large ones are allocated on their first record.
// Recording never fails and never blocks; a reader on another thread may see
// a slot being rewritten. psx_fatal_halt ends the process with exit code 1
// after its report. Emulation thread only unless stated.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
// The normal exit writes no run report from now on: a check that runs no
// guest keeps the report of the last run. A fatal signal or stop still
// writes one. Any thread.
void psx_crash_trace_skip_exit_report(void);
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

// The freeze watchdog's dump for a fatal end (reason as g_psx_fatal_reason):
// once per process, from any thread, signal handlers included.
void freeze_heartbeat_fatal_dump(const char* reason);
// Starts the freeze watchdog once per process, watching the calling thread
// (the emulation thread; the name, cut to 31 characters, leads every dump's
// file name); host start-up calls it. The thread "psx-watchdog" samples
// every 100 ms and rewrites "psx_freeze_heartbeat.json" in the run report's
// folder; stop ends and joins it (the host's shutdown calls it).
void freeze_heartbeat_start(const char* thread_name);
void freeze_heartbeat_stop(void);
// While paused (1) the watchdog does not report the frozen guest as a
// freeze: the pause and menu loops and the netplay barrier (a long wait the
// host chose) set it around their run.
void freeze_heartbeat_set_paused(int paused);
// The kind the watchdog's last tick found (0 healthy, 5 a spin freeze: the
// kinds of diag/freeze.h), published once that tick's dump, if any, is
// written; and that last dump's path ("" when none was written). Any thread.
uint32_t freeze_heartbeat_last_kind(void);
void freeze_last_dump_path(char* out, size_t cap);
// The host presenter's counters the heartbeat and the dumps report (slow
// presents, vsync given up); null or never set reads 0.
void freeze_heartbeat_set_present_source(void (*fn)(int32_t* slow_count, int32_t* vsync_disabled));

//---- debug server ----------------------------------------------------------------------------------
// A loopback JSON-lines server (127.0.0.1 only) that only the test tool
// starts (psx-harness --debug-port); the program never does. Until it is
// started the poll only takes a pending exit request of the signal thread
// and the status reports "not listening". Commands run on the emulation
// thread inside the poll and reply through send_line and send_fmt.
// init: port > 0 that port, 0 the default (4370), < 0 any free port; prints
// the LISTENING line (or the failed step) on standard output; 1 listening.
int  debug_server_init(int port);
void debug_server_poll(void);
// One reply line (an LF is added); only while a command runs.
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with code once the running command's reply is sent
// (at most 2 s), through the normal exit (host shutdown, exit handlers).
void debug_server_request_exit(int code);
// The guest will run no more (the host serves after the run ended, or a
// fatal halt's post-mortem): from now on the commands whose effect the
// running guest would carry out (state loads and saves, the disc tray,
// input, the host pause) answer that it has stopped instead of an ok that
// never happens.
void debug_server_note_guest_stopped(void);
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, int* port, int* error);   // each optional
int  debug_server_is_connected(void);
// The time replies took to go out (ms, in all) and the clients cut off
// because their reply made no progress.
uint64_t debug_server_get_tcp_stall_ms(void);
uint32_t debug_server_get_tcp_drops(void);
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
extern "C" uint32_t g_ram_read_watch_active;   // C linkage: the inline byte load reads it
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);

//---- frame recorder and the state debug commands set -----------------------------------------------
// While the server listens the host frame (and the harness's vblank) call
// record_frame instead of advancing s_frame_count themselves (it advances
// it, once), then check_watchpoints; the dispatch loop calls
// dirty_break_maybe_pause for RAM targets while g_debug_dispatch_hook is
// set (1 when the break fired); the pad path applies the overrides.
void debug_server_record_frame(void);
int  debug_server_check_watchpoints(void);
extern uint32_t g_debug_dispatch_hook;
int  debug_server_dirty_break_maybe_pause(uint32_t address, CPUState* cpu);
int  debug_server_note_savestate_loaded(void);
// Digital pad words (0 = pressed) or 0xFFFFFFFF for none; each call is one
// consumed frame of a timed override or route step.
uint32_t debug_server_get_input_override(void);
uint32_t debug_server_get_input_override_port2(void);
int  debug_server_get_axis_override(uint8_t sticks[4]);      // 1 and lx, ly, rx, ry when on
int  debug_server_get_trigger_override(int* lt, int* rt);
int  debug_server_get_host_pad(uint16_t* buttons, uint8_t sticks[4], uint8_t* lt, uint8_t* rt);
int  debug_server_get_pad_type_override(void);               // -1 automatic
int  debug_server_get_pad_connected_override(int port);      // port 0 or 1; -1 automatic (or another port)
int  debug_server_turbo_enabled(void);
// The pad paths' one call after sampling: the overrides above applied to the
// two pad words (either may be null) and to the serial port's pads.
void debug_server_apply_pad_overrides(uint16_t* p1, uint16_t* p2);
int  debug_server_capture_mark(void);
int  debug_server_set_fmv_quiet(int on);
int  debug_server_fmv_quiet(void);
// 1 while the debug server listens (the frame recorder is then the frame counter).
int  debug_server_listening(void);

// The host's services the input, host and disc commands drive, registered by
// the host's start-up, or by the test harness with the ones it has (a null
// member, or no table at all, makes those commands answer ok false, with an
// error naming what the host lacks where the command has no other reply).
struct PsxDiscTrayEventView {
    uint64_t seq, cycle;
    int32_t  origin, requested, from, to, result, rewind_dropped;
};
struct PsxDebugHostServices {
    int  (*push_key)(const char* name, bool down);
    int  (*push_button)(const char* name, bool down);
    int  (*push_mouse)(float x, float y, int wheel);
    int  (*pause_push)(const char* reason);
    void (*pause_pop)(void);
    int  (*pause_depth)(void);
    int  (*menu_host_json)(char* buf, int size);
    int  (*toggle_key)(int key, char* buf, int size);
    int  (*window_size)(int32_t w, int32_t h);
    int  (*menu_open)(void);
    void (*menu_close)(void);
    int  (*menu_is_open)(void);
    int  (*menu_select_disc)(int32_t disc);
    int  (*menu_insert)(void);
    void (*menu_input)(int button, int repeat);
    int32_t (*menu_selected_disc)(void);
    int  (*tray_cycle)(int32_t requested, int32_t origin);
    // Copies up to 32 newest events (oldest first) and returns the total ever logged.
    uint64_t (*tray_log)(PsxDiscTrayEventView out[32], uint32_t* copied);
    int32_t (*tray_mounted)(void);
    const char* (*tray_result_name)(int32_t code);
    const char* (*tray_origin_name)(int32_t code);
    int  (*game_options_json)(char* buf, size_t size);
    // The audio output's statistics (psx_audio_out_stats): 1 while it is active.
    int  (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                            double* correction, int* legacy, int* host_rate);
    int  (*scanlines_get)(float* strength);        // the enable flag; the strength 0..1 in *strength
    void (*scanlines_set)(int on, float strength); // a strength outside 0..1 keeps the stored one
    // The movie-skip settings and the title configuration (debug_get_fmv_config).
    void (*fmv_config)(int32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, int32_t* no_xa_hold,
                       const char** config_path);
    // Native-wide rendering (psx_ws_set_native_wide refreshes the widescreen
    // projection) and whether a mod controller source drives a player (0 = first).
    void (*native_wide_set)(int on);
    int  (*native_wide_get)(void);
    int  (*controller_source_present)(int player);
};
void debug_server_set_host_services(const PsxDebugHostServices* services);
const PsxDebugHostServices* debug_server_host_services(void);

//---- PNG writing for captures ----------------------------------------------------------------------
// One PNG chunk (length, type, data, CRC-32 over type and data).
void png_chunk(std::FILE* f, const char type[4], const unsigned char* data, uint32_t len);
// A whole 8-bit RGB picture (packed rows, top first) with stored deflate
// blocks; 1 when the stream reports no error.
int  png_write_channels(std::FILE* f, const unsigned char* rgb, int width, int height);
// The native-wide frame as displayed into path (temporary file, then a
// rename); null on success with the size in the outs (each may be null),
// else the reason.
const char* write_wide_png(const char* path, int* out_w, int* out_h);

//---- trace hooks (empty unless stated) -----------------------------------------------------------
void debug_server_log_thread_event(uint32_t event);    // guest thread switches, by event number
void debug_server_log_restore_event(uint32_t event);   // exception-level restores (1 leave, 2 re-dispatch)
void debug_server_trace_dispatch(uint32_t key);
// Every serial-port register write; control-register writes enter the
// server's control-register trace while the server listens.
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width_bytes);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width_bytes);   // after every I/O read
// Before every I/O write; shown to the one observer a test tool may register.
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes);
typedef void (*PsxMmioWriteObserver)(uint32_t phys, uint32_t value, uint32_t width_bytes);
void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer);   // null removes it
void debug_server_trace_write_check(void);
// A function entry for the target the dispatcher is about to run (the newest
// of the dispatch tail); called while g_debug_fn_entry_hook is set (the
// server listens).
void debug_server_log_call_entry_cpu(void);
extern uint32_t g_debug_fn_entry_hook;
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
// The per-call table: the calls counted and slot (0 .. PSX_BIOSCALL_UNIQUE - 1)
// as table, index and count (count 0: a free slot); 0 past the end.
uint32_t psx_bioscall_unique_count(void);
int      psx_bioscall_unique_get(uint32_t slot, uint32_t* table, uint32_t* index, uint64_t* count);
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
// The same text in a buffer of malloc (the caller frees it), its length in
// *len and the records in *entries; null when it cannot be allocated.
char* event_ring_file_text(size_t* len, int* entries);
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
// The same CSV in a buffer of malloc (the caller frees it), its length in
// *len; null when it cannot be allocated.
char* guest_cycle_profile_csv_text(uint32_t first_frame, uint32_t last_frame, uint64_t* rows, uint64_t* weight_sum,
                                   size_t* len);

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

//---- present cadence ------------------------------------------------------------------------------
// Every presenter reports each present call (non-zero: it succeeded); the
// gaps between successful presents (us, steady clock) fill a ring of 4,096.
// The presenter's thread writes, any thread reads: the ring is a
// single-writer sequence lock and a reader that meets a write three times
// gives up instead of waiting. A reset asked by a reader is carried out by
// the next present, whose own gap then starts a new series.
struct PsxVideoCadence {
    int32_t  valid;      // 1 when the copy of the ring was consistent
    uint32_t swaps;      // gaps used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches;    // gaps longer than one and a half times the median
    double   span_ms;    // the gaps' sum
    double   fps;        // swaps per second over span_ms
};
struct PsxVideoSnapshot {
    uint64_t presents, errors;
    int32_t  fields_valid;        // 1 when the composition copy was consistent
    int32_t  path, scale;         // 1 software, 2 OpenGL, 3 Vulkan; internal resolution factor
    uint32_t status_available;
    int32_t  src_w, src_h;        // 0 on the software and Vulkan paths
    int32_t  out_w, out_h;        // render output, window pixels or swapchain extent
    int32_t  shown_w, shown_h;    // the presented rectangle on the OpenGL path, else 0
};
inline constexpr uint32_t PSX_CADENCE_RING = 4096;
void     psx_video_telemetry_present(uint32_t ok);
void     psx_video_telemetry_present_at(uint32_t ok, uint64_t now_us);
// The composition of the presents that follow (any presenter's thread).
void     psx_video_telemetry_compose(int32_t path, int32_t scale, int32_t src_w, int32_t src_h, int32_t out_w,
                                     int32_t out_h, int32_t shown_w, int32_t shown_h);
// Statistics over the newest gaps that fit in window_ms (all held ones for
// window_ms 0); reset non-zero asks the next present to start a new series.
// out is always filled (cleared and valid 0 when no copy held still).
void     psx_video_telemetry_cadence(uint32_t window_ms, int reset, PsxVideoCadence* out);
// The same as JSON members without braces; returns the formatted length
// (snprintf's rule: the text is cut when size is smaller).
int      psx_video_telemetry_cadence_json(uint32_t window_ms, int reset, char* buf, size_t size);
void     psx_video_telemetry_snapshot(PsxVideoSnapshot* out);

//---- input-to-present latency ring -----------------------------------------------------------------
// One record per host frame: input sampled (stage 0, frame_begin, again by
// restamp_input after a late pad sample), paced (1), swap begin (2) and swap
// end (3), in performance-counter ticks. Written by the host frame and the
// presenters (the emulation thread, or the render or present thread), read by
// the debug server; every stamp is one atomic store.
inline constexpr uint32_t PSX_LATENCY_RING = 4096;
uint64_t latency_ring_frame_begin(void);   // opens the next record; returns its input stamp
void     latency_ring_mark(int stage);     // 1..3 into the open record
void     latency_ring_restamp_input(void);
void     latency_ring_set_backend(const char* name);   // up to 15 characters; null ignored
void     latency_ring_set_present_mode(int mode);      // the effective swap interval
// Percentiles of the last frames (<= 0: 240) and the per-frame timeline of the
// last frames (<= 0: 120) as JSON; both return the text's length.
int      latency_ring_summary_json(char* buf, size_t size, int frames);
int      latency_ring_dump_json(char* buf, size_t size, int frames);

//---- host timing spans, frame stamps, host sampler -------------------------------------------------
// Host operations that took at least 50 us, from any thread (a span whose
// slot is being written by another thread is dropped, nobody waits), and one
// wall-clock stamp per host frame with the process's page faults and read
// volume. Times are microseconds of host_clock_us.
struct PsxHostSpan {
    uint64_t start_us;
    uint32_t dur_us;      // 0xFFFFFFFF when longer
    uint32_t frame;       // the frame of the latest frame stamp
    uint32_t arg;
    uint16_t kind;
    uint16_t on_emu;      // 1 when recorded on the thread that last stamped a frame
};
struct PsxHostSample {
    uint64_t pc;          // relative to the program image; 0 outside it
    uint64_t seq;
    uint32_t frame;       // s_frame_count when taken, low 32 bits
    uint32_t pass;        // the host pass the sample fell in
};
inline constexpr uint32_t PSX_HOST_SPAN_RING = 65536, PSX_FRAME_STAMP_RING = 131072;
enum : int {   // span kinds
    PSX_SPAN_AUTOCAPTURE_TICK = 1, PSX_SPAN_PROVIDER_POLL = 2, PSX_SPAN_FRAME_PRESENT = 15, PSX_SPAN_DISC_READ = 16,
};
uint64_t host_clock_us(void);             // from the first reading; any thread
uint64_t host_span_begin(void);           // the span's start
void     host_span_end(int kind, uint64_t begin_us, int arg);
void     host_span_record(int kind, uint64_t begin_us, uint32_t dur_us, int arg);
uint64_t host_span_total(void);
int      host_span_get(uint64_t n, PsxHostSpan* out);   // 1 while span n is held and not being written
const char* host_span_kind_name(uint32_t kind);
// The host frame's stamp: the frame number, the low 32 bits of the guest's
// count of instructions run from rewritten RAM, and a second value (0).
void     host_frame_stamp(int frame, int value1, int value2);
uint64_t host_frame_stamp_total(void);
int      host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* wall_us, uint32_t* value1, uint32_t* value2,
                              uint32_t* page_faults, uint32_t* read_kib);   // each out may be null
// The statistical host sampler is not supported on this platform.
void     host_sampler_start(void);
int      host_sampler_supported(void);
const void* host_sampler_image_base(void);
uint64_t host_sampler_seq(void);
int      host_sampler_get(uint64_t n, PsxHostSample* out);

//---- present image ring ----------------------------------------------------------------------------
// Thumbnails (120 rows, at most 720 pixels, RGB565) of the last 600 presented
// frames with the caller's key; the 99 MiB store comes with the first push
// taken. PSX_PRESENT_IMAGE_RING starting with "0" switches it off.
inline constexpr uint32_t PSX_IMAGE_RING_SLOTS = 600, PSX_IMAGE_RING_ROWS = 120, PSX_IMAGE_RING_MAX_W = 720;
int  present_image_ring_thumb_w(int width, int height);
int  present_image_ring_accepting(void);
// rgba: 120 rows of width pixels already scaled (bottom_up: row 0 is the
// bottom one); argb: a full image scaled down here. 1 when stored.
int  present_image_ring_push(int32_t key, const uint8_t* rgba, int width, int stride_bytes, int bottom_up);
int  present_image_ring_push_argb(int32_t key, const uint32_t* argb, int width, int height, int step_pixels);
int  present_image_ring_set_frozen(int frozen);
int  present_image_ring_frozen(void);
void present_image_ring_span(int32_t* lowest_key, int32_t* highest_key, uint32_t* count);
void present_image_ring_sequence_span(uint32_t* lowest, uint32_t* highest);
// A malloc'd RGB888 copy (the caller frees it); 0 when no slot matches.
int  present_image_ring_get_rgb(int32_t key, uint8_t** pixels, int* width, int* height);
int  present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height, int32_t* key);

//---- frame trace (render passes and stereo pairs) ------------------------------------------------
// One record per stereo pair, opened, filled and committed by the render-pass
// path: stage timings in microseconds (stages 0..28: guest_sim, pair_total,
// eye_begin_l .. eye_restore_r, the VR stages, pose_age, hud_capture,
// hud_draw, hud_readback, the game stages), the eyes' draw counts and cycles,
// flags and the result. Off unless PSX_FRAME_TRACE is set; the ring holds
// PSX_FRAME_TRACE_CAP records (a power of two 64..4,096, default 2,048).
// Emulation thread only.
enum : uint32_t {
    PSX_FRAME_TRACE_PUBLISHED = 1, PSX_FRAME_TRACE_STALE = 2, PSX_FRAME_TRACE_SHED = 4,
    PSX_FRAME_TRACE_FAILED = 8, PSX_FRAME_TRACE_XR_EMPTY = 16, PSX_FRAME_TRACE_SCENE = 32,
    PSX_FRAME_TRACE_IO = 64, PSX_FRAME_TRACE_NO_TELEMETRY = 128, PSX_FRAME_TRACE_BASELINE_REUSED = 256,
    PSX_FRAME_TRACE_XR_REPEAT = 512,
};
inline constexpr uint32_t PSX_FRAME_TRACE_STAGES = 29, PSX_FRAME_TRACE_SLOTS = 4096;
struct PsxFrameTraceRecord {
    uint64_t seq, open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages[PSX_FRAME_TRACE_STAGES];   // us, saturating
    uint32_t shed, shed_ms;
    uint32_t prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t  eye_failed;      // -1 when none
    uint8_t  source;          // the first non-zero code set wins; a published result sets 1
    uint8_t  xr_submit_fresh;
    char     note[24];
    char     failure[24];
};
void psx_frame_trace_configure_from_env(void);
int  psx_frame_trace_enabled(void);
void psx_frame_trace_set_enabled(int on);
void psx_frame_trace_set_clock(uint64_t (*now_ms)(void));
void psx_frame_trace_reset(void);
void psx_frame_trace_session(const char* runtime, uint32_t target_period_us);
// Recording: every call but open does nothing while no record is open.
int  psx_frame_trace_open(void);   // 1 when a record was opened
void psx_frame_trace_add(uint32_t stage, double us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint64_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int32_t published, uint64_t pair_id, int32_t eye, const char* failure);
void psx_frame_trace_source(uint32_t code);
void psx_frame_trace_draw(int32_t eye, uint64_t prims, uint64_t textured);
void psx_frame_trace_eye_cycles(int32_t eye, uint64_t cycles);
void psx_frame_trace_gpu(uint64_t texture_bytes, uint64_t vram_leaks);
void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit(void);
// Reading. The exports write the newest min(committed, capacity) records, or
// count of them when 0 < count < that, oldest first, and return the length the
// whole text needs (the buffer holds what fits).
uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
uint32_t psx_frame_trace_read(PsxFrameTraceRecord* out, uint32_t count);
size_t psx_frame_trace_to_json(char* buf, long size, uint32_t count);
size_t psx_frame_trace_to_csv(char* buf, long size, uint32_t count);
size_t psx_frame_trace_to_chrome_json(char* buf, long size, uint32_t count);
const char* psx_frame_trace_stage_name(uint32_t stage);
size_t psx_frame_trace_flag_names(uint32_t flags, char* buf, size_t size);
