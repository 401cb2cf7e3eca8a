// recomp_emit.cpp - one C function per discovered entry, in the
// generated-code contract, built from the interpreter's own helpers.
//
// Design notes
//  (1) Every instruction is emitted as the interpreter runs it
//      (exec_decoded/exec_body): the instruction-cache fetch, the scoreboard
//      step with the decoded register mask, then the psx_insn.h helper with
//      the fields as constants. The step, LW/LH/LHU and SB/SH/SW use the
//      inline forms of psx_generated.h (the same effects for plain RAM and
//      the plain clock, the helper's own path otherwise). MFC0 reads its
//      register before the step; branch conditions, JR/JALR targets and
//      BxxAL conditions are read before any link and before the delay slot;
//      JAL, JALR and BxxAL link before the slot, which therefore sees the
//      new $ra.
//  (2) The cache is fetched at each block start and at every 16-byte line
//      boundary inside a block: within one line the other words of a refill
//      hit, which is what fetching before every instruction would find.
//  (3) A transfer's destination is checked for interrupts exactly where the
//      interpreter pumps (psx_generated.h); sequential flow is never checked.
//      A destination inside the function is a goto (a jump table's JR
//      compares the loaded word with its table's targets first), anything
//      else leaves through pc. When the check's inline quick pass took it,
//      the goto passes over the block's precise-slice offer (C_ label): the
//      pass found slicing off.
//  (4) The function shape: the resume switch over the function's resume
//      points (an unknown value runs from the entry), the precise-slice offer
//      at each block start, and one exit. g_psx_cyc_bb_defer is left alone:
//      charges fold the batch and step the devices at the very instruction
//      the interpreter's do, so a device that reads or writes RAM, Cause or
//      the clock sees the same instruction stream either way. The
//      translated instruction count is brought up to date before every step
//      (its charge may step the devices, which may stop the run there) and
//      before every exit, so a run that ends there counts what the
//      interpreter counts.
//  (5) Only numbers and fixed identifiers reach the output.
//  (6) A run of register-only instructions, ended by one more plain
//      instruction of any kind or by the branch or jump that closes the block
//      and its delay slot, takes its scoreboard steps before its bodies: the
//      register-only bodies read nothing the steps write, the steps read
//      nothing any body writes, and the last body (the only one that may
//      touch memory, the clock or the scoreboard) runs after its own step as
//      it would one instruction at a time. The steps are kept in registers
//      (psx_generated.h) when every charge of the run only adds to the
//      deferred batch and the run's other cache lines hit (so their fetches
//      would do nothing); otherwise the run is emitted a second time one
//      instruction at a time (count, fetch, step, body), so a device stepped
//      inside a step finds every earlier instruction run and counted. That
//      second form runs only near a device event or off the plain clock, so
//      its steps are calls (psx_gen_step): inline steps would about double
//      the emitted code and its compile time for nothing. A run over three
//      or more cache lines remembers the cache's change count at which it
//      last found all of them (a static of its own) and reads their tags
//      again only once the count moved. A run right after
//      a load has a third form for the state a RAM load leaves, whose fold
//      is worked out here (emit_fold_after_load). A store may open a run:
//      its steps are then folded only when the store is plain RAM (tested
//      before them), which reads and moves nothing the steps do, so it is
//      made as the first body; any other store takes the second form.
//  (7) A loop that only waits on itself (a branch or jump to itself with a
//      NOP in its delay slot) takes the iterations up to the next device
//      event at once after each one it ran, as the interpreter does
//      (psx_gen_wait_self, which also runs the iteration that reaches the
//      event and goes on while its check lets it), with the same charges
//      and counts. Any other
//      backward branch or jump to a leader of the function whose loop may
//      only wait (every word of it one the interpreter's wait-loop detection
//      accepts, within its reach: one page, 256 bytes) offers the loop to
//      the interpreter at each back edge (psx_gen_wait_loop), which skips
//      the iterations a wait repeats as it does in code it runs itself.
//  (8) The hosted form (psx_hosted.h: shards and modules built outside the
//      program) is the same text over the same helpers with four changes: a
//      register-only run is only ever emitted one instruction at a time (its
//      folded form tests the runtime's cache tags), BREAK leaves with pc at
//      itself for the interpreter to raise, the entry is one of the resume
//      points and any other non-zero pc is reported as a bad entry (nothing
//      ran), and every exit hands the library's pending cycles to the clock.
//  (9) Shard functions (emit_shard_functions) are static bodies taking the
//      depth of direct calls they run in, each with its exported wrapper
//      (depth 0). A JAL or a J to the entry of a function the caller may call
//      directly (the shard's plan: the caller's ranges cover every byte of
//      that function and of what it calls directly in turn, so the caller's
//      validation vouches for it) checks the target as ever, then enters
//      that function's body in place instead of leaving through pc for the
//      dispatcher to find it; back at the call's return point with no bail
//      pending, the caller goes on there. Any other outcome leaves with the
//      pc the callee left, as the callee would have left to the dispatcher.
//      The depth is an argument, so a long jump out of a callee leaves
//      nothing to undo; past DIRECT_DEPTH nested bodies a call leaves
//      through pc again (the host stack stays bounded under guest
//      recursion).
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "recomp.h"

namespace Recomp {

//---- text ----------------------------------------------------------------------------------------
static void put(std::string* out, const char* f, ...) __attribute__((format(printf, 2, 3)));
static void put(std::string* out, const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) throw std::logic_error("emitted line too long");
    out->append(buf, static_cast<size_t>(n));
}

static inline uint32_t simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }
static inline uint32_t branch_target(uint32_t pc, uint32_t w) { return pc + 4 + (simm(w) << 2); }
static inline uint32_t jump_target(uint32_t pc, uint32_t w) { return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFF) << 2); }

struct FnCtx {
    const Image* img;
    const Program* prog;
    const Function* fn;
    const std::string* prefix;   // the function's name: prefix + address & name_mask
    uint32_t name_mask;
    bool hosted;                 // the hosted instruction form, see (8)
    const std::set<uint32_t>* direct = nullptr;   // shard bodies: the entries it calls directly, see (9)
};

