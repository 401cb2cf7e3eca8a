// dirty_ram_interp_dispatch.cpp - the interpreter's driver loops: the
// dirty-RAM dispatch, the interpreter BIOS backend's run for addresses its
// table does not know, nested calls out of interpreted code and guest spans.
//
// Design notes
//  (1) One dispatch is one interpretation run. It prefers compiled code at
//      every chance (at entry, after every call, and in game-text runs after
//      every instruction whose successor has a valid translation) and hands
//      back to the dispatcher where code it must not interpret begins.
//  (2) Interrupts reach interpreted code only at hand-over points (the pumps:
//      branch targets, return points, leaving to clean code, the instruction
//      guard, call boundaries, the exit) and at the entry poll; never per
//      instruction. The held load is committed before every pump and at every
//      exit, so an interrupt or compiled code never sees a half-retired load.
//  (3) After 1,000,000 instructions in one run the run yields to the
//      dispatcher (the instruction guard), so a guest loop never hangs the
//      host loop; the dispatcher resumes at the same pc.
//  (4) A nested call that does not return by the call contract (same $sp,
//      $ra = the call's pc + 8) sets the call bail; every loop here stops as
//      soon as it sees it and the host frames unwind to the dispatcher. So
//      does a call made after the guest left the innermost call level by
//      another route (its stack pointer back at or above that level's entry):
//      the abandoned levels are unwound rather than nested upon.
//  (5) Runs of the interpreter backend (ROM and kernel code without a
//      translation) use the same instruction core, pumps and guard, but keep
//      interpreting across branches: nothing compiled exists to hand over to,
//      except that calls through the A0/B0/C0 vectors and returns to the
//      expected return go back to the dispatcher, which owns those.
//  (6) Nothing in these frames owns a destructor: exception exits and
//      scheduler escapes unwind them with longjmp.
//  (7) Within a run, a page found dirty stays dirty until the dirty map
//      changes (g_dirty_ram_code_gen moves), so straight-line code on it
//      skips the test; the generation is never 0 while a page is cached.
//  (8) The instructions that would only continue (sequential, same page,
//      page verdict still valid, no return point, span end or kernel
//      hand-over in sight) run inside the instruction core's straight-line
//      loop, and so do control transfers: it asks interp_run_transfer, which
//      applies this loop's rules for a transfer (pump included) and lets the
//      core go on when the run would follow it. Every other instruction comes
//      back before this loop's tests with side effects, so the decisions and
//      counts are those of a loop that runs one instruction at a time.
//  (9) Kernel runs follow their own branches to dirty kernel RAM, as the
//      backend's runs do, instead of handing every taken branch back to the
//      dispatcher, which would start a kernel run at the target again: the
//      pump at the target is made all the same, so interrupts are taken at
//      the same instructions. Only while no dispatch could see more (the
//      target is no record of a BIOS translation's table, no mod or BIOS-call
//      hook is armed, no function-entry trace or parity trace records, no
//      debug client watches dispatches under a translated BIOS); the
//      dispatch statistics then count the runs, not every branch.
// (10) A loop that only waits (a branch to itself with a no-op in its delay
//      slot, or a loop that loads from RAM until an interrupt handler or a
//      device changes what it reads) takes the same course in every
//      iteration while nothing but the clock moves: the same charges, the
//      same counts and the pump's quick check. Once that is known (see the
//      instruction core's note on wait loops), the iterations up to the next
//      device event, the pump's polls or the instruction guard are taken at
//      once with exactly those charges and counts, so the clock reaches the
//      event as it would have iteration by iteration. The profile's sample
//      points do not end such a stretch: those it spans go to the clock as
//      one sample (psx_cycle_wait_samples).
// Sections: state, settings, pumps, statistics, the run loop, dirty-RAM
// dispatch, the backend's run, nested calls, spans, samplers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_counter.h"
#include "core/dirty_ram_interp_internal.h"
#include "platform/plat_fiber.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"
#include "psx_interrupts.h"
#include "psx_io_stable.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_overlay_loader.h"
#include "psx_scheduler.h"

//---- state ---------------------------------------------------------------------------------------
uint32_t g_dirty_interp_active;
uint32_t g_dirty_safe_resume_pc;
uint32_t g_cosim_dirty_pump_site;
uint64_t g_dirty_pump_count, g_dirty_pump_max_gap_insns;
uint64_t g_dirty_window_dispatches, g_dirty_ram_blocks_run, g_dirty_ram_native_handoffs, g_dirty_ram_wait_loop_skips;
uint64_t g_dirty_ram_wait_insns;
uint64_t g_interp_quick_pumps;
uint64_t g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock;
uint32_t g_dirty_interp_chain_target;
uint32_t g_mixed_depth;
uint64_t g_sentinel_reach_dirty;
uint64_t g_pczero_count;
uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;
uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc,
    g_dirty_ram_last_unsupported_insn;
const char* g_dirty_ram_last_unsupported_reason = "";
uint32_t g_nl_exit_code;
uint32_t g_interp_rfe_seen;

static uint64_t s_last_dirty_irq_pump_insns;
static uint32_t s_interp_entry_poll;
static uint32_t s_rec_guard_fired;

static PsxDirtyPcEntry s_pc_table[PSX_DIRTY_PC_TABLE_ENTRIES];

// The active guest span [lo, hi) (physical; hi 0 = none) and its last failure.
static uint32_t s_span_lo, s_span_hi;
static PsxSpanFailure s_span_fail;

static constexpr uint64_t GUARD_INSNS = 1000000;
static constexpr uint64_t PUMP_GAP_INSNS = 4095;

//---- settings ------------------------------------------------------------------------------------
static bool env_off(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '0';
}

uint32_t dirty_ram_recursion_limit(void)
{
    static uint32_t s_rec_limit;
    if (s_rec_limit == 0) {
        uint32_t limit = 256;
        if (const char* v = std::getenv("PSX_RECURSION_LIMIT"); v != nullptr && *v != '\0') {
            char* end = nullptr;
            const unsigned long n = std::strtoul(v, &end, 10);
            if (end != v) limit = n < 32 ? 32 : (n > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(n));
        }
        s_rec_limit = limit;
    }
    return s_rec_limit;
}

static bool entry_poll_on(void)
{
    static int s_on = -1;
    if (s_on < 0) s_on = env_off("PSX_DIRTY_ENTRY_POLL") ? 0 : 1;
    return s_on != 0;
}

