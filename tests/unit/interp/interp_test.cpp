// The interpreter's instruction core as a table of short programs: division
// edge results, links, COP0 writes, address errors with their EPC and
// vectors, refusals with their reasons, and the load delay of ROM and kernel
// code against immediate loads elsewhere.
#include <functional>
#include <vector>

#include "interp_support.h"
#include "psx_timing.h"

using namespace interp_test;

namespace {

// The tests of this suite share this one CPU state, so each starts from the reset in SetUp;
// nothing a previous test left in it may be relied on.
CPUState g_ctx;

// One row of the table: setup prepares registers and data after the machine reset, run() executes
// steps instructions from pc, and check receives the final state with the last result of
// exec_one_fetched.
struct Case {
    const char* name;
    uint32_t pc;                        // RAM addresses get the words poked; ROM words are passed directly
    std::vector<uint32_t> words;
    uint32_t steps;                     // instructions executed (a branch counts its delay slot)
    std::function<void(CPUState&)> setup;
    std::function<void(const CPUState&, int last_result)> check;
};

// DATA is 1 MiB into RAM and the RAM programs start 0x100 bytes above it, so the data words at
// DATA to DATA + 8 never overlap the code.
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, T9 = 25, K0 = 26;
constexpr uint32_t DATA = 0x80100000;

class Interp : public ::testing::Test {
protected:
    void SetUp() override { interp_machine_reset(&g_ctx); }
};

// Steps the core one instruction at a time and returns its last result. A nonzero result ends the
// run early, because execution then continues from c.pc, or was refused, and next no longer says
// where to go.
int run(CPUState& c, const Case& k)
{
    // Tells RAM from ROM by address bits 23 to 28: 0x80100100 gives 0, while 0xBFC00100 gives
    // 0x1F800000, so its words are never poked.
    const bool ram = (k.pc & 0x1F800000) == 0;
    if (ram)
        for (size_t i = 0; i < k.words.size(); i++) core_poke((k.pc & 0x1FFFFFFF) + 4 * i, k.words[i]);
    uint32_t pc = k.pc;
    int res = 0;
    for (uint32_t i = 0; i < k.steps; i++) {
        const uint32_t idx = (pc - k.pc) / 4;
        // ROM words come from the table by index: with k.pc 0xBFC00100, pc 0xBFC00108 reads
        // words[2]. An index past the end yields 0, a NOP.
        const uint32_t w = ram ? fetch_word(pc) : (idx < k.words.size() ? k.words[idx] : 0);
        uint32_t next = 0;
        res = exec_one_fetched(&c, pc, w, &next);
        if (res != 0) break;
        pc = next;
    }
    return res;
}

TEST_F(Interp, SingleInstructionPrograms)
{
    // Two values that differ in every byte, so a register shows whether an instruction saw it
    // before or after the load.
    const uint32_t old_word = 0x55555555, loaded = 0x11223344;
    // Division never traps: 0x80000000 / -1 keeps the dividend in LO with remainder 0, and a zero
    // divisor leaves the dividend in HI with LO set to -1, or to 1 when a signed dividend is
    // negative. In the Cause row, writing 0x700 leaves 0x300, since bit 10 is not writable.
    const std::vector<Case> cases = {
        {"DIV 0x80000000 / -1", 0x80100100, {R(26, T0, T1, 0)}, 1,
         [](CPUState& c) { c.gpr[T0] = 0x80000000; c.gpr[T1] = 0xFFFFFFFF; },
         [](const CPUState& c, int) { EXPECT_EQ(c.lo, 0x80000000u); EXPECT_EQ(c.hi, 0u); }},
        {"DIV 5 / 0", 0x80100100, {R(26, T0, T1, 0)}, 1, [](CPUState& c) { c.gpr[T0] = 5; c.gpr[T1] = 0; },
         [](const CPUState& c, int) { EXPECT_EQ(c.lo, 0xFFFFFFFFu); EXPECT_EQ(c.hi, 5u); }},
        {"DIV -5 / 0", 0x80100100, {R(26, T0, T1, 0)}, 1,
         [](CPUState& c) { c.gpr[T0] = static_cast<uint32_t>(-5); c.gpr[T1] = 0; },
         [](const CPUState& c, int) { EXPECT_EQ(c.lo, 1u); EXPECT_EQ(c.hi, static_cast<uint32_t>(-5)); }},
        {"DIVU 5 / 0", 0x80100100, {R(27, T0, T1, 0)}, 1, [](CPUState& c) { c.gpr[T0] = 5; c.gpr[T1] = 0; },
         [](const CPUState& c, int) { EXPECT_EQ(c.lo, 0xFFFFFFFFu); EXPECT_EQ(c.hi, 5u); }},
        {"ADD overflow wraps without a trap", 0x80100100, {R(32, T0, T1, T2)}, 1,
         [](CPUState& c) { c.gpr[T0] = 0x7FFFFFFF; c.gpr[T1] = 1; },
         [](const CPUState& c, int r) { EXPECT_EQ(r, 0); EXPECT_EQ(c.gpr[T2], 0x80000000u); }},
        {"MTC0 Cause writes only bits 8 and 9", 0x80100100, {MTC0(T0, 13)}, 1,
         [](CPUState& c) { c.gpr[T0] = 0x700; },
         [](const CPUState& c, int) { EXPECT_EQ(c.cop0[PSX_COP0_CAUSE], 0x300u); }},
        {"BLTZAL not taken still links", 0x80100100, {I(1, T0, 16, 4), NOP}, 1,
         [](CPUState& c) { c.gpr[T0] = 1; },
         [](const CPUState& c, int r) {
             // T0 is 1, so the branch falls through. The link is written regardless, and both it
             // and the continuation are the address past the delay slot, 0x80100100 + 8.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(c.gpr[PSX_REG_RA], 0x80100108u);
             EXPECT_EQ(c.pc, 0x80100108u);
         }},
        {"LH from an odd address: AdEL at the LH", 0x80100100, {I(33, T0, T1, 0)}, 1,
         [](CPUState& c) { c.gpr[T0] = DATA + 1; c.cop0[PSX_COP0_SR] = 0x1; },
         [](const CPUState& c, int r) {
             // Taking the exception moves the interrupt enable and mode bits of SR up by two
             // places, so 0x1 becomes 0x4 and interrupts are off in the handler. Register 8 is
             // BadVaddr, and bits 2 to 6 of Cause hold the exception code, 4 for a load.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(c.pc, 0x80000080u);
             EXPECT_EQ(c.cop0[PSX_COP0_EPC], 0x80100100u);
             EXPECT_EQ(c.cop0[8], DATA + 1);
             EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
             EXPECT_EQ(c.cop0[PSX_COP0_SR], 0x4u);
         }},
        {"LH from an odd address with BEV set", 0x80100100, {I(33, T0, T1, 0)}, 1,
         [](CPUState& c) { c.gpr[T0] = DATA + 1; c.cop0[PSX_COP0_SR] = 0x400000; },
         [](const CPUState& c, int) { EXPECT_EQ(c.pc, 0xBFC00180u); }},
        {"SW to a misaligned address: AdES", 0x80100100, {I(43, T0, T1, 2)}, 1,
         [](CPUState& c) { c.gpr[T0] = DATA; },
         [](const CPUState& c, int) {
             // A store reports code 5 instead of 4. BadVaddr is the effective address, base plus
             // offset, not the base register.
             EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 31, 5u);
             EXPECT_EQ(c.cop0[8], DATA + 2);
         }},
        {"JR to a misaligned target: AdEL with the target", 0x80100100, {JR(T0), NOP}, 1,
         [](CPUState& c) { c.gpr[T0] = 0x80100202; },
         [](const CPUState& c, int) {
             // The bad address is the jump target, while EPC is expected to name the JR itself.
             EXPECT_EQ(c.cop0[8], 0x80100202u);
             EXPECT_EQ(c.cop0[PSX_COP0_EPC], 0x80100100u);
             EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
         }},
        {"JR in a delay slot is refused", 0x80100100, {J(2, 0x80100200), JR(T0)}, 1, [](CPUState&) {},
         [](const CPUState&, int r) {
             // The one step covers the J and its slot, and the refusal names the slot's address,
             // 0x80100104, not that of the J.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(g_unsupported_seen, 1u);
             EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
             EXPECT_EQ(g_unsupported_pc, 0x80100104u);
         }},
        {"an unassigned SPECIAL function does nothing", 0x80100100, {R(1, T0, T1, T2)}, 1,
         [](CPUState& c) { c.gpr[T2] = 7; },
         [](const CPUState& c, int r) { EXPECT_EQ(r, 0); EXPECT_EQ(c.gpr[T2], 7u); EXPECT_EQ(g_unsupported_seen, 0u); }},
        {"COP1 is refused", 0x80100100, {17u << 26}, 1, [](CPUState&) {},
         [](const CPUState&, int r) { EXPECT_EQ(r, 1); EXPECT_STREQ(g_unsupported_reason, "primary opcode"); }},
        {"REGIMM rt 2 is refused", 0x80100100, {I(1, T0, 2, 4)}, 1, [](CPUState&) {},
         [](const CPUState&, int) { EXPECT_STREQ(g_unsupported_reason, "REGIMM rt"); }},
        {"a TLB operation is refused", 0x80100100, {0x42000001}, 1, [](CPUState&) {},
         [](const CPUState&, int) { EXPECT_STREQ(g_unsupported_reason, "COP0 op"); }},
        {"a COP2 branch form is refused", 0x80100100, {(18u << 26) | (8u << 21)}, 1, [](CPUState&) {},
         [](const CPUState&, int) { EXPECT_STREQ(g_unsupported_reason, "COP2 op"); }},
        {"ROM: the instruction after LW sees the old register", 0xBFC00100,
         {LW(T0, T1, 0), ADDU(T2, T0, 0), ADDU(T3, T0, 0)}, 3,
         [=](CPUState& c) { c.gpr[T0] = old_word; c.gpr[T1] = DATA; core_poke(DATA, loaded); },
         [=](const CPUState& c, int) { EXPECT_EQ(c.gpr[T2], old_word); EXPECT_EQ(c.gpr[T3], loaded); }},
        {"RAM above 64 KiB: LW takes effect at once", 0x80100100, {LW(T0, T1, 0), ADDU(T2, T0, 0)}, 2,
         [=](CPUState& c) { c.gpr[T0] = old_word; c.gpr[T1] = DATA; core_poke(DATA, loaded); },
         [=](const CPUState& c, int) { EXPECT_EQ(c.gpr[T2], loaded); }},
        {"ROM: LWL right after LW of the same register merges with the loaded word", 0xBFC00100,
         {LW(T0, T1, 0), I(34, T1, T0, 9), NOP, NOP}, 4,
         [=](CPUState& c) {
             // LWL at DATA + 9 reads the aligned word at DATA + 8 with byte offset 1. It must
             // merge with the value still in flight from the LW: the low half 0x3344 is kept under
             // 0xCCDD, where the stale register would have left 0x5555.
             c.gpr[T0] = old_word;
             c.gpr[T1] = DATA;
             core_poke(DATA, loaded);
             core_poke(DATA + 8, 0xAABBCCDD);
         },
         [=](const CPUState& c, int) { EXPECT_EQ(c.gpr[T0], psx_lwl_merge(1, 0xAABBCCDD, loaded)); }},
        {"kernel: two loads in a row commit the first when the second is held", 0x80001000,
         {LW(T0, T1, 0), LW(T2, T1, 4), ADDU(T3, T0, 0), NOP}, 4,
         [=](CPUState& c) {
             // The code lies below 64 KiB, so loads are delayed. The second LW fills the first
             // one's delay slot; holding its value must not drop the first, which the ADDU then
             // reads.
             c.gpr[T0] = old_word;
             c.gpr[T1] = DATA;
             core_poke(DATA, loaded);
             core_poke(DATA + 4, 0x99);
         },
         [=](const CPUState& c, int) { EXPECT_EQ(c.gpr[T3], loaded); EXPECT_EQ(c.gpr[T2], 0x99u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // SetUp runs once for the whole table, so each row needs its own reset, done before setup
        // so that it does not wipe the prepared values.
        interp_machine_reset(&g_ctx);
        k.setup(g_ctx);
        const int r = run(g_ctx, k);
        // Writes back a load that is still held when the steps run out, so check sees settled
        // registers.
        dirty_ram_ld_delay_commit(&g_ctx);
        k.check(g_ctx, r);
    }
}

TEST_F(Interp, RefusalChangesNoRegisterAndCountsAnAbort)
{
    // Gives each register a distinct value, 0x1001 to 0x101F, so that a stray write or copy shows
    // up; register 0 stays 0.
    for (uint32_t i = 0; i < 32; i++) g_ctx.gpr[i] = i ? 0x1000 + i : 0;
    const CPUState before = g_ctx;
    const uint64_t aborts = g_dirty_ram_aborts;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&g_ctx, 0x80100100, 19u << 26, &next), 1);   // COP3
    EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    EXPECT_EQ(std::memcmp(g_ctx.gpr, before.gpr, sizeof before.gpr), 0);
}

TEST_F(Interp, DecodablePlausibility)
{
    EXPECT_TRUE(dirty_ram_word_looks_decodable(ADDU(1, 2, 3)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(LW(1, 2, 0)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(I(1, 0, 17, 0)));    // BGEZAL
    EXPECT_FALSE(dirty_ram_word_looks_decodable(I(1, 0, 5, 0)));    // REGIMM rt 5
    // Stricter than execution: the core runs this word as a no-op, yet it does not count as
    // plausible code.
    EXPECT_FALSE(dirty_ram_word_looks_decodable(R(1, 0, 0, 0)));    // SPECIAL function 1
    EXPECT_FALSE(dirty_ram_word_looks_decodable(17u << 26));        // COP1
    EXPECT_TRUE(dirty_ram_word_looks_decodable(18u << 26));         // COP2
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0xFFFFFFFF));
}

// MTC0 to SR that enables a pending software interrupt takes it before the
// next instruction: the kernel's handler (through the RAM vector) runs and
// execution resumes after the MTC0.
TEST_F(Interp, MtcSrDeliversAPendingSoftwareInterrupt)
{
    // Replaces the vector word set by the reset with a jump to 0x80001234, where the handler is
    // poked next.
    poke_words(0x80, {I(15, 0, K0, 0x8000), ADDIU(K0, K0, 0x1234), JR(K0), NOP});
    // Clearing the request comes first: the RFE turns interrupts back on, and a bit still pending
    // would be taken again. The NOP after the MFC0 lets k0 receive EPC before the JR reads it.
    poke_words(0x1234, {MTC0(0, 13),                                  // clear the software bit
                        I(13, 0, T9, 0xCAFE), I(43, 0, T9, 0x2000),   // mark: sw t9, 0x2000($zero)
                        (16u << 26) | (0u << 21) | (K0 << 16) | (14u << 11),   // mfc0 k0, EPC
                        NOP, JR(K0), 0x42000010});                    // jr k0; rfe
    // Bit 8 of Cause is the pending request. The SR value 0x101 supplies both conditions for
    // taking it: mask bit 8 and the global enable in bit 0.
    g_ctx.cop0[PSX_COP0_CAUSE] = 0x100;
    g_ctx.gpr[T0] = 0x101;
    const uint32_t pc = 0x80100100;
    poke_words(pc & 0x1FFFFFFF, {MTC0(T0, 12), NOP});
    uint32_t next;
    const int r = exec_one_fetched(&g_ctx, pc, fetch_word(pc), &next);
    EXPECT_EQ(core_peek(0x2000), 0xCAFEu);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x300, 0u);
    // Both ways of reporting the continuation are accepted: next when the result is 0, the
    // context's pc otherwise. Either must be 0x80100104, so the MTC0 is not run twice.
    if (r == 0) EXPECT_EQ(next, pc + 4);
    else EXPECT_EQ(g_ctx.pc, pc + 4);
}

}  // namespace
