/*
** load_accel.cpp -- the vsync-query replacement: configuration, the site
** lists, the event-horizon skip and the fixed rendition of the query.
**
** The rendition below is the compiled function's path for argument -1, row
** by row: each instruction step, timed load, stack store and interrupt check
** the compiled code makes, in its order, so guest time, the load-delay
** scoreboard and the instruction cache end exactly as if the compiled code
** had run.  Nothing is touched before the layout check passes, so a declined
** call leaves only the counters changed.
*/
#include "disc/load_accel.h"

#include <cstdio>

#include "disc/cdrom.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_timing.h"

/* Configuration: the function's entry (0: off) and its four data addresses. */
static uint32_t s_cfg_func;
// Guest addresses, not values: replace reads the words behind them afresh on each call, so a
// pointer word the game has changed is noticed at the next call.
static uint32_t s_cfg_counter;
static uint32_t s_cfg_gpustat_ptr;
static uint32_t s_cfg_timer1_ptr;
static uint32_t s_cfg_timer1_cache;

/* Switches. */
static int s_enabled = 1;
static int s_horizon_enabled = 1;
static int s_extra_horizon_enabled = 1;
// Lets unlisted call sites skip too, and lets extra sites skip while their own switch is off;
// s_horizon_enabled still has to be on.
static int s_horizon_any;

/* Return addresses of the event-horizon call sites. */
static uint32_t s_horizon_sites[VSQ_SITE_CAP];
static uint32_t s_horizon_site_count;
static uint32_t s_extra_horizon_sites[VSQ_SITE_CAP];
static uint32_t s_extra_horizon_site_count;

/* Counters. */
static uint64_t s_calls;
// Every offered call ends in exactly one of s_handled and the three fallback counters, so those
// four add up to s_calls.
static uint64_t s_handled;
static uint64_t s_fallback_mode;
static uint64_t s_fallback_diagnostic;
static uint64_t s_fallback_layout;
static uint64_t s_horizon_hits, s_horizon_cycles;
static uint64_t s_extra_horizon_hits, s_extra_horizon_cycles;

/*------------------------------------------------------------------------------------------------
** The machine's services (default table).
*/
static void m_fetch(CPUState* ctx, uint32_t address) { psx_icache_fetch(ctx, address); }
static void m_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }
static uint32_t m_load(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask) {
  return psx_cyc_load_word(ctx, address, target, mask);
}

// The initializers are positional, so their order must follow the fields of VsqMachineOps; several
// entries share a signature, and swapping those would still compile.
static const VsqMachineOps s_machine_ops = {
    m_fetch, m_step, m_load, psx_cyc_load_word_timing_only, psx_check_interrupts_at,
    cycles_to_next_event, cdrom_cycles_to_irq, cdrom_load_in_progress, psx_advance_cycles,
};
static const VsqMachineOps* s_ops = &s_machine_ops;

// The table is kept by pointer and not copied, so it must outlive its use. The returned pointer
// lets a caller put the earlier table back.
const VsqMachineOps* psx_vsync_query_hle_set_machine_ops(const VsqMachineOps* ops) {
  const VsqMachineOps* before = s_ops;
  s_ops = ops ? ops : &s_machine_ops;
  return before;
}

/*------------------------------------------------------------------------------------------------
** Configuration.
*/
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_cfg_func = func;
  s_cfg_counter = counter_addr;
  s_cfg_gpustat_ptr = gpustat_ptr_addr;
  s_cfg_timer1_ptr = timer1_ptr_addr;
  s_cfg_timer1_cache = timer1_cache_addr;
}

static int site_listed(const uint32_t* sites, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; i < count; i++)
    if (sites[i] == address) return 1;
  return 0;
}

/* Appends address; 0, a repeat or a full list is ignored. */
static void site_add(uint32_t* sites, uint32_t* count, uint32_t address) {
  // The capacity test keeps the append inside the array: with 48 addresses stored, a 49th is
  // dropped without any report to the caller.
  if (address == 0 || *count >= VSQ_SITE_CAP || site_listed(sites, *count, address)) return;
  sites[(*count)++] = address;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address) {
  site_add(s_horizon_sites, &s_horizon_site_count, return_address);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address) {
  site_add(s_extra_horizon_sites, &s_extra_horizon_site_count, return_address);
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }

/*------------------------------------------------------------------------------------------------
** The replacement.
*/

