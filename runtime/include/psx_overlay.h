// psx_overlay.h - what the rest of the runtime needs of native code
// provisioning's overlay loader and capture: the code-write notifications of
// the store path, the shadow-run fix-ups of the scheduler and the exception
// exits, the thread-switch refusal, and the capture around DMA writes.
//
// Native overlay shards run guest code loaded at run time; the loader watches
// their pages through the store path (runtime/codegen). Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern int32_t  g_shadow_mmio_watch;   // 1 during a native-overlay shadow run
extern uint32_t g_call_unit_depth;     // nested call units of the loader
// The native shard call nesting (first word: the shard stack depth), saved
// and put back around a render pass.
void overlay_loader_native_nesting(uint32_t* shard_depth, uint32_t* call_depth);
void overlay_loader_set_native_nesting(uint32_t shard_depth, uint32_t call_depth);

void overlay_loader_note_code_write(void);                          // bump the code-write generation
void overlay_loader_active_write_check(uint32_t phys, uint32_t width);
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Runs the pending shadow escape callback of an exception exit (epoch: the
// exception level's setjmp epoch).
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint64_t detail);
// True (and g_psx_call_bail set) when a shadow run forbids a thread switch now.
bool overlay_loader_shadow_native_thread_switch_bail(void);
// Non-zero while the shadow comparison re-runs guest code beside its native
// build; the GTE then takes no precise NCLIP decisions.
int32_t psx_overlay_shadow_diff_active(void);

// Around DMA writes into RAM: preserve captured code pages about to be
// overwritten, then keep a copy of what was delivered.
void overlay_capture_before_dma(uint32_t phys, uint32_t length);
void overlay_capture_on_dma(uint32_t phys, uint32_t length, const uint8_t* bytes);

// What the run report reads of the loader: the native overlay function in
// progress (0 when none), whether loading is frozen, how many shards are
// registered, the loader's status (every pointer optional) and its counters
// (every pointer optional), and why automatic compilation was degraded (null
// when it was not).
uint32_t overlay_loader_get_inprogress(void);
uint32_t overlay_loader_native_inprogress(void);
int32_t  overlay_loader_load_frozen(void);
// While set, guest overlay loading stays frozen (re-simulated frames run the same code).
void     overlay_loader_set_load_freeze(int32_t frozen);
void     overlay_loader_clear_lazy_miss(void);   // forgets the lazy-miss cache after a snapshot load
int32_t  overlay_loader_registered_count(void);
void overlay_loader_get_status(int32_t* active, int32_t* valid_count, int32_t* regions_checked, char* cache_dir,
                               size_t cache_dir_size, char* game_id, size_t game_id_size, uint32_t* checked,
                               uint32_t checked_cap, uint32_t* checked_count, int32_t* last_crc,
                               int32_t* last_file_found);
void overlay_loader_get_counters(int32_t* loads, int32_t* invalidations, int32_t* no_manifest,
                                 uint64_t* native_dispatches, uint64_t* interp_dispatches,
                                 uint64_t* stale_blocked, uint32_t* last_write_pc, uint32_t* last_write_addr,
                                 uint32_t* last_write_size, int32_t* loaded, int32_t* revalidations);
