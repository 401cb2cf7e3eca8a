// render_pass.cpp - the render transaction: guest code run on top of the live
// machine under a checkpoint, with frozen guest time, a guest-cycle watchdog
// and refused reads of devices that cannot be rolled back, then the whole
// machine put back exactly; the status check, faults, the verification hash
// and the statistics.
//
// Design notes
//  (1) Idle -> running (s_tx.nesting = 1, guest time frozen, abort armed while
//      the callback runs) -> idle [render_transaction]. A second transaction
//      cannot start while one runs: the status check answers 6.
//  (2) The abort is a longjmp from inside guest code (the clock's service
//      point for the watchdog, the memory bus for a refused read) back to the
//      restart point in render_transaction. Every frame it skips (the
//      callback's interpreter, bus and device service frames) must be
//      trivially destructible, as the scheduler's and the exception level's
//      jumps already require; host code holding objects with destructors
//      inside a pass opens a guarded scope, and debug builds assert that none
//      is open at the jump.
//  (3) Nothing render_transaction changes after setjmp lives in an automatic
//      variable: the transaction's working values are module state (s_tx), so
//      they are defined on both sides of the jump.
//  (4) Everything guest code can change is in the checkpoint (s_ck, the RAM
//      copy, the DMA copy, and the owners' own checkpoints: GPU, PGXP and the
//      geometry cache, the mod arenas) or in the host nesting record; the
//      restore puts all of it back, so whatever an abort left half done is
//      repaired, and the abort detail lists what was unbalanced.
//  (5) Eight faults (watchdog overruns + leaked VRAM writes + refused device
//      reads, summed) switch render passes off until render_pass_reset_session.
// Sections: state, tunables, status, faults and the abort, device reads,
// checkpoint, restore, state hash, the transaction, statistics and session.
#include <cassert>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/psx_video_timing.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_snapshot.h"
#include "platform/plat_time.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_pgxp.h"
#include "psx_savestate.h"
#include "psx_widescreen.h"
#include "render_pass_internal.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr uint64_t RP_WATCHDOG_DEFAULT_CYCLES = 8000000;
// timers_snapshot_write is given only a pointer to a buffer of this size, so the value has to
// cover everything it writes; the same length is handed back to timers_snapshot_read on restore.
static constexpr uint32_t RP_TIMERS_SNAPSHOT_BYTES = 48;
static constexpr uint32_t RP_FAULTS_TO_DISABLE = 8;

// Host-side state that guest code changes while it runs (zero-filled before capture).
struct RenderPassHostNesting {
    // A field added to this record needs a line in both rp_capture_nesting and rp_restore_nesting.
    // If it should also balance across a callback, it belongs in rp_nesting_balanced and
    // rp_build_abort_detail too.
    uint32_t call_unit_depth;
    int32_t  dma_exec_depth;
    uint32_t dma_cur_ch;
    int32_t  host_store_depth;
    uint32_t dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    uint32_t interp_active;
    uint32_t exec_phase;
    uint32_t precise_mode;
    uint32_t safe_resume_pc;
    PsxLdDelayRecord ld_delay;          // the fourth word is the pending load target
    uint32_t shard_depth, shard_call_depth;
    void (*flush_hook)(void);
    PsxModFunctionEntryContext mod_entry;   // entry count, owner, completion context
    int32_t  host_call_depth;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

// The RAM and DMA contents are not in here: they sit in s_ram_copy and s_dma_copy, and ram_bytes
// and dma_bytes say how much of each to put back. The record keeps its contents after a restore,
// which is what lets the right eye of a pair use it again.
struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t  scratchpad[PSX_SCRATCHPAD_BYTES];
    uint32_t icache[PSX_ICACHE_ENTRIES];
    uint32_t i_stat, i_mask;
    uint32_t cycles_since_vblank;
    uint8_t  timers[RP_TIMERS_SNAPSHOT_BYTES];
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_func;
    uint32_t dispatch_depth, call_bail;
    uint32_t dma_bytes, ram_bytes;
    RenderPassHostNesting nest;
};

// The running transaction's working values; see (3).
struct RenderPassTx {
    CPUState*          ctx;
    RenderPassCallback cb;
    void*              user;
    int32_t            kind;
    RenderPassDesc     desc;
    int32_t            ok;
    int32_t            reused_baseline;
    int32_t            traced;
    uint32_t           leaks_before;
    uint64_t           start_cycle;
    uint64_t           pre_hash;
    // t0 is the start, t1 follows the checkpoint and the optional hash, t2 follows the callback,
    // t3 the renderer's end and t4 the rollback. The phase averages and the frame trace are
    // differences of neighbouring values.
    uint64_t           t0, t1, t2, t3, t4;
    uint64_t           prims_before, textured_before, texels_before;
};

static RenderPassCheckpoint s_ck;
static uint8_t*  s_ram_copy;             // grown to the RAM size, kept for the process
static uint32_t  s_ram_copy_cap;
static uint8_t*  s_dma_copy;             // allocated once, the DMA snapshot size
static RenderPassTx s_tx;
static uint32_t  s_nesting;              // a transaction is running
static CPUState* s_pass_cpu;             // for messages
// Set only between the setjmp and the callback's return. At other times a fault is recorded and
// control goes back to whoever reported it, because s_abort_jmp is usable only while
// render_transaction's frame is live.
static uint32_t  s_abort_armed;
static jmp_buf   s_abort_jmp;
// Besides ending the freeze, its bb_defer value is the reference rp_after_abort uses to work out
// how much cycle deferral was left over.
static PsxCycleClockSave s_freeze;
static uint32_t  s_device_read_fault;
static char      s_abort_detail[192];
// Together with the three values below this identifies the machine state left by the last
// rollback. If plan, cycle and store count all still match, rp_begin_renderer tells the renderer
// that nothing changed.
static uint32_t  s_restored_valid;
static uint64_t  s_restored_plan, s_restored_cycle, s_restored_stores;
static uint32_t  s_netplay_allowed;
static uint32_t  s_guarded_scopes;       // see (2)
static uint32_t  s_verify_mismatch_logs;
static int32_t   s_baseline_enabled = -1;   // PSX_STEREO_BASELINE, -1 until read after a reset
static double    s_ms_per_tick;          // 0 until computed
static double    s_us_per_tick;

// The values are given by position, so a field inserted or moved in RenderPassShared shifts the
// ones after it.
RenderPassShared  g_rp_shared = {0, 2, 0, 0, 0, 0, 0, 0, -1, {}, {}};
RenderPassStats   g_rp_stats;
// Everything is zero except the two eye fields, which start at -1 for no eye.
// render_pass_reset_session sets up the same start values and has to stay in step with this.
RenderStereoStats g_rp_stereo = [] {
    RenderStereoStats s{};
    s.last_eye = -1;
    s.last_failed_eye = -1;
    return s;
}();
RenderPassAttempt g_rp_attempt;
const RenderPassHostOps* g_rp_host;

//---- tunables ---------------------------------------------------------------------------------------
int32_t render_pass_verification_enabled(void)
{
    // Read once per process, so a later change of the environment or a session reset has no
    // effect. Unset, empty, or any text starting with 0 means off.
    static int32_t cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_VERIFY");
        cached = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return cached;
}

