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
//  (8) Decoded blocks: while the icache model runs and no lockstep replay
//      does, the straight-line loop runs a block (up to 16 decoded
//      instructions of one page, ending at a branch and its delay slot or
//      before an instruction only the instruction core runs) in one go,
//      when the run's rules would let each of its instructions go on to the
//      next: a dirty or kernel run whose page verdict is current, or a
//      backend run; no span, no return point inside, the guard not reached.
//      Every instruction is checked against its word in memory first, so a
//      rewritten instruction goes back to the instruction core there; the
//      executed-word marks are made once per block and epoch.
//  (9) A block keeps the clock charges, the instruction count and the load
//      scoreboard's cursor in registers and hands them to memory before
//      anything outside its own instructions runs (a memory access, a
//      multiply, an icache refill, a charge that would fold the batch, the
//      transfer at its end), so whatever runs then sees the state the
//      instruction core would have left. The charges in line are exactly
//      those psx_cyc_charge would add to the open batch.
// (10) Wait loops. A self-loop (an unconditional branch to itself and a
//      no-op) costs one cycle an instruction once its words are cached and
//      no load credit is left. A poll loop (registers and word or halfword
//      loads of plain RAM, ending in a branch to its start) is known to
//      repeat when one iteration, run back to back with the one before it,
//      begins and ends in the same registers and scoreboard with exactly its
//      own instructions counted, no device serviced and the pump's quick
//      check made: nothing it reads can change before the next device event,
//      so the next iterations repeat it. Either way the dispatcher takes the
//      iterations up to that event at once (interp_wait_loop_ahead).
// (11) Precision geometry: while the layer is active (g_pgxp_active) each
//      instruction runs through exec_body_pgxp, which keeps the operand
//      values the instruction reads and, after write-back, calls the hook of
//      its kind (load, store, ALU, multiply/divide, COP2 move) with them. The
//      instruction core tests the flag once per instruction, a decoded block
//      once when it is entered (its instructions then all take the hooks or
//      none do), so the layer costs next to nothing while it is off.
// Sections: state, helpers, load-delay slot, one instruction, delay slot,
// decoded blocks, straight-line runs.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "psx_counter.h"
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
#include "psx_pgxp.h"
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

// Step 1 of one instruction: the held load commits after its delay slot; in
// the slot, LWL/LWR of the same register merges with it, anything else sees
// the old value.
__attribute__((always_inline)) static inline void held_load_step(uint32_t* r, uint32_t w)
{
    if (s_ld_pend_armed) {
        if (s_ld_pend_age != 0) ld_commit_into(r);
        else if ((w & 0xEC000000u) == 0x88000000u && psx_insn_rt(w) == s_ld_pend_rt) ld_commit_into(r);
        else s_ld_pend_age = 1;
    }
}

// Step 11: hold the value of a candidate load back for one instruction.
__attribute__((always_inline)) static inline void held_load_hold(uint32_t* r, uint32_t rt, uint32_t rt_before)
{
    if (r[rt] == rt_before) return;
    if (s_ld_pend_armed && s_ld_pend_rt != rt) ld_commit_into(r);
    s_ld_pend_rt = rt;
    s_ld_pend_val = r[rt];
    s_ld_pend_age = 0;
    s_ld_pend_armed = 1;
    r[rt] = rt_before;
    r[0] = 0;
}

// Step 10, the instruction itself: w decoded as operation id (ws_id its
// widescreen operation) with register fields rs, rt and rd; cop0_value read
// in step 6. Returns -1 when the instruction finished in line (step 11
// follows), else its result: 1 when control left the straight line or the
// instruction was refused, 0 when a call returned to *next_pc.
__attribute__((always_inline)) static inline int exec_body_plain(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                                 uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                                 uint32_t* next_pc, uint32_t cop0_value)
{
    uint32_t* const r = ctx->gpr;
    switch (id) {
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
        psx_insn_set(ctx, rt, id == PSX_ID_LH ? psx_insn_lh(ctx, a, rt, 1u << rs) : psx_insn_lhu(ctx, a, rt, 1u << rs));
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
        const int res = exec_ws(ctx, pc, w, ws_id);
        if (res >= 0) return res;
        break;
    }
    default: return refuse(pc, w, "primary opcode");
    }

    return -1;
}

