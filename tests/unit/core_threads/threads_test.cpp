// Guest thread switching: ChangeThread under the HLE scheduler and under
// BIOS-thread fibers (same TCB, A -> B -> A, a target that is not ready, an
// invalid TCB, the fiber table's limit, the stack-size floor), and the two
// thread switches the interrupt check point makes under the HLE scheduler
// (one inside a handler, one deferred to the next check).
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "../core_support/core_machine.h"
#include "core/dirty_ram_interp_internal.h"
#include "core/interrupts_internal.h"
#include "platform/plat_fiber.h"
#include "psx_icache.h"
#include "psx_threads.h"
#include "psx_timing.h"

namespace {

CPUState g_ctx;
std::vector<uint32_t> g_order;   // keys of the guest functions in the order they ran
uint32_t g_s0_seen, g_sp_seen;
bool g_b_switches_back;

constexpr uint32_t kPcb = 0x80000200, kTcbBase = 0x80000400, kTcbCount = 40;
constexpr uint32_t kStackA = 0x801FFF00, kStackB = 0x801F0000;

uint32_t tcb(uint32_t i) { return kTcbBase + i * PSX_TCB_BYTES; }
void set_tcb(uint32_t t, uint32_t status, uint32_t pc, uint32_t sp, uint32_t s0)
{
    core_poke(t, status);
    core_poke(t + PSX_TCB_PC, pc);
    core_poke(t + PSX_TCB_REGS + 4 * PSX_REG_SP, sp);
    core_poke(t + PSX_TCB_REGS + 4 * PSX_REG_S0, s0);
    core_poke(t + PSX_TCB_SR, 0x404);   // RFE makes it 0x401
}
uint32_t current() { return core_peek(kPcb); }

// ChangeThread as generated code makes it: $a0 = 3, $a1 = target; a result of
// 0 continues after the SYSCALL, here with the function's return (JR $ra).
void change_thread(CPUState* c, uint32_t target, uint32_t ra)
{
    c->gpr[PSX_REG_RA] = ra;
    c->gpr[PSX_REG_A0] = 3;
    c->gpr[PSX_REG_A1] = target;
    c->pc = 0x80019000;   // the SYSCALL's own address
    if (psx_syscall(c) == 0) c->pc = c->gpr[PSX_REG_RA];
}

void fn_a(CPUState* c)
{
    g_order.push_back(0x10000);
    c->gpr[PSX_REG_S0] = 0xA0A0;
    change_thread(c, tcb(1), 0x80010100);
}
void fn_a_cont(CPUState* c)
{
    g_order.push_back(0x10100);
    g_s0_seen = c->gpr[PSX_REG_S0];
    g_sp_seen = c->gpr[PSX_REG_SP];
    c->pc = 0;
}
void fn_b(CPUState* c)
{
    g_order.push_back(0x10200);
    EXPECT_EQ(c->gpr[PSX_REG_S0], 0xB0B0u);   // B's own context
    EXPECT_EQ(c->gpr[PSX_REG_SP], kStackB);
    c->gpr[PSX_REG_S0] = 0xBBBB;
    if (g_b_switches_back) change_thread(c, tcb(0), 0x80010300);
    else c->pc = 0;                            // B's top-level function returns
}
void fn_b_cont(CPUState* c)
{
    g_order.push_back(0x10300);
    c->pc = 0;
}
// Every thread of the chain switches to the next TCB.
void fn_chain(CPUState* c)
{
    const uint32_t i = (current() - kTcbBase) / PSX_TCB_BYTES;
    change_thread(c, tcb(i + 1), 0x80020100);
}
void fn_end(CPUState* c) { c->pc = 0; }

// The interrupt handler: the guest kernel makes B current, acknowledges the
// vblank and returns with RFE.
void fn_handler(CPUState* c)
{
    g_order.push_back(0x40100);
    core_poke(kPcb, tcb(1));
    psx_write_word(0x1F801070, ~1u);
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
    psx_rfe_mark_escape();
    c->pc = c->cop0[PSX_COP0_EPC];
}
uint32_t g_defer_pending_seen, g_defer_current_seen;
// Thread A takes the interrupt inside its function (a nested level): the
// switch waits for the next check point.
void fn_a_irq_nested(CPUState* c)
{
    g_order.push_back(0x10400);
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(c, 0x80012340);
    g_defer_pending_seen = g_irq_defer_switch_pending;
    g_defer_current_seen = current();
    psx_check_interrupts_at(c, 0x80012340);   // performs the deferred switch: no return
    g_order.push_back(0xDEAD);
    c->pc = 0;
}
// Thread A ends its chain with the interrupt pending: the check at the end of
// the top-level dispatch delivers it and the switch is made at once.
void fn_a_irq_top(CPUState* c)
{
    g_order.push_back(0x10500);
    psx_irq_raise(0, 0);
    c->pc = 0;
}

const PsxBiosDispatchEntry k_entries[] = {
    {0x00010000, 0, fn_a},      {0x00010100, 0, fn_a_cont},       {0x00010200, 0, fn_b},
    {0x00010300, 0, fn_b_cont}, {0x00010400, 0, fn_a_irq_nested}, {0x00010500, 0, fn_a_irq_top},
    {0x00012340, 0, fn_end},    {0x00020000, 0, fn_chain},        {0x00020100, 0, fn_end},
    {0x00040100, 0, fn_handler},
};
const PsxBiosDispatchTable k_table = {k_entries, sizeof k_entries / sizeof k_entries[0], 0, 0, 0};
const PsxBiosImage k_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
void d(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
void dc(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
const PsxBiosBackend k_backend = {&k_image, d, dc, nullptr, 0, nullptr, 0, "", "TEST", &k_table};

class Threads : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        psx_threads_reset();
        core_machine_reset(&g_ctx);
        psx_bios_activate(&k_backend);
        psx_hle_scheduler_set_default(GetParam());
        g_psx_icache_active = 0;
        g_psx_load_delay = 0;
        g_order.clear();
        g_s0_seen = g_sp_seen = 0;
        g_b_switches_back = false;
        g_sched_return_tcb = 0;
        core_poke(0x108, kPcb);
        core_poke(0x110, kTcbBase);
        core_poke(0x114, kTcbCount * PSX_TCB_BYTES);
        core_poke(kPcb, tcb(0));
        core_poke(0x80, 0x3C1A8004);   // lui   $k0, 0x8004
        core_poke(0x84, 0x275A0100);   // addiu $k0, $k0, 0x0100: the handler at 0x80040100
        g_ctx.gpr[PSX_REG_SP] = kStackA;
        g_ctx.cop0[PSX_COP0_SR] = 0x401;
    }
    void TearDown() override
    {
        psx_threads_reset();
        psx_hle_scheduler_set_default(false);
        g_psx_icache_active = -1;
        g_psx_load_delay = -1;
    }
    bool hle() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Schedulers, Threads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Hle" : "Fibers"; });

TEST_P(Threads, ChangeThreadToTheCurrentTcbLeavesEverythingAlone)
{
    set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80019999, 0x801E0000, 0xBAD);
    for (uint32_t r = 1; r < 32; r++) g_ctx.gpr[r] = 0x100 + r;
    g_ctx.gpr[PSX_REG_A0] = 3;
    g_ctx.gpr[PSX_REG_A1] = tcb(0);
    g_ctx.pc = 0x80019000;
    EXPECT_EQ(psx_syscall(&g_ctx), 0);
    EXPECT_EQ(g_ctx.pc, 0u);
    for (uint32_t r = 1; r < 32; r++) {
        if (r == PSX_REG_A0 || r == PSX_REG_A1) continue;
        EXPECT_EQ(g_ctx.gpr[r], 0x100 + r) << "register " << r;
    }
    EXPECT_EQ(core_peek(tcb(0) + PSX_TCB_PC), 0x80019999u);   // nothing saved
    EXPECT_EQ(psx_threads_live_count(), 0u);
}

TEST_P(Threads, AToBToAResumesAAtItsRa)
{
    for (const bool back : {false, true}) {
        SetUp();
        g_b_switches_back = back;
        set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80010000, kStackA, 0);
        set_tcb(tcb(1), PSX_TCB_IN_USE, 0x80010200, kStackB, 0xB0B0);
        EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
        std::vector<uint32_t> want = {0x10000, 0x10200, 0x10100};
        if (back && hle()) want.push_back(0x10300);   // the scheduler hands back to B once A's chain ends
        EXPECT_EQ(g_order, want) << (back ? "B switches back" : "B returns");
        EXPECT_EQ(g_s0_seen, 0xA0A0u);                // A's own registers
        EXPECT_EQ(g_sp_seen, kStackA);
        EXPECT_EQ(core_peek(tcb(0) + PSX_TCB_PC), 0x80010100u);   // saved with $ra as resume pc
        TearDown();
    }
}

