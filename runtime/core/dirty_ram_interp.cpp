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
// (12) The load delay in decoded blocks is decided when the block is built.
//      Only a load whose next instruction reads or writes the loaded register
//      can show the delay. Kernel code where no load inside the block is
//      followed by such an instruction lets its loads complete in line
//      (BLOCK_INLINE): the held view (the register at its
//      old value, the value held as the instruction core would hold it) is
//      put in place only for the instruction after the load and only while
//      something outside the block runs (every call out passes run_out and
//      run_in), and made permanent at every exit, so anything that looks from
//      outside sees exactly what the instruction core leaves. A block with a
//      load whose next instruction names its register, or one entered with a
//      held load armed, runs the instruction core's steps (BLOCK_HELD); user
//      code holds nothing (BLOCK_PLAIN).
// (13) A block whose words are marked executed as a whole (RAM below its size,
//      or the ROM) and were marked at the current epoch skips the per
//      instruction word test: any store over an executed word, and any write
//      of RAM around the store path, moves the epoch. A block that last ran
//      with every fetch an icache hit at the current icache epoch skips the
//      per-instruction tag test. Both are taken up again as soon as a call out
//      moves either epoch.
// (14) A block's store to plain RAM (the store path's short road, which
//      touches neither the scoreboard nor the clock) is made without the
//      hand-overs of (9): only the charges made in line go into the batch
//      first, since the store watchers read the clock. A word or halfword
//      load from plain RAM runs the load model on the block's registers, its
//      charges made in line as any other.
// (15) Plug-in steps keyed by the instruction's address: an instruction on a
//      256-byte line where one of them may act (the lines the mod runtime
//      publishes, psx_mod_pc_line_armed) takes the steps of exec_steps<true>
//      (a copy of the core kept out of line): the instruction hooks before it
//      runs, the immediate sites' replaced word (what runs from then on), the
//      draw-distance clamp, and the memory-address hooks on the address of
//      every load and store before its alignment test (they see the word as
//      fetched). Decoded blocks over such a line, and
//      with them the wait-loop skip, step aside, so no hooked instruction
//      runs without its hooks; everything elsewhere runs as before. With
//      nothing armed the cost is the one test in exec_decoded and one in
//      block_may_start.
// (16) A self-loop meets the service deadline every 16,384 cycles at most,
//      and the pump's polls come due every 16,384 passes. The iteration
//      after a skip (the one that meets the deadline, or one the polls or
//      the guard stopped it short of) runs in self_loop_cross straight from
//      the skip: block_run_as's own steps in its order (op_prologue, the
//      delay slot, the transfer, the chain), after the tests the straight-
//      line loop and block_run make before they run the block, then the
//      next skip, without going back through either. When the slot's
//      charge is the one that meets the deadline with the batch folded,
//      the branch's and the slot's charges are made in one: neither the
//      branch nor a NOP reads the clock.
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
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_icache.h"
#include "psx_insn.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_io_stable.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_pgxp.h"
#include "psx_scheduler.h"
#include "psx_timing.h"

//---- state ---------------------------------------------------------------------------------------
uint64_t g_dirty_ram_insns_run;
uint32_t g_interp_call_counted;
uint64_t g_dirty_ram_aborts;
uint32_t g_unsupported_seen, g_unsupported_pc, g_unsupported_insn;
const char* g_unsupported_reason = "";
uint32_t g_interp_current_pc;
uint32_t g_interp_own_pc;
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
    psx_exec_page_mark(page);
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

// The effective address of a load or store, see (15): with instruction hooks
// armed, what the memory-address hooks make of it (they see the word as
// fetched, before an immediate site replaced it); else the address itself.
template <bool Mods>
__attribute__((always_inline)) static inline uint32_t effective_address(const CPUState* ctx, uint32_t pc,
                                                                        uint32_t fetched, uint32_t address)
{
    if constexpr (Mods) {
        if (g_psx_mod_instruction_hooks != 0) return psx_mod_memory_address(ctx, pc, fetched, address);
    }
    return address;
}

// An operation decoded to the widescreen path, see (7): the same semantics
// as its plain case in exec_decoded, with the widescreen hooks deciding the
// branch, the ALU result, the loaded value or the stored halfword. Returns
// the instruction's result, or -1 when exec_decoded goes on with its load
// delay step as after a plain case.
template <bool Mods>
__attribute__((noinline, cold)) static int exec_ws(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id, uint32_t fetched)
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
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        const uint32_t v = id == PSX_ID_LH ? psx_insn_lh(ctx, a, rt, 1u << rs) : psx_insn_lhu(ctx, a, rt, 1u << rs);
        psx_insn_set(ctx, rt, interp_ws_lh(pc, v));
        return -1;
    }
    case PSX_ID_LW: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, interp_ws_lw(pc, psx_insn_lw(ctx, a, rt, 1u << rs)));
        return -1;
    }
    case PSX_ID_SH: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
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

// First of one instruction: the held load commits after its delay slot; in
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

// Last of one instruction: a candidate load's value is held back for one
// instruction.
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

// The register-only operations of the instruction itself (a block's BOP_REG
// instructions): false when id is none of them.
__attribute__((always_inline)) static inline bool exec_alu(CPUState* ctx, uint32_t w, uint32_t id, uint32_t rs,
                                                           uint32_t rt, uint32_t rd)
{
    uint32_t* const r = ctx->gpr;
    switch (id) {
    case PSX_ID_NOP: return true;   // unassigned functions and ALU writes to $0 do nothing
    case PSX_ID_SLL: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], psx_insn_sa(w))); return true;
    case PSX_ID_SRL: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], psx_insn_sa(w))); return true;
    case PSX_ID_SRA: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], psx_insn_sa(w))); return true;
    case PSX_ID_SLLV: psx_insn_set(ctx, rd, psx_insn_sll(r[rt], r[rs])); return true;
    case PSX_ID_SRLV: psx_insn_set(ctx, rd, psx_insn_srl(r[rt], r[rs])); return true;
    case PSX_ID_SRAV: psx_insn_set(ctx, rd, psx_insn_sra(r[rt], r[rs])); return true;
    case PSX_ID_MTHI: ctx->hi = r[rs]; return true;
    case PSX_ID_MTLO: ctx->lo = r[rs]; return true;
    case PSX_ID_ADD: psx_insn_set(ctx, rd, psx_insn_add(r[rs], r[rt])); return true;
    case PSX_ID_ADDU: psx_insn_set(ctx, rd, r[rs] + r[rt]); return true;
    case PSX_ID_SUB: psx_insn_set(ctx, rd, psx_insn_sub(r[rs], r[rt])); return true;
    case PSX_ID_SUBU: psx_insn_set(ctx, rd, r[rs] - r[rt]); return true;
    case PSX_ID_AND: psx_insn_set(ctx, rd, r[rs] & r[rt]); return true;
    case PSX_ID_OR: psx_insn_set(ctx, rd, r[rs] | r[rt]); return true;
    case PSX_ID_XOR: psx_insn_set(ctx, rd, r[rs] ^ r[rt]); return true;
    case PSX_ID_NOR: psx_insn_set(ctx, rd, psx_insn_nor(r[rs], r[rt])); return true;
    case PSX_ID_SLT: psx_insn_set(ctx, rd, psx_insn_slt(r[rs], r[rt])); return true;
    case PSX_ID_SLTU: psx_insn_set(ctx, rd, psx_insn_sltu(r[rs], r[rt])); return true;
    case PSX_ID_ADDI: psx_insn_set(ctx, rt, psx_insn_add(r[rs], psx_insn_simm(w))); return true;
    case PSX_ID_ADDIU: psx_insn_set(ctx, rt, r[rs] + psx_insn_simm(w)); return true;
    case PSX_ID_SLTI: psx_insn_set(ctx, rt, psx_insn_slt(r[rs], psx_insn_simm(w))); return true;
    case PSX_ID_SLTIU: psx_insn_set(ctx, rt, psx_insn_sltu(r[rs], psx_insn_simm(w))); return true;
    case PSX_ID_ANDI: psx_insn_set(ctx, rt, r[rs] & psx_insn_uimm(w)); return true;
    case PSX_ID_ORI: psx_insn_set(ctx, rt, r[rs] | psx_insn_uimm(w)); return true;
    case PSX_ID_XORI: psx_insn_set(ctx, rt, r[rs] ^ psx_insn_uimm(w)); return true;
    case PSX_ID_LUI: psx_insn_set(ctx, rt, psx_insn_lui(w)); return true;
    default: return false;
    }
}

