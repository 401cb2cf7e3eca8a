// psx_hosted.h - the hosted instruction form: the per-instruction helpers of
// psx_insn.h, psx_timing.h and psx_cycles.h compiled for native code that is
// built outside the program (overlay shards, BIOS modules) and links against
// no runtime symbol.
//
// Linked code (the translation the program carries) calls the runtime and
// reads its globals directly. Hosted code reaches the runtime only through
// the OverlayRuntimeCallbacks table its library is handed at start
// (psx_shard_abi.h) and through the memory handler slots of CPUState. The
// instruction semantics are not written again here: this header defines
// PSX_HOSTED, points every runtime function and global those helpers use at
// a table slot (or at library-local state), and then includes the shared
// headers, so translated, hosted and interpreted code execute the same
// helper bodies.
//
// Design notes
//  (1) Renaming. Before the shared headers are read, each runtime name the
//      helpers call is #defined to a psx_hosted_* name that is declared
//      static here. The headers' own declarations then redeclare the static
//      (which keeps internal linkage), so the compiler checks every slot
//      wrapper against the runtime's real signature. After the headers, the
//      wrappers are defined: each hands the library's pending cycles to the
//      clock (note 2) and calls through its slot. Runtime globals become
//      dereferences of slot pointers (the store pc, the call bail) or
//      library-local words the runtime never reads (the last function
//      entry, the current pc). The translated instruction count goes
//      through a pointer: to a library-local word, or to the runtime's
//      g_psx_generated_insns once the library is handed its address
//      (psx_hosted_count_insns_into; a BIOS module's loader does that, so
//      the runtime's count includes what the module ran).
//  (2) Cycles. psx_cyc_charge adds to a library-local accumulator
//      (psx_hosted_cycles) instead of the runtime's batch. The accumulator
//      reaches the clock through slot 3 (overlay_cpu_charge) before every
//      call out of the library (a slot or a CPUState handler, stores
//      included: psx_insn_store_sync), so every runtime function observes
//      the same count it would under the interpreter, and at every exit of a
//      translated function; overlay_flush_cycles (psx_hosted_flush_cycles)
//      flushes it for the dispatcher. The totals are the interpreter's to
//      the cycle; only the devices are stepped at the next call out instead
//      of at the very instruction that reached their deadline.
//  (3) The fast forms of psx_generated.h are not used: every one of them is
//      an inline copy of a psx_insn.h path over runtime globals. Hosted code
//      takes the helper itself (psx_gen_lw is psx_insn_lw, whose load goes
//      through the runtime's timed load, slot 17), the interrupt check at a
//      transfer's destination goes through slot 2 (overlay_ci_at_wrapper,
//      which decides with the loader's knobs), a register-only run never
//      folds its steps (the cache tags it would test are the runtime's),
//      and waits are not skipped (each iteration runs; the result and the
//      cycles are the same).
//  (4) What hosted code cannot do, for want of a slot: the precise-slice
//      offer at a block start (never made), the trap report of an address
//      error taken while no exception handler is installed (the exception
//      is entered as the hardware enters it), BREAK (the function leaves
//      with pc at the BREAK, which the interpreter then raises) and the
//      wait-loop hand-over.
//
// Use by an emitter:
//   - include this header first and only this one: it includes the shared
//     headers itself; compile as C11 with -fPIC into a shared library;
//   - one translation unit: nothing else to define (the header defines the
//     library's state). Several translation units in one library (a BIOS
//     module in parts): define PSX_HOSTED_MULTI_TU in every unit and expand
//     PSX_HOSTED_DEFINE_STATE once in one of them, so the table, the
//     accumulator and the counters are one hidden (not exported) copy;
//   - the library's init export calls psx_hosted_bind(table) before any
//     translated function runs; a shard's overlay_flush_cycles export calls
//     psx_hosted_flush_cycles();
//   - a translated function ends with psx_hosted_flush_cycles() on every
//     exit path;
//   - a library that must step the devices exactly where the interpreter
//     does (a BIOS module, whose run is compared with the interpreted image)
//     defines PSX_HOSTED_EXACT_DEVICES in every unit: each charge is then
//     handed to the clock at once, at the cost of a call per charge.
// Emulation thread only, as the code it runs.
#pragma once
#include <stdint.h>

#define PSX_HOSTED 1

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;
struct OverlayRuntimeCallbacks;