const char* autocompile_degraded_reason(void);
// Why the last failed overlay compile run failed (null before one failed),
// and in *failed_runs (may be null) how many failed. Any thread; read
// without a lock.
const char* autocompile_last_failure(uint32_t* failed_runs);
// The shards the loader refused (the library, or its manifest), the first
// OVERLAY_REFUSALS_KEPT of them: 1 with the shard's path and the reason for
// index i below the count, else 0. Any thread; read without a lock.
enum { OVERLAY_REFUSALS_KEPT = 32 };
int32_t overlay_loader_refusal_count(void);
int     overlay_loader_refusal(int32_t i, const char** path, const char** reason);
// The native libraries not yet past their first run (a shard or a BIOS
// module), for the report of a crash there: 1 with the kind ("shard", "BIOS
// module"), the path and the stage held by slot i, else 0. The stage is
// "loading" while the dynamic loader maps the library, "first run" once it
// is loaded until its code has run a first stretch (a BIOS module its first
// frame, a shard its first call); the next start refuses a library a crash
// left in either, when its mark is held (*marked 1; a load goes unmarked
// where no mark can be made). Any thread; read without a lock (a fatal
// signal's report reads them). Every out pointer is optional.
enum { PSX_NATIVE_LOADING_SLOTS = 64 };
int psx_native_loading(int slot, const char** kind, const char** path, const char** stage, int* marked);
// Whether address lies in a loaded shard or BIOS module: 1 with its kind,
// else 0. Any thread, a fatal signal's handler included.
int psx_native_code_at(uint64_t address, const char** kind);
// Which loaded library's code holds address: an index that tells libraries
// apart while they stay loaded, or -1 when none does. Any thread.
int psx_native_code_index(uint64_t address);
// What a crash or a freeze was blamed on: the library's kind ("shard", "BIOS
// module") and file (its path as the system maps it, or as it was being
// loaded), how (PSX_BLAME_*), and whether its mark is there for the next
// start, which then refuses it (0: no mark can be made beside it, a folder
// that takes no file: the next start cannot tell).
enum { PSX_BLAME_LOADING = 1, PSX_BLAME_CODE = 2, PSX_BLAME_CALL = 3, PSX_BLAME_FREEZE = 4 };
struct PsxNativeBlame {
    const char* kind;
    const char* path;
    int marked;
    int how;   // being loaded, in its code, in a call of its code (the fault outside it), a freeze in its code
};
// A fatal signal at pc with the stack pointer sp on thread (its handler
// only). When the thread was loading a library (the dynamic loader
// crashed), or pc lies in the code of a loaded library, or the thread was
// inside a call of a shard's code (wherever pc lies: code that jumped out
// of its library), that library alone is to blame: the other libraries'
// first runs end here (their marks removed: the next start does not refuse
// them), and a library past its first run gets its run mark left
// (PSX_RUN_MARK_SUFFIX beside its file), so the next start refuses it as
// after a crash in its first run. Returns the slot (psx_native_loading) of
// the library blamed, -1 when it has none; *out (may be null) tells what
// was blamed (kind null when nothing). A crash anywhere else changes
// nothing: every first run stays marked.
int psx_native_blame_crash(uint64_t pc, uint64_t sp, uint64_t thread, PsxNativeBlame* out);
// A freeze dump found the emulation thread running the code at address:
// when it lies in a loaded library, that library is blamed as a crash in
// its code is (its run mark left, or the one of its first run kept until
// the process ends), and 1 is returned with *out; else 0. The freeze
// watchdog's thread.
int psx_native_blame_freeze(uint64_t address, PsxNativeBlame* out);
// The shard call the calling thread's crash blame goes by (see
// psx_native_blame_crash), as a value a caller keeps: leave clears it and
// returns what it was, back puts it back. Code that runs other code under a
// shard's call without returning through it takes it away meanwhile: a
// fiber switch (the record is the fiber's, not the thread's) and an
// exception's handler (whose restart point a jump may land on).
struct PsxNativeCallRecord {
    void*    lib;
    uint64_t frame;
};
PsxNativeCallRecord psx_native_call_leave(void);
void psx_native_call_back(PsxNativeCallRecord was);
// The last blame of this process, for the run report: 1 with *out, or 0.
int psx_native_blamed(PsxNativeBlame* out);
// What the next start does with a blamed library, by whether its mark could
// be left (PsxNativeBlame's marked): the words the crash and freeze reports
// end their line with. Signal-safe (a constant text).
const char* psx_native_blame_next_start(int marked);
// Writes the digest a shard or BIOS module ends in (psx_codegen_identity.h)
// at the end of the library at path, replacing one there already: 1, or 0
// with a sentence naming the path in err. The builders' last step once a
// library is linked (psx-recomp seal); the loader refuses a library without
// it or whose bytes no longer match it.
int psx_native_digest_seal(const char* path, char* err, size_t cap);
// BIOS modules loaded and not yet past their first frame: while non-zero the
// GPU's vblank calls psx_native_first_frame (emulation thread), which ends
// the first run of the active one.
extern int32_t g_psx_native_frame_trials;
void psx_native_first_frame(void);

// What the host's shutdown, its per-frame tick and the runtime cadence line
// and post-load probe ask of the overlay loader, the capture and the compile
// job. Every out pointer is optional.
int32_t  autocompile_shutdown(void);                 // stops a running compile, waits for its threads; the prior state
int32_t  autocompile_busy(void);                     // 1 while an overlay compile job runs
void     overlay_autocapture_shutdown(void);         // waits for the capture thread
void     overlay_capture_wait_pending(void);         // waits for a pending capture write
void     overlay_capture_write_json(void);           // a final snapshot when capturing is on
void     overlay_autocapture_tick(void);             // once per host frame
// The active code provider: whether a compile command is configured, a
// request to start one compile run (non-zero when one started), whether a
// run is unfinished, and its per-host-frame work on the emulation thread.
// Any operation may be null; callers test it first. Never null itself.
struct PsxCodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll_main)(void);
};
const PsxCodeProvider* code_provider_active(void);
void     overlay_autocapture_get_status(int32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta);
int32_t  overlay_capture_count(void);
void     overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                         uint64_t* delivery, uint64_t* entries);
int32_t  overlay_loader_call_unit_depth(void);
void     overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* longest_us, uint64_t* last_us);
void     overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_div);
// The entries of the native call ring's calls (the most recent 16384) with
// their counts, in order of first appearance from the newest, at most cap;
// the number filled. Emulation thread.
int32_t  overlay_loader_native_ring_entries(uint32_t* entries, uint64_t* counts, int32_t cap);
// The most-activated native entry since the last take (all counts zeroed); 0 and 0 when counting is off.
void     overlay_loader_take_hot_native(uint32_t* owner, uint64_t* count);