uint64_t render_pass_watchdog_parse(const char* text)
{
    // Demanding a digit first rules out the blanks and signs strtoull would accept; a leading
    // minus would otherwise wrap to a huge number.
    if (text == nullptr || text[0] < '0' || text[0] > '9') return RP_WATCHDOG_DEFAULT_CYCLES;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // The setting can only lower the limit, within 1000 to 7999999. "500000" gives 500000, while
    // "500k", "999" and "9000000" fall back to 8000000. A number too big for 64 bits comes back
    // from strtoull as the maximum and is turned down by the same upper bound.
    if (*end != '\0' || n < 1000 || n >= RP_WATCHDOG_DEFAULT_CYCLES) return RP_WATCHDOG_DEFAULT_CYCLES;
    std::fprintf(stderr, "vandrosel: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", n);
    return n;
}

uint64_t render_pass_watchdog_limit(void)
{
    // Zero can mark "not read yet" because the parser returns nothing below 1000.
    static uint64_t cached;
    if (cached == 0) cached = render_pass_watchdog_parse(std::getenv("PSX_RENDER_PASS_WATCHDOG"));
    return cached;
}

static int32_t rp_baseline_enabled(void)
{
    // On by default: only a value starting with 0 turns reuse off. A restore mismatch after a
    // reused checkpoint also forces it to 0, and that lasts until the session reset makes the
    // variable be read again.
    if (s_baseline_enabled < 0) {
        const char* v = std::getenv("PSX_STEREO_BASELINE");
        s_baseline_enabled = (v == nullptr || v[0] != '0') ? 1 : 0;
    }
    return s_baseline_enabled;
}

static void rp_tick_scales(void)
{
    if (s_ms_per_tick > 0) return;
    const uint64_t f = plat_perf_frequency();
    // A zero frequency falls back to one unit per tick, which avoids the division and leaves the
    // value above 0 so the early return works next time. A 10 MHz counter gives 0.0001 ms and 0.1
    // us per tick.
    s_ms_per_tick = f > 0 ? 1000.0 / static_cast<double>(f) : 1.0;
    s_us_per_tick = f > 0 ? 1e6 / static_cast<double>(f) : 1.0;
}

double render_pass_us_per_tick(void)
{
    rp_tick_scales();
    return s_us_per_tick;
}

uint64_t render_pass_now_ms(void) { return plat_tick_ms(); }

// The pointer is kept, not the table's contents, so the table has to outlive its use here. Null is
// accepted; transaction_status tests both the table and the entry before calling.
void render_pass_set_host_ops(const RenderPassHostOps* ops) { g_rp_host = ops; }

int32_t render_pass_netplay_enabled(void) { return s_netplay_allowed ? 1 : 0; }

// The permission lasts until render_pass_reset_session, which withdraws it.
int32_t psx_mod_set_render_pass_netplay(int32_t on)
{
    s_netplay_allowed = on != 0 ? 1 : 0;
    return 1;
}

void render_pass_guard_open(void) { s_guarded_scopes++; }
void render_pass_guard_close(void)
{
    assert(s_guarded_scopes > 0 && "render_pass_guard_close without a matching open");
    // An unmatched close is ignored when asserts are compiled out; decrementing an unsigned zero
    // would wrap and leave the count looking permanently open.
    if (s_guarded_scopes > 0) s_guarded_scopes--;
}

int32_t render_pass_in_transaction(void) { return s_nesting ? 1 : 0; }

//---- status -----------------------------------------------------------------------------------------
int32_t transaction_status(int32_t kind)
{
    // The tests run in order and the first that applies decides the answer, so a disabled session
    // is reported as such even when another reason also holds.
    if (g_rp_stats.disabled) return RENDER_PASS_DISABLED;
    const bool netplay = psx_netplay_active() != 0;
    // A local view exists only during netplay, so it is refused without it. The other kinds are
    // the reverse: refused during netplay unless psx_mod_set_render_pass_netplay allowed them.
    if (kind == RP_STATUS_LOCAL_VIEW ? !netplay : (netplay && !s_netplay_allowed)) return RENDER_PASS_NOT_NOW;
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active()) return RENDER_PASS_NOT_NOW;
    // Rewind, lockstep and replay refuse every kind, whatever the netplay permission says.
    if (psx_rewind_is_open() || g_ls_mode != 0 || g_ls_replay_active) return RENDER_PASS_NOT_NOW;
    if (g_rp_host != nullptr && g_rp_host->fast_forward != nullptr && g_rp_host->fast_forward())
        return RENDER_PASS_FAST_FORWARD;
    if (kind == RP_STATUS_LOCAL_VIEW && psx_netplay_local_view_shed()) return RENDER_PASS_FAST_FORWARD;
    const int32_t gl = kind == RP_STATUS_PASS     ? gl_renderer_pass_unavailable()
                       : kind == RP_STATUS_STEREO ? gl_renderer_stereo_unavailable()
                                                  : gl_renderer_local_view_unavailable();
    if (gl != 0) return gl;
    // The frozen-time test also catches a freeze that some other code began, not just one from a
    // running transaction. An exception in progress or a GPU linked-list DMA still being walked
    // refuses the start as well.
    if (s_nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active())
        return RENDER_PASS_BUSY;
    return RENDER_PASS_AVAILABLE;
}

// Both eye kinds share the stereo status, and so does any kind other than an ordinary pass or a
// local view.
static int32_t rp_status_for_kind(int32_t kind)
{
    if (kind == RP_KIND_PASS) return transaction_status(RP_STATUS_PASS);
    if (kind == RP_KIND_LOCAL_VIEW) return transaction_status(RP_STATUS_LOCAL_VIEW);
    return transaction_status(RP_STATUS_STEREO);
}

int32_t psx_mod_render_pass_status(void) { return transaction_status(RP_STATUS_PASS); }
int32_t psx_mod_render_local_view_status(void) { return transaction_status(RP_STATUS_LOCAL_VIEW); }
int32_t psx_mod_render_stereo_status(void)
{
    // pair_busy is looked at here and not in transaction_status, so a mod asking for the status
    // sees busy while the admission of the pair's own eyes is not blocked by it.
    return g_rp_shared.pair_busy ? RENDER_PASS_BUSY : transaction_status(RP_STATUS_STEREO);
}

//---- faults and the abort ---------------------------------------------------------------------------
static void rp_fail(const char* reason)
{
    // Only the pointer is stored, and it is copied on into last_failure, so the reason must be a
    // string literal or text that lives as long.
    g_rp_attempt.reason = reason;
    g_rp_stats.last_failure = g_rp_attempt;
}

