// dirty_ram_interp.cpp - the MIPS R3000A interpreter: one instruction on the
// shared CPU context, with the load-delay slot of BIOS and kernel code.
//
// Design notes
//  (1) exec_one_fetched runs one instruction in a fixed order: retire or age
//      the held load, decide whether this instruction is a load-delay
//      candidate, mark the execution bitmaps, fetch timing, the scoreboard
//      step with the registers the instruction names, the instruction itself
//      (semantics in psx_insn.h, shared with code emitted ahead of time), and
//      the load-delay bookkeeping.
//  (2) The load delay is modelled only where the guest relies on it: code in
//      the BIOS ROM and in the first 64 KiB of RAM (the kernel). A load there
//      holds its value back for one instruction; the instruction in the delay
//      slot still sees the old register. Everywhere else loads take effect at
//      once. LWL/LWR right after a held load of the same register merge with
//      the loaded word, as the hardware's forwarding does.
//  (3) ADD, ADDI and SUB never trap on overflow; misaligned LH/LW/SH/SW and
//      JR/JALR targets raise the guest's address-error exception.
//  (4) Refused instructions (unknown primary opcodes, REGIMM rt, COP0 and
//      COP2 forms, a control transfer in a delay slot) change no register
//      and are recorded for the driver, which decides what follows.
//  (5) Speed: words are decoded once (interp_decode_cache.h: operation,
//      scoreboard mask, candidate and delay-slot properties, tagged by the
//      word so a rewritten instruction is decoded again). The run loop's
//      common case, a sequential instruction whose successor stays on the
//      page already found interpretable, runs here without leaving this
//      file (interp_run_straight), and so does a control transfer the run's
//      rules let it follow (interp_run_transfer makes that decision, pumps
//      included, exactly as the run loop would); every other outcome goes
//      back to the run loop before any of its tests with side effects, so the
//      loop decides exactly as it does one instruction at a time.
//  (6) A replaced load result (widescreen load sites) is the loaded value
//      for the load delay of (2): it is what is held and committed.
//  (7) Widescreen sites: while the widescreen gate is on, the branches, ALU
//      operations, loads and the SH that configured guest code sites may
//      change decode to PSX_ID_WS and run in exec_ws, where the hooks of
//      interp_ws_hooks.cpp compute the result (the backdrop step of ADDI,
//      ADDIU, ADDU and OR included). With the gate off they decode to their
//      plain cases, which carry no widescreen test at all. exec_one_fetched,
//      the delay slot and interp_run_straight all run exec_decoded, so the
//      hooks apply alike.
// Sections: state, helpers, load-delay slot, one instruction, delay slot,
// straight-line runs.
#include <cstring>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "core/interp_ws_hooks.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_icache.h"
#include "psx_insn.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "psx_timing.h"

//---- state ---------------------------------------------------------------------------------------
uint64_t g_dirty_ram_insns_run;
uint64_t g_dirty_ram_aborts;
uint32_t g_unsupported_seen, g_unsupported_pc, g_unsupported_insn;
const char* g_unsupported_reason = "";
uint32_t g_interp_current_pc;
uint8_t* g_interp_ram;

// The held load, see (2): armed, age 0 while the delay-slot instruction
// runs and 1 afterwards, its register and the value held back.
static uint32_t s_ld_pend_armed;
static uint32_t s_ld_pend_age;
static uint32_t s_ld_pend_rt;
static uint32_t s_ld_pend_val;

//---- helpers -------------------------------------------------------------------------------------
static inline bool in_bios_rom(uint32_t phys) { return phys - 0x1FC00000u < PSX_BIOS_ROM_BYTES; }

uint32_t fetch_word(uint32_t address) { return interp_fetch(address); }

uint32_t sxy_fold_word(uint32_t phys)
{
    if (phys > 0x7FFFFF) return 0xFFFFFFFFu;
    uint32_t w;
    std::memcpy(&w, interp_ram_ptr() + ((phys & g_psx_ram_mask) & ~3u), 4);
    return w;
}

