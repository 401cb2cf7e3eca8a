// Traps: the critical-section syscalls, ChangeThread's fallback, the general
// syscall exception, the fatal traps with their reports in "psx_crash.txt",
// the jump stubs of an unknown dispatch, the fail-fast switch and the bail
// ledger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "psx_insn.h"
#include "sched_common.h"

namespace {

// Drives the trap entry points directly: a test sets guest registers, COP0 values or RAM words,
// calls the trap, and then checks the resulting pc, status register and counters. Traps that
// return are tested in the test process itself. Fatal ones end the process, so they run in a
// child, and the parent judges them by exit code, stderr and the report file left in a temporary
// directory. The fixture resets the shared guest state before a test, because the tests write to
// the same global CPU context and RAM.
class Traps : public ::testing::Test {
protected:
    void SetUp() override { sched_reset(); }
};

TEST_F(Traps, CriticalSectionSyscalls)
{
    uint32_t& sr = g_ctx.cop0[PSX_COP0_SR];
    sr = 0x401;
    g_ctx.gpr[PSX_REG_A0] = 1;
    g_ctx.pc = 0x1234;
    EXPECT_EQ(psx_syscall(&g_ctx), 0);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 1u);
    // Entering clears the interrupt-enable bit, bit 0, and leaves bit 10 alone: 0x401 becomes
    // 0x400. $v0 tells the guest whether interrupts were enabled before, so the repeated call
    // below gets 0.
    EXPECT_EQ(sr, 0x400u);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
    EXPECT_EQ(psx_syscall(&g_ctx), 0);   // already inside: $v0 = 0
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 0u);

    g_ctx.gpr[PSX_REG_A0] = 2;
    // Cleared so that the check below proves the second syscall sets the reason itself, not that
    // the first one left it at 3.
    g_pc0_reason = 0;
    EXPECT_EQ(psx_syscall(&g_ctx), 0);
    EXPECT_EQ(sr, 0x401u);
    EXPECT_EQ(g_pc0_reason, 3u);
}

TEST_F(Traps, ChangeThreadFallsBackToTheCurrentThread)
{
    uint32_t& sr = g_ctx.cop0[PSX_COP0_SR];
    // No current TCB: returns from the exception as RFE would.
    sr = 0x40C;
    g_ctx.cop0[PSX_COP0_EPC] = 0x80012000;
    g_ctx.gpr[PSX_REG_A0] = 3;
    EXPECT_EQ(psx_syscall(&g_ctx), 1);
    EXPECT_EQ(g_ctx.pc, 0x80012000u);
    // RFE pops the mode stack: bits 2 to 5 move down to bits 0 to 3, so the low part 0x0C becomes
    // 0x03 while bit 10 stays.
    EXPECT_EQ(sr, 0x403u);

    // With one: its registers and return pc.
    const uint32_t t = sched_tcb(0);
    sched_set_tcb(t, 0x4000, 0x80013000);
    // The saved registers start at byte 8 of the thread control block, four bytes apiece, and the
    // saved status register sits at byte 148. Its value 0x404 goes through the same pop and gives
    // 0x401, whatever the live register held.
    core_poke(t + 8 + 4 * PSX_REG_S0, 0x5050);
    core_poke(t + 148, 0x404);
    g_ctx.gpr[PSX_REG_A0] = 3;
    EXPECT_EQ(psx_syscall(&g_ctx), 1);
    EXPECT_EQ(g_ctx.pc, 0x80013000u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_S0], 0x5050u);
    EXPECT_EQ(sr, 0x401u);
}

