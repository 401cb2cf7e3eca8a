// psx_cycles_scale.cpp - the modifiers on top of the guest clock: the guest
// cycle scale (with its plug-in gate and RAM gates), frozen and uncharged
// windows, and the cycle replay of the lockstep shadow.
//
// Design notes
//  (1) The live scale is derived by one rule (apply_rule): 1 while gated mode
//      has the gate closed or while RAM gates exist and did not all hold at
//      the last vblank, else the configured scale. Only a change of the live
//      scale touches the reciprocal and resets the carried fraction.
//  (2) Windows never nest: a begin while time is frozen is refused. A window
//      saves the whole clock in the caller's record; the freeze's end puts it
//      back exactly (the window's cycles are discarded), the uncharged end
//      only when the window did not thaw.
//  (3) While frozen the clock calls psx_cycle_freeze_deadline_hit each time
//      the count passes another 0x4000 cycles; that is where a window's limit
//      is checked.
// Sections: state, services, scale, RAM gates, snapshot, windows, replay.
#include <cstring>

#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_mods.h"

//---- state ---------------------------------------------------------------------------------------
static uint32_t s_psx_gcs_cfg = 1;
static uint32_t s_psx_gcs_live = 1;
static uint32_t s_psx_gcs_gated;
static uint32_t s_psx_gcs_open;

struct RamGate {
    uint32_t address, size, mask, value;
};
static constexpr uint32_t RAM_GATES_MAX = 8;
static RamGate s_psx_gcs_ram[RAM_GATES_MAX];
static uint32_t s_psx_gcs_ram_n;
static uint32_t s_psx_gcs_ram_open;
static PsxGuestRamReader s_ram_reader;

static uint32_t s_uncharged_active;
static uint32_t s_uncharged_thawed;
static uint64_t s_freeze_start;
static uint64_t s_freeze_limit;
static PsxFreezeOverrun s_freeze_overrun;

static uint64_t s_cycle_replay_live;

static constexpr uint32_t SCALE_MAX = 64;
static constexpr uint32_t FROZEN_STEP = 0x4000;

//---- scale ---------------------------------------------------------------------------------------
static inline uint32_t recip_of(uint32_t n) { return n <= 1 ? 0x10000u : (0x10000u + n / 2) / n; }

// See (1). Returns true when the live scale changed.
static bool apply_rule(void)
{
    uint32_t live = s_psx_gcs_cfg;
    if ((s_psx_gcs_gated && !s_psx_gcs_open) || (s_psx_gcs_ram_n != 0 && !s_psx_gcs_ram_open)) live = 1;
    if (live == s_psx_gcs_live && g_psx_gcs_recip_q16 == recip_of(live)) return false;
    s_psx_gcs_live = live;
    g_psx_gcs_recip_q16 = recip_of(live);
    psx_cyc_plain_refresh();
    g_psx_gcs_frac = 0;
    return true;
}

void psx_guest_cycle_scale_set(uint32_t n)
{
    s_psx_gcs_cfg = n == 0 ? 1 : (n > SCALE_MAX ? SCALE_MAX : n);
    apply_rule();
}

void psx_guest_cycle_scale_set_gated(bool gated)
{
    s_psx_gcs_gated = gated ? 1 : 0;
    apply_rule();
}

uint32_t psx_guest_cycle_scale_gate_open(bool open)
{
    s_psx_gcs_open = open ? 1 : 0;
    return apply_rule() ? g_psx_gcs_recip_q16 : s_psx_gcs_live;
}

uint32_t psx_mod_set_guest_cycle_scale_gate(bool open)
{
    const uint32_t scope = psx_mod_host_output_scope();
    if (scope != 0) return scope;
    return psx_guest_cycle_scale_gate_open(open);
}

uint32_t psx_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_guest_cycle_scale_config(void) { return s_psx_gcs_cfg; }

void psx_guest_cycle_scale_reset(void)
{
    s_psx_gcs_cfg = 1;
    s_psx_gcs_gated = 0;
    s_psx_gcs_open = 0;
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    s_ram_reader = nullptr;
    s_psx_gcs_live = 1;
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
    psx_cyc_plain_refresh();
}

//---- RAM gates -----------------------------------------------------------------------------------
void psx_guest_cycle_scale_set_ram_reader(PsxGuestRamReader reader) { s_ram_reader = reader; }

bool psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value)
{
    if (s_psx_gcs_ram_n >= RAM_GATES_MAX) return false;
    if (size != 1 && size != 2 && size != 4) return false;
    if ((address & (size - 1)) != 0 || (address & 0x1F800000) != 0) return false;
    const uint32_t width_mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    const uint32_t m = mask & width_mask;
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = RamGate{address & 0x1FFFFFFF, size, m, value & m};
    s_psx_gcs_ram_open = 0;   // unsatisfied until the next vblank evaluation
    apply_rule();
    return true;
}

void psx_guest_cycle_scale_ram_gate_clear(void)
{
    s_psx_gcs_ram_n = 0;
    apply_rule();
}

void psx_guest_cycle_scale_vblank(void)
{
    if (s_psx_gcs_ram_n == 0 || s_ram_reader == nullptr) return;
    uint32_t ok = 1;
    for (uint32_t i = 0; i < s_psx_gcs_ram_n && ok; i++) {
        const RamGate& g = s_psx_gcs_ram[i];
        ok = (s_ram_reader(g.address, g.size) & g.mask) == g.value;
    }
    if (ok == s_psx_gcs_ram_open) return;
    s_psx_gcs_ram_open = ok;
    apply_rule();
}