bool dirty_ram_word_looks_decodable(uint32_t w)
{
    const uint32_t op = w >> 26;
    if (op == 0) {
        static constexpr uint64_t k_funct_ok =
            (1ull << 0) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 6) | (1ull << 7) | (1ull << 8) |
            (1ull << 9) | (1ull << 12) | (1ull << 13) | (1ull << 16) | (1ull << 17) | (1ull << 18) |
            (1ull << 19) | (1ull << 24) | (1ull << 25) | (1ull << 26) | (1ull << 27) | (0xFFull << 32) |
            (1ull << 42) | (1ull << 43);
        return (k_funct_ok >> (w & 63)) & 1;
    }
    if (op == 1) {
        const uint32_t rt = psx_insn_rt(w);
        return (rt & 0x1E) == 0 || rt == 16 || rt == 17;
    }
    static constexpr uint64_t k_op_ok = (0x1FFFFull << 2 & ~(1ull << 17)) | (1ull << 18) | (0x7Full << 32) |
                                        (0xFull << 40) | (1ull << 46) | (1ull << 48) | (1ull << 50) |
                                        (1ull << 56) | (1ull << 58);
    return (k_op_ok >> op) & 1;
}

static int refuse(uint32_t pc, uint32_t word, const char* reason)
{
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
    return 1;
}

static inline void mark_executed(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFF;
    if ((pc & 3) != 0 || phys >= g_psx_ram_size || (pc & 0x1F800000) != 0) return;
    const uint32_t idx = phys >> 2;
    uint32_t& word = g_dirty_ram_exec_pc_bitmap[idx >> 5];
    const uint32_t bit = 1u << (idx & 31);
    if (word & bit) return;
    word |= bit;
    const uint32_t page = phys >> 12;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
}

//---- load-delay slot -----------------------------------------------------------------------------
static inline void ld_commit_into(uint32_t* gpr)
{
    if (s_ld_pend_rt != 0) gpr[s_ld_pend_rt] = s_ld_pend_val;
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    gpr[0] = 0;
}

uint32_t dirty_ram_ld_delay_flush(uint32_t* gpr)
{
    if (!s_ld_pend_armed || gpr == nullptr) return 0;
    const uint32_t r = s_ld_pend_rt;
    ld_commit_into(gpr);
    return r;
}

void dirty_ram_ld_delay_commit(CPUState* ctx)
{
    if (s_ld_pend_armed) ld_commit_into(ctx->gpr);
}

int dirty_ram_ld_delay_armed(void) { return s_ld_pend_armed != 0; }

void dirty_ram_ld_delay_discard(void)
{
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    s_ld_pend_rt = 0;
    s_ld_pend_val = 0;
}

void dirty_ram_ld_delay_save(PsxLdDelayRecord* out)
{
    if (out == nullptr) return;
    out->rt = s_ld_pend_rt;
    out->value = s_ld_pend_val;
    out->age = s_ld_pend_age;
    out->armed = s_ld_pend_armed;
}

void dirty_ram_ld_delay_restore(const PsxLdDelayRecord* in)
{
    if (in == nullptr) return;
    s_ld_pend_rt = in->rt & 31;
    s_ld_pend_val = in->value;
    s_ld_pend_age = in->age;
    s_ld_pend_armed = in->armed;
}

//---- one instruction -----------------------------------------------------------------------------
// Branch tail: runs the delay slot, then continues at the target or pc + 8.
static inline int branch(CPUState* ctx, uint32_t pc, bool taken, uint32_t target)
{
    if (exec_delay_slot(ctx, pc + 4)) return 1;
    ctx->pc = taken ? target : pc + 8;
    return 1;
}

