// psx_shard_abi.h - the contract between the runtime and native code built
// outside the program: overlay shards and BIOS modules (shard ABI 34).
//
// A shard reaches the runtime only through the table it is handed by its
// overlay_init export and through the handler slots of CPUState; it links
// against no runtime symbol. The table's slot order is the ABI: a slot is
// never moved, and a new entry point takes a free slot and a new ABI tag.
// Slots hold the addresses of runtime functions (cast to their real type
// by the code that calls them) or of runtime globals. Slots 0 to 53 are
// filled, 7 and 54 to 55 stay null. Plain C, usable from generated code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"
#include "psx_cpu.h"

PSX_EXTERN_C_BEGIN

// The type-erased form every function slot is stored in.
typedef void (*PsxShardFn)(void);

// The five precision-geometry hooks (slot 43 holds the table's address).
typedef struct OverlayPgxpHooks {
    PsxShardFn load;     // psx_pgxp_load
    PsxShardFn store;    // psx_pgxp_store
    PsxShardFn alu;      // psx_pgxp_alu
    PsxShardFn muldiv;   // psx_pgxp_muldiv
    PsxShardFn cop2;     // psx_pgxp_cop2
} OverlayPgxpHooks;

// The shard callbacks proper, with their real types.
typedef void (*OverlayDispatchCallFn)(CPUState* ctx, uint32_t target, uint32_t return_address);
typedef void (*OverlayCiFn)(CPUState* ctx);
typedef void (*OverlayCiAtFn)(CPUState* ctx, uint32_t target);
typedef void (*OverlayChargeFn)(uint32_t cycles);
typedef void (*OverlayBadEntryFn)(CPUState* ctx, uint32_t owner, uint32_t pc);

#define OVERLAY_CALLBACK_SLOTS 56

typedef struct OverlayRuntimeCallbacks {
    OverlayDispatchCallFn dispatch_call_probed;   //  0 overlay_dispatch_call_probed
    OverlayCiFn ci;                               //  1 overlay_ci_wrapper
    OverlayCiAtFn ci_at;                          //  2 overlay_ci_at_wrapper
    OverlayChargeFn cpu_charge;                   //  3 overlay_cpu_charge
    PsxShardFn gte_execute;                       //  4
    PsxShardFn syscall;                           //  5 psx_syscall
    PsxShardFn unknown_dispatch;                  //  6 psx_unknown_dispatch
    PsxShardFn reserved7;                         //  7 null
    PsxShardFn restore_state_escape;              //  8 psx_restore_state_escape
    void* call_bail;                              //  9 &g_psx_call_bail
    void* bail_first;                             // 10 &g_psx_bail_first
    void* bail_resolved;                          // 11 &g_psx_bail_resolved
    PsxShardFn ws_backdrop_x;                     // 12
    PsxShardFn ws_x_margin;                       // 13
    PsxShardFn ws_sprite_tag;                     // 14
    PsxShardFn ws_backdrop_value;                 // 15
    OverlayBadEntryFn native_bad_entry;           // 16 psx_native_bad_entry
    PsxShardFn cyc_load_word_slow;                // 17
    PsxShardFn cyc_load_half_slow;                // 18
    PsxShardFn cyc_load_byte;                     // 19
    PsxShardFn cyc_lwc2_read;                     // 20
    PsxShardFn icache_fetch_fn;                   // 21
    PsxShardFn muldiv_set;                        // 22
    PsxShardFn muldiv_stall;                      // 23
    PsxShardFn mult_latency_s;                    // 24
    PsxShardFn mult_latency_u;                    // 25
    PsxShardFn gte_stall;                         // 26
    PsxShardFn gte_read;                          // 27
    PsxShardFn slice_block_impl;                  // 28
    PsxShardFn gte_read_data;                     // 29
    PsxShardFn gte_read_ctrl;                     // 30
    PsxShardFn gte_write_data;                    // 31
    PsxShardFn gte_write_ctrl;                    // 32
    PsxShardFn rfe_mark_escape;                   // 33
    PsxShardFn ws_player_x_bound;                 // 34
    PsxShardFn gte_precision_store_word;          // 35
    PsxShardFn ws_depth_bound;                    // 36
    PsxShardFn ws_plane_nx;                       // 37
    PsxShardFn ws_xclip_bound;                    // 38
    PsxShardFn ws_cull_keep_result;               // 39
    PsxShardFn ws_aspect_cone_result;             // 40
    PsxShardFn ws_angle_widen;                    // 41
    PsxShardFn game_text_native_ok;               // 42
    const OverlayPgxpHooks* pgxp;                 // 43 the PGXP hook table
    PsxShardFn ws_screen_x_bound;                 // 44
    PsxShardFn mod_function_entry;                // 45
    void* debug_last_store_pc;                    // 46 &g_debug_last_store_pc
    PsxShardFn ws_masked_reject;                  // 47
    PsxShardFn ws_nclip_branch;                   // 48
    PsxShardFn ws_cull_scale;                     // 49
    PsxShardFn gte_nclip_exact_sign;              // 50
    PsxShardFn mod_instruction;                   // 51
    PsxShardFn mod_memory_address;                // 52
    PsxShardFn mod_immediate_select;              // 53
    void* reserved[OVERLAY_CALLBACK_SLOTS - 54];  // 54, 55 null
} OverlayRuntimeCallbacks;

PSX_STATIC_ASSERT(sizeof(OverlayRuntimeCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*),
                  "the callbacks table has 56 pointer slots");

// What a shard exports (looked up by name).
typedef uint32_t (*OverlayAbiFn)(void);                                   // "overlay_abi": 34
typedef uint64_t (*OverlayPairIdFn)(void);                                // "overlay_pair_id"
typedef void (*OverlayInitFn)(const OverlayRuntimeCallbacks* callbacks);  // "overlay_init"
typedef void (*OverlayFlushCyclesFn)(void);                               // "overlay_flush_cycles"
typedef void (*OverlayNativeFn)(CPUState* ctx);                           // "func_%08X"

#define OVERLAY_EXPORT_ABI "overlay_abi"
#define OVERLAY_EXPORT_PAIR_ID "overlay_pair_id"
#define OVERLAY_EXPORT_INIT "overlay_init"
#define OVERLAY_EXPORT_FLUSH "overlay_flush_cycles"
// "overlay_abi_tag": a constant u32 every shard exports beside overlay_abi,
// holding the same value. It is read from the file through the segment that
// maps it before the library is loaded, so that nothing of a shard made for
// another ABI runs, its constructors included.
#define OVERLAY_EXPORT_ABI_TAG "overlay_abi_tag"

PSX_EXTERN_C_END