// A target that is not ready: the caller's context is saved first, so the
// fallback resumes the caller at its $ra with its live registers, not with
// whatever its TCB held before.
TEST_P(Threads, NotReadyTargetResumesTheCallerFromItsLiveContext)
{
    set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80019999, 0x801E0000, 0xBAD);   // stale
    set_tcb(tcb(1), PSX_TCB_FREE, 0x80010200, kStackB, 0xB0B0);
    g_ctx.gpr[PSX_REG_S0] = 0x5151;
    change_thread(&g_ctx, tcb(1), 0x80010100);
    EXPECT_EQ(g_ctx.pc, 0x80010100u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_S0], 0x5151u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_SP], kStackA);
    EXPECT_EQ(current(), tcb(0));
    EXPECT_EQ(core_peek(tcb(0) + PSX_TCB_PC), 0x80010100u);
}

TEST_P(Threads, InvalidTcbTakesTheFallback)
{
    set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80019999, 0x801E0000, 0xBAD);
    set_tcb(tcb(1), PSX_TCB_IN_USE, 0x80010200, kStackB, 0xB0B0);
    for (const uint32_t bad : {tcb(1) + 100, kTcbBase - PSX_TCB_BYTES, tcb(kTcbCount)}) {
        g_ctx.gpr[PSX_REG_S0] = 0x5151;
        g_ctx.gpr[PSX_REG_A0] = 3;
        g_ctx.gpr[PSX_REG_A1] = bad;
        EXPECT_EQ(psx_syscall(&g_ctx), 1) << std::hex << bad;
        EXPECT_EQ(g_ctx.pc, 0x80019999u);             // the current TCB's return pc
        EXPECT_EQ(g_ctx.gpr[PSX_REG_S0], 0xBADu);     // and its registers
        EXPECT_EQ(g_ctx.cop0[PSX_COP0_SR], 0x401u);
        EXPECT_EQ(current(), tcb(0));
    }
    EXPECT_EQ(psx_threads_live_count(), 0u);
}