// The instruction itself: w decoded as operation id (ws_id its widescreen
// operation) with register fields rs, rt and rd; cop0_value read before it.
// Returns -1 when the instruction finished in line (the held-load hold
// follows), else its result: 1 when control left the straight line or the
// instruction was refused, 0 when a call returned to *next_pc.
template <bool Mods>
__attribute__((always_inline)) static inline int exec_body_plain(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                                 uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                                 uint32_t* next_pc, uint32_t cop0_value,
                                                                 uint32_t fetched)
{
    uint32_t* const r = ctx->gpr;
    if (exec_alu(ctx, w, id, rs, rt, rd)) return -1;
    switch (id) {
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
    case PSX_ID_MFLO: psx_insn_set(ctx, rd, psx_insn_mflo(ctx)); break;
    case PSX_ID_MULT: psx_insn_mult(ctx, r[rs], r[rt]); break;
    case PSX_ID_MULTU: psx_insn_multu(ctx, r[rs], r[rt]); break;
    case PSX_ID_DIV: psx_insn_div(ctx, r[rs], r[rt]); break;
    case PSX_ID_DIVU: psx_insn_divu(ctx, r[rs], r[rt]); break;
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
    case PSX_ID_LB: psx_insn_set(ctx, rt, psx_insn_lb(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), rt, 1u << rs)); break;
    case PSX_ID_LBU: psx_insn_set(ctx, rt, psx_insn_lbu(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), rt, 1u << rs)); break;
    case PSX_ID_LH:
    case PSX_ID_LHU: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, id == PSX_ID_LH ? psx_insn_lh(ctx, a, rt, 1u << rs) : psx_insn_lhu(ctx, a, rt, 1u << rs));
        break;
    }
    case PSX_ID_LW: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADEL, a, pc);
            return 1;
        }
        psx_insn_set(ctx, rt, psx_insn_lw(ctx, a, rt, 1u << rs));
        break;
    }
    case PSX_ID_LWL: psx_insn_set(ctx, rt, psx_insn_lwl(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), rt, 1u << rs)); break;
    case PSX_ID_LWR: psx_insn_set(ctx, rt, psx_insn_lwr(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), rt, 1u << rs)); break;
    case PSX_ID_SB: psx_insn_sb(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), r[rt], pc); break;
    case PSX_ID_SH: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 1) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sh(ctx, a, r[rt], pc);
        break;
    }
    case PSX_ID_SW: {
        const uint32_t a = effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w));
        if (a & 3) {
            psx_insn_address_error(ctx, PSX_EXC_ADES, a, pc);
            return 1;
        }
        psx_insn_sw(ctx, a, r[rt], pc);
        break;
    }
    case PSX_ID_SWL: psx_insn_swl(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), r[rt], pc); break;
    case PSX_ID_SWR: psx_insn_swr(ctx, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), r[rt], pc); break;
    case PSX_ID_LWC2: psx_insn_lwc2(ctx, rt, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w))); break;
    case PSX_ID_SWC2: psx_insn_swc2(ctx, rt, effective_address<Mods>(ctx, pc, fetched, r[rs] + psx_insn_simm(w)), pc); break;
    case PSX_ID_WS: {
        const int res = exec_ws<Mods>(ctx, pc, w, ws_id, fetched);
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
template <bool Mods>
__attribute__((noinline, cold)) static int exec_body_pgxp(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                          uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                          uint32_t* next_pc, uint32_t cop0_value, uint32_t fetched)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t a = r[rs], b = r[rt];
    const int res = exec_body_plain<Mods>(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value, fetched);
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

// The instruction itself with the precision layer's one test: while it is active every
// instruction goes through its hooks, see (11).
template <bool Mods>
__attribute__((always_inline)) static inline int exec_body(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t id,
                                                           uint32_t ws_id, uint32_t rs, uint32_t rt, uint32_t rd,
                                                           uint32_t* next_pc, uint32_t cop0_value, uint32_t fetched)
{
    if (__builtin_expect(g_pgxp_active != 0, 0))
        return exec_body_pgxp<Mods>(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value, fetched);
    return exec_body_plain<Mods>(ctx, pc, w, id, ws_id, rs, rt, rd, next_pc, cop0_value, fetched);
}

// One instruction, see (1), with d the decoded record of w. The record is
// taken by value: a nested call made by the instruction may reuse its cache
// entry. Mods adds the plug-in steps of (15).
template <bool Mods>
__attribute__((always_inline)) static inline int exec_steps(CPUState* ctx, uint32_t pc, uint32_t w,
                                                            PsxDecodedInsn d, uint32_t* next_pc)
{
    uint32_t* const r = ctx->gpr;
    const uint32_t fetched = w;
    g_interp_current_pc = pc;
    g_interp_own_pc = pc;
    *next_pc = pc + 4;

    held_load_step(r, w);   // the held load retires or ages

    // Plug-in hooks on the word as fetched; an immediate site's word is
    // what runs from here on (decoded again when it differs).
    if constexpr (Mods) {
        if (g_psx_mod_instruction_hooks != 0) psx_mod_instruction(ctx, pc, w);
        if (g_psx_mod_immediate_live != 0) {
            const uint32_t patched = psx_mod_immediate_patch(pc, w);
            if (patched != w) {
                w = patched;
                d = interp_decoded(pc, w);
            }
        }
    }
    const uint32_t rt = psx_insn_rt(w), rd = psx_insn_rd(w);

    // Load-delay candidate, see (2).
    bool candidate = false;
    uint32_t rt_before = 0;
    if (d.flags & PSX_DEC_LOAD_RT) {
        candidate = in_bios_rom(pc & 0x1FFFFFFF) || (pc & 0x1FFF0000u) == 0;
        rt_before = r[rt];
    }

    // Draw-distance clamp: the site's register limited (signed) in the game's text.
    if constexpr (Mods) {
        if (g_psx_draw_distance_clamp_live != 0) {
            const PsxDrawDistanceClampSite* site = psx_draw_distance_clamp_find(pc, w);
            if (site != nullptr && psx_game_address_in_text(pc) && site->reg < 32) {
                const int32_t v = static_cast<int32_t>(r[site->reg]);
                if (v > site->max) r[site->reg] = static_cast<uint32_t>(site->max);
                r[0] = 0;
            }
        }
    }

    // Execution bitmaps.
    mark_executed(pc);

    // MFC0/CFC0 read the register before any cycle is charged.
    uint32_t cop0_value = 0;
    if (d.flags & PSX_DEC_COP0_READ) cop0_value = ctx->cop0[rd];

    // Fetch timing and the scoreboard step. A replay leaves the fetch
    // to the cache model, which runs only over the shadow copy of the tags
    // that the native half of a shadow diff replays against.
    const int32_t ic = g_psx_icache_active;
    if (ic > 0) {
        if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc) psx_icache_fetch_miss(ctx, pc);
    } else if (ic < 0) {
        psx_icache_fetch(ctx, pc);
    }
    psx_cyc_step(ctx, d.mask);

    const int res = exec_body<Mods>(ctx, pc, w, d.id, d.ws_id, psx_insn_rs(w), rt, rd, next_pc, cop0_value,
                                    fetched);   // the instruction itself
    if (res >= 0) return res;
    if (candidate) held_load_hold(r, rt, rt_before);   // a load-delay candidate holds its value back
    return 0;
}

// The instruction core with the plug-in steps, see (15).
__attribute__((noinline)) static int exec_steps_mods(CPUState* ctx, uint32_t pc, uint32_t w, PsxDecodedInsn d,
                                                     uint32_t* next_pc)
{
    return exec_steps<true>(ctx, pc, w, d, next_pc);
}

// Whether the instruction at pc must take the plug-in steps: one load and
// test while nothing is armed, a bit of the published lines while anything is.
static inline bool mod_steps_armed(uint32_t pc) { return g_psx_mod_pc_armed != 0 && psx_mod_pc_line_armed(pc); }

