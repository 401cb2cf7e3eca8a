// The interpreter's driver loops: the recursion guard, the exception
// sentinel, refusing clean code it must not run, the instruction guard, and
// interpreted calls into a hand-written compiled function (kept and broken
// call contracts), into the kernel (a non-local call through the BIOS
// backend), a JALR with another link register, calls made while a precise
// slice runs, and the page gate the run words close for translated stores.
#include <cstring>

#include "compiled_fn.h"
#include "interp_support.h"
#include "psx_dispatch.h"
#include "psx_generated.h"
#include "psx_lockstep.h"

using namespace interp_test;

namespace {

CPUState g_ctx;
constexpr uint32_t T0 = 8, T1 = 9, V0 = 2;

class DirtyDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_machine_reset(&g_ctx);
        compiled_fn_calls = 0;
    }
    void TearDown() override { psx_game_tables_install(nullptr); }
};

TEST_F(DirtyDispatch, RecursionLimitFromTheEnvironment)
{
    // The limit is resolved once per process: the children start afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_RECURSION_LIMIT", "5", 1);
            std::exit(static_cast<int>(dirty_ram_recursion_limit()));
        },
        ::testing::ExitedWithCode(32), "");
    EXPECT_EXIT(
        {
            unsetenv("PSX_RECURSION_LIMIT");
            std::exit(dirty_ram_recursion_limit() == 256 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DirtyDispatch, SentinelOutsideAnExceptionEndsTheChain)
{
    const uint64_t traps = g_sentinel_reach_traps;
    g_async_rfe_resume_pc = 0;
    g_ctx.pc = 0x1234;
    EXPECT_EQ(dirty_ram_dispatch(&g_ctx, PSX_EXCEPTION_SENTINEL, 0), 1);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_traps, traps + 1);
}

TEST_F(DirtyDispatch, CleanLowRamHoldingNoCodeIsDeclined)
{
    core_poke(0x8000, 0xFFFFFFFF);
    EXPECT_EQ(dirty_ram_dispatch(&g_ctx, 0x80008000, 0), 0);
    EXPECT_EQ(g_dirty_interp_active, 0u);
}

TEST_F(DirtyDispatch, InstructionGuardYieldsEveryMillionInstructions)
{
    const uint32_t loop = 0x80100000;   // above the overlay floor: dirty by rule
    poke_words(loop & 0x1FFFFFFF, {ADDIU(T0, T0, 1), BEQ(0, 0, -2), NOP});
    const uint64_t yields = g_dirty_ram_guard_yields, insns = g_dirty_ram_insns_run;
    const uint64_t checks = psx_interrupt_total_checks();
    uint64_t entry = 0, fast = 0, fast_none = 0, total = 0, eval = 0, deliv = 0;
    psx_interrupt_check_path_diag(&entry, &fast, &fast_none, &total, &eval, &deliv);
    const uint64_t entries_before = entry;
    for (int round = 1; round <= 2; round++) {
        ASSERT_EQ(dirty_ram_dispatch(&g_ctx, g_ctx.pc ? g_ctx.pc : loop, 0), 1);
        EXPECT_EQ(g_dirty_ram_guard_yields, yields + round);
        EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
        EXPECT_NE(g_ctx.pc, 0u);   // the dispatcher resumes there
    }
    EXPECT_GE(g_dirty_ram_insns_run - insns, 2000000u);
    psx_interrupt_check_path_diag(&entry, &fast, &fast_none, &total, &eval, &deliv);
    EXPECT_GT(entry - entries_before, 1000u);   // pumped at the loop's branch, not once per run
    (void)checks;
}

// Words the interpreter runs close their page's gate for translated code's
// inline stores, which then leave a store over them to the store function
// (the one that clears the page's rows); beside them the page stays open.
TEST_F(DirtyDispatch, InterpretedWordsCloseThePageGateOfInlineStores)
{
    // The entry on one page jumps to the next, whose words only run there.
    const uint32_t code = 0x80100000, page = 0x101;
    poke_words(code & 0x1FFFFFFF, {J(2, 0x80101000), NOP});
    poke_words(0x101000, {ADDIU(V0, V0, 1), JR(T1), NOP});
    g_ctx.gpr[T1] = 0x80100400;
    poke_words(0x100400, {NOP});
    ASSERT_EQ(dirty_ram_dispatch(&g_ctx, code, 0x80100400), 1);
    EXPECT_EQ(g_ctx.gpr[V0], 1u);
    EXPECT_EQ(g_psx_store_page_slow[0x100], PSX_STORE_PAGE_EXEC);
    EXPECT_EQ(g_psx_store_page_slow[page], PSX_STORE_PAGE_EXEC);
    uint8_t kept[PSX_RAM_PAGES];
    std::memcpy(kept, g_psx_store_page_slow, sizeof kept);
    psx_store_pages_rebuild();
    EXPECT_EQ(std::memcmp(kept, g_psx_store_page_slow, sizeof kept), 0);   // every flag as its source says
    EXPECT_EQ(psx_gen_store_inline(&g_ctx, 0x80101800, 7, 4, 0x80020000), 1);   // not a run word
    EXPECT_EQ(psx_gen_store_inline(&g_ctx, 0x80101004, 0, 4, 0x80020000), 0);   // the JR
    psx_write_word(0x80101004, 0);
    EXPECT_EQ(g_psx_store_page_slow[page], 0);
    EXPECT_FALSE(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page));
}

