// psx_bios_module.h - BIOS modules: a retail BIOS dump compiled once into a
// shared library, cached beside the executable, loaded, checked and
// registered as a BIOS backend (the start-up entry points are in
// psx_codegen_host.h).
//
// A module reaches the runtime only through the two tables its init export
// is handed: the overlay runtime callbacks (psx_shard_abi.h) and the host
// table below, and through the handler slots of CPUState. Main thread
// (start-up, or the launcher's setup worker); nothing here is locked.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"
#include "psx_shard_abi.h"

PSX_EXTERN_C_BEGIN

struct PsxBiosBackend;

// The host table a module's init export receives: 24 pointer-sized slots,
// slot 0 holding the table's size. The slot order is the module ABI.
typedef struct PsxBiosModuleHostCallbacks {
    uint32_t size;                         //  0 192
    uint32_t zero;                         //    0
    PsxShardFn arith_overflow;             //  1 psx_arith_overflow
    PsxShardFn break_trap;                 //  2 psx_break
    PsxShardFn unaligned_access;           //  3 psx_unaligned_access
    PsxShardFn rfe_escape_check;           //  4 psx_rfe_escape_check
    PsxShardFn dirty_ram_dispatch;         //  5 dirty_ram_dispatch
    PsxShardFn dirty_ram_is_dirty;         //  6 dirty_ram_is_dirty
    PsxShardFn dirty_ram_text_native_ok;   //  7 dirty_ram_text_native_ok
    PsxShardFn kernel_bless_dispatchable;  //  8 psx_kernel_bless_dispatchable
    PsxShardFn game_address_in_text;       //  9 psx_game_address_in_text
    PsxShardFn fntrace_is_game_started;    // 10 fntrace_is_game_started
    PsxShardFn fntrace_record;             // 11 fntrace_record
    PsxShardFn trace_dispatch;             // 12 debug_server_trace_dispatch
    PsxShardFn log_probe;                  // 13 debug_server_log_probe
    PsxShardFn segment_miss_record_kind;   // 14 psx_segment_miss_record_kind
    void* bios_hle_hook;                   // 15 &g_psx_bios_hle_hook
    void* dispatch_depth;                  // 16 &g_psx_dispatch_depth
    void* dispatch_static_hits;            // 17 &g_dispatch_static_hits
    void* debug_current_func_addr;         // 18 &g_debug_current_func_addr
    void* bail_flattened;                  // 19 &g_psx_bail_flattened
    void* ram_mask;                        // 20 &g_psx_ram_mask
    void* frame_count;                     // 21 &s_frame_count
    void* mod_guest_functions;             // 22 &g_psx_mod_guest_functions
    PsxShardFn mod_dispatch_guest_function;// 23 psx_mod_dispatch_guest_function
} PsxBiosModuleHostCallbacks;
PSX_STATIC_ASSERT(sizeof(PsxBiosModuleHostCallbacks) == 192, "the BIOS module host table is 192 bytes");

// "psx_bios_module_identity": a constant record every module exports, read
// from the file through the segment that maps it before the library is
// loaded, so that nothing of a module made for another ABI or code
// generation runs (its constructors included).
typedef struct PsxBiosModuleIdentity {
    uint32_t abi;            // PSX_BIOS_MODULE_ABI
    uint32_t codegen_hash;   // PSX_OVERLAY_CODEGEN_HASH
} PsxBiosModuleIdentity;
PSX_STATIC_ASSERT(sizeof(PsxBiosModuleIdentity) == 8, "the BIOS module identity record is 8 bytes");
#define PSX_BIOS_MODULE_IDENTITY_EXPORT "psx_bios_module_identity"

// What a module exports (looked up by name).
typedef uint32_t (*PsxBiosModuleAbiFn)(void);           // "psx_bios_module_abi": PSX_BIOS_MODULE_ABI
typedef uint32_t (*PsxBiosModuleHashFn)(void);          // "psx_bios_module_codegen_hash": PSX_OVERLAY_CODEGEN_HASH
typedef int (*PsxBiosModuleInitFn)(const OverlayRuntimeCallbacks* callbacks, const PsxBiosModuleHostCallbacks* host);
typedef const struct PsxBiosBackend* (*PsxBiosModuleBackendFn)(void);   // "psx_bios_module_backend"
// Optional: "psx_bios_module_count_insns" takes the address of the runtime's
// translated-instruction counter (g_psx_generated_insns), handed after init
// succeeded, so the module's instructions are counted with the rest.
typedef void (*PsxBiosModuleCountInsnsFn)(uint64_t* counter);

PSX_EXTERN_C_END

#ifdef __cplusplus
// Fills *out with the host table.
void psx_bios_module_fill_callbacks(PsxBiosModuleHostCallbacks* out);
// The module path for the dump id/crc32 under exe_dir's cache: 1 when it was
// formatted completely into out; 0 for a null argument, a zero size or a
// path that does not fit.
int psx_bios_module_cache_path(const char* exe_dir, const char* id, uint32_t crc32, char* out, size_t out_size);
// Checks, loads and registers the module at path: its backend, or null with
// the reason in msg (cut to msg_size, NUL-terminated). Before anything of it
// runs, the file (a regular file, not a symbolic link) and its folders up to
// the nearest folder named "cache" above it (outside a cache: its own
// folder) must pass the shard cache's trust rule, its ELF headers must be
// this host's with every segment inside the file, and its identity record
// must name this build's ABI and code-generation hash; the file checked is
// the file loaded. The load is marked beside the file while the dynamic
// loader maps it, and its first run from its init until the first vblank
// with its backend active (psx_native_first_frame); a crash in its code
// later leaves that second mark too. When the last start crashed in either,
// its mark is found, the module is refused ("the last start crashed while
// loading it", "the last start crashed in its code") and the mark removed. A loaded module stays loaded for the
// rest of the process.
const struct PsxBiosBackend* psx_bios_module_load(const char* path, char* msg, size_t msg_size);
// The last note (what was built or loaded, or why a cached module was rejected).
const char* psx_bios_module_last_message(void);
// Ends the first run of every module loaded (its mark let go) and forgets
// them: for tests that empty the backend registry.
void psx_bios_module_reset_for_tests(void);

#endif
