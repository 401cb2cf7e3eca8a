// overlay_callbacks.cpp - what shard code calls where statically compiled
// guest code would call the execution core: the interrupt checks (with the
// knobs that tune how often native code lets interrupts in), the cycle
// charge, calls through the dispatcher, and the report of a resume point the
// shard does not know; plus the interrupt pump after each native call.
//
// A skipped check changes no interrupt state: what is pending stays pending
// for the next check that is carried out. Emulation thread only, inside
// native calls; the knobs and counters are plain variables. What runs other
// code than the shard's own (a guest call, an interrupt's handler, the
// devices and the host's frame) clears the record of the shard's call
// meanwhile, so a crash there is not the shard's (overlay_native_call_leave).
#include <cstdint>
#include <cstdlib>

#include "overlay_loader_internal.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

uint32_t g_native_bad_entry;
uint32_t g_call_unit_depth;

static uint32_t s_bad_entry_count, s_bad_entry_owner, s_bad_entry_pc;

static int32_t  s_suppress_irq;
static uint32_t s_irq_ratelimit;
static uint32_t s_irq_callcount;
static uint64_t s_irq_suppressed;
static uint32_t s_irq_budget_cycles;
static uint64_t s_irq_last_check_cycle = ~0ull;
static int32_t  s_irq_suppress_cdrom_only, s_irq_defer_cdrom, s_irq_post_dispatch_pump;
static int32_t  s_unit_irq_defer = -1;   // read on first use

static uint64_t s_ci_enter, s_ci_skip_unit, s_ci_skip_supp, s_ci_skip_none, s_ci_skip_sr, s_ci_skip_deliv;

static constexpr uint32_t k_irq_cdrom = 1u << 2;

static bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

static uint32_t env_u32(const char* v) { return static_cast<uint32_t>(std::strtoul(v, nullptr, 0)); }

// The interrupt knobs from the environment (called by overlay_loader_init).
void overlay_callbacks_configure_from_env(void)
{
    const char* rate = std::getenv("PSX_OVERLAY_IRQ_RATELIMIT");
    if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s_suppress_irq = 1;
        s_irq_ratelimit = 0;
        s_irq_callcount = 0;
        s_irq_suppressed = 0;
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (rate != nullptr && *rate != '\0') {
        s_irq_ratelimit = env_u32(rate);
        if (s_irq_ratelimit == 0) s_irq_ratelimit = 1;
        s_suppress_irq = 1;
        s_irq_callcount = 0;
        s_irq_suppressed = 0;
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_irq_ratelimit);
    }
    if (const char* v = std::getenv("PSX_OVERLAY_IRQ_BUDGET"); v != nullptr && *v != '\0') {
        s_irq_budget_cycles = env_u32(v);
        s_irq_last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                   s_irq_budget_cycles);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_suppress_cdrom_only = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

static bool unit_irq_defer(void)
{
    if (s_unit_irq_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = v != nullptr && (v[0] == 'y' || v[0] == 'Y' || v[0] == '1');
    }
    return s_unit_irq_defer != 0;
}

// Whether the budget lets a check through now (and, if so, remembers when).
static bool budget_allows(void)
{
    if (s_irq_budget_cycles == 0) return true;
    const uint64_t now = psx_get_cycle_count();
    if (s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < s_irq_budget_cycles) return false;
    s_irq_last_check_cycle = now;
    return true;
}

