// The decoded blocks and the wait loops held against the instruction core:
// each program runs once with blocks (and wait loops taken ahead) and once
// one instruction at a time, and both runs must leave the same registers,
// load scoreboard, held load, clock, instruction count and memory. The wait
// loops must also have been taken ahead, so the comparison is not empty.
#include <cstring>
#include <functional>
#include <vector>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "interp_support.h"
#include "psx_icache.h"

using namespace interp_test;

namespace {

CPUState g_ctx;

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13;
constexpr uint32_t CODE = 0x80100000;     // above the overlay floor: dirty by rule
constexpr uint32_t KCODE = 0x80004000;    // kernel RAM: loads there are held for one instruction
constexpr uint32_t DATA = 0x80180000;
constexpr uint32_t CLEAN = 0x80008000;    // clean low RAM: the run hands back there

constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(15, 0, rt, imm); }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(13, rs, rt, imm); }
constexpr uint32_t SLTIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(11, rs, rt, imm); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t JUMP(uint32_t target) { return J(2, target); }

struct Program {
    const char* name;
    uint32_t entry;
    std::vector<uint32_t> words;
    bool through_store_path;   // written with guest stores (kernel RAM must be dirty to run)
    bool waits;                // a wait loop: some iterations must be taken ahead
};

struct State {
    uint32_t gpr[32], hi, lo, pc;
    uint8_t ld[36];
    int32_t stall;
    PsxLdDelayRecord held;
    uint64_t cycles, insns;
    std::vector<uint8_t> data;
};

State run(const Program& p, bool blocks)
{
    interp_machine_reset(&g_ctx);
    interp_blocks_flush();
    psx_icache_reset();   // both runs start with a cold cache
    g_interp_blocks_on = blocks;
    g_interp_wait_ahead_on = blocks;
    for (size_t i = 0; i < p.words.size(); i++) {
        const uint32_t a = p.entry + 4 * static_cast<uint32_t>(i);
        if (p.through_store_path) psx_write_word(a, p.words[i]);
        else core_poke(a & 0x1FFFFFFF, p.words[i]);
    }
    for (uint32_t i = 0; i < 64; i++) core_poke((DATA & 0x1FFFFFFF) + 4 * i, i * 0x01010101u);
    g_ctx.gpr[T3] = DATA;
    const uint64_t insns0 = g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&g_ctx, p.entry, 0), 1) << p.name;
    State s{};
    std::memcpy(s.gpr, g_ctx.gpr, sizeof s.gpr);
    s.hi = g_ctx.hi;
    s.lo = g_ctx.lo;
    s.pc = g_ctx.pc;
    std::memcpy(s.ld, g_ctx.ld_slots, sizeof s.ld);
    s.stall = g_ctx.ld_pending_stall;
    dirty_ram_ld_delay_save(&s.held);
    s.cycles = psx_get_cycle_count();
    s.insns = g_dirty_ram_insns_run - insns0;
    for (uint32_t i = 0; i < 256; i++) s.data.push_back(static_cast<uint8_t>(psx_read_byte_raw(DATA + i)));
    g_interp_blocks_on = 1;
    g_interp_wait_ahead_on = 1;
    return s;
}

class InterpBlocks : public ::testing::Test {};

TEST_F(InterpBlocks, EveryProgramEndsAsInTheInstructionCore)
{
    const std::vector<Program> programs = {
        {"alu loop",
         CODE,
         {ADDIU(T0, T0, 1), ADDU(T1, T1, T0), SLTIU(T2, T0, 300), BNE(T2, 0, -4), ADDIU(T4, T4, 2), JUMP(CLEAN), NOP},
         false, false},
        {"loads and stores with load credit",
         CODE,
         {LW(T4, T3, 0), ADDIU(T4, T4, 3), SW(T4, T3, 4), LW(T5, T3, 4), ADDU(T1, T1, T5), ADDIU(T3, T3, 4),
          ADDIU(T0, T0, 1), SLTIU(T2, T0, 40), BNE(T2, 0, -9), NOP, JUMP(CLEAN), NOP},
         false, false},
        {"kernel code: the held load and the slot that sees the old value",
         KCODE,
         {LW(T4, T3, 0), ADDU(T1, T4, 0), ADDU(T5, T4, 0), LW(T4, T3, 8), BEQ(0, 0, 1), ADDU(T2, T4, 0),
          ADDIU(T3, T3, 4), ADDIU(T0, T0, 1), SLTIU(T1, T0, 30), BNE(T1, 0, -10), NOP, JUMP(CLEAN), NOP},
         true, false},
        {"a store that rewrites an instruction of its own block",
         CODE,
         {LUI(T1, 0x2508), ORI(T1, T1, 0x0064), LUI(T3, 0x8010), SW(T1, T3, 0x14), NOP, ADDIU(T0, T0, 1),
          ADDIU(T0, T0, 1), JUMP(CLEAN), NOP},
         false, false},
        {"straight code across a page boundary",
         CODE + 0xFF0,
         {ADDIU(T0, T0, 5), ADDIU(T1, T1, 6), LW(T4, T3, 0), ADDU(T2, T4, T0), ADDIU(T5, T5, 7), ADDU(T1, T1, T2),
          JUMP(CLEAN), NOP},
         false, false},
        {"a self-loop", CODE, {BEQ(0, 0, -1), NOP}, false, true},
        {"a poll loop on RAM", CODE, {LW(T4, T3, 0x100), NOP, BEQ(T4, 0, -3), NOP, JUMP(CLEAN), NOP}, false, true},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const uint64_t skips0 = g_dirty_ram_wait_loop_skips;
        const State a = run(p, true);
        const uint64_t skips = g_dirty_ram_wait_loop_skips - skips0;
        const State b = run(p, false);
        EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0);
        EXPECT_EQ(a.hi, b.hi);
        EXPECT_EQ(a.lo, b.lo);
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(std::memcmp(a.ld, b.ld, sizeof a.ld), 0);
        EXPECT_EQ(a.stall, b.stall);
        EXPECT_EQ(std::memcmp(&a.held, &b.held, sizeof a.held), 0);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.insns, b.insns);
        EXPECT_EQ(a.data, b.data);
        if (p.waits) EXPECT_GT(skips, 0u);
        else EXPECT_EQ(a.pc, CLEAN);
    }
}

}  // namespace