// Under the HLE scheduler the check point switches threads itself when a
// handler changed the current TCB.
using ThreadsHle = Threads;
INSTANTIATE_TEST_SUITE_P(Hle, ThreadsHle, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Hle"; });

TEST_P(ThreadsHle, HandlerSwitchIsMadeAtOnceFromTheTopLevel)
{
    i_mask = 1;
    set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80010500, kStackA, 0);
    set_tcb(tcb(1), PSX_TCB_IN_USE, 0x80010200, kStackB, 0xB0B0);
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    EXPECT_EQ(g_order, (std::vector<uint32_t>{0x10500, 0x40100, 0x10200}));
    EXPECT_EQ(current(), tcb(1));
    EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_P(ThreadsHle, HandlerSwitchInsideADispatchLevelWaitsForTheNextCheck)
{
    i_mask = 1;
    set_tcb(tcb(0), PSX_TCB_IN_USE, 0x80010400, kStackA, 0);
    set_tcb(tcb(1), PSX_TCB_IN_USE, 0x80010200, kStackB, 0xB0B0);
    EXPECT_EQ(psx_scheduler_run(&g_ctx), 0);
    EXPECT_EQ(g_order, (std::vector<uint32_t>{0x10400, 0x40100, 0x10200}));
    EXPECT_EQ(g_defer_pending_seen, 1u);                      // deferred, A still current
    EXPECT_EQ(g_defer_current_seen, tcb(0));
    EXPECT_EQ(g_irq_defer_switch_pending, 0u);
    EXPECT_EQ(core_peek(tcb(0) + PSX_TCB_PC), 0x80012340u);   // A resumes at the check's pc
    EXPECT_EQ(current(), tcb(1));
}

TEST(ThreadsStack, FiberStackSizeHasAFloor)
{
    EXPECT_EQ(psx_fiber_stack_kb_parse(nullptr), 1024u);
    EXPECT_EQ(psx_fiber_stack_kb_parse(""), 1024u);
    EXPECT_EQ(psx_fiber_stack_kb_parse("100"), 256u);
    EXPECT_EQ(psx_fiber_stack_kb_parse("256"), 256u);
    EXPECT_EQ(psx_fiber_stack_kb_parse("2048"), 2048u);
    EXPECT_EQ(psx_fiber_stack_kb_parse("lots"), 1024u);
}

// The host-stack guard of nested calls measures the stack the code runs on:
// on a guest thread's fiber that is the fiber's own stack, not the thread's.
struct StackProbe {
    uintptr_t shallow, deep;
};
__attribute__((noinline)) uintptr_t measure_deeper(int depth)
{
    volatile char pad[2048];
    pad[0] = static_cast<char>(depth);
    const uintptr_t r = depth == 0 ? dirty_ram_host_stack_in_use() : measure_deeper(depth - 1);
    return r + pad[0] - pad[0];
}
void probe_on_fiber(void* arg)
{
    StackProbe* p = static_cast<StackProbe*>(arg);
    p->shallow = dirty_ram_host_stack_in_use();
    p->deep = measure_deeper(8);
}

TEST(ThreadsStack, HostStackInUseIsMeasuredOnTheRunningFiber)
{
    const uintptr_t on_thread = dirty_ram_host_stack_in_use();
    EXPECT_GT(on_thread, 0u);
    plat_fiber_convert_thread();
    StackProbe p{};
    PlatFiber* f = plat_fiber_create(256, probe_on_fiber, &p);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(plat_fiber_switch(f));
    plat_fiber_delete(f);
    EXPECT_GT(p.shallow, 0u);                    // measured, not "unknown"
    EXPECT_LT(p.deep, 256u * 1024u);             // against the fiber's 256 KiB
    EXPECT_GE(p.deep, p.shallow + 8u * 2048u);   // and it grows with the frames
}

using ThreadsDeathTest = Threads;
INSTANTIATE_TEST_SUITE_P(Fibers, ThreadsDeathTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Fibers"; });

TEST_P(ThreadsDeathTest, TheThirtyThirdLiveThreadIsFatal)
{
    for (uint32_t i = 0; i < kTcbCount; i++) set_tcb(tcb(i), PSX_TCB_IN_USE, 0x80020000, kStackB - i * 0x100, i);
    CoreTempDir dir;
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) std::exit(99);
            psx_scheduler_run(&g_ctx);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
    EXPECT_NE(dir.read("psx_crash.txt").find("BIOS thread fiber table full"), std::string::npos);
}

}  // namespace