uint32_t psx_mixed_stack_limit_bytes(void)
{
    static int64_t s_limit = -1;
    if (s_limit < 0) {
        if (env_off("PSX_MIXED_OWNER")) {
            s_limit = 0;
        } else {
            uint64_t kb = 700;
            if (const char* v = std::getenv("PSX_MIXED_STACK_KB"); v != nullptr && *v != '\0') {
                char* end = nullptr;
                const unsigned long n = std::strtoul(v, &end, 10);
                if (end != v) kb = n < 64 ? 64 : n;
            }
            if (kb > 0x3FFFFF) kb = 0x3FFFFF;
            s_limit = static_cast<int64_t>(kb * 1024);
        }
    }
    return static_cast<uint32_t>(s_limit);
}

// Measured against the stack the caller runs on: the thread's own, or the
// guest thread's fiber when it runs on one.
uintptr_t dirty_ram_host_stack_in_use(void)
{
    uintptr_t lo = 0, hi = 0;
    if (!plat_stack_bounds(&lo, &hi)) return 0;   // unknown: never refuse
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < lo || here >= hi) return 0;
    return hi - here;
}

//---- pumps ---------------------------------------------------------------------------------------
static int pump_full(CPUState* ctx, uint32_t pc, uint32_t site);

// The interrupt pump at a hand-over point, see (2). Returns 1 when the run
// must stop or move (ctx->pc names where), else 0 with ctx->pc = pc.
static inline __attribute__((always_inline)) int pump_at(CPUState* ctx, uint32_t pc, uint32_t site)
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    dirty_ram_ld_delay_commit(ctx);
    ctx->pc = pc;
    // Checked at this cycle already, or the common outcome (nothing to
    // deliver) in one call: the check can neither move pc nor set the bail,
    // and the latches it would publish are put back unchanged.
    if (psx_irq_pump_quick(ctx, pc)) {
        ++g_interp_quick_pumps;
        return 0;
    }
    return pump_full(ctx, pc, site);
}

// The pump's check when the quick one declined.
static __attribute__((noinline)) int pump_full(CPUState* ctx, uint32_t pc, uint32_t site)
{
    if (psx_interrupts_checked_at_current_cycle(pc)) return 0;
    const uint32_t saved_pc = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = site;
    ctx->pc = pc;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_pc;
    g_cosim_dirty_pump_site = saved_site;
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0 && pc != 0) {   // an asynchronous RFE consumed the resume point
        ++g_async_rfe_fire_count;
        ctx->pc = pc;
    }
    return ((ctx->pc ^ pc) & 0x1FFFFFFF) != 0;
}

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site)
{
    if (pump_at(ctx, pc, site)) return 1;
    ctx->pc = pc;
    return 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void)
{
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

//---- statistics ----------------------------------------------------------------------------------
static PsxDirtyPcEntry* pc_table_slot(uint32_t phys, bool insert)
{
    const uint32_t home = (phys * 0x9E3779B1u) & (PSX_DIRTY_PC_TABLE_ENTRIES - 1);
    for (uint32_t i = 0; i < 128; i++) {
        PsxDirtyPcEntry& e = s_pc_table[(home + i) & (PSX_DIRTY_PC_TABLE_ENTRIES - 1)];
        if (e.addr == phys && phys != 0) return &e;
        if (e.addr == 0) {
            if (!insert || phys == 0) return nullptr;
            e.addr = phys;
            return &e;
        }
    }
    return nullptr;
}

const PsxDirtyPcEntry* dirty_ram_pc_table_find(uint32_t phys) { return pc_table_slot(phys & 0x1FFFFFFF, false); }

const PsxDirtyPcEntry* dirty_ram_pc_table_at(uint32_t index)
{
    return index < PSX_DIRTY_PC_TABLE_ENTRIES ? &s_pc_table[index] : nullptr;
}

static void note_dispatched_pc(uint32_t a)
{
    const uint32_t phys = a & 0x1FFFFFFF;
    if ((a & 0x1F800000) != 0 || phys >= g_psx_ram_size || (a & 3)) return;
    const uint32_t idx = (phys & g_psx_ram_mask) >> 2;
    const uint32_t bit = 1u << (idx & 31);
    g_dirty_ram_dispatch_pc_bitmap[idx >> 5] |= bit;
    const uint32_t seg = a >= 0xA0000000u ? 2 : (a >= 0x80000000u ? 1 : 0);
    g_dirty_ram_dispatch_seg_bitmap[seg][idx >> 5] |= bit;
    const uint32_t page = phys >> 12;
    psx_exec_page_mark(page);
}

//---- pages with translated entries ---------------------------------------------------------------
// One bit per 4 KiB page of the physical RAM window (8 MiB at most), built
// from the records of the tables in use the first time they are asked about.
static constexpr uint32_t ENTRY_PAGES = 0x800000u >> 12;
static uint32_t s_entry_pages[ENTRY_PAGES / 32];
static const PsxGameDispatchTable* s_entry_pages_of;
static uint32_t s_entry_pages_records = 0xFFFFFFFFu;

static bool entry_page_bit(uint32_t address)
{
    const uint32_t page = (address & 0x1FFFFFFF) >> 12;
    return page < ENTRY_PAGES && ((s_entry_pages[page >> 5] >> (page & 31)) & 1);
}

// Out of line, and answering for the address itself: the probe below runs
// at every block entry of game text, and with the build inside it the probe
// saved and restored registers each time.
__attribute__((noinline)) static int entry_pages_build(const PsxGameDispatchTable* t, uint32_t address)
{
    std::memset(s_entry_pages, 0, sizeof s_entry_pages);
    if (!dirty_ram_forced_interp() && t->records != nullptr)
        for (uint32_t i = 0; i < t->record_count; i++) {
            const uint32_t page = (t->records[i].guest_addr & 0x1FFFFFFF) >> 12;
            if (page < ENTRY_PAGES) s_entry_pages[page >> 5] |= 1u << (page & 31);
        }
    s_entry_pages_of = t;
    s_entry_pages_records = t->record_count;
    return entry_page_bit(address);
}

static inline int page_holds_entries(uint32_t address)
{
    const PsxGameDispatchTable* t = g_psx_game_tables;
    if (t->record_count == 0) return 0;
    if (__builtin_expect(t != s_entry_pages_of || t->record_count != s_entry_pages_records, 0))
        return entry_pages_build(t, address);
    return entry_page_bit(address);
}

int interp_page_holds_entries(uint32_t address) { return page_holds_entries(address); }

// (The text test last and its answer returned as it is, non-zero for yes, so
// the probe ends in a jump to it.)
int interp_game_text_plain(uint32_t address)
{
    if (address >= 0xC0000000u || (address & 0x1F800000) != 0 || (address & 0x1FFFFFFF) < 0x10000 ||
        page_holds_entries(address))
        return 0;
    return psx_game_address_in_text(address);
}

//---- the run loop --------------------------------------------------------------------------------
enum RunKind : uint32_t {
    RUN_DIRTY = INTERP_RUN_DIRTY, RUN_KERNEL = INTERP_RUN_KERNEL, RUN_GAME_TEXT = INTERP_RUN_GAME_TEXT,
    RUN_BACKEND = INTERP_RUN_BACKEND
};

// Instructions come from RAM (through its mirrors in KUSEG, KSEG0 and KSEG1)
// or the BIOS ROM; KSEG2 has no memory behind it, so a jump there is never
// taken for its RAM alias.
static inline bool ram_window(uint32_t a) { return a < 0xC0000000u && (a & 0x1F800000) == 0; }
static inline bool rom_window(uint32_t a) { return a < 0xC0000000u && (a & 0x1FFFFFFF) - 0x1FC00000u < PSX_BIOS_ROM_BYTES; }
static inline bool fetchable(uint32_t a, uint32_t kind)
{
    if (ram_window(a)) return ((a & 0x1FFFFFFF) & g_psx_ram_mask) < g_psx_ram_size;
    return kind == RUN_BACKEND && rom_window(a);
}
static inline bool same_page(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFF000u) == 0; }

