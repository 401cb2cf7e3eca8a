// bios_hle.cpp - BIOS call emulation: the dispatch loop's hook, the B0 event
// functions performed on the kernel's event blocks, the one-time boot skip of
// the BIOS shell, and the coalescing ring of kernel calls.
//
// Design notes
//  (1) Kernel variables and event blocks are read and written through the
//      CPU context's handler slots (kernel variables through KSEG1), exactly
//      as the BIOS code would see them; nothing here indexes RAM directly.
//  (2) Event emulation needs the image's DeliverEvent return address: an
//      event callback is a nested dispatch level that ends when the callback
//      returns there. Without it the B0 calls stay with the BIOS code.
//  (3) Every performed call charges a fixed cost through the cycle charge, so
//      the guest cycle scale applies (a scaled cost may round to nothing; the
//      fraction carries over).
//  (4) The ring coalesces: a call equal to one of the newest 8 records only
//      counts a repeat there.
// Sections: state, call records, event functions, the hook, configuration.
#include "psx_bios_hle.h"

#include <cstring>

#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_fntrace.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
int (*g_psx_bios_hle_hook)(CPUState*, uint32_t);

static uint32_t s_call_hle_on;
static uint32_t s_boot_skip_on;
static uint32_t s_shell_skipped;

static PsxHleRecord s_ring[PSX_HLE_RING];
static uint64_t s_ring_seq;

static constexpr uint32_t EVCB_BYTES = 28;
static constexpr uint32_t EVCB_MAX = 4096;
static constexpr uint32_t EV_CLASS = 0, EV_STATUS = 4, EV_SPEC = 8, EV_MODE = 12, EV_HANDLER = 16;
static constexpr uint32_t EV_FREE = 0, EV_DISABLED = 0x1000, EV_ENABLED = 0x2000, EV_READY = 0x4000;
static constexpr uint32_t EV_MODE_CALL = 0x1000, EV_MODE_READY = 0x2000;
static constexpr uint32_t EV_DESC = 0xF1000000;
static constexpr uint32_t REG_T1 = 9;

//---- call records --------------------------------------------------------------------------------
static uint32_t record_tcb(CPUState* ctx)
{
    const uint32_t pcb = ctx->read32(0xA0000108);
    if (pcb == 0 || (pcb & 0x1FFFFFFF) >= g_psx_ram_size) return 0;
    return ctx->read32(0xA0000000u | (pcb & 0x1FFFFFFF));
}

void hle_record(uint32_t kind, uint32_t function, CPUState* ctx, uint32_t result, uint8_t handling)
{
    const uint32_t* g = ctx->gpr;
    const uint32_t tcb = record_tcb(ctx);
    const uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t newest = s_ring_seq < 8 ? s_ring_seq : 8;
    for (uint64_t i = 1; i <= newest; i++) {   // see (4)
        PsxHleRecord& r = s_ring[(s_ring_seq - i) & (PSX_HLE_RING - 1)];
        if (r.kind == kind && r.function == function && r.handling == handling && r.a0 == g[4] && r.a1 == g[5] &&
            r.a2 == g[6] && r.a3 == g[7] && r.ra == g[PSX_REG_RA] && r.result == result && r.tcb == tcb &&
            r.in_exception == in_exc) {
            ++r.repeat;
            r.last_cycle = now;
            return;
        }
    }
    PsxHleRecord& r = s_ring[s_ring_seq & (PSX_HLE_RING - 1)];
    r.seq = s_ring_seq;
    r.first_cycle = r.last_cycle = now;
    r.kind = kind;
    r.function = function;
    r.a0 = g[4];
    r.a1 = g[5];
    r.a2 = g[6];
    r.a3 = g[7];
    r.ra = g[PSX_REG_RA];
    r.result = result;
    r.repeat = 1;
    r.tcb = tcb;
    r.handling = handling;
    r.in_exception = in_exc;
    ++s_ring_seq;
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRecord* psx_hle_ring_entry(uint64_t seq)
{
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING) return nullptr;
    return &s_ring[seq & (PSX_HLE_RING - 1)];
}

//---- event functions -----------------------------------------------------------------------------
static inline uint32_t block(uint32_t table, uint32_t index) { return table + index * EVCB_BYTES; }

void hle_set_event_status(CPUState* ctx, uint32_t table, uint32_t status)
{
    const uint32_t b = block(table, ctx->gpr[4] & 0xFFFF);
    if (ctx->read32(b + EV_STATUS) != EV_FREE) ctx->write32(b + EV_STATUS, status);   // never revives a closed block
}

// DeliverEvent (class, spec): enabled blocks of that class and spec become
// ready or have their handler called, see (2).
static uint32_t deliver_event(CPUState* ctx, uint32_t table, uint32_t n)
{
    const uint32_t cls = ctx->gpr[4], spec = ctx->gpr[5];
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t b = block(table, i);
        if (ctx->read32(b + EV_STATUS) != EV_ENABLED || ctx->read32(b + EV_CLASS) != cls ||
            ctx->read32(b + EV_SPEC) != spec)
            continue;
        const uint32_t mode = ctx->read32(b + EV_MODE);
        if (mode == EV_MODE_READY) {
            ctx->write32(b + EV_STATUS, EV_READY);
        } else if (mode == EV_MODE_CALL) {
            const uint32_t handler = ctx->read32(b + EV_HANDLER);
            if (handler == 0) continue;
            const uint32_t ret = psx_bios_image.deliver_event_ret;
            const uint32_t saved_ra = ctx->gpr[PSX_REG_RA], saved_phase = g_exec_phase;
            ctx->gpr[PSX_REG_RA] = ret;
            g_exec_phase = 3;
            psx_dispatch_call(ctx, handler, ret);
            g_exec_phase = saved_phase;
            ctx->gpr[PSX_REG_RA] = saved_ra;
        }
    }
    return 36 + 12 * n;
}