static void note_fault(const char* text)
{
    g_rp_stats.aborted++;
    if (g_rp_stats.aborted <= 4) {
        const bool detail = s_abort_detail[0] != '\0';
        std::fprintf(stderr, "vandrosel: render pass rolled back (%s%s%s)\n", text,
                     detail ? "; restored skipped exits: " : "", detail ? s_abort_detail : "");
    }
    // Cleared after use whether or not it was printed, so the next fault does not show this one's
    // detail.
    s_abort_detail[0] = '\0';
    // Leaks are counted by write and not by pass, so one pass with eight leaked writes reaches the
    // limit alone. Two overruns, five leaks and one device read also add up to 8 and switch passes
    // off.
    const uint64_t faults = g_rp_stats.watchdog + g_rp_stats.vram_leaks + g_rp_stats.device_reads;   // see (5)
    if (faults >= RP_FAULTS_TO_DISABLE && !g_rp_stats.disabled) {
        g_rp_stats.disabled = 1;
        std::fprintf(stderr, "vandrosel: render passes disabled for this session after %u faults\n",
                     RP_FAULTS_TO_DISABLE);
    }
}

[[noreturn]] static void rp_abort_jump(void)
{
    assert(s_guarded_scopes == 0 && "a guarded scope is open at the render-pass abort");   // see (2)
    // Disarmed before the jump, so a fault reported during the repair and rollback that follow
    // returns normally and does not jump here a second time.
    s_abort_armed = 0;
    std::longjmp(s_abort_jmp, 1);
}

// Handed to psx_cycle_freeze_begin, which gets the cycle limit with it. When the abort is armed
// this does not return: the jump lands in render_transaction and rp_after_abort takes over.
static void watchdog_overrun(void)
{
    // Tells rp_account which fault to name. It is cleared there at the end, while the watchdog
    // counter keeps growing for the session total.
    g_rp_stats.watchdog_fired = 1;
    g_rp_stats.watchdog++;
    if (g_rp_stats.watchdog <= 4 && s_pass_cpu != nullptr)
        std::fprintf(stderr, "vandrosel: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_pass_cpu->pc, g_debug_current_func_addr, s_pass_cpu->gpr[PSX_REG_RA], g_debug_last_store_pc);
    if (s_abort_armed) rp_abort_jump();
}

//---- device reads -----------------------------------------------------------------------------------
static bool rp_uncheckpointed_device(uint32_t phys)
{
    // Addresses are physical and both ends are included. The state of these devices is not in the
    // checkpoint, and a read can change it, for example by taking a byte from a FIFO, so a
    // rollback could not undo the read.
    return (phys >= 0x1F801040 && phys <= 0x1F80105F) ||   // serial port
           (phys >= 0x1F801800 && phys <= 0x1F801803) ||   // CD-ROM
           (phys >= 0x1F801820 && phys <= 0x1F801827) ||   // MDEC
           (phys >= 0x1F801C00 && phys <= 0x1F801FFF);     // SPU
}

// Asked before a device read takes place; 0 means the read must not happen. With the abort armed a
// refused read does not come back at all.
int render_pass_mmio_read_allowed(uint32_t phys, int32_t width)
{
    if (!s_nesting) return 1;
    // Drops the segment bits so that mirrored addresses are tested alike: 0xBF801C00 becomes
    // 0x1F801C00 and is refused as an SPU read.
    phys &= 0x1FFFFFFF;
    if (!rp_uncheckpointed_device(phys)) return 1;
    g_rp_stats.device_reads++;
    g_rp_stats.last_device_read = phys;
    g_rp_stats.last_device_read_width = static_cast<uint32_t>(width);
    // Makes rp_finish_and_roll_back fail the pass even when the abort was not armed and the
    // callback went on to report success.
    s_device_read_fault = 1;
    if (g_rp_stats.device_reads <= 4) {
        const CPUState* c = s_pass_cpu;
        std::fprintf(stderr,
                     "vandrosel: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     phys, c ? c->pc : 0, g_debug_current_func_addr, c ? c->gpr[PSX_REG_RA] : 0, g_debug_last_store_pc);
    }
    // Has to come before the jump, since nothing after rp_abort_jump runs.
    rp_fail("device_read");
    if (s_abort_armed) rp_abort_jump();
    return 0;
}

//---- checkpoint -------------------------------------------------------------------------------------
static void rp_capture_nesting(RenderPassHostNesting* n)
{
    // Also clears padding and whatever the save helpers leave untouched. mod_entry is later
    // compared with memcmp, where stray bytes would look like an imbalance.
    std::memset(n, 0, sizeof *n);
    n->call_unit_depth = g_call_unit_depth;
    n->dma_exec_depth = g_dma_exec_depth;
    n->dma_cur_ch = g_dma_cur_ch;
    n->host_store_depth = g_host_store_depth;
    n->dma_cur_madr = g_dma_cur_madr;
    n->dma_cur_bcr = g_dma_cur_bcr;
    n->dma_initiator_pc = g_dma_initiator_pc;
    n->interp_active = g_dirty_interp_active;
    n->exec_phase = g_exec_phase;
    n->precise_mode = g_precise_mode;
    n->safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&n->ld_delay);
    overlay_loader_native_nesting(&n->shard_depth, &n->shard_call_depth);
    n->flush_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&n->mod_entry);
    n->host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&n->pose);
    dirty_ram_span_get(&n->span_lo, &n->span_hi);
}

static void rp_restore_nesting(const RenderPassHostNesting* n)
{
    g_call_unit_depth = n->call_unit_depth;
    g_dma_exec_depth = n->dma_exec_depth;
    g_host_store_depth = n->host_store_depth;
    psx_store_gates_refresh();
    g_dma_cur_ch = n->dma_cur_ch;
    g_dma_cur_madr = n->dma_cur_madr;
    g_dma_cur_bcr = n->dma_cur_bcr;
    g_dma_initiator_pc = n->dma_initiator_pc;
    g_dirty_interp_active = n->interp_active;
    g_exec_phase = n->exec_phase;
    g_precise_mode = n->precise_mode;
    g_dirty_safe_resume_pc = n->safe_resume_pc;
    dirty_ram_ld_delay_restore(&n->ld_delay);
    overlay_loader_set_native_nesting(n->shard_depth, n->shard_call_depth);
    // Puts back the hook of whatever was running before the pass. rp_after_abort must have called
    // the pass's own hook by now, as it is lost here.
    g_overlay_flush_pending_cycles = n->flush_hook;
    psx_store_gates_refresh();
    mod_runtime_function_entry_context_restore(&n->mod_entry);
    psx_snapshot_host_call_restore(n->host_call_depth);
    gte_render_pose_set(&n->pose);
    dirty_ram_span_set(n->span_lo, n->span_hi);
}

static int32_t rp_mod_entries(const PsxModFunctionEntryContext& c)
{
    // This file relies on the layout of the context bytes: the entry count in the first four, the
    // owner in bytes 8 to 15 and the completion context in bytes 16 to 31. Copying the count out
    // avoids alignment and aliasing trouble.
    int32_t v;
    std::memcpy(&v, c.bytes, 4);
    return v;
}

// The items compared after a completed callback (no abort): true when all balance.
static bool rp_nesting_balanced(const RenderPassHostNesting& a, const RenderPassHostNesting& b)
{
    // The DMA channel and registers, the resume address, the pending load, the inner shard call
    // depth and the pose are left out. They are restored with the rest, but a difference in them
    // is not reported as an imbalance.
    return a.call_unit_depth == b.call_unit_depth && a.dma_exec_depth == b.dma_exec_depth &&
           a.host_store_depth == b.host_store_depth && a.interp_active == b.interp_active &&
           a.exec_phase == b.exec_phase && a.precise_mode == b.precise_mode && a.shard_depth == b.shard_depth &&
           a.flush_hook == b.flush_hook && a.span_hi == b.span_hi && a.span_lo == b.span_lo &&
           std::memcmp(&a.mod_entry, &b.mod_entry, sizeof a.mod_entry) == 0 && a.host_call_depth == b.host_call_depth;
}