// The precision layer's hooks, see (11): the instruction runs as always,
// with the operand values it read kept, then the hook for its kind gets the
// result it wrote back. Only registers and shadows are read here, never the
// clock or the scoreboard, so a decoded block may call it between the
// hand-overs of (9).
__attribute__((noinline, cold)) static int exec_body_pgxp(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                          uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                          uint32_t* next_pc, uint32_t cop0_value)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t a = r[rs], b = r[rt];
    const int res = exec_body_plain(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value);
    if (res >= 0) return res;   // left the straight line, raised or refused: nothing was written back
    const uint32_t simm = psx_insn_simm(w);
    switch (w >> 26) {
    case 0x00:
        switch (w & 63) {
        case 0x00: case 0x02: case 0x03: psx_pgxp_alu(ctx, w, r[rd], b, psx_insn_sa(w)); break;
        case 0x04: case 0x06: case 0x07: psx_pgxp_alu(ctx, w, r[rd], b, a); break;
        case 0x10: case 0x12: psx_pgxp_alu(ctx, w, r[rd], r[rd], 0); break;
        case 0x11: case 0x13: psx_pgxp_alu(ctx, w, a, a, 0); break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo, a, b); break;
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A:
        case 0x2B: psx_pgxp_alu(ctx, w, r[rd], a, b); break;
        default: break;
        }
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: psx_pgxp_alu(ctx, w, r[rt], a, simm); break;
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: psx_pgxp_alu(ctx, w, r[rt], a, psx_insn_uimm(w)); break;
    case 0x12:
        if (w & (1u << 25)) break;   // a command: the GTE tells the layer itself
        if (rs == 0 || rs == 2) psx_pgxp_cop2(ctx, w, r[rt], 0);
        else if (rs == 4 || rs == 6) psx_pgxp_cop2(ctx, w, b, 0);
        break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        psx_pgxp_load(ctx, w, a + simm, r[rt]);
        break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: psx_pgxp_store(ctx, w, a + simm, b); break;
    case 0x32: psx_pgxp_cop2(ctx, w, gte_read_data(ctx, rt), a + simm); break;
    case 0x3A: psx_pgxp_cop2(ctx, w, gte_read_data(ctx, rt), a + simm); break;
    default: break;
    }
    return res;
}

// Step 10 with the precision layer's one test: while it is active every
// instruction goes through its hooks, see (11).
__attribute__((always_inline)) static inline int exec_body(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                           uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                           uint32_t* next_pc, uint32_t cop0_value)
{
    if (__builtin_expect(g_pgxp_active != 0, 0))
        return exec_body_pgxp(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value);
    return exec_body_plain(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value);
}

// One instruction, see (1), with d the decoded record of w. The record is
// taken by value: a nested call made by the instruction may reuse its cache
// entry.
__attribute__((always_inline)) static inline int exec_decoded(CPUState* ctx, uint32_t pc, uint32_t w,
                                                              const PsxDecodedInsn d, uint32_t* next_pc)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t rt = psx_insn_rt(w), rd = psx_insn_rd(w);
    g_interp_current_pc = pc;
    *next_pc = pc + 4;

    held_load_step(r, w);   // 1

    // 3. Load-delay candidate, see (2).
    bool candidate = false;
    uint32_t rt_before = 0;
    if (d.flags & PSX_DEC_LOAD_RT) {
        candidate = in_bios_rom(pc & 0x1FFFFFFF) || (pc & 0x1FFF0000u) == 0;
        rt_before = r[rt];
    }

    // 5. Execution bitmaps.
    mark_executed(pc);

    // 6. MFC0/CFC0 read the register before any cycle is charged.
    uint32_t cop0_value = 0;
    if (d.flags & PSX_DEC_COP0_READ) cop0_value = ctx->cop0[rd];

    // 7-8. Fetch timing and the scoreboard step.
    const int32_t ic = g_psx_icache_active;
    if (ic > 0) {
        if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc && !g_ls_replay_active)
            psx_icache_fetch_miss(ctx, pc);
    } else if (ic < 0 && !g_ls_replay_active) {
        psx_icache_fetch(ctx, pc);
    }
    psx_cyc_step(ctx, d.mask);

    const int res = exec_body(ctx, pc, w, d.id, d.ws_id, psx_insn_rs(w), rt, rd, next_pc, cop0_value);   // 10
    if (res >= 0) return res;
    if (candidate) held_load_hold(r, rt, rt_before);   // 11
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
    psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
    uint32_t next;
    return exec_decoded(ctx, pc, w, d, &next);
}

//---- decoded blocks ------------------------------------------------------------------------------
// See (8). A block holds the decoded instructions from its first pc up to a
// branch and its delay slot, an instruction only the instruction core runs,
// the end of the page, a kernel patch range's end or BLOCK_OPS instructions.
// Each instruction keeps the word it was decoded from and is checked against
// memory before it runs.
enum : uint8_t {
    BOP_REG = 0,      // registers only
    BOP_CLOCK = 1,    // reads or charges the clock itself (memory, multiply/divide, GTE)
    BOP_BRANCH = 2,   // a branch or jump whose delay slot is the next instruction
};
inline constexpr uint8_t BOP_NONE = 0xFF;   // only the instruction core runs it

// What a block that ends in a branch back to its start may be, see (10).
enum : uint8_t {
    BLOCK_WAIT_NONE = 0,
    BLOCK_WAIT_SELF = 1,   // an unconditional branch to itself with a no-op in the delay slot
    BLOCK_WAIT_POLL = 2,   // registers and word or halfword loads only, ending in a branch to its start
};

