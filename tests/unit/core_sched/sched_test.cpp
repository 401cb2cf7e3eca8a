// Scheduler: the restart point, escapes 1-5 and the results 0 and 4, thread
// hand-back through the return TCB, and what an escape throws away.
#include <gtest/gtest.h>
#include <unistd.h>

#include "sched_common.h"

CPUState g_ctx;
uint32_t g_order[16];
int g_norder;

namespace {

void ran(CPUState* c, uint32_t key)
{
    g_order[g_norder++] = key;
    c->pc = 0;
}

constexpr uint32_t kPcb = 0x80000200, kTcbBase = 0x80000400;

// Guest functions, by RAM key (the comments name what each one does).
void fn_vec80(CPUState* c) { ran(c, 0x80); }          // RAM exception vector
void fn_romvec(CPUState* c) { ran(c, 0x180); }        // ROM exception vector (BEV)
void fn_end(CPUState* c) { ran(c, 0x10000); }
void fn_lobby(CPUState* c)
{
    g_order[g_norder++] = 0x10100;
    psx_request_return_to_lobby();
    c->pc = 0x80010000;   // never reached: the escape does not return
}
void fn_resume(CPUState*)
{
    g_order[g_norder++] = 0x10200;
    sched_set_tcb(sched_tcb(0), 0x4000, 0x80010400);   // the current TCB names another pc
    psx_scheduler_resume_at(0x80010300);
}
void fn_resumed(CPUState* c) { ran(c, 0x10300); }
void fn_tcb_pc(CPUState* c) { ran(c, 0x10400); }
void fn_switch(CPUState* c)
{
    g_order[g_norder++] = 0x10500;
    const uint32_t a = sched_tcb(0), b = sched_tcb(1);
    sched_set_tcb(a, 0x4000, 0x80010700);
    sched_set_tcb(b, 0x4000, 0x80010600);
    psx_sched_set_current_tcb(c, b);
    g_sched_return_tcb = a;
    psx_scheduler_escape(PSX_ESCAPE_THREAD_SWITCH, b, 0);
}
void fn_thread_b(CPUState* c) { ran(c, 0x10600); }
void fn_thread_a(CPUState* c) { ran(c, 0x10700); }
void fn_fatal(CPUState*) { psx_scheduler_escape(PSX_ESCAPE_FATAL, 0, 0); }
void fn_escape_end(CPUState*) { psx_scheduler_escape(PSX_ESCAPE_END, 0, 0); }
// Host code off the guest stack asks for a lobby return or a resume: both
// are only recorded, and raised once the host is back.
void fn_deferred_lobby(CPUState* c)
{
    psx_scheduler_defer_escapes(1);
    psx_request_return_to_lobby();
    g_order[g_norder++] = 0x10B00;   // still here: the request was recorded
    psx_scheduler_defer_escapes(0);
    psx_scheduler_raise_deferred_escape();
    c->pc = 0x80010000;   // never reached
}
void fn_deferred_resume(CPUState* c)
{
    psx_scheduler_defer_escapes(1);
    psx_scheduler_request_resume_at(0x80010300);
    g_order[g_norder++] = 0x10C00;
    psx_scheduler_defer_escapes(0);
    psx_scheduler_raise_deferred_escape();
    c->pc = 0x80010000;   // never reached
}
// Leaves work behind in the clock and the dispatcher, then escapes.
void fn_messy(CPUState*)
{
    g_order[g_norder++] = 0x10900;
    ++g_psx_cyc_bb_defer;
    psx_cyc_charge(5);   // stays in the batch
    g_psx_dispatch_depth = 3;
    g_psx_call_bail = 1;
    psx_scheduler_resume_at(0x80010300);
}

const PsxBiosDispatchEntry k_entries[] = {
    {0x00000080, 0, fn_vec80},     {0x00010000, 0, fn_end},        {0x00010100, 0, fn_lobby},
    {0x00010200, 0, fn_resume},    {0x00010300, 0, fn_resumed},    {0x00010400, 0, fn_tcb_pc},
    {0x00010500, 0, fn_switch},    {0x00010600, 0, fn_thread_b},   {0x00010700, 0, fn_thread_a},
    {0x00010800, 0, fn_fatal},     {0x00010900, 0, fn_messy},      {0x00010A00, 0, fn_escape_end},
    {0x00010B00, 0, fn_deferred_lobby}, {0x00010C00, 0, fn_deferred_resume},
    {0x1FC00180, 0, fn_romvec},
};
const PsxBiosDispatchTable k_table = {k_entries, sizeof k_entries / sizeof k_entries[0], 0, 0, 0};
const PsxBiosImage k_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
void d(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
void dc(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
const PsxBiosBackend k_backend = {&k_image, d, dc, nullptr, 0, nullptr, 0, "", "TEST", &k_table};

}  // namespace

void sched_reset()
{
    core_machine_reset(&g_ctx);
    psx_bios_activate(&k_backend);
    g_norder = 0;
    g_sched_return_tcb = 0;
    g_sched_top_level_resume = 0;
    g_sched_restore_edge_check = 0;
    psx_clear_return_to_lobby();
}

uint32_t sched_tcb(uint32_t i)
{
    core_poke(0x108, kPcb);
    core_poke(0x110, kTcbBase);
    core_poke(0x114, 4 * PSX_TCB_BYTES);
    return kTcbBase + i * PSX_TCB_BYTES;
}

void sched_set_tcb(uint32_t tcb, uint32_t status, uint32_t pc)
{
    core_poke(tcb, status);
    core_poke(tcb + 136, pc);
    if (core_peek(kPcb) == 0) core_poke(kPcb, tcb);   // the first TCB laid out becomes current
}

namespace {

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override { sched_reset(); }
};

TEST_F(Scheduler, ReturnsZeroWhenTheTopLevelChainEnds)
{
    g_ctx.pc = 0x80010000;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 1);
    EXPECT_EQ(g_order[0], 0x10000u);
    EXPECT_EQ(g_in_scheduler_run, 0u);
    EXPECT_EQ(g_sched_escape.code, static_cast<uint32_t>(PSX_ESCAPE_END));
}

TEST_F(Scheduler, ReturnToLobbyEscapesWithFour)
{
    psx_request_return_to_lobby();   // outside the scheduler: only the flag
    EXPECT_TRUE(psx_return_to_lobby_requested());
    psx_clear_return_to_lobby();
    g_ctx.pc = 0x80010100;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 4);
    EXPECT_EQ(g_norder, 1);
    EXPECT_TRUE(psx_return_to_lobby_requested());   // survives until the teardown clears it
}