inline constexpr uint32_t DIRECT_DEPTH = 32;   // nested direct calls at most, see (9)

// Uncached code (KSEG1: the BIOS ROM) fetches every instruction.
static inline bool uncached(uint32_t pc) { return pc > 0x9FFFFFFFu; }

//---- destinations --------------------------------------------------------------------------------
// A static destination d after a transfer, see (3).
static void emit_dest(std::string* o, const FnCtx& c, uint32_t d, bool may_stay)
{
    if (may_stay && c.fn->insns.count(d) && c.fn->leaders.count(d))
        put(o, "    switch (psx_gen_check_stay(ctx, 0x%08Xu)) {\n    case 0: goto C_%08X;\n    case 1: goto out;\n"
               "    default: goto L_%08X;\n    }\n",
            d, d, d);
    else
        put(o, "    if (!psx_gen_check(ctx, 0x%08Xu)) ctx->pc = 0x%08Xu;\n    goto out;\n", d, d);
}

// A call (ret: its return point) or tail jump (ret 0) to the entry t of a
// function the caller calls directly, see (9).
static void emit_direct(std::string* o, const FnCtx& c, uint32_t t, uint32_t ret)
{
    put(o, "    if (psx_gen_check(ctx, 0x%08Xu)) goto out;\n", t);
    put(o, "    if (depth >= %uu) {\n        ctx->pc = 0x%08Xu;\n        goto out;\n    }\n", DIRECT_DEPTH, t);
    put(o, "    body_%08X(ctx, depth + 1u);\n", t);
    if (ret != 0 && c.fn->insns.count(ret) && c.fn->leaders.count(ret))
        put(o, "    if (ctx->pc == 0x%08Xu && !g_psx_call_bail) {\n        ctx->pc = 0;\n        goto L_%08X;\n    }\n", ret,
            ret);
    put(o, "    goto out;\n");
}

static bool calls_directly(const FnCtx& c, uint32_t t) { return c.direct != nullptr && c.direct->count(t) != 0; }

// Sequential flow to n: no check.
static void emit_seq(std::string* o, const FnCtx& c, uint32_t n)
{
    if (c.fn->insns.count(n) && c.fn->leaders.count(n)) put(o, "    goto L_%08X;\n", n);
    else put(o, "    ctx->pc = 0x%08Xu;\n    goto out;\n", n);
}

// An exit part-way through a block: the instructions run since the last
// count (done, the one leaving included) are counted, then the transfer.
static void emit_early_exit(std::string* o, uint32_t done, const char* indent)
{
    if (done) put(o, "%sg_psx_generated_insns += %u;\n", indent, done);
    put(o, "%spsx_gen_transfer(ctx);\n%sgoto out;\n", indent, indent);
}

// Brings the count up to date (*pending instructions finished since).
static void emit_count(std::string* o, uint32_t* pending)
{
    if (*pending) put(o, "    g_psx_generated_insns += %u;\n", *pending);
    *pending = 0;
}

//---- one instruction -----------------------------------------------------------------------------
// Fetch and scoreboard step of the instruction at pc (first: the block's first).
static void emit_prologue(std::string* o, uint32_t pc, bool first, const PsxDecodedInsn& d)
{
    if (first || (pc & 15) == 0 || uncached(pc)) put(o, "    psx_icache_fetch(ctx, 0x%08Xu);\n", pc);
    put(o, "    psx_gen_cyc_step(ctx, 0x%08Xu);\n", d.mask);
}