// After a write to SR or Cause: a software interrupt that is now pending and
// enabled is taken before the next instruction.
static int soft_irq_after_mtc0(CPUState* ctx, uint32_t pc)
{
    if (!psx_insn_soft_irq_ready(ctx)) return 0;
    const uint32_t next = pc + 4;
    dirty_ram_ld_delay_commit(ctx);
    const uint32_t saved = g_dirty_safe_resume_pc;
    ctx->pc = next;
    g_dirty_safe_resume_pc = next;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved;
    if (ctx->pc != next) return 1;
    ctx->pc = 0;
    return 0;
}

// An operation decoded to the widescreen path, see (7): the same semantics
// as its plain case in exec_decoded, with the widescreen hooks deciding the
// branch, the ALU result, the loaded value or the stored halfword. Returns
// the instruction's result, or -1 when exec_decoded goes on with its load
// delay step as after a plain case.
__attribute__((noinline, cold)) static int exec_ws(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w);
    switch (id) {
    case PSX_ID_ADDU: interp_ws_addu_or(ctx, pc, w, 0); return -1;
    case PSX_ID_OR: interp_ws_addu_or(ctx, pc, w, 1); return -1;
    case PSX_ID_SUB:
    case PSX_ID_SUBU: interp_ws_sub(ctx, pc, w); return -1;
    case PSX_ID_AND: interp_ws_and(ctx, pc, w); return -1;
    case PSX_ID_SLT: interp_ws_slt(ctx, pc, w); return -1;
    case PSX_ID_SLTU: interp_ws_sltu(ctx, pc, w); return -1;
    case PSX_ID_ADDI: interp_ws_addi(ctx, pc, w, 0); return -1;
    case PSX_ID_ADDIU: interp_ws_addi(ctx, pc, w, 1); return -1;
    case PSX_ID_SLTI: interp_ws_slti(ctx, pc, w); return -1;
    case PSX_ID_SLTIU: interp_ws_sltiu(ctx, pc, w); return -1;
    case PSX_ID_ORI: interp_ws_ori(ctx, pc, w); return -1;
    case PSX_ID_LUI: interp_ws_lui(ctx, pc, w); return -1;
    case PSX_ID_BCOND: {   // BLTZ, BGEZ, BLTZAL, BGEZAL: the deciders see rs before the link
        const uint32_t v = r[rs];
        const int taken = (rt & 1) ? static_cast<int32_t>(v) >= 0 : static_cast<int32_t>(v) < 0;
        if (rt & 0x10) psx_insn_link(ctx, PSX_REG_RA, pc);
        return branch(ctx, pc, interp_ws_regimm(pc, w, v, taken) != 0, psx_insn_branch_target(pc, w));
    }
    case PSX_ID_BEQ: return branch(ctx, pc, interp_ws_beq(pc, r[rs], r[rt]) != 0, psx_insn_branch_target(pc, w));
    case PSX_ID_BNE: return branch(ctx, pc, interp_ws_bne(pc, w, r[rs], r[rt]) != 0, psx_insn_branch_target(pc, w));
    case PSX_ID_BLEZ:
    case PSX_ID_BGTZ: {
        const int32_t v = static_cast<int32_t>(r[rs]);
        const int cond = id == PSX_ID_BLEZ ? v <= 0 : v > 0;
        return branch(ctx, pc, interp_ws_blez_bgtz(pc, w, r[rs], cond) != 0, psx_insn_branch_target(pc, w));
    }
    case PSX_ID_LH:
    case PSX_ID_LHU: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        const uint32_t v = id == PSX_ID_LH ? psx_insn_lh(ctx, a, rt, 1u << rs) : psx_insn_lhu(ctx, a, rt, 1u << rs);
        psx_insn_set(ctx, rt, interp_ws_lh(pc, v));
        return -1;
    }
    case PSX_ID_LW: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, interp_ws_lw(pc, psx_insn_lw(ctx, a, rt, 1u << rs)));
        return -1;
    }
    case PSX_ID_SH: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sh(ctx, a, interp_ws_sh(pc, r[rt]), pc);
        return -1;
    }
    default: return refuse(pc, w, "primary opcode");   // not decoded to this path
    }
}

