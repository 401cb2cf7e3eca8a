// overlay_diag.cpp - checking native overlay code against the interpreter
// while the game runs, and the overlay loader's read-only reports.
//
// Shadow diff: a call that would run natively is interpreted for real, to
// its return (through any hand-over on the way: a BIOS vector, compiled
// game code, the instruction guard), while the lockstep shadow records its
// memory traffic; the native code is then replayed on a copy of the
// starting state, its reads answered from the record and its writes
// compared with it, and the two end states are compared field by field. A
// call that does not come back to its return is not judged. The
// interpreter's result always stands. A candidate that matched 32 times
// runs natively from then on; one that diverged, or that a long jump left
// mid-run, never does.
//
// Function-pair log: the registers before and after every dispatched call
// of a candidate entry, in a ring of 65,536 records allocated on first use.
//
// Reports: counters, status, and six JSON texts written into the caller's
// buffer. A record is added only while room for it (and the closing
// brackets) remains, so a text is always whole JSON; when even its fixed
// head does not fit, the buffer holds an empty string and the length is 0.
//
// Everything runs on the emulation thread except the getters and dumps,
// which the crash trace and the periodic performance code may call from
// other threads; they read plain values, and a stale one is acceptable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "disc/crc32.h"
#include "overlay_loader_internal.h"
#include "platform/plat_fs.h"
#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"
#include "psx_pgxp.h"

int32_t g_shadow_mmio_watch;

//---- shadow-diff state ----------------------------------------------------------------------------------
inline constexpr int OVL_SDIV_CAP = 512;        // divergence records
inline constexpr int OVL_SDIV_PER_ENTRY = 16;   // records naming one entry
inline constexpr uint32_t OVL_DIFF_PASSES = 32;   // matched runs before a candidate runs natively
inline constexpr int OVL_MAX_CONTINUATIONS = 8192;

enum {
    DIV_PC = 1, DIV_GPR, DIV_HI, DIV_LO, DIV_COP0, DIV_GTE_DATA, DIV_GTE_CTRL, DIV_MULDIV_READY, DIV_GTE_READY,
    DIV_LD_SLOT, DIV_LD_CUR, DIV_LD_LAST, DIV_LD_PENDING, DIV_LD_STALL, DIV_CYCLES, DIV_REPLAY,
    DIV_THREAD_SWITCH = 18
};

struct ShadowRecord {
    uint64_t seq;
    uint32_t addr;
    int32_t  kind, index;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops;
    int32_t  trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t  reg;
    uint32_t reg_native, reg_interp;
    int32_t  hi, lo;
    int64_t  ram_off;
    uint32_t ram_native, ram_interp;
};

// What a shadow run changes and puts back, taken at its start.
struct ShadowSave {
    int32_t  native_exec, mmio_watch;
    uint32_t exec_phase, call_bail, func_addr;
    OverlayIrqSave irq;
};

static int32_t  s_in_shadow;
static OverlayCandidate* s_shadow_cand;   // under native replay; null while the interpreter half runs
static uint64_t s_shadow_epoch;
static int32_t  s_shadow_scheduler_bail;
static ShadowSave s_save;
static bool     s_replay_cycle_on, s_replay_gte_on;   // sandboxes begun and not yet ended
static uint32_t s_live_batch;                        // the live clock's batch while the replay runs
static uint64_t s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev, s_shadow_escapes, s_shadow_escapes_native;
static ShadowRecord s_sdiv[OVL_SDIV_CAP];
static int32_t  s_sdiv_n;
static int32_t  s_detail_captured;
static uint32_t s_detail_addr;
static uint32_t s_detail_nat_gpr[32], s_detail_int_gpr[32];
static uint32_t s_detail_nat_hi, s_detail_nat_lo, s_detail_int_hi, s_detail_int_lo;
static CPUState s_before, s_interp, s_scratch;   // large; the emulation thread's only

//---- function-pair log state ----------------------------------------------------------------------------
inline constexpr uint32_t OVL_FP_CAP = 65536;
inline constexpr int OVL_SNAP_WORDS = OVERLAY_REGS_SNAP_WORDS;   // 32 general registers, HI, LO

struct FpRecord {
    uint64_t seq, cycle;
    uint32_t addr, in_crc, out_crc, native;
    uint32_t in_regs[OVL_SNAP_WORDS], out_regs[OVL_SNAP_WORDS];
};
static FpRecord* s_fp;   // OVL_FP_CAP, on the first append
static uint64_t s_fp_seq;
static int32_t  s_fp_enabled = -1;   // read on first use

void overlay_diag_reset_for_tests(void)
{
    s_in_shadow = 0;
    s_shadow_cand = nullptr;
    g_ovl.shadow_whole_call = 0;
    s_shadow_epoch = 0;
    s_shadow_scheduler_bail = 0;
    s_replay_cycle_on = s_replay_gte_on = false;
    s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = s_shadow_escapes = s_shadow_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail_captured = 0;
    s_detail_addr = 0;
    s_fp_seq = 0;
    s_fp_enabled = -1;
    g_shadow_mmio_watch = 0;
}

//---- shadow run -----------------------------------------------------------------------------------------
static void flush_pending_cycles(void)
{
    if (void (*f)(void) = g_overlay_flush_pending_cycles; f != nullptr) {
        g_overlay_flush_pending_cycles = nullptr;
        psx_store_gates_refresh();
        f();
    }
}

