// psx_insn.h - the semantics of single R3000A instructions as inline helpers,
// shared by the interpreter's decode loop and by code emitted ahead of time.
//
// Each helper does exactly what one instruction does to the CPU context and
// guest memory, including its timing side calls (multiply/divide latency, GTE
// stalls, the timed loads of psx_timing.h) and the store bookkeeping
// (g_debug_last_store_pc). Control flow, the load-delay slot of the
// interpreter and the scoreboard step are the caller's: they differ between
// an interpreter and straight-line native code, the per-instruction effects
// do not. Keeping both on these helpers is what stops the two from drifting.
// Register writes go through psx_insn_set, which keeps $0 at 0. Emulation
// thread only.
#pragma once
#include <stdint.h>

#include "psx_cpu.h"
#include "psx_gte.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "psx_timing.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

//---- fields --------------------------------------------------------------------------------------
static inline uint32_t psx_insn_op(uint32_t w) { return w >> 26; }
static inline uint32_t psx_insn_rs(uint32_t w) { return (w >> 21) & 31; }
static inline uint32_t psx_insn_rt(uint32_t w) { return (w >> 16) & 31; }
static inline uint32_t psx_insn_rd(uint32_t w) { return (w >> 11) & 31; }
static inline uint32_t psx_insn_sa(uint32_t w) { return (w >> 6) & 31; }
static inline uint32_t psx_insn_funct(uint32_t w) { return w & 63; }
static inline uint32_t psx_insn_simm(uint32_t w) { return (uint32_t)((int32_t)((int16_t)(w & 0xFFFF))); }
static inline uint32_t psx_insn_uimm(uint32_t w) { return w & 0xFFFF; }
static inline uint32_t psx_insn_target(uint32_t w) { return w & 0x03FFFFFF; }

// Branch and jump targets of the instruction at pc.
static inline uint32_t psx_insn_branch_target(uint32_t pc, uint32_t w) { return pc + 4 + (psx_insn_simm(w) << 2); }
static inline uint32_t psx_insn_jump_target(uint32_t pc, uint32_t w) { return ((pc + 4) & 0xF0000000u) | (psx_insn_target(w) << 2); }

// Writes a general register; $0 stays 0.
static inline void psx_insn_set(CPUState* ctx, uint32_t r, uint32_t v)
{
    ctx->gpr[r] = v;
    ctx->gpr[0] = 0;
}

// A register write of translated code, where r is a constant: $0, which
// every writer keeps 0, is never written, so the write is one store or none.
static inline void psx_gen_set(CPUState* ctx, uint32_t r, uint32_t v)
{
    if (r != 0) ctx->gpr[r] = v;
}

// Link register write of JAL, JALR, BLTZAL and BGEZAL: the return address pc + 8.
static inline void psx_insn_link(CPUState* ctx, uint32_t r, uint32_t pc) { psx_insn_set(ctx, r, pc + 8); }

//---- ALU -----------------------------------------------------------------------------------------
// ADD, ADDI and SUB wrap like their unsigned forms: the runtime never raises
// the overflow trap for them.
static inline uint32_t psx_insn_add(uint32_t a, uint32_t b) { return a + b; }
static inline uint32_t psx_insn_sub(uint32_t a, uint32_t b) { return a - b; }
static inline uint32_t psx_insn_slt(uint32_t a, uint32_t b) { return (int32_t)a < (int32_t)b ? 1u : 0u; }
static inline uint32_t psx_insn_sltu(uint32_t a, uint32_t b) { return a < b ? 1u : 0u; }
static inline uint32_t psx_insn_nor(uint32_t a, uint32_t b) { return ~(a | b); }
static inline uint32_t psx_insn_sll(uint32_t v, uint32_t s) { return v << (s & 31); }
static inline uint32_t psx_insn_srl(uint32_t v, uint32_t s) { return v >> (s & 31); }
static inline uint32_t psx_insn_sra(uint32_t v, uint32_t s) { return (uint32_t)((int32_t)v >> (s & 31)); }
static inline uint32_t psx_insn_lui(uint32_t w) { return w << 16; }

