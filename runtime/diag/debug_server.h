// debug_server.h - what the debug server's files share: the command row and
// the family tables the command table is assembled from, the request-key
// readers, the shared formatting helpers, the PC probe's list, the ring and
// environment hooks of start-up, and the seams its tests use.
//
// Every command handler runs on the emulation thread inside
// debug_server_poll, with the guest stopped; it replies only through
// debug_server_send_line and debug_server_send_fmt (psx_diag.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

//---- commands ------------------------------------------------------------------------------------
typedef void (*DebugServerHandler)(int id, const char* line);
struct DebugServerCommand {
    const char* name;
    DebugServerHandler handler;   // the handler its family provides (every row of the table has one)
};
inline constexpr int DEBUG_SERVER_COMMANDS = 373;
// The table in its fixed order (DEBUG_SERVER_COMMANDS rows and a null row).
const DebugServerCommand* debug_server_commands(void);
// The handler of name, or null for a name outside the table.
DebugServerHandler debug_server_find(const char* name);
// The family tables: each a list of rows ended by a row with a null name.
extern const DebugServerCommand g_dbg_rows_phase[], g_dbg_rows_run[], g_dbg_rows_input[], g_dbg_rows_memory[],
    g_dbg_rows_wtrace[], g_dbg_rows_mmio[], g_dbg_rows_fntrace[], g_dbg_rows_threads[], g_dbg_rows_freeze[], g_dbg_rows_watch[];
// The device families (CD-ROM and DMA, serial port, memory cards, sound and the rest).
extern const DebugServerCommand g_dbg_rows_cdrom_dma[], g_dbg_rows_sio[], g_dbg_rows_memcard[], g_dbg_rows_spu_mdec[];
// The code, recorder, history, loading, profiling and mod families.
extern const DebugServerCommand g_dbg_rows_dirty[], g_dbg_rows_overlay[], g_dbg_rows_recorders[], g_dbg_rows_bios[],
    g_dbg_rows_loading[], g_dbg_rows_profile[], g_dbg_rows_mods[];
// The GPU, renderer and present families.
extern const DebugServerCommand g_dbg_rows_gpu[], g_dbg_rows_renderer[], g_dbg_rows_present[];
// The geometry, widescreen, VR, stereo, frame-trace and image-capture families.
extern const DebugServerCommand g_dbg_rows_gte[], g_dbg_rows_ws[], g_dbg_rows_vr[], g_dbg_rows_capture[];

//---- request keys (debug_json.cpp) ---------------------------------------------------------------
// The integer after "key" (quoted or bare, base prefix, saturating at the
// 32-bit range); def when the key is absent or not a number.
int json_get_int(const char* line, const char* key, int def);
// The text after "key" into buf (cap bytes): a quoted value up to the next
// quote, or a bare token (a bare all-digit token becomes "0x%llX"); "" when
// a comma or the end follows; null when the key is absent.
char* json_get_str(const char* line, const char* key, char* buf, size_t cap);
// An address key: the text read as hexadecimal after an optional 0x; def
// when absent or empty.
uint32_t json_get_hex(const char* line, const char* key, uint32_t def);
// A sequence key: the text read as an unsigned 64-bit number with base
// prefix; def when absent or not a number.
uint64_t json_get_u64(const char* line, const char* key, uint64_t def);
// '"' and '\' with a backslash, bytes below 0x20 as \u00XX; always terminated.
void json_escape_string(char* dst, size_t cap, const char* src);
// "[" "0x%08X"... "]" at *pos; stops adding values with under 16 bytes of room.
int  append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* values, int count);

// One guest thread-switch record as the thread-trace commands keep it.
struct DbgThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc;
    uint32_t ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3;
    uint32_t saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame, in_exc;
};
const char* thread_kind_name(uint32_t kind);
size_t append_thread_entry(char* buf, size_t pos, size_t size, const DbgThreadTraceRecord* r, bool first);
// The function-trace dumps' shared selection; returns the count (1..2048).
int  fn_dump_parse(const char* line, uint64_t total, uint64_t* lo, uint64_t* hi, uint32_t* addr_lo,
                   uint32_t* addr_hi, int* count);