static inline bool outside_span(uint32_t a)
{
    const uint32_t p = a & 0x1FFFFFFF;
    return s_span_hi != 0 && (p < s_span_lo || p >= s_span_hi);
}

static void record_midblock_refusal(uint32_t entry, uint32_t entry_ra, uint32_t entry_sp, uint64_t n)
{
    ++g_dirty_ram_unsupported_midblock;
    g_dirty_ram_last_unsupported_entry = entry;
    g_dirty_ram_last_unsupported_entry_ra = entry_ra;
    g_dirty_ram_last_unsupported_entry_sp = entry_sp;
    g_dirty_ram_last_unsupported_insns = static_cast<uint32_t>(n);
    g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
    g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
    g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
}

// The run kinds' rules after a control transfer, see (9): the kernel area
// follows its own branches while nothing could see the dispatches it saves.
// A BIOS translation's table would take the dispatches at its records (none
// under PSX_FORCE_INTERP, which keeps the dispatcher off every translation);
// every other target comes back to a kernel run as with the interpreter
// backend, unless a debug client watches the dispatches.
// No hook or trace would see a kernel transfer the run follows.
static bool kernel_hooks_quiet(void)
{
    return !interp_mod_calls_armed() && g_psx_bios_hle_hook == nullptr && g_psx_func_override_hook == nullptr &&
           !fntrace_armed() && !parity_trace_is_armed() && !text_xlate_active();
}

static bool kernel_follow_allowed(uint32_t t)
{
    if (!kernel_hooks_quiet()) return false;
    const PsxBiosBackend* b = psx_bios_active;
    const bool table = b != nullptr && b->dispatch_table != nullptr && b->dispatch_table->count != 0 &&
                       !dirty_ram_forced_interp();
    if (!table) return true;
    return g_debug_fn_entry_hook == 0 && g_debug_dispatch_hook == 0 && !psx_dispatch_kernel_translated(t);
}

// Game text follows its own transfers under the same terms, the BIOS table
// aside: no hook or trace would see the dispatch it saves.
static bool game_follow_allowed(void)
{
    return g_psx_mod_guest_functions == 0 && g_psx_bios_hle_hook == nullptr && g_psx_func_override_hook == nullptr &&
           !fntrace_armed() && !g_fntrace_start_watch && !parity_trace_is_armed();
}

// A run going on at a, found dirty: game text that goes on into dirty code
// outside the text (a routine the loader or the program wrote) goes on as
// the dispatcher would start it there, as a dirty run. Under the game text's
// rules every instruction there would end the straight line and no block or
// wait skip could start.
static inline void go_on_in_dirty_code(InterpStraight* st, uint32_t a)
{
    if (st->kind == RUN_GAME_TEXT && !psx_game_address_in_text(a)) st->kind = RUN_DIRTY;
}

int interp_run_transfer(CPUState* ctx, InterpStraight* st)
{
    if (g_psx_call_bail) return 0;
    if (g_interp_rfe_seen) {
        g_interp_rfe_seen = 0;
        dirty_ram_ld_delay_commit(ctx);
        psx_rfe_escape_check(ctx);
    }
    const uint32_t t = ctx->pc;
    if (t == 0) return 0;
    if (pump_at(ctx, t, 1)) return 0;
    if ((st->ret != 0 && t == st->ret) || outside_span(t)) return 0;
    if (st->loop_hi != 0) {   // a loop handed over by translated code: its own transfers only, see interp_run_wait_loop
        if (!interp_in_loop(st, t) || (t & 3)) return 0;
        if (st->kind == RUN_KERNEL) {   // kernel RAM: dirty as a kernel run needs it, no hook to see the transfer
            const bool known_dirty = ((t ^ st->pc) & 0x1FFFF000u) == 0 && st->page_gen == g_dirty_ram_code_gen;
            if (!kernel_hooks_quiet() || !(known_dirty || dirty_ram_is_dirty(t))) return 0;
            g_unsupported_seen = 0;
            st->page_gen = g_dirty_ram_code_gen;
            return 1;
        }
        if (!game_follow_allowed()) return 0;
        ctx->pc = t;
        st->page_gen = 0;
        return 1;
    }
    // While text translation is on, a call (the link register just set past
    // the transfer's delay slot) goes through the dispatcher, whose
    // function-entry hook reads and may replace the call's text arguments.
    // So does every call while plug-in hooks are armed: the dispatcher runs
    // guest function replacements and the function-entry hooks. (A backend
    // run takes the entry hooks below; replacements are never fetchable.)
    if (st->kind != RUN_BACKEND && ctx->gpr[PSX_REG_RA] == st->pc + 8 &&
        (text_xlate_active() || interp_mod_calls_armed()))
        return 0;
    const uint32_t tphys = t & 0x1FFFFFFF;
    if (st->kind == RUN_BACKEND) {
        if (!fetchable(t, RUN_BACKEND) || (t & 3) || tphys == 0xA0 || tphys == 0xB0 || tphys == 0xC0) return 0;
        if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, t)) return 0;   // pc: the continuation
        fntrace_note_jump(ctx, t);
        return 1;
    }
    // A target on the page the run is on, found dirty at the current code
    // generation, is dirty still; anything else asks the code guard.
    const bool known_dirty = ((t ^ st->pc) & 0x1FFFF000u) == 0 && st->page_gen == g_dirty_ram_code_gen;
    if (st->kind == RUN_KERNEL) {
        // The dispatcher would start a kernel run at t again: dirty kernel
        // RAM above the vectors and call tables, no table entry, no hook.
        if (tphys < 0x100 || tphys >= 0x10000 || !ram_window(t) || (t & 3) || !(known_dirty || dirty_ram_is_dirty(t)) ||
            !kernel_follow_allowed(t))
            return 0;
        fntrace_note_jump(ctx, t);
        g_unsupported_seen = 0;
        st->page_gen = g_dirty_ram_code_gen;
        return 1;
    }
    if (tphys < 0x10000 || !ram_window(t)) return 0;
    if (!(known_dirty || dirty_ram_is_dirty(t))) {
        // Game text goes on as the dispatcher would start it at t: a
        // translation first where the page holds entries, else interpreted.
        if (st->kind != RUN_GAME_TEXT || (t & 3) || !psx_game_address_in_text(t) || !game_follow_allowed()) return 0;
        if ((t == 0x8001A954u || interp_page_holds_entries(t)) && interp_enter_compiled(ctx, t)) {
            ++g_dirty_ram_native_handoffs;
            return 0;
        }
        ctx->pc = t;
        st->page_gen = 0;   // game text, not known dirty
        return 1;
    }
    if (t == 0x8001A954u || interp_page_holds_entries(t)) {   // compiled code may exist at t
        if (interp_enter_compiled(ctx, t)) {
            ++g_dirty_ram_native_handoffs;
            return 0;
        }
    }
    if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, t)) return 0;   // pc: the continuation
    if (overlay_loader_interp_stops_at(t)) return 0;   // native shard code may run there: the dispatcher decides
    ctx->pc = t;
    st->page_gen = g_dirty_ram_code_gen;   // t's page was just found dirty
    go_on_in_dirty_code(st, t);
    return 1;
}

