// lockstep.cpp - the lockstep shadow: record and replay of guest memory
// traffic, and the block and function lockstep built on it.
//
// One execution is recorded access by access (kind, width, address, value); a
// second execution is then replayed against that record: its reads are
// answered from the record and its writes compared with it, so it touches
// neither memory nor devices. Only the first mismatch is kept. The trace has a
// fixed size (allocated by the first record); an overflow drops records and
// makes the trace unreplayable instead of growing it. Three users share the one trace: the shadow
// comparison of native shards (record/replay calls), the block lockstep (each
// compiled basic block between two leaders, replayed in the interpreter) and
// the function lockstep (a whole nested compiled call, replayed at its exit).
// The two lockstep windows are armed by the developer debug server only.
// Emulation thread only.
//
// Design notes
//  (1) The trace has one holder at a time: the shadow owner, a block being
//      recorded (s_ls_prev_valid) or an armed function (s_lsf_active). Each
//      starts only while the others are idle and g_ls_mode is 0.
//  (2) A replay interprets a copy of the context saved when recording began;
//      the live context handed to the hooks is only read.
//  (3) A replay leaves no trace in the live machine: the interpreter's
//      last-refusal record, its held load and counters, the debug store
//      markers and the whole clock (psx_cycle_clock_save) are saved before
//      it and put back after it. The clock ignores charges while
//      g_ls_replay_active is set, but a load's charge folds (and so empties)
//      the live batch first, and the scaled charge moves the fraction.
//  (4) The first divergence of each lockstep freezes its record: nothing is
//      compared again until ls_reset.
//  (5) Reports are cut at the buffer's end and always NUL-terminated (size >
//      0); trace items stop while fewer than LS_JSON_ITEM_ROOM bytes remain.
// Sections: state, trace and hooks, shadow comparison, windows and reset,
// replay support, block lockstep, function lockstep, reports.
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_timing.h"

//---- state --------------------------------------------------------------------------------------
uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t  g_ls_suppress_record;
uint32_t g_ls_dirty_observe;

namespace {

enum : uint32_t {
    LS_TRACE_MAX = 65536,
    LS_DIV_TRACE_MAX = 48,          // trace records kept with a divergence
    LS_BLOCK_STEP_CAP = 512,        // instructions a block replay may run
    LS_FUNC_STEP_CAP = 250000,      // instructions a function replay may run
    LS_LOW_KERNEL_END = 0x10000,    // the first 64 KiB hold kernel code: never locksteped
};
enum : uint8_t { LS_READ = 0, LS_WRITE = 1 };

// Block divergence kinds (index into k_ls_block_kinds).
enum : uint32_t { LS_BK_WRITE_VAL = 4, LS_BK_READ_ADDR = 5, LS_BK_WRITE_ADDR = 6, LS_BK_TRACE_EXHAUSTED = 7 };
// Function divergence kinds (index into k_ls_func_kinds).
enum : uint32_t {
    LS_FK_GPR = 1, LS_FK_HI = 2, LS_FK_LO = 3, LS_FK_PC = 4, LS_FK_WRITE_VAL = 5, LS_FK_READ_ADDR = 6,
    LS_FK_WRITE_ADDR = 7, LS_FK_TRACE_EXHAUSTED = 8, LS_FK_TRACE_LEFTOVER = 9, LS_FK_PATH_CAP = 10,
    LS_FK_UNSUPPORTED = 11,
};

struct LsRecord {
    uint8_t  kind;
    uint8_t  width;
    uint32_t address;
    uint32_t value;
};

struct LsBlockDiverge {
    uint32_t found, kind, frame, block, pc, addr, interp, compiled, reg;
    uint64_t blocks_checked;
};

struct LsFuncDiverge {
    uint32_t found, kind, frame, entry, pc, addr, interp, compiled, reg, steps, trace_ops, replay_ops;
};

}  // namespace

static const char* const k_ls_block_kinds[] = {
    "none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr", "trace-exhausted", "compiled-extra-ops",
    "path-cap",
};
static const char* const k_ls_func_kinds[] = {
    "none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr", "trace-exhausted", "trace-leftover",
    "path-cap", "unsupported",
};

