// psx_generated.h - what code translated ahead of time by psx-recomp calls
// besides the per-instruction helpers of psx_insn.h: the interrupt check at a
// transfer's destination, the software-interrupt test after MTC0 and the
// count of translated instructions run. (PSX_FORCE_INTERP=1, read by the
// code guards, refuses every translation, so the same binary then runs on
// the interpreter alone.)
//
// Translated code checks for interrupts exactly where the interpreter's
// pumps do (at the destination of every branch, jump and trap, taken or not),
// never on sequential flow, so a run with and without translations takes
// every interrupt at the same instruction and cycle. Emulation thread only.
#pragma once
#include <stdint.h>

#include <string.h>

#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_disc_services.h"
#include "psx_dispatch.h"
#include "psx_insn.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

// The helpers translated code runs at almost every instruction are inlined
// at every site; a translation built only to compare states with the
// interpreter (PSX_GEN_LIGHT, psx_add_generated_game's LIGHT) leaves that to
// the compiler, which keeps its compile time down and changes no result.
#ifdef PSX_GEN_LIGHT
#define PSX_GEN_HOT static inline
#else
#define PSX_GEN_HOT static inline __attribute__((always_inline))
#endif

extern uint64_t g_psx_generated_insns;   // instructions run by translated code (the interpreter counts its own)

// The check after a transfer to d when the quick test declined: 1 when
// control must leave for ctx->pc (an interrupt moved it, or a call bail is
// pending), else 0 with ctx->pc = 0.
int psx_gen_check_full(CPUState* ctx, uint32_t d);
// The check after a transfer to d when the inline quick pass declined: the
// pump's quick check, else psx_gen_check_full; the same outcome.
int psx_gen_check_rest(CPUState* ctx, uint32_t d);

// The check point's gates, owned by the save-state poll and the exception
// code (C++ modules): declared here with their own linkage so that C and C++
// translation units reach the same objects.
#ifdef __cplusplus
#define PSX_GEN_CXX_OBJECT extern "C++"
#else
#define PSX_GEN_CXX_OBJECT extern
#endif
PSX_GEN_CXX_OBJECT uint32_t g_psx_savestate_pending;
PSX_GEN_CXX_OBJECT uint32_t g_psx_state_poll_due;
PSX_GEN_CXX_OBJECT uint32_t g_irq_defer_switch_pending;
PSX_GEN_CXX_OBJECT uint32_t in_exception;
// The store path's gate that lives in a C++ module: the status register the
// cache-isolation test reads.
PSX_GEN_CXX_OBJECT const uint32_t* g_memory_sr_ptr;