__attribute__((always_inline)) static inline int exec_decoded(CPUState* ctx, uint32_t pc, uint32_t w,
                                                              const PsxDecodedInsn d, uint32_t* next_pc)
{
    if (__builtin_expect(mod_steps_armed(pc), 0)) return exec_steps_mods(ctx, pc, w, d, next_pc);
    return exec_steps<false>(ctx, pc, w, d, next_pc);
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
    BLOCK_WAIT_POLL = 2,   // registers and loads only, and a branch that does not link: may be part of a poll loop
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
    uint16_t count;        // instructions (a branch's delay slot included)
    uint16_t body;         // instructions before the branch that ends it (count when none does)
    uint32_t mark_epoch;   // g_dirty_ram_exec_mark_epoch at which every instruction was marked; 0 none
    uint32_t ic_epoch;     // g_psx_icache_epoch at which every instruction was in the icache; 0 none
    uint8_t  kernel;       // in the BIOS ROM or the first 64 KiB: loads are load-delay candidates
    uint8_t  wait;         // BLOCK_WAIT_*
    uint8_t  held;         // kernel code with a load whose next instruction names its register, see (12)
    uint8_t  guard;        // the words are guarded as a whole by the executed-word marks, see (13)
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

// Whether op reads or writes register r: any of its register fields (fields
// it does not use count too, which only keeps a load held that need not be),
// or $ra for a branch that links.
static inline bool op_names(const InterpOp& op, uint32_t r)
{
    return op.rs == r || op.rt == r || op.rd == r || (r == PSX_REG_RA && op.id == PSX_ID_BCOND && (op.rt & 0x10));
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

// Whether op may be part of a poll loop: registers, loads, and branches that
// do not link. A poll loop's instructions must leave no trace but registers
// and the load scoreboard: no stores, no GTE, no multiply or divide (HI/LO
// timing counts absolute cycles); its loads are checked as they run.
static bool pollable(const InterpOp& op)
{
    if (op.kind == BOP_REG) return true;
    switch (op.id) {
    case PSX_ID_LB: case PSX_ID_LBU: case PSX_ID_LW: case PSX_ID_LH: case PSX_ID_LHU: case PSX_ID_LWL: case PSX_ID_LWR:
    case PSX_ID_J: case PSX_ID_BEQ: case PSX_ID_BNE: case PSX_ID_BLEZ: case PSX_ID_BGTZ: case PSX_ID_JR:
        return true;
    case PSX_ID_BCOND: return (op.rt & 0x10) == 0;
    default: return false;
    }
}

// A loop's stretch reaches this far past its head (4 blocks of 16).
inline constexpr uint32_t LOOP_SPAN_BYTES = 256;

int interp_word_pollable(uint32_t pc, uint32_t word)
{
    InterpOp op;
    return block_op(pc, interp_decoded(pc, word), &op) && pollable(op);
}

// The wait kind of the block b at pc just decoded, see (10): a self-loop, or
// a block of pollable instructions from which pollable code runs on to a
// branch back to this block's pc or before it (the block may be part of a
// poll loop), looked for on the page in the words as they are now (the run
// itself decides; this only spares the tracking to code that has no loop).
static uint8_t block_wait_kind(const InterpBlock* b, uint32_t pc)
{
    if (b->count == 2 && b->op[0].kind == BOP_BRANCH && b->op[1].id == PSX_ID_NOP && branches_to_itself(pc, b->op[0]))
        return BLOCK_WAIT_SELF;
    for (uint32_t i = 0; i < b->count; i++)
        if (!pollable(b->op[i])) return BLOCK_WAIT_NONE;
    const uint8_t* host = block_host(pc);
    const uint32_t page_left = (0x1000u - (pc & 0xFFFu)) >> 2;
    const uint32_t span = LOOP_SPAN_BYTES / 4 < page_left ? LOOP_SPAN_BYTES / 4 : page_left;
    for (uint32_t i = 0; i < span; i++) {
        const uint32_t at = pc + 4 * i;
        uint32_t w;
        std::memcpy(&w, host + 4 * i, 4);
        InterpOp op;
        if (!block_op(at, interp_decoded(at, w), &op) || !pollable(op)) return BLOCK_WAIT_NONE;
        if (op.kind != BOP_BRANCH || op.id == PSX_ID_JR) continue;
        const uint32_t target = op.id == PSX_ID_J ? psx_insn_jump_target(at, w) : psx_insn_branch_target(at, w);
        if (target > pc || pc - target >= LOOP_SPAN_BYTES || ((target ^ pc) & ~0xFFFu) != 0) continue;
        // The loop's stretch before this block must be pollable too.
        const uint8_t* back = block_host(target);
        bool all = true;
        for (uint32_t k = 0; all && target + 4 * k < pc; k++) {
            uint32_t bw;
            std::memcpy(&bw, back + 4 * k, 4);
            InterpOp bop;
            all = block_op(target + 4 * k, interp_decoded(target + 4 * k, bw), &bop) && pollable(bop);
        }
        if (all) return BLOCK_WAIT_POLL;
    }
    return BLOCK_WAIT_NONE;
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
    b->ic_epoch = 0;
    b->kernel = in_bios_rom(phys) || (pc & 0x1FFF0000u) == 0;
    b->wait = BLOCK_WAIT_NONE;
    b->held = 0;
    b->guard = 0;
    b->body = 0;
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
            if (i + 1 >= page_left || b->count + 1u >= BLOCK_OPS) break;
            uint32_t ws;
            std::memcpy(&ws, host + 4 * (i + 1), 4);
            InterpOp slot;
            if (!block_op(pc + 4 * (i + 1), interp_decoded(pc + 4 * (i + 1), ws), &slot) || slot.kind == BOP_BRANCH)
                break;
            b->op[b->count] = op;
            b->op[b->count + 1] = slot;
            b->count += 2;
            break;
        }
        b->op[b->count++] = op;
        // A kernel patch range that ends at the next pc hands the run back.
        const uint32_t next_phys = (phys + 4 * (i + 1));
        if (b->kernel && next_phys < 0x10000 && psx_kernel_patch_range_ends_at(next_phys)) break;
    }
    b->body = static_cast<uint16_t>(b->count >= 2 && b->op[b->count - 2].kind == BOP_BRANCH ? b->count - 2 : b->count);
    if (b->count != 0) b->wait = block_wait_kind(b, pc);
    if (b->kernel) {
        for (uint32_t i = 0; i + 1 < b->count; i++)
            if ((b->op[i].flags & PSX_DEC_LOAD_RT) && op_names(b->op[i + 1], b->op[i].rt)) b->held = 1;
    }
    // ROM never changes; RAM below its size is marked word by word (above it
    // the mirrors are not).
    b->guard = in_bios_rom(phys) || ((pc & 0x1F800000) == 0 && phys + 4 * b->count <= g_psx_ram_size);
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
// last load; whether the words and the icache entries still need their
// tests, see (13); and the load of (12) that completed in line, with the
// value its register had before and the pc of the instruction it is held
// across.
struct BlockRun {
    uint32_t acc;
    uint32_t room;
    uint32_t ins;
    uint32_t cur, pending, last;
    uint32_t s32;        // slot 32 owes the pending stall (a step with no load in flight ran)
    uint32_t missed;     // an instruction fetch missed the icache
    uint32_t words_ok;   // the block's words are known to be the decoded ones
    uint32_t ic_ok;      // every instruction of the block is known to be in the icache
    uint32_t mark0;      // g_dirty_ram_exec_mark_epoch when the block began
    uint64_t ic0;        // g_psx_icache_epoch when the block began
    uint32_t vrt;        // register of the load completed in line, 0 none
    uint32_t vold;       // its value before the load
    uint32_t vpc;        // the instruction after the load
    uint32_t viewing;    // the held view of that load is in place for a call out
};

// How a block treats the load delay, see (12).
enum : int {
    BLOCK_PLAIN = 0,    // user code and nothing held: loads complete in line
    BLOCK_HELD = 1,     // a load is held, or may be: the instruction core's steps for every instruction
    BLOCK_INLINE = 2,   // kernel code whose loads complete in line, held in view at every call out
};

__attribute__((always_inline)) static inline uint32_t block_clock_room(void)
{
    if (g_psx_gcs_recip_q16 != 0x10000 || (g_ls_replay_active | g_event_step_conservative) || psx_in_device_service ||
        g_psx_cyc_local_acc != nullptr)
        return 0;
    const uint32_t b = g_psx_cyc_batch;
    if (g_psx_cyc_bb_defer > 0) return 0xFFFFFFFFu - b;
    const uint32_t lim = g_psx_cyc_batch_limit;
    return (lim != 0 && b + 1 < lim) ? lim - 1 - b : 0;
}

// The held view of the load of (12) completed in line: its register back at
// the old value and the value held, as the instruction core would have it
// (age 1 while the next instruction runs, 0 right after the load).
static void held_view_on(CPUState* ctx, BlockRun* r, uint32_t age)
{
    uint32_t* const g = ctx->gpr;
    s_ld_pend_rt = r->vrt;
    s_ld_pend_val = g[r->vrt];
    s_ld_pend_age = age;
    s_ld_pend_armed = 1;
    g[r->vrt] = r->vold;
    r->viewing = 1;
}

// Back to the load completed in line after a call out, unless what ran took
// the held value itself.
static void held_view_off(CPUState* ctx, BlockRun* r)
{
    if (s_ld_pend_armed && s_ld_pend_rt == r->vrt) {
        ctx->gpr[r->vrt] = s_ld_pend_val;
        s_ld_pend_armed = 0;
        s_ld_pend_age = 0;
    }
    r->viewing = 0;
}

// Before anything outside the block's own instructions runs, with pc the
// instruction running (or the last one run): the machine state as the
// instruction core would have left it.
template <int Mode>
__attribute__((always_inline)) static inline void run_out(CPUState* ctx, BlockRun* r, uint32_t pc)
{
    g_psx_cyc_batch += r->acc;
    r->acc = 0;
    psx_counter_add(g_dirty_ram_insns_run, static_cast<uint64_t>(r->ins));
    r->ins = 0;
    g_interp_current_pc = pc;
    g_interp_own_pc = pc;
    if (r->s32) {
        ctx->ld_slots[32] = static_cast<uint8_t>(ctx->ld_pending_stall);
        r->s32 = 0;
    }
    ctx->ld_cur = static_cast<uint8_t>(r->cur);
    ctx->ld_pending = static_cast<uint8_t>(r->pending);
    ctx->ld_last = static_cast<uint8_t>(r->last);
    if constexpr (Mode == BLOCK_INLINE) {
        if (r->vrt != 0 && r->vpc == pc) held_view_on(ctx, r, 1);
    }
}

// After it: the registers taken up again, and the tests of (13) made again
// from here on when what ran rewrote an executed word or an icache tag.
template <int Mode>
__attribute__((always_inline)) static inline void run_in(CPUState* ctx, BlockRun* r)
{
    if constexpr (Mode == BLOCK_INLINE) {
        if (r->viewing) held_view_off(ctx, r);
    }
    r->room = block_clock_room();
    r->cur = ctx->ld_cur;
    r->pending = ctx->ld_pending;
    r->last = ctx->ld_last;
    if (r->words_ok && g_dirty_ram_exec_mark_epoch != r->mark0) r->words_ok = 0;
    if (r->ic_ok && g_psx_icache_epoch != r->ic0) r->ic_ok = 0;
}

// The hand-over at an exit after the instruction at pc: run_out, and the
// load of (12) held as the instruction core would hold it from here on.
template <int Mode>
__attribute__((always_inline)) static inline void run_out_exit(CPUState* ctx, BlockRun* r, uint32_t pc)
{
    run_out<Mode>(ctx, r, pc);
    if constexpr (Mode == BLOCK_INLINE) {
        if (r->vrt != 0 && r->vpc == pc + 4) held_view_on(ctx, r, 0);
        r->vrt = 0;
        r->viewing = 0;
    }
}

// The rest of an instruction's scoreboard step after its charge. Naming a
// register ends its credit; slot 32 (no register) takes the unused clears.
// With no load in flight the rest of the step only puts the pending stall
// into slot 32, which run_out does once.
__attribute__((always_inline)) static inline void op_clears(CPUState* ctx, const InterpOp& op, BlockRun* r)
{
    uint8_t* const sl = ctx->ld_slots;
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
}

// What comes before the instruction itself, for one instruction of a block
// (icache on, no lockstep replay): exec_decoded's, with the issue cycle
// charged in line. Held mode: the held load commits, and a kernel load is a
// candidate; inline mode: a kernel load is a candidate, its hold decided when
// the block was built; Mark: the executed-word marks are made. Returns
// whether the instruction is a load-delay candidate (rt's old value in
// *rt_before).
template <int Mode, bool Mark>
__attribute__((always_inline)) static inline bool op_prologue(CPUState* ctx, const InterpBlock* b, const InterpOp& op,
                                                              uint32_t pc, BlockRun* r, uint32_t* rt_before)
{
    uint32_t* const g = ctx->gpr;
    bool candidate = false;
    if constexpr (Mode == BLOCK_HELD) {
        held_load_step(g, op.word);
        if (b->kernel && (op.flags & PSX_DEC_LOAD_RT)) {
            candidate = true;
            *rt_before = g[op.rt];
        }
    } else if constexpr (Mode == BLOCK_INLINE) {
        if (op.flags & PSX_DEC_LOAD_RT) {
            candidate = true;
            *rt_before = g[op.rt];
        }
    }
    if constexpr (Mark) mark_executed(pc);
    if (!r->ic_ok && g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc) {   // a refill or an uncached fetch folds the clock
        run_out<Mode>(ctx, r, pc);
        psx_icache_fetch_miss(ctx, pc);
        run_in<Mode>(ctx, r);
        r->missed = 1;
    }
    uint8_t* const sl = ctx->ld_slots;
    const uint8_t credit = sl[r->cur];
    if (credit > 0) {
        sl[r->cur] = static_cast<uint8_t>(credit - 1);
    } else if (r->acc < r->room) {
        ++r->acc;
    } else {
        run_out<Mode>(ctx, r, pc);
        psx_cyc_charge(1);
        run_in<Mode>(ctx, r);
    }
    op_clears(ctx, op, r);
    return candidate;
}

// The instruction itself and the held-load hold, for a non-branch
// instruction of a block. -1 when it finished in line, 1 when it left the
// straight line (an address error).
// Pgxp: the block was entered with the precision layer active, see (11).
// A store of a block to plain RAM, see (14): made with the clock's pending
// charges folded into the batch (the store watchers read the clock) and the
// rest of the block's state left in registers. False when it must take the
// full store road.
__attribute__((always_inline)) static inline bool block_plain_store(CPUState* ctx, const InterpOp& op, uint32_t pc,
                                                                    BlockRun* r)
{
    uint32_t width;
    switch (op.id) {
    case PSX_ID_SW: width = 4; if (ctx->write32 != psx_write_word) return false; break;
    case PSX_ID_SH: width = 2; if (ctx->write16 != psx_write_half) return false; break;
    case PSX_ID_SB: width = 1; if (ctx->write8 != psx_write_byte) return false; break;
    default: return false;
    }
    const uint32_t a = ctx->gpr[op.rs] + psx_insn_simm(op.word);
    if (a & (width - 1)) return false;   // the address error is the full road's
    g_debug_last_store_pc = pc;
    g_psx_cyc_batch += r->acc;
    r->room -= r->acc;
    r->acc = 0;
    return psx_write_plain_ram(a, ctx->gpr[op.rt], width) != 0;
}

// A charge of n cycles made in line (as psx_cyc_charge would add it to the
// open batch), or through psx_cyc_charge itself when it does not fit.
template <int Mode>
__attribute__((always_inline)) static inline void block_charge(CPUState* ctx, BlockRun* r, uint32_t pc, uint32_t n)
{
    if (r->acc + n <= r->room) {
        r->acc += n;
        return;
    }
    run_out<Mode>(ctx, r, pc);
    psx_cyc_charge(n);
    run_in<Mode>(ctx, r);
}

// A block's word or halfword load from plain RAM, see (14): the load model
// of psx_cyc_ram_load_model on the block's registers (after the
// instruction's own step no load is in flight), then the read. False when
// it must take the full load path.
template <int Mode>
__attribute__((always_inline)) static inline bool block_plain_load(CPUState* ctx, const InterpOp& op, uint32_t pc,
                                                                   BlockRun* r)
{
    uint32_t width;
    switch (op.id) {
    case PSX_ID_LW: width = 4; break;
    case PSX_ID_LH: case PSX_ID_LHU: width = 2; break;
    default: return false;
    }
    uint32_t* const g = ctx->gpr;
    const uint32_t a = g[op.rs] + psx_insn_simm(op.word);
    if ((a & (width - 1)) != 0 || g_psx_load_delay != 1 || !psx_cyc_load_is_plain_ram(a) || r->pending != 32) return false;
    uint8_t* const sl = ctx->ld_slots;
    const uint8_t credit = sl[r->cur];   // the load's issue
    if (credit > 0) sl[r->cur] = static_cast<uint8_t>(credit - 1);
    else block_charge<Mode>(ctx, r, pc, 1);
    sl[op.rs] = 0;                       // its base register
    sl[32] = static_cast<uint8_t>(ctx->ld_pending_stall);   // the retire with nothing in flight
    r->s32 = 0;
    r->last = 32;
    sl[r->cur] = 0;
    r->cur = 0;
    block_charge<Mode>(ctx, r, pc, 7);
    ctx->ld_pending_stall = 5;
    r->pending = op.rt;
    const uint8_t* src = g_psx_ram + (a & g_psx_ram_mask & 0x1FFFFFFF);
    uint32_t v;
    if (width == 4) {
        std::memcpy(&v, src, 4);
    } else {
        uint16_t h;
        std::memcpy(&h, src, 2);
        v = op.id == PSX_ID_LH ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h))) : h;
    }
    psx_insn_set(ctx, op.rt, v);
    return true;
}