static void rp_detail_add(const char* item)
{
    const size_t used = std::strlen(s_abort_detail);
    // The text is cut at 191 characters. Since used never exceeds that, the remaining size stays
    // at least 1 and the subtraction cannot wrap.
    std::snprintf(s_abort_detail + used, sizeof s_abort_detail - used, "%s%s", used ? ", " : "", item);
}

// The unbalanced items an abort left, in a fixed order, into s_abort_detail.
static void rp_build_abort_detail(const RenderPassHostNesting& now, int32_t defer_delta)
{
    // Compares the state at the abort with the checkpoint, so it must run before
    // checkpoint_restore makes the two equal again.
    const RenderPassHostNesting& ck = s_ck.nest;
    char item[64];
    s_abort_detail[0] = '\0';
    if (defer_delta) { std::snprintf(item, sizeof item, "cycle deferral %+d", defer_delta); rp_detail_add(item); }
    if (now.call_unit_depth != ck.call_unit_depth) {
        // The depths are unsigned, and the cast turns a wrapped difference into a signed one: 3
        // against 2 prints +1, and 1 against 2 prints -1.
        std::snprintf(item, sizeof item, "call unit %+d", static_cast<int32_t>(now.call_unit_depth - ck.call_unit_depth));
        rp_detail_add(item);
    }
    if (now.shard_depth != ck.shard_depth) {
        std::snprintf(item, sizeof item, "shard stack %+d", static_cast<int32_t>(now.shard_depth - ck.shard_depth));
        rp_detail_add(item);
    }
    if (now.flush_hook != ck.flush_hook) rp_detail_add("shard cycle hook");
    if (now.dma_exec_depth != ck.dma_exec_depth) {
        std::snprintf(item, sizeof item, "DMA depth %+d", now.dma_exec_depth - ck.dma_exec_depth);
        rp_detail_add(item);
    }
    if (now.host_store_depth != ck.host_store_depth) {
        std::snprintf(item, sizeof item, "host store depth %+d", now.host_store_depth - ck.host_store_depth);
        rp_detail_add(item);
    }
    if (now.interp_active != ck.interp_active) rp_detail_add("interpreter flag");
    if (now.precise_mode != ck.precise_mode) rp_detail_add("precise flag");
    if (now.exec_phase != ck.exec_phase) {
        std::snprintf(item, sizeof item, "exec phase %d->%d", static_cast<int32_t>(now.exec_phase),
                      static_cast<int32_t>(ck.exec_phase));
        rp_detail_add(item);
    }
    if (now.ld_delay.armed != ck.ld_delay.armed) rp_detail_add("pending load");
    const int32_t entries_now = rp_mod_entries(now.mod_entry), entries_ck = rp_mod_entries(ck.mod_entry);
    if (entries_now != entries_ck) {
        std::snprintf(item, sizeof item, "mod entries %+d", entries_now - entries_ck);
        rp_detail_add(item);
    }
    if (std::memcmp(now.mod_entry.bytes + 8, ck.mod_entry.bytes + 8, 8) != 0) rp_detail_add("mod owner");
    if (std::memcmp(now.mod_entry.bytes + 16, ck.mod_entry.bytes + 16, 16) != 0) rp_detail_add("mod completion context");
    if (now.host_call_depth != ck.host_call_depth) {
        std::snprintf(item, sizeof item, "host adapter depth %u->%u", static_cast<uint32_t>(ck.host_call_depth),
                      static_cast<uint32_t>(now.host_call_depth));
        rp_detail_add(item);
    }
    if (now.span_hi != ck.span_hi) rp_detail_add("guest span");
}

