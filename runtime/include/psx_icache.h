// psx_icache.h - the instruction-cache model: tags and refill timing.
//
// The console's CPU fetches through a 4 KiB direct-mapped cache of 256 lines
// of four words. Only the tags are modelled: entry (A >> 2) & 0x3FF holds the
// full guest address of the word cached there, or a value with bit 1 set
// (never equal to a word-aligned fetch address) when invalid. Generated code
// fetches at every block start and 16-byte line boundary, the interpreter
// before every instruction, the dispatcher for the vector trampolines it steps
// inline. A hit is one table read and compare; a miss charges the refill
// (7 - k cycles for word k of a line, 4 for uncached KSEG1 fetches). Stores
// made while the cache is isolated update the tags. Emulation thread only.
#pragma once
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

#ifdef __cplusplus
inline constexpr uint32_t PSX_ICACHE_ENTRIES = 1024;
#else
#define PSX_ICACHE_ENTRIES 1024u
#endif
extern uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];   // tag and valid per word
extern int32_t  g_psx_icache_active;                   // -1 undecided, 0 off (PSX_ICACHE=0...), 1 on
// Counts every change of the tags (refills, isolated stores, resets, the
// shadow copy, snapshot reads, a render pass putting them back): code that
// found its words cached may skip their tests while the count stays. Never 0.
extern uint64_t g_psx_icache_epoch;

// The whole fetch after the hit test; the interpreter calls it once the cache
// state is decided, and its address is handed to native overlay shards.
void psx_icache_fetch_miss(CPUState* ctx, uint32_t address);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t address);

// Fetch of one word: nothing to do on a hit.
static inline void psx_icache_fetch(CPUState* ctx, uint32_t address)
{
#ifdef PSX_HOSTED
    psx_icache_fetch_fn(ctx, address);   // the tags are the runtime's (psx_hosted.h)
#else
    if (g_psx_icache_tv[(address >> 2) & (PSX_ICACHE_ENTRIES - 1)] == address) return;
    psx_icache_fetch_miss(ctx, address);
#endif
}

void psx_icache_isc_store(uint32_t cache_ctrl_word, uint32_t address, uint32_t value);
void psx_icache_reset(void);     // decide the switch, invalidate every entry
int  psx_icache_enabled(void);   // the PSX_ICACHE decision; nothing calls this in this build

// Shadow copy for replayed runs: record the tags, run a replay against them,
// then put the live tags back.
int  psx_icache_shadow_record_begin(void);
int  psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

// Snapshot section: the 1,024 entries as little-endian u32, exactly 4,096
// bytes. The reader refuses another size before it changes anything; a null
// destination only measures.
#ifdef __cplusplus
inline constexpr uint32_t PSX_ICACHE_SNAPSHOT_BYTES = PSX_ICACHE_ENTRIES * 4;
#else
#define PSX_ICACHE_SNAPSHOT_BYTES (PSX_ICACHE_ENTRIES * 4)
#endif
int psx_icache_snapshot_write(uint8_t* dst);
int psx_icache_snapshot_read(const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