// A decoded instruction of a block: the decoded record's operation and
// properties (never a widescreen operation: no widescreen site runs in a
// block), its register fields and the registers its scoreboard step clears.
struct InterpOp {
    uint32_t word;     // the word the instruction was decoded from
    uint8_t id;        // PsxInsnId
    uint8_t flags;     // PSX_DEC_*
    uint8_t kind;      // BOP_*
    uint8_t rs, rt, rd;
    uint8_t clr[3];    // the registers of PsxDecodedInsn::mask, 32 past the last
    uint8_t nclr;      // how many
};
static_assert(sizeof(InterpOp) == 16, "a block instruction stays 16 bytes");

// 16 instructions a block and 16384 blocks (4.3 MB, allocated on first use)
// hold 64 KiB of code.
inline constexpr uint32_t BLOCK_OPS = 16;
inline constexpr uint32_t BLOCK_ENTRIES = 16384;   // see block_slot

struct InterpBlock {
    uint32_t pc;           // guest address of the first instruction; 0 = empty
    uint32_t count;        // instructions (a branch's delay slot included)
    uint32_t mark_epoch;   // g_dirty_ram_exec_mark_epoch at which every instruction was marked; 0 none
    uint8_t  kernel;       // in the BIOS ROM or the first 64 KiB: loads are load-delay candidates
    uint8_t  wait;         // BLOCK_WAIT_*
    uint8_t  pad[2];
    InterpOp op[BLOCK_OPS];
};

int g_interp_blocks_on = 1;
int g_interp_wait_ahead_on = 1;

static InterpBlock* s_blocks;   // BLOCK_ENTRIES
static uint32_t s_blocks_failed;

static constexpr auto k_block_kind = [] {
    std::array<uint8_t, 256> t{};
    t.fill(BOP_NONE);
    for (uint8_t id : {PSX_ID_NOP, PSX_ID_SLL, PSX_ID_SRL, PSX_ID_SRA, PSX_ID_SLLV, PSX_ID_SRLV, PSX_ID_SRAV,
                       PSX_ID_MTHI, PSX_ID_MTLO, PSX_ID_ADD, PSX_ID_ADDU, PSX_ID_SUB, PSX_ID_SUBU, PSX_ID_AND,
                       PSX_ID_OR, PSX_ID_XOR, PSX_ID_NOR, PSX_ID_SLT, PSX_ID_SLTU, PSX_ID_ADDI, PSX_ID_ADDIU,
                       PSX_ID_SLTI, PSX_ID_SLTIU, PSX_ID_ANDI, PSX_ID_ORI, PSX_ID_XORI, PSX_ID_LUI})
        t[id] = BOP_REG;
    for (uint8_t id : {PSX_ID_MFHI, PSX_ID_MFLO, PSX_ID_MULT, PSX_ID_MULTU, PSX_ID_DIV, PSX_ID_DIVU, PSX_ID_LB,
                       PSX_ID_LH, PSX_ID_LWL, PSX_ID_LW, PSX_ID_LBU, PSX_ID_LHU, PSX_ID_LWR, PSX_ID_SB, PSX_ID_SH,
                       PSX_ID_SWL, PSX_ID_SW, PSX_ID_SWR, PSX_ID_LWC2, PSX_ID_SWC2, PSX_ID_COP2})
        t[id] = BOP_CLOCK;
    for (uint8_t id : {PSX_ID_BCOND, PSX_ID_J, PSX_ID_BEQ, PSX_ID_BNE, PSX_ID_BLEZ, PSX_ID_BGTZ, PSX_ID_JR})
        t[id] = BOP_BRANCH;
    return t;
}();

// The block slot of pc: direct-mapped, with the 64 KiB region folded in so
// that kernel code and the program above it do not share slots.
static inline uint32_t block_slot(uint32_t pc)
{
    return ((pc >> 2) + ((pc >> 16) * 2654435761u >> 19)) & (BLOCK_ENTRIES - 1);
}

// Host address of the word at a block's pc (RAM through its mask, or the ROM).
static inline const uint8_t* block_host(uint32_t pc)
{
    if ((pc & 0x1F800000) == 0) return interp_ram_ptr() + (pc & g_psx_ram_mask & ~3u);
    return memory_get_bios_rom_ptr() + ((pc & 0x1FFFFFFF) - 0x1FC00000u);
}

// The block instruction of the word at pc (d its decoded record); false when
// only the instruction core runs it.
static bool block_op(uint32_t pc, const PsxDecodedInsn& d, InterpOp* out)
{
    // A widescreen operation where no site can be runs as its plain operation.
    const uint8_t id = d.id == PSX_ID_WS && !psx_ws_may_be_site(pc) ? d.ws_id : d.id;
    const uint8_t kind = k_block_kind[id];
    if (kind == BOP_NONE || __builtin_popcount(d.mask) > 3) return false;
    InterpOp op{};
    op.word = d.word;
    op.id = id;
    op.flags = d.flags;
    op.kind = kind;
    op.rs = static_cast<uint8_t>(psx_insn_rs(d.word));
    op.rt = static_cast<uint8_t>(psx_insn_rt(d.word));
    op.rd = static_cast<uint8_t>(psx_insn_rd(d.word));
    op.clr[0] = op.clr[1] = op.clr[2] = 32;
    for (uint32_t m = d.mask; m != 0; m &= m - 1) op.clr[op.nclr++] = static_cast<uint8_t>(__builtin_ctz(m));
    *out = op;
    return true;
}