static void shadow_leave(void)
{
    g_ovl.native_exec = s_save.native_exec;
    overlay_callbacks_set_suppress_irq(s_save.irq.suppress_irq);
    g_shadow_mmio_watch = s_save.mmio_watch;
    s_in_shadow = 0;
}

struct Difference {
    int32_t  kind = 0, index = -1;
    uint32_t native = 0, interp = 0;
};

// The first field where the native state differs from the interpreter's, in the order of the kinds.
static Difference compare_states(const CPUState& n, const CPUState& i, uint64_t native_cycles, uint64_t interp_cycles)
{
    Difference d;
    auto words = [&d](int kind, const uint32_t* a, const uint32_t* b, int count) {
        for (int k = 0; k < count; k++)
            if (a[k] != b[k]) {
                d = Difference{kind, k, a[k], b[k]};
                return true;
            }
        return false;
    };
    auto one = [&d](int kind, uint64_t a, uint64_t b) {
        if (a == b) return false;
        d = Difference{kind, -1, static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
        return true;
    };
    if (one(DIV_PC, n.pc, i.pc) || words(DIV_GPR, n.gpr, i.gpr, 32) || one(DIV_HI, n.hi, i.hi) ||
        one(DIV_LO, n.lo, i.lo) || words(DIV_COP0, n.cop0, i.cop0, 32) ||
        words(DIV_GTE_DATA, n.gte_data, i.gte_data, 32) || words(DIV_GTE_CTRL, n.gte_ctrl, i.gte_ctrl, 32) ||
        one(DIV_MULDIV_READY, n.muldiv_ready_cycle, i.muldiv_ready_cycle) ||
        one(DIV_GTE_READY, n.gte_ready_cycle, i.gte_ready_cycle))
        return d;
    for (int k = 0; k < 33; k++)
        if (n.ld_slots[k] != i.ld_slots[k]) return Difference{DIV_LD_SLOT, k, n.ld_slots[k], i.ld_slots[k]};
    if (one(DIV_LD_CUR, n.ld_cur, i.ld_cur) || one(DIV_LD_LAST, n.ld_last, i.ld_last) ||
        one(DIV_LD_PENDING, n.ld_pending, i.ld_pending) ||
        one(DIV_LD_STALL, static_cast<uint32_t>(n.ld_pending_stall), static_cast<uint32_t>(i.ld_pending_stall)) ||
        one(DIV_CYCLES, native_cycles, interp_cycles))
        return d;
    return Difference{};
}

struct ReplayTrace {
    uint32_t trace_ops = 0, replay_ops = 0, kind = 0, pc = 0, addr = 0, expected = 0, actual = 0;
};

static void record_divergence(OverlayCandidate* cand, const Difference& d, uint64_t cyc_native, uint64_t cyc_interp,
                              const ReplayTrace& tr)
{
    s_shadow_divs++;
    cand->diff_passes = 0;
    cand->device_touch = 1;
    if (d.kind == DIV_THREAD_SWITCH || s_shadow_scheduler_bail) {
        if (cand->state != OVL_CAND_BLACKLISTED) {
            if (cand->state == OVL_CAND_VALID && g_ovl.valid_count > 0) g_ovl.valid_count--;
            cand->state = OVL_CAND_BLACKLISTED;
        }
        loader_log("blacklist shadow scheduler divergence 0x%08X", cand->guest_addr);
    }
    if (!s_detail_captured) {
        s_detail_captured = 1;
        s_detail_addr = cand->guest_addr;
        std::memcpy(s_detail_nat_gpr, s_scratch.gpr, sizeof s_detail_nat_gpr);
        std::memcpy(s_detail_int_gpr, s_interp.gpr, sizeof s_detail_int_gpr);
        s_detail_nat_hi = s_scratch.hi;
        s_detail_nat_lo = s_scratch.lo;
        s_detail_int_hi = s_interp.hi;
        s_detail_int_lo = s_interp.lo;
    }
    if (s_sdiv_n >= OVL_SDIV_CAP) return;
    int same = 0;
    for (int k = 0; k < s_sdiv_n; k++) same += s_sdiv[k].addr == cand->guest_addr ? 1 : 0;
    if (same >= OVL_SDIV_PER_ENTRY) return;
    ShadowRecord& r = s_sdiv[s_sdiv_n++];
    r = ShadowRecord{};
    r.seq = s_shadow_calls;
    r.addr = cand->guest_addr;
    r.kind = d.kind;
    r.index = d.index;
    r.cycle_native = cyc_native;
    r.cycle_interp = cyc_interp;
    r.trace_ops = tr.trace_ops;
    r.replay_ops = tr.replay_ops;
    r.trace_kind = static_cast<int32_t>(tr.kind);
    r.trace_pc = tr.pc;
    r.trace_addr = tr.addr;
    r.trace_expected = tr.expected;
    r.trace_actual = tr.actual;
    r.reg = d.kind == DIV_GPR ? d.index : -1;
    r.reg_native = d.native;
    r.reg_interp = d.interp;
    r.hi = d.kind == DIV_HI ? 1 : 0;
    r.lo = d.kind == DIV_LO ? 1 : 0;
    r.ram_off = -1;
}

// One continuation of a call that left its code part-way through pc: the
// native half's (to a callee it does not call in place, or past its nesting
// bound), or the interpreter half's (a BIOS vector, a jump into compiled
// game text, the instruction guard), with frames of the call still on the
// guest stack. A dispatch level entered here expecting ret would wait for
// ret on this moment's stack pointer, which the call never returns on, and
// run on past it. So RAM code goes on as one dirty-RAM dispatch, which ends
// at ret; other code (which that dispatch refuses) runs as a level of its
// own returning to $ra, the link of the call or tail jump that reached it.
// pc 0 after either is a return to $ra, as the dispatcher reads it.
static void replay_continue(CPUState* c, uint32_t pc, uint32_t ret)
{
    g_exec_phase = 3;
    if (!dirty_ram_dispatch(c, pc, ret)) {
        c->pc = 0;
        psx_dispatch_call(c, pc, c->gpr[31]);
    }
    if (c->pc == 0 && !g_psx_call_bail) c->pc = c->gpr[31];
}

// Follows c's continuations until the call is back at ret (or ended with pc
// 0), a bail unwinds it, or OVL_MAX_CONTINUATIONS ran.
static void follow_continuations(CPUState* c, uint32_t ret)
{
    for (int n = 0; c->pc != 0 && !g_psx_call_bail && c->pc != ret && n < OVL_MAX_CONTINUATIONS; n++) {
        const uint32_t pc = c->pc;
        c->pc = 0;
        replay_continue(c, pc, ret);
    }
}

// The native half on s_scratch, the way a native call runs, then its continuations.
static void replay_native(OverlayCandidate* cand, uint32_t ret)
{
    s_shadow_cand = cand;
    flush_pending_cycles();
    void (*const pending_was)(void) = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = cand->dll_index < OVL_MAX_LOADED_DLLS ? g_ovl.dll_flush[cand->dll_index] : nullptr;
    psx_store_gates_refresh();
    const uint32_t phase_was = g_exec_phase;
    g_exec_phase = 2;
    const OverlayNativeCall outer = t_ovl_native_call;
    t_ovl_native_call = OverlayNativeCall{cand->dll_index < OVL_MAX_LOADED_DLLS ? g_ovl.dll_lib[cand->dll_index] : nullptr,
                                          reinterpret_cast<uint64_t>(__builtin_frame_address(0))};
    cand->native_fn(&s_scratch);
    t_ovl_native_call = outer;
    flush_pending_cycles();
    g_overlay_flush_pending_cycles = pending_was;
    psx_store_gates_refresh();
    follow_continuations(&s_scratch, ret);
    g_exec_phase = phase_was;
    s_shadow_cand = nullptr;
    gte_replay_side_effects_end();
    s_replay_gte_on = false;
}

int run_shadow_diff(CPUState* ctx, OverlayCandidate* cand, uint32_t address)
{
    // Enter.
    s_save.native_exec = g_ovl.native_exec;
    s_save.mmio_watch = g_shadow_mmio_watch;
    s_save.exec_phase = g_exec_phase;
    s_save.call_bail = g_psx_call_bail;
    s_save.func_addr = g_debug_current_func_addr;
    overlay_callbacks_irq_save(&s_save.irq);
    s_in_shadow = 1;
    s_shadow_epoch = psx_exception_setjmp_epoch();
    overlay_callbacks_set_suppress_irq(1);
    g_ovl.native_exec = 0;
    g_shadow_mmio_watch = 1;
    s_shadow_scheduler_bail = 0;
    s_before = *ctx;
    const uint32_t ret = ctx->gpr[31];
    const uint64_t t0 = psx_get_cycle_count();

    // Record, or just interpret when the recorders refuse.
    if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
        dirty_ram_dispatch(ctx, address, ret);
        s_shadow_calls++;
        s_shadow_skipped_dev++;
        psx_icache_shadow_abort();
        shadow_leave();
        return 1;
    }
    // The interpreter runs the call for real, the whole of it: its runs
    // go on through callees that are candidates too (as the native half
    // calls them in place) instead of handing over at their entries, and
    // where a run hands over before the call returns (a BIOS vector, a jump
    // into compiled game text, the instruction guard) the call goes on
    // there as the native half's continuations go on.
    g_ovl.shadow_whole_call = 1;
    const uint32_t phase_was = g_exec_phase;
    dirty_ram_dispatch(ctx, address, ret);
    follow_continuations(ctx, ret);
    g_exec_phase = phase_was;
    g_ovl.shadow_whole_call = 0;
    ReplayTrace tr;
    uint32_t saw_exception = 0;
    const int replayable = ls_shadow_record_end(&tr.trace_ops, &saw_exception);
    s_shadow_calls++;
    s_interp = *ctx;
    const uint64_t t1 = psx_get_cycle_count();
    // Nothing to judge: the call was not recorded faithfully, or it did
    // not come back (a bail unwinds it, or its hand-overs never reached the
    // return), so no end state stands for it.
    const bool whole = !g_psx_call_bail && (ctx->pc == ret || ctx->pc == 0);
    if (!replayable || saw_exception || !whole) {
        s_shadow_skipped_dev++;
        psx_icache_shadow_abort();
        shadow_leave();
        return 1;
    }
    // Replay sandboxes; what the replay may move is put back as it is now.
    const uint32_t func_was = g_debug_current_func_addr, bail_was = g_psx_call_bail;
    OverlayIrqSave irq_was;
    overlay_callbacks_irq_save(&irq_was);
    s_scratch = s_before;
    bool ran = false;
    int matched = 0;
    uint64_t native_end = t0;
    const bool ls_on = ls_shadow_replay_begin() != 0;
    const bool ic_on = ls_on && psx_icache_shadow_replay_begin() != 0;
    // The replayed clock starts at t0, which already holds the live batch:
    // the replay charges into an empty batch of its own.
    const uint32_t live_batch = s_live_batch = g_psx_cyc_batch;
    s_replay_cycle_on = ic_on && psx_cycle_replay_begin(t0);
    if (s_replay_cycle_on) g_psx_cyc_batch = 0;
    s_replay_gte_on = s_replay_cycle_on && gte_replay_side_effects_begin() != 0;
    if (s_replay_gte_on) {
        // The native half.
        replay_native(cand, ret);
        ran = true;
    }
    // End the sandboxes and put back what the replay moved.
    if (s_replay_gte_on) gte_replay_side_effects_end();
    s_replay_gte_on = false;
    if (s_replay_cycle_on) {
        native_end = psx_get_cycle_count();
        g_psx_cyc_batch = 0;
        psx_cycle_replay_end();
        g_psx_cyc_batch = live_batch;
    }
    s_replay_cycle_on = false;
    if (ic_on) psx_icache_shadow_replay_end();
    if (ls_on) matched = ls_shadow_replay_end(&tr.replay_ops, &tr.kind, &tr.pc, &tr.addr, &tr.expected, &tr.actual);
    psx_icache_shadow_abort();
    g_debug_current_func_addr = func_was;
    overlay_callbacks_irq_restore_counts(&irq_was);
    g_psx_call_bail = bail_was;

    // Compare.
    const uint64_t cyc_native = native_end - t0, cyc_interp = t1 - t0;
    Difference d;
    if (!ran || !matched) d.kind = DIV_REPLAY;
    else d = compare_states(s_scratch, s_interp, cyc_native, cyc_interp);
    // A match, unless the native half asked for a thread switch.
    if (d.kind == 0 && s_shadow_scheduler_bail) d.kind = DIV_THREAD_SWITCH;
    if (d.kind == 0) {
        if (cand->diff_passes < OVL_DIFF_PASSES) cand->diff_passes++;
    } else {
        // Divergence.
        record_divergence(cand, d, cyc_native, cyc_interp, tr);
    }
    // Leave.
    shadow_leave();
    return 1;
}

