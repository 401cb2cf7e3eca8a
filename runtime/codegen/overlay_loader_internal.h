// overlay_loader_internal.h - what the overlay shard loader's files share:
// the cache index, the range manifests, the candidate table with its
// indexes, the loaded shards and pairs, the loader's last message, and the
// platform layer for libraries (ELF export walk, fd-checked opens).
//
// Native overlay shards are shared libraries compiled outside the program
// from guest code the game loads at run time, one exported native function
// per guest function entry, with a text range manifest beside each that
// says which guest bytes every function was compiled from. The loader
// indexes the cache, loads a shard when its code is needed, checks its ABI,
// pair and exports, and registers each function as a candidate that the
// dispatcher may run while the guest bytes still match the manifest's CRC.
//
// All tables live in one state record whose large arrays are allocated on
// the first overlay_loader_init (or the first test reset). After start-up
// the tables are used by the emulation thread only, without locks; the
// start-up worker runs init before the guest starts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/plat_dl.h"
#include "psx_cpu.h"
#include "psx_shard_abi.h"

struct stat;

// One exported function name of a library, read from its file.
typedef void (*OverlayExportFn)(const char* name, void* user);

//---- capacities ---------------------------------------------------------------------------------------
inline constexpr int OVL_CACHE_IDX_CAP = 4096;      // indexed shard files
inline constexpr int OVL_MAX_LOADED_DLLS = 4096;    // loaded paths and shard libraries
inline constexpr int OVL_CAND_CAP = 32768;          // candidates
inline constexpr int OVL_RANGE_LINK_CAP = 262144;   // range page links
inline constexpr int OVL_PAIR_CAP = 4096;           // loaded pairs
inline constexpr int OVL_IDX_SLOTS = 65536;         // address index slots
inline constexpr int OVL_RAM_PAGES = 2048;          // 4 KiB pages of the 8 MiB RAM
inline constexpr int OVL_MAX_RANGES = 16;           // code ranges of one function
inline constexpr int OVL_PATH_CAP = 768;
inline constexpr int OVL_MSG_CAP = 256;

//---- cache index ----------------------------------------------------------------------------------------
struct OverlayCacheEntry {
    uint32_t region;            // X of the file name
    uint32_t second;            // Y of the file name
    uint32_t segment;           // from the folder name
    uint64_t write_time;        // last modification, seconds
    int32_t  manifest_funcs;    // F entries of the manifest (lazy index)
    int32_t  indexed;           // entries the lazy index took
    uint8_t  compiler_rank;     // 2 gcc, 1 tcc
    uint8_t  manifest_ok;       // manifest parsed and its segment matches the folder
    uint8_t  load_failed;
    uint32_t bios_resident;
    int32_t  suppressed;        // refused for lack of candidate slots
    int32_t  loaded_stamp, loaded;
    char     path[OVL_PATH_CAP];
};

//---- range manifests ------------------------------------------------------------------------------------
struct OverlayManifestEntry {
    uint32_t addr;              // entry address with its segment bits
    uint32_t crc;               // CRC-32 of the bytes of its ranges, in range order
    uint32_t flag;              // 1 from the parser
    uint32_t range_start[OVL_MAX_RANGES];
    uint32_t range_len[OVL_MAX_RANGES];
    int32_t  range_count;
};

// Provenance of a manifest: 0 none, 1 hosted-v1, 2 orphan-v1, -1 unknown or repeated.
struct OverlayManifestInfo {
    int32_t  count;
    uint64_t pair_id;
    int32_t  has_pair;
    int32_t  provenance;
    uint32_t segment;
};

//---- candidates -----------------------------------------------------------------------------------------
enum : int32_t { OVL_CAND_VALID = 0, OVL_CAND_STALE = 1, OVL_CAND_BLACKLISTED = 2 };

struct OverlayCandidate {
    uint32_t guest_addr;        // physical, low 29 bits
    uint32_t segment;
    OverlayNativeFn native_fn;
    uint32_t range_start[OVL_MAX_RANGES];
    uint32_t range_len[OVL_MAX_RANGES];
    int32_t  range_count;
    uint32_t code_crc;
    uint32_t val_gen;           // page-generation sum at the last check
    int32_t  state;
    uint32_t dll_index;
    uint8_t  compiler_rank;
    int32_t  next_same_addr;
    uint32_t diff_passes, device_touch;
};