// Whether the branch or jump d at pc always goes to pc: J, or BEQ, BGEZ or
// BLEZ whose condition always holds.
static bool branches_to_itself(uint32_t pc, const InterpOp& op)
{
    const uint32_t w = op.word;
    switch (op.id) {
    case PSX_ID_J: return psx_insn_jump_target(pc, w) == pc;
    case PSX_ID_BEQ: return op.rs == op.rt && psx_insn_branch_target(pc, w) == pc;
    case PSX_ID_BCOND: return op.rs == 0 && op.rt == 1 && psx_insn_branch_target(pc, w) == pc;   // BGEZ $0
    case PSX_ID_BLEZ: return op.rs == 0 && psx_insn_branch_target(pc, w) == pc;
    default: return false;
    }
}

// The wait kind of the block b at pc just decoded, see (10). A poll loop's
// instructions must leave no trace but registers and the load scoreboard:
// no stores, no GTE, no multiply or divide (HI/LO timing counts absolute
// cycles) and no byte loads (their timing path may add cycles of its own).
static uint8_t block_wait_kind(const InterpBlock* b, uint32_t pc)
{
    if (b->count < 2 || b->op[b->count - 2].kind != BOP_BRANCH) return BLOCK_WAIT_NONE;
    const InterpOp& br = b->op[b->count - 2];
    const uint32_t branch_pc = pc + 4 * (b->count - 2);
    if (b->count == 2 && b->op[1].id == PSX_ID_NOP && branches_to_itself(pc, br)) return BLOCK_WAIT_SELF;
    if (br.id != PSX_ID_JR && (br.id == PSX_ID_J ? psx_insn_jump_target(branch_pc, br.word)
                                                 : psx_insn_branch_target(branch_pc, br.word)) != pc)
        return BLOCK_WAIT_NONE;
    if (br.id == PSX_ID_BCOND && (br.rt & 0x10)) return BLOCK_WAIT_NONE;   // links
    for (uint32_t i = 0; i < b->count; i++) {
        const InterpOp& op = b->op[i];
        if (op.kind == BOP_REG || i == b->count - 2) continue;
        switch (op.id) {
        case PSX_ID_LW: case PSX_ID_LH: case PSX_ID_LHU: case PSX_ID_LWL: case PSX_ID_LWR: continue;
        default: return BLOCK_WAIT_NONE;
        }
    }
    return BLOCK_WAIT_POLL;
}

// Decodes the block at pc (RAM or ROM, word-aligned), through the decoded
// words' cache so that a block built again costs little. A block may end up
// empty: its first instruction is one only the instruction core runs.
static void block_build(InterpBlock* b, uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFF;
    b->pc = pc;
    b->count = 0;
    b->mark_epoch = 0;
    b->kernel = in_bios_rom(phys) || (pc & 0x1FFF0000u) == 0;
    b->wait = BLOCK_WAIT_NONE;
    const uint32_t page_left = (0x1000u - (pc & 0xFFFu)) >> 2;
    const uint32_t max = page_left < BLOCK_OPS ? page_left : BLOCK_OPS;
    const uint8_t* host = block_host(pc);
    for (uint32_t i = 0; i < max; i++) {
        uint32_t w;
        std::memcpy(&w, host + 4 * i, 4);
        InterpOp op;
        if (!block_op(pc + 4 * i, interp_decoded(pc + 4 * i, w), &op)) break;
        if (op.kind == BOP_BRANCH) {
            // The delay slot must be on the page and be run in line too.
            if (i + 1 >= page_left || b->count + 1 >= BLOCK_OPS) break;
            uint32_t ws;
            std::memcpy(&ws, host + 4 * (i + 1), 4);
            InterpOp slot;
            if (!block_op(pc + 4 * (i + 1), interp_decoded(pc + 4 * (i + 1), ws), &slot) || slot.kind == BOP_BRANCH)
                break;
            b->op[b->count] = op;
            b->op[b->count + 1] = slot;
            b->count += 2;
            b->wait = block_wait_kind(b, pc);
            break;
        }
        b->op[b->count++] = op;
        // A kernel patch range that ends at the next pc hands the run back.
        const uint32_t next_phys = (phys + 4 * (i + 1));
        if (b->kernel && next_phys < 0x10000 && psx_kernel_patch_range_ends_at(next_phys)) break;
    }
}

void interp_blocks_flush(void)
{
    if (s_blocks != nullptr) std::memset(s_blocks, 0, BLOCK_ENTRIES * sizeof(InterpBlock));
}