// The full checkpoint; the failing step's reason, or null.
static const char* rp_checkpoint_full(CPUState* ctx)
{
    const uint32_t ram_bytes = g_psx_ram_size;
    // The buffer only grows; a smaller RAM size uses the front part of it. If realloc fails, the
    // old buffer and its recorded capacity stay valid, so a later attempt can try again.
    if (s_ram_copy_cap < ram_bytes) {
        void* grown = std::realloc(s_ram_copy, ram_bytes);
        if (grown == nullptr) return "checkpoint_ram";
        s_ram_copy = static_cast<uint8_t*>(grown);
        s_ram_copy_cap = ram_bytes;
    }
    const uint32_t dma_bytes = dma_snapshot_bytes();
    // Allocated with the first size reported and not resized afterwards, so dma_snapshot_bytes
    // must not grow during the process.
    if (s_dma_copy == nullptr) {
        s_dma_copy = static_cast<uint8_t*>(std::malloc(dma_bytes));
        if (s_dma_copy == nullptr) return "checkpoint_dma";
    }
    if (!gpu_pass_checkpoint_save()) return "checkpoint_gpu";
    if (timers_snapshot_write(s_ck.timers) != 1) return "checkpoint";
    // The steps that can fail are all behind us; from here on the checkpoint runs to completion.
    s_ck.cpu = *ctx;
    s_ck.ram_bytes = ram_bytes;
    std::memcpy(s_ram_copy, g_psx_ram, ram_bytes);
    std::memcpy(s_ck.scratchpad, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    std::memcpy(s_ck.icache, g_psx_icache_tv, sizeof s_ck.icache);
    s_ck.i_stat = i_stat;
    s_ck.i_mask = i_mask;
    s_ck.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    s_ck.dma_bytes = dma_bytes;
    dma_snapshot_write(s_dma_copy);
    s_ck.store_count = g_guest_store_count;
    s_ck.mmio_count = g_mmio_access_count;
    s_ck.last_store_pc = g_debug_last_store_pc;
    s_ck.current_func = g_debug_current_func_addr;
    s_ck.dispatch_depth = g_psx_dispatch_depth;
    s_ck.call_bail = g_psx_call_bail;
    rp_capture_nesting(&s_ck.nest);
    // Opens the precision side's own checkpoint, which gte_precision_checkpoint_rollback closes in
    // checkpoint_restore. The two must stay paired on every path that gets this far.
    gte_precision_checkpoint_begin();
    g_rp_stereo.checkpoint_saves++;
    g_rp_stereo.checkpoint_ram_bytes += ram_bytes;
    return nullptr;
}

// The right eye of a pair reuses the left eye's checkpoint when nothing moved.
static bool rp_may_reuse_checkpoint(void)
{
    const RenderPassShared& sh = g_rp_shared;
    // baseline_ready comes from rp_verify_after, so a pass, a local view or a failed eye that ran
    // to its end in between has cleared it. The recorded sizes must also match the present ones,
    // as the copies would otherwise not fit the machine.
    return s_tx.kind == RP_KIND_RIGHT_EYE && sh.baseline_ready && rp_baseline_enabled() &&
           !(sh.capture_only && !sh.capture_pair) && s_ram_copy != nullptr && s_dma_copy != nullptr &&
           s_ck.ram_bytes == g_psx_ram_size && s_ck.dma_bytes == dma_snapshot_bytes();
}

static const char* rp_checkpoint(CPUState* ctx)
{
    s_tx.reused_baseline = 0;
    if (rp_may_reuse_checkpoint()) {
        // Reuse covers the CPU, RAM, scratchpad, DMA and nesting copies. The GPU and precision
        // checkpoints are still taken anew for each transaction.
        if (!gpu_pass_checkpoint_save()) return "checkpoint_gpu";
        gte_precision_checkpoint_begin();
        g_rp_stereo.checkpoint_reuses++;
        s_tx.reused_baseline = 1;
        return nullptr;
    }
    return rp_checkpoint_full(ctx);
}

//---- restore ----------------------------------------------------------------------------------------
static void checkpoint_restore(CPUState* ctx)
{
    // Used after every pass and also when a start is refused after the checkpoint was taken. It
    // reads from the copies without changing them, so the same checkpoint can be restored again
    // for the second eye.
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, s_ck.dma_bytes);
    timers_snapshot_read(s_ck.timers, RP_TIMERS_SNAPSHOT_BYTES);
    interrupts_set_cycles_since_vblank(s_ck.cycles_since_vblank);
    i_stat = s_ck.i_stat;
    i_mask = s_ck.i_mask;
    std::memcpy(g_psx_ram, s_ram_copy, s_ck.ram_bytes);
    // RAM was replaced behind the store path, so the tracking of executed words has to be told; it
    // saw no stores from the memcpy.
    dirty_ram_exec_words_replaced();
    std::memcpy(memory_get_scratchpad_ptr(), s_ck.scratchpad, PSX_SCRATCHPAD_BYTES);
    std::memcpy(g_psx_icache_tv, s_ck.icache, sizeof s_ck.icache);
    // Advanced and not put back, so nothing tagged with an epoch from inside the pass matches the
    // restored cache contents.
    ++g_psx_icache_epoch;
    *ctx = s_ck.cpu;
    // The interrupt-pending bit in the Cause register depends on i_stat and i_mask, so this has to
    // follow the restore of both of them and of the CPU registers.
    psx_irq_refresh_cause_ip2();
    // With the counter back at its old value, the pass's own stores do not show up in the
    // unchanged test of the next rp_begin_renderer.
    g_guest_store_count = s_ck.store_count;
    g_mmio_access_count = s_ck.mmio_count;
    g_debug_last_store_pc = s_ck.last_store_pc;
    g_debug_current_func_addr = s_ck.current_func;
    g_psx_dispatch_depth = s_ck.dispatch_depth;
    g_psx_call_bail = s_ck.call_bail;
    rp_restore_nesting(&s_ck.nest);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

//---- state hash -------------------------------------------------------------------------------------
static constexpr uint64_t RP_FNV_BASIS = 0x14650FB0739D0383ull;
static constexpr uint64_t RP_FNV_PRIME = 0x100000001B3ull;

// The xor-then-multiply step of FNV-1a, but applied to whole words as well as bytes. The result
// therefore differs from a bytewise FNV-1a and is only comparable with other results of this code.
static uint64_t rp_mix(uint64_t h, uint64_t word) { return (h ^ word) * RP_FNV_PRIME; }

// 64-bit little-endian words, then the tail bytes one by one.
static uint64_t rp_mix_bytes(uint64_t h, const uint8_t* p, size_t n)
{
    // A 20-byte input is mixed as two 8-byte words and then four single bytes. memcpy is used for
    // the words because p need not be aligned.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = rp_mix(h, w);
    }
    for (; i < n; i++) h = rp_mix(h, p[i]);
    return h;
}

static uint64_t rp_mix_u32_bytes(uint64_t h, uint32_t v)
{
    // Low byte first, one mixing step per byte, so the result does not depend on the host's byte
    // order.
    for (int i = 0; i < 4; i++) h = rp_mix(h, (v >> (8 * i)) & 0xFF);
    return h;
}

// A device snapshot written into a temporary buffer of its reported size.
template <typename Writer>
static uint64_t rp_mix_snapshot(uint64_t h, size_t bytes, Writer write)
{
    // A device that reports no bytes leaves the hash as it was, and so does a failed allocation,
    // which skips the device without stopping the transaction.
    if (bytes == 0) return h;
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc(bytes));
    if (tmp == nullptr) return h;
    write(tmp, bytes);
    h = rp_mix_bytes(h, tmp, bytes);
    std::free(tmp);
    return h;
}

uint64_t state_hash(CPUState* ctx)
{
    // Hashes are compared only with each other, before and after a pass, so the order of the items
    // is free but must be the same in both. CD-ROM, SPU, serial port and MDEC are included
    // although the checkpoint does not hold them: a pass should leave them untouched, and this
    // shows when it did not.
    uint64_t h = RP_FNV_BASIS;
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(ctx->gpr), sizeof ctx->gpr);
    h = rp_mix_u32_bytes(h, ctx->hi);
    h = rp_mix_u32_bytes(h, ctx->lo);
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(ctx->cop0), sizeof ctx->cop0);
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(ctx->gte_data), sizeof ctx->gte_data);
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(ctx->gte_ctrl), sizeof ctx->gte_ctrl);
    h = rp_mix_bytes(h, g_psx_ram, g_psx_ram_size);
    h = rp_mix_bytes(h, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    h = rp_mix(h, render_pass_mod_arenas_hash());
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(g_psx_icache_tv), sizeof(uint32_t) * PSX_ICACHE_ENTRIES);
    h = rp_mix_u32_bytes(h, i_stat);
    h = rp_mix_u32_bytes(h, i_mask);
    h = rp_mix_u32_bytes(h, interrupts_get_cycles_since_vblank());
    h = rp_mix(h, psx_cycle_count);
    PsxCycleScaleSnapshot scale;
    psx_guest_cycle_scale_snapshot(&scale);
    h = rp_mix_bytes(h, reinterpret_cast<const uint8_t*>(&scale), sizeof scale);
    uint8_t timers[RP_TIMERS_SNAPSHOT_BYTES];
    if (timers_snapshot_write(timers) == 1) h = rp_mix_bytes(h, timers, sizeof timers);
    // The copy exists once the first full checkpoint has been taken. render_transaction hashes
    // only after its checkpoint, so both of its hashes include the DMA state.
    if (s_dma_copy != nullptr)
        h = rp_mix_snapshot(h, dma_snapshot_bytes(), [](uint8_t* d, size_t) { dma_snapshot_write(d); });
    h = rp_mix(h, gpu_pass_state_hash());
    h = rp_mix_snapshot(h, cdrom_snapshot_bytes(), [](uint8_t* d, size_t n) { cdrom_snapshot_write(d, n); });
    h = rp_mix_snapshot(h, spu_snapshot_bytes(), [](uint8_t* d, size_t) { spu_snapshot_write(d); });
    h = rp_mix_snapshot(h, sio_snapshot_bytes(), [](uint8_t* d, size_t) { sio_snapshot_write(d); });
    h = rp_mix_snapshot(h, static_cast<size_t>(mdec_snapshot_bytes()), [](uint8_t* d, size_t) { mdec_snapshot_write(d); });
    return h;
}