//---- snapshot ------------------------------------------------------------------------------------
void psx_guest_cycle_scale_snapshot(PsxCycleScaleSnapshot* out)
{
    if (out == nullptr) return;
    out->fraction = g_psx_gcs_frac;
    out->gate_open = s_psx_gcs_open;
    out->ram_satisfied = s_psx_gcs_ram_open;
}

// Re-derives the live scale from saved gate flags; the fraction survives
// only where the scale is not 1.
static void restore_scale(uint32_t fraction, uint32_t gate_open, uint32_t ram_satisfied)
{
    s_psx_gcs_open = gate_open != 0;
    s_psx_gcs_ram_open = ram_satisfied != 0;
    apply_rule();
    g_psx_gcs_frac = s_psx_gcs_live != 1 ? (fraction & 0xFFFF) : 0;
}

void psx_guest_cycle_scale_restore(const PsxCycleScaleSnapshot* in)
{
    if (in != nullptr) restore_scale(in->fraction, in->gate_open, in->ram_satisfied);
}

//---- windows -------------------------------------------------------------------------------------
static void clock_save(PsxCycleClockSave* s)
{
    s->count = psx_cycle_count;
    s->deadline = psx_next_service_cycle;
    s->fast_limit = g_psx_cycle_fast_limit;
    s->batch = g_psx_cyc_batch;
    s->batch_limit = g_psx_cyc_batch_limit;
    s->local_acc = g_psx_cyc_local_acc;
    s->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    s->in_device_service = psx_in_device_service;
    s->bb_defer = g_psx_cyc_bb_defer;
    s->fraction = g_psx_gcs_frac;
    s->gate_open = s_psx_gcs_open;
    s->ram_satisfied = s_psx_gcs_ram_open;
}

// The pending parts of the clock (batch, accumulator, service flag, deferral).
static void clock_restore_pending(const PsxCycleClockSave* s)
{
    g_psx_cyc_batch = s->batch;
    psx_cyc_set_batch_limit(s->batch_limit);
    g_psx_cyc_local_acc = s->local_acc;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = s->local_acc_value;
    psx_in_device_service = s->in_device_service;
    g_psx_cyc_bb_defer = s->bb_defer;
    psx_cyc_plain_refresh();
}

// The whole clock as clock_save found it.
static void clock_restore(const PsxCycleClockSave* s)
{
    psx_cycle_count = s->count;
    psx_next_service_cycle = s->deadline;
    g_psx_cycle_fast_limit = s->fast_limit;
    clock_restore_pending(s);
    restore_scale(s->fraction, s->gate_open, s->ram_satisfied);
}

void psx_cycle_clock_save(PsxCycleClockSave* save)
{
    if (save) clock_save(save);
}

void psx_cycle_clock_restore(const PsxCycleClockSave* save)
{
    if (save) clock_restore(save);
}

static void window_open(uint64_t limit)
{
    s_freeze_start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + FROZEN_STEP;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    psx_cyc_plain_refresh();
    s_freeze_limit = limit;
    g_psx_guest_time_frozen = 1;
    psx_irq_gen_gates_refresh();
    g_psx_cycle_fast_limit = 0;
}

bool psx_cycle_freeze_begin(PsxCycleClockSave* save, uint64_t limit, PsxFreezeOverrun overrun)
{
    if (save == nullptr || g_psx_guest_time_frozen) return false;   // see (2)
    clock_save(save);
    window_open(limit);
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_gates_refresh();
    return true;
}

void psx_cycle_freeze_end(PsxCycleClockSave* save)
{
    g_psx_render_pass_active = 0;
    psx_store_gates_refresh();
    g_psx_guest_time_frozen = 0;
    psx_irq_gen_gates_refresh();
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (save == nullptr) return;
    clock_restore(save);
}

bool psx_cycle_uncharged_begin(PsxCycleClockSave* save, uint64_t limit)
{
    if (save == nullptr || g_psx_guest_time_frozen) return false;
    clock_save(save);
    window_open(limit);
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return true;
}

uint64_t psx_cycle_uncharged_counted(void)
{
    return s_uncharged_active ? psx_cycle_count + g_psx_cyc_batch - s_freeze_start : 0;
}

bool psx_cycle_uncharged_end(PsxCycleClockSave* save)
{
    const bool kept = !s_uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    psx_irq_gen_gates_refresh();
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (save != nullptr) {
        if (kept) {
            psx_cycle_count = save->count;
            psx_next_service_cycle = save->deadline;
            g_psx_cycle_fast_limit = save->fast_limit;
        }
        clock_restore_pending(save);
    }
    return kept;
}

void psx_cycle_freeze_deadline_hit(void)   // see (3)
{
    if (s_freeze_limit == 0 || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        g_psx_guest_time_frozen = 0;
        psx_irq_gen_gates_refresh();
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;   // the next charge steps the devices
        return;
    }
    const PsxFreezeOverrun cb = s_freeze_overrun;
    s_freeze_overrun = nullptr;
    if (cb) cb();
}

//---- replay --------------------------------------------------------------------------------------
bool psx_cycle_replay_begin(uint64_t cycle)
{
    if (!g_ls_replay_active || g_psx_cycle_replay_active) return false;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = cycle;
    g_psx_cycle_replay_active = 1;
    return true;
}

uint64_t psx_cycle_replay_end(void)
{
    const uint64_t replayed = psx_cycle_count;
    if (g_psx_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        g_psx_cycle_replay_active = 0;
    }
    return replayed;
}