// The body of a plain instruction (exec_body's case), see (1). done: what
// an exit inside it counts (the instruction itself).
static void emit_plain(std::string* o, uint32_t pc, uint32_t w, const PsxDecodedInsn& d, uint32_t done)
{
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
    const uint32_t im = simm(w), um = w & 0xFFFF;
    auto ea = [&]() { put(o, "    { const uint32_t a = r[%u] + 0x%08Xu;\n", rs, im); };
    auto aligned = [&](uint32_t mask, const char* code) {
        put(o, "      if (a & %u) {\n        psx_insn_address_error(ctx, %s, a, 0x%08Xu);\n", mask, code, pc);
        emit_early_exit(o, done, "        ");
        put(o, "      }\n");
    };
    switch (d.id) {
    case PSX_ID_NOP: break;
    case PSX_ID_SLL: put(o, "    psx_gen_set(ctx, %u, psx_insn_sll(r[%u], %u));\n", rd, rt, sa); break;
    case PSX_ID_SRL: put(o, "    psx_gen_set(ctx, %u, psx_insn_srl(r[%u], %u));\n", rd, rt, sa); break;
    case PSX_ID_SRA: put(o, "    psx_gen_set(ctx, %u, psx_insn_sra(r[%u], %u));\n", rd, rt, sa); break;
    case PSX_ID_SLLV: put(o, "    psx_gen_set(ctx, %u, psx_insn_sll(r[%u], r[%u]));\n", rd, rt, rs); break;
    case PSX_ID_SRLV: put(o, "    psx_gen_set(ctx, %u, psx_insn_srl(r[%u], r[%u]));\n", rd, rt, rs); break;
    case PSX_ID_SRAV: put(o, "    psx_gen_set(ctx, %u, psx_insn_sra(r[%u], r[%u]));\n", rd, rt, rs); break;
    case PSX_ID_MFHI: put(o, "    psx_gen_set(ctx, %u, psx_insn_mfhi(ctx));\n", rd); break;
    case PSX_ID_MTHI: put(o, "    ctx->hi = r[%u];\n", rs); break;
    case PSX_ID_MFLO: put(o, "    psx_gen_set(ctx, %u, psx_insn_mflo(ctx));\n", rd); break;
    case PSX_ID_MTLO: put(o, "    ctx->lo = r[%u];\n", rs); break;
    case PSX_ID_MULT: put(o, "    psx_insn_mult(ctx, r[%u], r[%u]);\n", rs, rt); break;
    case PSX_ID_MULTU: put(o, "    psx_insn_multu(ctx, r[%u], r[%u]);\n", rs, rt); break;
    case PSX_ID_DIV: put(o, "    psx_insn_div(ctx, r[%u], r[%u]);\n", rs, rt); break;
    case PSX_ID_DIVU: put(o, "    psx_insn_divu(ctx, r[%u], r[%u]);\n", rs, rt); break;
    case PSX_ID_ADD: put(o, "    psx_gen_set(ctx, %u, psx_insn_add(r[%u], r[%u]));\n", rd, rs, rt); break;
    case PSX_ID_ADDU: put(o, "    psx_gen_set(ctx, %u, r[%u] + r[%u]);\n", rd, rs, rt); break;
    case PSX_ID_SUB: put(o, "    psx_gen_set(ctx, %u, psx_insn_sub(r[%u], r[%u]));\n", rd, rs, rt); break;
    case PSX_ID_SUBU: put(o, "    psx_gen_set(ctx, %u, r[%u] - r[%u]);\n", rd, rs, rt); break;
    case PSX_ID_AND: put(o, "    psx_gen_set(ctx, %u, r[%u] & r[%u]);\n", rd, rs, rt); break;
    case PSX_ID_OR: put(o, "    psx_gen_set(ctx, %u, r[%u] | r[%u]);\n", rd, rs, rt); break;
    case PSX_ID_XOR: put(o, "    psx_gen_set(ctx, %u, r[%u] ^ r[%u]);\n", rd, rs, rt); break;
    case PSX_ID_NOR: put(o, "    psx_gen_set(ctx, %u, psx_insn_nor(r[%u], r[%u]));\n", rd, rs, rt); break;
    case PSX_ID_SLT: put(o, "    psx_gen_set(ctx, %u, psx_insn_slt(r[%u], r[%u]));\n", rd, rs, rt); break;
    case PSX_ID_SLTU: put(o, "    psx_gen_set(ctx, %u, psx_insn_sltu(r[%u], r[%u]));\n", rd, rs, rt); break;
    case PSX_ID_ADDI: put(o, "    psx_gen_set(ctx, %u, psx_insn_add(r[%u], 0x%08Xu));\n", rt, rs, im); break;
    case PSX_ID_ADDIU: put(o, "    psx_gen_set(ctx, %u, r[%u] + 0x%08Xu);\n", rt, rs, im); break;
    case PSX_ID_SLTI: put(o, "    psx_gen_set(ctx, %u, psx_insn_slt(r[%u], 0x%08Xu));\n", rt, rs, im); break;
    case PSX_ID_SLTIU: put(o, "    psx_gen_set(ctx, %u, psx_insn_sltu(r[%u], 0x%08Xu));\n", rt, rs, im); break;
    case PSX_ID_ANDI: put(o, "    psx_gen_set(ctx, %u, r[%u] & 0x%04Xu);\n", rt, rs, um); break;
    case PSX_ID_ORI: put(o, "    psx_gen_set(ctx, %u, r[%u] | 0x%04Xu);\n", rt, rs, um); break;
    case PSX_ID_XORI: put(o, "    psx_gen_set(ctx, %u, r[%u] ^ 0x%04Xu);\n", rt, rs, um); break;
    case PSX_ID_LUI: put(o, "    psx_gen_set(ctx, %u, 0x%08Xu);\n", rt, w << 16); break;
    case PSX_ID_COP0:   // MFC0/CFC0: the register was read before the step
        put(o, "    psx_gen_set(ctx, %u, c0);\n    ctx->ld_pending = %u;\n    ctx->ld_pending_stall = 0;\n", rt, rt);
        break;
    case PSX_ID_COP2:
        if (w & (1u << 25)) put(o, "    psx_insn_cop2_command(ctx, 0x%08Xu);\n", w);
        else if (rs == 0) put(o, "    psx_gen_set(ctx, %u, psx_insn_mfc2(ctx, %u, %u));\n", rt, rt, rd);
        else if (rs == 2) put(o, "    psx_gen_set(ctx, %u, psx_insn_cfc2(ctx, %u, %u));\n", rt, rt, rd);
        else if (rs == 4) put(o, "    psx_insn_mtc2(ctx, %u, r[%u]);\n", rd, rt);
        else put(o, "    psx_insn_ctc2(ctx, %u, r[%u]);\n", rd, rt);
        break;
    case PSX_ID_LB: put(o, "    psx_gen_set(ctx, %u, psx_insn_lb(ctx, r[%u] + 0x%08Xu, %u, 0x%08Xu));\n", rt, rs, im, rt, 1u << rs); break;
    case PSX_ID_LBU: put(o, "    psx_gen_set(ctx, %u, psx_insn_lbu(ctx, r[%u] + 0x%08Xu, %u, 0x%08Xu));\n", rt, rs, im, rt, 1u << rs); break;
    case PSX_ID_LH:
    case PSX_ID_LHU:
        ea();
        aligned(1, "PSX_EXC_ADEL");
        put(o, "      psx_gen_set(ctx, %u, %s(ctx, a, %u, 0x%08Xu)); }\n", rt, d.id == PSX_ID_LH ? "psx_gen_lh" : "psx_gen_lhu", rt, 1u << rs);
        break;
    case PSX_ID_LW:
        ea();
        aligned(3, "PSX_EXC_ADEL");
        put(o, "      psx_gen_set(ctx, %u, psx_gen_lw(ctx, a, %u, 0x%08Xu)); }\n", rt, rt, 1u << rs);
        break;
    case PSX_ID_LWL: put(o, "    psx_gen_set(ctx, %u, psx_insn_lwl(ctx, r[%u] + 0x%08Xu, %u, 0x%08Xu));\n", rt, rs, im, rt, 1u << rs); break;
    case PSX_ID_LWR: put(o, "    psx_gen_set(ctx, %u, psx_insn_lwr(ctx, r[%u] + 0x%08Xu, %u, 0x%08Xu));\n", rt, rs, im, rt, 1u << rs); break;
    case PSX_ID_SB: put(o, "    psx_gen_sb(ctx, r[%u] + 0x%08Xu, r[%u], 0x%08Xu);\n", rs, im, rt, pc); break;
    case PSX_ID_SH:
        ea();
        aligned(1, "PSX_EXC_ADES");
        put(o, "      psx_gen_sh(ctx, a, r[%u], 0x%08Xu); }\n", rt, pc);
        break;
    case PSX_ID_SW:
        ea();
        aligned(3, "PSX_EXC_ADES");
        put(o, "      psx_gen_sw(ctx, a, r[%u], 0x%08Xu); }\n", rt, pc);
        break;
    case PSX_ID_SWL: put(o, "    psx_insn_swl(ctx, r[%u] + 0x%08Xu, r[%u], 0x%08Xu);\n", rs, im, rt, pc); break;
    case PSX_ID_SWR: put(o, "    psx_insn_swr(ctx, r[%u] + 0x%08Xu, r[%u], 0x%08Xu);\n", rs, im, rt, pc); break;
    case PSX_ID_LWC2: put(o, "    psx_insn_lwc2(ctx, %u, r[%u] + 0x%08Xu);\n", rt, rs, im); break;
    case PSX_ID_SWC2: put(o, "    psx_insn_swc2(ctx, %u, r[%u] + 0x%08Xu, 0x%08Xu);\n", rt, rs, im, pc); break;
    default: throw std::logic_error("plain instruction without a body");
    }
}