//---- the transaction --------------------------------------------------------------------------------
static double rp_avg(double old_value, double sample) { return old_value > 0 ? 0.1 * sample + 0.9 * old_value : sample; }
static double rp_ms(uint64_t from, uint64_t to) { return static_cast<double>(to - from) * s_ms_per_tick; }
static bool   rp_is_eye(int32_t kind) { return kind == RP_KIND_LEFT_EYE || kind == RP_KIND_RIGHT_EYE; }

// The attempt record, the arguments and the status. 0 refuses.
static int32_t rp_admit(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, int32_t kind)
{
    g_rp_attempt = RenderPassAttempt{};
    g_rp_shared.sub_eye = -1;
    std::memset(g_rp_shared.sub_open, 0, sizeof g_rp_shared.sub_open);
    // Counted before any test, so refused attempts have a number too.
    g_rp_attempt.attempt = ++g_rp_stats.pass_attempts;
    g_rp_attempt.plan = g_rp_shared.plan_serial;
    g_rp_attempt.guest_cycle = psx_cycle_count;
    if (desc != nullptr) {
        g_rp_attempt.struct_size = desc->size;
        // Only size is read until it proves the structure large enough; a shorter one from the
        // caller is recorded by its size alone and then refused.
        if (desc->size >= sizeof(RenderPassDesc)) {
            g_rp_attempt.alpha_q16 = static_cast<uint32_t>(desc->alpha_q16);
            g_rp_attempt.x = desc->x;
            g_rp_attempt.y = desc->y;
            g_rp_attempt.w = desc->w;
            g_rp_attempt.h = desc->h;
        }
    }
    // An ordinary pass needs a fraction strictly between 0 and 1 in 16-bit fixed point, so 32768
    // is halfway and 0 and 65536 are refused. Local views and eyes are not held to that range.
    const bool args_ok = desc != nullptr && desc->size >= sizeof(RenderPassDesc) && ctx != nullptr && cb != nullptr &&
                         desc->w != 0 && desc->h != 0 &&
                         (kind != RP_KIND_PASS || (desc->alpha_q16 >= 1 && desc->alpha_q16 <= 65535));
    if (!args_ok) {
        g_rp_stats.argument_refused++;
        // The status is recorded even though the arguments caused the refusal, so the record shows
        // whether a correct call would have been admitted.
        g_rp_attempt.status = static_cast<uint32_t>(rp_status_for_kind(kind));
        rp_fail("arguments");
        return 0;
    }
    const int32_t status = rp_status_for_kind(kind);
    if (status != 0) {
        g_rp_stats.status_refused++;
        g_rp_attempt.status = static_cast<uint32_t>(status);
        rp_fail("status");
        return 0;
    }
    return 1;
}

// The renderer's side begins. 0 when it refused.
static int32_t rp_begin_renderer(void)
{
    const RenderPassDesc& d = s_tx.desc;
    const bool unchanged = s_restored_valid && s_restored_plan == g_rp_shared.plan_serial &&
                           s_restored_cycle == psx_cycle_count && s_restored_stores == g_guest_store_count;
    int32_t began;
    if (s_tx.kind == RP_KIND_PASS) {
        // An open generation forces reuse off, even when the machine itself has not moved since
        // the last rollback.
        const int32_t reuse = g_rp_shared.open_generation ? 0 : (unchanged ? 1 : 0);
        began = gl_renderer_pass_begin(d.x, d.y, d.w, d.h, static_cast<int32_t>(g_rp_shared.open_generation),
                                       static_cast<int32_t>(g_rp_shared.plan_period), reuse);
    } else if (s_tx.kind == RP_KIND_LOCAL_VIEW) {
        began = gl_renderer_local_view_begin(d.x, d.y, d.w, d.h);
    } else {
        began = gl_renderer_stereo_begin(d.x, d.y, d.w, d.h, unchanged ? 1 : 0);
    }
    if (!began) {
        gl_renderer_pass_begin_diag(&g_rp_attempt.gl);
        g_rp_stats.begin_refused++;
        g_rp_attempt.status = static_cast<uint32_t>(g_rp_attempt.gl.status);
        rp_fail(g_rp_attempt.gl.reason ? g_rp_attempt.gl.reason : "gl_begin");
        return 0;
    }
    // Used up by a successful begin of any kind. After a refused begin it stays set for the next
    // attempt.
    g_rp_shared.open_generation = 0;
    // The renderer's leak counter is cumulative; the difference taken after the callback gives
    // this pass's share.
    s_tx.leaks_before = gl_renderer_pass_leaks();
    return 1;
}

// The renderer's side ends without keeping anything (a refused checkpoint).
static void rp_end_renderer_discard(void)
{
    if (s_tx.kind == RP_KIND_PASS) gl_renderer_pass_end(0, 0);
    else if (s_tx.kind == RP_KIND_LOCAL_VIEW) gl_renderer_local_view_end(0);
    else gl_renderer_stereo_end(s_tx.kind, 0);
}

// The frame trace of a stereo eye, at its begin and its end.
static void rp_trace_before(void)
{
    s_tx.traced = rp_is_eye(s_tx.kind) && !g_rp_shared.capture_only && psx_frame_trace_enabled();
    if (!s_tx.traced) return;
    gl_renderer_scene_prim_counts(&s_tx.prims_before, &s_tx.textured_before);
    GlRuntimeDiag diag{};
    gl_renderer_runtime_diag(&diag);
    s_tx.texels_before = diag.pixels_flushed;
    g_rp_shared.sub_eye = s_tx.kind;
}

static void rp_trace_after(uint32_t leaks, uint64_t cycles)
{
    if (!s_tx.traced) return;
    const double us = render_pass_us_per_tick();
    // Each eye has four consecutive trace slots: 2 to 5 for the left and 6 to 9 for the right,
    // holding the begin, guest, renderer end and restore times.
    const uint32_t base = s_tx.kind == RP_KIND_LEFT_EYE ? 2 : 6;
    psx_frame_trace_add(base + 0, static_cast<double>(s_tx.t1 - s_tx.t0) * us);
    psx_frame_trace_add(base + 1, static_cast<double>(s_tx.t2 - s_tx.t1) * us);
    psx_frame_trace_add(base + 2, static_cast<double>(s_tx.t3 - s_tx.t2) * us);
    psx_frame_trace_add(base + 3, static_cast<double>(s_tx.t4 - s_tx.t3) * us);
    uint64_t prims = 0, textured = 0;
    gl_renderer_scene_prim_counts(&prims, &textured);
    psx_frame_trace_draw(s_tx.kind, prims - s_tx.prims_before, textured - s_tx.textured_before);
    psx_frame_trace_eye_cycles(s_tx.kind, cycles);
    GlRuntimeDiag diag{};
    gl_renderer_runtime_diag(&diag);
    psx_frame_trace_gpu(2 * (diag.pixels_flushed - s_tx.texels_before), leaks);
    g_rp_shared.sub_eye = -1;
    std::memset(g_rp_shared.sub_open, 0, sizeof g_rp_shared.sub_open);
    if (s_tx.reused_baseline) psx_frame_trace_flag(PSX_FRAME_TRACE_BASELINE_REUSED);
}