//---- multiply and divide -------------------------------------------------------------------------
static inline void psx_insn_mult(CPUState* ctx, uint32_t a, uint32_t b)
{
    const int64_t p = (int64_t)((int32_t)a) * (int32_t)b;
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)((uint64_t)p >> 32);
    psx_muldiv_set(ctx, psx_mult_latency_s((int32_t)a));
}

static inline void psx_insn_multu(CPUState* ctx, uint32_t a, uint32_t b)
{
    const uint64_t p = (uint64_t)a * b;
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)(p >> 32);
    psx_muldiv_set(ctx, psx_mult_latency_u(a));
}

#ifdef __cplusplus
inline constexpr uint32_t PSX_DIV_LATENCY = 37;
#else
#define PSX_DIV_LATENCY 37u
#endif

// Division by zero and 0x80000000 / -1 give the R3000's fixed results.
static inline void psx_insn_div(CPUState* ctx, uint32_t a, uint32_t b)
{
    const int32_t n = (int32_t)a, d = (int32_t)b;
    if (d == 0) {
        ctx->lo = n < 0 ? 1u : 0xFFFFFFFFu;
        ctx->hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = (uint32_t)(n / d);
        ctx->hi = (uint32_t)(n % d);
    }
    psx_muldiv_set(ctx, PSX_DIV_LATENCY);
}

static inline void psx_insn_divu(CPUState* ctx, uint32_t a, uint32_t b)
{
    if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
    } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
    }
    psx_muldiv_set(ctx, PSX_DIV_LATENCY);
}

// MFHI and MFLO wait for the multiply/divide unit first.
static inline uint32_t psx_insn_mfhi(CPUState* ctx)
{
    psx_muldiv_stall(ctx);
    return ctx->hi;
}
static inline uint32_t psx_insn_mflo(CPUState* ctx)
{
    psx_muldiv_stall(ctx);
    return ctx->lo;
}

//---- coprocessor 0 -------------------------------------------------------------------------------
#ifdef __cplusplus
inline constexpr uint32_t PSX_COP0_BADVADDR = 8;
#else
#define PSX_COP0_BADVADDR 8u
#endif

// MTC0: Cause takes only its two software-interrupt bits; the other registers
// take the value. Returns 1 when SR or Cause was written (the caller then
// checks for a software interrupt that became deliverable).
static inline int psx_insn_mtc0(CPUState* ctx, uint32_t rd, uint32_t v)
{
    if (rd == PSX_COP0_CAUSE) {
        ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x300u) | (v & 0x300u);
        return 1;
    }
    ctx->cop0[rd] = v;
    return rd == PSX_COP0_SR;
}

// A software interrupt is pending and enabled at the CPU.
static inline int psx_insn_soft_irq_ready(const CPUState* ctx)
{
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    return ((ctx->cop0[PSX_COP0_CAUSE] >> 8) & (sr >> 8) & 3) != 0 && (sr & 1) != 0;
}

// RFE pops the interrupt-enable / mode stack by one level.
static inline void psx_insn_rfe(CPUState* ctx)
{
    uint32_t* const sr = &ctx->cop0[PSX_COP0_SR];
    *sr = (*sr & ~0xFu) | ((*sr >> 2) & 0xFu);
}

