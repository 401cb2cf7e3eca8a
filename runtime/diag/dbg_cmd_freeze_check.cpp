// dbg_cmd_freeze_check.cpp - freeze_check: one reply with what one asks of a
// game that seems stuck (is it dispatching, inside an exception, are serial
// and interrupt lines pending, what did the interpreter, the time-slicer and
// the exception return do last) and the functions that dominate the newest
// entries of the server's function-entry ring.
//
// The sources are gathered into one record first and the reply is formatted
// from it (the tests format fake records). The ranking keeps at most 16
// {function, count} pairs; when the table is full a new function replaces
// the pair of the smallest count (lowest index on equal counts) only when
// that count is at most 1, so a function seen twice keeps its place. It
// changes nothing; emulation thread only.
#include <cstdio>
#include <cstring>

#include "core/bounded_text.h"
#include "devices/sio.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_scheduler.h"

// The list limit leaves 64 bytes. A pair takes at most 41 characters and the closing text 2, so
// the pair that starts just below the limit still fits.
static constexpr size_t REPLY = 8192, LIST_LIMIT = 8128;
static constexpr int PAIRS = 16;

// Fills the record from globals and the devices' diagnostic calls. It is zeroed first, so a field
// without a source reads as 0. Formatting works from this copy alone, which lets
// freeze_check_format run on made-up values.
void freeze_check_gather(FreezeCheckSources* s)
{
    *s = FreezeCheckSources{};
    s->current_func = g_debug_current_func_addr;
    s->last_store_pc = g_debug_last_store_pc;
    // These two arrive in unsigned variables of other types than the record's int fields, hence
    // the locals and the conversions after the call.
    uint32_t in_exc = 0;
    uint64_t cooldown = 0;
    psx_get_freeze_diag(&s->total_checks, &s->dispatch_count, &in_exc, &cooldown, &s->exception_entries,
                        &s->exception_reentry_blocks);
    s->in_exception = static_cast<int>(in_exc);
    // A value above the int range is held at the maximum: 0x80000000 becomes 0x7FFFFFFF, where a
    // bare cast could show a negative cooldown.
    s->post_exception_cooldown = static_cast<int>(cooldown > 0x7FFFFFFF ? 0x7FFFFFFF : cooldown);
    sio_get_freeze_diag(&s->sio_irq_pending, &s->sio_irq_countdown, &s->sio_stat, &s->sio_ctrl, &s->sio_card_active);
    s->i_stat = i_stat;
    s->i_mask = i_mask;
    s->async_rfe_resume_pc = g_async_rfe_resume_pc;
    s->dirty_safe_resume_pc = g_dirty_safe_resume_pc;
    s->async_rfe_set = 0;   // the core publishes no resume pc, so it counts no setting
    s->async_rfe_fire = g_async_rfe_fire_count;
    s->reach_dirty = g_sentinel_reach_dirty;
    s->reach_traps = g_sentinel_reach_traps;
    s->reach_async = g_sentinel_reach_async;
    s->dirty_ram_blocks = g_dirty_ram_blocks_run;
    s->dirty_ram_insns = g_dirty_ram_insns_run;
    s->dirty_ram_aborts = g_dirty_ram_aborts;
    s->dirty_ram_guard_yields = g_dirty_ram_guard_yields;
    s->slice_fired = g_slice_fired;
    s->slice_irq_taken = g_slice_irq_taken;
    s->slice_block = g_slice_last_block;
    s->slice_first_pc = g_slice_last_first_pc;
    s->slice_first_insn = g_slice_last_first_insn;
    s->slice_committed = g_slice_last_committed;
    s->slice_istat = g_slice_last_istat;
    s->slice_imask = g_slice_last_imask;
    s->slice_sr = g_slice_last_sr;
    s->slice_entry_deliverable = g_slice_entry_deliverable;
    // Both outputs are passed as null because only the returned total is wanted here.
    s->sio_irq_total = sio_get_irq_ring(nullptr, nullptr);
    s->sio_byte_seq = sio_get_seq();
    s->mc_max_state = sio_get_mc_max_state();
    s->mc_aborts = static_cast<int>(sio_get_mc_abort_count());
    s->mc_read_done = static_cast<int>(sio_get_mc_read_done());
    s->tx_writes = static_cast<int>(sio_get_tx_writes());
    s->psx_cycle_count = psx_get_cycle_count();
    s->frame_count = s_frame_count;
    s->paused = 0;   // the server has no pause in this system
    s->pczero_count = g_pczero_count;
    s->pczero_addr = g_pczero_addr;
    s->pczero_ra = g_pczero_ra;
    s->pczero_in_exc = g_pczero_in_exc;
    s->pczero_async_rfe = g_pczero_async_rfe;
    s->pczero_dirty_safe = g_pczero_dirty_safe;
    psx_interrupt_nestgate_diag(&s->nestgate_depth, &s->nestgate_rfepend, &s->nestgate_escreason, &s->nestgate_iec);
}