static InterpBlock* block_at(uint32_t pc)
{
    if (s_blocks == nullptr) {
        if (s_blocks_failed) return nullptr;
        s_blocks = static_cast<InterpBlock*>(std::calloc(BLOCK_ENTRIES, sizeof(InterpBlock)));
        if (s_blocks == nullptr) {
            s_blocks_failed = 1;   // the instruction core runs everything, one instruction at a time
            return nullptr;
        }
    }
    InterpBlock* b = &s_blocks[block_slot(pc)];
    if (b->pc != pc) block_build(b, pc);
    return b;
}

// What a block run keeps in registers between its calls out, see (9): the
// cycles charged in line and not yet in the batch, how many more fit in the
// open batch before a charge would have to fold it, the instructions not yet
// in g_dirty_ram_insns_run and the scoreboard's cursor, pending load and
// last load.
struct BlockRun {
    uint32_t acc;
    uint32_t room;
    uint32_t ins;
    uint32_t cur, pending, last;
    uint32_t s32;      // slot 32 owes the pending stall (a step with no load in flight ran)
    uint32_t missed;   // an instruction fetch missed the icache
};

static inline uint32_t block_clock_room(void)
{
    if (g_psx_gcs_recip_q16 != 0x10000 || (g_ls_replay_active | g_event_step_conservative) || psx_in_device_service ||
        g_psx_cyc_local_acc != nullptr)
        return 0;
    const uint32_t b = g_psx_cyc_batch;
    if (g_psx_cyc_bb_defer > 0) return 0xFFFFFFFFu - b;
    const uint32_t lim = g_psx_cyc_batch_limit;
    return (lim != 0 && b + 1 < lim) ? lim - 1 - b : 0;
}

// Before anything outside the block's own instructions runs, with pc the
// instruction running (or the last one run): the machine state as the
// instruction core would have left it.
static inline void run_out(CPUState* ctx, BlockRun* r, uint32_t pc)
{
    g_psx_cyc_batch += r->acc;
    r->acc = 0;
    psx_counter_add(g_dirty_ram_insns_run, static_cast<uint64_t>(r->ins));
    r->ins = 0;
    g_interp_current_pc = pc;
    if (r->s32) {
        ctx->ld_slots[32] = static_cast<uint8_t>(ctx->ld_pending_stall);
        r->s32 = 0;
    }
    ctx->ld_cur = static_cast<uint8_t>(r->cur);
    ctx->ld_pending = static_cast<uint8_t>(r->pending);
    ctx->ld_last = static_cast<uint8_t>(r->last);
}

// After it: the registers taken up again.
static inline void run_in(const CPUState* ctx, BlockRun* r)
{
    r->room = block_clock_room();
    r->cur = ctx->ld_cur;
    r->pending = ctx->ld_pending;
    r->last = ctx->ld_last;
}

// Steps 1 to 8 of one instruction of a block (icache on, no lockstep
// replay): exec_decoded's, with the issue cycle charged in line. Held: the
// block is kernel code or a held load was armed when it began (steps 1 and 3
// apply); Mark: the executed-word marks are made. Returns whether the
// instruction is a load-delay candidate (rt's old value in *rt_before).
template <bool Held, bool Mark>
__attribute__((always_inline)) static inline bool op_prologue(CPUState* ctx, const InterpBlock* b, const InterpOp& op,
                                                              uint32_t pc, BlockRun* r, uint32_t* rt_before)
{
    uint32_t* const g = ctx->gpr;
    bool candidate = false;
    if constexpr (Held) {
        held_load_step(g, op.word);
        if (b->kernel && (op.flags & PSX_DEC_LOAD_RT)) {
            candidate = true;
            *rt_before = g[op.rt];
        }
    }
    if constexpr (Mark) mark_executed(pc);
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc) {   // a refill or an uncached fetch folds the clock
        run_out(ctx, r, pc);
        psx_icache_fetch_miss(ctx, pc);
        run_in(ctx, r);
        r->missed = 1;
    }
    uint8_t* const sl = ctx->ld_slots;
    const uint8_t credit = sl[r->cur];
    if (credit > 0) {
        sl[r->cur] = static_cast<uint8_t>(credit - 1);
    } else if (r->acc < r->room) {
        ++r->acc;
    } else {
        run_out(ctx, r, pc);
        psx_cyc_charge(1);
        run_in(ctx, r);
    }
    // Naming a register ends its credit; slot 32 (no register) takes the
    // unused clears. With no load in flight the rest of the step only puts
    // the pending stall into slot 32, which run_out does once.
    if (r->pending == 32) {
        sl[op.clr[0]] = 0;
        sl[op.clr[1]] = 0;
        sl[op.clr[2]] = 0;
        r->s32 = 1;
        r->last = 32;
    } else {
        const uint8_t keep = sl[32];
        sl[op.clr[0]] = 0;
        sl[op.clr[1]] = 0;
        sl[op.clr[2]] = 0;
        sl[32] = keep;
        sl[r->pending] = static_cast<uint8_t>(ctx->ld_pending_stall);
        r->cur |= r->pending & 31;
        r->last = r->pending;
        r->pending = 32;
    }
    return candidate;
}