// One instruction, see (1), with d the decoded record of w. The record is
// taken by value: a nested call made by the instruction may reuse its cache
// entry.
__attribute__((always_inline)) static inline int exec_decoded(CPUState* ctx, uint32_t pc, uint32_t w,
                                                              const PsxDecodedInsn d, uint32_t* next_pc)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w), rd = psx_insn_rd(w);
    g_interp_current_pc = pc;
    *next_pc = pc + 4;

    // 1. The held load: commit it after its delay slot; in the slot, LWL/LWR
    //    of the same register merges with it, anything else sees the old value.
    if (s_ld_pend_armed) {
        if (s_ld_pend_age != 0) ld_commit_into(r);
        else if ((w & 0xEC000000u) == 0x88000000u && rt == s_ld_pend_rt) ld_commit_into(r);
        else s_ld_pend_age = 1;
    }

    // 3. Load-delay candidate, see (2).
    const uint32_t phys_pc = pc & 0x1FFFFFFF;
    const bool candidate = (d.flags & PSX_DEC_LOAD_RT) && (in_bios_rom(phys_pc) || (pc & 0x1FFF0000u) == 0);
    const uint32_t rt_before = r[rt];

    // 5. Execution bitmaps.
    mark_executed(pc);

    // 6. MFC0/CFC0 read the register before any cycle is charged.
    uint32_t cop0_value = 0;
    if (d.flags & PSX_DEC_COP0_READ) cop0_value = ctx->cop0[rd];

    // 7-8. Fetch timing and the scoreboard step.
    if (!g_ls_replay_active) {
        const int32_t ic = g_psx_icache_active;
        if (ic < 0) psx_icache_fetch(ctx, pc);
        else if (ic > 0 && g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc) psx_icache_fetch_miss(ctx, pc);
    }
    psx_cyc_step(ctx, d.mask);

    // 10. The instruction.
    switch (d.id) {
    case PSX_ID_NOP: break;   // unassigned functions and ALU writes to $0 do nothing
    case PSX_ID_SLL: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], psx_insn_sa(w))); break;
    case PSX_ID_SRL: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], psx_insn_sa(w))); break;
    case PSX_ID_SRA: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], psx_insn_sa(w))); break;
    case PSX_ID_SLLV: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], r[rs])); break;
    case PSX_ID_SRLV: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], r[rs])); break;
    case PSX_ID_SRAV: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], r[rs])); break;
    case PSX_ID_JR: {
        const uint32_t target = r[rs];
        if (target & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
            return 1;
        }
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        ctx->pc = target;
        return 1;
    }
    case PSX_ID_JALR: {
        const uint32_t target = r[rs];
        if (target & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
            return 1;
        }
        if (rd != 0) psx_insn_link(ctx, rd, pc);
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        return dirty_ram_call_rules(ctx, pc, target, r[PSX_REG_SP], 1, rd, next_pc);
    }
    case PSX_ID_SYSCALL:
        ctx->pc = pc;
        psx_syscall(ctx);
        return ctx->pc != 0 ? 1 : 0;
    case PSX_ID_BREAK: psx_break(ctx, w >> 6, pc);
    case PSX_ID_MFHI: psx_insn_set(ctx, rd, psx_insn_mfhi(ctx)); break;
    case PSX_ID_MTHI: ctx->hi = r[rs]; break;
    case PSX_ID_MFLO: psx_insn_set(ctx, rd, psx_insn_mflo(ctx)); break;
    case PSX_ID_MTLO: ctx->lo = r[rs]; break;
    case PSX_ID_MULT: psx_insn_mult(ctx, r[rs], r[rt]); break;
    case PSX_ID_MULTU: psx_insn_multu(ctx, r[rs], r[rt]); break;
    case PSX_ID_DIV: psx_insn_div(ctx, r[rs], r[rt]); break;
    case PSX_ID_DIVU: psx_insn_divu(ctx, r[rs], r[rt]); break;
    case PSX_ID_ADD: psx_insn_set(ctx, rd, psx_insn_add(r[rs], r[rt])); break;
    case PSX_ID_ADDU: psx_insn_set(ctx, rd, r[rs] + r[rt]); break;
    case PSX_ID_SUB: psx_insn_set(ctx, rd, psx_insn_sub(r[rs], r[rt])); break;
    case PSX_ID_SUBU: psx_insn_set(ctx, rd, r[rs] - r[rt]); break;
    case PSX_ID_AND: psx_insn_set(ctx, rd, r[rs] & r[rt]); break;
    case PSX_ID_OR: psx_insn_set(ctx, rd, r[rs] | r[rt]); break;
    case PSX_ID_XOR: psx_insn_set(ctx, rd, r[rs] ^ r[rt]); break;
    case PSX_ID_NOR: psx_insn_set(ctx, rd, psx_insn_nor(r[rs], r[rt])); break;
    case PSX_ID_SLT: psx_insn_set(ctx, rd, psx_insn_slt(r[rs], r[rt])); break;
    case PSX_ID_SLTU: psx_insn_set(ctx, rd, psx_insn_sltu(r[rs], r[rt])); break;
    case PSX_ID_BCOND: {   // BLTZ, BGEZ, BLTZAL, BGEZAL
        const bool taken = (rt & 1) ? static_cast<int32_t>(r[rs]) >= 0 : static_cast<int32_t>(r[rs]) < 0;
        if (rt & 0x10) psx_insn_link(ctx, PSX_REG_RA, pc);   // linked whether or not taken
        return branch(ctx, pc, taken, psx_insn_branch_target(pc, w));
    }
    case PSX_ID_REGIMM_BAD: return refuse(pc, w, "REGIMM rt");
    case PSX_ID_J:
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        ctx->pc = psx_insn_jump_target(pc, w);
        return 1;
    case PSX_ID_JAL: {
        const uint32_t target = psx_insn_jump_target(pc, w);
        psx_insn_link(ctx, PSX_REG_RA, pc);
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        return dirty_ram_call_rules(ctx, pc, target, r[PSX_REG_SP], 0, PSX_REG_RA, next_pc);
    }
    case PSX_ID_BEQ: return branch(ctx, pc, r[rs] == r[rt], psx_insn_branch_target(pc, w));
    case PSX_ID_BNE: return branch(ctx, pc, r[rs] != r[rt], psx_insn_branch_target(pc, w));
    case PSX_ID_BLEZ: return branch(ctx, pc, static_cast<int32_t>(r[rs]) <= 0, psx_insn_branch_target(pc, w));
    case PSX_ID_BGTZ: return branch(ctx, pc, static_cast<int32_t>(r[rs]) > 0, psx_insn_branch_target(pc, w));
    case PSX_ID_ADDI: psx_insn_set(ctx, rt, psx_insn_add(r[rs], psx_insn_simm(w))); break;
    case PSX_ID_ADDIU: psx_insn_set(ctx, rt, r[rs] + psx_insn_simm(w)); break;
    case PSX_ID_SLTI: psx_insn_set(ctx, rt, psx_insn_slt(r[rs], psx_insn_simm(w))); break;
    case PSX_ID_SLTIU: psx_insn_set(ctx, rt, psx_insn_sltu(r[rs], psx_insn_simm(w))); break;
    case PSX_ID_ANDI: psx_insn_set(ctx, rt, r[rs] & psx_insn_uimm(w)); break;
    case PSX_ID_ORI: psx_insn_set(ctx, rt, r[rs] | psx_insn_uimm(w)); break;
    case PSX_ID_XORI: psx_insn_set(ctx, rt, r[rs] ^ psx_insn_uimm(w)); break;
    case PSX_ID_LUI: psx_insn_set(ctx, rt, psx_insn_lui(w)); break;
    case PSX_ID_COP0:
        switch (rs) {
        case 0:
        case 2:
            psx_insn_set(ctx, rt, cop0_value);
            ctx->ld_pending = static_cast<uint8_t>(rt);
            ctx->ld_pending_stall = 0;
            break;
        case 4:
        case 6:
            if (psx_insn_mtc0(ctx, rd, r[rt])) return soft_irq_after_mtc0(ctx, pc);
            break;
        default:
            if (rs == 16 && (w & 63) == 16) {
                psx_insn_rfe(ctx);
                if (psx_rfe_mark_escape()) g_interp_rfe_seen = 1;
                break;
            }
            return refuse(pc, w, "COP0 op");
        }
        break;
    case PSX_ID_COP2:
        if (w & (1u << 25)) {
            psx_insn_cop2_command(ctx, w);
            break;
        }
        switch (rs) {
        case 0: psx_insn_set(ctx, rt, psx_insn_mfc2(ctx, rt, rd)); break;
        case 2: psx_insn_set(ctx, rt, psx_insn_cfc2(ctx, rt, rd)); break;
        case 4: psx_insn_mtc2(ctx, rd, r[rt]); break;
        case 6: psx_insn_ctc2(ctx, rd, r[rt]); break;
        default: return refuse(pc, w, "COP2 op");
        }
        break;
    case PSX_ID_LB: psx_insn_set(ctx, rt, psx_insn_lb(ctx, r[rs] + psx_insn_simm(w), rt, 1u << rs)); break;
    case PSX_ID_LBU: psx_insn_set(ctx, rt, psx_insn_lbu(ctx, r[rs] + psx_insn_simm(w), rt, 1u << rs)); break;
    case PSX_ID_LH:
    case PSX_ID_LHU: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, d.id == PSX_ID_LH ? psx_insn_lh(ctx, a, rt, 1u << rs) : psx_insn_lhu(ctx, a, rt, 1u << rs));
        break;
    }
    case PSX_ID_LW: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, psx_insn_lw(ctx, a, rt, 1u << rs));
        break;
    }
    case PSX_ID_LWL: psx_insn_set(ctx, rt, psx_insn_lwl(ctx, r[rs] + psx_insn_simm(w), rt, 1u << rs)); break;
    case PSX_ID_LWR: psx_insn_set(ctx, rt, psx_insn_lwr(ctx, r[rs] + psx_insn_simm(w), rt, 1u << rs)); break;
    case PSX_ID_SB: psx_insn_sb(ctx, r[rs] + psx_insn_simm(w), r[rt], pc); break;
    case PSX_ID_SH: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sh(ctx, a, r[rt], pc);
        break;
    }
    case PSX_ID_SW: {
        const uint32_t a = r[rs] + psx_insn_simm(w);
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sw(ctx, a, r[rt], pc);
        break;
    }
    case PSX_ID_SWL: psx_insn_swl(ctx, r[rs] + psx_insn_simm(w), r[rt], pc); break;
    case PSX_ID_SWR: psx_insn_swr(ctx, r[rs] + psx_insn_simm(w), r[rt], pc); break;
    case PSX_ID_LWC2: psx_insn_lwc2(ctx, rt, r[rs] + psx_insn_simm(w)); break;
    case PSX_ID_SWC2: psx_insn_swc2(ctx, rt, r[rs] + psx_insn_simm(w), pc); break;
    case PSX_ID_WS: {
        const int res = exec_ws(ctx, pc, w, d.ws_id);
        if (res >= 0) return res;
        break;
    }
    default: return refuse(pc, w, "primary opcode");
    }

    // 11. Hold the value of a candidate load back for one instruction.
    if (candidate && r[rt] != rt_before) {
        if (s_ld_pend_armed && s_ld_pend_rt != rt) ld_commit_into(r);
        s_ld_pend_rt = rt;
        s_ld_pend_val = r[rt];
        s_ld_pend_age = 0;
        s_ld_pend_armed = 1;
        r[rt] = rt_before;
        r[0] = 0;
    }
    return 0;
}

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next_pc)
{
    return exec_decoded(ctx, pc, w, interp_decoded(pc, w), next_pc);
}