// Performs B0:F on the event table; false leaves the call to the BIOS code.
static bool perform_b0(CPUState* ctx, uint32_t f, uint32_t table, uint32_t n)
{
    uint32_t& v0 = ctx->gpr[PSX_REG_V0];
    const uint32_t index = ctx->gpr[4] & 0xFFFF;
    uint32_t cost = 0;
    switch (f) {
    case 0x07:   // DeliverEvent
        cost = deliver_event(ctx, table, n);
        v0 = 0;
        break;
    case 0x08: {   // OpenEvent (class, spec, mode, handler)
        uint32_t i = 0;
        while (i < n && ctx->read32(block(table, i) + EV_STATUS) != EV_FREE) ++i;
        if (i == n) {
            v0 = 0xFFFFFFFF;
            cost = 40 + 6 * n;
            break;
        }
        const uint32_t b = block(table, i);
        ctx->write32(b + EV_CLASS, ctx->gpr[4]);
        ctx->write32(b + EV_SPEC, ctx->gpr[5]);
        ctx->write32(b + EV_MODE, ctx->gpr[6]);
        ctx->write32(b + EV_HANDLER, ctx->gpr[7]);
        ctx->write32(b + EV_STATUS, EV_DISABLED);
        v0 = EV_DESC | i;
        cost = 46 + 6 * i;
        break;
    }
    case 0x09:   // CloseEvent
        ctx->write32(block(table, index) + EV_STATUS, EV_FREE);
        v0 = 1;
        cost = 36;
        break;
    case 0x0B: {   // TestEvent: a ready event is taken (enabled again)
        const uint32_t b = block(table, index);
        if (ctx->read32(b + EV_STATUS) == EV_READY) {
            ctx->write32(b + EV_STATUS, EV_ENABLED);
            v0 = 1;
        } else {
            v0 = 0;
        }
        cost = 40;
        break;
    }
    case 0x0C:   // EnableEvent
        hle_set_event_status(ctx, table, EV_ENABLED);
        v0 = 1;
        cost = 40;
        break;
    case 0x0D:   // DisableEvent
        hle_set_event_status(ctx, table, EV_DISABLED);
        v0 = 1;
        cost = 40;
        break;
    default:
        return false;
    }
    psx_cyc_charge(cost);   // see (3)
    return true;
}

//---- the hook ------------------------------------------------------------------------------------
int bios_hle_dispatch(CPUState* ctx, uint32_t p)
{
    const uint32_t t1 = ctx->gpr[REG_T1];
    if (p == 0xA0 || p == 0xC0) {
        hle_record(p, t1, ctx, 0, PSX_HLE_RECORDED);
        return 0;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    if (shell != 0 && p == shell) {
        if (!s_boot_skip_on || s_shell_skipped || fntrace_is_game_started()) return 0;
        s_shell_skipped = 1;
        ctx->gpr[PSX_REG_V0] = 0;
        hle_record(shell, 0, ctx, 0, PSX_HLE_BOOT_SKIP);
        return 1;
    }
    if (p != 0xB0) return 0;
    if (!s_call_hle_on) {
        hle_record(0xB0, t1, ctx, 0, PSX_HLE_RECORDED);
        return 0;
    }
    const uint32_t table = ctx->read32(0xA0000120);
    const uint32_t n = ctx->read32(0xA0000124) / EVCB_BYTES;
    if (table == 0 || n < 1 || n > EVCB_MAX || !perform_b0(ctx, t1, table, n)) {
        hle_record(0xB0, t1, ctx, 0, PSX_HLE_RECORDED);
        return 0;
    }
    hle_record(0xB0, t1, ctx, ctx->gpr[PSX_REG_V0], PSX_HLE_EMULATED);
    return 1;
}

//---- configuration -------------------------------------------------------------------------------
void psx_bios_hle_configure(uint32_t event_hle, uint32_t boot_skip)
{
    const bool has_shell = psx_bios_image.shell_entry_phys != 0;
    if (event_hle && psx_bios_image.deliver_event_ret != 0) {
        s_call_hle_on = 1;
        s_boot_skip_on = boot_skip && has_shell;
        g_psx_bios_hle_hook = bios_hle_dispatch;
    } else {
        s_call_hle_on = 0;
        s_boot_skip_on = boot_skip && has_shell;
        g_psx_bios_hle_hook = s_boot_skip_on ? bios_hle_dispatch : nullptr;
    }
    s_shell_skipped = 0;
}

uint32_t psx_bios_hle_enabled(void) { return s_call_hle_on; }
uint32_t psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
uint32_t psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }
// The low-level name says what runs the BIOS's code: its translation, or the
// interpreter when the active backend carries none.
const char* psx_bios_hle_backend_name(void)
{
    if (s_call_hle_on) return "HLE (LLE fallback)";
    const bool translated = psx_bios_active != &psx_interp_bios_backend && psx_bios_active != nullptr &&
                            psx_bios_active->dispatch_table != nullptr && psx_bios_active->dispatch_table->count != 0 &&
                            !dirty_ram_forced_interp();
    return translated ? "LLE (recompiled BIOS)" : "LLE (interpreted BIOS)";
}

void psx_bios_hle_reset(void)
{
    psx_bios_hle_configure(0, 0);
    std::memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = 0;
}