// Steps 10 and 11 of a non-branch instruction of a block. -1 when it finished
// in line, 1 when it left the straight line (an address error).
// Pgxp: the block was entered with the precision layer active, see (11).
template <bool Pgxp>
__attribute__((always_inline)) static inline int op_body(CPUState* ctx, const InterpOp& op, uint32_t pc,
                                                         bool candidate, uint32_t rt_before, BlockRun* r)
{
    uint32_t next;
    if (op.kind == BOP_CLOCK) run_out(ctx, r, pc);
    int res;
    if constexpr (Pgxp) res = exec_body_pgxp(ctx, pc, op.word, op.id, 0, op.rs, op.rt, op.rd, &next, 0);
    else res = exec_body_plain(ctx, pc, op.word, op.id, 0, op.rs, op.rt, op.rd, &next, 0);
    if (op.kind == BOP_CLOCK) run_in(ctx, r);
    if (res >= 0) return res;
    if (candidate) held_load_hold(ctx->gpr, op.rt, rt_before);
    return -1;
}

// Whether the load op would read plain RAM (no device, watcher or recorder
// sees it), from the registers before it runs.
static inline bool load_is_plain(const CPUState* ctx, const InterpOp& op)
{
    return psx_cyc_load_is_plain_ram(ctx->gpr[op.rs] + psx_insn_simm(op.word));
}

// The wait-loop watch, see (10): the machine state at the last boundary of a
// poll loop (right after its branch was followed back to its start).
struct WaitWatch {
    uint32_t pc;          // the loop's first pc; 0 none
    uint64_t serial;      // s_block_serial of the block run that ended there
    uint64_t insns;       // g_dirty_ram_insns_run
    uint64_t cycles;      // cycle count with the open batch
    uint64_t deadline;    // psx_next_service_cycle (any device service moves it)
    uint64_t quick;       // g_interp_quick_pumps
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint8_t ld[36];       // ld_slots, ld_cur, ld_last, ld_pending
    int32_t stall;        // ld_pending_stall
};
static_assert(offsetof(CPUState, ld_pending) - offsetof(CPUState, ld_slots) == 35, "scoreboard bytes in order");

static WaitWatch s_wait;
static uint64_t s_block_serial;   // block runs, and entries to the straight-line loop

static inline bool wait_state_same(const WaitWatch& w, const CPUState* ctx)
{
    return std::memcmp(w.gpr, ctx->gpr, sizeof w.gpr) == 0 && w.hi == ctx->hi && w.lo == ctx->lo &&
           std::memcmp(w.ld, ctx->ld_slots, sizeof w.ld) == 0 && w.stall == ctx->ld_pending_stall;
}

// At the start of a loop block b after one iteration that ran from b's first
// instruction to its branch in one block run (pure: with every fetch an
// icache hit and every load from plain RAM).
//  - A self-loop's iteration is one cycle an instruction once the load
//    credit is used up: the rest run ahead at once.
//  - A poll loop's iteration is known when the one before it ran from this
//    same state (registers and scoreboard) with nothing else in between (the
//    block runs back to back, exactly the block's instructions counted, no
//    device service and the pump's quick check): the next ones from the same
//    state do the same, and run ahead at once.
static void wait_loop_boundary(CPUState* ctx, InterpStraight* st, const InterpBlock* b, uint64_t serial, bool pure)
{
    if (b->wait == BLOCK_WAIT_SELF) {
        if (pure && g_interp_wait_ahead_on && ctx->ld_pending == 32 && ctx->ld_slots[ctx->ld_cur] == 0) interp_wait_loop_ahead(ctx, st, 2, 1, 2);
        return;
    }
    WaitWatch& w = s_wait;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (pure && g_interp_wait_ahead_on && w.pc == b->pc && w.serial + 1 == serial && g_dirty_ram_insns_run - w.insns == b->count &&
        w.deadline == psx_next_service_cycle && g_interp_quick_pumps - w.quick == 1 && now > w.cycles &&
        now - w.cycles < 0x10000 && wait_state_same(w, ctx))
        interp_wait_loop_ahead(ctx, st, b->count, b->count - 1, static_cast<uint32_t>(now - w.cycles));
    w.pc = b->pc;
    w.serial = serial;
    w.insns = g_dirty_ram_insns_run;
    w.cycles = psx_cycle_count + g_psx_cyc_batch;
    w.deadline = psx_next_service_cycle;
    w.quick = g_interp_quick_pumps;
    std::memcpy(w.gpr, ctx->gpr, sizeof w.gpr);
    w.hi = ctx->hi;
    w.lo = ctx->lo;
    std::memcpy(w.ld, ctx->ld_slots, sizeof w.ld);
    w.stall = ctx->ld_pending_stall;
}


