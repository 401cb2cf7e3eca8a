// gte_commands_test.cpp - the executor and the command set: saturation and
// FLAG edge cases, MVMVA's fixed matrix and far-colour form, DPCT's order,
// the render-pass hook, unassigned command numbers, latency charging and
// what the executor tells the precision and widescreen layers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../core_support/core_machine.h"
#include "geometry/gte_internal.h"
#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"
#include "psx_timing.h"

namespace {

constexpr uint32_t SF = 1u << 19, LM = 1u << 10;
constexpr uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv) { return 0x12 | mx << 17 | v << 15 | cv << 13; }

class GteCommands : public ::testing::Test {
protected:
    CPUState ctx;
    void SetUp() override
    {
        gte_test_reset();
        std::memset(&ctx, 0, sizeof ctx);
    }
    void d(uint32_t r, uint32_t v) { gte_write_data(&ctx, r, v); }
    void c(uint32_t r, uint32_t v) { gte_write_ctrl(&ctx, r, v); }
    uint32_t D(uint32_t r) { return gte_read_data(&ctx, r); }
    uint32_t C(uint32_t r) { return gte_read_ctrl(&ctx, r); }
    void run(uint32_t command) { psx_hle_gte_execute(&ctx, command); }
};

TEST_F(GteCommands, ScreenDepthAverageSaturatesOtz)
{
    const struct {
        const char* why;
        uint32_t command, zsf, sz0, sz;   // SZ1..SZ3 all sz
        uint32_t mac0, otz, flag;
    } cases[] = {
        {"AVSZ3 at full depth saturates OTZ", 0x2D, 0x1000, 0, 0xFFFF, 0x2FFFD000, 0xFFFF, 0x80040000},
        {"AVSZ3 with ZSF3 0x155", 0x2D, 0x155, 0, 0xFFFF, 0x03FEFC01, 0x3FEF, 0},
        {"AVSZ4 with a negative ZSF4", 0x2E, 0xFFFF, 5, 6, 0xFFFFFFE9, 0, 0x80040000},
        {"AVSZ4 above 32 bits", 0x2E, 0x7FFF, 0xFFFF, 0xFFFF, 0xFFFA0004 /* low 32 of 0x1FFFA0004 */, 0xFFFF,
         0x80050000},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        c(t.command == 0x2D ? 29 : 30, t.zsf);
        d(16, t.sz0);
        for (uint32_t r = 17; r <= 19; r++) d(r, t.sz);
        run(t.command);
        EXPECT_EQ(D(24), t.mac0);
        EXPECT_EQ(D(7), t.otz);
        EXPECT_EQ(C(31), t.flag);
    }
}

TEST_F(GteCommands, SqrSaturatesIrWithoutMacFlags)
{
    d(9, 0x7FFF);
    run(0x28);
    EXPECT_EQ(D(25), 0x3FFF0001u);
    EXPECT_EQ(D(9), 0x7FFFu);
    EXPECT_EQ(C(31), 0x81000000u);
}

// With the far colour as translation only the first column's sum reports saturation.
TEST_F(GteCommands, MvmvaFarColourFlagsFromTheDroppedColumn)
{
    c(0, 0x7FFF);   // RT11
    d(0, 0x7FFF);   // VX0
    run(mvmva(0, 0, 2));
    EXPECT_EQ(D(25), 0u);   // the first column is dropped from the result
    EXPECT_EQ(D(9), 0u);
    EXPECT_EQ(C(31), 0x81000000u);

    SetUp();
    c(0, 0x7FFF);
    d(0, 0x7FFF);
    run(mvmva(0, 0, 0));    // the same with TR keeps the column
    EXPECT_EQ(D(25), 0x3FFF0001u);
}

TEST_F(GteCommands, MvmvaFixedMatrixAndThePrecisionReport)
{
    d(6, 0x00000010);       // R = 0x10: row 1 is (-0x100, 0x100, IR0)
    d(8, 3);                // IR0
    c(0, 0x00050000);       // RT12 = 5
    c(1, 0x00000007);       // RT13 = 7
    c(2, 0x00000009);       // RT22 = 9
    c(13, 2);               // RBK
    d(0, 0x00020001);       // V0 = (1, 2, 4)
    d(1, 4);
    run(mvmva(3, 0, 1));
    EXPECT_EQ(static_cast<int32_t>(D(25)), 2 * 4096 - 0x100 * 1 + 0x100 * 2 + 3 * 4);
    EXPECT_EQ(static_cast<int32_t>(D(26)), 7 * (1 + 2 + 4));
    EXPECT_EQ(static_cast<int32_t>(D(27)), 9 * (1 + 2 + 4));
    ASSERT_EQ(g_fake.mvmva_reports, 1);
    const PGXPMvmva& r = g_fake.last_mvmva;
    EXPECT_EQ(r.matrix, 3u);
    EXPECT_EQ(r.translation, 1u);
    EXPECT_EQ(r.t[0], 2 * 4096);
    EXPECT_EQ(r.m[0], -0x100);
    EXPECT_EQ(r.m[2], 3);
    EXPECT_EQ(r.mac[0], static_cast<int32_t>(D(25)));
    EXPECT_EQ(r.v[2], 4);
}