//---- function entries and dispatches (dbg_cmd_fntrace.cpp) --------------------------------------
// One function entry of the server's ring (record s in slot s mod the size).
struct DbgFnEntry {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a[4], t1, s[4], depth, frame;
};
inline constexpr uint32_t DBG_FN_ENTRY_RING = 262144;
// The rings reserved, the counters, the filter (PSX_FN_FILTER) and the
// arming (PSX_FNTRACE_ARM) read, the dispatcher's entry hook switched on.
void fn_trace_rings(void);
// An entry of func with the registers of c (null: zeros), as the hook takes it.
void fn_trace_record_entry(uint32_t func, const CPUState* c);
// The entry ring (null before the server started) and its total.
const DbgFnEntry* fn_entry_ring(uint64_t* total);
// "lo SEP hi" of PSX_FN_FILTER; true only when both parse and lo < hi.
bool fn_filter_parse(const char* text, uint32_t* lo, uint32_t* hi);
bool dispatch_unique_find(uint32_t addr);
// The unknown-dispatch table's summary (dispatch_rings.cpp): the slot of the
// largest count (lowest slot on equal counts) with its count zeroed, false
// when no count is left; then the table rebuilt from the ring's records.
bool unknown_dispatch_take_top(uint32_t* phys, uint64_t* count);
void unknown_dispatch_rebuild_unique(void);

//---- guest-thread and restore traces (thread_traces.cpp) -----------------------------------------
// The rings reserved and their recording switched on (while the server listens).
void thread_traces_rings(void);

// Test seam: an s-register record (nothing records into that ring) stored
// in its own slot, total becoming the ring's sequence.
void sreg_trace_put_for_tests(uint64_t seq, uint32_t tcb, uint32_t func, uint32_t s0, uint32_t s1, uint32_t frame,
                              uint64_t total);

//---- freeze check (dbg_cmd_freeze_check.cpp) -----------------------------------------------------
// What freeze_check reports besides the ranking, read at one moment.
struct FreezeCheckSources {
    uint32_t current_func, last_store_pc;
    uint64_t total_checks;
    uint32_t dispatch_count;
    int in_exception, post_exception_cooldown;
    uint64_t exception_entries, exception_reentry_blocks;
    int sio_irq_pending;
    int32_t sio_irq_countdown;
    uint16_t sio_stat, sio_ctrl;
    int sio_card_active;
    uint32_t i_stat, i_mask, async_rfe_resume_pc, dirty_safe_resume_pc;
    uint64_t async_rfe_set, async_rfe_fire, reach_dirty, reach_traps;
    uint32_t reach_async;
    uint64_t dirty_ram_blocks, dirty_ram_insns, dirty_ram_aborts, dirty_ram_guard_yields;
    uint64_t slice_fired, slice_irq_taken;
    uint32_t slice_block, slice_first_pc, slice_first_insn, slice_committed, slice_istat, slice_imask, slice_sr;
    uint32_t slice_entry_deliverable, sio_irq_total, sio_byte_seq;
    int mc_max_state, mc_aborts, mc_read_done, tx_writes;
    uint64_t psx_cycle_count, frame_count;
    int paused;
    uint64_t pczero_count;
    uint32_t pczero_addr, pczero_ra, pczero_in_exc, pczero_async_rfe, pczero_dirty_safe;
    uint64_t nestgate_depth, nestgate_rfepend, nestgate_escreason, nestgate_iec;
};
void freeze_check_gather(FreezeCheckSources* s);
// The reply into buf (cap bytes, 8 KiB in the command) with the ranking of
// the newest window entries of ring (total records ever); its length.
size_t freeze_check_format(char* buf, size_t cap, int id, const FreezeCheckSources* s, const DbgFnEntry* ring,
                           uint64_t total, int window);

// The PC probe's list of guest PCs (29 physical bits, at most 16).
inline constexpr int DBG_PC_PROBE_SLOTS = 16;
void pc_probe_parse_list(const char* text);
void pc_probe_add(uint32_t pc);
int  pc_probe_count(void);
uint32_t pc_probe_pc(int i);
void pc_probe_reset(void);

//---- cycle watch and PC probe (dbg_cmd_watch.cpp) -----------------------------------------------
bool cyc_watch_armed(void);
// A dispatch to a RAM address as the dispatcher's debug hook sees it.
void cyc_watch_observe(uint32_t address);
// PSX_QORM_INTRO_PROBE and PSX_PC_PROBE, then PSX_CYC_WATCH (with PSX_CYC_WATCH_N).
void watch_env_pc_probe(void);
void watch_env_cyc_watch(void);

//---- replies -------------------------------------------------------------------------------------
// The most text one dump of a trace ring builds (4 MiB): a dump asked for
// more records stops there with its JSON closed and says "capped":true (a
// streamed list clamps its count to what fits first), so that one request
// costs the emulation thread milliseconds, never seconds, and a client that
// reads nothing holds no more than this. A dump whose own smaller buffer cut
// the list says the same.
inline constexpr size_t DEBUG_SERVER_DUMP_BYTES = 4u << 20;