// See (10).
uint64_t interp_wait_loop_ahead(CPUState* ctx, InterpStraight* st, const InterpWaitLoop& loop)
{
    const uint32_t cycles = loop.cycles;
    if (cycles == 0 || loop.counted == 0 || loop.npumps == 0 || g_psx_call_bail || g_interp_rfe_seen ||
        dirty_ram_ld_delay_armed())
        return 0;
    switch (st->kind) {
    case RUN_DIRTY:   // the targets are known dirty and no compiled code is looked for
        if (st->page_gen != g_dirty_ram_code_gen) return 0;
        for (uint32_t i = 0; i < loop.npumps; i++)
            if (loop.pump_pcs[i] == 0x8001A954u || interp_page_holds_entries(loop.pump_pcs[i])) return 0;
        break;
    case RUN_GAME_TEXT:   // followed as plain game text, see interp_run_transfer
        for (uint32_t i = 0; i < loop.npumps; i++)
            if (loop.pump_pcs[i] == 0x8001A954u ||
                !(interp_game_text_plain(loop.pump_pcs[i]) || interp_in_loop(st, loop.pump_pcs[i])))
                return 0;
        break;
    case RUN_KERNEL:
    case RUN_BACKEND:
        if (g_fntrace_start_watch) return 0;   // each jump would test the game's start
        break;
    default: return 0;
    }
    // The clock: plain charges of the batch, the count staying below the
    // service deadline, so no device is stepped on the way.
    if (g_psx_gcs_recip_q16 != 0x10000 || (g_ls_replay_active | g_event_step_conservative) || psx_in_device_service ||
        g_psx_cyc_local_acc != nullptr || g_psx_cyc_bb_defer > 0)
        return 0;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    const uint64_t deadline = psx_cycle_wait_deadline();
    if (deadline <= now + cycles) return 0;
    uint64_t k = (deadline - 1 - now) / cycles;
    const uint64_t guard = (st->limit - st->n) / loop.counted;   // every counted instruction starts below the guard
    if (guard < k) k = guard;
    if (loop.max_iters < k) k = loop.max_iters;
    for (uint32_t i = 0; i < loop.nreads; i++) {   // the skipped reads all fall before the devices' promise
        const uint64_t first = now + loop.reads[i].offset;
        if (loop.until <= first) return 0;
        const uint64_t fit = (loop.until - 1 - first) / cycles + 1;
        if (fit < k) k = fit;
    }
    if (k > 0xFFFFFFFFu) k = 0xFFFFFFFFu;
    k = psx_irq_pump_quick_repeat_n(ctx, loop.pump_pcs, loop.npumps, cycles, static_cast<uint32_t>(k));
    if (k == 0) return 0;
    for (uint32_t i = 0; i < loop.nreads; i++)
        psx_io_note_skipped_reads(loop.reads[i].phys, loop.reads[i].width, now + loop.reads[i].offset, cycles, k);
    // The loop goes on while its reads stay as they are and its counters have not reached their bound.
    uint64_t lasts_to = loop.nreads != 0 ? loop.until : UINT64_MAX;
    if (loop.max_iters != UINT64_MAX && loop.max_iters <= (lasts_to - now) / cycles)
        lasts_to = now + loop.max_iters * cycles;
    psx_cycle_wait_samples(now + k * cycles, lasts_to);
    for (uint32_t i = 0; i < loop.ninduct; i++)
        ctx->gpr[loop.induct[i].reg] += static_cast<uint32_t>(k) * loop.induct[i].delta;
    psx_advance_cycles(static_cast<uint32_t>(k * cycles));
    st->n += k * loop.counted;
    psx_counter_add(g_dirty_ram_insns_run, static_cast<uint64_t>(k * loop.insns));
    g_dirty_ram_wait_insns += k * loop.insns;
    g_interp_quick_pumps += k * loop.npumps;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    ++g_dirty_ram_wait_loop_skips;
    return k;
}