// With IR0 0 the depth cue leaves each colour as it was, so the FIFO keeps
// its order only when the oldest colour is cued first.
TEST_F(GteCommands, DpctCuesTheOldestColourFirst)
{
    d(6, 0xAB000000);   // CODE byte
    d(20, 0x00112233);
    d(21, 0x00445566);
    d(22, 0x00778899);
    run(0x2A | SF);
    EXPECT_EQ(D(20), 0xAB112233u);
    EXPECT_EQ(D(21), 0xAB445566u);
    EXPECT_EQ(D(22), 0xAB778899u);
    EXPECT_EQ(C(31), 0u);
}

TEST_F(GteCommands, InterpolationAndGeneralPurposeForms)
{
    const struct {
        const char* why;
        uint32_t command, ir0, mac_before;
        int32_t expected[3];
    } cases[] = {
        {"INTPL with IR0 1.0 reaches the far colour", 0x11 | SF, 0x1000, 0, {0x100, -0x200, 0x300}},
        {"INTPL with IR0 0 keeps IR", 0x11 | SF, 0, 0, {0x10, 0x20, 0x30}},
        {"GPF ignores the old MAC", 0x3D | SF, 0x2000, 1000, {0x20, 0x40, 0x60}},
        {"GPL adds to the old MAC", 0x3E | SF, 0x2000, 1000, {1000 + 0x20, 1000 + 0x40, 1000 + 0x60}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        SetUp();
        c(21, 0x100), c(22, static_cast<uint32_t>(-0x200)), c(23, 0x300);
        d(8, t.ir0);
        d(9, 0x10), d(10, 0x20), d(11, 0x30);
        for (uint32_t r = 25; r <= 27; r++) d(r, t.mac_before);
        run(t.command);
        for (int n = 0; n < 3; n++) EXPECT_EQ(static_cast<int32_t>(D(25 + n)), t.expected[n]) << "MAC" << n + 1;
    }
}

int hook_calls;
int hook_answer;
int hook_rewrite(CPUState* ctx, uint32_t)
{
    hook_calls++;
    for (int i = 0; i < 8; i++) ctx->gte_ctrl[i] = 0;
    ctx->gte_ctrl[5] = 7;   // TRX the command will read
    return hook_answer;
}

TEST_F(GteCommands, ProjectionHookMayRewriteAndRestoreTheView)
{
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "hook answers 1: ctrl 0..7 restored" : "hook answers 0: its writes stay");
        SetUp();
        hook_calls = 0;
        hook_answer = answer;
        uint32_t before[8];
        for (uint32_t r = 0; r < 8; r++) c(r, 0x1000 + r);
        std::memcpy(before, ctx.gte_ctrl, sizeof before);
        g_psx_projection_command = hook_rewrite;
        run(0x01 | SF);
        run(0x06);   // only RTPS and RTPT are offered
        g_psx_projection_command = nullptr;
        EXPECT_EQ(hook_calls, 1);
        EXPECT_EQ(D(25), 7u);   // MAC1 from the hook's TRX
        EXPECT_EQ(std::memcmp(before, ctx.gte_ctrl, sizeof before) == 0, answer != 0);
    }
}