// Address-error exception (code 4 on loads and jumps, 5 on stores) raised by
// the instruction at pc: EPC is the instruction itself (BD is left clear),
// the mode stack is pushed and pc names the vector. A RAM vector without a
// handler (its first word 0, as before any kernel is loaded) would run
// zeroed memory from 0x80000080 on; that is a trap report instead.
#ifdef __cplusplus
inline constexpr uint32_t PSX_EXC_ADEL = 4, PSX_EXC_ADES = 5;
#else
#define PSX_EXC_ADEL 4u
#define PSX_EXC_ADES 5u
#endif
static inline void psx_insn_address_error(CPUState* ctx, uint32_t code, uint32_t bad, uint32_t pc)
{
    uint32_t* const sr = &ctx->cop0[PSX_COP0_SR];
#ifndef PSX_HOSTED   // hosted code has no way to the trap report (psx_hosted.h)
    if (!(*sr & (1u << 22)) && psx_read_word_raw(0x80000080) == 0) psx_address_error_no_handler(ctx, code, bad, pc);
#endif
    ctx->cop0[PSX_COP0_BADVADDR] = bad;
    ctx->cop0[PSX_COP0_EPC] = pc;
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    *sr = (*sr & ~0x3Fu) | ((*sr << 2) & 0x3Cu);
    ctx->pc = (*sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

//---- loads ---------------------------------------------------------------------------------------
// Each takes the effective address, the target register and the scoreboard
// mask of the base register (1 << rs); alignment is the caller's test.
static inline uint32_t psx_insn_lb(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return (uint32_t)((int32_t)((int8_t)(psx_cyc_load_byte(ctx, a, rt, mask))));
}
static inline uint32_t psx_insn_lbu(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return psx_cyc_load_byte(ctx, a, rt, mask) & 0xFF;
}
static inline uint32_t psx_insn_lh(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return (uint32_t)((int32_t)((int16_t)(psx_cyc_load_half(ctx, a, rt, mask))));
}
static inline uint32_t psx_insn_lhu(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return psx_cyc_load_half(ctx, a, rt, mask) & 0xFFFF;
}
static inline uint32_t psx_insn_lw(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return psx_cyc_load_word(ctx, a, rt, mask);
}
// LWL and LWR merge with the register's current value.
static inline uint32_t psx_insn_lwl(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return psx_lwl(ctx, a, ctx->gpr[rt], rt, mask);
}
static inline uint32_t psx_insn_lwr(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t mask)
{
    return psx_lwr(ctx, a, ctx->gpr[rt], rt, mask);
}

//---- stores --------------------------------------------------------------------------------------
// Every store names its pc first: the store path and the guards read it.
// Then psx_insn_store_sync: nothing for linked code; hosted code
// (psx_hosted.h) hands its pending cycles to the clock there, before the
// store reaches the bus.
#ifndef PSX_HOSTED
#define psx_insn_store_sync() ((void)0)
#endif
static inline void psx_insn_sb(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    ctx->write8(a, v & 0xFF);
}
static inline void psx_insn_sh(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    ctx->write16(a, v & 0xFFFF);
}
static inline void psx_insn_sw(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    ctx->write32(a, v);
}
static inline void psx_insn_swl(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    psx_swl(ctx, a, v);
}
static inline void psx_insn_swr(CPUState* ctx, uint32_t a, uint32_t v, uint32_t pc)
{
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    psx_swr(ctx, a, v);
}

//---- coprocessor 2 (GTE) -------------------------------------------------------------------------
static inline uint32_t psx_insn_mfc2(CPUState* ctx, uint32_t rt, uint32_t rd)
{
    psx_gte_read(ctx, rt);
    return gte_read_data(ctx, rd);
}
static inline uint32_t psx_insn_cfc2(CPUState* ctx, uint32_t rt, uint32_t rd)
{
    psx_gte_read(ctx, rt);
    return gte_read_ctrl(ctx, rd);
}
static inline void psx_insn_mtc2(CPUState* ctx, uint32_t rd, uint32_t v)
{
    psx_gte_stall(ctx);
    gte_write_data(ctx, rd, v);
}
static inline void psx_insn_ctc2(CPUState* ctx, uint32_t rd, uint32_t v)
{
    psx_gte_stall(ctx);
    gte_write_ctrl(ctx, rd, v);
}
static inline void psx_insn_lwc2(CPUState* ctx, uint32_t rt, uint32_t a)
{
    psx_gte_stall(ctx);
    gte_write_data(ctx, rt, psx_cyc_lwc2_read(ctx, a));
}
static inline void psx_insn_swc2(CPUState* ctx, uint32_t rt, uint32_t a, uint32_t pc)
{
    psx_gte_stall(ctx);
    g_debug_last_store_pc = pc;
    psx_insn_store_sync();
    ctx->write32(a, gte_read_data(ctx, rt));
    gte_precision_store_word(a, rt);
}
static inline void psx_insn_cop2_command(CPUState* ctx, uint32_t w) { gte_execute(ctx, w & 0x1FFFFFF); }

PSX_EXTERN_C_END