// The buffer of a dump that asks for count entries of entry_bytes each and
// head bytes for its header and close: never more than the dump limit.
inline size_t dbg_dump_bytes(uint64_t count, size_t entry_bytes, size_t head)
{
    const uint64_t room = (DEBUG_SERVER_DUMP_BYTES - head) / entry_bytes;
    return count < room ? static_cast<size_t>(count) * entry_bytes + head : DEBUG_SERVER_DUMP_BYTES;
}
// What a dump's close adds when a limit stopped its list before the records
// it was asked for: the key "capped", else nothing.
inline const char* dbg_capped(bool capped) { return capped ? ",\"capped\":true" : ""; }
// The count of a list that clamps it before it starts (a streamed reply,
// sent as many lines through the formatted send, or a list gathered first):
// count entries of entry_max bytes (separator and line feed included) then
// fit the dump limit with room for the header and the close, and a header's
// count matches the list.
inline uint64_t dbg_stream_fit(uint64_t count, size_t entry_max_bytes)
{
    const uint64_t fit = (DEBUG_SERVER_DUMP_BYTES - 65536) / (entry_max_bytes + 2);
    return count < fit ? count : fit;
}

//---- start-up hooks (debug_server.cpp) -----------------------------------------------------------
// A ring of the command families: reserved zero-filled on the first start-up
// and kept across a second (pages cost memory only where records land).
// true when *slot holds bytes.
bool dbg_ring_reserve(void** slot, size_t bytes, const char* what);
// After debug_server_note_guest_stopped: answers id that the guest has
// stopped and command needs it running, and returns true; else false.
bool dbg_guest_gone(int id, const char* command);

//---- device families' rings (dbg_cmd_sio.cpp, dbg_cmd_memcard.cpp) ------------------------------
// The serial control-register trace reserved (its recorder records from then on).
void sio_ctrl_trace_rings(void);
// The card-manager trace and the event-control-block ring reserved, their counters zeroed.
void card_evcb_rings(void);

//---- output files (debug_paths.cpp) -------------------------------------------------------------
// The relative path a command may write (path, or default_name when path is
// null or empty) into out; null when accepted, else the refusal text.
const char* dbg_open_output(const char* path, const char* default_name, char* out, size_t cap);
// The folder a command writes its files into ("folder/name" through
// plat_write_under_cwd): path, one component of [A-Za-z0-9._-], into out;
// the folder is created when missing. Null when accepted, else the refusal
// text (also for a symbolic link or anything else that is no folder).
const char* dbg_output_folder(const char* path, char* out, size_t cap);
// Null when a command may read path: a relative path of [A-Za-z0-9._-]
// components, none "." or "..", at most 255 bytes, whose real path is under
// the working directory; else the refusal text.
const char* dbg_input_path(const char* path);
// Writes len bytes there through a temporary file; null on success, else
// the refusal text (also for a symbolic link where the folder must be) or
// the failure (in err).
const char* dbg_write_output(const char* path, const char* default_name, const void* data, size_t len, char* err,
                             size_t err_cap);
// What a command answers for a failed dbg_write_output: a refusal of its
// path as the refusal says it (a link is refused as a link), any other
// failure as the command's own text otherwise.
const char* dbg_write_failure(const char* failed, const char* otherwise);
// The folder of an accepted "folder/name" path (null or "" for the working
// directory itself), opened without following a link and held in *out for a
// file written into it later (plat_folder_write): null when it is open,
// else the refusal text (a link or anything that is no folder there).
struct PlatFolder;
const char* dbg_open_output_folder(const char* folder, PlatFolder** out);

//---- GP1 trace (dbg_cmd_gpu.cpp) ----------------------------------------------------------------
// The ring reserved and emptied, recording switched on (while the server listens).
void gp1_trace_rings(void);
// An I/O store as the write hook sees it: a store to GP1 enters the ring.
void gp1_trace_note(uint32_t address, uint32_t value);
// Tests: the ring forgotten, as before the first start.
void gp1_trace_forget_for_tests(void);

//---- I/O traces (mmio_trace.cpp) ---------------------------------------------------------------
// The stores reserved, the read ranges loaded, recording switched on.
void mmio_trace_rings(void);

//---- phase sampler (phase_sampler.cpp) -----------------------------------------------------------
void phase_sampler_start(void);
void phase_sampler_stop(void);   // joins the thread
// One sample as the thread takes it (tests drive it with their own values).
void phase_sampler_sample(uint64_t sec, uint32_t phase, uint32_t native_fn, uint32_t static_fn, bool in_exc);
void phase_sampler_reset(void);
uint64_t phase_sampler_now_sec(void);
void phase_sampler_set_clock(uint64_t (*now_sec)(void));   // null restores the system's

//---- seams of the tests --------------------------------------------------------------------------
// A handler that replies n bytes of one line (the reply-size tests), set as
// the handler of the bare name "__test_reply".
void debug_server_set_test_handler(DebugServerHandler handler);
// Runs one request line as the poll would, on the calling thread, without a
// socket; the reply text (its length in *len) until the next request.
const char* debug_server_run_line(const char* line, size_t* len);