TEST_F(GteCommands, UnassignedNumbersRunAsNoOperationAndLogOnce)
{
    const uint32_t unassigned[] = {0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 21, 23, 24, 25, 26, 29, 31, 33, 34,
                                   35, 36, 37, 38, 39, 43, 44, 47, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
    for (uint32_t r = 0; r < 32; r++) d(r, 0x1111 * (r + 1));
    for (uint32_t r = 0; r < 31; r++) c(r, 0x2222 * (r + 1));
    const uint64_t count = gte_unassigned_command_count();
    for (uint32_t n : unassigned) {
        SCOPED_TRACE(n);
        c(31, 0x7FFFF000);
        uint32_t data[32], ctrl[31];
        std::memcpy(data, ctx.gte_data, sizeof data);
        std::memcpy(ctrl, ctx.gte_ctrl, sizeof ctrl);
        testing::internal::CaptureStderr();
        run(n | SF | LM);
        run(n);
        const std::string log = testing::internal::GetCapturedStderr();
        char want[96];
        std::snprintf(want, sizeof want, "vandrosel: GTE command %02X is not assigned; executed as no operation\n", n);
        EXPECT_EQ(log, want);   // the second run of the same number is not logged
        EXPECT_EQ(C(31), 0u);   // only FLAG changed
        EXPECT_EQ(0, std::memcmp(data, ctx.gte_data, sizeof data));
        EXPECT_EQ(0, std::memcmp(ctrl, ctx.gte_ctrl, sizeof ctrl));
    }
    EXPECT_EQ(gte_unassigned_command_count() - count, 2 * std::size(unassigned));
}

TEST_F(GteCommands, ProjectionTellsTheWidescreenAndSourceLayers)
{
    g_fake.fg_enabled = 1;
    ctx.gpr[PSX_REG_RA] = 0x80012348;
    c(26, 0x100);
    c(7, 0x100);   // TRZ: every vertex in front
    run(0x01 | SF);
    EXPECT_EQ(g_fake.projected_vertices, 1u);
    EXPECT_EQ(g_fake.sxy_notes, 1);
    ASSERT_EQ(g_fake.fg_notes, 1);
    EXPECT_EQ(g_fake.fg_site[0], 0x00012348u);
    EXPECT_EQ(g_gte_proj.gte_caller_ra, 0x00012348u);

    g_fake = GteFakes{};
    g_fake.fg_enabled = 1;
    d(0, 0x00000010), d(2, 0x00000020), d(4, 0x00000030);
    run(0x30 | SF);
    EXPECT_EQ(g_fake.project_notes, 1);
    EXPECT_EQ(g_fake.projected_vertices, 3u);
    EXPECT_EQ(g_fake.sxy_notes, 3);
    ASSERT_EQ(g_fake.fg_notes, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(g_fake.fg_sxy[i], D(12 + i)) << i;
}

// Whatever the registers hold, every command number with every field leaves
// the 64 words canonical: canonicalising them again changes nothing.
TEST_F(GteCommands, EveryCommandLeavesTheWordsCanonical)
{
    std::mt19937 rng(0x5EED);
    testing::internal::CaptureStderr();   // the unassigned numbers log once each
    for (uint32_t number = 0; number < 64; number++) {
        for (int round = 0; round < 16; round++) {
            for (uint32_t r = 0; r < 32; r++) d(r, rng());
            for (uint32_t r = 0; r < 32; r++) c(r, rng());
            run(number | (rng() & 0x1FFFFC0));
            uint32_t after[64];
            std::memcpy(after, ctx.gte_data, 128);
            std::memcpy(after + 32, ctx.gte_ctrl, 128);
            gte_canonicalize_cpu_state(&ctx);
            ASSERT_EQ(0, std::memcmp(after, ctx.gte_data, 128)) << "command " << number;
            ASSERT_EQ(0, std::memcmp(after + 32, ctx.gte_ctrl, 128)) << "command " << number;
            ASSERT_EQ(ctx.gte_ctrl[31] & 0xFFFu, 0u);
            ASSERT_EQ((ctx.gte_ctrl[31] >> 31) != 0, (ctx.gte_ctrl[31] & 0x7F87E000u) != 0);
        }
    }
    testing::internal::GetCapturedStderr();
}

// gte_execute starts the busy window with the latency table's entry;
// psx_hle_gte_execute charges nothing.
TEST(GteLatency, CommandsStartTheBusyWindowFromTheTable)
{
    CPUState ctx;
    core_machine_reset(&ctx);
    gte_test_reset();
    const uint32_t commands[] = {0x01, 0x06, 0x2E, 0x30, 0x3F, 0x02};
    for (uint32_t cmd : commands) {
        SCOPED_TRACE(cmd);
        psx_gte_stall(&ctx);
        const uint64_t before = psx_get_cycle_count();
        gte_execute(&ctx, cmd | SF);
        EXPECT_EQ(ctx.gte_ready_cycle, before + psx_gte_cmd_latency(cmd));
        psx_gte_stall(&ctx);
        const uint64_t ready = ctx.gte_ready_cycle;
        psx_hle_gte_execute(&ctx, cmd);
        EXPECT_EQ(ctx.gte_ready_cycle, ready);
    }
}

}  // namespace
