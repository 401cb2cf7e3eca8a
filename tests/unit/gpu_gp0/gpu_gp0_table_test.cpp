// The GP0 word-count table driven through the port: every command byte that
// completes is sent word by word, must execute exactly on its last word (not
// before), must return the port to idle, and must reach the backend with the
// draw calls its class makes. The fatal bytes stop the machine.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "gpu_gp0_test_support.h"

namespace {

struct Row {
    uint32_t lo, hi;     // command bytes
    int32_t  words;      // the table's count
    int32_t  slot;       // the draw slot it reaches (0 = none)
    uint32_t calls;      // how many calls of that slot
};

// Filler words: word i is the vertex (16 i, 16 i), which keeps every
// primitive inside the draw area and within the size limits; as a size word it
// is 16 i by 16 i, as a texture word it samples inside page 0.
constexpr Row k_rows[] = {
    {0x00, 0x01, 1, 0, 0},            {0x02, 0x02, 3, SLOT_FILL, 1},       {0x03, 0x1E, 1, 0, 0},
    {0x20, 0x23, 4, SLOT_FLAT_TRI, 1}, {0x24, 0x27, 7, SLOT_TEX_TRI, 1},   {0x28, 0x2B, 5, SLOT_FLAT_TRI, 2},
    {0x2C, 0x2F, 9, SLOT_TEX_TRI, 2},  {0x30, 0x33, 6, SLOT_GOURAUD_TRI, 1}, {0x34, 0x37, 9, SLOT_SHADED_TEX_TRI, 1},
    {0x38, 0x3B, 8, SLOT_GOURAUD_TRI, 2}, {0x3C, 0x3F, 12, SLOT_SHADED_TEX_TRI, 2}, {0x40, 0x47, 3, SLOT_LINE, 1},
    {0x50, 0x57, 4, SLOT_SHADED_LINE, 1}, {0x60, 0x63, 3, SLOT_FLAT_RECT, 1}, {0x64, 0x67, 4, SLOT_TEX_RECT, 1},
    {0x68, 0x6B, 2, SLOT_FLAT_RECT, 1}, {0x6C, 0x6F, 3, SLOT_TEX_RECT, 1}, {0x70, 0x73, 2, SLOT_FLAT_RECT, 1},
    {0x74, 0x77, 3, SLOT_TEX_RECT, 1}, {0x78, 0x7B, 2, SLOT_FLAT_RECT, 1}, {0x7C, 0x7F, 3, SLOT_TEX_RECT, 1},
    {0x80, 0x9F, 4, SLOT_COPY, 1},     {0xA0, 0xBF, 3, 0, 0},               {0xC0, 0xDF, 3, 0, 0},
    {0xE0, 0xEF, 1, 0, 0},             {0xFF, 0xFF, 1, 0, 0},
};

uint32_t filler(int32_t i) { return 0x00100010u * static_cast<uint32_t>(i); }

}  // namespace

TEST(Gp0Table, EveryCommandCompletesOnItsLastWordAndReachesTheBackend)
{
    for (const Row& r : k_rows) {
        for (uint32_t cmd = r.lo; cmd <= r.hi; cmd++) {
            SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << cmd);
            gp0_test_fresh();
            ASSERT_EQ(gpu_gp0_command_word_count(cmd), r.words);
            const uint32_t before = gpu_get_opcode_count(cmd);
            gp0_send({cmd << 24});
            for (int32_t i = 1; i < r.words; i++) {
                EXPECT_EQ(gpu_get_opcode_count(cmd), before) << "executed early, before word " << i;
                gp0_send({filler(i)});
            }
            EXPECT_EQ(gpu_get_opcode_count(cmd), before + 1);
            const std::vector<GrRecordedCall> draws = gp0_draw_calls();
            if (r.slot == 0) {
                EXPECT_TRUE(draws.empty());
            } else {
                EXPECT_EQ(draws.size(), r.calls);
                for (const GrRecordedCall& c : draws) EXPECT_EQ(c.slot, r.slot);
            }
            if (cmd >= 0xA0 && cmd <= 0xBF) {
                EXPECT_EQ(g_gpu.gp0_state, 2u);   // the pixel stream follows
                EXPECT_EQ(gr_rec_count_slot(SLOT_UPLOAD_OPEN), 1u);
            } else {
                EXPECT_EQ(g_gpu.gp0_state, 0u);
            }
            EXPECT_EQ(g_gpu.vram_read_active, cmd >= 0xC0 && cmd <= 0xDF ? 1u : 0u);
        }
    }
}

TEST(Gp0Table, PolylinesAreOpenEndedAndNeverEnterTheCommandBuffer)
{
    for (uint32_t cmd : {0x48u, 0x4Fu, 0x58u, 0x5Fu}) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << cmd);
        gp0_test_fresh();
        ASSERT_EQ(gpu_gp0_command_word_count(cmd), -1);
        g_gpu.gp0_cmd_buf[0] = 0x12345678u;
        const bool shaded = cmd >= 0x58;
        gp0_send({cmd << 24, filler(1)});
        if (shaded) gp0_send({0x0000FF00u});
        gp0_send({filler(2)});
        if (shaded) gp0_send({0x00FF0000u});
        gp0_send({filler(3), 0x55555555u});
        EXPECT_EQ(g_gpu.gp0_state, 0u);
        EXPECT_EQ(g_gpu.gp0_cmd_buf[0], 0x12345678u);
        EXPECT_EQ(gr_rec_count_slot(shaded ? SLOT_SHADED_LINE : SLOT_LINE), 2u);
    }
}

TEST(Gp0TableDeathTest, UnknownCommandBytesStopTheMachine)
{
    EXPECT_EXIT(
        {
            gp0_test_fresh();
            gp0_send({0xF0000000u});
        },
        testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)");
    EXPECT_EXIT(
        {
            gp0_test_fresh();
            gp0_send({0xFE123456u});
        },
        testing::ExitedWithCode(1), "GPU GP0 unknown command 0xFE \\(word 0xFE123456\\)");
    EXPECT_EXIT(
        {
            gp0_test_fresh();
            gp0_send({0x1F00ABCDu});
        },
        testing::ExitedWithCode(1), "GPU GP0 unimplemented command 0x1F \\(word 0x1F00ABCD\\)");
}