//---- what the debug server's overlay commands ask of the loader ----------------------------------
// Texts are JSON values rendered into buf (size bytes, always terminated);
// records are added only while they fit, so a text is always whole. Each
// returns its length; when even the text's fixed part does not fit, buf
// holds an empty string and the result is 0.
void     overlay_loader_rescan(void);   // nothing while inactive, frozen or re-simulating
size_t   overlay_loader_dump_candidates(char* buf, size_t size);
size_t   overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size);
size_t   overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size);
size_t   overlay_loader_dump_native_ring(char* buf, size_t size);
size_t   overlay_loader_dump_shadow(char* buf, size_t size);
size_t   overlay_loader_dump_shadow_detail(char* buf, size_t size);
// The fingerprint file's text into buf; the count of fingerprints in it in
// *entries (the caller writes the file).
size_t   overlay_loader_fp_json(char* buf, size_t size, int32_t* entries);
void     overlay_loader_set_native_exec(int32_t on);
void     overlay_loader_set_diff_mode(int32_t on);
// Interrupt suppression inside native shards: on/off with a rate limit (0
// none); setting it zeroes the call and suppressed counts.
void     overlay_loader_set_irq_suppress(int32_t on, int32_t ratelimit);
void     overlay_loader_get_irq_suppress(int32_t* on, int32_t* ratelimit, uint64_t* calls, uint64_t* suppressed);
// The native block list: at most PSX_OVERLAY_BLOCK_MAX physical addresses.
inline constexpr int PSX_OVERLAY_BLOCK_MAX = 64;
void     overlay_loader_native_block_clear(void);         // empties the list and zeroes the hits
// Adds a physical address unless listed: the list's length after it, 0xFFFFFFFF when full.
uint32_t overlay_loader_native_block_add(uint32_t phys);
// Copies the first min(max, length) addresses into out; returns the length.
int32_t  overlay_loader_native_block_list(uint32_t* out, int32_t max);
uint64_t overlay_loader_native_block_hits(void);
// The call-site probe.
struct PsxOverlayCpsProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t chosen_addr;
    int32_t  ci;               // candidate index, -2 before any choice
    int32_t  chosen_nranges, cands_in_range, crc_matched, outcome;   // -1 before any choice (cands_in_range 0)
};
void     overlay_loader_cps_probe_set(uint32_t phys);
void     overlay_loader_cps_probe_get(PsxOverlayCpsProbe* out);
// The reload debug values: valid count, self-modification count, candidate
// count, shard count, last CRC, rehashes, rehash misses.
void     overlay_loader_get_reload_debug(int32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* shards,
                                         uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_misses);
struct PsxOverlayIndexCounters {
    uint64_t gen_fastpath;
    int32_t  range_links, range_index_overflow, lazy_manifests, lazy_manifest_overflow;
    uint64_t candidate_overflow, pair_aliases, segment_alias_interp, segment_native;
};
void     overlay_loader_get_index_counters(PsxOverlayIndexCounters* out);
const char* overlay_loader_last_msg(void);   // never null
extern long g_overlay_image_warm_loaded, g_overlay_image_warm_pending;
// The autocapture's state beyond overlay_autocapture_get_status.
struct PsxAutocaptureDetail {
    uint64_t last_insns_pressure;
    uint32_t futile_skips, backoff_mult;
    const char* gate;          // never null
    uint64_t ms_since_sample;
    int32_t  capture_active, write_state, write_job_pending;
    uint32_t write_job_attempts;
    int32_t  provider_pending;
    uint32_t provider_attempts;
};
void     overlay_autocapture_get_detail(PsxAutocaptureDetail* out);
size_t   autocompile_status_json(char* buf, size_t size);
// Runs the active code provider's run operation: 1 when it started one, 0
// when the provider has none.
int32_t  code_provider_run(void);