// The gate of a check from native code (unit deferral, suppression, budget, nothing
// pending): true when the check is carried out.
static bool check_gate(CPUState* ctx)
{
    if (unit_irq_defer() && g_call_unit_depth >= 1) {
        s_ci_skip_unit++;
        return false;
    }
    const bool suppressed =
        g_shadow_mmio_watch != 0 ||
        (s_suppress_irq && (s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0)) ||
        (s_irq_suppress_cdrom_only && (i_stat & i_mask) == k_irq_cdrom);
    if (suppressed || !budget_allows()) {
        s_ci_skip_supp++;
        s_irq_suppressed++;
        return false;
    }
    if ((i_stat & i_mask) == 0) {
        s_ci_skip_none++;
        return false;
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if ((sr & 1u) == 0 || (sr & (1u << 10)) == 0) {
        s_ci_skip_sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        s_ci_skip_deliv++;
        return false;
    }
    s_ci_enter++;
    return true;
}

// Runs one check with the CD-ROM request hidden when delivery is deferred.
template <typename Check> static void deliver(Check check)
{
    const bool hide = s_irq_defer_cdrom && (i_stat & k_irq_cdrom) != 0;
    if (hide) i_stat &= ~k_irq_cdrom;
    check();
    if (hide) {
        i_stat |= k_irq_cdrom;
        psx_irq_gen_gates_refresh();   // the check may have refreshed it with the line hidden
    }
}

void overlay_ci_wrapper(CPUState* ctx)
{
    if (!check_gate(ctx)) return;
    const OverlayNativeCall call = overlay_native_call_leave();   // the handler is not the shard's code
    deliver([&] { psx_check_interrupts(ctx); });
    overlay_native_call_back(call);
}

// Whether target lies in a range of the innermost running candidate of its segment.
static bool in_running_candidate(uint32_t target)
{
    const int ci = g_ovl.native_top_cand;
    if (ci < 0 || ci >= g_ovl.cand_n || g_ovl.cand == nullptr) return false;
    const OverlayCandidate& c = g_ovl.cand[ci];
    if ((target & 0xE0000000u) != c.segment) return false;
    const uint32_t phys = target & 0x1FFFFFFFu;
    for (int i = 0; i < c.range_count; i++)
        if (phys >= c.range_start[i] && phys - c.range_start[i] < c.range_len[i]) return true;
    return false;
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t target)
{
    if (!check_gate(ctx)) return;
    const bool quiet = target == ctx->gpr[PSX_REG_RA] || in_running_candidate(target);
    if (quiet) g_idle_note_suppress++;
    const OverlayNativeCall call = overlay_native_call_leave();
    deliver([&] { psx_check_interrupts_at(ctx, target); });
    overlay_native_call_back(call);
    if (quiet) g_idle_note_suppress--;
}

void overlay_post_dispatch_irq_pump(CPUState* ctx)
{
    if (!s_irq_post_dispatch_pump || g_shadow_mmio_watch != 0) return;
    if (!budget_allows()) {
        s_irq_suppressed++;
        return;
    }
    if (ctx->pc != 0)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

// Adds n cycles to the clock, servicing devices at the deadline.
static void charge_now(uint32_t n)
{
    if (n == 0) return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {
        const OverlayNativeCall call = overlay_native_call_leave();   // the devices and the host's frame
        psx_devices_service_to_now();
        overlay_native_call_back(call);
    }
}

void overlay_cpu_charge(uint32_t cycles)
{
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        const uint64_t t = static_cast<uint64_t>(g_psx_gcs_recip_q16) * cycles + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<uint32_t>(t & 0xFFFFu);
        cycles = static_cast<uint32_t>(t >> 16);
        if (cycles == 0) return;
    }
    const uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    psx_cyc_set_batch_limit(0);
    if (static_cast<uint64_t>(batch) + cycles > 0xFFFFFFFFull) {
        charge_now(batch);
        charge_now(cycles);
        return;
    }
    charge_now(batch + cycles);
}

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address)
{
    dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
    const uint32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const OverlayNativeCall call = overlay_native_call_leave();   // the callee is not the shard's code
    psx_dispatch_call(ctx, target, return_address);
    overlay_native_call_back(call);
    psx_interp_note_left();   // the shard's code goes on
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
}

void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc)
{
    s_bad_entry_count++;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = pc;
    g_native_bad_entry = 1;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint32_t* count)
{
    if (owner != nullptr) *owner = s_bad_entry_owner;
    if (pc != nullptr) *pc = s_bad_entry_pc;
    if (count != nullptr) *count = s_bad_entry_count;
}

//---- control and queries --------------------------------------------------------------------------------
void overlay_loader_set_irq_suppress(int32_t on, int32_t ratelimit)
{
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
    s_irq_ratelimit = ratelimit < 0 ? 0 : static_cast<uint32_t>(ratelimit);
    s_suppress_irq = on != 0;
}

void overlay_loader_get_irq_suppress(int32_t* on, int32_t* ratelimit, uint64_t* calls, uint64_t* suppressed)
{
    if (on != nullptr) *on = s_suppress_irq;
    if (ratelimit != nullptr) *ratelimit = static_cast<int32_t>(s_irq_ratelimit);
    if (calls != nullptr) *calls = s_irq_callcount;
    if (suppressed != nullptr) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                     uint64_t* delivery, uint64_t* entries)
{
    if (unit != nullptr) *unit = s_ci_skip_unit;
    if (suppressed != nullptr) *suppressed = s_ci_skip_supp;
    if (none != nullptr) *none = s_ci_skip_none;
    if (sr != nullptr) *sr = s_ci_skip_sr;
    if (delivery != nullptr) *delivery = s_ci_skip_deliv;
    if (entries != nullptr) *entries = s_ci_enter;
}

int32_t overlay_loader_call_unit_depth(void) { return static_cast<int32_t>(g_call_unit_depth); }

// Test hook: every knob and counter back to its start-up value.
void overlay_callbacks_reset_for_tests(void)
{
    s_suppress_irq = 0;
    s_irq_ratelimit = s_irq_callcount = 0;
    s_irq_suppressed = 0;
    s_irq_budget_cycles = 0;
    s_irq_last_check_cycle = ~0ull;
    s_irq_suppress_cdrom_only = s_irq_defer_cdrom = s_irq_post_dispatch_pump = 0;
    s_unit_irq_defer = -1;
    s_ci_enter = s_ci_skip_unit = s_ci_skip_supp = s_ci_skip_none = s_ci_skip_sr = s_ci_skip_deliv = 0;
    s_bad_entry_count = s_bad_entry_owner = s_bad_entry_pc = 0;
    g_native_bad_entry = 0;
}

//---- what a shadow run saves and puts back --------------------------------------------------------------
void overlay_callbacks_irq_save(OverlayIrqSave* out)
{
    out->suppress_irq = s_suppress_irq;
    out->callcount = s_irq_callcount;
    out->suppressed = s_irq_suppressed;
}
void overlay_callbacks_irq_restore_counts(const OverlayIrqSave* in)
{
    s_irq_callcount = in->callcount;
    s_irq_suppressed = in->suppressed;
}
void overlay_callbacks_set_suppress_irq(int32_t on) { s_suppress_irq = on != 0; }