TEST_F(Traps, GeneralSyscallLeavesForTheExceptionVector)
{
    uint32_t& sr = g_ctx.cop0[PSX_COP0_SR];
    core_poke(0x80, 0x3C1A8000);   // a handler is installed
    struct Row {
        // Taking an exception pushes the mode stack two bits up, so the low bits 0x01 become 0x04.
        // Bit 22 (BEV) is unaffected by the push and selects the vector.
        uint32_t sr_before, sr_after, vector_key;
    } rows[] = {
        {0x401, 0x404, 0x80},
        {0x400401, 0x400404, 0x180},   // BEV: the ROM vector
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.vector_key);
        g_norder = 0;
        sr = r.sr_before;
        // The exception code field, bits 2 to 6, starts with all its bits set, so a code merely
        // ORed in would show. Code 8 shifted by 2 is 0x20, and with the kept bit 10 that makes
        // 0x420.
        g_ctx.cop0[PSX_COP0_CAUSE] = 0x47C;
        g_ctx.gpr[PSX_REG_A0] = 8;
        g_ctx.pc = 0x80012340;
        EXPECT_EQ(psx_syscall(&g_ctx), 1);
        EXPECT_EQ(g_ctx.cop0[PSX_COP0_EPC], 0x80012340u);
        EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE], 0x420u);   // exception code 8, other bits kept
        EXPECT_EQ(sr, r.sr_after);
        // The mask drops the segment bits, so the comparison is on physical addresses: 0x80 in
        // RAM, or 0x1FC00180 in ROM.
        EXPECT_EQ(g_ctx.pc & 0x1FFFFFFF, r.vector_key | (r.vector_key == 0x180 ? 0x1FC00000u : 0u));
        EXPECT_EQ(g_norder, 0);   // the caller leaves for the vector: no nested dispatch level
    }
}

TEST_F(Traps, RecognisedJumpStubsContinueWithoutAReport)
{
    struct Row {
        const char* what;
        // Shorter stubs are padded with zero words, which are NOPs. Writing all seven words per
        // row also wipes what a longer earlier row left behind.
        uint32_t w[7];
        uint32_t pc;
    } rows[] = {
        {"J", {0x08004D0D}, 0x80013434},
        {"ADDIU/JR with a delay-slot ADDIU", {0x24085678, 0x01000008, 0x24090042}, 0x00005678},
        {"LUI/ADDIU/JR", {0x3C198002, 0x2739FFF0, 0x03200008}, 0x8001FFF0},
        {"LUI/ORI/JR", {0x3C198002, 0x3739FFF0, 0x03200008}, 0x8002FFF0},
        {"JR rs", {0x00800008}, 0x80015550},
        {"jump table", {0x3C088003, 0x25080100, 0x00044880, 0x01094020, 0x8D080004, 0x01000008}, 0x80016000},
        {"jump table after a NOP", {0x3C088003, 0x25080100, 0x00044880, 0x01094021, 0x8D080004, 0, 0x01000008},
         0x80016000},
    };
    // The stub builds 0x80030100 from LUI and ADDIU, adds the index 2 times 4, and loads at offset
    // 4, which is 0x8003010C.
    core_poke(0x30100 + 4 + 4 * 2, 0x80016000);   // table word for $a0 = 2, offset 4
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int i = 0; i < 7; i++) core_poke(0x20000 + 4 * i, r.w[i]);
        g_ctx.gpr[PSX_REG_A0] = 2;
        // Register 4 is $a0. The plain JR stub jumps through it and needs the target itself there,
        // while the jump-table stubs use it as their index.
        g_ctx.gpr[4] = r.pc == 0x80015550 ? 0x80015550 : 2;
        g_ctx.pc = 0xDEAD;
        psx_unknown_dispatch(&g_ctx, 0x80020000, 0x20000);
        EXPECT_EQ(g_ctx.pc, r.pc);
    }
    // The jump-table stubs name this register as the destination of their shift, which would give
    // 8. Finding 0x42 after them means they yield a target without writing it.
    EXPECT_EQ(g_ctx.gpr[9], 0x42u);   // the delay-slot ADDIU ran

    // The same through the dispatch loop: a jump to J 0x80010000 continues there.
    core_poke(0x20000, 0x08004000);
    g_norder = 0;
    // The J word holds 0x4000, which times 4 gives 0x10000, the key recorded for the function that
    // runs.
    psx_dispatch(&g_ctx, 0x80020000);
    ASSERT_EQ(g_norder, 1);
    EXPECT_EQ(g_order[0], 0x10000u);
}