// A block's byte load from plain RAM, see (14): psx_cyc_load_byte's model
// (its charge folds the clock at once, as timing_charge does) on the block's
// registers while the fold steps no device. False when it must take the
// full load path.
template <int Mode>
__attribute__((always_inline)) static inline bool block_plain_byte_load(CPUState* ctx, const InterpOp& op, uint32_t pc,
                                                                        BlockRun* r)
{
    if (op.id != PSX_ID_LB && op.id != PSX_ID_LBU) return false;
    uint32_t* const g = ctx->gpr;
    const uint32_t a = g[op.rs] + psx_insn_simm(op.word);
    if (g_psx_load_delay != 1 || r->pending != 32 || r->room == 0 || a > 0xBFFFFFFFu || (a & 0x1F800000) != 0 ||
        g_ls_mode != 0 || g_ls_replay_active || g_ds_recording || g_dma_exec_depth != 0 || g_ram_read_watch_active ||
        psx_poll_proof_cycles() != 0)
        return false;
    uint8_t* const sl = ctx->ld_slots;
    const uint8_t credit = sl[r->cur];   // the load's issue
    if (credit > 0) sl[r->cur] = static_cast<uint8_t>(credit - 1);
    else block_charge<Mode>(ctx, r, pc, 1);
    if (op.rs != 0) sl[op.rs] = 0;       // its base register
    sl[32] = static_cast<uint8_t>(ctx->ld_pending_stall);   // the retire with nothing in flight
    r->s32 = 0;
    r->last = 32;
    sl[r->cur] = 0;
    r->cur = 0;
    ctx->ld_pending_stall = 5;           // a RAM byte's access cost
    // The charge of 7 folds the batch into the clock; one that would reach
    // the deadline takes psx_advance_cycles itself.
    g_psx_cyc_batch += r->acc;
    r->acc = 0;
    if (r->room != 0 && psx_cycle_count + g_psx_cyc_batch + 7 < psx_next_service_cycle) {
        psx_cycle_count += static_cast<uint64_t>(g_psx_cyc_batch) + 7;
        g_psx_cyc_batch = 0;
        psx_cyc_set_batch_limit(0);
        r->room = 0;
    } else {
        run_out<Mode>(ctx, r, pc);
        psx_advance_cycles(7);
        run_in<Mode>(ctx, r);
    }
    r->pending = op.rt;
    const uint32_t v = g_psx_ram[a & g_psx_ram_mask];
    psx_insn_set(ctx, op.rt, op.id == PSX_ID_LB ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))) : v);
    return true;
}

