// gte_regs_test.cpp - the GTE register file: read and write rules, the
// canonical form of the context words, the SXY FIFO and its report to the
// precision layer, and the same rules on the working copy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "geometry/gte_internal.h"
#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

// Each table loop calls SetUp again by hand before a row runs, so no row can pass or fail on
// registers left by the one before. Tests that do not loop rely on the single call the framework
// makes.
class GteRegs : public ::testing::Test {
protected:
    CPUState ctx;
    void SetUp() override
    {
        gte_test_reset();
        std::memset(&ctx, 0, sizeof ctx);
    }
};

// Writes one register and reads back another, or the same one, because several registers are views
// of others. The LZCS rows count the leading bits equal to the sign bit: 0x40000000 has a single 0
// ahead of its first 1, so the count is 1. The IRGB rows convert between 5 and 16 bits: a field of
// 31 becomes 31 * 0x80 = 0xF80, and on the way back 0x1000 >> 7 = 32 is clamped to 31 while a
// negative IR packs as 0.
TEST_F(GteRegs, DataWriteThenReadFollowsTheRegisterRules)
{
    const struct {
        const char* why;
        uint32_t reg, value, read_reg, expected;
    } cases[] = {
        {"LZCS 0 counts 32", 30, 0x00000000, 31, 32},
        {"LZCS -1 counts 32", 30, 0xFFFFFFFF, 31, 32},
        {"LZCS 1 counts 31", 30, 0x00000001, 31, 31},
        {"LZCS 0x40000000 counts 1", 30, 0x40000000, 31, 1},
        {"LZCS -2 counts 31 ones", 30, 0xFFFFFFFE, 31, 31},
        {"IRGB 0x7FFF unpacks IR1", 28, 0x7FFF, 9, 0xF80},
        {"IRGB 0x7FFF unpacks IR3", 28, 0x7FFF, 11, 0xF80},
        {"IRGB reads back packed", 28, 0x7FFF, 28, 0x7FFF},
        {"ORGB mirrors IRGB", 28, 0xFFFF, 29, 0x7FFF},
        {"IR1 -5 packs as 0", 9, 0xFFFFFFFB, 28, 0},
        {"IR1 0x1000 packs as 31", 9, 0x1000, 28, 31},
        {"IR1 0x0F80 packs as 31", 9, 0x0F80, 28, 31},
        {"IR1 0x0080 packs as 1", 9, 0x0080, 28, 1},
        {"OTZ zero-extends", 7, 0xFFFFFFFF, 7, 0xFFFF},
        {"SZ2 zero-extends", 18, 0x12348765, 18, 0x8765},
        {"VZ0 sign-extends", 1, 0x00008000, 1, 0xFFFF8000},
        {"IR0 sign-extends", 8, 0x1234F000, 8, 0xFFFFF000},
        {"VXY0 is raw", 0, 0x80017FFF, 0, 0x80017FFF},
        {"MAC2 is raw", 26, 0x80000001, 26, 0x80000001},
        {"index 32 reads 0", 32, 0x12345678, 32, 0},
        {"index 0x120 reads register 0x20, none", 0x120, 1, 0x120, 0},
        {"only the low 8 bits of a read index count", 6, 0xCAFEF00D, 0x306, 0xCAFEF00D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        gte_write_data(&ctx, c.reg, c.value);
        EXPECT_EQ(gte_read_data(&ctx, c.read_reg), c.expected);
    }
}

// Bit 31 of FLAG is derived, not stored: it is set when an error bit is set, and bits 12 and
// 19..22 are not error bits. So 0x80000000 alone reads back as 0, while 0xFFFFFFFF loses bits
// 0..11 and gets its summary back from the other bits, giving 0xFFFFF000.
TEST_F(GteRegs, ControlWriteThenReadFollowsTheRegisterRules)
{
    const struct {
        const char* why;
        uint32_t reg, value, expected;
    } cases[] = {
        {"FLAG keeps bit 12 without the summary", 31, 0x00001000, 0x00001000},
        {"FLAG bit 13 sets the summary", 31, 0x00002000, 0x80002000},
        {"FLAG drops bits 0..11", 31, 0xFFFFFFFF, 0xFFFFF000},
        {"FLAG bit 31 alone is not kept", 31, 0x80000000, 0x00000000},
        {"FLAG bits 19..22 do not summarise", 31, 0x00780000, 0x00780000},
        {"H sign-extends from 0x8000", 26, 0x00008000, 0xFFFF8000},
        {"RT33 sign-extends", 4, 0x0001FFFF, 0xFFFFFFFF},
        {"ZSF4 sign-extends", 30, 0x00007FFF, 0x00007FFF},
        {"OFX is raw", 24, 0x80000000, 0x80000000},
        {"index 32 reads 0", 32, 0x12345678, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        gte_write_ctrl(&ctx, c.reg, c.value);
        EXPECT_EQ(gte_read_ctrl(&ctx, c.reg), c.expected);
    }
}

// IR1 and LZCS are given values first so that both computed registers hold something other than
// what is written to them: 0x100 >> 7 = 2 for ORGB, and eight leading zeros in 0x00F00000 for
// LZCR.
TEST_F(GteRegs, ComputedRegistersIgnoreWrites)
{
    gte_write_data(&ctx, 9, 0x100);
    gte_write_data(&ctx, 30, 0x00F00000);
    uint32_t before[64];
    // Copies all 64 context words, 128 bytes for each bank of 32, so an ignored write that leaks
    // into another register, such as ORGB into IR1, is caught as well.
    std::memcpy(before, ctx.gte_data, 128);
    std::memcpy(before + 32, ctx.gte_ctrl, 128);
    gte_write_data(&ctx, 29, 0x1234);   // ORGB
    gte_write_data(&ctx, 31, 7);        // LZCR
    EXPECT_EQ(0, std::memcmp(before, ctx.gte_data, 128));
    EXPECT_EQ(0, std::memcmp(before + 32, ctx.gte_ctrl, 128));
    EXPECT_EQ(gte_read_data(&ctx, 29), 2u);
    EXPECT_EQ(gte_read_data(&ctx, 31), 8u);
}

// Registers 12 to 14 are the three FIFO entries, oldest first. A write to 15 shifts them down and
// fills 14, while a write to 12, 13 or 14 changes that entry alone.
TEST_F(GteRegs, ScreenFifoPushesOnSxypAndReportsEveryScreenWrite)
{
    gte_write_data(&ctx, 15, 0xA);
    gte_write_data(&ctx, 15, 0xB);
    gte_write_data(&ctx, 15, 0xC);
    EXPECT_EQ(gte_read_data(&ctx, 12), 0xAu);
    EXPECT_EQ(gte_read_data(&ctx, 13), 0xBu);
    EXPECT_EQ(gte_read_data(&ctx, 14), 0xCu);
    EXPECT_EQ(gte_read_data(&ctx, 15), 0xCu);   // SXYP reads SXY2

    gte_write_data(&ctx, 14, 0xD);               // SXY2 replaces without a shift
    EXPECT_EQ(gte_read_data(&ctx, 13), 0xBu);
    EXPECT_EQ(gte_read_data(&ctx, 15), 0xDu);
    gte_write_data(&ctx, 12, 0xE);
    EXPECT_EQ(gte_read_data(&ctx, 13), 0xBu);

    // Three pushes plus the direct writes to 14 and 12 make five reports. The last report carries
    // the register number written, 12, with its value.
    EXPECT_EQ(g_fake.reg_writes, 5);
    EXPECT_EQ(g_fake.last_reg, 12u);
    EXPECT_EQ(g_fake.last_reg_value, 0xEu);
    gte_write_data(&ctx, 16, 1);                 // SZ0 is no screen register
    EXPECT_EQ(g_fake.reg_writes, 5);
}

// The words are stored straight into the context because the write accessors would already have
// put them in canonical form.
TEST_F(GteRegs, CanonicalisationFixesWordsLeftRaw)
{
    ctx.gte_data[1] = 0x12348000;    // VZ0
    ctx.gte_data[7] = 0xFFFF1234;    // OTZ
    ctx.gte_data[10] = 0x0000FF00;   // IR2 (negative)
    ctx.gte_data[9] = 0x00000F80;    // IR1
    ctx.gte_data[14] = 0x00050006;   // SXY2
    ctx.gte_data[15] = 0xDEADBEEF;   // SXYP
    ctx.gte_data[17] = 0x00018000;   // SZ1
    ctx.gte_data[30] = 0x00010000;   // LZCS
    ctx.gte_data[31] = 0;            // LZCR
    ctx.gte_ctrl[26] = 0x00018000;   // H
    ctx.gte_ctrl[31] = 0x00001FFF;   // FLAG is left as stored
    gte_canonicalize_cpu_state(&ctx);
    EXPECT_EQ(ctx.gte_data[1], 0xFFFF8000u);
    EXPECT_EQ(ctx.gte_data[7], 0x1234u);
    EXPECT_EQ(ctx.gte_data[10], 0xFFFFFF00u);
    EXPECT_EQ(ctx.gte_data[15], 0x00050006u);
    EXPECT_EQ(ctx.gte_data[17], 0x8000u);
    // IRGB is rebuilt from the IR registers: IR1 gives 0xF80 >> 7 = 31, the negative IR2 gives 0
    // and IR3 is 0, so the packed word is 31. LZCR becomes 15 because LZCS 0x00010000 starts with
    // 15 zero bits.
    EXPECT_EQ(ctx.gte_data[28], 31u);
    EXPECT_EQ(ctx.gte_data[29], 31u);
    EXPECT_EQ(ctx.gte_data[31], 15u);
    EXPECT_EQ(ctx.gte_ctrl[26], 0xFFFF8000u);
    EXPECT_EQ(ctx.gte_ctrl[31], 0x00001FFFu);

    // Any accessor write canonicalises every word first.
    ctx.gte_data[3] = 0x0000FFFF;
    gte_write_ctrl(&ctx, 0, 0);
    EXPECT_EQ(ctx.gte_data[3], 0xFFFFFFFFu);
}

// The working-copy rules agree with the context rules over random words.
TEST_F(GteRegs, WorkingCopyRulesMatchTheContextRules)
{
    // A fixed seed gives the same words on each run, so a failing round can be reproduced.
    std::mt19937 rng(0xC0FFEE);
    for (int round = 0; round < 200; round++) {
        SetUp();
        // The ascending order matters: the write to 15 pushes the words already put in 12 to 14,
        // and the write to 28 replaces IR1 to IR3 set through 9 to 11.
        for (uint32_t r = 0; r < 32; r++) gte_write_data(&ctx, r, rng());
        for (uint32_t r = 0; r < 32; r++) gte_write_ctrl(&ctx, r, rng());
        GTEState s;
        gte_state_load(&ctx, &s);
        s.FLAG = ctx.gte_ctrl[31];   // the load masks the summary off for the next command
        // Comparing before the extra write separates a fault in the load from a fault in the write
        // rules.
        for (uint32_t r = 0; r < 32; r++) {
            ASSERT_EQ(gte_mfc2(&s, r), gte_read_data(&ctx, r)) << "data " << r;
            ASSERT_EQ(gte_cfc2(&s, r), gte_read_ctrl(&ctx, r)) << "control " << r;
        }
        const uint32_t reg = rng() % 32, value = rng();
        const bool data = rng() & 1;
        // The same write goes to both copies, then all 64 registers are compared again, so side
        // effects on other registers must agree too, not only the register written.
        if (data) gte_mtc2(&s, reg, value), gte_write_data(&ctx, reg, value);
        else gte_ctc2(&s, reg, value), gte_write_ctrl(&ctx, reg, value);
        for (uint32_t r = 0; r < 32; r++) {
            ASSERT_EQ(gte_mfc2(&s, r), gte_read_data(&ctx, r)) << (data ? "MTC2 " : "CTC2 ") << reg << ", data " << r;
            ASSERT_EQ(gte_cfc2(&s, r), gte_read_ctrl(&ctx, r)) << (data ? "MTC2 " : "CTC2 ") << reg << ", control " << r;
        }
    }
}

}  // namespace