int cand_selected_for_diff(const OverlayCandidate* cand)
{
    if (g_ovl.diff_addr == 0) return 1;
    const uint32_t a = g_ovl.diff_addr & 0x1FFFFFFFu;
    auto covers = [](const OverlayCandidate* c, uint32_t addr) {
        if (c->guest_addr == addr) return true;
        for (int r = 0; r < c->range_count; r++)
            if (addr >= c->range_start[r] && addr - c->range_start[r] < c->range_len[r]) return true;
        return false;
    };
    if (covers(cand, a)) return 1;
    for (int i = 0; i < g_ovl.cand_n; i++) {
        const OverlayCandidate& o = g_ovl.cand[i];
        if (o.guest_addr != a || &o == cand) continue;
        for (int r = 0; r < cand->range_count; r++)
            for (int q = 0; q < o.range_count; q++) {
                const uint64_t s1 = cand->range_start[r], e1 = s1 + cand->range_len[r];
                const uint64_t s2 = o.range_start[q], e2 = s2 + o.range_len[q];
                if (s1 < e2 && s2 < e1) return 1;
            }
    }
    return 0;
}

const OverlayCandidate* overlay_shadow_candidate(void) { return s_shadow_cand; }

void overlay_loader_set_diff_mode(int32_t on) { g_ovl.diff_mode = on != 0 ? 1 : 0; }
int32_t psx_overlay_shadow_diff_active(void) { return s_in_shadow; }

