// GP0 counters and histories: the class counters, the A0 history that keeps
// only the first 128 uploads, the C0 ring that wraps at 256, the GPUREAD
// capture hook, and the empty GP0 ring interface.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_services.h"
#include "gpu_gp0_test_support.h"
#include "psx_cpu.h"
#include "psx_diag.h"

namespace {

// Drives GP0 commands through the GPU and reads back its bookkeeping: class and opcode counters,
// upload and readback histories, and the per-frame drawing marks. Counters are compared with a
// baseline taken first, and the histories are filled up to their limit, so results do not depend
// on what earlier tests sent. Stats carries one snapshot of the five class counters, which stats
// fills in a single call.
struct Stats { uint64_t nop, fill, draw, env, copy; };
Stats stats(void)
{
    Stats s{};
    gpu_get_gp0_stats(&s.nop, &s.fill, &s.draw, &s.env, &s.copy);
    return s;
}

// Two pixels wide and one high, which is exactly one data word, so the upload is complete when
// this returns and the next word starts a new command.
void upload_1x2(uint32_t x, uint32_t pixels)
{
    gp0_send({0xA0000000u, x, (1u << 16) | 2u, pixels});
}

}  // namespace

TEST(Gp0Counters, ClassesAndOpcodes)
{
    gp0_test_fresh();
    const Stats before = stats();
    const uint32_t op03 = gpu_get_opcode_count(0x03), opE7 = gpu_get_opcode_count(0xE7);
    const uint32_t op48 = gpu_get_opcode_count(0x48), opE1 = gpu_get_opcode_count(0xE1);
    gp0_send({0x00000000u, 0x01000000u, 0x03000000u, 0x1E000000u, 0xE0000000u, 0xE7000000u, 0xFF000000u});
    gp0_send({0x02000000u, 0u, 0u});                                  // fill
    gp0_send({0x20000000u, 0u, 0u, 0u});                              // draw
    // 0x55555555 ends the polyline after two vertices; without it the words that follow would be
    // taken as more vertices.
    gp0_send({0x48000000u, 0u, 0u, 0x55555555u});                     // polyline start: draw
    gp0_send({0x80000000u, 0u, 0u, 0u, 0xC0000000u, 0u, 0x00010001u}); // copy, readback
    gp0_send({0xE1000000u, 0xE6000000u});                             // environment
    const Stats after = stats();
    // Only opcodes 0x00 and 0x01 count as nop, although the first batch held seven commands that
    // draw nothing.
    EXPECT_EQ(after.nop - before.nop, 2u);
    EXPECT_EQ(after.fill - before.fill, 1u);
    EXPECT_EQ(after.draw - before.draw, 2u);
    // The VRAM copy and the readback share one class.
    EXPECT_EQ(after.copy - before.copy, 2u);
    EXPECT_EQ(after.env - before.env, 2u);
    EXPECT_EQ(gpu_get_opcode_count(0x03), op03 + 1);   // counted by opcode, in no class
    EXPECT_EQ(gpu_get_opcode_count(0xE7), opE7 + 1);
    EXPECT_EQ(gpu_get_opcode_count(0x48), op48 + 1);
    EXPECT_EQ(gpu_get_opcode_count(0xE1), opE1 + 1);
}

