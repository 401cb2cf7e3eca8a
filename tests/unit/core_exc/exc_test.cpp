// Exception entry and return: what entry pushes, the register-restore policy
// on the way out (and its table), the sentinel entry, the RAM vector decode
// and the cooldown windows after a handler.
#include "../core_irq/irq_machine.h"

using namespace irqtest;

namespace {

constexpr uint32_t kPcb = 0x200, kTcb = 0x1000;

class Exc : public IrqMachine {
protected:
    void SetUp() override
    {
        IrqMachine::SetUp();
        for (uint32_t r = 1; r < 32; r++) g_ctx.gpr[r] = 0x1000 * r + r;
        g_ctx.hi = 0x4848;
        g_ctx.lo = 0x1010;
        g_ctx.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1;
    }
    // The kernel's current-thread pointer: 0x108 -> process block -> TCB.
    static void with_current_tcb()
    {
        core_poke(0x108, kPcb);
        core_poke(kPcb, kTcb);
    }
    static void clobber(CPUState* c)
    {
        for (uint32_t r = 1; r < 32; r++)
            if (r != PSX_REG_K0) c->gpr[r] = 0xDEAD0000 | r;
        c->hi = c->lo = 0xBAD;
    }
    void expect_registers_as_before(bool k0_too)
    {
        for (uint32_t r = 1; r < 32; r++) {
            if (r == PSX_REG_K0 && !k0_too) continue;
            EXPECT_EQ(g_ctx.gpr[r], 0x1000 * r + r) << "register " << r;
        }
        EXPECT_EQ(g_ctx.hi, 0x4848u);
        EXPECT_EQ(g_ctx.lo, 0x1010u);
    }
};

TEST_F(Exc, EntryPushesAndRfeReturnRestoresAllButK0)
{
    with_current_tcb();
    g_irq_handler = [](CPUState* c) {
        clobber(c);
        psx_write_word(0x1F801070, ~1u);
        rfe_and_return(c);
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    ASSERT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(g_handler_epc, 0x80012340u);
    EXPECT_EQ(g_handler_sr, 0x404u);                       // IEc pushed: kernel mode, interrupts off
    EXPECT_EQ(g_handler_cause & 0x7C, 0u);                  // exception code 0: interrupt
    EXPECT_EQ(g_handler_k0, kHandler);                      // the vector's LUI/ADDIU ran
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(g_ctx.pc, 0x80012340u);
    expect_registers_as_before(false);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_K0], kHandler);            // mode 1 keeps the handler's $k0
    EXPECT_EQ(psx_get_in_exception(), 0u);
    EXPECT_EQ(g_exc_escape_reason, 0u);
}