bool overlay_loader_shadow_native_thread_switch_bail(void)
{
    if (!s_in_shadow || s_shadow_cand == nullptr) return false;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return true;
}

// A long jump left the shadow run: every sandbox ends and every saved switch comes back.
static void shadow_escape_cleanup(void)
{
    OverlayCandidate* cand = s_shadow_cand;
    if (cand != nullptr) {
        cand->diff_passes = 0;
        cand->device_touch = 1;
    }
    if (s_replay_gte_on) gte_replay_side_effects_end();
    if (s_replay_cycle_on) {
        g_psx_cyc_batch = 0;
        psx_cycle_replay_end();
        g_psx_cyc_batch = s_live_batch;
    }
    s_replay_gte_on = s_replay_cycle_on = false;
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s_shadow_escapes++;
    if (cand != nullptr) {
        s_shadow_escapes_native++;
        gte_precision_speculative_end();
    }
    s_in_shadow = 0;
    s_shadow_cand = nullptr;
    g_ovl.shadow_whole_call = 0;
    g_shadow_mmio_watch = s_save.mmio_watch;
    g_ovl.native_exec = s_save.native_exec;
    overlay_callbacks_set_suppress_irq(s_save.irq.suppress_irq);
    g_exec_phase = s_save.exec_phase;
    g_psx_call_bail = s_save.call_bail;
    g_debug_current_func_addr = s_save.func_addr;
    overlay_callbacks_irq_restore_counts(&s_save.irq);
}

