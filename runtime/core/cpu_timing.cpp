// cpu_timing.cpp - the cycle model of guest loads: the access cost table, the
// full (slow) timed loads that the inline fast paths of psx_timing.h fall
// back to, LWC2, the timing switches and the CPU-timing snapshot section.
//
// Design notes
//  (1) A load charges its issue cycle, retires the load still in flight and
//      charges the region's access cost S (+2 when no load was in flight);
//      S becomes the overlap credit the next instructions use up. The
//      scratchpad costs nothing and leaves no credit.
//  (2) The charges here are scaled by the guest cycle scale and folded into
//      the clock at once (psx_advance_cycles): a slow load usually touches an
//      I/O register, which must see the devices stepped to the true cycle.
//  (3) With the model off (PSX_LOAD_DELAY=0) the loads only read: no cycle,
//      no scoreboard change. LWC2 is always timed.
// Sections: switches, cost table, charging, the model, loads, snapshot.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pst_bytes.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_disc_services.h"
#include "psx_insn.h"
#include "psx_lockstep.h"
#include "psx_savestate.h"
#include "psx_timing.h"

//---- switches ------------------------------------------------------------------------------------
int32_t g_psx_load_delay = -1;
uint32_t g_psx_load_gates = 1;   // the model starts undecided
static int32_t s_mmio_wait = -1;    // PSX_MMIO_WAIT: I/O wait states, on unless "0..."
int32_t g_psx_poll_proof = -1;   // PSX_POLL_PROOF: extra cycles per RAM load on the full paths

static int32_t env_on_unless_zero(const char* name)
{
    const char* e = std::getenv(name);
    return (e != nullptr && e[0] == '0') ? 0 : 1;
}

int psx_load_delay_enabled(void)
{
    if (g_psx_load_delay < 0) {
        g_psx_load_delay = env_on_unless_zero("PSX_LOAD_DELAY");
        psx_load_gates_refresh();
    }
    return g_psx_load_delay;
}

void psx_load_gates_refresh(void)
{
    g_psx_load_gates = g_psx_load_delay != 1 || (g_ls_mode | g_ds_recording) != 0;
}

static inline bool mmio_wait_on(void)
{
    if (s_mmio_wait < 0) s_mmio_wait = env_on_unless_zero("PSX_MMIO_WAIT");
    return s_mmio_wait != 0;
}

static inline uint32_t poll_proof(void)
{
    if (g_psx_poll_proof < 0) {
        const char* e = std::getenv("PSX_POLL_PROOF");
        const long v = (e != nullptr && e[0] != '\0') ? std::strtol(e, nullptr, 10) : 0;
        g_psx_poll_proof = v > 0 ? static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v) : 0;
    }
    return static_cast<uint32_t>(g_psx_poll_proof);
}

uint32_t psx_poll_proof_cycles(void) { return poll_proof(); }

void psx_timing_switches_reset(void)
{
    g_psx_load_delay = -1;
    psx_load_gates_refresh();
    s_mmio_wait = -1;
    g_psx_poll_proof = -1;
}

//---- cost table ----------------------------------------------------------------------------------
// Columns: word, halfword, byte, LWC2.
static const uint8_t k_cost_ram[4]   = {5, 5, 5, 4};
static const uint8_t k_cost_spu[4]   = {38, 18, 18, 37};
static const uint8_t k_cost_cdrom[4] = {26, 14, 8, 25};
static const uint8_t k_cost_io[4]    = {3, 3, 3, 2};   // GPU, MDEC, memory control, SIO, IRQ, DMA, timers
static const uint8_t k_cost_other[4] = {2, 2, 2, 1};

static inline bool in(uint32_t p, uint32_t lo, uint32_t end) { return p - lo < end - lo; }

uint32_t psx_access_cost(uint32_t address, uint32_t kind)
{
    const uint32_t k = kind & 3;
    if ((address & 0x1F800000) == 0) return k_cost_ram[k];
    const uint32_t p = address & 0x1FFFFFFF;
    if (in(p, 0x1F800000, 0x1F800400)) return 0;
    if (!in(p, 0x1F801000, 0x1F803000) || !mmio_wait_on()) return k_cost_other[k];
    if (in(p, 0x1F801C00, 0x1F802000)) return k_cost_spu[k];
    if (in(p, 0x1F801800, 0x1F801810)) return k_cost_cdrom[k];
    if (in(p, 0x1F801810, 0x1F801818) || in(p, 0x1F801820, 0x1F801828)) return k_cost_io[k];
    if (in(p, 0x1F801000, 0x1F801024) || in(p, 0x1F801040, 0x1F801060) || in(p, 0x1F801070, 0x1F801078) ||
        in(p, 0x1F801080, 0x1F801140))
        return k_cost_io[k];
    return k_cost_other[k];
}