TEST_F(Exc, WithoutAThreadK0IsRestoredToo)
{
    g_irq_handler = [](CPUState* c) {
        clobber(c);
        psx_write_word(0x1F801070, ~1u);
        rfe_and_return(c);
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    ASSERT_EQ(g_handler_runs, 1u);
    expect_registers_as_before(true);
}

TEST_F(Exc, NoResumeAddressEntersThroughTheSentinel)
{
    core_poke(0x48, 0xFFFFFFFF);
    static uint32_t reason_seen;
    g_irq_handler = [](CPUState* c) {
        reason_seen = g_exc_escape_reason;
        clobber(c);
        psx_write_word(0x1F801070, ~1u);
        c->pc = c->cop0[PSX_COP0_EPC];   // returns to the sentinel without an RFE
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts(&g_ctx);         // no latch armed, no top-level resume
    ASSERT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(g_handler_epc, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(reason_seen, PSX_EXC_REASON_SENTINEL);
    EXPECT_EQ(core_peek(0x48), 0u);                        // the sentinel's word became a NOP
    expect_registers_as_before(true);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_SR], 0x401u);            // the exit performed the RFE
    EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(Exc, BevSetUsesTheRomVector)
{
    g_irq_handler = [](CPUState* c) {
        psx_write_word(0x1F801070, ~1u);
        rfe_and_return(c);
    };
    g_ctx.cop0[PSX_COP0_SR] = 0x401 | (1u << 22);
    const uint32_t k0 = g_ctx.gpr[PSX_REG_K0];
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    ASSERT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(g_handler_k0, k0);   // no vector decode: $k0 untouched on entry
}

TEST_F(Exc, CooldownAfterTheHandler)
{
    struct Row {
        bool ack;
        uint64_t cooldown;
    } rows[] = {{false, 0x2000}, {true, 0x80}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ack ? "acknowledged" : "nothing acknowledged");
        SetUp();
        g_irq_handler = r.ack ? [](CPUState* c) {
            psx_write_word(0x1F801070, ~1u);
            rfe_and_return(c);
        } : rfe_and_return;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(&g_ctx, 0x80012340);
        ASSERT_EQ(g_handler_runs, 1u);
        uint64_t left = 0;
        psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
        EXPECT_EQ(left, r.cooldown);
        // Inside the window nothing is delivered; after it the pending line is.
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(&g_ctx, 0x80012340);
        EXPECT_EQ(g_handler_runs, 1u);
        EXPECT_EQ(psx_interrupt_last_reason(), 514u);
        psx_advance_cycles(static_cast<uint32_t>(r.cooldown));
        g_irq_handler = [](CPUState* c) {
            psx_write_word(0x1F801070, ~1u);
            rfe_and_return(c);
        };
        psx_check_interrupts_at(&g_ctx, 0x80012340);
        EXPECT_EQ(g_handler_runs, 2u);
    }
}

TEST_F(Exc, RestorePolicyTable)
{
    constexpr uint32_t S = PSX_EXCEPTION_SENTINEL, E = 0x80012340, OTHER = 0x80020000;
    constexpr uint8_t K = PSX_EXC_KEEP, R = PSX_EXC_RESTORE, L = PSX_EXC_LATCH;
    struct Row {
        int32_t mode;
        uint32_t reason, epc, pc;
        bool same;
        uint8_t action, keep_k0;
    } rows[] = {
        // mode 1
        {1, 3, S, 0, false, R, 0},          // sentinel entry: always restore
        {1, 1, E, E, true, R, 1},           // RFE escape back to EPC: restore, $k0 kept
        {1, 1, E, E, false, R, 0},
        {1, 0, E, E | 0xA0000000, true, R, 0},   // same physical address through KSEG1
        {1, 2, S, S, true, L, 0},           // switch inside, pc at the sentinel: latch
        {1, 2, S, S, false, R, 0},
        {1, 1, S, OTHER, true, L, 0},       // sentinel EPC, pc elsewhere
        {1, 1, S, OTHER, false, K, 0},
        {1, 0, E, OTHER, true, K, 0},
        {1, 0, E, 0, true, K, 0},
        // mode 2: every restore and latch needs the same thread
        {2, 1, E, E, false, K, 0},
        {2, 1, E, E, true, R, 0},
        {2, 3, S, 0, false, R, 0},
        {2, 2, S, OTHER, true, L, 0},
        // mode 3
        {3, 1, E, OTHER, true, R, 0},
        {3, 2, S, OTHER, true, L, 0},
        {3, 1, E, E, false, K, 0},
        {3, 0, E, E, true, K, 0},
        {3, 3, S, 0, false, R, 0},
        // mode 0
        {0, 3, S, 0, false, R, 0},
        {0, 2, S, OTHER, true, L, 0},
        {0, 1, E, E, true, K, 0},
        {0, 2, S, OTHER, false, K, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " reason " << r.reason << std::hex << " epc "
                                          << r.epc << " pc " << r.pc << " same " << r.same);
        const PsxExcRestoreInput in{r.mode, r.reason, r.epc, r.pc, r.epc, r.same, true};
        const PsxExcRestoreDecision d = psx_exc_restore_policy(&in);
        EXPECT_EQ(d.action, r.action);
        EXPECT_EQ(d.keep_k0, r.keep_k0);
    }
    // $k0 is kept only at the top level.
    const PsxExcRestoreInput nested{1, 1, E, E, E, true, false};
    EXPECT_EQ(psx_exc_restore_policy(&nested).keep_k0, 0);
}

TEST_F(Exc, EscapesOutsideAnExceptionAreHarmless)
{
    EXPECT_EQ(psx_rfe_mark_escape(), 0u);
    EXPECT_EQ(g_rfe_escape_pending, 0u);
    EXPECT_EQ(psx_restore_state_escape(), 0);
    psx_rfe_escape_check(&g_ctx);   // nothing pending: returns
    psx_snapshot_host_call_begin();
    EXPECT_FALSE(psx_irq_resume_context_snapshot_safe_at(0x80012340));
    psx_snapshot_host_call_end();
    psx_snapshot_host_call_end();   // never below zero
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
    EXPECT_TRUE(psx_irq_resume_context_snapshot_safe_at(0x80012340));
}

}  // namespace
