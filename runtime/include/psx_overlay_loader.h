// psx_overlay_loader.h - starting the native overlay shard loader and what
// its neighbours call beyond psx_overlay.h: the callbacks table handed to
// shards and BIOS modules, publication of a freshly compiled shard, the
// restore resync, the compiler backend choice and the shard callbacks'
// interrupt knobs.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "psx_shard_abi.h"

// Starts the loader (start-up worker): cache root, game id, configuration hash.
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
const OverlayRuntimeCallbacks* overlay_loader_callbacks(void);
uint32_t overlay_loader_codegen_hash(void);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_check_cache(uint32_t addr, uint32_t length, const uint8_t* bytes);   // no-op

// Publication: prepare on the publish thread, then commit on the emulation
// thread or discard on the publish thread. Commit always consumes the record.
struct OverlayPreparedShard;
OverlayPreparedShard* overlay_loader_prepare_published(const char* path);
int  overlay_loader_commit_published(OverlayPreparedShard* prepared);
void overlay_loader_discard_prepared(OverlayPreparedShard* prepared);

// The overlay compiler backend: 1 gcc, 3 tcc (4 "auto-no-gcc" and anything
// else "auto" as names only).
const char* overlay_backend_name(int code);
int overlay_backend_resolve(const char* requested, int gcc_available);
int overlay_backend_active(void);
const char* overlay_backend_last_message(void);
void overlay_backend_reset_for_tests(void);   // 0 (nothing resolved) and no message, as at start-up
// Whether the shard folder the compile job writes into for the active
// backend's tier (its tag folder) is one the loader refuses for the cache's
// trust rule, the folder or one above it up to the cache root (the ones
// there already): 1 with the reason in why, so nothing is compiled into a
// folder whose shards would never load; 0 when it is trusted (or the loader
// has no cache).
int overlay_loader_shard_folder_refused(char* why, size_t cap);

// The shard callbacks (slots 0 to 3 and 16 of the table).
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t target);
void overlay_cpu_charge(uint32_t cycles);
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc);
// After every native call.
void overlay_post_dispatch_irq_pump(CPUState* ctx);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint32_t* count);
extern uint32_t g_native_bad_entry;

// Native dispatch (the dispatcher fallback and the interpreter's calls):
// 1 when native shard code ran for the address. overlay_loader_call_native
// expects the caller to have cleared ctx->pc. overlay_loader_is_candidate:
// 1 when a candidate or lazy manifest entry starts at the address.
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t address);
int overlay_loader_is_candidate(uint32_t address);
// 1 when an interpreted run hands over at the address for the dispatcher to
// decide (a candidate's entry), except while the shadow diff's interpreter
// half runs a candidate's whole call, callees included.
int overlay_loader_interp_stops_at(uint32_t address);
int32_t overlay_loader_get_native_exec(void);
// The function-pair log (PSX_OVERLAY_FP_LOG): a snapshot of the general
// registers, HI and LO before a candidate's entry runs, then the record of
// what it left (native 1 when shard code ran, 0 when it was interpreted).
inline constexpr int OVERLAY_REGS_SNAP_WORDS = 34;
int  overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t* snapshot, const CPUState* ctx);
uint32_t overlay_fp_log(uint32_t address, const uint32_t* before, const CPUState* after, int native);
int overlay_unit_defer_enabled(void);
// The CRC of the last recomputation (0 after a failed one); *out cleared.
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint32_t* out);
// The arch tag of shard and BIOS-module libraries ("linux-x64").
const char* overlay_loader_arch_abi(void);
// 1 when an indexed, not yet loaded shard named by the two numbers matches live RAM throughout.
int overlay_loader_has_cached_crc(uint32_t key0, uint32_t key1);