//---- library-local state -------------------------------------------------------------------------
// Hidden (never exported, never imported) objects of the library. One
// translation unit defines them at the end of this header; a library of
// several units defines PSX_HOSTED_MULTI_TU everywhere and expands
// PSX_HOSTED_DEFINE_STATE in one of them.
#define PSX_HOSTED_STATE __attribute__((visibility("hidden")))
extern PSX_HOSTED_STATE const struct OverlayRuntimeCallbacks* psx_hosted_rt;   // the table (psx_hosted_bind)
extern PSX_HOSTED_STATE uint32_t psx_hosted_cycles;       // charged cycles not yet handed to the clock
extern PSX_HOSTED_STATE uint32_t* psx_hosted_store_pc;    // slot 46: &g_debug_last_store_pc
extern PSX_HOSTED_STATE uint32_t* psx_hosted_call_bail;   // slot 9: &g_psx_call_bail
extern PSX_HOSTED_STATE uint64_t psx_hosted_insns;        // translated instructions run, while unbound
extern PSX_HOSTED_STATE uint64_t* psx_hosted_insn_count;  // where they are counted: &psx_hosted_insns or the runtime's
extern PSX_HOSTED_STATE uint32_t psx_hosted_last_entry;   // guest address of the last function entered
extern PSX_HOSTED_STATE uint32_t psx_hosted_current_pc;   // guest address of the last block entered
extern PSX_HOSTED_STATE uint32_t psx_hosted_no_slice;     // stands for g_psx_precise_slice: always 0

#define PSX_HOSTED_DEFINE_STATE                                      \
    PSX_HOSTED_STATE const struct OverlayRuntimeCallbacks* psx_hosted_rt; \
    PSX_HOSTED_STATE uint32_t psx_hosted_cycles;                     \
    PSX_HOSTED_STATE uint32_t* psx_hosted_store_pc;                  \
    PSX_HOSTED_STATE uint32_t* psx_hosted_call_bail;                 \
    PSX_HOSTED_STATE uint64_t psx_hosted_insns;                      \
    PSX_HOSTED_STATE uint64_t* psx_hosted_insn_count = &psx_hosted_insns; \
    PSX_HOSTED_STATE uint32_t psx_hosted_last_entry;                 \
    PSX_HOSTED_STATE uint32_t psx_hosted_current_pc;                 \
    PSX_HOSTED_STATE uint32_t psx_hosted_no_slice;

//---- the runtime's names, pointed at the table (note 1) ------------------------------------------
#define g_debug_last_store_pc (*psx_hosted_store_pc)
#define g_psx_call_bail (*psx_hosted_call_bail)
#define g_psx_generated_insns (*psx_hosted_insn_count)
#define g_psx_last_fn_entry psx_hosted_last_entry
#define g_interp_current_pc psx_hosted_current_pc
#define g_psx_precise_slice psx_hosted_no_slice

#define psx_cyc_load_word_slow psx_hosted_load_word_slow
#define psx_cyc_load_half_slow psx_hosted_load_half_slow
#define psx_cyc_load_byte psx_hosted_load_byte
#define psx_cyc_lwc2_read psx_hosted_lwc2_read
#define psx_icache_fetch_fn psx_hosted_icache_fetch_fn
#define psx_muldiv_set psx_hosted_muldiv_set
#define psx_muldiv_stall psx_hosted_muldiv_stall
#define psx_mult_latency_s psx_hosted_mult_latency_s
#define psx_mult_latency_u psx_hosted_mult_latency_u
#define psx_gte_stall psx_hosted_gte_stall
#define psx_gte_read psx_hosted_gte_read
#define gte_read_data psx_hosted_gte_read_data
#define gte_read_ctrl psx_hosted_gte_read_ctrl
#define gte_write_data psx_hosted_gte_write_data
#define gte_write_ctrl psx_hosted_gte_write_ctrl
#define gte_precision_store_word psx_hosted_gte_precision_store_word
#define gte_execute psx_hosted_gte_execute
#define psx_syscall psx_hosted_syscall
#define psx_slice_block_impl psx_hosted_slice_block_impl

static inline uint32_t psx_hosted_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
static inline uint32_t psx_hosted_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
static inline uint32_t psx_hosted_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
static inline uint32_t psx_hosted_lwc2_read(CPUState* ctx, uint32_t address);
static inline void psx_hosted_icache_fetch_fn(CPUState* ctx, uint32_t address);
static inline uint64_t psx_hosted_muldiv_set(CPUState* ctx, uint32_t latency);
static inline void psx_hosted_muldiv_stall(CPUState* ctx);
static inline uint32_t psx_hosted_mult_latency_s(int32_t operand);
static inline uint32_t psx_hosted_mult_latency_u(uint32_t operand);
static inline void psx_hosted_gte_stall(CPUState* ctx);
static inline void psx_hosted_gte_read(CPUState* ctx, uint32_t target);
static inline uint32_t psx_hosted_gte_read_data(CPUState* ctx, uint32_t reg);
static inline uint32_t psx_hosted_gte_read_ctrl(CPUState* ctx, uint32_t reg);
static inline void psx_hosted_gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
static inline void psx_hosted_gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
static inline void psx_hosted_gte_precision_store_word(uint32_t address, uint32_t data_reg);
static inline void psx_hosted_gte_execute(CPUState* ctx, uint32_t command);
static inline int psx_hosted_syscall(CPUState* ctx);
static inline int psx_hosted_slice_block_impl(CPUState* ctx, uint32_t address, uint32_t count, int force);