// What block_run hands back besides interp_run_straight's results.
constexpr int BLOCK_RESUME = -2;   // the loop goes on at st->pc, instruction by instruction
constexpr int BLOCK_FOLLOW = -3;   // a transfer the run follows: the loop goes on at ctx->pc

// Runs block b from the straight-line loop's state (the caller checked that
// the block may run, see block_may_start and block_fits). Returns as
// interp_run_straight would, or BLOCK_RESUME / BLOCK_FOLLOW; st->n holds the
// instructions counted.
template <bool Held, bool Mark, bool Pgxp>
static int block_run_as(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const uint8_t* const host = block_host(b->pc);
    const uint64_t serial = ++s_block_serial;
    const uint32_t epoch = g_dirty_ram_exec_mark_epoch;
    const bool poll = b->wait == BLOCK_WAIT_POLL;
    BlockRun r{};
    run_in(ctx, &r);
    bool plain = true;   // every load read plain RAM (a poll loop's iteration, see (10))
    uint64_t n = st->n;
    uint32_t pc = b->pc;
    const InterpOp* op = b->op;
    const InterpOp* const end = op + b->count;
    for (;; op++, pc += 4) {
        uint32_t w;
        std::memcpy(&w, host + (pc - b->pc), 4);
        if (w != op->word) {   // rewritten since it was decoded: the instruction core takes over here
            run_out(ctx, &r, op == b->op ? g_interp_current_pc : pc - 4);
            b->pc = 0;
            st->pc = pc;
            st->n = n;
            return BLOCK_RESUME;
        }
        uint32_t rt_before = 0;
        const bool candidate = op_prologue<Held, Mark>(ctx, b, *op, pc, &r, &rt_before);
        if (op->kind == BOP_BRANCH) break;
        if (poll && op->kind == BOP_CLOCK) plain &= load_is_plain(ctx, *op);
        const int res = op_body<Pgxp>(ctx, *op, pc, candidate, rt_before, &r);
        ++n;
        ++r.ins;
        if (res > 0) {   // an address error: control left the straight line
            run_out(ctx, &r, pc);
            st->pc = pc;
            st->n = n;
            return interp_run_transfer(ctx, st) ? BLOCK_FOLLOW : static_cast<int>(INTERP_STEP_END);
        }
        // A store, or a device stepped by an access, that changed the dirty
        // map ends the page's verdict.
        if (op->kind == BOP_CLOCK && st->kind != INTERP_RUN_BACKEND && st->kind != INTERP_RUN_GAME_TEXT &&
            st->page_gen != g_dirty_ram_code_gen) {
            run_out(ctx, &r, pc);
            st->pc = pc;
            st->next = pc + 4;
            st->n = n;
            return INTERP_STEP_SEQ;
        }
        if (op + 1 == end) {   // every instruction ran in line
            run_out(ctx, &r, pc);
            if (Mark && g_dirty_ram_exec_mark_epoch == epoch) b->mark_epoch = epoch;
            st->n = n;
            st->pc = pc;
            st->next = pc + 4;
            return INTERP_STEP_SEQ;
        }
    }

    // A branch or jump: its operands are read before the delay slot runs.
    uint32_t* const g = ctx->gpr;
    const uint32_t bw = op->word, rs = op->rs, rt = op->rt;
    bool taken = true;
    uint32_t target = 0;
    switch (op->id) {
    case PSX_ID_BCOND:
        taken = (rt & 1) ? static_cast<int32_t>(g[rs]) >= 0 : static_cast<int32_t>(g[rs]) < 0;
        if (rt & 0x10) psx_insn_link(ctx, PSX_REG_RA, pc);   // linked whether or not taken
        target = psx_insn_branch_target(pc, bw);
        break;
    case PSX_ID_J: target = psx_insn_jump_target(pc, bw); break;
    case PSX_ID_BEQ: taken = g[rs] == g[rt]; target = psx_insn_branch_target(pc, bw); break;
    case PSX_ID_BNE: taken = g[rs] != g[rt]; target = psx_insn_branch_target(pc, bw); break;
    case PSX_ID_BLEZ: taken = static_cast<int32_t>(g[rs]) <= 0; target = psx_insn_branch_target(pc, bw); break;
    case PSX_ID_BGTZ: taken = static_cast<int32_t>(g[rs]) > 0; target = psx_insn_branch_target(pc, bw); break;
    default:   // JR
        target = g[rs];
        break;
    }
    if (op->id == PSX_ID_JR && (target & 3)) {
        run_out(ctx, &r, pc);
        psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
    } else {
        // The delay slot, as exec_delay_slot runs it.
        const InterpOp& sop = op[1];
        const uint32_t spc = pc + 4;
        int res;
        uint32_t sw;
        std::memcpy(&sw, host + (spc - b->pc), 4);
        if (sw != sop.word) {
            run_out(ctx, &r, pc);
            b->pc = 0;
            const uint64_t aborts = g_dirty_ram_aborts;
            res = exec_delay_slot(ctx, spc);
            if (res != 0 && g_dirty_ram_aborts != aborts && g_unsupported_seen) {   // refused: the branch is not counted
                st->pc = pc;
                st->n = n;
                return INTERP_STEP_REFUSED;
            }
            run_in(ctx, &r);
        } else {
            ++r.ins;
            uint32_t srt_before = 0;
            const bool scand = op_prologue<Held, Mark>(ctx, b, sop, spc, &r, &srt_before);
            if (poll && sop.kind == BOP_CLOCK) plain &= load_is_plain(ctx, sop);
            res = op_body<Pgxp>(ctx, sop, spc, scand, srt_before, &r);
        }
        if (res <= 0) ctx->pc = taken ? target : pc + 8;   // a slot that left the line keeps its pc
        run_out(ctx, &r, spc);
    }
    ++n;
    psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
    if (Mark && g_dirty_ram_exec_mark_epoch == epoch && b->pc != 0) b->mark_epoch = epoch;
    st->pc = pc;
    st->n = n;
    if (!interp_run_transfer(ctx, st)) return INTERP_STEP_END;
    if (b->wait != BLOCK_WAIT_NONE && ctx->pc == b->pc && b->pc != 0)
        wait_loop_boundary(ctx, st, b, serial, plain && !r.missed);
    return BLOCK_FOLLOW;
}

