/*
** data_shards.h -- capture and replay of the memory effect of one guest
** function call.
**
** A shard records what one call of a listed guest function did to guest
** memory: the bytes of main RAM and scratchpad it read before writing them
** (its inputs, with the values they held), the bytes it wrote (its outputs,
** with their values at return), the caller-visible registers it left and the
** guest cycles it took, keyed by the function's key and its four argument
** registers.  When the function is entered again with the same key and
** arguments while memory still holds the same input bytes, the shard is
** replayed instead of the body: outputs stored, registers restored, cycles
** credited.  Shards are kept in memory for the run and written to .dss files
** in a per-title folder that later runs load from.
**
** Guest bytes are named by an index in one space of DS_INDEX_SPACE bytes:
** main RAM by guest address AND the RAM mask (0 .. 0x7FFFFF), the scratchpad
** by 0x800000 plus its offset.  Pages are DS_PAGE_BYTES of index space.
**
** Off until ds_set_enabled(1); while no capture is armed every note returns
** at once and the memory system tests only g_ds_recording.  A .dss file is
** validated whole (counts, ranges inside the index space, range lengths
** summing to the data lengths, the cycles within DS_CYCLE_BUDGET, exact
** size) before its record can ever be
** replayed; a file that fails is skipped.  Emulation thread only.
*/
#ifndef RUNTIME_DISC_DATA_SHARDS_H
#define RUNTIME_DISC_DATA_SHARDS_H

#include <cstddef>
#include <cstdint>

#include "psx_disc_services.h"   /* g_ds_recording and the notes the memory system calls */

struct CPUState;

inline constexpr uint32_t DS_INDEX_SPACE = 0x800400;    /* 8 MiB of RAM, then 1 KiB of scratchpad */
inline constexpr uint32_t DS_PAGE_BYTES = 4096;
inline constexpr uint32_t DS_PAGE_COUNT = 2049;         /* the last page holds only the scratchpad */
inline constexpr uint32_t DS_TOUCH_BUDGET = 0x400000;   /* a capture flagging more bytes is given up */
/* A capture running longer (about 7.9 s of guest time) is given up, and no
** file may credit more: replay work per call is bounded by it. */
inline constexpr uint64_t DS_CYCLE_BUDGET = 0x10000000;
inline constexpr uint32_t DS_FILE_MAGIC = 0x31534450;   /* "PDS1" */
inline constexpr uint32_t DS_FILE_HEADER_BYTES = 124;   /* fixed part before the input ranges */

/* Sets the shard folder to "<cache_root>/<title>/datashards" and creates each
** level of it (failures are ignored).  A null argument sets nothing. */
void ds_init(const char* cache_root, const char* title);

/* The switch; 0 at start. */
void ds_set_enabled(int on);

/* At the entry of a shard function: 1 when a record was replayed (pc already
** holds the return address; the caller leaves the function), 0 when the
** function must run (a capture may have been armed). */
int psx_datashard_enter(CPUState* ctx, uint32_t key);

/* At each return of a shard function, before the jump to ra.  Completes the
** armed capture when ctx, sp and ra match the arming call. */
void psx_datashard_ret(CPUState* ctx);

/* Gives the armed capture up (an I/O access the memory system did not see). */
void ds_note_mmio(void);

/* Counters, as in the statistics fragment. */
struct DsStats {
  uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned;
  uint64_t verify_fail, bytes_replayed, cyc_credited;
  uint32_t last_key, last_poison_key, shards;
  uint32_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};
void ds_stats_get(DsStats* out);

/* Writes the statistics fragment (no braces) into buf; returns what snprintf
** returns (the length of the whole fragment). */
int ds_stats_json(char* buf, size_t size);

#endif