template <int Mode, bool Pgxp>
__attribute__((always_inline)) static inline int op_body(CPUState* ctx, const InterpOp& op, uint32_t pc,
                                                         bool candidate, uint32_t rt_before, BlockRun* r)
{
    uint32_t next;
    if (!Pgxp && block_plain_store(ctx, op, pc, r)) return -1;
    if (!Pgxp && (block_plain_load<Mode>(ctx, op, pc, r) || block_plain_byte_load<Mode>(ctx, op, pc, r))) {
        if constexpr (Mode == BLOCK_HELD) {
            if (candidate) held_load_hold(ctx->gpr, op.rt, rt_before);
        } else if constexpr (Mode == BLOCK_INLINE) {
            if (candidate && ctx->gpr[op.rt] != rt_before) {
                r->vrt = op.rt;
                r->vold = rt_before;
                r->vpc = pc + 4;
            }
        }
        return -1;
    }
    if (op.kind == BOP_CLOCK) run_out<Mode>(ctx, r, pc);
    int res;
    if constexpr (Pgxp) res = exec_body_pgxp<false>(ctx, pc, op.word, op.id, 0, op.rs, op.rt, op.rd, &next, 0, op.word);
    else res = exec_body_plain<false>(ctx, pc, op.word, op.id, 0, op.rs, op.rt, op.rd, &next, 0, op.word);
    if (op.kind == BOP_CLOCK) run_in<Mode>(ctx, r);
    if (res >= 0) return res;
    if constexpr (Mode == BLOCK_HELD) {
        if (candidate) held_load_hold(ctx->gpr, op.rt, rt_before);
    } else if constexpr (Mode == BLOCK_INLINE) {
        if (candidate && ctx->gpr[op.rt] != rt_before) {   // see (12): the register changed
            r->vrt = op.rt;
            r->vold = rt_before;
            r->vpc = pc + 4;
        }
    }
    return -1;
}

//---- wait loops ----------------------------------------------------------------------------------
// See (10). A poll loop is a stretch of code [head, end) made of blocks that
// run one after the other, each falling through to the next (a branch not
// taken, or no branch), the last one branching back to head: every
// instruction of the stretch runs once an iteration, in order.
inline constexpr uint32_t LOOP_BLOCKS = 4;   // blocks of a loop's stretch
inline constexpr uint32_t LOOP_READS = 4;    // device registers read by an iteration

// What the poll block now running read: every load plain RAM (a word or
// halfword), or a device register that may be read again.
struct PollRun {
    uint32_t ok;
    uint32_t nram, ndev;
    uint64_t t0;   // the clock when the block began
    InterpPollRead dev[LOOP_READS];   // offsets from t0
};
static PollRun s_prun;

// The blocks run so far in the current iteration of a candidate loop.
struct LoopChain {
    uint32_t head;     // 0 none
    uint32_t expect;   // the pc the next block must begin at
    uint64_t serial;   // s_block_serial of the last block
    uint32_t nblocks, insns, counted, npumps;
    uint32_t pure;     // every fetch a hit and every load one a wait loop may repeat
    uint32_t nram, ndev;
    uint64_t t0;       // the clock when the iteration began
    uint32_t bpc[LOOP_BLOCKS];
    uint32_t pump_pc[LOOP_BLOCKS];
    InterpPollRead dev[LOOP_READS];   // offsets from t0
};
static LoopChain s_chain;

// The machine state at the last boundary of a loop (right after its last
// branch was followed back to its start).
struct WaitWatch {
    uint32_t head;        // the loop's first pc; 0 none
    uint64_t serial;      // s_block_serial of the block run that ended there
    uint64_t insns;       // g_dirty_ram_insns_run
    uint64_t cycles;      // cycle count with the open batch
    uint64_t deadline;    // psx_next_service_cycle (any device service moves it)
    uint64_t until;       // the devices' promise: the registers read stay as they are before this cycle
    uint64_t quick;       // g_interp_quick_pumps
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint8_t ld[36];       // ld_slots, ld_cur, ld_last, ld_pending
    int32_t stall;        // ld_pending_stall
    uint32_t ndev;
    InterpPollRead dev[LOOP_READS];
};
static_assert(offsetof(CPUState, ld_pending) - offsetof(CPUState, ld_slots) == 35, "scoreboard bytes in order");

static WaitWatch s_wait;
static uint64_t s_block_serial;   // block runs, and entries to the straight-line loop

// Before the load op of a poll block runs: what it is about to read.
static inline void poll_note_load(const CPUState* ctx, const InterpOp& op)
{
    uint32_t a = ctx->gpr[op.rs] + psx_insn_simm(op.word);
    const bool unaligned = op.id == PSX_ID_LWL || op.id == PSX_ID_LWR;
    if (unaligned) a &= ~3u;
    const uint32_t width = (op.id == PSX_ID_LW || unaligned) ? 4 : (op.id == PSX_ID_LH || op.id == PSX_ID_LHU) ? 2 : 1;
    if (psx_cyc_load_is_plain_ram(a)) {
        if (width == 1) s_prun.ok = 0;   // a byte load from RAM takes the full timing path
        ++s_prun.nram;
        return;
    }
    const uint32_t p = a & 0x1FFFFFFF;
    if (a > 0xBFFFFFFFu || p - 0x1F801000u >= 0x3000u || unaligned || s_prun.ndev == LOOP_READS) {
        s_prun.ok = 0;
        return;
    }
    s_prun.dev[s_prun.ndev].phys = p;
    s_prun.dev[s_prun.ndev].width = static_cast<uint8_t>(width);
    s_prun.dev[s_prun.ndev].offset = UINT32_MAX;   // set when the read has been made
}

// After it: a device read was made at the devices' synced cycle.
static inline void poll_note_load_done(void)
{
    if (s_prun.ndev < LOOP_READS && s_prun.dev[s_prun.ndev].offset == UINT32_MAX) {
        s_prun.dev[s_prun.ndev].offset = static_cast<uint32_t>(psx_devices_synced_cycle() - s_prun.t0);
        ++s_prun.ndev;
    }
}

static inline bool same_reads(uint32_t n, const InterpPollRead* a, const InterpPollRead* b)
{
    for (uint32_t i = 0; i < n; i++)
        if (a[i].phys != b[i].phys || a[i].width != b[i].width || a[i].offset != b[i].offset) return false;
    return true;
}

// The registers op reads and writes ($0 left out), for the operations a
// poll block holds.
static void op_reg_use(const InterpOp& op, uint32_t* reads, uint32_t* writes)
{
    const uint32_t s = 1u << op.rs, t = 1u << op.rt, d = 1u << op.rd;
    uint32_t r = 0, w = 0;
    switch (op.id) {
    case PSX_ID_NOP: break;
    case PSX_ID_SLL: case PSX_ID_SRL: case PSX_ID_SRA: r = t; w = d; break;
    case PSX_ID_SLLV: case PSX_ID_SRLV: case PSX_ID_SRAV:
    case PSX_ID_ADD: case PSX_ID_ADDU: case PSX_ID_SUB: case PSX_ID_SUBU: case PSX_ID_AND: case PSX_ID_OR:
    case PSX_ID_XOR: case PSX_ID_NOR: case PSX_ID_SLT: case PSX_ID_SLTU: r = s | t; w = d; break;
    case PSX_ID_MTHI: case PSX_ID_MTLO: r = s; break;
    case PSX_ID_ADDI: case PSX_ID_ADDIU: case PSX_ID_SLTI: case PSX_ID_SLTIU: case PSX_ID_ANDI: case PSX_ID_ORI:
    case PSX_ID_XORI: r = s; w = t; break;
    case PSX_ID_LUI: w = t; break;
    case PSX_ID_LWL: case PSX_ID_LWR: r = s | t; w = t; break;
    case PSX_ID_LB: case PSX_ID_LBU: case PSX_ID_LH: case PSX_ID_LHU: case PSX_ID_LW: r = s; w = t; break;
    case PSX_ID_BEQ: case PSX_ID_BNE: r = s | t; break;
    case PSX_ID_BLEZ: case PSX_ID_BGTZ: case PSX_ID_BCOND: case PSX_ID_JR: r = s; break;
    default: r = w = 0xFFFFFFFFu; break;   // never in a poll block
    }
    *reads = r & ~1u;
    *writes = w & ~1u;
}

// The smallest t >= 0 with t x delta = c (mod 2^32), or UINT64_MAX when none
// exists (delta != 0).
static uint64_t solve_steps(uint32_t delta, uint32_t c)
{
    const uint32_t z = static_cast<uint32_t>(__builtin_ctz(delta));
    if (z != 0 && (c & ((1u << z) - 1)) != 0) return UINT64_MAX;
    const uint32_t odd = delta >> z, rhs = c >> z;
    uint32_t inv = odd;   // Newton's iteration: the inverse of an odd number modulo 2^32
    for (int i = 0; i < 5; i++) inv *= 2 - odd * inv;
    const uint32_t mask = z == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> z);
    return static_cast<uint64_t>((rhs * inv) & mask);
}