// Shared trace and the replay's first mismatch.
// The trace (768 KiB) is allocated by the first record, so a run that never
// records pays nothing for it.
static LsRecord* s_ls_trace;
static uint32_t s_ls_trace_n;       // records written
static uint32_t s_ls_trace_idx;     // replay cursor
static uint32_t s_ls_overflow;
static uint32_t s_ls_replay_done;   // the replay asked for a record past the end
static uint32_t s_ls_cur_pc;        // the instruction being replayed
static uint32_t s_ls_mismatch, s_ls_m_kind, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;

// Shadow comparison.
static uint32_t s_ls_shadow_owner;  // 0 none, 1 recording, 2 replaying
static uint32_t s_ls_unreplayable;
static uint32_t s_ls_shadow_saw_exception;

// Block lockstep.
static uint32_t s_ls_frame_lo, s_ls_frame_hi;   // inclusive frame window; hi 0 = off
static uint32_t s_ls_record_only;
static CPUState s_ls_ctx;                       // context at the leader of the block being recorded
static uint32_t s_ls_block;                     // that leader
static uint32_t s_ls_prev_valid;                // a block is being recorded
static LsBlockDiverge s_ls_div;
static LsRecord s_ls_div_trace[LS_DIV_TRACE_MAX];
static uint32_t s_ls_div_trace_n, s_ls_div_idx;

// Function lockstep.
static uint32_t s_lsf_frame_lo, s_lsf_frame_hi;   // inclusive frame window; hi 0 = off
static uint32_t s_lsf_record_only;
static uint32_t s_lsf_active;                     // a function is armed
static uint32_t s_lsf_recording;                  // its first leader started the record
static uint32_t s_lsf_saw_irq;                    // a guest exception was entered meanwhile
static uint32_t s_lsf_dispatch_entry;             // target as the call passed it (matches the exit)
static uint32_t s_lsf_entry;                      // where the replay starts
static uint32_t s_lsf_frame;                      // frame at arming
static CPUState s_lsf_ctx;                        // context at the first leader
static LsFuncDiverge s_lsf_div;
static LsRecord s_lsf_div_trace[LS_DIV_TRACE_MAX];
static uint32_t s_lsf_div_trace_n, s_lsf_div_idx;
// Outcome counters of the function lockstep, under the names the report
// gives them (file-local).
static uint64_t g_checked, g_skipped_irq, g_overflow, g_unhandled, g_conflict, g_disabled;

//---- trace and hooks ----------------------------------------------------------------------------
static void ls_note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual)
{
    if (s_ls_mismatch) return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

static void ls_append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value)
{
    if (s_ls_trace == nullptr) s_ls_trace = static_cast<LsRecord*>(std::calloc(LS_TRACE_MAX, sizeof(LsRecord)));
    if (s_ls_trace_n >= LS_TRACE_MAX || s_ls_trace == nullptr) {
        s_ls_overflow = 1;   // no room: the record cannot be replayed
        return;
    }
    s_ls_trace[s_ls_trace_n++] = LsRecord{kind, static_cast<uint8_t>(width), address, value};
}

// Empties the trace for a new record of the block or function lockstep. A
// shadow record still held for its replay is gone with it, so that replay is
// refused rather than compared with a foreign trace.
static void ls_trace_claim(void)
{
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = 0;
    s_ls_replay_done = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_unreplayable = 1;
}

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value)
{
    if (g_ls_mode == 1) {
        ls_append(LS_READ, address, width, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return 0;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == LS_READ && r.width == static_cast<uint8_t>(width) && r.address == address) {
        s_ls_trace_idx++;
        return r.value;
    }
    ls_note_mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value)
{
    if (g_ls_mode == 1) {
        ls_append(LS_WRITE, address, width, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == LS_WRITE && r.width == static_cast<uint8_t>(width) && r.address == address) {
        if (r.value != value) ls_note_mismatch(3, address, value, r.value);
        s_ls_trace_idx++;   // a value difference still consumes the record
        return;
    }
    ls_note_mismatch(2, address, address, r.address);
}

// The mode, published to the store path's and the loads' gates words
// (translated code's inline stores and loads read them).
static void ls_set_mode(uint32_t mode)
{
    g_ls_mode = mode;
    psx_store_gates_refresh();
    psx_load_gates_refresh();
}

void ls_suppress_begin(void)
{
    ++g_ls_suppress_record;
    psx_irq_gen_gates_refresh();
}

void ls_suppress_end(void)
{
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
    psx_irq_gen_gates_refresh();
}

//---- shadow comparison --------------------------------------------------------------------------
int ls_shadow_record_begin(void)
{
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active) return 0;
    if (s_lsf_active || s_ls_prev_valid) return 0;   // the trace is held, see (1)
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = 0;
    s_ls_unreplayable = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    ls_set_mode(1);
    return 1;
}

int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception)
{
    if (s_ls_shadow_owner != 1) return 0;
    ls_set_mode(0);
    s_ls_shadow_owner = 0;
    if (records) *records = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
    return !s_ls_overflow && !s_ls_unreplayable;
}