/* While the CD-ROM loads, moves the clock to the next device event for the
** call sites it applies to.  kind: 1 listed site, 2 extra site, 0 other. */
static void event_horizon(uint32_t kind) {
  if (!s_horizon_enabled || !s_ops->cdrom_load_in_progress()) return;
  if (!(s_horizon_any || kind == 1 || (kind == 2 && s_extra_horizon_enabled))) return;
  uint32_t n = s_ops->cycles_to_next_event();
  // An event at most 64 cycles away is too near to skip to, so the CD-ROM interrupt distance is
  // tried instead, with every mask bit set. With 40 and 5000 the skip is 5000; with 40 and 50 the
  // range test below rejects 50 and the clock stays put.
  if (n <= 64) n = s_ops->cdrom_cycles_to_irq(0xFFFFFFFF);
  if (n < VSQ_HORIZON_MIN || n > VSQ_HORIZON_MAX) return;
  s_ops->advance_cycles(n);
  // Hits are booked by site kind, not by the switch that admitted them: an unlisted site let in by
  // s_horizon_any counts with the listed ones.
  if (kind == 2) {
    s_extra_horizon_hits++;
    s_extra_horizon_cycles += n;
  } else {
    s_horizon_hits++;
    s_horizon_cycles += n;
  }
}

static void store_word(CPUState* ctx, uint32_t address, uint32_t value, uint32_t store_pc) {
  // Set before the write, so anything that runs inside write32 already sees the guest address of
  // the store instruction.
  g_debug_last_store_pc = store_pc;
  ctx->write32(address, value);
}

// Returns 0 with guest registers and pc unchanged when either pointer word differs from its
// expected port; otherwise runs the whole path and returns 1. The two checks use plain read32 and
// not the timed load, because they are no part of the compiled path.
static int replace(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                   uint32_t timer1_cache) {
  if (ctx->read32(gpustat_ptr) != VSQ_GPUSTAT_PORT || ctx->read32(timer1_ptr) != VSQ_TIMER1_PORT) {
    s_fallback_layout++;
    return 0;
  }
  s_handled++;
  uint32_t* r = ctx->gpr;
  const uint32_t ra = r[PSX_REG_RA];
  // The return address identifies the call site. An address present in both lists counts as kind
  // 1, so the extra-site switch does not affect it.
  const uint32_t kind = site_listed(s_horizon_sites, s_horizon_site_count, ra)               ? 1
                        : site_listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra) ? 2
                                                                                             : 0;
  // The clock moves before the first fetch, so the whole rendition is charged from the new time
  // and its interrupt checks come after the skip.
  event_horizon(kind);

  const VsqMachineOps* m = s_ops;
  enum : uint32_t { V0 = PSX_REG_V0, V1 = PSX_REG_V1, S0 = PSX_REG_S0, S1 = PSX_REG_S1, SP = PSX_REG_SP };
  m->icache_fetch(ctx, f);
  // The masks carry one bit per MIPS register the instruction uses: 0x4 is bit 2, V0, and
  // 0xA0000000 further down is bits 31 and 29, RA and SP, for the store of RA to the stack.
  m->cyc_step(ctx, 0x4);
  r[V0] = 0x80090000;
  r[V0] = m->load_word(ctx, gpustat_ptr, V0, 0x4);
  m->cyc_step(ctx, 0x8);
  r[V1] = 0x80090000;
  r[V1] = m->load_word(ctx, timer1_ptr, V1, 0x8);
  // There is one fetch per 16-byte instruction cache line, followed by the charges for its four
  // instructions; here they are the stack adjustment at f + 0x10 and the stores at f + 0x14, 0x18
  // and 0x1C.
  m->icache_fetch(ctx, f + 0x10);
  m->cyc_step(ctx, 0x20000000);
  // Opens a 32-byte guest stack frame, closed again near the end. With SP at 0x801FFF00 it becomes
  // 0x801FFEE0, and RA is saved at 0x801FFEF8.
  r[SP] -= 32;
  m->cyc_step(ctx, 0xA0000000);
  store_word(ctx, r[SP] + 24, r[PSX_REG_RA], f + 0x14);
  m->cyc_step(ctx, 0x20020000);
  store_word(ctx, r[SP] + 20, r[S1], f + 0x18);
  m->cyc_step(ctx, 0x20010000);
  store_word(ctx, r[SP] + 16, r[S0], f + 0x1C);
  m->icache_fetch(ctx, f + 0x20);
  /* The two port reads are charged, not made. */
  m->load_word_timing_only(ctx, VSQ_GPUSTAT_PORT, S0, 0x4);
  // Zero takes the place of the port value; S0 gets the caller's value back from the stack before
  // the return.
  r[S0] = 0;
  m->load_word_timing_only(ctx, VSQ_TIMER1_PORT, V0, 0x8);
  r[V0] = 0;
  m->cyc_step(ctx, 0x8);
  r[V1] = 0x80090000;
  r[V1] = m->load_word(ctx, timer1_cache, V1, 0x8);
  m->icache_fetch(ctx, f + 0x30);
  m->cyc_step(ctx, 0x1);
  m->cyc_step(ctx, 0xC);
  // V0 is zero here, so a cached value of 0x1234 gives 0xFFFFEDCC, and S1 then takes 0xEDCC.
  // Neither reaches the caller: V0 is reloaded with the counter and S1 from the stack.
  r[V0] = r[V0] - r[V1];
  m->cyc_step(ctx, 0x10);
  m->cyc_step(ctx, 0x20004);
  r[S1] = r[V0] & 0xFFFF;
  // This check must stay ahead of the counter load below, so that a counter change made while an
  // interrupt is served shows in the returned value.
  m->check_interrupts_at(ctx, f + 0x40);
  m->icache_fetch(ctx, f + 0x40);
  m->cyc_step(ctx, 0x4);
  r[V0] = 0x80090000;
  // This is the query's result, left in V0 for the caller.
  r[V0] = m->load_word(ctx, counter, V0, 0x4);
  m->cyc_step(ctx, 0x0);
  m->cyc_step(ctx, 0x1);
  m->check_interrupts_at(ctx, f + 0x130);
  m->icache_fetch(ctx, f + 0x130);
  // The saved registers come back through timed loads from guest memory, not from the host copy in
  // ra, so the loads are charged and the return follows whatever the stack holds now.
  r[PSX_REG_RA] = m->load_word(ctx, r[SP] + 24, PSX_REG_RA, 0x20000000);
  r[S1] = m->load_word(ctx, r[SP] + 20, S1, 0x20000000);
  r[S0] = m->load_word(ctx, r[SP] + 16, S0, 0x20000000);
  m->cyc_step(ctx, 0x20000000);
  r[SP] += 32;
  m->icache_fetch(ctx, f + 0x140);
  m->cyc_step(ctx, 0x80000001);
  m->cyc_step(ctx, 0x1);
  m->check_interrupts_at(ctx, r[PSX_REG_RA]);
  // Set after the last interrupt check, which was given the same address to resume at.
  ctx->pc = r[PSX_REG_RA];
  return 1;
}