TEST_F(Traps, UnknownDispatchSpecialTargets)
{
    g_ctx.pc = 5;
    psx_unknown_dispatch(&g_ctx, 0, 0);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);

    g_ctx.pc = 5;
    psx_unknown_dispatch(&g_ctx, 0x80001234, 0xE10);
    EXPECT_EQ(g_ctx.pc, 0u);

    // The exception sentinel outside an exception.
    const uint64_t traps = g_sentinel_reach_traps, fires = g_async_rfe_fire_count;
    // With a resume pc set, reaching the sentinel continues there. With zero, as further down, the
    // chain ends with pc 0. Both arrivals count as traps, hence the difference of 2 at the end.
    g_async_rfe_resume_pc = 0x80017000;
    psx_unknown_dispatch(&g_ctx, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(g_ctx.pc, 0x80017000u);
    EXPECT_EQ(g_sentinel_reach_async, 0x80017000u);
    EXPECT_EQ(g_async_rfe_fire_count - fires, 1u);
    g_async_rfe_resume_pc = 0;
    g_ctx.pc = 5;
    psx_unknown_dispatch(&g_ctx, PSX_EXCEPTION_SENTINEL, 0xE10);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_traps - traps, 2u);
}

TEST_F(Traps, BailLedgerCountsEqualKeysInOneSlot)
{
    uint32_t ra = 0, pc = 0, unique0 = 0, unique1 = 0;
    uint64_t count = 0;
    // Outputs the caller does not want may be null. The number of unique keys is taken first so
    // that the test measures what it adds, not what the ledger already held.
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique0);
    psx_bail_record(0x80031000, 0x801FFE00, 0x80032000, 0x801FFD00);
    // Differs from the previous record only in the second and fourth arguments, yet counts as the
    // same key: the first and third arguments decide. Three records therefore add two keys, the
    // top one with count 2.
    psx_bail_record(0x80031000, 0x801FFE10, 0x80032000, 0x801FFD10);
    psx_bail_record(0x80033000, 0x801FFE00, 0x80034000, 0x801FFD00);
    psx_bail_ledger_top(&ra, &pc, nullptr, nullptr, &count, &unique1);
    EXPECT_EQ(unique1 - unique0, 2u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ra, 0x80031000u);
    EXPECT_EQ(pc, 0x80032000u);
    EXPECT_NE(g_bail_first_wild_pc, 0u);   // the first bail of the process is latched
}

//---- fatal traps ---------------------------------------------------------------------------------
using TrapsDeathTest = Traps;

struct FatalCase {
    const char* what;
    // Called inside the child process and expected not to return; if it does, the child exits with
    // 0 and the case fails.
    void (*raise)();
    const char* report;   // first line of psx_crash.txt
};

void raise_syscall() { g_ctx.gpr[PSX_REG_A0] = 5; g_ctx.pc = 0x80012340; psx_syscall(&g_ctx); }
void raise_break() { psx_break(&g_ctx, 7, 0x80012344); }
void raise_overflow() { g_ctx.pc = 0xBFC01230; psx_arith_overflow(&g_ctx); }
void raise_unaligned()
{
    g_ctx.gpr[PSX_REG_RA] = 0x80010010;
    // Gives the report's callback table dump a recognisable first word, which the end of the
    // report test looks for.
    psx_write_word(0x800DFEE0, 0x11);
    psx_unaligned_access(&g_ctx, 0x80000001, 0x80012348);
}
void raise_address_error() { psx_insn_address_error(&g_ctx, PSX_EXC_ADES, 0x80030002, 0x80012350); }
void raise_unknown()
{
    // Not one of the recognised jump stubs, so the dispatch has nowhere to continue.
    core_poke(0x20000, 0xFFFFFFFF);
    g_ctx.gpr[PSX_REG_RA] = 0x80010020;
    psx_dispatch(&g_ctx, 0x80020000);
}