void ls_shadow_record_unreplayable(void)
{
    if (s_ls_shadow_owner == 1 && g_ls_mode == 1) s_ls_unreplayable = 1;
}

int ls_shadow_replay_begin(void)
{
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active) return 0;
    if (s_ls_overflow || s_ls_unreplayable) return 0;
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    psx_cyc_plain_refresh();
    ls_set_mode(2);
    return 1;
}

int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual)
{
    if (s_ls_shadow_owner != 2) return 0;
    const int ok = !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
    ls_set_mode(0);
    g_ls_replay_active = 0;
    psx_cyc_plain_refresh();
    s_ls_shadow_owner = 0;
    if (cursor) *cursor = s_ls_trace_idx;
    if (kind) *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc) *pc = s_ls_m_pc;
    if (address) *address = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    return ok;
}

void ls_shadow_abort(void)
{
    ls_set_mode(0);
    g_ls_replay_active = 0;
    psx_cyc_plain_refresh();
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
    // A block or function record that was running is cut short: it is never
    // compared (the next leader starts afresh, the function's exit counts as
    // unhandled).
    s_ls_prev_valid = 0;
    s_lsf_recording = 0;
}

void ls_note_exception_entry(void)
{
    if (s_lsf_active) s_lsf_saw_irq = 1;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
}

//---- windows and reset --------------------------------------------------------------------------
// The frame number both windows are compared with.
static uint32_t ls_frame_now(void) { return static_cast<uint32_t>(g_vblank_raise_count); }

static bool ls_frame_in(uint32_t lo, uint32_t hi, uint32_t frame) { return hi != 0 && lo <= frame && frame <= hi; }

static inline uint32_t ls_phys(uint32_t address) { return address & 0x1FFFFFFFu; }

// Code the lockstep compares: RAM above the kernel's first 64 KiB.
static bool ls_code_ok(uint32_t pc)
{
    const uint32_t p = ls_phys(pc);
    return p >= LS_LOW_KERNEL_END && p < g_psx_ram_size;
}

static void ls_block_stop_recording(void)
{
    s_ls_prev_valid = 0;
    ls_set_mode(0);
}

void ls_set_window(uint32_t first_frame, uint32_t last_frame)
{
    s_ls_frame_lo = first_frame;
    s_ls_frame_hi = last_frame;
    // With the window off the leader hook returns at once, so a block left
    // recording would keep g_ls_mode at 1 (and the trace held) for good.
    if (last_frame == 0 && s_ls_prev_valid) ls_block_stop_recording();
}

void ls_set_record_only(int on) { s_ls_record_only = on != 0; }

void ls_func_set_window(uint32_t first_frame, uint32_t last_frame)
{
    s_lsf_frame_lo = first_frame;
    s_lsf_frame_hi = last_frame;
}

void ls_func_set_record_only(int on) { s_lsf_record_only = on != 0; }

void ls_reset(void)
{
    ls_set_mode(0);
    g_ls_replay_active = 0;
    g_ls_suppress_record = 0;
    psx_cyc_plain_refresh();   // the interrupt gates too
    g_ls_dirty_observe = 0;
    s_ls_trace_n = s_ls_trace_idx = s_ls_overflow = s_ls_replay_done = s_ls_cur_pc = 0;
    s_ls_mismatch = s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_shadow_owner = s_ls_unreplayable = s_ls_shadow_saw_exception = 0;
    s_ls_frame_lo = s_ls_frame_hi = s_ls_record_only = s_ls_block = s_ls_prev_valid = 0;
    s_ls_div = LsBlockDiverge{};
    s_ls_div_trace_n = s_ls_div_idx = 0;
    s_lsf_frame_lo = s_lsf_frame_hi = s_lsf_record_only = s_lsf_active = s_lsf_recording = s_lsf_saw_irq = 0;
    s_lsf_dispatch_entry = s_lsf_entry = s_lsf_frame = 0;
    s_lsf_div = LsFuncDiverge{};
    s_lsf_div_trace_n = s_lsf_div_idx = 0;
    g_checked = g_skipped_irq = g_overflow = g_unhandled = g_conflict = g_disabled = 0;
}