/* An offered call: count, check the argument and the
** interpreter's state, then replace. */
static int offer(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                 uint32_t timer1_cache) {
  s_calls++;
  // A disabled replacement and an argument other than -1 share one counter, so s_fallback_mode
  // alone does not tell them apart.
  if (!s_enabled || ctx->gpr[PSX_REG_A0] != 0xFFFFFFFF) {
    s_fallback_mode++;
    return 0;
  }
  if (g_precise_mode) {
    s_fallback_diagnostic++;
    return 0;
  }
  return replace(ctx, f, counter, gpustat_ptr, timer1_ptr, timer1_cache);
}

bool psx_vsync_query_hle_try(CPUState* ctx, uint32_t address) {
  // The zero test matters while nothing is configured: address 0 would otherwise match the empty
  // entry address.
  if (address != s_cfg_func || s_cfg_func == 0) return false;
  return offer(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache) != 0;
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  // Ignores the configured addresses but shares the switches, site lists and counters with
  // psx_vsync_query_hle_try.
  return offer(ctx, func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr);
}

/*------------------------------------------------------------------------------------------------
** Statistics.
*/
int psx_vsync_query_hle_stats_json(char* buf, size_t size) {
  // The casts make the 64-bit counters match %llu on platforms where uint64_t is unsigned long.
  typedef unsigned long long ull;
  return std::snprintf(
      buf, size,
      "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
      "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
      "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
      "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
      s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, static_cast<ull>(s_calls),
      static_cast<ull>(s_handled), static_cast<ull>(s_fallback_mode), static_cast<ull>(s_fallback_diagnostic),
      static_cast<ull>(s_fallback_layout), s_horizon_site_count, static_cast<ull>(s_horizon_hits),
      static_cast<ull>(s_horizon_cycles), s_extra_horizon_site_count, static_cast<ull>(s_extra_horizon_hits),
      static_cast<ull>(s_extra_horizon_cycles));
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
  if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
  if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