// Builds the whole reply from its arguments and returns the text length. The ring must have
// DBG_FN_ENTRY_RING slots; a null ring or a total of 0 gives an empty list with minimum, maximum
// and recent count all 0.
size_t freeze_check_format(char* buf, size_t cap, int id, const FreezeCheckSources* s, const DbgFnEntry* ring,
                           uint64_t total, int window)
{
    // The reply shows the window after this clamp, so a request for 0 reports 1 and one for 100000
    // reports 65536.
    window = window < 1 ? 1 : window > 65536 ? 65536 : window;
    struct Pair {
        uint32_t func, count;
    } pairs[PAIRS];
    int used = 0;
    uint32_t lo = 0, hi = 0, recent = 0;
    if (ring != nullptr && total != 0) {
        // With a total of 1000 and a window of 256 the walk covers 744 to 999. With a total of 100
        // it starts at 0 and recent_total is 100, although the window still reads 256.
        const uint64_t first = total > static_cast<uint64_t>(window) ? total - static_cast<uint64_t>(window) : 0;
        // Starts at the highest value so that the first function seen becomes the minimum. It is
        // set only here, which keeps an empty ring from reporting 0xFFFFFFFF.
        lo = 0xFFFFFFFFu;
        for (uint64_t k = first; k < total; k++) {
            const uint32_t f = ring[k & (DBG_FN_ENTRY_RING - 1)].func;
            if (f < lo) lo = f;
            if (f > hi) hi = f;
            int at = -1;
            for (int i = 0; i < used && at < 0; i++)
                if (pairs[i].func == f) at = i;
            if (at >= 0) {
                pairs[at].count++;
            } else if (used < PAIRS) {
                pairs[used++] = {f, 1};
            } else {
                // The strict comparison keeps the first of equal minimums. With 16 functions seen
                // once each, a seventeenth takes slot 0, and so does an eighteenth; once every
                // pair has a count of 2, newcomers are ignored.
                int min = 0;
                for (int i = 1; i < PAIRS; i++)
                    if (pairs[i].count < pairs[min].count) min = i;
                // The replacement starts again at 1 and the old count is lost, so a function that
                // was pushed out and returns shows fewer calls than it made. The listed counts are
                // lower bounds.
                if (pairs[min].count <= 1) pairs[min] = {f, 1};
            }
        }
        // Counts every entry walked, including functions that found no place in the table, so the
        // listed counts may add up to less than this.
        recent = static_cast<uint32_t>(total - first);
    }
    for (int i = 1; i < used; i++) {   // stable: equal counts keep their table order
        const Pair p = pairs[i];
        int j = i;
        // Shifts pairs with a smaller count one place down and stops at an equal one. Counts 3, 5,
        // 5, 1 become 5, 5, 3, 1 with the two fives in their former order.
        for (; j > 0 && pairs[j - 1].count < p.count; j--) pairs[j] = pairs[j - 1];
        pairs[j] = p;
    }
    typedef unsigned long long u64;
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t,
                 "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
                 "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
                 "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,"
                 "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\","
                 "\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\","
                 "\"async_rfe_set\":%llu,\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,"
                 "\"reach_async\":\"0x%08X\",",
                 id, s->current_func, s->last_store_pc, u64(s->total_checks), s->dispatch_count, s->in_exception,
                 s->post_exception_cooldown, u64(s->exception_entries), u64(s->exception_reentry_blocks),
                 s->sio_irq_pending, static_cast<int>(s->sio_irq_countdown), s->sio_stat, s->sio_ctrl,
                 s->sio_card_active, s->i_stat, s->i_mask, s->async_rfe_resume_pc, s->dirty_safe_resume_pc,
                 u64(s->async_rfe_set), u64(s->async_rfe_fire), u64(s->reach_dirty), u64(s->reach_traps),
                 s->reach_async);
    // Arguments must follow the format's order exactly, since a variadic call converts nothing to
    // fit. step_count, run_to and client_connected are the constants 0, 0u and 0 near the end of
    // the list, present only to fill their keys.
    psx_text_put(&t,
                 "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
                 "\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,"
                 "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\","
                 "\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
                 "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,\"sio_irq_total\":%u,"
                 "\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,\"tx_writes\":%d,"
                 "\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,\"run_to\":%u,"
                 "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
                 "\"recent_total\":%u,",
                 u64(s->dirty_ram_blocks), u64(s->dirty_ram_insns), u64(s->dirty_ram_aborts),
                 u64(s->dirty_ram_guard_yields), u64(s->slice_fired), u64(s->slice_irq_taken), s->slice_block,
                 s->slice_first_pc, s->slice_first_insn, s->slice_committed, s->slice_istat, s->slice_imask,
                 s->slice_sr, s->slice_entry_deliverable, u64(total), s->sio_irq_total, s->sio_byte_seq,
                 s->mc_max_state, s->mc_aborts, s->mc_read_done, s->tx_writes, u64(s->psx_cycle_count),
                 u64(s->frame_count), s->paused, 0, 0u, 0, window, lo, hi, recent);
    // Ends by opening the hist array; the loop below fills it, and the last call closes both the
    // array and the object.
    psx_text_put(&t,
                 "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
                 "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                 "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
                 u64(s->pczero_count), s->pczero_addr, s->pczero_ra, s->pczero_in_exc, s->pczero_async_rfe,
                 s->pczero_dirty_safe, u64(s->nestgate_depth), u64(s->nestgate_rfepend), u64(s->nestgate_escreason),
                 u64(s->nestgate_iec));
    // The pairs are already sorted, so if the limit were to cut the list, the least frequent
    // functions would be the ones missing.
    for (int i = 0; i < used && t.len < LIST_LIMIT; i++)
        psx_text_put(&t, "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", pairs[i].func, pairs[i].count);
    psx_text_put(&t, "]}");
    return t.len;
}

static void cmd_freeze_check(int id, const char* line)
{
    // Static storage keeps the 8 KiB reply off the stack and is reused by every call, which relies
    // on the handler running on one thread.
    static char buf[REPLY];
    FreezeCheckSources s;
    freeze_check_gather(&s);
    uint64_t total = 0;
    // Returns the ring together with its total; before the rings are reserved the pointer is null,
    // and the formatter answers with an empty list.
    const DbgFnEntry* ring = fn_entry_ring(&total);
    freeze_check_format(buf, sizeof buf, id, &s, ring, total, json_get_int(line, "window", 256));
    debug_server_send_line(buf);
}

const DebugServerCommand g_dbg_rows_freeze[] = {
    {"freeze_check", cmd_freeze_check},
    {nullptr, nullptr},
};