// The iterations after this boundary for which the branch op (observed
// taken or not in the iteration just run) keeps its course while register r
// moves by delta an iteration; v1 is r's value at the branch in the next
// iteration and x the other operand of BEQ/BNE.
static uint64_t branch_course(const InterpOp& op, bool taken, uint32_t v1, uint32_t delta, uint32_t x)
{
    if (op.id == PSX_ID_BEQ || op.id == PSX_ID_BNE) {
        // Only a test that found them different keeps its course, until r meets x.
        const bool equal_seen = (op.id == PSX_ID_BEQ) == taken;
        if (equal_seen) return 0;
        const uint64_t t = solve_steps(delta, x - v1);
        return t;   // iterations 1 .. t see r != x
    }
    // BLEZ, BGTZ, BLTZ, BGEZ: v >= threshold, or its negation.
    int64_t thr;
    switch (op.id) {
    case PSX_ID_BGTZ: case PSX_ID_BLEZ: thr = 1; break;
    default: thr = 0; break;   // BGEZ, BLTZ
    }
    const bool ge = op.id == PSX_ID_BGTZ || (op.id == PSX_ID_BCOND && (op.rt & 1));
    const int64_t v = static_cast<int32_t>(v1), d = static_cast<int32_t>(delta);
    const bool g1 = v >= thr;
    if ((ge ? g1 : !g1) != taken) return 0;
    const int64_t vprev = v - d;   // the value the iteration just run tested
    if (vprev < INT32_MIN || vprev > INT32_MAX || (vprev >= thr) != g1) return 0;
    int64_t room;   // further steps of d that keep v on its side and inside 32 bits
    if (d > 0) room = g1 ? (static_cast<int64_t>(INT32_MAX) - v) / d : (thr - 1 - v) / d;
    else room = g1 ? (v - thr) / -d : (v - static_cast<int64_t>(INT32_MIN)) / -d;
    return static_cast<uint64_t>(room) + 1;
}

// The registers D that the iteration just run moved (s1 before it, s2 after
// it) must be counters: written only by ADDIU/ADDI of themselves, read only
// by those and by branches against a value the loop does not write. Their
// moves go into ind, and *bound receives the iterations for which every
// branch keeps its course. False when the loop is no such loop.
static bool loop_counters(const LoopChain& c, const uint32_t* s1, const uint32_t* s2, uint32_t D, InterpInduction* ind,
                          uint32_t* nind, uint64_t* bound)
{
    const InterpBlock* blocks[LOOP_BLOCKS];
    uint32_t written = 0;
    for (uint32_t i = 0; i < c.nblocks; i++) {
        if (s_blocks == nullptr) return false;
        blocks[i] = &s_blocks[block_slot(c.bpc[i])];
        if (blocks[i]->pc != c.bpc[i]) return false;
        for (uint32_t j = 0; j < blocks[i]->count; j++) {
            uint32_t r, w;
            op_reg_use(blocks[i]->op[j], &r, &w);
            written |= w;
        }
    }
    uint32_t sum[32] = {};
    uint64_t k = UINT64_MAX;
    for (uint32_t i = 0; i < c.nblocks; i++) {
        const InterpBlock* b = blocks[i];
        const uint32_t fall = b->pc + 4 * b->count;
        for (uint32_t j = 0; j < b->count; j++) {
            const InterpOp& op = b->op[j];
            uint32_t r, w;
            op_reg_use(op, &r, &w);
            const bool step = (op.id == PSX_ID_ADDIU || op.id == PSX_ID_ADDI) && op.rs == op.rt && (D >> op.rt & 1);
            if (step) {
                sum[op.rt] += psx_insn_simm(op.word);
                continue;
            }
            if ((w & D) != 0) return false;
            if ((r & D) == 0) continue;
            if (op.kind != BOP_BRANCH || op.id == PSX_ID_JR) return false;
            const uint32_t pc = b->pc + 4 * j;
            const uint32_t target = psx_insn_branch_target(pc, op.word);
            if (target == fall && i + 1 < c.nblocks) continue;   // either way the same course
            const bool taken = i + 1 == c.nblocks;                // the last branch went back, the others fell through
            uint32_t reg = op.rs, x = 0;
            if (op.id == PSX_ID_BEQ || op.id == PSX_ID_BNE) {
                const bool rs_moves = D >> op.rs & 1, rt_moves = D >> op.rt & 1;
                if (rs_moves && rt_moves) return false;
                reg = rs_moves ? op.rs : op.rt;
                const uint32_t other = rs_moves ? op.rt : op.rs;
                if (other != 0 && (written >> other & 1)) return false;
                x = other == 0 ? 0 : s2[other];
            }
            const uint32_t delta = s2[reg] - s1[reg];
            const uint64_t t = branch_course(op, taken, s2[reg] + sum[reg], delta, x);
            if (t < k) k = t;
        }
    }
    uint32_t n = 0;
    for (uint32_t m = D; m != 0; m &= m - 1) {
        const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(m));
        if (sum[reg] != s2[reg] - s1[reg] || n == LOOP_READS) return false;
        ind[n].reg = static_cast<uint8_t>(reg);
        ind[n].delta = sum[reg];
        ++n;
    }
    *nind = n;
    *bound = k;
    return k != 0;
}

// What block_run hands back besides interp_run_straight's results.
constexpr int BLOCK_RESUME = -2;   // the loop goes on at st->pc, instruction by instruction
constexpr int BLOCK_FOLLOW = -3;   // a transfer the run follows: the loop goes on at ctx->pc

static inline bool chain_note(const CPUState* ctx, const InterpBlock* b, uint64_t serial, bool transfer, bool pure);
static void chain_restart(void);

// What self_loop_cross did, besides what the block run hands back
// (BLOCK_FOLLOW, or INTERP_STEP_END / INTERP_STEP_REFUSED).
constexpr int SELF_NONE = 4;    // nothing ran: the straight-line loop runs the iteration
constexpr int SELF_AGAIN = 3;   // it ran and came back to the loop's start: the skips go on
static int self_loop_cross(CPUState* ctx, InterpStraight* st, InterpBlock* b);

// The earliest cycle at which a register the iteration read may change.
static uint64_t reads_stable_until(uint32_t n, const InterpPollRead* r)
{
    uint64_t u = UINT64_MAX;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t v = psx_io_read_stable_until(r[i].phys, r[i].width);
        if (v < u) u = v;
    }
    return u;
}

// At the start of a loop's stretch right after an iteration that ran it
// from head to its last branch, block by block with nothing in between.
//  - A self-loop's iteration is one cycle an instruction once the load
//    credit is used up: the rest run ahead at once, and the iteration
//    after them runs straight from here, see (16).
//  - A poll loop's iteration is known when the one before it ran from the
//    same state (registers and scoreboard; counters aside, see
//    loop_counters), back to back, with exactly its own instructions
//    counted and the pump's quick check at each of its transfers; from RAM,
//    no device service in between; from device registers, before the
//    devices' promise at the boundary before: the next iterations repeat
//    it, and run ahead at once.
static int loop_boundary(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const LoopChain& c = s_chain;
    if (!g_interp_wait_ahead_on) return BLOCK_FOLLOW;
    if (c.nblocks == 1 && b->wait == BLOCK_WAIT_SELF) {
        // See (16): the skip, the iteration after it, and so on.
        while (c.nblocks == 1 && c.pure && ctx->ld_pending == 32 && ctx->ld_slots[ctx->ld_cur] == 0) {
            const uint32_t pump = c.head;
            InterpWaitLoop l{};
            l.insns = 2;
            l.counted = 1;
            l.cycles = 2;
            l.npumps = 1;
            l.pump_pcs = &pump;
            l.max_iters = UINT64_MAX;
            interp_wait_loop_ahead(ctx, st, l);
            const int res = self_loop_cross(ctx, st, b);
            if (res == SELF_NONE) break;
            if (res != SELF_AGAIN) return res;
        }
        return BLOCK_FOLLOW;
    }
    WaitWatch& w = s_wait;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    const bool from_devices = c.ndev != 0;
    bool ok = c.pure && (!from_devices || c.nram == 0) && w.head == c.head && w.serial + c.nblocks == c.serial &&
              g_dirty_ram_insns_run - w.insns == c.insns && g_interp_quick_pumps - w.quick == c.npumps &&
              now > w.cycles && now - w.cycles < 0x10000 && w.ndev == c.ndev && same_reads(c.ndev, w.dev, c.dev) &&
              (from_devices ? now < w.until : w.deadline == psx_next_service_cycle) && w.hi == ctx->hi &&
              w.lo == ctx->lo && std::memcmp(w.ld, ctx->ld_slots, sizeof w.ld) == 0 && w.stall == ctx->ld_pending_stall;
    InterpInduction ind[LOOP_READS];
    uint32_t nind = 0;
    uint64_t bound = UINT64_MAX;
    if (ok) {
        uint32_t moved = 0;
        for (uint32_t r = 1; r < 32; r++)
            if (w.gpr[r] != ctx->gpr[r]) moved |= 1u << r;
        if (moved != 0) ok = loop_counters(c, w.gpr, ctx->gpr, moved, ind, &nind, &bound);
    }
    if (ok) {
        InterpWaitLoop l{};
        l.insns = c.insns;
        l.counted = c.counted;
        l.cycles = static_cast<uint32_t>(now - w.cycles);
        l.npumps = c.npumps;
        l.pump_pcs = c.pump_pc;
        l.nreads = c.ndev;
        l.reads = c.dev;
        l.until = from_devices ? reads_stable_until(c.ndev, c.dev) : UINT64_MAX;
        l.max_iters = bound;
        l.ninduct = nind;
        l.induct = ind;
        interp_wait_loop_ahead(ctx, st, l);
    }
    w.head = c.head;
    w.serial = c.serial;
    w.insns = g_dirty_ram_insns_run;
    w.cycles = psx_cycle_count + g_psx_cyc_batch;
    w.deadline = psx_next_service_cycle;
    w.quick = g_interp_quick_pumps;
    std::memcpy(w.gpr, ctx->gpr, sizeof w.gpr);
    w.hi = ctx->hi;
    w.lo = ctx->lo;
    std::memcpy(w.ld, ctx->ld_slots, sizeof w.ld);
    w.stall = ctx->ld_pending_stall;
    w.ndev = c.ndev;
    std::memcpy(w.dev, c.dev, sizeof w.dev);
    w.until = w.deadline;
    if (from_devices) {
        const uint64_t u = reads_stable_until(c.ndev, c.dev);
        if (u < w.until) w.until = u;
    }
    return BLOCK_FOLLOW;
}

