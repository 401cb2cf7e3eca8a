// The call/return watch: an interpreted JALR inside the armed window leaves
// one ring record with the state before and after the call and the path the
// call rules took; calls outside the window, JALs and a disarmed window
// leave none.
#include "../interp/compiled_fn.h"
#include "../interp/interp_support.h"
#include "psx_dispatch.h"
#include "psx_interp_probes.h"

using namespace interp_test;

namespace {

CPUState g_ctx;
constexpr uint32_t T0 = 8, V0 = 2, S0 = 16, S3 = 19;
constexpr uint32_t CODE = 0x80100000;   // above the overlay floor: dirty by rule

class CallretWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_machine_reset(&g_ctx);
        dirty_ram_probes_reset();
        g_vblank_raise_count = 77;
        g_ctx.gpr[S0] = 0x5050;
        g_ctx.gpr[S3] = 0x5353;
        g_ctx.gpr[PSX_REG_RA] = 0x80777770;

        install_compiled_fn();
        // A kernel function (clean low RAM, no translation) and dirty code to follow.
        poke_words(0x500, {JR(PSX_REG_RA), ADDIU(V0, 0, 0x77)});
        poke_words(0x100800, {JR(PSX_REG_RA), NOP});
    }
    void TearDown() override
    {
        psx_game_tables_install(nullptr);
        g_psx_call_bail = 0;
    }

    // jalr rd, $t0 at CODE with $t0 = target; returns exec_one_fetched's result.
    static int run_jalr(uint32_t rd, uint32_t target, uint32_t* next)
    {
        g_ctx.gpr[T0] = target;
        poke_words(CODE & 0x1FFFFFFF, {R(9, T0, 0, rd), NOP});
        return exec_one_fetched(&g_ctx, CODE, fetch_word(CODE), next);
    }
};

TEST_F(CallretWatch, WatchedJalrRecordsTheCallAndItsOutcome)
{
    const struct {
        const char* what;
        uint32_t rd, target;
        int32_t sp_delta;
        uint32_t path;
        int result;
        uint32_t pc_after, v0_after;
    } cases[] = {
        {"non-local call into the kernel", PSX_REG_RA, 0x80000500, 0, CALLRET_NONLOCAL_RETURNED, 0, 0, 0x77},
        {"compiled callee that returns", PSX_REG_RA, 0x80020000, 0, CALLRET_COMPILED_RETURNED, 0, 0, 1},
        {"compiled callee that moves $sp", PSX_REG_RA, 0x80020000, -16, CALLRET_COMPILED_BROKEN, 1, CODE + 8, 1},
        {"another link register", V0, 0x80020000, 0, CALLRET_FOLLOWED_LOCAL, 1, 0x80020000, CODE + 8},
        {"dirty target", PSX_REG_RA, 0x80100800, 0, CALLRET_FOLLOWED_LOCAL, 1, 0x80100800, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        compiled_fn_sp_delta = c.sp_delta;
        g_callret_lo = CODE;
        g_callret_hi = CODE + 4;
        g_ctx.gpr[V0] = 0;
        const uint32_t sp = g_ctx.gpr[PSX_REG_SP];
        const uint64_t blocks = g_dirty_ram_blocks_run;
        uint32_t next = 0;
        EXPECT_EQ(run_jalr(c.rd, c.target, &next), c.result) << c.what;
        ASSERT_EQ(g_callret_seq, 1u) << c.what;
        const PsxCallretEntry& e = g_callret_ring[0];
        EXPECT_EQ(e.f, 77u) << c.what;
        EXPECT_EQ(e.pc, CODE) << c.what;
        EXPECT_EQ(e.tgt, c.target) << c.what;
        EXPECT_EQ(e.sp_b, sp) << c.what;
        EXPECT_EQ(e.ra_b, c.rd == PSX_REG_RA ? CODE + 8 : 0x80777770u) << c.what;   // after linking
        EXPECT_EQ(e.s0_b, 0x5050u) << c.what;
        EXPECT_EQ(e.s3_b, 0x5353u) << c.what;
        EXPECT_EQ(e.path, c.path) << c.what;
        EXPECT_EQ(e.pc_a, c.pc_after) << c.what;
        EXPECT_EQ(e.v0_a, c.v0_after) << c.what;
        EXPECT_EQ(e.sp_a, sp + static_cast<uint32_t>(c.sp_delta)) << c.what;
        EXPECT_EQ(e.s0_a, 0x5050u) << c.what;
        EXPECT_EQ(e.bail, c.path == CALLRET_COMPILED_BROKEN ? 1u : 0u) << c.what;
        EXPECT_EQ(e.dblocks, static_cast<uint32_t>(g_dirty_ram_blocks_run - blocks)) << c.what;
        if (c.path == CALLRET_NONLOCAL_RETURNED) {
            EXPECT_GE(e.dblocks, 1u) << c.what;   // the kernel function ran in the interpreter
            EXPECT_EQ(next, CODE + 8) << c.what;
        }
        TearDown();
    }
}

TEST_F(CallretWatch, OnlyJalrsInsideAnArmedWindowAreRecorded)
{
    uint32_t next = 0;
    g_callret_lo = g_callret_hi = CODE;   // lo == hi: disarmed
    EXPECT_EQ(callret_armed(), 0);
    run_jalr(PSX_REG_RA, 0x80100800, &next);
    g_callret_lo = CODE + 4;              // the window starts after the JALR
    g_callret_hi = CODE + 0x100;
    EXPECT_EQ(callret_armed(), 1);
    run_jalr(PSX_REG_RA, 0x80100800, &next);
    g_callret_lo = CODE;
    poke_words(CODE & 0x1FFFFFFF, {J(3, 0x80100800), NOP});   // a JAL inside the window
    exec_one_fetched(&g_ctx, CODE, fetch_word(CODE), &next);
    EXPECT_EQ(g_callret_seq, 0u);
    run_jalr(PSX_REG_RA, 0x80100800, &next);
    EXPECT_EQ(g_callret_seq, 1u);
}

}  // namespace