TEST_F(DirtyDispatch, InterpretedJalIntoCompiledCodeThatKeepsTheContract)
{
    install_compiled_fn();
    const uint32_t code = 0x80100000;
    poke_words(code & 0x1FFFFFFF, {J(3, 0x80020000), NOP, ADDIU(V0, V0, 0x10), JR(T1), NOP});
    g_ctx.gpr[T1] = 0x80100400;
    poke_words(0x100400, {NOP});
    ASSERT_EQ(dirty_ram_dispatch(&g_ctx, code, 0x80100400), 1);
    EXPECT_EQ(compiled_fn_calls, 1u);
    EXPECT_EQ(g_ctx.gpr[V0], 0x11u);   // the callee ran natively, then the code after the call
    EXPECT_EQ(g_psx_call_bail, 0u);
}

TEST_F(DirtyDispatch, CompiledCalleeThatMovesTheStackBails)
{
    install_compiled_fn();
    compiled_fn_sp_delta = -16;
    const uint32_t code = 0x80100000;
    poke_words(code & 0x1FFFFFFF, {J(3, 0x80020000), NOP, ADDIU(V0, V0, 0x10), NOP});
    const uint64_t first = g_psx_bail_first;
    ASSERT_EQ(dirty_ram_dispatch(&g_ctx, code, 0), 1);
    EXPECT_EQ(g_psx_call_bail, 1u);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_ctx.pc, 0x80100008u);   // continues at $ra from the dispatcher
    EXPECT_EQ(g_ctx.gpr[V0], 1u);       // the code after the call did not run inline
    g_psx_call_bail = 0;
}

TEST_F(DirtyDispatch, JalrWithAnotherLinkRegisterIsFollowedInTheInterpreter)
{
    install_compiled_fn();
    const uint32_t code = 0x80100000;
    g_ctx.gpr[T0] = 0x80020000;
    poke_words(code & 0x1FFFFFFF, {R(9, T0, 0, V0), NOP});   // jalr $v0, $t0
    uint32_t next;
    ASSERT_EQ(exec_one_fetched(&g_ctx, code, fetch_word(code), &next), 1);
    EXPECT_EQ(g_ctx.pc, 0x80020000u);
    EXPECT_EQ(g_ctx.gpr[V0], code + 8);
    EXPECT_EQ(compiled_fn_calls, 0u);
}

TEST_F(DirtyDispatch, CallsInsideAPreciseSliceAreFollowedInTheInterpreter)
{
    install_compiled_fn();
    const uint32_t code = 0x80100000;
    poke_words(code & 0x1FFFFFFF, {J(3, 0x80020000), NOP});
    g_precise_mode = 1;
    uint32_t next;
    const int r = exec_one_fetched(&g_ctx, code, fetch_word(code), &next);
    g_precise_mode = 0;
    ASSERT_EQ(r, 1);
    EXPECT_EQ(g_ctx.pc, 0x80020000u);   // the slice goes on into the callee's code
    EXPECT_EQ(g_ctx.gpr[PSX_REG_RA], code + 8);
    EXPECT_EQ(compiled_fn_calls, 0u);
}

TEST_F(DirtyDispatch, JalIntoTheKernelIsANonLocalCall)
{
    // The kernel function at 0x500 (clean low RAM, no translation) returns
    // with JR $ra; the interpreter BIOS backend runs it.
    poke_words(0x500, {JR(PSX_REG_RA), ADDIU(V0, 0, 0x77)});
    const uint32_t code = 0x80100000;
    poke_words(code & 0x1FFFFFFF, {J(3, 0x80000500), NOP, ADDIU(V0, V0, 1), NOP});
    g_nl_exit_code = 0;
    ASSERT_EQ(dirty_ram_dispatch(&g_ctx, code, code + 12), 1);
    EXPECT_EQ(g_nl_exit_code, 13u);
    EXPECT_EQ(g_ctx.gpr[V0], 0x78u);
}

TEST_F(DirtyDispatch, SpansRefuseNestingAndJumpsOut)
{
    const uint32_t s = 0x80100000, e = 0x80100010;
    poke_words(s & 0x1FFFFFFF, {J(2, 0x80100800), NOP, NOP, NOP});
    EXPECT_EQ(dirty_ram_run_span(&g_ctx, s, e, 100), 0);
    PsxSpanFailure f;
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u);

    dirty_ram_span_set(0x100000, 0x100100);
    EXPECT_EQ(dirty_ram_run_span(&g_ctx, s, e, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0x100100u);   // the outer span is left alone
    dirty_ram_span_set(0, 0);
}

}  // namespace