// Interprets from a until the run hands over; ctx->pc holds the
// continuation. Returns 0 only when the very first instruction was refused
// (nothing ran), else 1.
// A game-text or kernel run may be confined to the loop [loop_lo, loop_hi) (loop_hi 0:
// none), see interp_run_wait_loop; such a run makes no entry poll (its
// entry's check was made by the code that handed the loop over).
static int interp_run(CPUState* ctx, uint32_t a, uint32_t ret, uint32_t kind, PsxDirtyPcEntry* entry,
                      uint32_t loop_lo = 0, uint32_t loop_hi = 0)
{
    g_dirty_interp_chain_target = 0;

    // Entry poll: an enabled interrupt waiting, or every 64th entry.
    if (loop_hi == 0 && entry_poll_on()) {
        const uint32_t sr = ctx->cop0[PSX_COP0_SR];
        const bool waiting = (i_stat & i_mask) != 0 && !psx_get_in_exception() && (sr & 0x401) == 0x401;
        if (waiting || (++s_interp_entry_poll & 63) == 0) {
            s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
            dirty_ram_ld_delay_commit(ctx);
            ctx->pc = a;
            psx_check_interrupts_at(ctx, a);
            if (ctx->pc == 0) ctx->pc = a;
            if (g_psx_call_bail || ctx->pc != a) {
                ++g_dirty_ram_blocks_run;
                g_dirty_interp_chain_target = ctx->pc;
                return 1;
            }
        }
    }

    const uint32_t entry_ra = ctx->gpr[PSX_REG_RA], entry_sp = ctx->gpr[PSX_REG_SP];
    InterpStraight st;
    st.pc = a;
    st.ret = ret;
    st.kind = kind;
    // The code generation at which pc's page was last found dirty (0: not
    // known); a kernel loop's caller found its page dirty.
    st.page_gen = kind == RUN_KERNEL && loop_hi != 0 ? g_dirty_ram_code_gen : 0;
    st.n = 0;
    st.limit = GUARD_INSNS;
    st.span_lo = &s_span_lo;
    st.span_hi = &s_span_hi;
    st.loop_lo = loop_lo;
    st.loop_hi = loop_hi;
    for (;;) {
        // Straight-line stretches and the transfers the run follows run in
        // the instruction core, see (8); what it hands back is judged here.
        const int step = interp_run_straight(ctx, &st);
        const uint32_t pc = st.pc;
        if (step == INTERP_STEP_GUARD) {   // see (3)
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = fetch_word(pc);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            ++g_dirty_ram_guard_yields;
            ctx->pc = pc;
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > PUMP_GAP_INSNS) pump_at(ctx, pc, 4);
            break;
        }
        if (step == INTERP_STEP_REFUSED) {
            if (st.n == 0) {
                dirty_ram_ld_delay_commit(ctx);
                return 0;
            }
            record_midblock_refusal(a, entry_ra, entry_sp, st.n);
            ctx->pc = 0;
            break;
        }
        if (step == INTERP_STEP_END) break;

        // A sequential instruction whose successor d needs the full test.
        const uint32_t d = st.next;
        if (ret != 0 && d == ret) {
            pump_at(ctx, d, 2);
            break;
        }
        if (loop_hi != 0) {   // sequential flow stays in the loop or leaves the run unchecked, as translated code's
            if (!interp_in_loop(&st, d)) {
                ctx->pc = d;
                break;
            }
            if (st.kind == RUN_KERNEL && !(same_page(d, pc) && st.page_gen == g_dirty_ram_code_gen)) {
                if (!dirty_ram_is_dirty(d)) {   // not code a kernel run takes: the dispatcher goes on at d
                    ctx->pc = d;
                    break;
                }
                st.page_gen = g_dirty_ram_code_gen;
            }
            st.pc = d;
            continue;
        }
        if (outside_span(d) || (st.kind != RUN_BACKEND && overlay_loader_interp_stops_at(d))) {
            ctx->pc = d;
            break;
        }
        if (st.kind == RUN_BACKEND) {
            if (!same_page(d, pc) && !fetchable(d, st.kind)) {
                ctx->pc = d;
                break;
            }
            st.pc = d;
            continue;
        }
        if (st.kind == RUN_GAME_TEXT && interp_page_holds_entries(d) && psx_game_text_native_ok_full(d)) {
            dirty_ram_ld_delay_commit(ctx);
            ctx->pc = 0;
            if (interp_enter_compiled(ctx, d)) {
                ++g_dirty_ram_native_handoffs;
                break;
            }
        }
        const uint32_t dphys = d & 0x1FFFFFFF;
        if (dphys < 0x10000 && ram_window(d) && !dirty_ram_ld_delay_armed() &&
            psx_kernel_patch_range_ends_at(dphys) && psx_kernel_bless_dispatchable(dphys)) {
            ctx->pc = d;
            break;
        }
        if (same_page(d, pc) && st.page_gen == g_dirty_ram_code_gen) {   // see (7)
            st.pc = d;
            continue;
        }
        if (ram_window(d) && ((same_page(d, pc) && dirty_ram_is_dirty(pc)) || dirty_ram_is_dirty(d))) {
            st.page_gen = g_dirty_ram_code_gen;
            go_on_in_dirty_code(&st, d);
            st.pc = d;
            continue;
        }
        if (ram_window(d) && psx_game_address_in_text(d) && !psx_game_text_native_ok(d)) {
            st.page_gen = 0;
            st.pc = d;
            continue;
        }
        pump_at(ctx, d, 3);
        break;
    }

    ++g_dirty_ram_blocks_run;
    if (entry) entry->insns += st.n;
    g_dirty_interp_chain_target = ctx->pc;
    dirty_ram_ld_delay_commit(ctx);
    return 1;
}

// Exit bookkeeping shared by both drivers: the zero-pc latch and the pump
// after a long stretch without one.
static void run_exit(CPUState* ctx, uint32_t a)
{
    if (ctx->pc == 0) {
        ++g_pczero_count;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = a;
            g_pczero_ra = ctx->gpr[PSX_REG_RA];
            g_pczero_in_exc = psx_get_in_exception();
            g_pczero_async_rfe = g_async_rfe_resume_pc;
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    if (gap > PUMP_GAP_INSNS && !g_psx_call_bail) {
        const uint32_t pc = ctx->pc;
        ++g_dirty_pump_count;
        pump_at(ctx, pc, 6);
        if (ctx->pc == 0 && pc != 0) {
            ++g_async_rfe_fire_count;
            ctx->pc = pc;
        }
    }
}

static void recursion_guard(void)
{
    if (g_psx_dispatch_depth > dirty_ram_recursion_limit() && !s_rec_guard_fired) {
        s_rec_guard_fired = 1;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block "
                       "cycle for the recursing PC)");
    }
}

//---- dirty-RAM dispatch --------------------------------------------------------------------------
// The address whose function-entry hooks the last dirty-RAM dispatch ran (0
// none), so that the interpreter backend taking over a refused entry does
// not run them a second time.
static uint32_t s_entry_hooks_ran;

