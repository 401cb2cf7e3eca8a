// post_load_probe.cpp - the post-load probe: after a state load, 300 host
// frames of whether the guest keeps issuing GPU commands, and where it sits
// when it does not.
//
// Design notes
//  (1) Off unless PSX_POST_LOAD_PROBE starts with '1', read once for the
//      process at the first arming. Disabled, a host frame costs one
//      comparison.
//  (2) Progress is a change of the GP0 command count since the previous
//      probe frame. A frame without it is a stall frame: it always prints
//      its line and feeds the two histograms; the first frame with progress
//      after a stall prints STALL_END, dumps and clears them. Frames with
//      progress print only #1..#32, every 15th and the last.
//  (3) Every "delta" is the source's value minus its baseline, and the
//      baseline then takes the value; arming takes every baseline afresh.
//  (4) A histogram keeps the first 8 distinct addresses; a ninth is dropped
//      and a count stops at 0xFFFFFFFF.
//  (5) Only observes: nothing here changes what the guest or the host does,
//      apart from the diagnostics' own counters (the advance counters, the
//      device-service count, the renderer's present probe).
// Sections: state, histograms, arming, the per-frame step.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "devices/psx_video_timing.h"
#include "disc/cdrom.h"
#include "disc/load_accel.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_scheduler.h"

//---- state ----------------------------------------------------------------------------------------------
static constexpr int32_t PLP_FRAMES = 300;
static constexpr uint32_t PLP_SLOTS = 8;

// Running totals since the last arming, which zeroes them. Probe frames print their deltas, so
// nothing in the per-frame step clears these two.
uint64_t g_plp_adv_calls, g_plp_adv_sum;
// Unlike the two totals above, a maximum can't be differenced, so gather_view takes it and puts it
// back to 0 on each probe frame. The printed value is therefore the largest since the previous
// probe frame.
uint32_t g_plp_adv_max_chunk;

// pc[k] and n[k] belong together, and entries from used upward hold nothing. Slots stay in the
// order the addresses were first seen, not sorted by count. A value-initialised histogram is a
// valid empty one.
struct PlpHistogram {
    uint32_t pc[PLP_SLOTS];
    uint32_t n[PLP_SLOTS];
    uint32_t used;            // 0..PLP_SLOTS
};

// The sources whose deltas a probe frame prints, in one record so arming and
// each frame take them the same way; see (3).
struct PlpCounters {
    // Decides progress. deltas() leaves this field at 0; the per-frame step subtracts it itself
    // and hands the result to probe_line separately.
    uint64_t gp0;
    uint64_t vb_raise, vb_deliver, vb_ack;
    uint64_t dirty_blocks, dirty_insns, dirty_pump;
    uint64_t stores;
    uint64_t chk[6];          // interrupt-check path: entries, fast SR, fast none, checks, evaluations, deliveries
    uint64_t ci[6];           // overlay loader skips: unit, suppressed, none, SR, delivery, entries
    uint64_t cycles;
    uint64_t adv_calls, adv_sum, svc_calls;
    uint64_t idle_n, idle_cycles;
    uint64_t hz_n, hz_cycles;
    // Raw plat_perf_counter ticks, not milliseconds. deltas() skips it as well, and the per-frame
    // step converts the difference using the counter's frequency.
    uint64_t host_t;
};

// Assigning a fresh PlpState clears everything, including enabled, so code that must keep the
// switch has to carry it across, as arming does. From arming to the last frame, i + left stays at
// PLP_FRAMES.
struct PlpState {
    int32_t enabled = -1;     // -1 not read yet, see (1)
    int32_t left = 0;         // probe frames still to run; 0 = idle
    int32_t i = 0;            // probe frames run since arming
    bool    in_stall = false;
    int32_t stall_run = 0;
    // stall collects the interrupt-check (or resume) address and the current function of each
    // stall frame, so it can gain two counts per frame; live collects the CPU state's pc, at most
    // one per frame.
    PlpHistogram stall{}, live{};
    // Summed over every probe frame, including those that print no line, so the DONE line covers
    // the whole run.
    uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
    PlpCounters base{};
};
static PlpState s_plp;