// The commonest pass of the pump's quick check, inline: a check at a new
// cycle with nothing pending at the controller, no software interrupt
// requested (Cause's two software bits clear, whatever SR enables), the
// polls not due, nothing queued for the check point (the pending interrupt
// and the rare gates, read as one word: g_psx_irq_gen_gates) and the open
// batch below the service deadline counts itself as
// psx_check_interrupts_quick counts it, and is done (1). Anything else (0) leaves the check to the pump, which
// then decides exactly as before: every case taken here is one the pump
// would take the same way.
static inline __attribute__((always_inline)) int psx_gen_quick_pass(const CPUState* ctx)
{
    PsxIrqQuickPath* const q = &g_psx_irq_quick_path;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    const uint32_t passes = q->fast_maintenance + 1;   // the polls are due when this pass leaves the low bits all ones
    if ((g_psx_irq_gen_gates | (ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) != 0 ||
        now >= psx_next_service_cycle || now == q->last_check_cycle || (passes & PSX_IRQ_POLL_EVERY_MASK) == 0)
        return 0;
    ++q->fast_none;
    ++q->entries;
    q->fast_maintenance = passes;   // (g_ls_suppress_record is 0: one of the gates)
    return 1;
}

// The interrupt check at the destination d of a transfer, as the
// interpreter's pump makes it: 1 when control must leave for ctx->pc, else 0
// with ctx->pc = 0 (the code goes on at d).
// The quick pass is inline at every transfer, the rest (the pump's own quick
// check, then the full one) out of line: psx_gen_check_rest.
PSX_GEN_HOT int psx_gen_check(CPUState* ctx, uint32_t d)
{
    if (psx_gen_quick_pass(ctx)) {
        ctx->pc = 0;
        return 0;
    }
    return psx_gen_check_rest(ctx, d);
}

// The check at the destination d of a transfer that stays in the function:
// 0 when the inline quick pass took it (ctx->pc = 0; the gates it read
// were all clear, precise slicing included, so d's block skips its slice
// offer), 1 when control must leave for ctx->pc, 2 to go on at d's block
// from its top (ctx->pc = 0).
PSX_GEN_HOT int psx_gen_check_stay(CPUState* ctx, uint32_t d)
{
    if (psx_gen_quick_pass(ctx)) {
        ctx->pc = 0;
        return 0;
    }
    return psx_gen_check_rest(ctx, d) ? 1 : 2;
}

// A transfer whose destination is in ctx->pc (a register jump, a trap's
// vector, a syscall's continuation): the check there, leaving the
// continuation in ctx->pc. A zero destination or a pending call bail leaves
// without a check, as the interpreter does.
static inline void psx_gen_transfer(CPUState* ctx)
{
    const uint32_t t = ctx->pc;
    if (g_psx_call_bail || t == 0) return;
    if (!psx_gen_check(ctx, t)) ctx->pc = t;
}

// A loop that only waits (a branch or jump to itself with a NOP in its
// delay slot, at pc) has run one iteration and its transfer's check passed:
// the iterations that would each take the same course with nothing but the
// clock moving (two cycles and two instructions each) are taken at once, up
// to the next device event and the pump's polls, as the interpreter skips
// them; the iteration that reaches them is run as the loop runs it, and so
// on while its check lets the loop go on. 1 when control must leave for
// ctx->pc (a check said so), else 0 with ctx->pc = 0 (the code goes on at
// pc): at once when any rule could decide otherwise.
int psx_gen_wait_self(CPUState* ctx, uint32_t pc);

// A loop [head, end) that may only wait (registers, loads and branches that
// do not link, as psx-recomp found it) has branched back to head and the
// check there passed: when this iteration repeated the one before it (the
// same instruction count, and the registers in watched as they were: those
// the loop writes but the ones it steps; one iteration changes no other),
// the loop is handed to the interpreter, which
// takes the iterations a wait would repeat at once, up to the next device
// event, as it does for code it runs itself. 1 when the interpreter ran
// the loop (leave for ctx->pc, the continuation, its check made), else 0
// with ctx->pc = 0 (the code goes on at head).
int psx_gen_wait_loop(CPUState* ctx, uint32_t head, uint32_t end, uint32_t watched);

// After an MTC0 to SR or Cause at the instruction before next: a software
// interrupt now pending and enabled is taken before next runs. 1 when control
// must leave for ctx->pc, else 0 with ctx->pc = 0.
int psx_gen_soft_irq_after_mtc0(CPUState* ctx, uint32_t next);

// A run of register-only instructions (ALU, shifts, immediates, LUI,
// MTHI/MTLO: nothing that touches memory, the multiply/divide unit, COP0 or
// the GTE, and nothing the scoreboard steps read or write) may take its
// scoreboard steps at once. With no load in flight, a psx_cyc_step spends
// the cursor slot's credit or charges one cycle, clears the slots of the
// registers it names and leaves the cursor where it is (its pending part
// only rewrites the idle slot 32 and ld_last). So n such steps spend the
// credit until the first one that names the cursor's register (which ends
// it), charge every issue the credit did not serve, and clear the union of
// their registers. (A load in flight is retired by one real psx_cyc_step
// first.) Valid when the run's k charges keep the count and the batch below
// the service deadline: then no device is stepped inside the run, and
// charging one by one would differ only in where the batch is folded into
// the count, which changes neither the count (the two are always read as a
// sum) nor the instruction at which the next charge reaches the deadline.
//
// The open batch's limit answers first: below it, each of the k charges one
// by one would be a plain add of psx_gen_charge, so folding them is exactly
// charging them. The deadline itself decides only while no batch is open.
// (The sum is taken in 64 bits: below the limit it cannot have wrapped.)
PSX_GEN_HOT int psx_gen_run_fusable(uint32_t k)
{
    const uint64_t f = (uint64_t)g_psx_cyc_batch + k;
    return f < g_psx_cyc_gen_limit || (g_psx_cyc_plain && f <= 0xFFFFFFFFu && psx_cycle_count + f < psx_next_service_cycle);
}

// n steps of a fusable run with no load in flight: first[r] is the 1-based
// index of the first of them that names register r (0: none does). The
// caller clears the slots of the registers the n steps name.
static inline __attribute__((always_inline)) void psx_gen_run_fold(CPUState* ctx, const uint8_t* first, uint32_t n)
{
    const uint32_t cur = ctx->ld_cur;
    const uint32_t credit = ctx->ld_slots[cur];
    if (credit == 0) {   // the usual case: every issue charged, the cursor slot left empty
        ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
        ctx->ld_last = 32;
        g_psx_cyc_batch += n;
        return;
    }
    const uint32_t m = first[cur];
    const uint32_t reach = m != 0 ? m : n;                 // issues the credit may serve
    const uint32_t used = credit < reach ? credit : reach;
    ctx->ld_slots[cur] = (uint8_t)(m != 0 ? 0 : credit - used);
    ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_last = 32;
    g_psx_cyc_batch += n - used;
}

// One byte of the scoreboard read on its own. A test of two of its bytes
// (the cursor and the load in flight) is otherwise folded by the compiler
// into one wider load, which cannot take the bytes the step just stored from
// the store buffer and waits for them to reach the cache: in a short loop
// that wait was a quarter of its time.
PSX_GEN_HOT uint32_t psx_gen_ld_byte(const uint8_t* p) { return *(const volatile uint8_t*)p; }

// psx_cyc_step out of line: the steps of the slow form of a run, which
// runs only when its steps cannot be folded (near a device event, off the
// plain clock), so the code of an inline step is not spent there.
void psx_gen_step(CPUState* ctx, uint32_t mask);

//---- inline RAM loads ----------------------------------------------------------------------------
// psx_cyc_charge for translated code: one word, the open batch's limit while
// the clock is plain (g_psx_cyc_gen_limit), stands for the six globals the
// inline charge reads, and only an add below it is made inline; everything
// else (a deferring nesting level included) is psx_cyc_charge_slow's, which
// decides as psx_cyc_charge does. (The sum is taken in 64 bits: one compare
// says both "no 32-bit wrap" and "below the limit".)
static inline __attribute__((always_inline)) int psx_gen_charge_inline_ok(uint32_t b, uint32_t n)
{
    return (uint64_t)b + n < g_psx_cyc_gen_limit;
}

static inline __attribute__((always_inline)) void psx_gen_charge(uint32_t n)
{
    const uint32_t b = g_psx_cyc_batch;
    if (psx_gen_charge_inline_ok(b, n)) g_psx_cyc_batch = b + n;
    else psx_cyc_charge_slow(n);
}

// psx_cyc_step for translated code: the same steps, the issue charged
// through psx_gen_charge.
static inline __attribute__((always_inline)) void psx_gen_cyc_step(CPUState* ctx, uint32_t mask)
{
    uint8_t* const slot = &ctx->ld_slots[ctx->ld_cur];
    if (*slot > 0) --*slot;
    else psx_gen_charge(1);
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
    const uint8_t pending = ctx->ld_pending;
    if (pending == 32) {   // nothing in flight: the cursor and the pending register stay
        ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
        ctx->ld_last = 32;
        return;
    }
    ctx->ld_slots[pending] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_cur = (uint8_t)(ctx->ld_cur | (pending & 31));
    ctx->ld_last = pending;
    ctx->ld_pending = 32;
}

// A word or halfword load from RAM with the load-delay model on is
// psx_cyc_load_word's plain RAM case: the model's steps in their order with
// the registers as constants (mask: 1 << the base register) and its charges
// through psx_gen_charge; anything else takes the helper's own path.
static inline __attribute__((always_inline)) int psx_gen_load_inline_ok(uint32_t a)
{
    return (g_psx_load_gates | (a & 0x1F800000u)) == 0;
}

// The model's two charges (the issue's, unless the cursor slot's credit
// serves it, and the access's) are made as one add when both fit below the
// open batch's limit: each would then be a plain add and nothing between
// them reads the clock. Otherwise they are made one by one in their places
// (psx_gen_ram_load_model_split).
void psx_gen_ram_load_model_split(CPUState* ctx, uint32_t target, uint32_t mask);

static inline __attribute__((always_inline)) void psx_gen_ram_load_model(CPUState* ctx, uint32_t target, uint32_t mask)
{
    uint8_t* const slot = &ctx->ld_slots[ctx->ld_cur];
    const uint32_t b = g_psx_cyc_batch, credit = *slot;
    if (ctx->ld_pending == 32) {
        // Nothing in flight, the usual case (the load's own step retired
        // it): the idle slot takes the credit and the cursor slot is
        // cleared, whatever the issue left in it.
        const uint32_t n = (credit == 0) + 7u;
        if (psx_gen_charge_inline_ok(b, n)) {
            for (uint32_t m = mask; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
            ctx->ld_slots[32] = (uint8_t)ctx->ld_pending_stall;
            ctx->ld_last = 32;
            ctx->ld_slots[ctx->ld_cur] = 0;
            ctx->ld_cur = 0;
            g_psx_cyc_batch = b + n;
            ctx->ld_pending_stall = 5;
            ctx->ld_pending = (uint8_t)target;
            return;
        }
    } else {
        const uint32_t n = (credit == 0) + 5u;
        if (psx_gen_charge_inline_ok(b, n)) {
            if (credit > 0) *slot = (uint8_t)(credit - 1);
            for (uint32_t m = mask; m != 0; m &= m - 1) ctx->ld_slots[PSX_CTZ32(m)] = 0;
            psx_cyc_load_retire(ctx, target);
            g_psx_cyc_batch = b + n;
            ctx->ld_pending_stall = 5;
            ctx->ld_pending = (uint8_t)target;
            return;
        }
    }
    psx_gen_ram_load_model_split(ctx, target, mask);
}

// LW, LH and LHU of translated code (a aligned): as psx_insn_lw/lh/lhu.
PSX_GEN_HOT uint32_t psx_gen_lw(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    if (!psx_gen_load_inline_ok(a)) return psx_insn_lw(ctx, a, rt, mask);
    psx_gen_ram_load_model(ctx, rt, mask);
    uint32_t v;
    memcpy(&v, g_psx_ram + (a & g_psx_ram_mask & 0x1FFFFFFFu), 4);
    return v;
}
PSX_GEN_HOT uint32_t psx_gen_lhu(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    if (!psx_gen_load_inline_ok(a)) return psx_insn_lhu(ctx, a, rt, mask);
    psx_gen_ram_load_model(ctx, rt, mask);
    uint16_t v;
    memcpy(&v, g_psx_ram + (a & g_psx_ram_mask & 0x1FFFFFFFu), 2);
    return v;
}
static inline uint32_t psx_gen_lh(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return (uint32_t)(int32_t)(int16_t)psx_gen_lhu(ctx, a, rt, mask);
}

//---- inline RAM stores ---------------------------------------------------------------------------
// Most stores translated code makes go to RAM above the kernel area while
// nothing watches, records, replays, redirects or isolates. Those the store
// path would make with nothing but its count and the bytes are made here,
// inline: the same gates as the store path's plain RAM case (the watchers'
// and the rarely set ones through their one published word, the store
// function and the cache-isolation bit as they are), and
// every store that could do more (the kernel area with its dirty bit, the
// diagnostic word 0x79D44, the card-event guard's store, the text image,
// a word the interpreter executed, an overlay-watched page, anything outside
// RAM) is left to ctx's store function, which then decides as before.
// width is 1, 2 or 4 and a is aligned to it; pc is the store's own address.
// psx_gen_store_plain tests (no effect), psx_gen_store_bytes makes it.
PSX_GEN_HOT int psx_gen_store_plain(const CPUState* ctx, uint32_t a, uint32_t v, uint32_t width, uint32_t pc)
{
    const PsxWriteFn own = width == 4 ? ctx->write32 : width == 2 ? ctx->write16 : ctx->write8;
    const PsxWriteFn plain = width == 4 ? psx_write_word : width == 2 ? psx_write_half : psx_write_byte;
    if ((a & 0x1F800000u) != 0 || a > 0xBFFFFFFFu) return 0;
    if (g_psx_store_watch_armed != 0 || own != plain || (*g_memory_sr_ptr & 0x10000u) != 0)
        return 0;   // (the watchers' word holds the store path's other gates too)
    // r is cut by the RAM size's own mask, so its page lies inside RAM.
    const uint32_t r = a & 0x1FFFFFFFu & g_psx_ram_mask;
    if (r == 0x79D44u) return 0;
    if (width == 4 && v == 0x2000u && pc == 0x1CE4u) return 0;
    // The page gate stands for the kernel area, the text image, the
    // executed-page and overlay-watch bits (all rarely set above the
    // kernel): an overlay page, the text image, the kernel, or an executed
    // word of an executed page takes the store function.
    const uint32_t slow = g_psx_store_page_slow[r >> 12];
    if (slow != 0 &&
        (slow != PSX_STORE_PAGE_EXEC || ((g_dirty_ram_exec_pc_bitmap[r >> 7] >> ((r >> 2) & 31)) & 1) != 0))
        return 0;
    return 1;
}

// Such a store made: its count and its bytes.
PSX_GEN_HOT void psx_gen_store_bytes(uint32_t a, uint32_t v, uint32_t width)
{
    const uint32_t r = a & 0x1FFFFFFFu & g_psx_ram_mask;
    ++g_guest_store_count;
    if (width == 4) memcpy(g_psx_ram + r, &v, 4);   // guest memory is little-endian, as the host
    else if (width == 2) { const uint16_t h = (uint16_t)v; memcpy(g_psx_ram + r, &h, 2); }
    else g_psx_ram[r] = (uint8_t)v;
}

PSX_GEN_HOT int psx_gen_store_inline(const CPUState* ctx, uint32_t a, uint32_t v, uint32_t width, uint32_t pc)
{
    if (!psx_gen_store_plain(ctx, a, v, width, pc)) return 0;
    psx_gen_store_bytes(a, v, width);
    return 1;
}

// A store that opens a register-only run (psx-recomp folds the run's steps
// before its bodies only when the store is plain, so it cannot reach the
// clock): the store at pc of the low width bytes of v to a, tested before
// the steps (a aligned and plain) and made as the run's first body.
PSX_GEN_HOT int psx_gen_store_plain_at(const CPUState* ctx, uint32_t a, uint32_t v, uint32_t width, uint32_t pc)
{
    const uint32_t m = width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    return (a & (width - 1)) == 0 && psx_gen_store_plain(ctx, a, v & m, width, pc);
}
PSX_GEN_HOT void psx_gen_store_made(uint32_t a, uint32_t v, uint32_t width, uint32_t pc)
{
    const uint32_t m = width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    g_debug_last_store_pc = pc;
    psx_gen_store_bytes(a, v & m, width);
}

// SB, SH and SW of translated code: the inline store, else ctx's store
// function, as psx_insn_sb/sh/sw.
PSX_GEN_HOT void psx_gen_sb(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    if (!psx_gen_store_inline(ctx, a, v & 0xFFu, 1, pc)) ctx->write8(a, v & 0xFFu);
}
PSX_GEN_HOT void psx_gen_sh(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    if (!psx_gen_store_inline(ctx, a, v & 0xFFFFu, 2, pc)) ctx->write16(a, v & 0xFFFFu);
}
PSX_GEN_HOT void psx_gen_sw(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    if (!psx_gen_store_inline(ctx, a, v, 4, pc)) ctx->write32(a, v);
}

PSX_EXTERN_C_END