// A plain instruction with its prologue (MFC0's early read included);
// *pending counts the block's finished instructions not yet counted.
static void emit_insn(std::string* o, uint32_t pc, uint32_t w, bool first, uint32_t* pending)
{
    PsxDecodedInsn d{};
    interp_decode(w, &d);
    put(o, "    // %08X: %08X\n", pc, w);
    emit_count(o, pending);   // a device stepped by this step's charge sees every instruction before it counted
    if (d.id == PSX_ID_COP0) put(o, "    { const uint32_t c0 = ctx->cop0[%u];\n", (w >> 11) & 31);
    emit_prologue(o, pc, first, d);
    emit_plain(o, pc, w, d, 1);
    if (d.id == PSX_ID_COP0) put(o, "    }\n");
    ++*pending;
}

// Register-only instructions: their steps may be fused, see (6).
static bool register_only(uint32_t w)
{
    PsxDecodedInsn d{};
    interp_decode(w, &d);
    switch (d.id) {
    case PSX_ID_NOP: case PSX_ID_SLL: case PSX_ID_SRL: case PSX_ID_SRA: case PSX_ID_SLLV: case PSX_ID_SRLV:
    case PSX_ID_SRAV: case PSX_ID_MTHI: case PSX_ID_MTLO: case PSX_ID_ADD: case PSX_ID_ADDU: case PSX_ID_SUB:
    case PSX_ID_SUBU: case PSX_ID_AND: case PSX_ID_OR: case PSX_ID_XOR: case PSX_ID_NOR: case PSX_ID_SLT:
    case PSX_ID_SLTU: case PSX_ID_ADDI: case PSX_ID_ADDIU: case PSX_ID_SLTI: case PSX_ID_SLTIU: case PSX_ID_ANDI:
    case PSX_ID_ORI: case PSX_ID_XORI: case PSX_ID_LUI: return true;
    default: return false;
    }
}

// A plain store may open a run, see (6): its width (SB, SH, SW), else 0.
static uint32_t store_width(uint32_t w)
{
    PsxDecodedInsn d{};
    interp_decode(w, &d);
    return d.id == PSX_ID_SW ? 4 : d.id == PSX_ID_SH ? 2 : d.id == PSX_ID_SB ? 1 : 0;
}

inline constexpr size_t MAX_RUN = 64;   // instructions a run folds at most (its tables index by step)

// Whether a plain instruction may end a run, see (6): anything but MFC0/CFC0,
// which reads its register before its own step.
static bool run_last_ok(uint32_t w)
{
    if (classify(w, nullptr) != Kind::Plain) return false;
    PsxDecodedInsn d{};
    interp_decode(w, &d);
    return d.id != PSX_ID_COP0;
}

// The clears of a fused run's further steps: one store a named register.
static void emit_clears(std::string* o, uint32_t mask, const char* indent)
{
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1) put(o, "%sctx->ld_slots[%d] = 0;\n", indent, __builtin_ctz(m));
}

// Whether a transfer may close a fused run: every branch and jump but JR and
// JALR, whose target check may leave before the delay slot.
static bool transfer_fusable(uint32_t w)
{
    const Kind k = classify(w, nullptr);
    return k == Kind::Branch || k == Kind::BranchLink || k == Kind::Jump || k == Kind::Call;
}

// The part of a transfer between its step and its delay slot, see (1): the
// condition into taken, the target into t, the links. jr_error emits what a
// misaligned JR/JALR target does before it leaves.
template <typename F>
static void emit_transfer_pre(std::string* o, uint32_t pc, uint32_t w, const PsxDecodedInsn& d, F jr_error)
{
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    switch (d.id) {
    case PSX_ID_BEQ: put(o, "    taken = r[%u] == r[%u];\n", rs, rt); break;
    case PSX_ID_BNE: put(o, "    taken = r[%u] != r[%u];\n", rs, rt); break;
    case PSX_ID_BLEZ: put(o, "    taken = (int32_t)r[%u] <= 0;\n", rs); break;
    case PSX_ID_BGTZ: put(o, "    taken = (int32_t)r[%u] > 0;\n", rs); break;
    case PSX_ID_BCOND:
        put(o, "    taken = (int32_t)r[%u] %s 0;\n", rs, (rt & 1) ? ">=" : "<");
        if (rt & 0x10) put(o, "    psx_insn_link(ctx, 31, 0x%08Xu);\n", pc);
        break;
    case PSX_ID_JAL: put(o, "    psx_insn_link(ctx, 31, 0x%08Xu);\n", pc); break;
    case PSX_ID_JR:
    case PSX_ID_JALR:
        put(o, "    t = r[%u];\n    if (t & 3) {\n", rs);
        jr_error();
        put(o, "        psx_insn_address_error(ctx, PSX_EXC_ADEL, t, 0x%08Xu);\n", pc);
        emit_early_exit(o, 0, "        ");
        put(o, "    }\n");
        if (d.id == PSX_ID_JALR && rd != 0) put(o, "    psx_insn_link(ctx, %u, 0x%08Xu);\n", rd, pc);
        break;
    default: break;   // J
    }
}