//---- delay slot ----------------------------------------------------------------------------------
int exec_delay_slot(CPUState* ctx, uint32_t pc)
{
    const uint32_t w = fetch_word(pc);
    const PsxDecodedInsn d = interp_decoded(pc, w);
    if (d.flags & PSX_DEC_CONTROL) return refuse(pc, w, "control-transfer in delay slot");
    ++g_dirty_ram_insns_run;
    uint32_t next;
    return exec_decoded(ctx, pc, w, d, &next);
}

//---- straight-line runs --------------------------------------------------------------------------
// Whether the run loop would go on to next after the sequential instruction
// at pc without any test that has side effects, see (5).
static inline bool straight_continues(const InterpStraight* st, uint32_t pc, uint32_t next)
{
    if (st->ret != 0 && next == st->ret) return false;
    const uint32_t dphys = next & 0x1FFFFFFF;
    if (*st->span_hi != 0 && (dphys < *st->span_lo || dphys >= *st->span_hi)) return false;
    const bool same_page = ((next ^ pc) & 0x1FFFF000u) == 0;
    if (st->kind == INTERP_RUN_BACKEND) return same_page;
    if (st->kind == INTERP_RUN_GAME_TEXT) return false;
    if (dphys < 0x10000 && (next & 0x1F800000) == 0 && !s_ld_pend_armed && psx_kernel_patch_range_ends_at(dphys))
        return false;
    return same_page && st->page_gen == g_dirty_ram_code_gen;
}