// The callback has returned; compare the host nesting with the checkpoint.
static void rp_after_callback(int32_t result)
{
    // A zero from the callback discards the picture but is not a fault: it adds to discarded, and
    // rp_account raises no fault for it alone.
    s_tx.ok = result != 0;
    if (!s_tx.ok) g_rp_stats.discarded++;
    if (!render_pass_verification_enabled()) return;
    RenderPassHostNesting now;
    rp_capture_nesting(&now);
    if (rp_nesting_balanced(now, s_ck.nest)) return;
    g_rp_stats.verify_mismatch++;
    std::fprintf(stderr, "vandrosel: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
    // For an eye an imbalance fails the transaction; for the other kinds it is only counted and
    // logged. The rollback repairs the nesting in either case.
    if (rp_is_eye(s_tx.kind)) s_tx.ok = 0;
}

// An abort jumped back; list what it left unbalanced.
static void rp_after_abort(void)
{
    // The jump may have left cycles waiting in the interrupted shard. They are flushed through its
    // own hook first, so they are accounted for before the deferral is measured and before the
    // hook is replaced.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    RenderPassHostNesting now;
    rp_capture_nesting(&now);
    rp_build_abort_detail(now, g_psx_cyc_bb_defer - s_freeze.bb_defer);
    if (s_abort_detail[0] != '\0') g_rp_stats.nesting_repairs++;
    std::memcpy(g_rp_stats.last_abort_detail, s_abort_detail, sizeof s_abort_detail);
    s_tx.ok = 0;
}

// Leaks, the renderer's end, the rollback.
static uint32_t rp_finish_and_roll_back(void)
{
    std::memset(g_rp_shared.sub_open, 0, sizeof g_rp_shared.sub_open);
    // Must be read before psx_cycle_freeze_end, while the clock still holds the cycles the pass
    // used.
    g_rp_stats.guest_cycles_last = psx_get_cycle_count() - s_tx.start_cycle;   // the open batch included
    if (rp_is_eye(s_tx.kind)) {
        GteRenderView v{};
        gte_render_view_get(&v);
        g_rp_stereo.eye_view[s_tx.kind][0] = v.x;
        g_rp_stereo.eye_view[s_tx.kind][1] = v.y;
        g_rp_stereo.eye_view[s_tx.kind][2] = v.z;
    }
    s_tx.t2 = plat_perf_counter();
    s_pass_cpu = nullptr;
    const uint32_t leaks = gl_renderer_pass_leaks() - s_tx.leaks_before;
    // Overrides a callback that reported success: a pass that leaked writes or touched a refused
    // device is not kept.
    if (s_device_read_fault || leaks != 0) s_tx.ok = 0;
    g_rp_stats.vram_leaks += leaks;
    if (s_tx.kind == RP_KIND_PASS) {
        gl_renderer_pass_end(s_tx.ok ? s_tx.desc.alpha_q16 : 0, s_tx.ok);
    } else if (s_tx.kind == RP_KIND_LOCAL_VIEW) {
        // The renderer can still turn success into failure here, as it can for an eye below, so ok
        // is final only after this block and the later verification.
        s_tx.ok = gl_renderer_local_view_end(s_tx.ok) && s_tx.ok;
    } else if (!gl_renderer_stereo_end(s_tx.kind, s_tx.ok)) {
        s_tx.ok = 0;
        g_rp_stereo.last_failure = "eye_capture";
    }
    s_tx.t3 = plat_perf_counter();
    g_rp_shared.local_scope = 0;
    gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    // The order matters: guest state goes back first, then time is released, then s_nesting is
    // cleared. Until that last step a new transaction is still refused and the device read gate
    // stays closed.
    checkpoint_restore(s_tx.ctx);
    psx_cycle_freeze_end(&s_freeze);
    s_nesting = 0;
    s_restored_valid = !(s_tx.kind == RP_KIND_LOCAL_VIEW && s_tx.ok);   // a kept local view leaves state behind
    // Taken after the rollback and the end of the freeze, so these are the values a following
    // attempt sees if the guest has not run since.
    s_restored_plan = g_rp_shared.plan_serial;
    s_restored_cycle = psx_cycle_count;
    s_restored_stores = g_guest_store_count;
    s_tx.t4 = plat_perf_counter();
    return leaks;
}

// The verification after the rollback.
static void rp_verify_after(void)
{
    bool mismatch = false;
    if (render_pass_verification_enabled()) {
        const bool vram_ok = gl_renderer_pass_verify_vram() != 0;
        const uint64_t post = state_hash(s_tx.ctx);
        g_rp_stats.verify_checks++;
        mismatch = post != s_tx.pre_hash || !vram_ok;
        if (mismatch) {
            g_rp_stats.verify_mismatch++;
            if (rp_is_eye(s_tx.kind)) {
                s_tx.ok = 0;
                g_rp_stereo.last_failure = "restore_verify";
            }
            // One mismatch after a reused checkpoint is enough to stop reuse until the session is
            // reset, so later right eyes take a full checkpoint.
            if (s_tx.reused_baseline && s_baseline_enabled == 1) {
                s_baseline_enabled = 0;
                std::fprintf(stderr, "vandrosel: pair baseline reuse disabled after a restore-verify mismatch\n");
            }
            if (++s_verify_mismatch_logs <= 8)
                std::fprintf(stderr, "vandrosel: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(s_tx.pre_hash), static_cast<unsigned long long>(post));
        }
    }
    // Only an eye that succeeded and was restored without a mismatch leaves a checkpoint for the
    // next one. A capture-only eye counts just when it is part of a captured pair.
    const bool eye_ok = rp_is_eye(s_tx.kind) && s_tx.ok && !mismatch &&
                        (!g_rp_shared.capture_only || g_rp_shared.capture_pair);
    g_rp_shared.baseline_ready = eye_ok ? 1 : 0;
}

// The outcome's accounting.
static int32_t rp_account(uint32_t leaks)
{
    // Read after the verification, so last_pass_ms includes the second state hash when
    // verification is on, while the restore average stops at t4.
    const uint64_t now = plat_perf_counter();
    g_rp_stats.last_pass_ms = rp_ms(s_tx.t0, now);
    g_rp_stats.avg_pass_ms = rp_avg(g_rp_stats.avg_pass_ms, g_rp_stats.last_pass_ms);
    const bool ok = s_tx.ok != 0;
    if (s_tx.kind == RP_KIND_LOCAL_VIEW && ok) {
        g_rp_stats.local_views++;
        psx_netplay_local_view_clear();
    } else if (ok) {
        g_rp_stats.passes++;
    } else if (leaks) {
        note_fault("VRAM write outside the pass rect");
    } else if (g_rp_stats.watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_read_fault) {
        note_fault("read from an uncheckpointed device");
    }
    if (s_tx.kind == RP_KIND_PASS) {
        gl_renderer_pass_note_cost(now - s_tx.t0);
        gl_renderer_pass_service_presents();
    }
    // Fills in a reason only when none is set, so the more specific "eye_capture" and
    // "restore_verify" are not overwritten.
    if (!ok && rp_is_eye(s_tx.kind) && g_rp_stereo.last_failure == nullptr && g_rp_attempt.reason)
        g_rp_stereo.last_failure = g_rp_attempt.reason;
    g_rp_stats.watchdog_fired = 0;
    return ok ? 1 : 0;
}

int32_t render_transaction(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user, int32_t kind)
{
    if (!rp_admit(ctx, desc, cb, kind)) return 0;
    // Cleared only after admission. An attempt made from inside a running callback is refused by
    // rp_admit and so leaves the running transaction's values alone.
    s_tx = RenderPassTx{};
    s_tx.ctx = ctx;
    s_tx.cb = cb;
    s_tx.user = user;
    s_tx.kind = kind;
    s_tx.desc = *desc;
    // Pending cycles go into psx_cycle_count first, so the cycle recorded again on the next line
    // and the unchanged test in rp_begin_renderer work with the full count.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_rp_attempt.guest_cycle = psx_cycle_count;
    rp_tick_scales();
    s_tx.t0 = plat_perf_counter();
    rp_trace_before();
    if (!rp_begin_renderer()) return 0;
    // The renderer has already begun at this point, so a refused checkpoint must end its side too
    // before returning.
    if (const char* why = rp_checkpoint(ctx)) {
        gl_renderer_pass_begin_diag(&g_rp_attempt.gl);
        g_rp_stats.checkpoint_refused++;
        rp_end_renderer_discard();
        g_rp_attempt.status = static_cast<uint32_t>(rp_status_for_kind(kind));
        rp_fail(why);
        return 0;
    }
    if (rp_is_eye(kind) && !g_rp_shared.capture_only && !gpu_render_projective_begin()) {
        gl_renderer_pass_begin_diag(&g_rp_attempt.gl);
        g_rp_attempt.status = static_cast<uint32_t>(transaction_status(RP_STATUS_STEREO));
        gl_renderer_stereo_end(kind, 0);
        // The checkpoint exists by now, so this early exit has to roll it back; otherwise the GPU
        // and precision checkpoints would stay open.
        checkpoint_restore(ctx);
        rp_fail("projective_pgxp");
        return 0;
    }
    s_tx.pre_hash = render_pass_verification_enabled() ? state_hash(ctx) : 0;
    s_tx.t1 = plat_perf_counter();
    // Set before the freeze begins, which closes the device read gate and makes further attempts
    // busy. The failure branch below has to clear it again.
    s_nesting = 1;
    s_device_read_fault = 0;
    s_tx.start_cycle = psx_get_cycle_count();
    if (rp_is_eye(kind)) {
        // The kind itself is the index, here and in eye_view, so the two eye kinds must stay valid
        // indexes into these arrays.
        g_rp_stereo.eye_cycles[kind] = s_tx.start_cycle;
        g_rp_stereo.eye_hashes[kind] = s_tx.pre_hash;
    }
    if (!psx_cycle_freeze_begin(&s_freeze, render_pass_watchdog_limit(), watchdog_overrun)) {
        // Time is frozen already: without the watchdog a runaway routine would hang the host.
        s_nesting = 0;
        rp_end_renderer_discard();
        gpu_render_projective_end();
        checkpoint_restore(ctx);
        g_rp_stats.checkpoint_refused++;
        g_rp_attempt.status = RENDER_PASS_BUSY;
        rp_fail("checkpoint");
        return 0;
    }
    if (kind == RP_KIND_LOCAL_VIEW) {
        g_rp_shared.local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }
    // The setjmp has to stand in this function and not in a helper, because the jump is valid only
    // while the frame that called setjmp is active. The parameters stay defined after it since
    // nothing assigns them.
    if (setjmp(s_abort_jmp) == 0) {   // see (2) and (3)
        // Armed only once the jump buffer is filled, and disarmed as soon as the callback is back,
        // so a fault in the code on either side cannot jump.
        s_abort_armed = 1;
        s_pass_cpu = s_tx.ctx;
        const int32_t result = s_tx.cb(s_tx.ctx, s_tx.user, s_tx.desc.alpha_q16);
        s_abort_armed = 0;
        rp_after_callback(result);
    } else {
        rp_after_abort();
    }
    // Both ways out of the callback meet here, so a completed pass and an aborted one go through
    // the same rollback.
    const uint32_t leaks = rp_finish_and_roll_back();
    g_rp_stats.avg_begin_ms = rp_avg(g_rp_stats.avg_begin_ms, rp_ms(s_tx.t0, s_tx.t1));
    g_rp_stats.avg_guest_ms = rp_avg(g_rp_stats.avg_guest_ms, rp_ms(s_tx.t1, s_tx.t2));
    g_rp_stats.avg_end_ms = rp_avg(g_rp_stats.avg_end_ms, rp_ms(s_tx.t2, s_tx.t3));
    g_rp_stats.avg_restore_ms = rp_avg(g_rp_stats.avg_restore_ms, rp_ms(s_tx.t3, s_tx.t4));
    rp_trace_after(leaks, g_rp_stats.guest_cycles_last);
    rp_verify_after();
    const int32_t ok = rp_account(leaks);
    // Watchdog overruns, leaks and discarded passes do not go through rp_fail, so their record is
    // stored here, with a null reason if nothing else set one.
    if (!ok) g_rp_stats.last_failure = g_rp_attempt;
    return ok;
}

//---- statistics and session -------------------------------------------------------------------------
void render_pass_get_stats(RenderPassStats* out)
{
    if (out == nullptr) return;
    *out = g_rp_stats;
    // The dropped-write counters are kept in a separate array, so they are filled in after the
    // structure copy, which would otherwise overwrite them.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
}

void render_stereo_get_stats(RenderStereoStats* out)
{
    if (out) *out = g_rp_stereo;
}

void render_pass_reset_session(void)
{
    psx_mod_set_render_projective(0);
    s_netplay_allowed = 0;
    // Clears the disabled flag and the fault counters together. With the counters left in place,
    // the next fault would switch passes off again at once.
    g_rp_stats = RenderPassStats{};
    g_rp_shared.open_generation = 0;
    s_device_read_fault = 0;
    // Forgets the last rollback, so the first pass of the new session cannot claim that the
    // machine is unchanged.
    s_restored_valid = 0;
    s_restored_plan = s_restored_cycle = s_restored_stores = 0;
    std::memset(g_render_pass_dropped_writes, 0, sizeof(uint64_t) * 6);
    g_rp_attempt = RenderPassAttempt{};
    g_rp_stereo = RenderStereoStats{};
    g_rp_stereo.last_eye = -1;
    g_rp_stereo.last_failed_eye = -1;
    g_rp_shared.pair_busy = 0;
    g_rp_shared.baseline_ready = 0;
    // Makes PSX_STEREO_BASELINE be read again. The verification and watchdog settings are not
    // reread, and the RAM and DMA buffers are kept for the next session.
    s_baseline_enabled = -1;
    s_verify_mismatch_logs = 0;
    s_abort_detail[0] = '\0';
    render_api_reset_session();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(render_pass_now_ms);
    psx_frame_trace_reset();
    gl_renderer_stereo_reset();
    gl_renderer_pass_set_flip_shown(0);
}
