// slice_test.cpp - the precise slicer's decisions (event near or far, the
// margin, PSX_PRECISE_ALWAYS, force, slicing off, no nesting) and its runs:
// a block interpreted to its jump, an interrupt pending at entry taken before
// the first instruction, a refused instruction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../interp/interp_support.h"
#include "psx_lockstep.h"

using namespace interp_test;

namespace {

CPUState g_ctx;
uint32_t s_event = 0xFFFFFFFF;   // cycles to the timers' next interrupt
// The argument is ignored, so a test places the next event at a fixed distance just by setting
// s_event.
uint32_t timers_to_irq(uint32_t) { return s_event; }
PsxDeviceOps s_ops;

constexpr uint32_t T0 = 8, T9 = 25, K0 = 26, RA = 31;
constexpr uint32_t BLOCK = 0x80100100, RET = 0x80100400;

class Slice : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        // The slicer caches its environment settings, so each change to the variables must be
        // followed by this reset or the old values stay in force.
        psx_precise_slice_reset_env_cache();
        interp_machine_reset(&g_ctx);
        // The table is copied after the machine reset and only the timer query is replaced, so the
        // other devices behave as usual. s_ops is a global because its address is handed to
        // psx_devices_install and must outlive SetUp.
        s_ops = *g_psx_devices;
        s_ops.timers_cycles_to_irq = timers_to_irq;
        psx_devices_install(&s_ops);
        s_event = 0xFFFFFFFF;
        g_psx_precise_slice = 1;
        g_precise_mode = 0;
        // Two increments, then return through ra.
        poke_words(BLOCK & 0x1FFFFFFF, {ADDIU(T0, T0, 1), ADDIU(T0, T0, 1), JR(RA), NOP});
        g_ctx.gpr[RA] = RET;
    }
    void TearDown() override
    {
        psx_devices_install(nullptr);
        g_psx_precise_slice = 0;
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_reset_env_cache();
    }
};

TEST_F(Slice, DecisionsByEventDistance)
{
    // The block costs 8 cycles, and it is sliced when the event is no further away than 8 plus the
    // margin. With margin 12 the limit is 20, so 20 slices and 21 does not. A margin of -50 counts
    // as 0, which leaves the limit at 8.
    struct Case { const char* name; uint32_t event; const char* always; const char* margin; int force; int want; } cases[] = {
        {"event far", 20, nullptr, nullptr, 0, 0},
        {"event inside", 5, nullptr, nullptr, 0, 1},
        {"event at the block's end", 8, nullptr, nullptr, 0, 1},
        {"margin reaches the event", 20, nullptr, "12", 0, 1},
        {"margin short of it", 21, nullptr, "12", 0, 0},
        {"negative margin is 0", 20, nullptr, "-50", 0, 0},
        {"always", 0xFFFFFFFF, "1", nullptr, 0, 1},
        {"always off", 0xFFFFFFFF, "0", nullptr, 0, 0},
        {"force", 0xFFFFFFFF, nullptr, nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        if (c.always) setenv("PSX_PRECISE_ALWAYS", c.always, 1);
        else unsetenv("PSX_PRECISE_ALWAYS");
        if (c.margin) setenv("PSX_PRECISE_MARGIN", c.margin, 1);
        else unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_reset_env_cache();
        s_event = c.event;
        g_ctx.gpr[T0] = 0;
        // pc starts at 0, so finding RET there later proves that the slice itself ran the return.
        g_ctx.pc = 0;
        EXPECT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, c.force), c.want) << c.name;
        // When the slicer declines it must not have executed anything, or the caller would run the
        // increments a second time.
        EXPECT_EQ(g_ctx.gpr[T0], c.want ? 2u : 0u) << c.name;
        if (c.want) {
            EXPECT_EQ(g_ctx.pc, RET) << c.name;
        }
    }
}