static inline void psx_hosted_charge(uint32_t n);
static inline void psx_hosted_flush_cycles(void);
#define psx_insn_store_sync() psx_hosted_flush_cycles()

PSX_EXTERN_C_END

// The headers' declarations of the two renamed globals read
// "extern uint32_t (*psx_hosted_store_pc);": the parentheses are the macro's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_insn.h"
#include "psx_interp.h"
#include "psx_lockstep.h"
#include "psx_scheduler.h"
#include "psx_shard_abi.h"
#include "psx_timing.h"
#pragma GCC diagnostic pop

PSX_EXTERN_C_BEGIN

//---- binding and cycles (note 2) -----------------------------------------------------------------
// Takes the table the library's init export was handed; 0 when it is null.
static inline int psx_hosted_bind(const OverlayRuntimeCallbacks* rt)
{
    if (rt == PSX_NULL) return 0;
    psx_hosted_rt = rt;
    psx_hosted_store_pc = (uint32_t*)rt->debug_last_store_pc;
    psx_hosted_call_bail = (uint32_t*)rt->call_bail;
    psx_hosted_cycles = 0;
    return 1;
}

// Counts the library's translated instructions into *counter from now on
// (the runtime's g_psx_generated_insns); null goes back to the local word.
static inline void psx_hosted_count_insns_into(uint64_t* counter)
{
    psx_hosted_insn_count = counter != PSX_NULL ? counter : &psx_hosted_insns;
}

// Hands the pending cycles to the clock (slot 3).
static inline void psx_hosted_flush_cycles(void)
{
    const uint32_t n = psx_hosted_cycles;
    if (n == 0) return;
    psx_hosted_cycles = 0;
    psx_hosted_rt->cpu_charge(n);
}

// psx_cyc_charge of hosted code: a local add; a sum that would wrap is
// handed over first.
static inline void psx_hosted_charge(uint32_t n)
{
    if (psx_hosted_cycles + n < n) psx_hosted_flush_cycles();
    psx_hosted_cycles += n;
#ifdef PSX_HOSTED_EXACT_DEVICES
    psx_hosted_flush_cycles();   // at once: a device steps at the very instruction that reaches its deadline
#endif
}

//---- slot wrappers (note 1) ----------------------------------------------------------------------
#define PSX_HOSTED_SLOT(slot, type) ((type)psx_hosted_rt->slot)

static inline uint32_t psx_hosted_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(cyc_load_word_slow, uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t))(ctx, address, target, mask);
}
static inline uint32_t psx_hosted_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(cyc_load_half_slow, uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t))(ctx, address, target, mask);
}
static inline uint32_t psx_hosted_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(cyc_load_byte, uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t))(ctx, address, target, mask);
}
static inline uint32_t psx_hosted_lwc2_read(CPUState* ctx, uint32_t address)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(cyc_lwc2_read, uint32_t (*)(CPUState*, uint32_t))(ctx, address);
}
static inline void psx_hosted_icache_fetch_fn(CPUState* ctx, uint32_t address)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(icache_fetch_fn, void (*)(CPUState*, uint32_t))(ctx, address);
}
static inline uint64_t psx_hosted_muldiv_set(CPUState* ctx, uint32_t latency)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(muldiv_set, uint64_t (*)(CPUState*, uint32_t))(ctx, latency);
}
static inline void psx_hosted_muldiv_stall(CPUState* ctx)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(muldiv_stall, void (*)(CPUState*))(ctx);
}
static inline uint32_t psx_hosted_mult_latency_s(int32_t operand)
{
    return PSX_HOSTED_SLOT(mult_latency_s, uint32_t (*)(int32_t))(operand);
}
static inline uint32_t psx_hosted_mult_latency_u(uint32_t operand)
{
    return PSX_HOSTED_SLOT(mult_latency_u, uint32_t (*)(uint32_t))(operand);
}
static inline void psx_hosted_gte_stall(CPUState* ctx)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_stall, void (*)(CPUState*))(ctx);
}
static inline void psx_hosted_gte_read(CPUState* ctx, uint32_t target)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_read, void (*)(CPUState*, uint32_t))(ctx, target);
}
static inline uint32_t psx_hosted_gte_read_data(CPUState* ctx, uint32_t reg)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(gte_read_data, uint32_t (*)(CPUState*, uint32_t))(ctx, reg);
}
static inline uint32_t psx_hosted_gte_read_ctrl(CPUState* ctx, uint32_t reg)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(gte_read_ctrl, uint32_t (*)(CPUState*, uint32_t))(ctx, reg);
}
static inline void psx_hosted_gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_write_data, void (*)(CPUState*, uint32_t, uint32_t))(ctx, reg, value);
}
static inline void psx_hosted_gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_write_ctrl, void (*)(CPUState*, uint32_t, uint32_t))(ctx, reg, value);
}
static inline void psx_hosted_gte_precision_store_word(uint32_t address, uint32_t data_reg)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_precision_store_word, void (*)(uint32_t, uint32_t))(address, data_reg);
}
static inline void psx_hosted_gte_execute(CPUState* ctx, uint32_t command)
{
    psx_hosted_flush_cycles();
    PSX_HOSTED_SLOT(gte_execute, void (*)(CPUState*, uint32_t))(ctx, command);
}
static inline int psx_hosted_syscall(CPUState* ctx)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(syscall, int (*)(CPUState*))(ctx);
}
static inline int psx_hosted_slice_block_impl(CPUState* ctx, uint32_t address, uint32_t count, int force)
{
    psx_hosted_flush_cycles();
    return PSX_HOSTED_SLOT(slice_block_impl, int (*)(CPUState*, uint32_t, uint32_t, int))(ctx, address, count, force);
}