int dirty_ram_dispatch(CPUState* ctx, uint32_t a, uint32_t ret)
{
    recursion_guard();
    s_entry_hooks_ran = 0;
    fntrace_maybe_mark_game_started(ctx, a);
    const uint32_t saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    dirty_ram_probe_dispatch(a);
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    const uint32_t phys = a & 0x1FFFFFFF;
    const uint32_t rphys = ram_window(a) ? (phys & g_psx_ram_mask) : phys;

    // The exception sentinel is never interpreted.
    if (a == PSX_EXCEPTION_SENTINEL) {
        ++g_sentinel_reach_dirty;
        const bool in_exc = psx_get_in_exception() != 0;
        if (!in_exc) ++g_sentinel_reach_traps;
        ctx->pc = 0;
        g_sentinel_reach_async = g_async_rfe_resume_pc;
        if (in_exc) psx_exception_longjmp();
        if (g_async_rfe_resume_pc != 0) {
            ++g_async_rfe_fire_count;
            ctx->pc = g_async_rfe_resume_pc;
        }
        run_exit(ctx, a);
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 1;
    }

    const bool in_span = s_span_hi != 0 && phys >= s_span_lo && phys < s_span_hi;
    bool game_text_run = false;
    bool fp_log = false;
    uint32_t fp_before[OVERLAY_REGS_SNAP_WORDS];
    PsxDirtyPcEntry* entry = nullptr;
    if (!in_span) {
        // Compiled game code first.
        const bool game_text = psx_game_address_in_text(a) != 0;
        if (psx_game_text_native_ok(a)) {
            ++g_mixed_depth;
            ls_func_enter(a, ctx);
            g_exec_phase = 3;
            ctx->pc = 0;
            const int r = psx_dispatch_game_compiled(ctx, a);
            g_exec_phase = 1;
            ls_func_exit(a, ctx, r);
            --g_mixed_depth;
            if (r) {
                run_exit(ctx, a);
                g_dirty_interp_active = saved_active;
                g_exec_phase = saved_phase;
                return 1;
            }
        }
        // Game text with no valid translation here: when the same code is a
        // function entry under another segment's address, the segment-miss
        // ledger notes the alias the game jumped through.
        if (game_text)
            psx_segment_miss_note(a, psx_game_is_function_entry, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP],
                                  static_cast<uint32_t>(s_frame_count));
        // Native overlay shard code next, for code the game loaded at run time
        // (entered with the hand-off word clear, as compiled code is). With
        // the function-pair log on, a candidate's entry is logged with the
        // registers it left, whether its shard code ran or the run below
        // interprets it.
        const uint32_t pc_before = ctx->pc;
        ctx->pc = 0;
        fp_log = overlay_fp_enabled() && overlay_loader_is_candidate(a);
        if (fp_log) overlay_regs_snap(fp_before, ctx);
        if (overlay_loader_dispatch(ctx, a)) {
            if (fp_log) overlay_fp_log(a, fp_before, ctx, 1);
            run_exit(ctx, a);
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 1;
        }
        ctx->pc = pc_before;
        game_text_run = game_text;
        if (!game_text && !dirty_ram_is_dirty(a)) {
            bool ok = ram_window(a) && rphys < g_psx_ram_size && (a & 3) == 0 &&
                      (rphys >= g_overlay_region_floor || (rphys >= 0x10000 && rphys < g_text_image_lo));
            if (ok) {
                const uint32_t w = fetch_word(a);
                ok = w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
            }
            if (!ok) {
                g_dirty_interp_active = saved_active;
                g_exec_phase = saved_phase;
                return 0;
            }
            dirty_ram_mark_executable_range(rphys, 4);
        }
        if (!ram_window(a) || (a & 3)) {   // instructions come from RAM only
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            return 0;
        }

        // Book-keeping.
        if (rphys <= 0xFFFF || rphys >= g_overlay_region_floor || dirty_ram_is_dirty(a)) ++g_dirty_window_dispatches;
        g_unsupported_seen = 0;
        if (g_psx_mod_function_entry_hooks) {
            s_entry_hooks_ran = a;
            if (psx_mod_function_entry(ctx, a)) {   // a hook ended the function: pc holds its continuation
                run_exit(ctx, a);
                g_dirty_interp_active = saved_active;
                g_exec_phase = saved_phase;
                return 1;
            }
        }
        entry = pc_table_slot(rphys, true);
        note_dispatched_pc(a);
        if (entry) {
            ++entry->dispatches;
            if (a != g_dirty_interp_chain_target) {
                ++entry->unchained;
                entry->last_ra = ctx->gpr[PSX_REG_RA];
            }
        }
    }

    const uint32_t kind = game_text_run ? RUN_GAME_TEXT : (rphys <= 0xFFFF ? RUN_KERNEL : RUN_DIRTY);
    if (!interp_run(ctx, a, ret, kind, entry)) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 0;
    }
    if (fp_log) overlay_fp_log(a, fp_before, ctx, 0);
    run_exit(ctx, a);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

//---- the interpreter backend's run ---------------------------------------------------------------
// The run itself, for any active backend.
static int backend_run(CPUState* ctx, uint32_t a, uint32_t ret)
{
    if ((a & 3) != 0 || !fetchable(a, RUN_BACKEND)) return 0;
    recursion_guard();
    // The function-entry hooks, unless the dirty-RAM dispatch that handed a
    // over ran them already.
    if (g_psx_mod_function_entry_hooks && s_entry_hooks_ran != a && psx_mod_function_entry(ctx, a)) return 1;
    const uint32_t saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_unsupported_seen = 0;
    const int handled = interp_run(ctx, a, ret, RUN_BACKEND, nullptr);
    if (handled) run_exit(ctx, a);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return handled;
}

int psx_interp_backend_miss(CPUState* ctx, uint32_t a, uint32_t ret)
{
    // A backend that carries no translation (the interpreter backend, a
    // record with no dispatch records), or the program's own translated BIOS,
    // whose translation leaves what it could not translate to the interpreter.
    const PsxBiosBackend* b = psx_bios_active;
    const bool untranslated = b == &psx_interp_bios_backend || b == nullptr || b->dispatch_table == nullptr ||
                              b->dispatch_table->count == 0;
    if (!untranslated && !psx_bios_image.bundled) return 0;
    return backend_run(ctx, a, ret);
}

int psx_interp_module_miss(CPUState* ctx, uint32_t a, uint32_t ret) { return backend_run(ctx, a, ret); }

//---- loops handed over by translated code -------------------------------------------------------
// Whether the kernel-RAM loop [head, end) may run as a kernel run confined
// to it: above the vectors and below the kernel area's end, on pages a kernel
// run would take (dirty), no hook to see its transfers, and no patched kernel
// range ending inside it (there the dispatcher would hand over to a blessed
// body).
static bool kernel_loop_allowed(uint32_t head, uint32_t end)
{
    const uint32_t lo = head & 0x1FFFFFFF, hi = (end - 4) & 0x1FFFFFFF;
    if (lo < 0x100 || hi >= 0x10000 || hi < lo || !ram_window(end - 4) || !kernel_hooks_quiet() ||
        !dirty_ram_is_dirty(head) || !dirty_ram_is_dirty(end - 4))
        return false;
    for (uint32_t a = lo; a <= hi; a += 4)
        if (psx_kernel_patch_range_ends_at(a)) return false;
    return true;
}

