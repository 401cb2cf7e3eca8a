/*
** load_accel.h -- the vsync-query replacement used while the game loads.
**
** During loads the game polls one function of its own, a query of its
** vertical-blank counter, in tight loops.  When that function is configured
** (five guest addresses: its entry, the counter word it returns, the words
** that point at the GPU status port and at root counter 1's counter port,
** and the game's cached root counter 1 value), a call with argument -1 is
** answered natively: a fixed rendition of the compiled function's path (its
** instruction steps, timed loads, stack stores and interrupt checks) in one
** pass, charging guest time exactly as the compiled path does.  At listed
** call sites, while the CD-ROM is loading, the guest clock is first moved to
** the next device event, so the polling loop meets its interrupt at once.
**
** Off until configured: psx_vsync_query_hle_try (declared in
** psx_disc_services.h for the dispatcher) costs one address comparison for
** every other function.  A call whose port-pointer words do not hold the
** expected ports falls back to compiled code before any guest state
** changes.  Emulation thread only; the counters are plain integers that a
** diagnostics reader may see stale.
*/
#ifndef RUNTIME_DISC_LOAD_ACCEL_H
#define RUNTIME_DISC_LOAD_ACCEL_H

#include <cstddef>
#include <cstdint>

#include "psx_disc_services.h"   /* psx_vsync_query_hle_try */

struct CPUState;

inline constexpr uint32_t VSQ_SITE_CAP = 48;                 /* call sites per list */
inline constexpr uint32_t VSQ_GPUSTAT_PORT = 0x1F801814;
inline constexpr uint32_t VSQ_TIMER1_PORT = 0x1F801110;
inline constexpr uint32_t VSQ_HORIZON_MIN = 65;              /* shorter skips are not worth a step */
inline constexpr uint32_t VSQ_HORIZON_MAX = 1200000;

/* Configuration (start-up). */
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address);

/* Like psx_vsync_query_hle_try without the entry-address match, with the
** addresses given: 1 answered natively (pc = the return address), 0 run the
** compiled function. */
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);

/* Switches: each stores 1 for a non-zero argument, else 0, and returns it. */
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

/* Statistics fragment (no braces); returns what snprintf returns. */
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
/* Hits and skipped cycles of both site lists, summed; a null pointer is skipped. */
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

/* The machine services the replacement drives, as a table so that the
** rendition can be checked call by call.  The default table calls the
** execution core and the CD-ROM controller. */
struct VsqMachineOps {
  void (*icache_fetch)(CPUState* ctx, uint32_t address);
  void (*cyc_step)(CPUState* ctx, uint32_t mask);
  uint32_t (*load_word)(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
  void (*load_word_timing_only)(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
  void (*check_interrupts_at)(CPUState* ctx, uint32_t resume_address);
  uint32_t (*cycles_to_next_event)(void);
  uint32_t (*cdrom_cycles_to_irq)(uint32_t imask);
  int (*cdrom_load_in_progress)(void);
  void (*advance_cycles)(uint32_t cycles);
};
/* Installs ops (null: the default table); returns the table in force before. */
const VsqMachineOps* psx_vsync_query_hle_set_machine_ops(const VsqMachineOps* ops);

#endif