// Whether the transfer w at pc always goes to pc itself with a NOP in its
// delay slot: a loop that only waits, see (7).
static bool waits_on_itself(const FnCtx& c, uint32_t pc, uint32_t w, const PsxDecodedInsn& d)
{
    if (!c.fn->leaders.count(pc) || !c.img->contains(pc + 4) || c.img->word(pc + 4) != 0) return false;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    switch (d.id) {
    case PSX_ID_J: return jump_target(pc, w) == pc;
    case PSX_ID_BEQ: return rs == rt && branch_target(pc, w) == pc;
    case PSX_ID_BCOND: return rs == 0 && rt == 1 && branch_target(pc, w) == pc;   // BGEZ $0
    case PSX_ID_BLEZ: return rs == 0 && branch_target(pc, w) == pc;
    default: return false;
    }
}

// The loop [t, pc + 8) closed by the transfer at pc may only wait, see (7):
// *watched receives the registers it writes other than those it steps by an
// immediate (ADDIU, ADDI) and uses as no load's base (a loop walking memory
// does not wait, and the interpreter would not take it ahead). One
// iteration changes no other register, so these alone tell whether it
// repeated the one before it.
static bool may_only_wait(const FnCtx& c, uint32_t pc, uint32_t t, uint32_t* watched)
{
    const uint32_t end = pc + 8;
    if (t > pc || end - t > 256 || ((t ^ (end - 4)) & ~0xFFFu) != 0 || !c.fn->leaders.count(t)) return false;
    uint32_t step = 0, base = 0, written = 0;
    for (uint32_t a = t; a != end; a += 4) {
        if (!c.img->contains(a) || !c.fn->insns.count(a) || !interp_word_pollable(a, c.img->word(a))) return false;
        const uint32_t w = c.img->word(a), op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        if ((op == 8 || op == 9) && rs == rt && rt != 0) step |= 1u << rt;
        if (op >= 0x20 && op <= 0x26) base |= 1u << rs;   // the loads
        // Pollable words write rd (SPECIAL), rt (immediate operations and
        // loads) or nothing (branches and jumps that do not link).
        if (op == 0) written |= 1u << ((w >> 11) & 31);
        else if ((op >= 8 && op <= 15) || (op >= 0x20 && op <= 0x26)) written |= 1u << rt;
    }
    *watched = written & ~(step & ~base) & ~1u;
    return true;
}

// A backward destination t of the transfer at pc inside the function, taken
// (see (3)), and the wait-loop offer when its loop may only wait, see (7).
static void emit_back_dest(std::string* o, const FnCtx& c, uint32_t pc, uint32_t t, bool may_stay)
{
    uint32_t watched = 0;
    if (!may_stay || !c.fn->insns.count(t) || !may_only_wait(c, pc, t, &watched)) {
        emit_dest(o, c, t, may_stay);
        return;
    }
    put(o, "    if (psx_gen_check(ctx, 0x%08Xu)) goto out;\n", t);
    put(o, "    if (psx_gen_wait_loop(ctx, 0x%08Xu, 0x%08Xu, 0x%08Xu)) goto out;\n    goto L_%08X;\n", t, pc + 8, watched, t);
}

// Where a transfer goes after its delay slot, see (3).
static void emit_transfer_tail(std::string* o, const FnCtx& c, uint32_t pc, uint32_t w, const PsxDecodedInsn& d)
{
    const uint32_t rt = (w >> 16) & 31;
    if (waits_on_itself(c, pc, w, d)) {
        put(o, "    if (psx_gen_check(ctx, 0x%08Xu)) goto out;\n    if (psx_gen_wait_self(ctx, 0x%08Xu)) goto out;\n"
               "    goto L_%08X;\n", pc, pc, pc);
        return;
    }
    switch (d.id) {
    case PSX_ID_J: {
        const uint32_t t = jump_target(pc, w);
        const bool stays = t == c.fn->entry || !c.prog->entries.count(t);
        if (!stays && calls_directly(c, t)) emit_direct(o, c, t, 0);
        else emit_back_dest(o, c, pc, t, stays);
        break;
    }
    case PSX_ID_JAL: {
        const uint32_t t = jump_target(pc, w);
        if (calls_directly(c, t)) emit_direct(o, c, t, pc + 8);
        else emit_dest(o, c, t, false);
        break;
    }
    case PSX_ID_JR:
    case PSX_ID_JALR: {
        // A jump table's JR: a loaded word that is one of the table's known
        // targets goes on there as a branch would; any other word leaves.
        const auto jt = d.id == PSX_ID_JR ? c.fn->jump_tables.find(pc) : c.fn->jump_tables.end();
        if (jt != c.fn->jump_tables.end()) {
            bool any = false;
            for (uint32_t t : jt->second) {
                if (!c.fn->insns.count(t) || !c.fn->leaders.count(t)) continue;
                if (!any) put(o, "    switch (t) {\n");
                any = true;
                put(o, "    case 0x%08Xu:\n        if (psx_gen_check(ctx, 0x%08Xu)) goto out;\n        goto L_%08X;\n", t, t, t);
            }
            if (any) put(o, "    default: break;\n    }\n");
        }
        put(o, "    ctx->pc = t;\n    psx_gen_transfer(ctx);\n    goto out;\n");
        break;
    }
    default: {
        const uint32_t t = branch_target(pc, w);
        const bool link = d.id == PSX_ID_BCOND && (rt & 0x10);
        put(o, "    if (taken) {\n");
        emit_back_dest(o, c, pc, t, !link);
        put(o, "    }\n");
        emit_dest(o, c, pc + 8, true);
        break;
    }
    }
}