// Also returns enabled to -1, so the next arming reads the environment again. The advance and
// device-service counters are left alone, since arming zeroes them before they are used.
void post_load_probe_reset(void)
{
    s_plp = PlpState{};
    g_plp_cycle_diag = 0;
}

// Takes no deltas and clears nothing, so arming and the per-frame step can share it. A source
// added here also needs a line in deltas(), or its delta prints as 0.
static PlpCounters read_counters(void)
{
    PlpCounters c{};
    c.gp0 = gpu_get_gp0_count();
    c.vb_raise = g_vblank_raise_count;
    c.vb_deliver = g_vblank_deliver_count;
    c.vb_ack = g_vblank_ack_count;
    c.dirty_blocks = g_dirty_ram_blocks_run;
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_pump = g_dirty_pump_count;
    c.stores = g_guest_store_count;
    // The argument order fixes what each index means: probe_line prints chk[0] to chk[5] as e,
    // fsr, fn, mid, eval and irq. The ci array below depends on its order in the same way.
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
    c.cycles = psx_get_cycle_count();
    c.adv_calls = g_plp_adv_calls;
    c.adv_sum = g_plp_adv_sum;
    c.svc_calls = g_plp_svc_calls;
    c.idle_n = g_idle_skip_count;
    c.idle_cycles = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.hz_n, &c.hz_cycles);
    c.host_t = plat_perf_counter();
    return c;
}

//---- histograms, see (4) -----------------------------------------------------------------------------------
static void hist_add(PlpHistogram* h, uint32_t pc)
{
    // A linear scan is enough for at most 8 entries. A known address is still counted when the
    // table is full, because the search comes before the check for a free slot.
    for (uint32_t k = 0; k < h->used; k++) {
        if (h->pc[k] == pc) {
            if (h->n[k] != 0xFFFFFFFFu) h->n[k]++;
            return;
        }
    }
    if (h->used < PLP_SLOTS) {
        h->pc[h->used] = pc;
        h->n[h->used] = 1;
        h->used++;
    }
}

// An empty histogram still prints its heading and a line end. dump_nonempty is the variant that
// leaves empty ones out, while the two public dumps print regardless.
static void hist_dump(const char* kind, const PlpHistogram& h, const char* tag)
{
    std::fprintf(stderr, "post_load_probe %s (%s):", kind, tag);
    for (uint32_t k = 0; k < h.used; k++) std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.pc[k], h.n[k]);
    std::fprintf(stderr, "\n");
}

void post_load_probe_stall_pc_dump(const char* tag) { hist_dump("stall_pcs", s_plp.stall, tag); }
void post_load_probe_live_pc_dump(const char* tag) { hist_dump("live_pcs", s_plp.live, tag); }

static void dump_nonempty(const char* tag)
{
    if (s_plp.stall.used != 0) post_load_probe_stall_pc_dump(tag);
    if (s_plp.live.used != 0) post_load_probe_live_pc_dump(tag);
}