// Kernel loops whose last hand-over skipped nothing (a poll of a register no
// device answers for, a loop that works): the next back edges at the head
// do not offer the loop for a while (interp_wait_loop_declined, asked before
// the translated code's own watch), since the interpreter would only run it
// slower than its translation. Either way the run ends alike.
struct FruitlessLoop {
    uint32_t head;
    uint32_t declines;   // back edges still to decline
};
static FruitlessLoop s_fruitless[64];
static constexpr uint32_t FRUITLESS_DECLINES = 8192;

int interp_wait_loop_declined(uint32_t head)
{
    FruitlessLoop& fruitless = s_fruitless[(head >> 2) & 63];
    if (fruitless.head != head || fruitless.declines == 0) return 0;
    --fruitless.declines;
    return 1;
}

int interp_run_wait_loop(CPUState* ctx, uint32_t head, uint32_t end)
{
    const uint32_t phys = head & 0x1FFFFFFF;
    if (end <= head || (head & 3) || s_span_hi != 0 || !ram_window(head) ||
        g_psx_mod_function_entry_hooks)
        return 0;
    uint32_t kind = RUN_GAME_TEXT;
    FruitlessLoop& fruitless = s_fruitless[(head >> 2) & 63];
    if (phys < 0x10000) {
        if (!kernel_loop_allowed(head, end)) return 0;
        kind = RUN_KERNEL;
    } else if (!psx_game_address_in_text(head) || !psx_game_address_in_text(end - 4) || !game_follow_allowed()) {
        return 0;
    }
    recursion_guard();
    const uint32_t saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_unsupported_seen = 0;
    const uint64_t skips = g_dirty_ram_wait_loop_skips;
    const uint64_t insns = g_dirty_ram_insns_run, waited = g_dirty_ram_wait_insns;
    const int handled = interp_run(ctx, head, 0, kind, nullptr, head, end);
    // Every instruction of the loop counts as waiting, run or skipped.
    g_dirty_ram_wait_insns = waited + (g_dirty_ram_insns_run - insns);
    if (kind == RUN_KERNEL) {
        const bool skipped = g_dirty_ram_wait_loop_skips != skips;
        if (!skipped) fruitless = FruitlessLoop{head, FRUITLESS_DECLINES};
        else if (fruitless.head == head) fruitless = FruitlessLoop{};
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return handled;
}

//---- nested calls --------------------------------------------------------------------------------
int interp_enter_compiled(CPUState* ctx, uint32_t address)
{
    dirty_ram_probe_reentry(address);
    if (!psx_game_text_native_ok(address)) return 0;
    const uint32_t limit = psx_mixed_stack_limit_bytes();
    if (limit != 0 && dirty_ram_host_stack_in_use() > limit) {
        ctx->pc = address;
        g_psx_call_bail = 1;
        return 1;
    }
    ++g_mixed_depth;
    ls_func_enter(address, ctx);
    const uint32_t saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const int r = psx_dispatch_game_compiled(ctx, address);
    g_exec_phase = saved_phase;
    ls_func_exit(address, ctx, r);
    --g_mixed_depth;
    return r;
}

static int contract_broken(CPUState* ctx, uint32_t ret, uint32_t sp0)
{
    g_psx_call_bail = 1;
    ++g_psx_bail_first;
    psx_bail_record(ret, sp0, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP]);
    ctx->pc = ctx->gpr[PSX_REG_RA];
    return 1;
}