void overlay_loader_shadow_escape_fixup(uint64_t target_epoch, uint64_t)
{
    flush_pending_cycles();
    if (s_in_shadow && s_shadow_epoch >= target_epoch) shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void)
{
    t_ovl_native_call = OverlayNativeCall{nullptr, 0};   // every native call below the scheduler is gone
    flush_pending_cycles();
    if (s_in_shadow) shadow_escape_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_div)
{
    if (calls != nullptr) *calls = s_shadow_calls;
    if (divergences != nullptr) *divergences = s_shadow_divs;
    if (first_div != nullptr) *first_div = s_detail_captured ? s_detail_addr : 0;
}

//---- function-pair log ----------------------------------------------------------------------------------
int overlay_fp_enabled(void)
{
    if (s_fp_enabled < 0) {
        const char* v = std::getenv("PSX_OVERLAY_FP_LOG");
        s_fp_enabled = v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
    }
    return s_fp_enabled;
}

void overlay_regs_snap(uint32_t* snapshot, const CPUState* ctx)
{
    std::memcpy(snapshot, ctx->gpr, 32 * sizeof(uint32_t));
    snapshot[32] = ctx->hi;
    snapshot[33] = ctx->lo;
}

// CRC-32 over registers 1 to 31, HI and LO (register 0 left out).
static uint32_t snap_crc(const uint32_t* snapshot) { return crc32_compute(snapshot + 1, (OVL_SNAP_WORDS - 1) * 4); }

uint32_t overlay_regs_crc(const CPUState* ctx)
{
    uint32_t snap[OVL_SNAP_WORDS];
    overlay_regs_snap(snap, ctx);
    return snap_crc(snap);
}

uint32_t overlay_fp_log(uint32_t address, const uint32_t* before, const CPUState* after, int native)
{
    if (s_fp == nullptr) {
        s_fp = static_cast<FpRecord*>(std::calloc(OVL_FP_CAP, sizeof(FpRecord)));
        if (s_fp == nullptr) return 0;
    }
    const uint64_t seq = s_fp_seq++;
    FpRecord& r = s_fp[seq & (OVL_FP_CAP - 1)];
    r.seq = seq;
    r.cycle = psx_get_cycle_count();
    r.addr = address & 0x1FFFFFFFu;
    r.native = native != 0 ? 1 : 0;
    std::memcpy(r.in_regs, before, sizeof r.in_regs);
    overlay_regs_snap(r.out_regs, after);
    r.in_crc = snap_crc(r.in_regs);
    r.out_crc = snap_crc(r.out_regs);
    return r.out_crc;
}

// Every record is shorter than this; a buffer keeps room for one more
// and the closing bracket before it takes one.
inline constexpr size_t FP_RECORD_ROOM = 1100;

static int fp_record_text(char* out, size_t cap, const FpRecord& r)
{
    int n = std::snprintf(out, cap,
                          "{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                          "\"native\":%u,\"in_regs\":[",
                          static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.addr,
                          r.in_crc, r.out_crc, r.native);
    for (int k = 0; k < OVL_SNAP_WORDS; k++)
        n += std::snprintf(out + n, cap - n, "%s\"0x%08X\"", k ? "," : "", r.in_regs[k]);
    n += std::snprintf(out + n, cap - n, "],\"out_regs\":[");
    for (int k = 0; k < OVL_SNAP_WORDS; k++)
        n += std::snprintf(out + n, cap - n, "%s\"0x%08X\"", k ? "," : "", r.out_regs[k]);
    n += std::snprintf(out + n, cap - n, "]}");
    return n;
}

static uint64_t fp_held(void) { return s_fp_seq < OVL_FP_CAP ? s_fp_seq : OVL_FP_CAP; }

struct FpFill {
    uint64_t first, count;
};

static bool fp_fill(std::FILE* f, void* user)
{
    const FpFill* fill = static_cast<const FpFill*>(user);
    char rec[FP_RECORD_ROOM];
    if (std::fputs("[\n", f) < 0) return false;
    for (uint64_t k = 0; k < fill->count; k++) {
        fp_record_text(rec, sizeof rec, s_fp[(fill->first + k) & (OVL_FP_CAP - 1)]);
        if (std::fprintf(f, "%s%s", k ? ",\n" : "", rec) < 0) return false;
    }
    return std::fputs(fill->count ? "\n]\n" : "]\n", f) >= 0;
}

int overlay_loader_write_fp_file(const char* path)
{
    if (path == nullptr || *path == '\0') return -1;
    const uint64_t n = s_fp != nullptr ? fp_held() : 0;
    FpFill fill{s_fp_seq - n, n};
    PlatReplaceResult res{};
    if (!plat_replace_file(path, PLAT_TEMP_PATTERN, 0666, fp_fill, &fill, &res)) return -1;
    return static_cast<int>(n);
}

