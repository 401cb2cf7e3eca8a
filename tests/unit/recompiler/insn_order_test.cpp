// insn_order_test.cpp - the shared helper's MULT latency comes from the rs
// operand: 7 cycles for a small rs whatever rt is, 14 for a large one.
#include <gtest/gtest.h>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_insn.h"

TEST(RecompOrder, MultLatencyFollowsTheRsOperand)
{
    CPUState ctx;
    psx_cpu_state_init(&ctx);
    psx_cycles_reset_for_boot();
    const struct { const char* why; uint32_t rs, rt, latency; } cases[] = {
        {"small rs, large rt", 1, 0x40000000, 7},
        {"large rs, small rt", 0x40000000, 1, 14},
        {"negative rs of small magnitude", 0xFFFFFFFF, 0x40000000, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        psx_insn_mult(&ctx, c.rs, c.rt);
        EXPECT_EQ(ctx.muldiv_ready_cycle - psx_get_cycle_count(), c.latency);
    }
}