int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp0)
{
    if (g_psx_call_bail) {
        if (ctx->pc == ret && ctx->gpr[PSX_REG_SP] == sp0) {
            g_psx_call_bail = 0;
            ctx->pc = 0;
            ++g_psx_bail_resolved;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[PSX_REG_SP] == sp0 && ctx->gpr[PSX_REG_RA] == ret) return 0;
    return contract_broken(ctx, ret, sp0);
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_pc)
{
    dirty_ram_ld_delay_commit(ctx);
    // The guest's stack shows it left the innermost call level by another
    // route: nesting this call on top would leak that level's host frames.
    // Unwind them instead (the call bail); the dispatcher runs the target.
    if (psx_call_level_left(ctx->gpr[PSX_REG_SP])) {
        ++g_psx_call_releases;
        ctx->pc = target;
        g_psx_call_bail = 1;
        g_nl_exit_code = 11;
        return 1;
    }
    const uint32_t saved_phase = g_exec_phase;
    g_exec_phase = 3;
    ctx->pc = 0;
    psx_dispatch_call(ctx, target, ret);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    ctx->pc = ret;
    g_nl_exit_code = 13;
    if (pump_at(ctx, ret, 5)) return 1;
    ctx->pc = 0;
    if (next_pc) *next_pc = ret;
    return 0;
}

// The call rules once the callee may run nested: a hook or a translation
// first, else the dispatcher for code that is not this run's to follow.
static inline __attribute__((always_inline)) int call_rules_nested(CPUState* ctx, uint32_t ret, uint32_t target,
                                                                   uint32_t sp0, int is_jalr, uint32_t* next_pc,
                                                                   uint32_t* path)
{
    dirty_ram_ld_delay_commit(ctx);
    int ran = 0;
    if (g_psx_mod_guest_functions) {   // a plug-in's replacement acts as the whole function
        ctx->pc = 0;
        ran = psx_mod_dispatch_guest_function(ctx, target);
        if (ran) ctx->pc = 0;
    }
    if (!ran && g_psx_func_override_hook) {
        ctx->pc = 0;
        ran = g_psx_func_override_hook(ctx, target & 0x1FFFFFFF);
    }
    const bool hooked = ran != 0;
    if (!ran) {
        ctx->pc = 0;
        ran = interp_enter_compiled(ctx, target);
    }
    if (!ran) {   // native overlay shard code for a function the game loaded at run time
        ctx->pc = 0;
        ran = overlay_loader_call_native(ctx, target);
    }
    if (ran) {
        if (g_psx_call_bail || ctx->pc != 0) {
            *path = hooked ? CALLRET_OVERRIDE : (g_psx_call_bail ? CALLRET_COMPILED_BAIL : CALLRET_COMPILED_CONT);
            return 1;
        }
        if (ctx->gpr[PSX_REG_SP] != sp0 || ctx->gpr[PSX_REG_RA] != ret) {
            *path = hooked ? CALLRET_OVERRIDE : CALLRET_COMPILED_BROKEN;
            return contract_broken(ctx, ret, sp0);
        }
        *path = hooked ? CALLRET_OVERRIDE : CALLRET_COMPILED_RETURNED;
        if (pump_at(ctx, ret, 5)) {
            *path += CALLRET_PUMP_MOVED;
            return 1;
        }
        ctx->pc = 0;
        *next_pc = ret;
        return 0;
    }

    bool nonlocal = (target & 0x1FFFFFFF) <= 0xFFFF || !dirty_ram_is_dirty(target);
    if (!nonlocal && !is_jalr) {
        const uint32_t w = fetch_word(target);
        nonlocal = w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !dirty_ram_word_looks_decodable(w);
    }
    if (nonlocal) {
        const int r = dispatch_nonlocal_call(ctx, target, ret, next_pc);
        // A returned call that still ends the run: the pump after the return moved it.
        *path = g_nl_exit_code + (g_nl_exit_code == CALLRET_NONLOCAL_RETURNED && r ? CALLRET_PUMP_MOVED : 0);
        return r;
    }
    *path = CALLRET_FOLLOWED_LOCAL;
    ctx->pc = target;
    return 1;
}

// The call rules; *path receives the call/return watch's outcome code. Both
// callers inline it, so the unwatched one drops every write to *path.
static inline __attribute__((always_inline)) int call_rules(CPUState* ctx, uint32_t call_pc, uint32_t target,
                                                            uint32_t sp0, int is_jalr, uint32_t rd,
                                                            uint32_t* next_pc, uint32_t* path)
{
    const uint32_t ret = call_pc + 8;
    const uint32_t cphys = call_pc & 0x1FFFFFFF;
    if (g_precise_mode || g_ls_replay_active || (s_span_hi != 0 && cphys >= s_span_lo && cphys < s_span_hi)) {
        *path = CALLRET_FOLLOWED;
        ctx->pc = target;
        return 1;
    }
    if (is_jalr && rd != PSX_REG_RA) {
        *path = CALLRET_FOLLOWED_LOCAL;
        ctx->pc = target;
        return 1;
    }
    // The callee may run nested from here on: the call is counted first.
    interp_count_call_ahead();
    const int r = call_rules_nested(ctx, ret, target, sp0, is_jalr, next_pc, path);
    g_interp_call_counted = 1;
    return r;
}

// A JALR inside the call/return watch's window: the call rules between the
// opening and the closing of its record.
static __attribute__((noinline)) int call_rules_watched(CPUState* ctx, uint32_t call_pc, uint32_t target,
                                                         uint32_t sp0, uint32_t rd, uint32_t* next_pc)
{
    const uint64_t handle = callret_begin(ctx, call_pc, target);
    uint32_t path = CALLRET_OPEN;
    const int r = call_rules(ctx, call_pc, target, sp0, 1, rd, next_pc, &path);
    callret_end(handle, ctx, path);
    return r;
}

int dirty_ram_call_rules(CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t sp0, int is_jalr, uint32_t rd,
                         uint32_t* next_pc)
{
    if (callret_watches(call_pc) && is_jalr) return call_rules_watched(ctx, call_pc, target, sp0, rd, next_pc);
    uint32_t path = CALLRET_OPEN;
    return call_rules(ctx, call_pc, target, sp0, is_jalr, rd, next_pc, &path);
}

//---- spans ---------------------------------------------------------------------------------------
static int span_fail(CPUState* ctx, uint32_t reason, uint32_t f, uint32_t s, uint32_t e, uint32_t g,
                     uint32_t detail, uint64_t insns)
{
    s_span_lo = s_span_hi = 0;
    if (ctx) dirty_ram_ld_delay_commit(ctx);
    s_span_fail = PsxSpanFailure{reason, f, s, e, g, detail, insns};
    return 0;
}

int dirty_ram_run_span(CPUState* ctx, uint32_t s, uint32_t e, uint64_t budget)
{
    const uint32_t sp = s & 0x1FFFFFFF, ep = e & 0x1FFFFFFF;
    // Spans are fetched from RAM, so both ends must lie in the RAM window.
    if (ctx == nullptr || (s & 3) || (e & 3) || s_span_hi != 0 || sp > ep || (s ^ e) > 0x1FFFFFFF ||
        !ram_window(s) || !ram_window(e) || sp > g_psx_ram_size || ep > g_psx_ram_size) {
        if (s_span_hi != 0) {   // a nested span must not clear the outer one
            s_span_fail = PsxSpanFailure{6, s, s, e, 0, 0, 0};
            return 0;
        }
        return span_fail(ctx, 6, s, s, e, 0, 0, 0);
    }
    if (sp == ep) return 1;
    s_span_lo = sp;
    s_span_hi = ep;
    const uint64_t start_insns = g_dirty_ram_insns_run;
    ctx->pc = s;
    uint32_t f = s, g = ctx->gpr[PSX_REG_RA];
    for (;;) {
        f = ctx->pc;
        g = ctx->gpr[PSX_REG_RA];
        const uint64_t ran = g_dirty_ram_insns_run - start_insns;
        if (f == 0) return span_fail(ctx, 1, f, s, e, g, 0, ran);
        if (g_psx_call_bail) return span_fail(ctx, 3, f, s, e, g, 0, ran);
        const uint32_t fp = f & 0x1FFFFFFF;
        if (fp < s_span_lo || fp >= s_span_hi) {
            // Must be a call made from inside the span.
            const uint32_t site = g - 8, sitep = site & 0x1FFFFFFF, gp = g & 0x1FFFFFFF;
            const uint32_t w = fetch_word(site);
            const bool site_in = sitep >= s_span_lo && sitep < s_span_hi;
            const bool ret_ok = (gp >= s_span_lo && gp < s_span_hi) || g == e;
            const bool is_call = (w >> 26) == 3 || ((w >> 26) == 0 && (w & 63) == 9);
            if (!site_in || !ret_ok || !is_call) return span_fail(ctx, 2, f, s, e, g, 0, ran);
            ctx->pc = 0;
            psx_dispatch_call(ctx, f, g);
            if (g_psx_call_bail) return span_fail(ctx, 3, f, s, e, g, 0, g_dirty_ram_insns_run - start_insns);
            if (ctx->pc != 0 && ctx->pc != g)
                return span_fail(ctx, 7, f, s, e, g, ctx->pc, g_dirty_ram_insns_run - start_insns);
            ctx->pc = g;
        } else {
            if (ran > budget) return span_fail(ctx, 4, f, s, e, g, 0, ran);
            if (!dirty_ram_dispatch(ctx, f, e)) return span_fail(ctx, 5, f, s, e, g, 0, ran);
        }
        if (ctx->pc == e) break;
    }
    s_span_lo = s_span_hi = 0;
    dirty_ram_ld_delay_commit(ctx);
    return 1;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi)
{
    if (lo) *lo = s_span_lo;
    if (hi) *hi = s_span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi)
{
    s_span_lo = lo;
    s_span_hi = hi;
}

void dirty_ram_span_last_failure(PsxSpanFailure* out)
{
    if (out) *out = s_span_fail;
}

//---- samplers ------------------------------------------------------------------------------------
uint32_t psx_exec_phase(void) { return g_exec_phase; }
uint32_t dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