//---- replay support -----------------------------------------------------------------------------
// What a replay must hand back to the live machine unchanged, see (3).
namespace {
struct LsLiveSave {
    uint32_t seen, unsup_pc, unsup_insn;
    const char* unsup_reason;
    uint32_t last_entry, last_entry_ra, last_entry_sp, last_insns, last_pc, last_insn;
    const char* last_reason;
    uint64_t insns_run, wait_skipped, aborts;
    uint32_t interp_pc, store_pc, func_addr;
    PsxLdDelayRecord held;
    PsxCycleClockSave clock;
};
}  // namespace

static void ls_live_save(LsLiveSave* s)
{
    s->seen = g_unsupported_seen;
    s->unsup_pc = g_unsupported_pc;
    s->unsup_insn = g_unsupported_insn;
    s->unsup_reason = g_unsupported_reason;
    s->last_entry = g_dirty_ram_last_unsupported_entry;
    s->last_entry_ra = g_dirty_ram_last_unsupported_entry_ra;
    s->last_entry_sp = g_dirty_ram_last_unsupported_entry_sp;
    s->last_insns = g_dirty_ram_last_unsupported_insns;
    s->last_pc = g_dirty_ram_last_unsupported_pc;
    s->last_insn = g_dirty_ram_last_unsupported_insn;
    s->last_reason = g_dirty_ram_last_unsupported_reason;
    s->insns_run = g_dirty_ram_insns_run;
    s->wait_skipped = g_dirty_ram_wait_insns;
    s->aborts = g_dirty_ram_aborts;
    s->interp_pc = g_interp_current_pc;
    s->store_pc = g_debug_last_store_pc;
    s->func_addr = g_debug_current_func_addr;
    dirty_ram_ld_delay_save(&s->held);
    psx_cycle_clock_save(&s->clock);
}

static void ls_live_restore(const LsLiveSave* s)
{
    g_unsupported_seen = s->seen;
    g_unsupported_pc = s->unsup_pc;
    g_unsupported_insn = s->unsup_insn;
    g_unsupported_reason = s->unsup_reason;
    g_dirty_ram_last_unsupported_entry = s->last_entry;
    g_dirty_ram_last_unsupported_entry_ra = s->last_entry_ra;
    g_dirty_ram_last_unsupported_entry_sp = s->last_entry_sp;
    g_dirty_ram_last_unsupported_insns = s->last_insns;
    g_dirty_ram_last_unsupported_pc = s->last_pc;
    g_dirty_ram_last_unsupported_insn = s->last_insn;
    g_dirty_ram_last_unsupported_reason = s->last_reason;
    g_dirty_ram_insns_run = s->insns_run;
    g_dirty_ram_wait_insns = s->wait_skipped;
    g_dirty_ram_aborts = s->aborts;
    g_interp_current_pc = s->interp_pc;
    g_debug_last_store_pc = s->store_pc;
    g_debug_current_func_addr = s->func_addr;
    dirty_ram_ld_delay_restore(&s->held);
    psx_cycle_clock_restore(&s->clock);
}

// Enters replay mode over the whole trace, with no load held.
static void ls_replay_begin(LsLiveSave* live)
{
    ls_live_save(live);
    dirty_ram_ld_delay_discard();
    s_ls_trace_idx = 0;
    s_ls_replay_done = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    g_ls_replay_active = 1;
    psx_cyc_plain_refresh();
    ls_set_mode(2);
}

// Leaves replay mode; a load the replay still holds lands in its copy.
static void ls_replay_end(const LsLiveSave* live, CPUState* copy)
{
    dirty_ram_ld_delay_commit(copy);
    ls_set_mode(0);
    g_ls_replay_active = 0;
    psx_cyc_plain_refresh();
    ls_live_restore(live);
}

