// precise_slice.cpp - precise block slicing: generated code offers every
// basic block here (while PSX_PRECISE_SLICE is on) and, when a device event or
// a deliverable interrupt falls inside the block, the block runs in the
// interpreter instead so the interrupt is taken at the exact instruction
// rather than at the block's end. A slice ends at the first PC the dispatcher
// can take again (outside clean game text, dirty, or a function entry).
//
// Design notes
//  (1) With slicing off the entry costs one flag test; with it on, a second
//      test (the event distance) decides for nearly every block.
//  (2) Slices do not nest: g_precise_mode is set for the slice's duration
//      (the interpreter follows calls inline meanwhile) and refuses entry.
//  (3) A slice that finds no exit stops after SLICE_BUDGET instructions; the
//      dispatcher continues from the PC reached.
#include <cstdlib>

#include "psx_counter.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "core/dirty_ram_interp_internal.h"

uint32_t g_psx_precise_slice;
uint32_t g_precise_mode;

uint64_t g_slice_fired, g_slice_irq_taken;
uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn,
    g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text;

static constexpr uint32_t SLICE_BUDGET = 200000;
static constexpr uint32_t SLICE_PUMP_SITE = 7;

static int32_t s_always = -1;   // PSX_PRECISE_ALWAYS, -1 until read
static int64_t s_margin = -1;   // PSX_PRECISE_MARGIN in cycles, -1 until read

bool psx_precise_slice_init_from_env(void)
{
    const char* e = std::getenv("PSX_PRECISE_SLICE");
    g_psx_precise_slice = e && e[0] == '1';
    psx_irq_gen_gates_refresh();
    return g_psx_precise_slice != 0;
}

void psx_precise_slice_reset_env_cache(void)
{
    s_always = -1;
    s_margin = -1;
}

static void slice_read_env(void)
{
    const char* a = std::getenv("PSX_PRECISE_ALWAYS");
    s_always = a && a[0] == '1';
    const char* m = std::getenv("PSX_PRECISE_MARGIN");
    long long v = m ? std::strtoll(m, nullptr, 0) : 0;
    s_margin = v > 0 ? v : 0;
}

static bool slice_deliverable(const CPUState* ctx)
{
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    const uint32_t soft = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300;
    if ((i_stat & i_mask) == 0 && soft == 0) return false;
    if (psx_get_in_exception()) return false;
    return (sr & 1) && ((sr & 0x400) || soft);
}

// A PC the dispatcher can take: not clean game text, or a function entry.
static bool slice_exit_pc(uint32_t pc)
{
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

static void slice_note_pc_flags(uint32_t pc)
{
    g_slice_exit_dirty = dirty_ram_is_dirty(pc) != 0;
    g_slice_exit_in_text = psx_game_address_in_text(pc) != 0;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_len, int force)
{
    if (!g_psx_precise_slice) return 0;
    if (g_precise_mode || psx_get_in_exception()) return 0;
    if (s_always < 0) slice_read_env();

    const bool deliverable = slice_deliverable(ctx);
    const uint64_t horizon = static_cast<uint64_t>(block_len) + static_cast<uint64_t>(s_margin);
    const bool near = horizon > 0xFFFFFFFFu || cycles_to_next_event() <= horizon;
    if (!deliverable && !near && !s_always && !force) return 0;

    g_slice_entry_deliverable = deliverable;
    ++g_slice_fired;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(block_pc);
    g_slice_exit_pc = g_slice_exit_reason = g_slice_exit_iter = g_slice_exit_want = 0;
    g_slice_exit_dispatchable = 0;
    slice_note_pc_flags(block_pc);

    const uint32_t saved_mode = g_precise_mode, saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    ctx->pc = block_pc;

    uint32_t pc = block_pc, iter = 0, reason = 4;
    bool delivered = false;
    for (;;) {
        if (!delivered && slice_deliverable(ctx)) {
            g_slice_last_committed = iter;
            g_slice_last_istat = i_stat;
            g_slice_last_imask = i_mask;
            g_slice_last_sr = ctx->cop0[PSX_COP0_SR];
            delivered = true;
            if (dirty_ram_pump_boundary(ctx, pc, SLICE_PUMP_SITE) && g_psx_call_bail) {
                reason = 3;
                pc = ctx->pc;
                break;
            }
            ++g_slice_irq_taken;
            pc = ctx->pc;
            if (slice_exit_pc(pc)) {
                reason = 1;
                break;
            }
        }
        if (iter >= SLICE_BUDGET) break;   // reason 4

        const uint64_t aborts = g_dirty_ram_aborts;
        uint32_t next = pc + 4;
        const int res = exec_one_fetched(ctx, pc, fetch_word(pc), &next);
        if (res != 0 && g_dirty_ram_aborts != aborts && g_unsupported_seen) {
            g_interp_call_counted = 0;
            reason = 2;
            break;
        }
        ++iter;
        interp_count_executed();
        if (g_psx_call_bail) {
            reason = 3;
            pc = res ? ctx->pc : next;
            break;
        }
        pc = res ? ctx->pc : next;
        if ((res || delivered) && slice_exit_pc(pc)) {
            reason = 1;
            break;
        }
    }

    ctx->pc = pc;
    g_slice_exit_pc = pc;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_dispatchable = psx_game_is_function_entry(pc) || slice_exit_pc(pc);
    slice_note_pc_flags(pc);
    g_precise_mode = saved_mode;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