//---- the generated-code entry points, hosted (note 3) --------------------------------------------
// The interrupt check at the destination d of a transfer, through slot 2:
// 1 when control must leave for ctx->pc (an interrupt moved it, or a call
// bail is pending), else 0 with ctx->pc = 0. The same outcome rules as the
// linked check (psx_gen_check_full).
static inline int psx_gen_check(CPUState* ctx, uint32_t d)
{
    psx_hosted_flush_cycles();
    ctx->pc = d;
    psx_hosted_rt->ci_at(ctx, d);
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0 && d != 0) ctx->pc = d;   // an asynchronous RFE consumed the resume point
    if (((ctx->pc ^ d) & 0x1FFFFFFFu) != 0) return 1;
    ctx->pc = 0;
    return 0;
}

// The check before a transfer that stays in the function, as the linked
// form's: 0 (go on past the block's slice offer, which is never made here)
// or 1 (leave for ctx->pc).
static inline int psx_gen_check_stay(CPUState* ctx, uint32_t d) { return psx_gen_check(ctx, d); }

// A transfer whose destination is in ctx->pc, as the linked form.
static inline void psx_gen_transfer(CPUState* ctx)
{
    const uint32_t t = ctx->pc;
    if (g_psx_call_bail || t == 0) return;
    if (!psx_gen_check(ctx, t)) ctx->pc = t;
}

// After an MTC0 to SR or Cause: a software interrupt now pending and enabled
// is offered to the runtime's check (slot 1) before next runs.
static inline int psx_gen_soft_irq_after_mtc0(CPUState* ctx, uint32_t next)
{
    if (!psx_insn_soft_irq_ready(ctx)) return 0;
    psx_hosted_flush_cycles();
    ctx->pc = next;
    psx_hosted_rt->ci(ctx);
    if (ctx->pc != next) return 1;
    ctx->pc = 0;
    return 0;
}

// Waits run every iteration (note 3).
static inline int psx_gen_wait_self(CPUState* ctx, uint32_t pc)
{
    (void)ctx;
    (void)pc;
    return 0;
}
static inline int psx_gen_wait_loop(CPUState* ctx, uint32_t head, uint32_t end, uint32_t watched)
{
    (void)head;
    (void)end;
    (void)watched;
    ctx->pc = 0;
    return 0;
}

// Steps, loads and stores: the helpers themselves.
static inline int psx_gen_run_fusable(uint32_t k)
{
    (void)k;
    return 0;
}
static inline void psx_gen_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }
static inline void psx_gen_cyc_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }
static inline uint32_t psx_gen_lw(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask) { return psx_insn_lw(ctx, a, rt, mask); }
static inline uint32_t psx_gen_lhu(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask) { return psx_insn_lhu(ctx, a, rt, mask); }
static inline uint32_t psx_gen_lh(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask) { return psx_insn_lh(ctx, a, rt, mask); }
static inline void psx_gen_sb(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc) { psx_insn_sb(ctx, a, v, pc); }
static inline void psx_gen_sh(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc) { psx_insn_sh(ctx, a, v, pc); }
static inline void psx_gen_sw(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc) { psx_insn_sw(ctx, a, v, pc); }

#ifndef PSX_HOSTED_MULTI_TU
PSX_HOSTED_DEFINE_STATE
#endif

PSX_EXTERN_C_END