// Runs one replayed instruction at pc on copy. Returns the exec_one_fetched
// result; *refused tells a refusal apart from a control transfer.
static int ls_replay_step(CPUState* copy, uint32_t pc, uint32_t* next, bool* refused)
{
    s_ls_cur_pc = pc;
    const uint32_t word = fetch_word(pc);
    *next = pc + 4;
    // SYSCALL and BREAK would enter the guest's exception code, which can
    // unwind to a restart point with the replay still in progress; the
    // replay refuses them like an instruction the interpreter cannot run.
    if ((word >> 26) == 0 && ((word & 63) == 12 || (word & 63) == 13)) {
        g_unsupported_seen = 1;
        g_unsupported_pc = pc;
        g_unsupported_insn = word;
        g_unsupported_reason = "exception in a lockstep replay";
        *refused = true;
        return 1;
    }
    const uint64_t aborts = g_dirty_ram_aborts;
    const int res = exec_one_fetched(copy, pc, word, next);
    *refused = res != 0 && g_dirty_ram_aborts != aborts && g_unsupported_seen;
    return res;
}

static uint32_t ls_keep_trace(LsRecord* dst)
{
    const uint32_t n = s_ls_trace_n < LS_DIV_TRACE_MAX ? s_ls_trace_n : LS_DIV_TRACE_MAX;
    if (n) std::memcpy(dst, s_ls_trace, n * sizeof(LsRecord));
    return n;
}

//---- block lockstep -----------------------------------------------------------------------------
// Replays the block recorded from s_ls_block up to next_leader and fills the
// divergence record when it does not match. Returns 1 on a divergence.
static int ls_block_replay(uint32_t next_leader, uint32_t frame)
{
    CPUState copy = s_ls_ctx;
    LsLiveSave live;
    ls_replay_begin(&live);
    uint32_t pc = ls_phys(s_ls_block) | 0x80000000u;
    copy.pc = pc;
    const uint32_t stop = ls_phys(next_leader);
    for (uint32_t n = 0; n < LS_BLOCK_STEP_CAP; n++) {
        uint32_t next;
        bool refused;
        if (ls_replay_step(&copy, pc, &next, &refused) != 0) break;   // a transfer (or a refusal) ends the block
        if (s_ls_mismatch || s_ls_replay_done) break;
        pc = next;
        if (ls_phys(pc) == stop) break;
    }
    ++s_ls_div.blocks_checked;
    const uint32_t mismatch = s_ls_mismatch, exhausted = s_ls_replay_done;
    ls_replay_end(&live, &copy);
    if (!mismatch && !exhausted) return 0;

    s_ls_div_trace_n = ls_keep_trace(s_ls_div_trace);
    s_ls_div_idx = s_ls_trace_idx;
    LsBlockDiverge& d = s_ls_div;
    d.found = 1;
    d.frame = frame;
    d.block = s_ls_block;
    d.reg = 0;
    if (mismatch) {
        d.kind = s_ls_m_kind == 1 ? LS_BK_READ_ADDR
               : s_ls_m_kind == 2 ? LS_BK_WRITE_ADDR
               : s_ls_m_kind == 3 ? LS_BK_WRITE_VAL
                                  : LS_BK_TRACE_EXHAUSTED;
        d.pc = s_ls_m_pc;
        d.addr = s_ls_m_addr;
        d.interp = s_ls_m_exp;
        d.compiled = s_ls_m_act;
    } else {
        d.kind = LS_BK_TRACE_EXHAUSTED;
        d.pc = s_ls_cur_pc;
        d.addr = d.interp = d.compiled = 0;
    }
    return 1;
}

CPUState* ls_at_leader(uint32_t block_pc, CPUState* ctx)
{
    if (ctx == nullptr || g_ls_replay_active) return ctx;
    if (s_lsf_active) {
        // The armed function's first leader starts its record.
        if (!s_lsf_recording) {
            s_lsf_ctx = *ctx;
            ls_trace_claim();
            s_lsf_recording = 1;
            ls_set_mode(1);
        }
        return ctx;
    }
    if (s_ls_frame_hi == 0 || s_ls_div.found || s_ls_shadow_owner) return ctx;

    const uint32_t frame = ls_frame_now();
    if (!ls_frame_in(s_ls_frame_lo, s_ls_frame_hi, frame)) {
        if (s_ls_prev_valid) ls_block_stop_recording();
        return ctx;
    }
    if (s_ls_prev_valid) {
        ls_block_stop_recording();
        if (s_ls_record_only) ++s_ls_div.blocks_checked;
        else if (ls_block_replay(block_pc, frame)) return ctx;
    }
    if (g_ls_dirty_observe || !ls_code_ok(block_pc)) return ctx;
    s_ls_ctx = *ctx;
    ls_trace_claim();
    s_ls_block = block_pc;
    s_ls_prev_valid = 1;
    ls_set_mode(1);
    return ctx;
}