// A block entered while the precision layer is active runs every
// instruction through its hooks; the flag is sampled once per block, see (11).
__attribute__((noinline, cold)) static int block_run_pgxp(CPUState* ctx, InterpStraight* st, InterpBlock* b, bool held,
                                                          bool mark)
{
    if (held) return mark ? block_run_as<true, true, true>(ctx, st, b) : block_run_as<true, false, true>(ctx, st, b);
    return mark ? block_run_as<false, true, true>(ctx, st, b) : block_run_as<false, false, true>(ctx, st, b);
}

static inline int block_run(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const bool held = b->kernel || s_ld_pend_armed;
    const bool mark = b->mark_epoch != g_dirty_ram_exec_mark_epoch;
    if (__builtin_expect(g_pgxp_active != 0, 0)) return block_run_pgxp(ctx, st, b, held, mark);
    if (held) return mark ? block_run_as<true, true, false>(ctx, st, b) : block_run_as<true, false, false>(ctx, st, b);
    return mark ? block_run_as<false, true, false>(ctx, st, b) : block_run_as<false, false, false>(ctx, st, b);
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
    if (st->kind == INTERP_RUN_GAME_TEXT) return same_page && interp_game_text_plain(next);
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

// Whether a block may start at pc, see (8): the run's rules would let every
// instruction but the block's last go on to its successor on the page, with
// the instruction guard and the clock as the instruction core sees them.
static inline bool block_may_start(const InterpStraight* st, uint32_t pc)
{
    if (!g_interp_blocks_on || g_psx_icache_active <= 0 || g_ls_replay_active || *st->span_hi != 0 || pc >= 0xC0000000u) return false;
    if ((pc & 0x1F800000) != 0 && !in_bios_rom(pc & 0x1FFFFFFF)) return false;
    switch (st->kind) {
    case INTERP_RUN_BACKEND: return true;
    case INTERP_RUN_DIRTY:
    case INTERP_RUN_KERNEL: return st->page_gen == g_dirty_ram_code_gen;
    case INTERP_RUN_GAME_TEXT: return interp_game_text_plain(pc);
    default: return false;
    }
}

static inline bool block_fits(const InterpStraight* st, const InterpBlock* b, uint64_t n)
{
    if (b->count == 0 || n + b->count > st->limit) return false;
    return st->ret == 0 || st->ret - b->pc - 4 >= 4 * b->count;   // the return point is not inside
}

int interp_run_straight(CPUState* ctx, InterpStraight* st)
{
    ++s_block_serial;   // whatever ran before this call, a wait loop's watch starts again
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
        if (block_may_start(st, pc)) {
            InterpBlock* const b = block_at(pc);
            if (b != nullptr && block_fits(st, b, n)) {
                st->n = n;
                const int res = block_run(ctx, st, b);
                if (res == BLOCK_RESUME) {   // the instruction core goes on where the block stopped
                    pc = st->pc;
                    n = st->n;
                    goto one_instruction;
                }
                if (res == BLOCK_FOLLOW) {
                    pc = ctx->pc;
                    n = st->n;
                    win_hi = straight_window(st, pc);
                    continue;
                }
                if (res != INTERP_STEP_SEQ) return res;
                // The block's last instruction was sequential: its successor
                // takes the same test as after one instruction.
                pc = st->pc;
                n = st->n;
                const uint32_t next = st->next;
                const bool window_ok = next < win_hi && *st->span_hi == 0 &&
                                       (kind == INTERP_RUN_BACKEND || st->page_gen == g_dirty_ram_code_gen);
                if (window_ok || straight_continues(st, pc, next)) {
                    pc = next;
                    continue;
                }
                return INTERP_STEP_SEQ;
            }
        }
    one_instruction:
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
        psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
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
