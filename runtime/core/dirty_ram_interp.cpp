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
// Sections: state, helpers, load-delay slot, one instruction, delay slot.
#include <cstring>

#include "core/dirty_ram_interp_internal.h"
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

// Registers each instruction names (bit 0 rs, 1 rt, 2 rd, 3 $ra); the
// scoreboard step clears their slots.
static const uint8_t k_op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1,   3, 3, 3, 3, 3, 3, 3, 2,     // SPECIAL REGIMM J JAL BEQ BNE BLEZ BGTZ / ADDI..LUI
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0,   3, 3, 3, 3, 0, 0, 3, 0,     // LB..LWR / SB SH SWL SW SWR
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
};
static const uint8_t k_special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7,   5, 5, 0, 0, 0, 0, 0, 0,     // SLL SRL SRA SLLV SRLV SRAV / JR JALR
    4, 1, 4, 1, 0, 0, 0, 0,   3, 3, 3, 3, 0, 0, 0, 0,     // MFHI MTHI MFLO MTLO / MULT MULTU DIV DIVU
    7, 7, 7, 7, 7, 7, 7, 7,   0, 0, 7, 7, 0, 0, 0, 0,     // ADD..NOR / SLT SLTU
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
};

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

// Scoreboard mask of the registers the instruction names, $0 removed.
static inline uint32_t role_mask(uint32_t w)
{
    const uint32_t op = w >> 26;
    uint32_t roles = op == 0 ? k_special_roles[w & 63] : k_op_roles[op];
    if (op == 1 && (psx_insn_rt(w) & 0x1E) == 16) roles |= 8;
    uint32_t m = 0;
    if (roles & 1) m |= 1u << psx_insn_rs(w);
    if (roles & 8) m |= 1u << 31;
    if (roles & 2) m |= 1u << psx_insn_rt(w);
    if (roles & 4) m |= 1u << psx_insn_rd(w);
    return m & ~1u;
}