//---- function lockstep --------------------------------------------------------------------------
void ls_func_enter(uint32_t target, CPUState* ctx)
{
    if (s_lsf_frame_hi == 0 || s_lsf_div.found || ctx == nullptr) return;
    if (g_ls_mode || g_ls_replay_active || s_lsf_active) {
        ++g_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++g_skipped_irq;
        return;
    }
    const uint32_t frame = ls_frame_now();
    if (!ls_frame_in(s_lsf_frame_lo, s_lsf_frame_hi, frame)) {
        ++g_disabled;
        return;
    }
    if (!ls_code_ok(target)) return;
    s_lsf_active = 1;
    s_lsf_dispatch_entry = target;
    s_lsf_entry = target;
    s_lsf_frame = frame;
    s_lsf_saw_irq = 0;
    s_lsf_recording = 0;
}

// Compares the replayed end state with the compiled one: pc, then the general
// registers in order, then HI and LO. Returns 0 when they all agree.
static int ls_func_compare(const CPUState* replayed, uint32_t replayed_pc, const CPUState* compiled,
                           LsFuncDiverge* d)
{
    d->pc = compiled->pc;
    if (replayed_pc != compiled->pc) {
        d->kind = LS_FK_PC;
        d->interp = replayed_pc;
        d->compiled = compiled->pc;
        return 1;
    }
    for (uint32_t r = 0; r < 32; r++) {
        if (replayed->gpr[r] != compiled->gpr[r]) {
            d->kind = LS_FK_GPR;
            d->reg = r;
            d->interp = replayed->gpr[r];
            d->compiled = compiled->gpr[r];
            return 1;
        }
    }
    if (replayed->hi != compiled->hi) {
        d->kind = LS_FK_HI;
        d->interp = replayed->hi;
        d->compiled = compiled->hi;
        return 1;
    }
    if (replayed->lo != compiled->lo) {
        d->kind = LS_FK_LO;
        d->interp = replayed->lo;
        d->compiled = compiled->lo;
        return 1;
    }
    return 0;
}

// Replays the armed function from its entry against the record of its
// compiled run, whose end state is compiled. The replay ends once it stands at
// the compiled run's final pc (after at least one instruction) with every
// record consumed; passing that pc with records left keeps it going, and if it
// then stops without another verdict the leftover records are the finding.
static void ls_func_replay(const CPUState* compiled)
{
    CPUState copy = s_lsf_ctx;
    copy.pc = s_lsf_entry;
    const uint32_t final_pc = compiled->pc;
    LsLiveSave live;
    ls_replay_begin(&live);
    uint32_t pc = s_lsf_entry, steps = 0, refused_pc = 0, refused_word = 0;
    bool reached = false, passed = false, refused = false;
    for (;;) {
        if (steps > 0 && final_pc != 0 && ls_phys(pc) == ls_phys(final_pc)) {
            passed = true;
            if (s_ls_trace_idx == s_ls_trace_n) {
                reached = true;
                break;
            }
        }
        if (steps >= LS_FUNC_STEP_CAP) break;
        uint32_t next;
        const int res = ls_replay_step(&copy, pc, &next, &refused);
        ++steps;
        if (refused) {
            refused_pc = g_unsupported_pc;
            refused_word = g_unsupported_insn;
            break;
        }
        if (s_ls_mismatch || s_ls_replay_done) break;
        pc = res ? copy.pc : next;
        if (pc == 0) break;   // the interpreted run ended here: nothing left to follow
    }
    ++g_checked;
    const uint32_t mismatch = s_ls_mismatch, exhausted = s_ls_replay_done;
    ls_replay_end(&live, &copy);
    if (s_lsf_div.found) return;

    LsFuncDiverge d{};
    d.frame = s_lsf_frame;
    d.entry = s_lsf_entry;
    d.steps = steps;
    d.trace_ops = s_ls_trace_n;
    d.replay_ops = s_ls_trace_idx;
    if (refused) {
        d.kind = LS_FK_UNSUPPORTED;
        d.pc = refused_pc;
        d.compiled = refused_word;
    } else if (mismatch) {
        d.kind = s_ls_m_kind == 1 ? LS_FK_READ_ADDR
               : s_ls_m_kind == 2 ? LS_FK_WRITE_ADDR
               : s_ls_m_kind == 3 ? LS_FK_WRITE_VAL
                                  : LS_FK_TRACE_EXHAUSTED;
        d.pc = s_ls_m_pc;
        d.addr = s_ls_m_addr;
        d.interp = s_ls_m_exp;
        d.compiled = s_ls_m_act;
    } else if (exhausted) {
        d.kind = LS_FK_TRACE_EXHAUSTED;
        d.pc = s_ls_cur_pc;
    } else if (reached) {
        if (!ls_func_compare(&copy, pc, compiled, &d)) return;
    } else {
        d.kind = passed ? LS_FK_TRACE_LEFTOVER : LS_FK_PATH_CAP;
        d.pc = pc;
    }
    d.found = 1;
    s_lsf_div = d;
    s_lsf_div_trace_n = ls_keep_trace(s_lsf_div_trace);
    s_lsf_div_idx = s_ls_trace_idx;
}