//---- arming ---------------------------------------------------------------------------------------------
void post_load_probe_arm(void)
{
    // A negative value means the variable has not been read. Only the first character matters, so
    // "1" and "10" enable the probe while "true" or an unset variable disables it.
    if (s_plp.enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        s_plp.enabled = v != nullptr && v[0] == '1' ? 1 : 0;
    }
    if (s_plp.enabled == 0) {
        s_plp.left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    // Saved because the assignment below would put enabled back to -1. Arming again in the middle
    // of a run is allowed: it drops the totals and histograms without printing them and starts a
    // new 300 frames.
    const int32_t enabled = s_plp.enabled;
    g_plp_adv_calls = g_plp_adv_sum = 0;
    g_plp_adv_max_chunk = 0;
    g_plp_svc_calls = 0;
    s_plp = PlpState{};
    s_plp.enabled = enabled;
    s_plp.left = PLP_FRAMES;
    // Must follow the zeroing above. A baseline taken before it could exceed the next reading, and
    // the unsigned subtraction would then print an enormous first delta.
    s_plp.base = read_counters();
    // Stays raised while probe frames remain. The last frame, a disabled arming and the reset each
    // lower it.
    g_plp_cycle_diag = 1;
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

//---- the per-frame step, see (2) ------------------------------------------------------------------------
// What one probe frame prints besides the counter deltas.
struct PlpView {
    uint32_t live, ra, sr, cause, tcb, gp9f8, gpA48;
    uint32_t irq_pc, resume, func, store, idle;
    int32_t  unit, disp, exc, cool;
    uint64_t swap, skip, dirty_marks;
    int32_t  force, rect_dirty;
    GpuDisplayInfo d;
    PsxCdromDebugState cd;
    int32_t  xa, wait, boost;
    uint32_t adv_max;
    double   host_ms;
};

// Call it after the step has advanced s_plp.i, which it prints as the frame number. i_stat and
// i_mask are read here, at print time, rather than from the view. iec and im2 are bits 0 and 10 of
// sr, so sr=0x401 prints 1 for both.
static void probe_line(int turbo, int reached, const PlpView& v, const PlpCounters& dl, uint64_t gp0)
{
    std::fprintf(stderr,
                 "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
                 "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
                 "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
                 "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
                 "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
                 "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
                 "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
                 "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
                 s_plp.i, v.live, v.ra, v.irq_pc, v.resume, v.func, v.store, v.idle, v.unit, v.disp, turbo, reached,
                 (unsigned long long)v.swap, (unsigned long long)v.skip, (unsigned long long)v.dirty_marks, v.force,
                 v.rect_dirty, v.d.width, v.d.height, v.d.x, v.d.y, v.d.display_disabled ? 1 : 0, v.d.is_24bit ? 1 : 0,
                 (unsigned long long)gp0, v.cd.pending_active ? 1 : 0, v.cd.pending_cmd,
                 static_cast<int>(v.cd.pending_cycles > 0x7FFFFFFFu ? 0x7FFFFFFFu : v.cd.pending_cycles),
                 v.cd.reading ? 1 : 0, static_cast<int>(v.cd.read_delay), v.xa, v.wait, v.boost, v.exc, v.cool, i_stat,
                 i_mask, (unsigned long long)dl.vb_raise, (unsigned long long)dl.vb_deliver,
                 (unsigned long long)dl.vb_ack, v.tcb, static_cast<int32_t>(v.gp9f8), static_cast<int32_t>(v.gpA48),
                 (unsigned long long)dl.dirty_blocks, (unsigned long long)dl.dirty_insns,
                 (unsigned long long)dl.dirty_pump, (unsigned long long)dl.stores, v.sr, v.sr & 1, (v.sr >> 10) & 1,
                 v.cause, (unsigned long long)dl.cycles, v.host_ms, (unsigned long long)dl.chk[0],
                 (unsigned long long)dl.chk[1], (unsigned long long)dl.chk[2], (unsigned long long)dl.chk[3],
                 (unsigned long long)dl.chk[4], (unsigned long long)dl.chk[5], (unsigned long long)dl.ci[0],
                 (unsigned long long)dl.ci[1], (unsigned long long)dl.ci[2], (unsigned long long)dl.ci[3],
                 (unsigned long long)dl.ci[4], (unsigned long long)dl.ci[5], (unsigned long long)dl.adv_calls,
                 (unsigned long long)dl.adv_sum, v.adv_max, (unsigned long long)dl.svc_calls,
                 (unsigned long long)dl.idle_n, (unsigned long long)dl.idle_cycles, (unsigned long long)dl.hz_n,
                 (unsigned long long)dl.hz_cycles);
}

// Call once per probe frame: it takes the renderer's present probe and clears the advance maximum,
// so a second call would lose the first one's values. Without a CPU state the guest fields stay 0,
// which the histograms treat as no address.
static PlpView gather_view(void)
{
    PlpView v{};
    const CPUState* ctx = debug_cpu_ptr;
    if (ctx != nullptr) {
        v.live = ctx->pc;
        v.ra = ctx->gpr[PSX_REG_RA];
        v.sr = ctx->cop0[PSX_COP0_SR];
        v.cause = ctx->cop0[PSX_COP0_CAUSE];
        // These three values need guest memory reads, so they stay 0 when no read function is set.
        // Register 28 is the MIPS global pointer: with gp=0x80010000 the words read are at
        // 0x800109F8 and 0x80010A48.
        if (ctx->read32 != nullptr) {
            v.tcb = psx_sched_current_tcb(const_cast<CPUState*>(ctx));
            v.gp9f8 = ctx->read32(ctx->gpr[28] + 0x9F8);
            v.gpA48 = ctx->read32(ctx->gpr[28] + 0xA48);
        }
    }
    gl_renderer_present_probe_take(&v.skip, &v.swap, &v.dirty_marks, &v.force);
    gpu_get_display_info(&v.d);
    // An empty display area is not asked about, and rect_dirty then prints as 0.
    if (v.d.width != 0 && v.d.height != 0)
        v.rect_dirty = gl_renderer_present_rect_dirty(static_cast<int32_t>(v.d.x), static_cast<int32_t>(v.d.y),
                                                      static_cast<int32_t>(v.d.width), static_cast<int32_t>(v.d.height));
    cdrom_debug_snapshot(&v.cd);
    v.xa = cdrom_xa_stream_active();
    v.wait = cdrom_savestate_cd_wait_active();
    v.boost = cdrom_savestate_boost_vblanks_remaining();
    v.irq_pc = psx_last_irq_check_pc();
    v.resume = psx_compiled_irq_resume_pc();
    v.func = g_debug_current_func_addr;
    v.store = g_debug_last_store_pc;
    v.idle = g_idle_skip_last_pc;
    v.unit = overlay_loader_call_unit_depth();
    v.disp = static_cast<int32_t>(g_psx_dispatch_depth);
    uint32_t in_exc = 0;
    uint64_t cool = 0;
    psx_get_freeze_diag(nullptr, nullptr, &in_exc, &cool, nullptr, nullptr);
    v.exc = in_exc != 0 ? 1 : 0;
    // Clamped before narrowing, because a 64-bit count such as 0x80000000 would otherwise print as
    // a negative number.
    v.cool = static_cast<int32_t>(cool > 0x7FFFFFFF ? 0x7FFFFFFF : cool);
    v.adv_max = g_plp_adv_max_chunk;
    g_plp_adv_max_chunk = 0;
    return v;
}

// Unsigned subtraction stays right when a counter wraps: a base of 2^64-2 and a reading of 1 give
// 3. gp0 and host_t are left at 0 for the caller to work out.
static PlpCounters deltas(const PlpCounters& now, const PlpCounters& base)
{
    PlpCounters d{};
    d.vb_raise = now.vb_raise - base.vb_raise;
    d.vb_deliver = now.vb_deliver - base.vb_deliver;
    d.vb_ack = now.vb_ack - base.vb_ack;
    d.dirty_blocks = now.dirty_blocks - base.dirty_blocks;
    d.dirty_insns = now.dirty_insns - base.dirty_insns;
    d.dirty_pump = now.dirty_pump - base.dirty_pump;
    d.stores = now.stores - base.stores;
    for (int k = 0; k < 6; k++) {
        d.chk[k] = now.chk[k] - base.chk[k];
        d.ci[k] = now.ci[k] - base.ci[k];
    }
    d.cycles = now.cycles - base.cycles;
    d.adv_calls = now.adv_calls - base.adv_calls;
    d.adv_sum = now.adv_sum - base.adv_sum;
    d.svc_calls = now.svc_calls - base.svc_calls;
    d.idle_n = now.idle_n - base.idle_n;
    d.idle_cycles = now.idle_cycles - base.idle_cycles;
    d.hz_n = now.hz_n - base.hz_n;
    d.hz_cycles = now.hz_cycles - base.hz_cycles;
    return d;
}

// Takes the view and counters, works out the deltas, moves the baseline, then handles the frame as
// stall or progress. turbo and reached are only printed and do not affect the decision.
void post_load_probe_on_vblank(int turbo, int reached)
{
    if (s_plp.left < 1) return;
    s_plp.i++;
    s_plp.left--;

    PlpView v = gather_view();
    s_plp.swap_tot += v.swap;
    s_plp.skip_tot += v.skip;
    s_plp.dirty_tot += v.dirty_marks;
    const PlpCounters now = read_counters();
    const uint64_t gp0 = now.gp0 - s_plp.base.gp0;
    s_plp.gp0_tot += gp0;
    // Tests for any difference, not for an increase, so a command count that went backwards, for
    // instance after being reset, also counts as progress.
    const bool progress = now.gp0 != s_plp.base.gp0;
    const PlpCounters dl = deltas(now, s_plp.base);
    const uint64_t freq = plat_perf_frequency();
    // For example, 166,667 ticks at 10,000,000 per second give 16.67 ms. A frequency of 0 yields
    // 0.0 instead of a division by zero.
    v.host_ms = freq != 0 ? static_cast<double>(now.host_t - s_plp.base.host_t) * 1000.0 / static_cast<double>(freq)
                          : 0.0;
    // Moved once gp0, progress, dl and host_ms have been computed from the old baseline; any
    // earlier and they would all come out as no change. The code below uses those locals.
    s_plp.base = now;

    if (!progress) {
        s_plp.stall_run++;
        s_plp.in_stall = true;
        // The resume address stands in when no interrupt check has recorded one. Zero is never
        // added, so it cannot use up one of the 8 slots.
        const uint32_t irq = v.irq_pc != 0 ? v.irq_pc : v.resume;
        if (irq != 0) hist_add(&s_plp.stall, irq);
        if (v.func != 0) hist_add(&s_plp.stall, v.func);
        if (v.live != 0) hist_add(&s_plp.live, v.live);
        probe_line(turbo, reached, v, dl, gp0);
    } else {
        if (s_plp.in_stall) {
            // The addresses here belong to the frame that made progress, while the dump after it
            // shows where the stall sat. Both must print before the clearing below, which lets the
            // next stall start with empty tables.
            std::fprintf(stderr,
                         "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                         "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                         s_plp.i, s_plp.stall_run, v.irq_pc, v.resume, v.func, v.live, v.ra, v.unit, v.disp);
            dump_nonempty("end");
            s_plp.in_stall = false;
            s_plp.stall_run = 0;
            s_plp.stall = PlpHistogram{};
            s_plp.live = PlpHistogram{};
        }
        // After #32 the next line from a progressing frame is #45, then #60 and so on. A stall
        // frame in between still prints through the branch above.
        if (s_plp.i <= 32 || s_plp.i % 15 == 0 || s_plp.left == 0) probe_line(turbo, reached, v, dl, gp0);
    }

    if (s_plp.left == 0) {
        // A run that ends in a stall never reaches STALL_END, so its histograms are printed here.
        // They remain in the state until the next arming or reset, and the public dumps can still
        // show them.
        if (s_plp.in_stall) dump_nonempty("done-still-stalled");
        g_plp_cycle_diag = 0;
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     s_plp.i, (unsigned long long)s_plp.swap_tot, (unsigned long long)s_plp.skip_tot,
                     (unsigned long long)s_plp.dirty_tot, (unsigned long long)s_plp.gp0_tot);
    }
}