//---- bounded texts --------------------------------------------------------------------------------------
// The finished text's length; an empty string and 0 when any piece was cut.
static size_t text_done(PsxBoundedText& t)
{
    if (!t.cut) return t.len;
    if (t.buf != nullptr && t.size > 0) t.buf[0] = '\0';
    return 0;
}

// Room for one more record of margin bytes and the closing text after it.
static bool room_for(const PsxBoundedText& t, size_t margin) { return psx_text_room(&t) > margin; }

size_t overlay_loader_fp_json(char* buf, size_t size, int32_t* entries)
{
    if (entries != nullptr) *entries = 0;
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "[\n");
    const uint64_t held = s_fp != nullptr ? fp_held() : 0;
    const uint64_t fit = size > 8 ? (size - 8) / FP_RECORD_ROOM : 0;
    const uint64_t n = held < fit ? held : fit;   // the newest that fit, oldest first
    char rec[FP_RECORD_ROOM];
    for (uint64_t k = 0; k < n && room_for(t, FP_RECORD_ROOM); k++) {
        fp_record_text(rec, sizeof rec, s_fp[(s_fp_seq - n + k) & (OVL_FP_CAP - 1)]);
        psx_text_put(&t, "%s%s", k ? ",\n" : "", rec);
        if (entries != nullptr && !t.cut) ++*entries;
    }
    psx_text_put(&t, n ? "\n]\n" : "]\n");
    const size_t len = text_done(t);
    if (len == 0 && entries != nullptr) *entries = 0;
    return len;
}

size_t overlay_loader_dump_shadow(char* buf, size_t size)
{
    PsxBoundedText t = psx_text_open(buf, size);
    auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    psx_text_put(&t,
                 "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                 "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%llu,\"escapes_native\":%llu,"
                 "\"records\":[",
                 g_ovl.diff_mode, ull(s_shadow_calls), ull(s_shadow_divs), ull(s_shadow_skipped_dev),
                 [] {
                     OverlayDispatchCounters c{};
                     overlay_dispatch_read_counters(&c);
                     return static_cast<unsigned long long>(c.diffgate_interp);
                 }(),
                 s_in_shadow, g_ovl.native_exec, ull(s_shadow_escapes), ull(s_shadow_escapes_native));
    for (int k = 0; k < s_sdiv_n && room_for(t, 200 + 2); k++) {
        const ShadowRecord& r = s_sdiv[k];
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                     "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                     "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                     "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                     "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                     k ? "," : "", ull(r.seq), r.addr, r.kind, r.index, r.reg, r.reg_native, r.reg_interp, r.hi, r.lo,
                     static_cast<long long>(r.ram_off), r.ram_native, r.ram_interp, ull(r.cycle_native),
                     ull(r.cycle_interp), r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc, r.trace_addr,
                     r.trace_expected, r.trace_actual);
    }
    psx_text_put(&t, "]}");
    return text_done(t);
}

static const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

size_t overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured, s_detail_addr);
    bool first = true;
    for (int r = 0; r < 32 && s_detail_captured; r++) {
        if (s_detail_nat_gpr[r] == s_detail_int_gpr[r]) continue;
        psx_text_put(&t, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",",
                     r, k_reg_names[r], s_detail_nat_gpr[r], s_detail_int_gpr[r]);
        first = false;
    }
    psx_text_put(&t,
                 "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},"
                 "\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
                 s_detail_nat_hi, s_detail_int_hi, s_detail_nat_lo, s_detail_int_lo);
    return text_done(t);
}

size_t overlay_loader_dump_native_ring(char* buf, size_t size)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
                 g_ovl.native_exec, static_cast<unsigned long long>(c.calls_total),
                 static_cast<unsigned long long>(c.would_run), c.in_progress);
    OverlayNativeRingEntry e{};
    for (uint32_t k = 0; k < OVL_NATIVE_RING_CAP && room_for(t, 140 + 2) && overlay_dispatch_ring_entry(k, &e); k++)
        psx_text_put(&t, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%llu,\"seq\":%llu,\"returned\":%d}",
                     k ? "," : "", e.addr, e.crc, static_cast<unsigned long long>(e.frame),
                     static_cast<unsigned long long>(e.seq), e.returned ? 1 : 0);
    psx_text_put(&t, "]}");
    return text_done(t);
}

int32_t overlay_loader_native_ring_entries(uint32_t* entries, uint64_t* counts, int32_t cap)
{
    int32_t n = 0;
    OverlayNativeRingEntry e{};
    for (uint32_t k = 0; entries != nullptr && counts != nullptr && overlay_dispatch_ring_entry(k, &e); k++) {
        int32_t i = 0;
        while (i < n && entries[i] != e.addr) i++;
        if (i == n) {
            if (n == cap) continue;
            entries[n] = e.addr;
            counts[n++] = 0;
        }
        counts[i]++;
    }
    return n;
}

// The CRC of a candidate's ranges in live RAM; false (crc 0) when a range is outside it.
static bool live_crc(const OverlayCandidate& c, uint32_t* crc)
{
    uint32_t reg = 0xFFFFFFFFu;
    *crc = 0;
    for (int r = 0; r < c.range_count; r++) {
        const uint64_t s = c.range_start[r], n = c.range_len[r];
        if (g_psx_ram == nullptr || n == 0 || s + n > g_psx_ram_size) return false;
        reg = crc32_update(reg, g_psx_ram + s, n);
    }
    *crc = ~reg;
    return true;
}