TEST_F(TrapsDeathTest, FatalTrapsWriteTheirReportAndExitWithOne)
{
    const FatalCase cases[] = {
        {"syscall without handler", raise_syscall, "SYSCALL 5 with no handler @ PC=0x80012340"},
        {"break", raise_break, "BREAK @ PC=0x80012344, code=0x00007"},
        {"overflow", raise_overflow, "OVERFLOW @ PC=0xBFC01230"},
        {"misaligned access",
         raise_unaligned,
         "ADEL: addr=0x80000001 PC=0x80012348 ra=0x80010010 v0=0x00000000 a0=0x00000000 t9=0x00000000 (hit #1)"},
        // The run report is written first, so the message points at it.
        {"unknown dispatch", raise_unknown,
         "FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000 ra=0x80010020 a0=0x00000000 a1=0x00000000"
         " \xE2\x80\x94 see psx_last_run_report.json"},
        {"address error without a handler", raise_address_error,
         "ADDRESS ERROR (AdES) @ PC=0x80012350, address 0x80030002, with no exception handler at 0x80000080"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoreTempDir dir;
        // The child changes directory so that its report lands in this case's own folder; 99 marks
        // a failure to get there. Its changes to guest state die with it, which is why $a0 is 0 in
        // later reports although the syscall case sets it to 5.
        EXPECT_EXIT(
            {
                if (chdir(dir.path.c_str()) != 0) std::exit(99);
                c.raise();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "FATAL");
        const std::string report = dir.read("psx_crash.txt");
        EXPECT_EQ(report.substr(0, report.find('\n')), c.report);
    }
    CoreTempDir dir;
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) std::exit(99);
            raise_unaligned();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(dir.read("psx_crash.txt").find("  Callback table at 0x800DFEE0: [0]=0x00000011 [1]=0x00000000"),
              std::string::npos);
}

TEST_F(TrapsDeathTest, MisalignedDispatchTargetReportsTheRamScan)
{
    CoreTempDir dir;
    // Written before the child starts, so the child inherits it. The scan also looks for the
    // target with its low two bits cleared, 0x80020000, and that must occur nowhere in RAM.
    core_poke(0x4000, 0x80020002);   // a RAM word holding the target
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) std::exit(99);
            psx_unknown_dispatch(&g_ctx, 0x80020002, 0x20002);
        },
        ::testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80020002");
    const std::string report = dir.read("psx_crash.txt");
    EXPECT_NE(report.find("  aligned form: 0x80020000\n"), std::string::npos);
    EXPECT_NE(report.find("RAM scan for 0x80020002:\n    RAM[0x80004000] = 0x80020002\n"), std::string::npos);
    EXPECT_NE(report.find("RAM scan for 0x80020000:\n    (not found in live PSX RAM)\n"), std::string::npos);
}

// Runs in a child and does not return. Exit code 10 means the dispatch survived with pc 0 and
// reason 4, 11 that it came back in another state, and 1 comes from the fatal trap. The variable
// must be set before the first unknown dispatch reads it.
void unknown_with_fail_fast(const char* value)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", value, 1);
    core_poke(0x20000, 0xFFFFFFFF);
    g_ctx.pc = 5;
    psx_unknown_dispatch(&g_ctx, 0x80020000, 0x20000);
    std::exit(g_ctx.pc == 0 && g_pc0_reason == 4 ? 10 : 11);
}

TEST_F(TrapsDeathTest, FailFastSwitchOffSurvivesAndEndsTheChain)
{
    // The switch is read once per process: only forked children ever decide
    // it here, each from its own environment.
    CoreTempDir dir;
    EXPECT_EXIT(unknown_with_fail_fast("0"), ::testing::ExitedWithCode(10), "");
    // "00" is zero as a number but still leaves the switch on, so the value is not judged
    // numerically.
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) std::exit(99);
            unknown_with_fail_fast("00");
        },
        ::testing::ExitedWithCode(1), "FAIL-FAST");
}

}  // namespace