//---- charging ------------------------------------------------------------------------------------
// Scaled by the guest cycle scale and folded at once, see (2).
static void timing_charge(uint32_t n)
{
    if (g_psx_gcs_recip_q16 != 0x10000) {
        const uint64_t v = static_cast<uint64_t>(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<uint32_t>(v & 0xFFFF);
        const uint64_t c = v >> 16;
        if (c == 0) return;
        n = c > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
    }
    psx_advance_cycles(n);
}

// The extra cycles of PSX_POLL_PROOF on a RAM load.
static void poll_proof_extra(uint32_t address)
{
    const uint32_t n = poll_proof();
    if (n == 0 || g_ls_replay_active || (address & 0x1F800000) != 0) return;
    if (g_psx_gcs_recip_q16 == 0x10000 && !g_event_step_conservative && g_psx_cycle_fast_limit != 0) {
        const uint64_t next = psx_cycle_count + n;
        if (next >= psx_cycle_count && next <= g_psx_cycle_fast_limit) {
            psx_cycle_count = next;
            return;
        }
    }
    timing_charge(n);
}

//---- the model -----------------------------------------------------------------------------------
static inline bool model_on(void)
{
    return (g_psx_load_delay < 0 ? psx_load_delay_enabled() : g_psx_load_delay) != 0;
}

static inline bool is_scratchpad(uint32_t address) { return in(address & 0x1FFFFFFF, 0x1F800000, 0x1F800400); }

// The timed part of a load, see (1).
static void model_load(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask, uint32_t kind)
{
    psx_cyc_issue(ctx);
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1) ctx->ld_slots[__builtin_ctz(m)] = 0;
    psx_cyc_load_retire(ctx, target);
    if (is_scratchpad(address)) {
        ctx->ld_pending_stall = 0;
    } else {
        const uint32_t s = psx_access_cost(address, kind);
        ctx->ld_pending_stall = static_cast<int32_t>(s);
        timing_charge(ctx->ld_last == 32 ? s + 2 : s);
    }
    ctx->ld_pending = static_cast<uint8_t>(target);
}

//---- loads ---------------------------------------------------------------------------------------
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (model_on()) {
        model_load(ctx, address, target, mask, PSX_ACC_WORD);
        poll_proof_extra(address);
    }
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (model_on()) {
        model_load(ctx, address, target, mask, PSX_ACC_HALF);
        poll_proof_extra(address);
    }
    return psx_read_half(address);
}

// RAM may be read directly when nothing watches or records guest reads.
static inline bool direct_ram_ok(uint32_t address)
{
    return g_ls_mode == 0 && g_ls_replay_active == 0 && g_ds_recording == 0 && g_dma_exec_depth == 0 &&
           g_ram_read_watch_active == 0 && (address & 0x1F800000) == 0 && address <= 0xBFFFFFFF;
}

uint32_t psx_cyc_load_byte_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (model_on()) {
        model_load(ctx, address, target, mask, PSX_ACC_BYTE);
        poll_proof_extra(address);
    }
    if (direct_ram_ok(address)) return g_psx_ram[address & g_psx_ram_mask];
    return psx_read_byte(address);
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    if (!model_on()) return;
    model_load(ctx, address, target, mask, PSX_ACC_WORD);
    poll_proof_extra(address);
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address)
{
    ctx->ld_slots[ctx->ld_cur] = 0;
    ctx->ld_cur = 0;
    if (is_scratchpad(address)) {
        ctx->ld_pending_stall = 0;
    } else {
        const uint32_t s = psx_access_cost(address, PSX_ACC_LWC2);
        ctx->ld_pending_stall = static_cast<int32_t>(s);
        timing_charge(ctx->ld_last == 32 ? s + 2 : s);
    }
    ctx->ld_pending = 32;
    poll_proof_extra(address);
    const uint32_t masked = address & g_psx_ram_mask;
    if (direct_ram_ok(address) && masked <= g_psx_ram_mask - 3) {
        uint32_t v;
        std::memcpy(&v, g_psx_ram + masked, 4);
        return v;
    }
    return psx_read_word(address);
}