// The window of successors that need only the quick test: the rest of pc's
// page, cut at the return point, for dirty and backend runs above the kernel
// area. Everything else (and any successor outside it) takes the full test.
static inline uint32_t straight_window(const InterpStraight* st, uint32_t pc)
{
    if ((st->kind != INTERP_RUN_DIRTY && st->kind != INTERP_RUN_BACKEND) || (pc & 0x1FFFFFFF) < 0x10000) return 0;
    uint32_t hi = (pc & ~0xFFFu) + 0x1000u;
    if (st->ret > pc && st->ret < hi) hi = st->ret;
    return hi < pc ? 0 : hi;   // the page ends the address space
}

int interp_run_straight(CPUState* ctx, InterpStraight* st)
{
    uint32_t pc = st->pc;
    uint64_t n = st->n;
    const uint32_t kind = st->kind;
    uint32_t win_hi = straight_window(st, pc);
    for (;;) {
        if (n >= st->limit) {
            st->pc = pc;
            st->n = n;
            return INTERP_STEP_GUARD;
        }
        const uint32_t w = interp_fetch(pc);
        const PsxDecodedInsn d = interp_decoded(pc, w);
        const uint64_t aborts = g_dirty_ram_aborts;
        uint32_t next;
        const int res = exec_decoded(ctx, pc, w, d, &next);
        if (res != 0 && g_dirty_ram_aborts != aborts && g_unsupported_seen) {   // refused: not counted
            st->pc = pc;
            st->n = n;
            return INTERP_STEP_REFUSED;
        }
        ++n;
        ++g_dirty_ram_insns_run;
        if (res == 0) {
            const bool window_ok = next < win_hi && *st->span_hi == 0 &&
                                   (kind == INTERP_RUN_BACKEND || st->page_gen == g_dirty_ram_code_gen);
            if (window_ok || straight_continues(st, pc, next)) {
                pc = next;
                continue;
            }
            st->pc = pc;
            st->next = next;
            st->n = n;
            return INTERP_STEP_SEQ;
        }
        // Control left the straight line: the run's rules decide, see (5).
        st->pc = pc;
        st->n = n;
        if (!interp_run_transfer(ctx, st)) return INTERP_STEP_END;
        pc = ctx->pc;
        n = st->n;
        win_hi = straight_window(st, pc);
    }
}