// A run right after a load (prev) usually finds the scoreboard as a RAM load
// leaves it: the cursor at slot 0, the load's target t in flight with the
// RAM credit 5. Then the run's first step retires t with that credit and
// moves the cursor to t, and the fold's outcome is known here: only the
// first step's issue (slot 0's credit or one cycle) is left to run time.
// Emitted as a branch of the fold that tests exactly that state (any other
// state takes the general branch); masks are the run's register masks.
static void emit_fold_after_load(std::string* o, uint32_t prev, const std::vector<uint32_t>& masks, const char* in)
{
    PsxDecodedInsn d{};
    interp_decode(prev, &d);
    if (d.id != PSX_ID_LW && d.id != PSX_ID_LH && d.id != PSX_ID_LHU && d.id != PSX_ID_LB && d.id != PSX_ID_LBU) return;
    const uint32_t t = (prev >> 16) & 31, n = static_cast<uint32_t>(masks.size()) - 1, credit = 5;
    uint32_t m = 0;   // 1-based index among the further steps of the first that names t
    for (uint32_t j = 1; j <= n && m == 0; j++)
        if ((masks[j] >> t) & 1) m = j;
    const uint32_t reach = m != 0 ? m : n, used = credit < reach ? credit : reach;
    put(o, "    } else if (psx_gen_ld_byte(&ctx->ld_pending) == %u && psx_gen_ld_byte(&ctx->ld_cur) == 0 && "
           "ctx->ld_pending_stall == %u) {\n", t, credit);
    put(o, "%s{ const uint8_t s0 = ctx->ld_slots[0];\n%s  ctx->ld_slots[0] = (uint8_t)(s0 - (s0 != 0));\n", in, in);
    put(o, "%s  g_psx_cyc_batch += %uu + (s0 == 0); }\n", in, n - used);
    emit_clears(o, masks[0], in);
    put(o, "%sctx->ld_slots[%u] = %u;\n%sctx->ld_slots[32] = %u;\n", in, t, m != 0 ? 0 : credit - used, in, credit);
    put(o, "%sctx->ld_cur = %u;\n%sctx->ld_last = 32;\n%sctx->ld_pending = 32;\n", in, t, in, in);
}

// The run v[i0..i1) one instruction at a time, each step before its body: a
// device stepped inside a step (which may stop the run there) finds every
// earlier instruction run and counted, as the interpreter leaves them.
static void emit_run_steps(std::string* o, const FnCtx& c, const std::vector<uint32_t>& v, size_t i0, size_t i1,
                           bool transfer)
{
    const uint32_t k = static_cast<uint32_t>(i1 - i0);
    uint32_t done = 0;
    for (size_t i = i0; i < i1; i++) {
        const uint32_t w = c.img->word(v[i]);
        PsxDecodedInsn d{};
        interp_decode(w, &d);
        const uint32_t by_then = transfer && i == i1 - 1 ? k - 1 : (transfer && i == i1 - 2 ? k - 2 : static_cast<uint32_t>(i - i0));
        put(o, "    // %08X: %08X\n", v[i], w);
        if (by_then > done) put(o, "    g_psx_generated_insns += %u;\n", by_then - done);
        done = by_then;
        if (i != i0 && (v[i] & 15) == 0) put(o, "    psx_icache_fetch(ctx, 0x%08Xu);\n", v[i]);
        put(o, "    psx_gen_step(ctx, 0x%08Xu);\n", d.mask);
        if (transfer && i == i1 - 2) emit_transfer_pre(o, v[i], w, d, [] {});
        else emit_plain(o, v[i], w, d, 1);
    }
    put(o, "    g_psx_generated_insns += %u;\n", k - done);
    if (transfer) {
        const uint32_t w = c.img->word(v[i1 - 2]);
        PsxDecodedInsn d{};
        interp_decode(w, &d);
        emit_transfer_tail(o, c, v[i1 - 2], w, d);
    }
}