void ls_func_exit(uint32_t target, CPUState* ctx, int result)
{
    if (!s_lsf_active) return;
    const uint32_t recorded = s_lsf_recording;
    if (recorded) ls_set_mode(0);
    s_lsf_active = 0;
    s_lsf_recording = 0;
    if (target != s_lsf_dispatch_entry) {
        ++g_conflict;
        return;
    }
    if (!recorded || result == 0 || ctx == nullptr) {
        ++g_unhandled;
        return;
    }
    if (s_lsf_saw_irq) {
        ++g_skipped_irq;
        return;
    }
    if (s_ls_overflow) {
        ++g_overflow;
        return;
    }
    if (s_lsf_record_only) {
        ++g_checked;
        return;
    }
    ls_func_replay(ctx);
}

//---- reports ------------------------------------------------------------------------------------
namespace {
enum : size_t { LS_JSON_ITEM_ROOM = 48 };   // a trace item, its comma and the closing "]}" fit in it
}  // namespace

static void ls_json_trace(PsxBoundedText* j, const LsRecord* trace, uint32_t n)
{
    psx_text_put(j, ",\"trace\":[");
    for (uint32_t i = 0; i < n; i++) {
        if (psx_text_room(j) < LS_JSON_ITEM_ROOM) break;
        const LsRecord& r = trace[i];
        psx_text_put(j, "%s\"%c%d:%08X=%08X\"", i ? "," : "", r.kind == LS_WRITE ? 'W' : 'R', r.width, r.address,
                    r.value);
    }
    psx_text_put(j, "]}");
}

static const char* ls_kind_name(const char* const* names, size_t count, uint32_t kind)
{
    return kind < count ? names[kind] : names[0];
}

size_t ls_get_diverge_json(char* buf, size_t size)
{
    PsxBoundedText j = psx_text_open(buf, size);
    const LsBlockDiverge& d = s_ls_div;
    psx_text_put(&j,
                "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,"
                "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d",
                static_cast<int>(d.found),
                ls_kind_name(k_ls_block_kinds, sizeof k_ls_block_kinds / sizeof *k_ls_block_kinds, d.kind), d.frame,
                d.block, d.pc, d.addr, d.interp, d.compiled, static_cast<int>(d.reg),
                static_cast<unsigned long long>(d.blocks_checked), s_ls_frame_lo, s_ls_frame_hi,
                static_cast<int>(s_ls_div_idx));
    ls_json_trace(&j, s_ls_div_trace, s_ls_div_trace_n);
    return j.len;
}

size_t ls_get_func_json(char* buf, size_t size)
{
    PsxBoundedText j = psx_text_open(buf, size);
    const LsFuncDiverge& d = s_lsf_div;
    psx_text_put(&j,
                "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,"
                "\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
                "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
                "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d",
                static_cast<int>(d.found),
                ls_kind_name(k_ls_func_kinds, sizeof k_ls_func_kinds / sizeof *k_ls_func_kinds, d.kind), d.frame,
                d.entry, d.pc, d.addr, d.interp, d.compiled, static_cast<int>(d.reg),
                static_cast<unsigned long long>(g_checked), static_cast<unsigned long long>(g_skipped_irq),
                static_cast<unsigned long long>(g_overflow), static_cast<unsigned long long>(g_unhandled),
                static_cast<unsigned long long>(g_conflict), static_cast<unsigned long long>(g_disabled),
                s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops, d.replay_ops, d.steps, static_cast<int>(s_lsf_div_idx));
    ls_json_trace(&j, s_lsf_div_trace, s_lsf_div_trace_n);
    return j.len;
}