TEST_F(Scheduler, RequestsWhileEscapesAreDeferredAreRaisedOnceBackOnTheGuestStack)
{
    g_ctx.pc = 0x80010B00;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 4);
    ASSERT_EQ(g_norder, 1);
    EXPECT_EQ(g_order[0], 0x10B00u);
    psx_clear_return_to_lobby();

    sched_reset();
    g_ctx.pc = 0x80010C00;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 2);
    EXPECT_EQ(g_order[0], 0x10C00u);
    EXPECT_EQ(g_order[1], 0x10300u);   // resumed where the host asked
    psx_scheduler_raise_deferred_escape();   // outside the scheduler and nothing recorded: returns
    EXPECT_FALSE(psx_scheduler_escapes_deferred());
}

TEST_F(Scheduler, ResumeAtWinsOverTheCurrentThread)
{
    g_ctx.pc = 0x80010200;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 2);
    EXPECT_EQ(g_order[1], 0x10300u);   // not the TCB's 0x80010400
    EXPECT_TRUE(psx_scheduler_top_level_resume_active());
    EXPECT_EQ(g_sched_restore_edge_check, 0u);   // consumed by the first dispatch
    psx_scheduler_top_level_resume_clear();
    EXPECT_FALSE(psx_scheduler_top_level_resume_active());
}

TEST_F(Scheduler, StartsAtTheCurrentThreadsResumePc)
{
    sched_set_tcb(sched_tcb(2), 0x4000, 0x80010400);
    g_ctx.pc = 0x80010000;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 1);
    EXPECT_EQ(g_order[0], 0x10400u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_K0], 0x80010400u);   // the restore leaves the pc in $k0
}

TEST_F(Scheduler, ThreadSwitchEscapeAndTheReturnTcb)
{
    g_ctx.pc = 0x80010500;
    const uint64_t ring = g_sched_escape_seq;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 3);
    EXPECT_EQ(g_order[1], 0x10600u);   // the switched-to thread first
    EXPECT_EQ(g_order[2], 0x10700u);   // then back to the thread that handed over
    EXPECT_EQ(psx_sched_current_tcb(&g_ctx), sched_tcb(0));
    EXPECT_EQ(g_sched_return_tcb, 0u);
    ASSERT_EQ(g_sched_escape_seq, ring + 1);
    const PsxSchedEscapeRecord& r = g_sched_escape_ring[ring % PSX_SCHED_ESCAPE_RING];
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.cur_tcb, sched_tcb(1));
    EXPECT_EQ(r.other_tcb, sched_tcb(0));
}

TEST_F(Scheduler, AnEscapeDropsPendingCyclesAndNesting)
{
    const uint64_t before = psx_get_cycle_count();
    g_ctx.pc = 0x80010900;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    ASSERT_EQ(g_norder, 2);
    EXPECT_EQ(g_order[1], 0x10300u);
    EXPECT_EQ(psx_get_cycle_count(), before);   // the 5 cycles in the batch were dropped
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0u);
    EXPECT_EQ(g_psx_call_bail, 0u);
}

TEST_F(Scheduler, EndEscapeReturnsItsCode)
{
    g_ctx.pc = 0x80010A00;
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 3);
}

TEST_F(Scheduler, Dispatchable)
{
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_FALSE(psx_is_dispatchable(PSX_EXCEPTION_SENTINEL));
    EXPECT_TRUE(psx_is_dispatchable(0x80010000));
}

// Fatal scheduler escapes write the trap report in the working directory.
using SchedulerDeathTest = Scheduler;

void run_in(const CoreTempDir& dir, uint32_t pc)
{
    if (chdir(dir.path.c_str()) != 0) std::exit(99);
    g_ctx.pc = pc;
    psx_scheduler_run(&g_ctx);
    std::exit(0);
}

TEST_F(SchedulerDeathTest, FatalEscapesWriteTheTrapReport)
{
    CoreTempDir dir;
    EXPECT_EXIT(run_in(dir, 0x80010800), ::testing::ExitedWithCode(1), "scheduler: structured FATAL escape");
    EXPECT_EQ(dir.read("psx_crash.txt"), "scheduler: structured FATAL escape\n");

    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) std::exit(99);
            psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL);
        },
        ::testing::ExitedWithCode(1), "non-dispatchable resume PC 0x80000048");
    EXPECT_EQ(dir.read("psx_crash.txt"), "savestate restore: non-dispatchable resume PC 0x80000048\n");

    sched_set_tcb(sched_tcb(3), 0x4000, 0);
    EXPECT_EXIT(run_in(dir, 0x80010000), ::testing::ExitedWithCode(1), "has non-dispatchable resume PC");
    EXPECT_EQ(dir.read("psx_crash.txt"), "scheduler: TCB 0x80000640 has non-dispatchable resume PC 0x00000000\n");
}

}  // namespace