// Instructions v[i0..i1) of a block (i0 == 0: the block's first):
// register-only ones, then one plain instruction of any kind or a closing
// branch or jump with its delay slot, see (6): the first one's fetch; the steps, in registers when every
// charge only adds to the deferred batch and every other line of the run is
// cached, else one by one out of line (the fetches between them included);
// then the bodies, and after a transfer, where it goes.
static void emit_run(std::string* o, const FnCtx& c, const std::vector<uint32_t>& v, size_t i0, size_t i1,
                     uint32_t* pending, uint32_t* run_id)
{
    const uint32_t p0 = v[i0], k = static_cast<uint32_t>(i1 - i0);
    const bool transfer = k >= 2 && transfer_fusable(c.img->word(v[i1 - 2]));
    emit_count(o, pending);
    if (i0 == 0 || (p0 & 15) == 0) put(o, "    psx_icache_fetch(ctx, 0x%08Xu);\n", p0);
    std::string lines;
    uint32_t nlines = 0;
    for (size_t i = i0 + 1; i < i1; i++) {
        if ((v[i] & 15) != 0) continue;
        char b[96];
        std::snprintf(b, sizeof b, " && g_psx_icache_tv[%u] == 0x%08Xu", (v[i] >> 2) & 1023, v[i]);
        lines += b;
        ++nlines;
    }
    const uint32_t id = (*run_id)++;
    // Two or more further lines: their tags are read only when the cache
    // changed since they were last all found (g_psx_icache_epoch counts
    // every change of the tags), see (6).
    put(o, "    {\n");
    if (nlines >= 2 && !c.hosted) {
        put(o, "    static uint64_t k_ic_%u;\n", id);
        lines = " && (g_psx_icache_epoch == k_ic_" + std::to_string(id) + " || (1" + lines + " && (k_ic_" +
                std::to_string(id) + " = g_psx_icache_epoch) != 0))";
    }
    if (transfer) put(o, "    bool taken = false;\n");
    if (c.hosted) {
        emit_run_steps(o, c, v, i0, i1, transfer);
        put(o, "    }\n");
        return;
    }
    const uint32_t lead = store_width(c.img->word(p0));   // a store opening the run, see (6)
    put(o, "    if (psx_gen_run_fusable(%u)", k);
    *o += lines;
    if (lead != 0) {
        const uint32_t w = c.img->word(p0);
        put(o, " && psx_gen_store_plain_at(ctx, r[%u] + 0x%08Xu, r[%u], %u, 0x%08Xu)", (w >> 21) & 31, simm(w), (w >> 16) & 31,
            lead, p0);
    }
    *o += ") {\n";
    // The steps folded, see psx_gen_run_fold: from step 0 with no load in
    // flight, else from step 1 after step 0 retired it.
    std::vector<uint32_t> masks;
    for (size_t i = i0; i < i1; i++) {
        PsxDecodedInsn d{};
        interp_decode(c.img->word(v[i]), &d);
        masks.push_back(d.mask & ~1u);
    }
    auto first_table = [&](size_t from) {
        std::string t = "{";
        for (uint32_t r = 0; r < 32; r++) {
            uint32_t m = 0;
            for (size_t j = from; j < masks.size() && m == 0; j++)
                if ((masks[j] >> r) & 1) m = static_cast<uint32_t>(j - from + 1);
            t += std::to_string(m) + (r == 31 ? "}" : ", ");
        }
        return t;
    };
    uint32_t further = 0;
    for (size_t j = 1; j < masks.size(); j++) further |= masks[j];
    *o += "    static const uint8_t k_first_" + std::to_string(id) + "[2][32] = {" + first_table(0) + ", " +
          first_table(1) + "};\n";
    put(o, "    if (ctx->ld_pending == 32) {\n        psx_gen_run_fold(ctx, k_first_%u[0], %u);\n", id, k);
    emit_clears(o, masks[0] & ~further, "        ");
    if (i0 > 0) emit_fold_after_load(o, c.img->word(v[i0 - 1]), masks, "        ");
    put(o, "    } else {\n        psx_gen_cyc_step(ctx, 0x%08Xu);\n        psx_gen_run_fold(ctx, k_first_%u[1], %u);\n    }\n",
        masks[0], id, k - 1);
    emit_clears(o, further, "    ");
    // The bodies in order; the last one (which may touch memory, the
    // multiply/divide unit or the GTE) is counted once it ran, or by its
    // own exit. A register-only last body calls nothing and cannot leave,
    // so the whole run is counted at once before the bodies.
    const bool last_quiet = register_only(c.img->word(v[i1 - 1]));
    put(o, "    g_psx_generated_insns += %u;\n", last_quiet ? k : k - 1);
    auto bodies = [&]() {
        for (size_t i = i0; i < i1; i++) {
            const uint32_t w = c.img->word(v[i]);
            PsxDecodedInsn d{};
            interp_decode(w, &d);
            put(o, "    // %08X: %08X\n", v[i], w);
            if (transfer && i == i1 - 2) emit_transfer_pre(o, v[i], w, d, [] {});
            else if (i == i0 && lead != 0)
                put(o, "    psx_gen_store_made(r[%u] + 0x%08Xu, r[%u], %u, 0x%08Xu);\n", (w >> 21) & 31, simm(w), (w >> 16) & 31,
                    lead, v[i]);
            else emit_plain(o, v[i], w, d, 1);
        }
        if (!last_quiet) put(o, "    g_psx_generated_insns += 1;\n");
        if (transfer) {
            const uint32_t w = c.img->word(v[i1 - 2]);
            PsxDecodedInsn d{};
            interp_decode(w, &d);
            emit_transfer_tail(o, c, v[i1 - 2], w, d);
        }
    };
    bodies();
    put(o, "    } else {\n");
    emit_run_steps(o, c, v, i0, i1, transfer);
    put(o, "    }\n");
    put(o, "    }\n");
}

//---- blocks --------------------------------------------------------------------------------------
// The block that starts at leader b: its instructions in order, the delay
// slot of a closing transfer included.
static std::vector<uint32_t> block_of(const FnCtx& c, uint32_t b)
{
    std::vector<uint32_t> v;
    for (uint32_t a = b;; a += 4) {
        if (!c.fn->insns.count(a) || (a != b && c.fn->leaders.count(a))) break;
        v.push_back(a);
        const Kind k = classify(c.img->word(a), nullptr);
        if (k == Kind::Plain) continue;
        if (k != Kind::Syscall && k != Kind::Mtc0 && k != Kind::Break) v.push_back(a + 4);
        break;
    }
    return v;
}

static void emit_block(std::string* o, const FnCtx& c, uint32_t b, uint32_t* run_id)
{
    const std::vector<uint32_t> v = block_of(c, b);
    const uint32_t n = static_cast<uint32_t>(v.size());
    put(o, "L_%08X:\n", b);
    put(o, "    if (g_psx_precise_slice && psx_slice_block_impl(ctx, 0x%08Xu, %u, 0)) goto out;\n", b, n);
    put(o, "C_%08X:\n    g_interp_current_pc = 0x%08Xu;\n", b, b);
    uint32_t pending = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t pc = v[i], w = c.img->word(pc);
        const Kind k = classify(w, nullptr);
        const uint32_t rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        // A run of register-only instructions, with the closing transfer
        // when its delay slot is register-only too, see (6).
        if (!uncached(b) && (run_last_ok(w) || transfer_fusable(w))) {
            size_t j = store_width(w) != 0 ? i + 1 : i;
            while (j < n && j - i < MAX_RUN && classify(c.img->word(v[j]), nullptr) == Kind::Plain &&
                   register_only(c.img->word(v[j])))
                j++;
            if (j + 1 < n && transfer_fusable(c.img->word(v[j])) && run_last_ok(c.img->word(v[j + 1]))) j += 2;
            else if (j < n && run_last_ok(c.img->word(v[j]))) j += 1;
            if (j - i >= 2) {
                emit_run(o, c, v, i, j, &pending, run_id);
                if (transfer_fusable(c.img->word(v[j - 2]))) return;   // the run closed the block
                if (j == n) {
                    emit_seq(o, c, v[j - 1] + 4);
                    return;
                }
                i = static_cast<uint32_t>(j - 1);
                continue;
            }
        }
        if (k == Kind::Plain) {
            emit_insn(o, pc, w, i == 0, &pending);
            if (i + 1 == n) {
                emit_count(o, &pending);
                emit_seq(o, c, pc + 4);
            }
            continue;
        }
        PsxDecodedInsn d{};
        interp_decode(w, &d);
        put(o, "    // %08X: %08X\n", pc, w);
        emit_count(o, &pending);
        if (k == Kind::Break && c.hosted) {   // the interpreter raises it, see (8)
            put(o, "    ctx->pc = 0x%08Xu;\n    goto out;\n", pc);
            return;
        }
        emit_prologue(o, pc, i == 0, d);
        if (k == Kind::Syscall || k == Kind::Mtc0) put(o, "    g_psx_generated_insns += 1;\n");
        if (k == Kind::Syscall) {
            put(o, "    ctx->pc = 0x%08Xu;\n    psx_syscall(ctx);\n    if (ctx->pc != 0) {\n", pc);
            emit_early_exit(o, 0, "        ");
            put(o, "    }\n");
            emit_seq(o, c, pc + 4);
            return;
        }
        if (k == Kind::Mtc0) {
            put(o, "    if (psx_insn_mtc0(ctx, %u, r[%u]) && psx_gen_soft_irq_after_mtc0(ctx, 0x%08Xu)) {\n", rd, rt, pc + 4);
            emit_early_exit(o, 0, "        ");
            put(o, "    }\n");
            emit_seq(o, c, pc + 4);
            return;
        }
        if (k == Kind::Break) {
            put(o, "    psx_break(ctx, 0x%05Xu, 0x%08Xu);\n", w >> 6, pc);
            return;
        }
        // A transfer whose delay slot is not register-only, see (1).
        const uint32_t s = pc + 4, sw = c.img->word(s);
        put(o, "    {\n    bool taken = false;\n    uint32_t t = 0;\n");
        const uint32_t done = pending + 1;
        emit_transfer_pre(o, pc, w, d, [&] { put(o, "        g_psx_generated_insns += %u;\n", done); });
        ++pending;   // the transfer itself
        emit_insn(o, s, sw, false, &pending);
        emit_count(o, &pending);
        emit_transfer_tail(o, c, pc, w, d);
        put(o, "    }\n");
        return;
    }
}