struct OverlayIdxSlot {
    uint32_t addr;              // 0 = empty
    int32_t  first;
};

struct OverlayRangeLink {
    int32_t cand, next;
};

struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestEntry* entries;   // private heap copy
    int32_t  count, rank, provenance;
};

struct OverlayWarmSlot {
    int32_t state;              // 0 idle, 1 queued, 2 loaded, 3 cancelled, -1 failed
    PlatLibrary* lib;
};

// A publication prepared on the publish thread, committed on the emulation thread.
struct OverlayPreparedShard {
    PlatLibrary* lib;
    char path[OVL_PATH_CAP];
};

//---- the loader's state ---------------------------------------------------------------------------------
struct OverlayLoaderState {
    bool     tables_ready;
    int32_t  active;
    char     cache_dir[512];
    char     game_id[64];
    uint32_t config_hash;
    char     cache_root_canon[OVL_PATH_CAP];
    int32_t  cache_root_canon_ok;
    char     last_msg[OVL_MSG_CAP];
    int32_t  load_frozen;

    OverlayCacheEntry* cache_idx;     // OVL_CACHE_IDX_CAP
    int32_t  cache_idx_count;

    OverlayCandidate* cand;           // OVL_CAND_CAP
    int32_t  cand_n;
    OverlayIdxSlot* idx;              // OVL_IDX_SLOTS
    uint32_t* exact_entry_bitmap;     // one bit per RAM word
    OverlayRangeLink* range_links;    // OVL_RANGE_LINK_CAP
    int32_t  range_link_n;
    int32_t  range_page_head[OVL_RAM_PAGES], range_page_tail[OVL_RAM_PAGES];
    int32_t  range_index_overflow;
    uint32_t range_candidate_generation;

    char   (*loaded_paths)[OVL_PATH_CAP];   // OVL_MAX_LOADED_DLLS
    int32_t  nloaded_paths;
    OverlayFlushCyclesFn dll_flush[OVL_MAX_LOADED_DLLS];
    PlatLibrary* dll_lib[OVL_MAX_LOADED_DLLS];
    uint8_t  dll_first_run[OVL_MAX_LOADED_DLLS];   // 1 until a call of the shard's code returned (its mark held)
    int32_t  ndlls;
    OverlayLoadedPair* loaded_pairs;  // OVL_PAIR_CAP
    int32_t  loaded_pair_n;
    OverlayWarmSlot* image_warm;      // one per cache entry
    int32_t  capacity_warm_dropped;

    uint32_t lazy_loader_gen;
    uint64_t cand_overflow;
    uint32_t no_manifest;
    uint64_t pair_aliases;
    int32_t  valid_count;
    uint64_t load_last_us, load_max_us, load_total_us;
    int32_t  loads;

    uint32_t native_block[64];
    int32_t  native_block_count;
    int32_t  native_exec;
    int32_t  diff_mode;
    uint32_t diff_addr;
    int32_t  shadow_whole_call;       // the shadow diff's interpreter half runs: interpreted runs go past candidates' entries
    int32_t  native_hot_enabled;
    int32_t  image_warm_enabled;
    int32_t  native_top_cand;         // innermost running candidate, -1 when none (native dispatch sets it)
    uint64_t image_warm_not_before_ms;
};

extern OverlayLoaderState g_ovl;
extern OverlayRuntimeCallbacks s_callbacks;