//---- snapshot ------------------------------------------------------------------------------------
static uint32_t distance(uint64_t ready, uint64_t now)
{
    if (ready <= now) return 0;
    const uint64_t d = ready - now;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

int psx_cpu_timing_snapshot_write(const CPUState* ctx, uint8_t* dst)
{
    const uint64_t now = psx_get_cycle_count();
    PstWriter w = pst_writer(dst, PSX_CPU_TIMING_SNAPSHOT_BYTES);
    int ok = pst_w_u32(&w, distance(ctx->gte_ready_cycle, now)) & pst_w_u32(&w, distance(ctx->muldiv_ready_cycle, now)) &
             pst_w_bytes(&w, ctx->ld_slots, sizeof ctx->ld_slots) & pst_w_u8(&w, ctx->ld_cur) &
             pst_w_u8(&w, ctx->ld_last) & pst_w_u8(&w, ctx->ld_pending) &
             pst_w_u32(&w, static_cast<uint32_t>(ctx->ld_pending_stall));
    return ok && w.count == PSX_CPU_TIMING_SNAPSHOT_BYTES;
}

// The longest waits the timing model itself produces, from its own tables: a
// saved distance or stall beyond them was never written by this model, and
// applying one would stall the guest inside a single instruction for as long.
static uint32_t longest_muldiv_cycles(void)
{
    uint32_t m = PSX_DIV_LATENCY;
    for (uint8_t v : PSX_MULT_TAB24) m = v > m ? v : m;
    return m;
}

static uint32_t longest_gte_cycles(void)
{
    uint32_t m = 0;
    for (uint8_t v : PSX_GTE_LAT_M1) m = v > m ? v : m;
    return m;
}

// A stall is an access cost left as credit (loads) or the rest of a GTE
// command's wait (MFC2/CFC2); scoreboard slots only ever hold such credit.
static uint32_t longest_stall_cycles(void)
{
    uint32_t m = longest_gte_cycles();
    for (const uint8_t* t : {k_cost_ram, k_cost_spu, k_cost_cdrom, k_cost_io, k_cost_other})
        for (int k = 0; k < 4; k++) m = t[k] > m ? t[k] : m;
    return m;
}

namespace {
struct CpuTimingStage {
    uint32_t gte, muldiv, stall;
    uint8_t  slots[33], cur, last, pending;
};
}  // namespace

// Fills err with one sentence; always 0, for "return refuse(...)".
static int refuse(char* err, size_t err_cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static int refuse(char* err, size_t err_cap, const char* fmt, ...)
{
    if (err != nullptr && err_cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(err, err_cap, fmt, ap);
        va_end(ap);
    }
    return 0;
}

static int timing_parse(const uint8_t* src, uint32_t size, CpuTimingStage* s, char* err, size_t err_cap)
{
    if (src == nullptr || size != PSX_CPU_TIMING_SNAPSHOT_BYTES)
        return refuse(err, err_cap, "length %u, want %u", size, PSX_CPU_TIMING_SNAPSHOT_BYTES);
    PstReader r = pst_reader(src, size);
    pst_r_u32(&r, &s->gte);
    pst_r_u32(&r, &s->muldiv);
    pst_r_bytes(&r, s->slots, sizeof s->slots);
    pst_r_u8(&r, &s->cur);
    pst_r_u8(&r, &s->last);
    pst_r_u8(&r, &s->pending);
    pst_r_u32(&r, &s->stall);
    // Indices outside the scoreboard would make the next step write out of bounds.
    if (s->cur > 32 || s->last > 32 || s->pending > 32)
        return refuse(err, err_cap, "scoreboard cursor %u, last %u, pending %u: want 0..32", s->cur, s->last,
                      s->pending);
    const uint32_t muldiv_max = longest_muldiv_cycles(), gte_max = longest_gte_cycles();
    const uint32_t stall_max = longest_stall_cycles();
    if (s->muldiv > muldiv_max)
        return refuse(err, err_cap, "cycles until HI/LO are ready %u, want at most %u", s->muldiv, muldiv_max);
    if (s->gte > gte_max)
        return refuse(err, err_cap, "cycles until the GTE is ready %u, want at most %u", s->gte, gte_max);
    if (s->stall > stall_max)
        return refuse(err, err_cap, "load-delay stall %d, want 0..%u", static_cast<int32_t>(s->stall), stall_max);
    for (uint32_t i = 0; i < 33; i++)
        if (s->slots[i] > stall_max)
            return refuse(err, err_cap, "scoreboard slot %u holds %u cycles, want at most %u", i, s->slots[i],
                          stall_max);
    return 1;
}

int psx_cpu_timing_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap)
{
    CpuTimingStage s;
    return timing_parse(src, size, &s, err, err_cap);
}

int psx_cpu_timing_snapshot_read(CPUState* ctx, const uint8_t* src, uint32_t size)
{
    CpuTimingStage s;
    if (ctx == nullptr || !timing_parse(src, size, &s, nullptr, 0)) return 0;
    const uint64_t now = psx_get_cycle_count();
    ctx->gte_ready_cycle = now + s.gte;
    ctx->muldiv_ready_cycle = now + s.muldiv;
    std::memcpy(ctx->ld_slots, s.slots, sizeof s.slots);
    ctx->ld_cur = s.cur;
    ctx->ld_last = s.last;
    ctx->ld_pending = s.pending;
    ctx->ld_pending_stall = static_cast<int32_t>(s.stall);
    g_boot_state_cpu_timing_restored = 1;
    return 1;
}
