// psx_cycles_idle.cpp - the idle-loop skip: recognises, at the interrupt
// check point, a loop that waits by counting down, proves over several
// iterations that each one costs the same and changes nothing but the
// counter, then moves the clock to just before the next event the guest
// could observe and adjusts the counter as if the skipped iterations ran.
//
// Design notes
//  (1) Off unless PSX_IDLE_SKIP is "1" (read once). Netplay and the
//      self-check, lockstep, precise slicing, a pending call bail and a
//      runtime-entered exception all keep it out of the way.
//  (2) Plain mode: an iteration must store nothing and touch no I/O register;
//      at most one general register may change, by exactly -1 (the
//      counter); hi and lo must stay. Memory-countdown mode (configured
//      per title, at given loop pcs): the iteration makes exactly one word
//      store, to the same RAM or scratchpad word, one less each time.
//  (3) Four identical iterations (same cycles, same counter, same edges)
//      are the proof. The skip never lets the counter reach 0: the loop's own
//      last iteration stays the guest's to run, so its exit is unchanged.
//  (4) The skipped cycles are charged through the clock, so the devices are
//      stepped and the event fires exactly as if the loop had run.
// Sections: state, services, configuration, detection, skip.
#include <cstdlib>
#include <cstring>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_savestate.h"

//---- state ---------------------------------------------------------------------------------------
int32_t  g_idle_skip_enabled = -1;
int32_t  g_idle_skip_ext = -1;
uint32_t g_idle_note_suppress;
uint32_t g_idle_skip_last_pc, g_idle_skip_last_quantum;
uint64_t g_idle_skip_count, g_idle_skip_cycles;

static constexpr int32_t PROGRESS_NONE = -1, PROGRESS_UNKNOWN = -2;
static constexpr uint32_t NO_STORE = 0xFFFFFFFF;
static constexpr uint32_t STREAK_MAX = 1000000;
static constexpr uint32_t STREAK_PROOF = 4;
static constexpr uint32_t QUANTUM_MAX = 0x8000;
static constexpr uint64_t SKIP_MAX_CYCLES = 1200000;
static constexpr uint32_t EDGES_MAX = 7;
static constexpr uint32_t SITES_MAX = 16;

static uint32_t s_idle_pc;
static uint32_t s_idle_streak;
static uint32_t s_idle_quantum;
static int32_t  s_idle_progress_reg = PROGRESS_UNKNOWN;
static int32_t  s_idle_progress_delta;
static uint32_t s_idle_mem_progress;
static uint32_t s_idle_have_snap;
static uint32_t s_idle_gpr[31];
static uint32_t s_idle_hi, s_idle_lo;
static uint64_t s_idle_last_cycle;
static uint64_t s_idle_last_stores;
static uint64_t s_idle_last_mmio;
static uint32_t s_idle_store_addr = NO_STORE;
static uint32_t s_idle_store_val;
static uint32_t s_idle_edges, s_idle_iter_edges;

static PsxIdleHostWriter s_host_writer;
static int32_t  s_dummy_enable;
static uint32_t s_dummy_addr, s_dummy_val;
static int32_t*  s_track_enable = &s_dummy_enable;
static uint32_t* s_track_addr = &s_dummy_addr;
static uint32_t* s_track_val = &s_dummy_val;
static uint32_t s_tracker_set;
static uint32_t s_sites[SITES_MAX];
static uint32_t s_site_count;

//---- configuration -------------------------------------------------------------------------------
static bool env_is_one(const char* name)
{
    const char* e = std::getenv(name);
    return e != nullptr && std::strcmp(e, "1") == 0;
}

bool psx_idle_skip_is_enabled(void)
{
    if (g_idle_skip_enabled < 0) {
        g_idle_skip_enabled = env_is_one("PSX_IDLE_SKIP") ? 1 : 0;
        psx_irq_gen_gates_refresh();
    }
    if (g_idle_skip_enabled == 0) return false;   // the common answer, asked at every check
    return psx_netplay_active() == 0 && !psx_selfcheck_enabled();
}