TEST(Gp0History, A0KeepsTheFirst128UploadsWithTheirContext)
{
    gp0_test_fresh();
    // Guest context: sp near the end of 2 MiB RAM, so only 3 stack words fit.
    g_test_cpu.gpr[PSX_REG_SP] = 0x801FFFF4u;
    g_test_cpu.gpr[PSX_REG_RA] = 0x80011111u;
    g_test_cpu.gpr[PSX_REG_S1] = 0x11u;
    g_test_cpu.gpr[PSX_REG_S2] = 0x22u;
    g_test_cpu.gpr[PSX_REG_A0] = 0xA0u;
    g_test_cpu.gpr[PSX_REG_A1] = 0xA1u;
    debug_cpu_ptr = &g_test_cpu;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t v = 0x5000u + i;
        // The guest address 0x801FFFF4 is offset 0x1FFFF4 in RAM; 12 bytes remain up to 0x200000,
        // room for the three words.
        std::memcpy(g_test_ram + 0x1FFFF4 + 4 * i, &v, 4);
    }
    g_debug_current_func_addr = 0x80022222u;
    // Wider than 32 bits on purpose: the upload record keeps the low half, so 0x100000007 reads
    // back as 7.
    s_frame_count = 0x100000007ull;

    int32_t n = gpu_get_a0_count();
    // The history stops growing at 128, and gp0_test_fresh is not relied on to empty it. If
    // earlier uploads have filled it, no record n can be made and this part is skipped.
    if (n < 128) {
        // An upload of 3 words: 3 counted, three first words, the fourth stays 0.
        gp0_send({0xA0000000u, (2u << 16) | 1u, (1u << 16) | 6u, 0x11u, 0x22u, 0x33u});
        ASSERT_EQ(gpu_get_a0_count(), n + 1);
        uint16_t x, y, w, h;
        uint32_t first, second;
        int32_t words;
        ASSERT_EQ(gpu_get_a0_history(n, &x, &y, &w, &h, &first, &second, &words), 1);
        EXPECT_EQ(x, 1u);
        EXPECT_EQ(y, 2u);
        EXPECT_EQ(w, 6u);
        EXPECT_EQ(h, 1u);
        EXPECT_EQ(first, 0x11u);
        EXPECT_EQ(second, 0x22u);
        // Six pixels of 16 bits in one row make three words.
        EXPECT_EQ(words, 3);
        uint32_t func, sp, ra, s1, stack[10];
        ASSERT_EQ(gpu_get_a0_extra(n, &func, &sp, &ra, &s1, stack), 1);
        EXPECT_EQ(func, 0x80022222u);
        EXPECT_EQ(sp, 0x801FFFF4u);
        EXPECT_EQ(ra, 0x80011111u);
        EXPECT_EQ(s1, 0x11u);
        EXPECT_EQ(stack[0], 0x5000u);
        EXPECT_EQ(stack[2], 0x5002u);
        EXPECT_EQ(stack[3], 0u);   // past the end of RAM: not read
        uint32_t s2, a0, a1, frame;
        ASSERT_EQ(gpu_get_a0_src(n, &s2, &a0, &a1, &frame), 1);
        EXPECT_EQ(s2, 0x22u);
        EXPECT_EQ(a0, 0xA0u);
        EXPECT_EQ(a1, 0xA1u);
        EXPECT_EQ(frame, 7u);
    }
    // The uploads that fill the history run without a guest CPU, so the pointer is cleared before
    // them.
    debug_cpu_ptr = nullptr;
    while (gpu_get_a0_count() < 128) upload_1x2(0, 0x00010001u);

    // The 129th upload is not recorded and its words touch no record.
    uint32_t first_before;
    int32_t words_before;
    // Record 127 is the last one, where stray words of a further upload would show up. A null
    // pointer skips the field it stands for.
    ASSERT_EQ(gpu_get_a0_history(127, nullptr, nullptr, nullptr, nullptr, &first_before, nullptr, &words_before), 1);
    upload_1x2(0, 0xDEADBEEFu);
    EXPECT_EQ(gpu_get_a0_count(), 128);
    uint32_t first_after;
    int32_t words_after;
    ASSERT_EQ(gpu_get_a0_history(127, nullptr, nullptr, nullptr, nullptr, &first_after, nullptr, &words_after), 1);
    EXPECT_EQ(first_after, first_before);
    EXPECT_EQ(words_after, words_before);

    // Out-of-range indices answer 0 and write nothing.
    uint16_t x = 0xABCD;
    // Marker values that must still be there after the calls have refused their index.
    uint32_t func = 0x1234, s2 = 0x5678;
    EXPECT_EQ(gpu_get_a0_history(-1, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_get_a0_history(128, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_get_a0_extra(128, &func, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_get_a0_src(-1, &s2, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, 0xABCDu);
    EXPECT_EQ(func, 0x1234u);
    EXPECT_EQ(s2, 0x5678u);
}

TEST(Gp0History, C0RingWrapsAt256AndIndexZeroIsTheOldest)
{
    gp0_test_fresh();
    const uint64_t total_before = gpu_get_c0_total();
    for (uint32_t i = 0; i < 300; i++) {
        s_frame_count = 1000 + i;
        // x carries the loop number, so a record read back tells which command made it.
        gp0_send({0xC0000000u, i & 0x3FF, 0x00010001u});
    }
    EXPECT_EQ(gpu_get_c0_total(), total_before + 300);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint16_t x;
    ASSERT_EQ(gpu_get_c0_history(0, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              1);
    // 300 commands into 256 places drop the oldest 300 - 256 = 44, so index 0 holds x = 44 and
    // index 255 holds x = 299.
    EXPECT_EQ(x, 44u);   // the 45th command
    EXPECT_EQ(gpu_get_c0_frame(0), 1044u);
    ASSERT_EQ(gpu_get_c0_history(255, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              1);
    EXPECT_EQ(x, 299u);
    EXPECT_EQ(gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              0);
    EXPECT_EQ(gpu_get_c0_frame(-1), 0u);

    // GPUREAD's words land in the newest record until the transfer ends.
    gpu_gp0_c0_note_read(0xAAAA5555u, 0);
    // The second argument 1 marks the last word of the transfer. This word is still stored, but it
    // closes the record, so the word count stays at 2.
    gpu_gp0_c0_note_read(0x12345678u, 1);
    gpu_gp0_c0_note_read(0xFFFFFFFFu, 0);   // after the end: no record
    uint32_t first, second;
    int32_t words;
    ASSERT_EQ(gpu_get_c0_history(255, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second,
                                 &words),
              1);
    EXPECT_EQ(first, 0xAAAA5555u);
    EXPECT_EQ(second, 0x12345678u);
    EXPECT_EQ(words, 2);
}

TEST(Gp0History, RingInterfaceAnswersEmpty)
{
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    // With a capacity of 0 the dump must accept a null buffer and report no entries.
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, nullptr, 0), 0u);
    gpu_gp0_ring_frame_span(nullptr, nullptr);
    // Non-zero at the start, so the zeros checked below must have been written by the call.
    uint32_t first = 7, last = 9;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
}

TEST(Gp0Bookkeeping, OverhangStartsPastTwentyFourPixelsOutside)
{
    gp0_test_fresh();
    s_frame_count = 50;
    // -1 is no real frame number, so it shows whether any triangle has marked the frame yet.
    ws_ovh_frame = -1;
    ws_ovh_count = 0;
    const int32_t w = 256;   // displayed width after reset
    // The other two vertices are (10, 0) and (0, 10), well inside the display, so x alone decides
    // whether the triangle overhangs.
    auto tri = [](int32_t x) { gp0_send({0x20000000u, static_cast<uint32_t>(x) & 0x7FF, 10u, 10u << 16}); };
    tri(-24);
    tri(w + 24);
    // Exactly 24 pixels outside is still tolerated on both sides: x = -24 on the left and 256 + 24
    // = 280 on the right.
    EXPECT_EQ(ws_ovh_frame, -1);
    tri(-25);
    EXPECT_EQ(ws_ovh_frame, 50);
    EXPECT_EQ(ws_ovh_count, 1);
    tri(w + 25);
    // The frame number has not changed, so the count goes on from 1.
    EXPECT_EQ(ws_ovh_count, 2);
    // A shaded polygon marks the frame's 3D phase.
    gp0_send({0x30000000u, 0u, 0u, 10u, 0u, 10u << 16});
    EXPECT_EQ(ws_last_3d_stamp, 50);
}