//---- functions -----------------------------------------------------------------------------------
static void emit_function(std::string* o, const FnCtx& c)
{
    const Function& f = *c.fn;
    if (c.direct != nullptr)
        put(o, "\nstatic void body_%08X(CPUState* ctx, uint32_t depth)\n{\n    uint32_t* const r = ctx->gpr;\n    (void)depth;\n",
            f.entry);
    else
        put(o, "\nvoid %s%08X(CPUState* ctx)\n{\n    uint32_t* const r = ctx->gpr;\n", c.prefix->c_str(), f.entry & c.name_mask);
    if (c.hosted) {
        // The entry and the resume points; any other pc: nothing runs, see (8).
        put(o, "    if (ctx->pc != 0) {\n        const uint32_t resume = ctx->pc;\n        ctx->pc = 0;\n        switch (resume) {\n");
        put(o, "        case 0x%08Xu: break;\n", f.entry);
        for (uint32_t a : f.resumes) put(o, "        case 0x%08Xu: goto L_%08X;\n", a, a);
        put(o, "        default:\n            ctx->pc = resume;\n            psx_hosted_rt->native_bad_entry(ctx, 0x%08Xu, resume);\n"
               "            return;\n        }\n    }\n",
            f.entry);
    } else if (!f.resumes.empty()) {
        put(o, "    if (ctx->pc != 0) {\n        const uint32_t resume = ctx->pc;\n        ctx->pc = 0;\n        switch (resume) {\n");
        for (uint32_t a : f.resumes) put(o, "        case 0x%08Xu: goto L_%08X;\n", a, a);
        put(o, "        default: break;\n        }\n    }\n");
    } else {
        put(o, "    ctx->pc = 0;\n");
    }
    put(o, "    g_psx_last_fn_entry = 0x%08Xu;\n    goto L_%08X;\n", f.entry, f.entry);
    uint32_t run_id = 0;
    for (uint32_t b : f.leaders) emit_block(o, c, b, &run_id);
    if (c.hosted) put(o, "out:\n    psx_hosted_flush_cycles();\n}\n");
    else put(o, "out:\n    return;\n}\n");
    if (c.direct != nullptr)
        put(o, "void %s%08X(CPUState* ctx) { body_%08X(ctx, 0u); }\n", c.prefix->c_str(), f.entry & c.name_mask, f.entry);
}

std::string emit_shard_functions(const Image& img, const Program& p, const std::vector<std::set<uint32_t>>& direct)
{
    if (direct.size() != p.functions.size()) throw std::logic_error("a direct-call set per function expected");
    std::string o = "\n";
    for (const Function& f : p.functions) put(&o, "static void body_%08X(CPUState* ctx, uint32_t depth);\n", f.entry);
    const std::string prefix = "func_";
    for (size_t i = 0; i < p.functions.size(); i++) {
        const FnCtx c{&img, &p, &p.functions[i], &prefix, 0xFFFFFFFFu, true, &direct[i]};
        emit_function(&o, c);
    }
    return o;
}

std::string emit_functions(const Image& img, const Program& p, size_t first, size_t count, const std::string&,
                           const std::string& prefix, uint32_t name_mask, bool hosted)
{
    std::string o;
    if (hosted)
        o += "// Guest functions translated ahead of time by psx-recomp in the hosted\n"
             "// instruction form (psx_hosted.h). Do not edit: the tool writes this file\n"
             "// again from the guest code.\n"
             "#include \"psx_hosted.h\"\n\n";
    else
        o += "// Guest functions translated ahead of time by psx-recomp. Do not edit:\n"
             "// the build writes this file again from the executable.\n"
             "#include \"psx_generated.h\"\n#include \"psx_icache.h\"\n#include \"psx_insn.h\"\n"
             "#include \"psx_interp.h\"\n#include \"psx_lockstep.h\"\n#include \"psx_timing.h\"\n\n";
    o += "#pragma GCC diagnostic ignored \"-Wunused-label\"\n"
         "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n"
         "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n"
         "#pragma GCC diagnostic ignored \"-Wtautological-compare\"\n";
    for (size_t i = first; i < first + count && i < p.functions.size(); i++) {
        const FnCtx c{&img, &p, &p.functions[i], &prefix, name_mask, hosted};
        emit_function(&o, c);
    }
    return o;
}

}  // namespace Recomp