static uint32_t live_gen(const OverlayCandidate& c)
{
    uint32_t sum = 0;
    for (int r = 0; r < c.range_count; r++)
        if (c.range_start[r] < 0x800000u && static_cast<uint64_t>(c.range_start[r]) + c.range_len[r] <= g_psx_ram_size)
            sum += overlay_watch_pagegen_sum(c.range_start[r], c.range_len[r]);
    return sum;
}

size_t overlay_loader_dump_candidates(char* buf, size_t size)
{
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "[");
    const int n = g_ovl.tables_ready ? g_ovl.cand_n : 0;
    for (int i = 0, shown = 0; i < n && room_for(t, 160 + 1); i++) {
        const OverlayCandidate& c = g_ovl.cand[i];
        if (c.native_fn == nullptr) continue;   // a slot that never held a candidate
        uint32_t live = 0;
        const bool usable = live_crc(c, &live);
        psx_text_put(&t,
                     "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                     "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%u,\"diff_passes\":%u}",
                     shown++ ? "," : "", c.guest_addr, c.state, c.range_count, c.code_crc, live,
                     usable && live == c.code_crc ? 1 : 0, c.val_gen, live_gen(c), c.dll_index, c.diff_passes);
    }
    psx_text_put(&t, "]");
    return text_done(t);
}

size_t overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size)
{
    const uint32_t a = pc & 0x1FFFFFFFu;
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "[");
    const int n = g_ovl.tables_ready ? g_ovl.cand_n : 0;
    for (int i = 0, shown = 0; i < n && room_for(t, 180 + 1); i++) {
        const OverlayCandidate& c = g_ovl.cand[i];
        if (c.native_fn == nullptr || c.guest_addr != a) continue;
        uint32_t live = 0;
        const bool usable = live_crc(c, &live);
        psx_text_put(&t,
                     "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,"
                     "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%u,"
                     "\"diff_passes\":%u,\"device_touch\":%u}",
                     shown++ ? "," : "", i, c.guest_addr, c.segment, c.state, c.range_count, c.code_crc, live,
                     usable && live == c.code_crc ? 1 : 0, c.val_gen, live_gen(c), c.dll_index, c.diff_passes,
                     c.device_touch);
    }
    psx_text_put(&t, "]");
    return text_done(t);
}

// One lazy entry of the lazy dump.
static void lazy_entry_text(PsxBoundedText& t, int li, uint32_t a, bool first)
{
    const OverlayLazyEntry& le = g_ovl_lazy.man[li];
    const OverlayManifestEntry& m = le.man;
    const OverlayCacheEntry& e = g_ovl.cache_idx[le.cache_i];
    OverlayCandidate probe{};   // the entry's ranges as a candidate holds them
    probe.range_count = m.range_count;
    bool contains = (m.addr & 0x1FFFFFFFu) == a;
    for (int r = 0; r < m.range_count; r++) {
        probe.range_start[r] = m.range_start[r] & 0x1FFFFFFFu;
        probe.range_len[r] = m.range_len[r];
        contains = contains || (a >= probe.range_start[r] && a - probe.range_start[r] < probe.range_len[r]);
    }
    uint32_t live = 0;
    const bool usable = live_crc(probe, &live);
    const char* base = std::strrchr(e.path, '/');
    // The file name is a shard name (hex digits, '_', the suffix): nothing to escape.
    psx_text_put(&t,
                 "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%.64s\",\"funcs\":%d,"
                 "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                 first ? "" : ",", li, le.cache_i, e.region, m.addr, base != nullptr ? base + 1 : e.path,
                 e.manifest_funcs, e.indexed, overlay_loader_path_loaded(e.path), m.crc, live,
                 usable && live == m.crc ? 1 : 0, contains ? 1 : 0);
}

size_t overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size)
{
    const uint32_t a = pc & 0x1FFFFFFFu;
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "{\"recovered_region\":\"0x%08X\",\"entries\":[", lazy_region_start(a));
    bool first = true;
    auto listed = [](int li) {
        const int ci = g_ovl_lazy.man[li].cache_i;
        return ci >= 0 && ci < g_ovl.cache_idx_count;
    };
    // The entries at the address, then those of its page whose ranges hold it.
    const bool built = g_ovl_lazy.man != nullptr;
    for (int li = built ? g_ovl_lazy.entry_head[ovl_lazy_bucket(a)] : -1; li >= 0 && room_for(t, 320 + 2);
         li = g_ovl_lazy.man[li].next_in_bucket) {
        if ((g_ovl_lazy.man[li].man.addr & 0x1FFFFFFFu) != a || !listed(li)) continue;
        lazy_entry_text(t, li, a, first);
        first = false;
    }
    if (built && a < static_cast<uint32_t>(OVL_RAM_PAGES) * 4096u)
        for (int l = g_ovl_lazy.page_head[a >> 12]; l >= 0 && room_for(t, 320 + 2); l = g_ovl_lazy.links[l].next) {
            const int li = g_ovl_lazy.links[l].cand;
            const OverlayManifestEntry& m = g_ovl_lazy.man[li].man;
            if ((m.addr & 0x1FFFFFFFu) == a || !listed(li)) continue;
            bool inside = false;
            for (int r = 0; r < m.range_count && !inside; r++) {
                const uint32_t s = m.range_start[r] & 0x1FFFFFFFu;
                inside = a >= s && a - s < m.range_len[r];
            }
            if (!inside) continue;
            lazy_entry_text(t, li, a, first);
            first = false;
        }
    psx_text_put(&t, "]}");
    return text_done(t);
}