TEST_F(Slice, OffOrNestedNeverSlices)
{
    // An event at distance 0 and force both ask for a slice, so a result of 0 shows that the
    // switch and the nesting check come before either.
    s_event = 0;
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, 1), 0);
    g_psx_precise_slice = 1;
    // A nonzero g_precise_mode marks a slice already in progress.
    g_precise_mode = 1;
    EXPECT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, 1), 0);
    g_precise_mode = 0;
    EXPECT_EQ(g_ctx.gpr[T0], 0u);

    unsetenv("PSX_PRECISE_SLICE");
    EXPECT_FALSE(psx_precise_slice_init_from_env());
    setenv("PSX_PRECISE_SLICE", "1", 1);
    EXPECT_TRUE(psx_precise_slice_init_from_env());
    unsetenv("PSX_PRECISE_SLICE");
}

TEST_F(Slice, RunsTheBlockToItsJumpAndRestoresTheModes)
{
    g_dirty_interp_active = 0;
    g_exec_phase = 0;
    // The counter keeps running across tests, so only its difference is checked.
    const uint64_t fired = g_slice_fired;
    ASSERT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, 1), 1);
    EXPECT_EQ(g_ctx.pc, RET);
    EXPECT_EQ(g_slice_fired, fired + 1);
    // Reason 1 is the normal end at the block's jump; a refused instruction gives 2.
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_iter, 3u) << "a jump and its delay slot are one step";
    EXPECT_EQ(g_slice_exit_pc, RET);
    EXPECT_EQ(g_slice_last_first_insn, ADDIU(T0, T0, 1));
    EXPECT_EQ(g_precise_mode, 0u);
    EXPECT_EQ(g_dirty_interp_active, 0u);
    EXPECT_EQ(g_exec_phase, 0u);
}

TEST_F(Slice, RefusedInstructionEndsWithReason2)
{
    // Only the first two words are replaced. The slice still returns 1, because it ran the first
    // increment, and it leaves pc on the refused word so that execution can go on from there.
    poke_words(BLOCK & 0x1FFFFFFF, {ADDIU(T0, T0, 1), 19u << 26});   // COP3
    ASSERT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 2u);
    EXPECT_EQ(g_ctx.pc, BLOCK + 4);
    EXPECT_EQ(g_ctx.gpr[T0], 1u);
}

// A software interrupt pending and enabled at entry is taken before the
// block's first instruction: the kernel handler runs through the RAM vector,
// then the block runs from its start.
TEST_F(Slice, PendingInterruptIsTakenBeforeTheFirstInstruction)
{
    // The vector builds 0x80001234 in k0, which is the KSEG0 address of the handler placed at
    // physical 0x1234.
    poke_words(0x80, {I(15, 0, K0, 0x8000), ADDIU(K0, K0, 0x1234), JR(K0), NOP});
    // The handler has to clear Cause, since the interrupt would be taken again as soon as rfe
    // enables interrupts. Its store of 0xCAFE at 0x2000 is the evidence that it ran.
    poke_words(0x1234, {MTC0(0, 13),                                  // clear the software bit
                        I(13, 0, T9, 0xCAFE), I(43, 0, T9, 0x2000),   // sw t9, 0x2000($zero)
                        (16u << 26) | (K0 << 16) | (14u << 11),       // mfc0 k0, EPC
                        NOP, JR(K0), 0x42000010});                    // jr k0; rfe
    // Bit 8 of Cause is the first software interrupt. In SR, 0x101 sets the matching mask bit 8
    // and the interrupt enable bit 0, so it can be delivered at once.
    g_ctx.cop0[PSX_COP0_CAUSE] = 0x100;
    g_ctx.cop0[PSX_COP0_SR] = 0x101;
    const uint64_t taken = g_slice_irq_taken;
    // The event is out of reach and force is 0, so the pending interrupt is the only reason left
    // to slice.
    ASSERT_EQ(psx_slice_block_impl(&g_ctx, BLOCK, 8, 0), 1) << "a deliverable interrupt slices";
    EXPECT_EQ(g_slice_entry_deliverable, 1u);
    EXPECT_EQ(core_peek(0x2000), 0xCAFEu);
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    // No instruction of the block had been committed when the interrupt was taken.
    EXPECT_EQ(g_slice_last_committed, 0u);
    EXPECT_EQ(g_slice_last_sr, 0x101u);
}

}  // namespace