// After a block run that ended at its last instruction (transfer: with its
// branch followed to ctx->pc; pure: every fetch an icache hit): the chain
// of blocks of a candidate loop grows, a loop's iteration completes, or the
// chain is given up.
static int loop_chain_step(CPUState* ctx, InterpStraight* st, InterpBlock* b, uint64_t serial, bool transfer,
                           bool pure)
{
    if (!chain_note(ctx, b, serial, transfer, pure)) return BLOCK_FOLLOW;
    const int res = loop_boundary(ctx, st, b);
    chain_restart();
    return res;
}

// The chain's part of a block run that ended at its last instruction: true
// when its transfer went back to the chain's head (a loop's boundary).
__attribute__((always_inline)) static inline bool chain_note(const CPUState* ctx, const InterpBlock* b,
                                                             uint64_t serial, bool transfer, bool pure)
{
    LoopChain& c = s_chain;
    if (b->wait == BLOCK_WAIT_NONE) {
        c.head = 0;
        return false;
    }
    if (c.head == 0 || b->pc != c.expect || serial != c.serial + 1 || c.nblocks == LOOP_BLOCKS) {
        c.head = b->pc;
        c.nblocks = c.insns = c.counted = c.npumps = c.nram = c.ndev = 0;
        c.pure = 1;
        c.t0 = s_prun.t0;
    }
    c.serial = serial;
    c.bpc[c.nblocks++] = b->pc;
    c.insns += b->count;
    c.counted += b->count - (b->body != b->count ? 1 : 0);
    c.pure &= pure && s_prun.ok;
    c.nram += s_prun.nram;
    for (uint32_t i = 0; i < s_prun.ndev; i++) {
        if (c.ndev == LOOP_READS) {
            c.pure = 0;
            break;
        }
        c.dev[c.ndev] = s_prun.dev[i];
        c.dev[c.ndev].offset += static_cast<uint32_t>(s_prun.t0 - c.t0);
        ++c.ndev;
    }
    const uint32_t fall = b->pc + 4 * b->count;
    if (!transfer) {
        c.expect = fall;
        return false;
    }
    c.pump_pc[c.npumps++] = ctx->pc;
    if (ctx->pc != c.head) {
        if (ctx->pc == fall) c.expect = fall;
        else c.head = 0;
        return false;
    }
    return true;
}

// After a loop's boundary: its next iteration begins.
static void chain_restart(void)
{
    LoopChain& c = s_chain;
    c.nblocks = c.insns = c.counted = c.npumps = c.nram = c.ndev = 0;
    c.pure = 1;
    c.expect = c.head;
    c.t0 = psx_cycle_count + g_psx_cyc_batch;
}

// The delay slot of the branch op at pc, as exec_delay_slot runs it, and the
// hand-over after it with ctx->pc at next (where the branch goes) unless the
// slot left the line. False when the slot, rewritten since it was decoded,
// was refused.
template <int Mode, bool Mark, bool Pgxp, bool Poll>
__attribute__((always_inline)) static inline bool block_delay_slot(CPUState* ctx, InterpBlock* b, BlockRun* r,
                                                                   const InterpOp* op, uint32_t pc, uint32_t next)
{
    const uint32_t spc = pc + 4;
    const InterpOp& sop = op[1];
    int res;
    uint32_t sw = sop.word;
    if (!r->words_ok) std::memcpy(&sw, block_host(b->pc) + (spc - b->pc), 4);
    if (sw != sop.word) {
        run_out_exit<Mode>(ctx, r, pc);
        b->pc = 0;
        const uint64_t aborts = g_dirty_ram_aborts;
        res = exec_delay_slot(ctx, spc);
        if (res != 0 && g_dirty_ram_aborts != aborts && g_unsupported_seen) return false;
        run_in<Mode>(ctx, r);
    } else {
        ++r->ins;
        uint32_t srt_before = 0;
        const bool scand = op_prologue<Mode, Mark>(ctx, b, sop, spc, r, &srt_before);
        if (Poll && sop.kind == BOP_CLOCK) poll_note_load(ctx, sop);
        res = op_body<Mode, Pgxp>(ctx, sop, spc, scand, srt_before, r);
        if (Poll && sop.kind == BOP_CLOCK) poll_note_load_done();
    }
    if (res <= 0) ctx->pc = next;   // a slot that left the line keeps its pc
    run_out_exit<Mode>(ctx, r, spc);
    return true;
}

// After a block's branch at pc and its slot: the branch counted (n the run's
// count with it), the block's epochs kept, the run's view at the branch.
template <bool Mark>
__attribute__((always_inline)) static inline void block_branch_done(InterpStraight* st, InterpBlock* b,
                                                                    const BlockRun* r, uint32_t pc, uint64_t n,
                                                                    uint32_t epoch)
{
    psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
    if (b->pc != 0) {
        if (Mark && g_dirty_ram_exec_mark_epoch == epoch) b->mark_epoch = epoch;
        if (!r->missed && g_psx_icache_epoch == r->ic0) b->ic_epoch = r->ic0;
    }
    st->pc = pc;
    st->n = n;
}

// Runs block b from the straight-line loop's state (the caller checked that
// the block may run, see block_may_start and block_fits). Returns as
// interp_run_straight would, or BLOCK_RESUME / BLOCK_FOLLOW; st->n holds the
// instructions counted.
template <int Mode, bool Mark, bool Pgxp, bool Poll>
static int block_run_as(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const uint8_t* const host = block_host(b->pc);
    const uint64_t serial = ++s_block_serial;
    const uint32_t epoch = g_dirty_ram_exec_mark_epoch;
    constexpr bool poll = Poll;   // may be part of a wait loop, see (10)
    BlockRun r;
    r.acc = 0;
    r.ins = 0;
    r.s32 = 0;
    r.missed = 0;
    r.mark0 = epoch;
    r.ic0 = g_psx_icache_epoch;
    r.words_ok = !Mark && b->guard;
    r.ic_ok = b->ic_epoch == r.ic0;
    r.vrt = 0;
    r.vold = 0;
    r.vpc = 0;
    r.viewing = 0;
    run_in<Mode>(ctx, &r);
    if (poll) {   // see (10): what this run reads
        s_prun.ok = 1;
        s_prun.nram = 0;
        s_prun.ndev = 0;
        s_prun.t0 = psx_cycle_count + g_psx_cyc_batch;
    }
    const uint64_t n0 = st->n;
    uint32_t pc = b->pc;
    const InterpOp* op = b->op;
    const InterpOp* const body = op + b->body;
    for (; op != body; op++, pc += 4) {
        if (!r.words_ok) {
            uint32_t w;
            std::memcpy(&w, host + (pc - b->pc), 4);
            if (w != op->word) {   // rewritten since it was decoded: the instruction core takes over here
                run_out_exit<Mode>(ctx, &r, op == b->op ? g_interp_current_pc : pc - 4);
                b->pc = 0;
                st->pc = pc;
                st->n = n0 + static_cast<uint64_t>(op - b->op);
                return BLOCK_RESUME;
            }
        }
        uint32_t rt_before = 0;
        const bool candidate = op_prologue<Mode, Mark>(ctx, b, *op, pc, &r, &rt_before);
        if (op->kind == BOP_REG && !Pgxp) {
            exec_alu(ctx, op->word, op->id, op->rs, op->rt, op->rd);
            ++r.ins;
            continue;
        }
        if (poll) poll_note_load(ctx, *op);
        const int res = op_body<Mode, Pgxp>(ctx, *op, pc, candidate, rt_before, &r);
        if (poll) poll_note_load_done();
        ++r.ins;
        const uint64_t n = n0 + static_cast<uint64_t>(op - b->op) + 1;
        if (res > 0) {   // an address error: control left the straight line
            run_out_exit<Mode>(ctx, &r, pc);
            s_chain.head = 0;
            st->pc = pc;
            st->n = n;
            return interp_run_transfer(ctx, st) ? BLOCK_FOLLOW : static_cast<int>(INTERP_STEP_END);
        }
        // A store, or a device stepped by an access, that changed the dirty
        // map ends the page's verdict.
        if (op->kind == BOP_CLOCK && st->kind != INTERP_RUN_BACKEND && st->kind != INTERP_RUN_GAME_TEXT &&
            st->page_gen != g_dirty_ram_code_gen) {
            run_out_exit<Mode>(ctx, &r, pc);
            s_chain.head = 0;
            st->pc = pc;
            st->next = pc + 4;
            st->n = n;
            return INTERP_STEP_SEQ;
        }
    }
    uint64_t n = n0 + b->body;
    if (b->body == b->count) {   // every instruction ran in line, the last one sequential
        pc -= 4;
        run_out_exit<Mode>(ctx, &r, pc);
        if (Mark && g_dirty_ram_exec_mark_epoch == epoch) b->mark_epoch = epoch;
        if (!r.missed && g_psx_icache_epoch == r.ic0) b->ic_epoch = r.ic0;
        if (poll) loop_chain_step(ctx, st, b, serial, false, !r.missed);
        else s_chain.head = 0;
        st->n = n;
        st->pc = pc;
        st->next = pc + 4;
        return INTERP_STEP_SEQ;
    }
    if (!r.words_ok) {   // the branch, as any instruction above
        uint32_t w;
        std::memcpy(&w, host + (pc - b->pc), 4);
        if (w != op->word) {
            run_out_exit<Mode>(ctx, &r, op == b->op ? g_interp_current_pc : pc - 4);
            b->pc = 0;
            st->pc = pc;
            st->n = n;
            return BLOCK_RESUME;
        }
    }
    uint32_t unused = 0;
    op_prologue<Mode, Mark>(ctx, b, *op, pc, &r, &unused);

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
        run_out_exit<Mode>(ctx, &r, pc);
        psx_insn_address_error(ctx, PSX_EXC_ADEL, target, pc);
    } else if (!block_delay_slot<Mode, Mark, Pgxp, Poll>(ctx, b, &r, op, pc, taken ? target : pc + 8)) {
        st->pc = pc;   // refused: the branch is not counted
        st->n = n;
        return INTERP_STEP_REFUSED;
    }
    block_branch_done<Mark>(st, b, &r, pc, n + 1, epoch);
    if (!interp_run_transfer(ctx, st)) {
        s_chain.head = 0;
        return INTERP_STEP_END;
    }
    if (poll && b->pc != 0) return loop_chain_step(ctx, st, b, serial, true, !r.missed);
    s_chain.head = 0;
    return BLOCK_FOLLOW;
}