//---- counters and status --------------------------------------------------------------------------------
void overlay_loader_get_counters(int32_t* loads, int32_t* invalidations, int32_t* no_manifest,
                                 uint64_t* native_dispatches, uint64_t* interp_dispatches, uint64_t* stale_blocked,
                                 uint32_t* last_write_pc, uint32_t* last_write_addr, uint32_t* last_write_size,
                                 int32_t* loaded, int32_t* revalidations)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    if (loads != nullptr) *loads = g_ovl.ndlls;
    if (invalidations != nullptr) *invalidations = c.invalidations;
    if (no_manifest != nullptr) *no_manifest = static_cast<int32_t>(g_ovl.no_manifest);
    if (native_dispatches != nullptr) *native_dispatches = c.disp_native;
    if (interp_dispatches != nullptr) *interp_dispatches = c.disp_interp;
    if (stale_blocked != nullptr) *stale_blocked = c.stale_blocked;
    if (last_write_pc != nullptr) *last_write_pc = c.last_write_pc;
    if (last_write_addr != nullptr) *last_write_addr = c.last_write_addr;
    if (last_write_size != nullptr) *last_write_size = c.last_write_size;
    if (loaded != nullptr) *loaded = g_ovl.ndlls;
    if (revalidations != nullptr) *revalidations = c.revalidations;
}

void overlay_loader_get_reload_debug(int32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* shards,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_misses)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    if (valid != nullptr) *valid = g_ovl.valid_count;
    if (selfmod != nullptr) *selfmod = c.selfmod;
    if (candidates != nullptr) *candidates = static_cast<uint32_t>(g_ovl.cand_n);
    if (shards != nullptr) *shards = static_cast<uint32_t>(g_ovl.ndlls);
    if (last_crc != nullptr) *last_crc = g_ovl_lazy.last_crc;
    if (rehashes != nullptr) *rehashes = c.rehashes;
    if (rehash_misses != nullptr) *rehash_misses = c.rehash_miss;
}

uint64_t overlay_loader_gen_fastpath(void)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    return c.gen_fastpath;
}
int32_t overlay_loader_range_link_count(void) { return g_ovl.range_link_n; }
int32_t overlay_loader_range_index_overflow(void) { return g_ovl.range_index_overflow; }
int32_t overlay_loader_lazy_manifest_count(void) { return g_ovl_lazy.man_n; }
int32_t overlay_loader_lazy_manifest_overflow(void) { return g_ovl_lazy.overflow; }
uint64_t overlay_loader_candidate_overflow(void) { return g_ovl.cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return g_ovl.pair_aliases; }
uint64_t overlay_loader_segment_alias_interp(void)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    return c.segment_alias_interp;
}
uint64_t overlay_loader_segment_native(void)
{
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    return c.segment_native;
}

void overlay_loader_get_index_counters(PsxOverlayIndexCounters* out)
{
    if (out == nullptr) return;
    OverlayDispatchCounters c{};
    overlay_dispatch_read_counters(&c);
    out->gen_fastpath = c.gen_fastpath;
    out->range_links = g_ovl.range_link_n;
    out->range_index_overflow = g_ovl.range_index_overflow;
    out->lazy_manifests = g_ovl_lazy.man_n;
    out->lazy_manifest_overflow = g_ovl_lazy.overflow;
    out->candidate_overflow = g_ovl.cand_overflow;
    out->pair_aliases = g_ovl.pair_aliases;
    out->segment_alias_interp = c.segment_alias_interp;
    out->segment_native = c.segment_native;
}

void overlay_loader_get_status(int32_t* active, int32_t* valid_count, int32_t* regions_checked, char* cache_dir,
                               size_t cache_dir_size, char* game_id, size_t game_id_size, uint32_t* checked,
                               uint32_t checked_cap, uint32_t* checked_count, int32_t* last_crc,
                               int32_t* last_file_found)
{
    if (active != nullptr) *active = __atomic_load_n(&g_ovl.active, __ATOMIC_ACQUIRE);
    if (valid_count != nullptr) *valid_count = g_ovl.valid_count;
    const int32_t n = g_ovl_lazy.nchecked;
    if (regions_checked != nullptr) *regions_checked = n;
    if (cache_dir != nullptr && cache_dir_size > 0) std::snprintf(cache_dir, cache_dir_size, "%s", g_ovl.cache_dir);
    if (game_id != nullptr && game_id_size > 0) std::snprintf(game_id, game_id_size, "%s", g_ovl.game_id);
    uint32_t copied = 0;
    for (int32_t i = 0; checked != nullptr && i < n && copied < checked_cap; i++) checked[copied++] = g_ovl_lazy.checked[i];
    if (checked_count != nullptr) *checked_count = copied;
    if (last_crc != nullptr) *last_crc = static_cast<int32_t>(g_ovl_lazy.last_crc);
    if (last_file_found != nullptr) *last_file_found = 0;   // no single file is looked up by name
}