static bool ext_mode(void)
{
    if (g_idle_skip_ext < 0) g_idle_skip_ext = env_is_one("PSX_IDLE_SKIP_EXT") ? 1 : 0;
    return g_idle_skip_ext != 0 && s_host_writer != nullptr && s_tracker_set;
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer) { s_host_writer = writer; }

void psx_idle_skip_set_store_tracker(int32_t* enable, uint32_t* addr, uint32_t* value)
{
    s_track_enable = enable ? enable : &s_dummy_enable;
    s_track_addr = addr ? addr : &s_dummy_addr;
    s_track_val = value ? value : &s_dummy_val;
    s_tracker_set = enable != nullptr && addr != nullptr && value != nullptr;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int32_t count)
{
    s_site_count = 0;
    if (pcs == nullptr || count < 0) return;
    const uint32_t n = static_cast<uint32_t>(count) > SITES_MAX ? SITES_MAX : static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < n; i++) s_sites[i] = pcs[i];
    s_site_count = n;
}

static bool is_site(uint32_t pc)
{
    for (uint32_t i = 0; i < s_site_count; i++)
        if (s_sites[i] == pc) return true;
    return false;
}

//---- detection -----------------------------------------------------------------------------------
static void note_counters(void)
{
    s_idle_last_cycle = psx_get_cycle_count();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

static void forget(void)
{
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
    s_idle_edges = s_idle_iter_edges = 0;
}

static void new_loop(uint32_t pc)
{
    s_idle_pc = pc;
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
    s_idle_progress_reg = PROGRESS_UNKNOWN;
    s_idle_have_snap = 0;
    s_idle_store_addr = NO_STORE;
    s_idle_edges = s_idle_iter_edges = 0;
    note_counters();
}

static void snapshot(const CPUState* ctx)
{
    std::memcpy(s_idle_gpr, &ctx->gpr[1], sizeof s_idle_gpr);
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_have_snap = 1;
}

void psx_idle_skip_resync(uint64_t now)
{
    forget();
    s_idle_progress_reg = PROGRESS_NONE;
    s_idle_last_cycle = now;
}

static inline bool ram_or_scratch_word(uint32_t a)
{
    const uint32_t p = a & 0x1FFFFFFF;
    return (a & 3) == 0 && (((a & 0x1F800000) == 0 && p < g_psx_ram_size) || (p - 0x1F800000u) < 0x400);
}

// Moves the clock over n further iterations of the proven loop, see (3), (4).
static void skip(CPUState* ctx)
{
    const uint32_t q = s_idle_quantum;
    const bool edges = s_idle_edges != 0;
    uint64_t remaining = psx_idle_cycles_to_next_observable_event();
    if (edges || s_idle_mem_progress) {
        const uint64_t now = psx_get_cycle_count(), synced = psx_devices_synced_cycle();
        const uint64_t pending = now > synced ? now - synced : 0;
        if (pending >= remaining) return;
        remaining -= pending;
    }
    if (q >= remaining) return;
    uint64_t n = edges ? (remaining - 1) / q : (remaining + q - 1) / q;
    if (s_idle_progress_reg > 0) {
        const uint32_t v = ctx->gpr[s_idle_progress_reg];
        const uint64_t cap = v ? v - 1 : 0;
        if (n > cap) n = cap;
    }
    if (s_idle_mem_progress) {
        if (s_idle_store_val < 2) return;
        if (n > s_idle_store_val - 1u) n = s_idle_store_val - 1u;
    }
    if (n == 0 || n * q > SKIP_MAX_CYCLES) return;

    const uint32_t k = static_cast<uint32_t>(n);
    if (s_idle_progress_reg > 0) ctx->gpr[s_idle_progress_reg] -= k;
    if (s_idle_mem_progress) s_host_writer(s_idle_store_addr, s_idle_store_val - k);
    g_idle_skip_last_pc = s_idle_pc;
    ++g_idle_skip_count;
    g_idle_skip_cycles += n * q;
    g_idle_skip_last_quantum = q;
    psx_advance_cycles(k * q);   // folds the batch; steps the devices on crossing

    s_idle_streak = 0;
    snapshot(ctx);
    s_idle_store_val -= k;
    note_counters();
}

void psx_idle_note_check(CPUState* ctx, uint32_t pc)
{
    if (g_ls_replay_active || psx_netplay_active() != 0 || psx_selfcheck_enabled() || !psx_idle_skip_is_enabled() ||
        g_idle_note_suppress)
        return;
    if (pc == 0 || g_psx_call_bail || g_precise_mode || g_ls_mode || psx_get_in_exception()) {
        forget();
        return;
    }

    const bool ext = ext_mode();
    if (*s_track_enable != (ext ? 1 : 0)) {
        *s_track_enable = ext ? 1 : 0;
        psx_store_gates_refresh();   // translated code's inline stores must take the tracking path too
    }
    const bool mem = ext && is_site(s_idle_pc ? s_idle_pc : pc);
    uint32_t store_addr = NO_STORE, store_val = 0;
    if (mem) {
        if (s_idle_pc != 0 && pc != s_idle_pc) {   // a check point inside the loop
            if (s_idle_iter_edges <= EDGES_MAX && g_mmio_access_count == s_idle_last_mmio) {
                ++s_idle_iter_edges;
                return;
            }
            new_loop(pc);
            return;
        }
        if (s_idle_pc == 0 || g_guest_store_count - s_idle_last_stores != 1 || !ram_or_scratch_word(*s_track_addr)) {
            new_loop(pc);
            return;
        }
        store_addr = *s_track_addr;
        store_val = *s_track_val;
    } else if (g_guest_store_count != s_idle_last_stores || pc != s_idle_pc) {
        new_loop(pc);
        return;
    }

    if (!s_idle_have_snap) {
        snapshot(ctx);
        s_idle_store_addr = store_addr;
        s_idle_store_val = store_val;
        s_idle_streak = 0;
        s_idle_iter_edges = 0;
        note_counters();
        return;
    }
    if (g_mmio_access_count != s_idle_last_mmio) {
        new_loop(pc);
        return;
    }

    // Compare this iteration with the last, see (2).
    bool ok = ctx->hi == s_idle_hi && ctx->lo == s_idle_lo;
    int32_t prog = PROGRESS_NONE;
    uint32_t changed = 0;
    for (uint32_t r = 1; r < 32 && ok; r++) {
        if (ctx->gpr[r] == s_idle_gpr[r - 1]) continue;
        if (++changed > 1 || s_idle_gpr[r - 1] - ctx->gpr[r] != 1) ok = false;
        else prog = static_cast<int32_t>(r);
    }
    if (ok && mem)
        ok = store_addr == s_idle_store_addr && store_val == s_idle_store_val - 1 && store_val >= 2 &&
             (prog <= 0 || ctx->gpr[prog] == store_val);
    else if (ok)
        ok = s_idle_store_addr == NO_STORE;
    const uint64_t now = psx_get_cycle_count();
    const uint32_t q = static_cast<uint32_t>(now - s_idle_last_cycle);
    if (q == 0 || q > QUANTUM_MAX) ok = false;
    const uint32_t edges = s_idle_iter_edges;

    if (!ok) {
        s_idle_streak = 0;
        s_idle_progress_reg = PROGRESS_NONE;
        s_idle_quantum = 0;
        s_idle_mem_progress = 0;
    } else {
        const int32_t delta = prog > 0 ? -1 : 0;
        const uint32_t memprog = mem ? 1 : 0;
        if (q == s_idle_quantum && prog == s_idle_progress_reg && delta == s_idle_progress_delta &&
            memprog == s_idle_mem_progress && edges == s_idle_edges) {
            if (s_idle_streak < STREAK_MAX) ++s_idle_streak;
        } else {
            s_idle_streak = 1;
            s_idle_quantum = q;
            s_idle_progress_reg = prog;
            s_idle_progress_delta = delta;
            s_idle_mem_progress = memprog;
            s_idle_edges = edges;
        }
    }
    snapshot(ctx);
    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_iter_edges = 0;
    note_counters();
    if (!ok || s_idle_streak < STREAK_PROOF || (s_idle_edges != 0 && !s_idle_mem_progress)) return;
    skip(ctx);
}