// A block entered while the precision layer is active runs every
// instruction through its hooks; the flag is sampled once per block, see (11).
template <int Mode>
__attribute__((noinline, cold)) static int block_run_pgxp(CPUState* ctx, InterpStraight* st, InterpBlock* b, bool mark)
{
    return mark ? block_run_as<Mode, true, true, false>(ctx, st, b) : block_run_as<Mode, false, true, false>(ctx, st, b);
}

template <int Mode>
__attribute__((always_inline)) static inline int block_run_mode(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const bool mark = b->mark_epoch != g_dirty_ram_exec_mark_epoch;
    if (__builtin_expect(g_pgxp_active != 0, 0)) return block_run_pgxp<Mode>(ctx, st, b, mark);
    // Wait loops are tracked in the plain runs of the blocks that may hold
    // one; a run that marks or takes the precision hooks breaks the chain.
    if (mark) return block_run_as<Mode, true, false, false>(ctx, st, b);
    if (b->wait != BLOCK_WAIT_NONE) return block_run_as<Mode, false, false, true>(ctx, st, b);
    return block_run_as<Mode, false, false, false>(ctx, st, b);
}

// See (12): a held load left by what ran before, or kernel code with a load
// the next instruction sees, runs the instruction core's steps; other kernel
// code completes its loads in line.
__attribute__((always_inline)) static inline int block_run(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    if (s_ld_pend_armed || b->held) return block_run_mode<BLOCK_HELD>(ctx, st, b);
    if (b->kernel) return block_run_mode<BLOCK_INLINE>(ctx, st, b);
    return block_run_mode<BLOCK_PLAIN>(ctx, st, b);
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
    if (st->kind == INTERP_RUN_GAME_TEXT) return same_page && (interp_game_text_plain(next) || interp_in_loop(st, next));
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
    if (!g_interp_blocks_on || g_psx_icache_active <= 0 || g_ls_replay_active || *st->span_hi != 0 || pc >= 0xC0000000u)
        return false;
    // A block spans at most 16 words, so two lines: either may hold a plug-in step.
    if (g_psx_mod_pc_armed != 0 && (psx_mod_pc_line_armed(pc) || psx_mod_pc_line_armed(pc + 4 * (BLOCK_OPS - 1))))
        return false;
    if ((pc & 0x1F800000) != 0 && !in_bios_rom(pc & 0x1FFFFFFF)) return false;
    switch (st->kind) {
    case INTERP_RUN_BACKEND: return true;
    case INTERP_RUN_DIRTY:
    case INTERP_RUN_KERNEL: return st->page_gen == g_dirty_ram_code_gen;
    case INTERP_RUN_GAME_TEXT: return interp_game_text_plain(pc) || interp_in_loop(st, pc);
    default: return false;
    }
}

static inline bool block_fits(const InterpStraight* st, const InterpBlock* b, uint64_t n)
{
    if (b->count == 0 || n + b->count > st->limit) return false;
    return st->ret == 0 || st->ret - b->pc - 4 >= 4 * b->count;   // the return point is not inside
}

// See (16). The next iteration of the self-loop b, which the straight-line
// loop would run as block b (the same tests first), run as block_run_as runs
// it: the branch (its charge through psx_cyc_charge when the batch has no
// room, see op_prologue), its NOP slot, the transfer and the chain. When a
// skip left the clock two cycles short of the deadline with the batch
// folded, the slot's charge is the one that meets it: the branch's charge
// and the slot's are then made in one, with the run's view (current pc,
// instruction count, scoreboard) as the slot's charge leaves it.
template <int Mode>
static int self_loop_cross_as(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    const uint32_t pc = b->pc, spc = pc + 4;
    if (ctx->pc != pc || b->wait != BLOCK_WAIT_SELF || st->n >= st->limit || !block_may_start(st, pc) ||
        !block_fits(st, b, st->n) || s_ld_pend_armed || b->held || g_pgxp_active != 0 ||
        b->mark_epoch != g_dirty_ram_exec_mark_epoch || !b->guard || b->ic_epoch != g_psx_icache_epoch)
        return SELF_NONE;
    chain_restart();   // the boundary the skip was taken at, as loop_chain_step ends it
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    const uint64_t serial = ++s_block_serial;
    s_prun.ok = 1;
    s_prun.nram = 0;
    s_prun.ndev = 0;
    s_prun.t0 = now;
    BlockRun r{};
    r.mark0 = g_dirty_ram_exec_mark_epoch;
    r.ic0 = g_psx_icache_epoch;
    r.words_ok = 1;   // the words are guarded and were marked at this epoch: no word test
    r.ic_ok = 1;      // every fetch was a hit at this icache epoch: no tag test
    run_in<Mode>(ctx, &r);
    const InterpOp& op = b->op[0];
    const bool slot_meets = g_psx_cyc_batch == 0 && g_psx_cyc_batch_limit == 0 && psx_next_service_cycle == now + 2 &&
                            r.room == 0 && g_psx_gcs_recip_q16 == 0x10000 &&
                            !(g_ls_replay_active | g_event_step_conservative) && !psx_in_device_service &&
                            g_psx_cyc_local_acc == nullptr && g_psx_cyc_bb_defer <= 0 && ctx->ld_slots[r.cur] == 0 &&
                            r.pending == 32;
    if (slot_meets) {
        // The branch's charge would open the batch and its step clear; the
        // slot's fetch has no credit (the branch's clears take slot 32, the
        // cursor had none) and no room, so its charge meets the deadline
        // with run_out's hand-over: the slot counted, slot 32 owed.
        op_clears(ctx, op, &r);
        ++r.ins;
        run_out<Mode>(ctx, &r, spc);
        psx_advance_cycles(2);
        run_in<Mode>(ctx, &r);
        op_clears(ctx, b->op[1], &r);
        if (op_body<Mode, false>(ctx, b->op[1], spc, false, 0, &r) <= 0) ctx->pc = pc;
        run_out_exit<Mode>(ctx, &r, spc);
    } else {
        uint32_t unused = 0;
        op_prologue<Mode, false>(ctx, b, op, pc, &r, &unused);
        if (!block_delay_slot<Mode, false, false, true>(ctx, b, &r, b->op, pc, pc)) {
            st->pc = pc;   // refused: the branch is not counted
            return INTERP_STEP_REFUSED;
        }
    }
    block_branch_done<false>(st, b, &r, pc, st->n + 1, 0);
    if (!interp_run_transfer(ctx, st)) {
        s_chain.head = 0;
        return INTERP_STEP_END;
    }
    if (b->pc == 0) {
        s_chain.head = 0;
        return BLOCK_FOLLOW;
    }
    return chain_note(ctx, b, serial, true, !r.missed) ? SELF_AGAIN : BLOCK_FOLLOW;
}

static int self_loop_cross(CPUState* ctx, InterpStraight* st, InterpBlock* b)
{
    return b->kernel ? self_loop_cross_as<BLOCK_INLINE>(ctx, st, b) : self_loop_cross_as<BLOCK_PLAIN>(ctx, st, b);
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
            g_interp_call_counted = 0;
            st->pc = pc;
            st->n = n;
            return INTERP_STEP_REFUSED;
        }
        ++n;
        interp_count_executed();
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