// Writes a sentence (printf form) into why (cap bytes, may be null) and
// returns 0: the one shape of a refusal's reason (overlay_posix.cpp).
int  overlay_say(char* why, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Writes the loader's last message (printf form), cut to 255 characters.
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A shard refused (overlay_shard_file.cpp): the loader's last message, and,
// the first time the shard at path is refused, one line on standard error
// ("vandrosel runtime: overlay shard refused: MESSAGE") and a record for the
// run report (overlay_loader_refusal). Any thread.
void loader_refuse(const char* path, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same naming and record without the last message (threads other than
// the loader's: the image-warm thread).
void overlay_refusal_name(const char* path, const char* text);
// A cache folder refused whole: the same record under the folder's path,
// its line on standard error "vandrosel runtime: TEXT".
void overlay_folder_refusal_name(const char* folder, const char* text);
void overlay_refusals_reset_for_tests(void);
// The checks of a shard's file before any of its code runs (trust rule, ELF
// headers, the ABI tag read from the file: overlay_shard_file.cpp), then,
// when lib is given, its marked load through the checked descriptor. fn
// (may be null) gets every exported function name read from the file.
// Returns 1, or 0 with the whole refusal message in why; a shard the last
// start crashed loading is removed from the cache then (library, manifest,
// resident marker) and named.
int  overlay_shard_open(const char* path, PlatLibrary** lib, OverlayExportFn fn, void* user, char* why, size_t cap);
// The two halves of overlay_shard_open: the file's checks, giving the
// descriptor (-1 with the message in why), and what is read of the open
// file and its load (the caller closes fd).
int  overlay_shard_open_checked(const char* path, char* why, size_t cap);
int  overlay_shard_load_fd(int fd, const char* path, PlatLibrary** lib, OverlayExportFn fn, void* user, char* why,
                           size_t cap);
// Allocates the tables on first use and empties them; forgets the cache
// index, the candidates and the loaded shards (their libraries stay loaded).
void overlay_loader_reset_for_tests(void);
void overlay_loader_tables_ensure(void);

//---- cache, names and manifests (overlay_cache.cpp) ---------------------------------------------------------
int  psx_overlay_cache_name_parse(const char* name, uint32_t* x, uint32_t* y);
uint32_t cache_seg_from_path(const char* path);
int  cache_path_equal(const char* a, const char* b);
int  path_component_eq(const char* path, const char* name);
int  cache_path_has_root(const char* canon);
int  cache_path_is_bios_resident(const char* path);
// The path with its library suffix replaced by ext (".ranges", ".resident"); 0 when it does not fit.
int  cache_sibling_path(const char* path, const char* ext, char* out, size_t cap);
int  manifest_hex_field(const char** cursor, int max_digits, uint64_t* out);
// The largest range manifest read (see overlay_cache.cpp).
inline constexpr uint64_t OVL_MANIFEST_MAX_BYTES = 16u << 20;
// The entries of the manifest at path (heap, the caller frees), or null.
// err (optional) receives why a manifest was refused; it is left empty when
// the file does not exist or holds no F record (no manifest at all).
OverlayManifestEntry* parse_manifest(const char* path, OverlayManifestInfo* info, char* err = nullptr,
                                     size_t err_cap = 0);
int  man_structurally_valid(const OverlayManifestEntry* e);
int  ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int count);
void scan_cache_dir(void);
void scan_tier_cache_dirs(const char* tier, int rank);
void scan_one_cache_dir(const char* folder, int rank);
void abi_preflight_sweep(const char* folder);
void warn_on_cgtag_mismatch(const char* tier);
// The tag folder of a tier; 0 when it does not fit.
int  overlay_tag_folder(const char* tier, char* out, size_t cap);
// The trust rule over a status already taken: owned by the user or root and
// writable by nobody else (group write only for the owner's private group).
// 1, or 0 with what breaks it in why ("writable by others", ...; cut to cap,
// NUL-terminated; why may be null).
int  overlay_cache_stat_trusted(const struct stat* st, char* why, size_t cap);
// Every folder from folder up to root (both included) passes the rule; a
// folder that is not there is passed over when missing_ok (a build is about
// to create it). 0 with "PATH is WHY" or "PATH cannot be read (...)" in why
// (may be null).
int  overlay_cache_chain_trusted(const char* folder, const char* root, bool missing_ok, char* why, size_t cap);
// Opens a shard or BIOS module for the checks made before it is loaded
// (nothing of it may run before they pass): a regular file (no symbolic
// link followed, nothing else opened: a FIFO never holds the caller) that,
// like every folder from its own up to root, passes the trust rule, with
// this host's ELF headers and every segment's bytes inside the file
// (psx_overlay_posix_check_image). The descriptor, which is the file
// checked whatever happens to the path meanwhile; or -1 with the reason in
// why (a sentence naming the path, noun "a module" or "a shard" in the one
// for a link; "untrusted: PATH is WHY" for the rule, with *folder_untrusted
// set when a folder broke it), -2 when nothing is there.
int  overlay_library_open_checked(const char* path, const char* root, const char* noun, char* why, size_t cap,
                                  bool* folder_untrusted);

int  cache_index_find(const char* path);
void overlay_cache_print_inventory(void);

//---- canonical paths (overlay_path_canon.cpp) -----------------------------------------------------------
int overlay_path_canonicalize(const char* path, char* out, size_t size);
int overlay_path_canonicalize_handle(int fd, char* out, size_t size);
// Cuts the last component of a path in place ("a/b/" -> "a", "/a" -> "/");
// 0 when nothing is left to cut.
int overlay_path_cut_last(char* p);

//---- libraries (overlay_posix.cpp) ----------------------------------------------------------------------
// The defined function symbols of a shared object's dynamic symbol table
// (read from the file, before it is ever loaded), in table order, through
// fn; returns the number listed, or -1 when the file is no ELF shared
// object or has no dynamic symbol table.
int  psx_overlay_posix_list_exports(int fd, OverlayExportFn fn, void* user);
// Whether the file on fd can be mapped as this host's shared object: a
// 64-bit little-endian ELF shared object for this machine whose program
// headers, and the file range of every segment, lie inside the file. 1, or
// 0 with what is wrong in why (cut to cap, NUL-terminated).
int  psx_overlay_posix_check_image(int fd, char* why, size_t cap);
// Whether the file on fd ends in the digest its builder wrote and its bytes
// before it still have that digest (psx_codegen_identity.h): 1, or 0 with
// what is wrong in why (a sentence without the path).
int  psx_native_digest_check(int fd, char* why, size_t cap);
// Reads the exported data object name of exactly size bytes from the file
// on fd, through the loadable segment that maps it: 1 when read; 0 when the
// file exports no such object (or it lies outside the segments' file
// bytes); -1 when the file has no readable dynamic symbol table.
int  psx_overlay_posix_read_export_object(int fd, const char* name, void* out, size_t size);
int  psx_overlay_posix_scan_cache_dir(const char* folder, int (*fn)(const char* name, void* user), void* user);
// A descriptor for reading path, opened without ever waiting, when it names
// a regular file of at most max_bytes (0: any size); -1 otherwise, with a
// sentence naming the path and why in err (empty when it does not exist).
int  psx_overlay_posix_open_regular(const char* path, uint64_t max_bytes, char* err, size_t cap);
// Loads the file open on fd (which the caller closes afterwards), unmarked.
PlatLibrary* psx_overlay_posix_library_open_fd(int fd, char* err, size_t cap);
// Loads the library open on fd, the file at path its caller checked, under
// the mark of a load in progress: a file beside it (psx_overlay_posix_mark_
// path with PSX_LOAD_MARK_SUFFIX) while the dynamic loader maps it, with the
// library named for the run report (psx_native_loading, kind "shard" or
// "BIOS module") meanwhile. Null with the reason in err when the load fails,
// or when the last program that loaded the file or ran its code crashed
// there, leaving its mark: then *left says which (may be null; else
// PSX_LOAD_LEFT_NONE), the mark is removed and nothing loaded, so the caller
// can remove the file and say so.
enum { PSX_LOAD_LEFT_NONE = 0, PSX_LOAD_LEFT_LOADING = 1, PSX_LOAD_LEFT_RUNNING = 2 };
PlatLibrary* psx_overlay_posix_library_load(int fd, const char* path, const char* kind, int* left, char* err,
                                            size_t cap);
// The marks of a library at path: its library suffix replaced by suffix
// (added when it has none); 0 when it does not fit.
#define PSX_LOAD_MARK_SUFFIX ".loading"
#define PSX_RUN_MARK_SUFFIX ".running"
int  psx_overlay_posix_mark_path(const char* path, const char* suffix, char* out, size_t cap);
// The first run of a loaded library's code, marked beside its file
// (PSX_RUN_MARK_SUFFIX) from before anything of it runs (its init)
// until its code ran a first stretch, and named for the run report
// meanwhile: a crash in between leaves the mark, and the next load of the
// file is refused for it (psx_overlay_posix_library_load). begin returns 1
// when the mark is held, 0 when it cannot be (no room to name it, a folder
// that takes no file: the run goes unmarked). pass lets the mark go: the
// code ran its stretch, or the library is closed (library_close passes it)
// or the process ends normally. Any thread.
int  psx_native_trial_begin(PlatLibrary* lib, const char* path, const char* kind);
void psx_native_trial_pass(PlatLibrary* lib);
void psx_native_trials_reset_for_tests(void);
void* psx_overlay_posix_library_symbol(PlatLibrary* lib, const char* name);
// Marks the shard at path as loaded by this process until it ends (the
// in-use file of its folder, psx_codegen_identity.h), before its library is
// opened. 0 when the compile script is removing it at this moment (it is
// not to be loaded), else 1 (also when no mark can be made).
int  psx_overlay_posix_mark_in_use(const char* path);
void psx_overlay_posix_in_use_reset_for_tests(void);
void psx_overlay_posix_library_close(PlatLibrary* lib);

// The shard whose own code the calling thread's innermost native call runs:
// its library and the frame of the call (every frame of the shard's code
// lies below it). Set around each native call; a shard's calls into the
// runtime that run other code (a guest call through the dispatcher, an
// interrupt delivered, the devices serviced and the host's frame with them)
// clear it meanwhile (overlay_native_call_leave .. _back). A fatal signal's
// handler reads it on the faulting thread (psx_native_blame_crash).
struct OverlayNativeCall {
    PlatLibrary* lib;   // null: no shard's own code runs
    uint64_t frame;
};
extern constinit thread_local OverlayNativeCall t_ovl_native_call;
static inline OverlayNativeCall overlay_native_call_leave(void)
{
    const OverlayNativeCall was = t_ovl_native_call;
    t_ovl_native_call = OverlayNativeCall{nullptr, 0};
    return was;
}
static inline void overlay_native_call_back(OverlayNativeCall was) { t_ovl_native_call = was; }

//---- loading (overlay_loader.cpp) -----------------------------------------------------------------------
int  load_one_dll_impl(const char* path, PlatLibrary* lib);
void load_bios_resident_shards(void);
int  cache_entry_suppress_for_shortfall(int entry, int needed);
int  loaded_pair_find(int rank, int provenance, uint64_t pair_id, const OverlayManifestEntry* entries, int count);
int  overlay_loader_path_loaded(const char* path);
// A call into shard dll returned while its first run was marked: the mark
// goes (emulation thread).
void overlay_loader_first_call_returned(uint32_t dll);

void overlay_callbacks_configure_from_env(void);
void overlay_callbacks_reset_for_tests(void);

// Test hooks: preset the candidate count (slots below it hold nothing).
void overlay_loader_test_preset_candidates(int32_t count);

//==== native dispatch (overlay_dispatch.cpp) ==============================================================
int  overlay_loader_dispatch_seg(CPUState* ctx, uint32_t address);
int  overlay_find_by_range(uint32_t seg, uint32_t phys);
int  range_candidate_matches(int cand, uint32_t pc);
void overlay_dispatch_block_hits_clear(void);
void overlay_dispatch_reset_for_tests(void);
// Test hooks: the watched-code generation, and the negative-cache slot of an address.
void overlay_dispatch_test_set_watched_gen(uint32_t gen);
const void* overlay_dispatch_test_miss_slot(uint32_t address);

//==== lazy loading, image warming and the loader's diagnostics (overlay_lazy.cpp, overlay_diag.cpp) ======
inline constexpr int OVL_LAZY_CAP = 65536;          // lazy manifest entries
inline constexpr int OVL_LAZY_LINK_CAP = 524288;    // lazy page links
inline constexpr int OVL_LAZY_BUCKETS = 65536;      // address buckets
inline constexpr int OVL_CHECKED_CAP = 256;         // region starts lazy loading examined

enum : uint8_t { OVL_LAZY_LOADABLE = 0, OVL_LAZY_REFUSED = 1, OVL_LAZY_UNKNOWN = 255 };

struct OverlayLazyEntry {
    int32_t  cache_i;            // its shard in the cache index
    OverlayManifestEntry man;
    uint32_t val_gen;            // page-generation sum of the cached verdict
    uint8_t  verdict;            // OVL_LAZY_*
    int32_t  next_in_bucket, next_in_shard;
};

// The lazy manifest index, rebuilt by every scan. Its arrays are
// allocated by the first rebuild.
struct OverlayLazyIndex {
    OverlayLazyEntry* man;                      // OVL_LAZY_CAP
    int32_t  man_n;
    int32_t  overflow;
    int32_t* entry_head;                        // OVL_LAZY_BUCKETS
    int32_t* entry_tail;                        // OVL_LAZY_BUCKETS
    int32_t  bundle_head[OVL_CACHE_IDX_CAP];
    int32_t  page_head[OVL_RAM_PAGES], page_tail[OVL_RAM_PAGES];
    OverlayRangeLink* links;                    // OVL_LAZY_LINK_CAP; .cand is the lazy entry
    int32_t  link_n;
    uint32_t checked[OVL_CHECKED_CAP];
    int32_t  nchecked;
    uint32_t last_crc;                          // of the last loadability check, 0 when a range was unusable
};
extern OverlayLazyIndex g_ovl_lazy;

inline uint32_t ovl_lazy_bucket(uint32_t phys) { return (phys * 0x9E3779B1u) % OVL_LAZY_BUCKETS; }

void rebuild_lazy_manifest_index(void);
int  lazy_is_loadable(int li, uint32_t region, uint32_t segment, uint32_t phys, int region_required);
int  lazy_bundle_matches(int cache_i);
int  try_load_region_impl(uint32_t segment, uint32_t phys);
// The first page of the run of written pages holding phys, not below the floor rule's page.
uint32_t lazy_region_start(uint32_t phys);
void overlay_image_warm_seed_boot_text(void);
void overlay_image_warm_main(void* jobs);
// Waits for a warm thread started by the last seed (tests, shutdown).
void overlay_image_warm_wait(void);
void lazy_index_reset_for_tests(void);

// overlay_loader.cpp's helpers these files use.
bool cache_entry_loaded(OverlayCacheEntry& e);
void warm_release(OverlayWarmSlot& w);

// Shadow diff and the function-pair log (overlay_diag.cpp), called by the dispatcher.
int  run_shadow_diff(CPUState* ctx, OverlayCandidate* cand, uint32_t address);
int  cand_selected_for_diff(const OverlayCandidate* cand);
int  overlay_loader_write_fp_file(const char* path);
uint32_t overlay_regs_crc(const CPUState* ctx);
void overlay_diag_reset_for_tests(void);

// The shard callbacks' interrupt switch and counters a shadow run saves (overlay_callbacks.cpp).
struct OverlayIrqSave {
    int32_t  suppress_irq;
    uint32_t callcount;
    uint64_t suppressed;
};
void overlay_callbacks_irq_save(OverlayIrqSave* out);
void overlay_callbacks_irq_restore_counts(const OverlayIrqSave* in);   // the two counters only
void overlay_callbacks_set_suppress_irq(int32_t on);

// What the diagnostics read of native dispatch (overlay_dispatch.cpp).
struct OverlayDispatchCounters {
    uint64_t disp_native, disp_interp, stale_blocked;
    int32_t  invalidations, revalidations;
    uint32_t last_write_pc, last_write_addr, last_write_size;
    uint32_t selfmod, rehashes, rehash_miss;
    uint64_t gen_fastpath, segment_alias_interp, segment_native, diffgate_interp;
    uint64_t calls_total, would_run;
    uint32_t in_progress;        // entry of the native call running now, 0 when none
};
void overlay_dispatch_read_counters(OverlayDispatchCounters* out);
struct OverlayNativeRingEntry {
    uint32_t addr, crc;
    uint64_t frame, seq;
    int32_t  returned;
};
// The native call ring's entry `back` calls before the newest (0 the
// newest): 1 and *out filled, 0 at a never-written slot or past the ring.
int  overlay_dispatch_ring_entry(uint32_t back, OverlayNativeRingEntry* out);
inline constexpr uint32_t OVL_NATIVE_RING_CAP = 16384;

// The index counters one by one (overlay_diag.cpp).
uint64_t overlay_loader_gen_fastpath(void);
int32_t  overlay_loader_range_link_count(void);
int32_t  overlay_loader_range_index_overflow(void);
int32_t  overlay_loader_lazy_manifest_count(void);
int32_t  overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);

// What native dispatch calls of lazy loading and the shadow diff beyond
// the declarations above (overlay_lazy.cpp, overlay_diag.cpp).
// 1 when the lazy manifest index holds an entry for the full guest address.
int  overlay_lazy_entry_at(uint32_t address);
// The candidate whose native code a shadow run is replaying, null otherwise.
const OverlayCandidate* overlay_shadow_candidate(void);