static inline bool is_control_transfer(uint32_t w)
{
    const uint32_t op = w >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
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

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next_pc)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t op = w >> 26;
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
    const bool candidate = op >= 32 && op <= 38 && rt != 0 && (in_bios_rom(phys_pc) || (pc & 0x1FFF0000u) == 0);
    const uint32_t rt_before = r[rt];

    // 5. Execution bitmaps.
    mark_executed(pc);

    // 6. MFC0/CFC0 read the register before any cycle is charged.
    uint32_t cop0_value = 0;
    if (op == 16 && (rs == 0 || rs == 2)) cop0_value = ctx->cop0[rd];

    // 7-8. Fetch timing and the scoreboard step.
    if (!g_ls_replay_active) {
        const int32_t ic = g_psx_icache_active;
        if (ic < 0) psx_icache_fetch(ctx, pc);
        else if (ic > 0 && g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc) psx_icache_fetch_miss(ctx, pc);
    }
    psx_cyc_step(ctx, role_mask(w));

    // 10. The instruction.
    const uint32_t a = r[rs] + psx_insn_simm(w);   // load/store address
    const uint32_t bmask = 1u << rs;
    switch (op) {
    case 0:
        switch (w & 63) {
        case 0: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], psx_insn_sa(w))); break;
        case 2: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], psx_insn_sa(w))); break;
        case 3: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], psx_insn_sa(w))); break;
        case 4: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], r[rs])); break;
        case 6: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], r[rs])); break;
        case 7: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], r[rs])); break;
        case 8: {   // JR
            const uint32_t target = r[rs];
            if (target & 3) {
                psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
                return 1;
            }
            if (exec_delay_slot(ctx, pc + 4)) return 1;
            ctx->pc = target;
            return 1;
        }
        case 9: {   // JALR
            const uint32_t target = r[rs];
            if (target & 3) {
                psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
                return 1;
            }
            if (rd != 0) psx_insn_link(ctx, rd, pc);
            if (exec_delay_slot(ctx, pc + 4)) return 1;
            return dirty_ram_call_rules(ctx, pc, target, r[PSX_REG_SP], 1, rd, next_pc);
        }
        case 12:   // SYSCALL
            ctx->pc = pc;
            psx_syscall(ctx);
            return ctx->pc != 0 ? 1 : 0;
        case 13:   // BREAK
            psx_break(ctx, w >> 6, pc);
        case 16: psx_insn_set(ctx, rd, psx_insn_mfhi(ctx)); break;
        case 17: ctx->hi = r[rs]; break;
        case 18: psx_insn_set(ctx, rd, psx_insn_mflo(ctx)); break;
        case 19: ctx->lo = r[rs]; break;
        case 24: psx_insn_mult(ctx, r[rs], r[rt]); break;
        case 25: psx_insn_multu(ctx, r[rs], r[rt]); break;
        case 26: psx_insn_div(ctx, r[rs], r[rt]); break;
        case 27: psx_insn_divu(ctx, r[rs], r[rt]); break;
        case 32: psx_insn_set(ctx, rd, psx_insn_add(r[rs], r[rt])); break;
        case 33: psx_insn_set(ctx, rd, r[rs] + r[rt]); break;
        case 34: psx_insn_set(ctx, rd, psx_insn_sub(r[rs], r[rt])); break;
        case 35: psx_insn_set(ctx, rd, r[rs] - r[rt]); break;
        case 36: psx_insn_set(ctx, rd, r[rs] & r[rt]); break;
        case 37: psx_insn_set(ctx, rd, r[rs] | r[rt]); break;
        case 38: psx_insn_set(ctx, rd, r[rs] ^ r[rt]); break;
        case 39: psx_insn_set(ctx, rd, psx_insn_nor(r[rs], r[rt])); break;
        case 42: psx_insn_set(ctx, rd, psx_insn_slt(r[rs], r[rt])); break;
        case 43: psx_insn_set(ctx, rd, psx_insn_sltu(r[rs], r[rt])); break;
        default: break;   // unassigned functions do nothing
        }
        break;
    case 1: {   // REGIMM
        if ((rt & 0x1E) != 0 && rt != 16 && rt != 17) return refuse(pc, w, "REGIMM rt");
        const bool taken = (rt & 1) ? static_cast<int32_t>(r[rs]) >= 0 : static_cast<int32_t>(r[rs]) < 0;
        if (rt & 0x10) psx_insn_link(ctx, PSX_REG_RA, pc);   // linked whether or not taken
        return branch(ctx, pc, taken, psx_insn_branch_target(pc, w));
    }
    case 2:   // J
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        ctx->pc = psx_insn_jump_target(pc, w);
        return 1;
    case 3: {   // JAL
        const uint32_t target = psx_insn_jump_target(pc, w);
        psx_insn_link(ctx, PSX_REG_RA, pc);
        if (exec_delay_slot(ctx, pc + 4)) return 1;
        return dirty_ram_call_rules(ctx, pc, target, r[PSX_REG_SP], 0, PSX_REG_RA, next_pc);
    }
    case 4: return branch(ctx, pc, r[rs] == r[rt], psx_insn_branch_target(pc, w));
    case 5: return branch(ctx, pc, r[rs] != r[rt], psx_insn_branch_target(pc, w));
    case 6: return branch(ctx, pc, static_cast<int32_t>(r[rs]) <= 0, psx_insn_branch_target(pc, w));
    case 7: return branch(ctx, pc, static_cast<int32_t>(r[rs]) > 0, psx_insn_branch_target(pc, w));
    case 8: psx_insn_set(ctx, rt, psx_insn_add(r[rs], psx_insn_simm(w))); break;
    case 9: psx_insn_set(ctx, rt, r[rs] + psx_insn_simm(w)); break;
    case 10: psx_insn_set(ctx, rt, psx_insn_slt(r[rs], psx_insn_simm(w))); break;
    case 11: psx_insn_set(ctx, rt, psx_insn_sltu(r[rs], psx_insn_simm(w))); break;
    case 12: psx_insn_set(ctx, rt, r[rs] & psx_insn_uimm(w)); break;
    case 13: psx_insn_set(ctx, rt, r[rs] | psx_insn_uimm(w)); break;
    case 14: psx_insn_set(ctx, rt, r[rs] ^ psx_insn_uimm(w)); break;
    case 15: psx_insn_set(ctx, rt, psx_insn_lui(w)); break;
    case 16:   // COP0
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
    case 18:   // COP2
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
    case 32: psx_insn_set(ctx, rt, psx_insn_lb(ctx, a, rt, bmask)); break;
    case 36: psx_insn_set(ctx, rt, psx_insn_lbu(ctx, a, rt, bmask)); break;
    case 33:
    case 37:
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, op == 33 ? psx_insn_lh(ctx, a, rt, bmask) : psx_insn_lhu(ctx, a, rt, bmask));
        break;
    case 35:
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, psx_insn_lw(ctx, a, rt, bmask));
        break;
    case 34: psx_insn_set(ctx, rt, psx_insn_lwl(ctx, a, rt, bmask)); break;
    case 38: psx_insn_set(ctx, rt, psx_insn_lwr(ctx, a, rt, bmask)); break;
    case 40: psx_insn_sb(ctx, a, r[rt], pc); break;
    case 41:
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sh(ctx, a, r[rt], pc);
        break;
    case 43:
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sw(ctx, a, r[rt], pc);
        break;
    case 42: psx_insn_swl(ctx, a, r[rt], pc); break;
    case 46: psx_insn_swr(ctx, a, r[rt], pc); break;
    case 50: psx_insn_lwc2(ctx, rt, a); break;
    case 58: psx_insn_swc2(ctx, rt, a, pc); break;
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

//---- delay slot ----------------------------------------------------------------------------------
int exec_delay_slot(CPUState* ctx, uint32_t pc)
{
    const uint32_t w = fetch_word(pc);
    if (is_control_transfer(w)) return refuse(pc, w, "control-transfer in delay slot");
    ++g_dirty_ram_insns_run;
    uint32_t next;
    const int res = exec_one_fetched(ctx, pc, w, &next);
    return res;
}
