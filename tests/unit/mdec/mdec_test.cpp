// mdec_test.cpp - the MDEC decoder: commands, block decode, colour output,
// status word, DMA word interfaces, reset, activity and the start-up self-test.
#include "devices/mdec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "devices/mdec_kernels.h"
#include "mdec_test_util.h"

// Drives the decoder through its ports and DMA calls with small hand-made streams and checks exact
// bytes, status words and counters. The fixture selects the default kernels, zeroes the global
// cycle counter and initialises the device before each device test; decode_flat then does a whole
// round of tables, command, parameters and draining. The block and kernel tests call the decoding
// functions directly and compare them with worked values or with the scalar forms. Order matters
// throughout: tables go before a decode, and output must be read before further input is accepted.
extern uint64_t psx_cycle_count;

namespace {

class Mdec : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kernels are chosen before mdec_init because initialising runs the self-test on whichever
        // set is installed.
        mdec_kernels_install(nullptr);
        psx_cycle_count = 0;
        mdec_init();
    }
};

// Decodes one macroblock (or block list) with the flat tables and returns the bytes.
std::vector<uint8_t> decode_flat(uint32_t format, const std::vector<uint16_t>& hw)
{
    // The tables are sent again on every call, so the result does not depend on what an earlier
    // decode loaded. Reading everything at the end leaves the decoder free to accept the next
    // command.
    mdec_load_flat_tables();
    const std::vector<uint32_t> words = mdec_pack(hw);
    mdec_send(mdec_decode_cmd(format, words.size()));
    mdec_send(words);
    return mdec_read_all();
}

//---- commands and status -----------------------------------------------------------
TEST_F(Mdec, PowerOnStateIsIdleFifteenBit)
{
    // Output empty, remaining 0xFFFF, current block 4, depth 3, nothing requested.
    EXPECT_EQ(mdec_status_now(), 0x8604FFFFu);
    // Input is ready although the status requests nothing: readiness follows the room for input,
    // while the request bit also needs its DMA direction enabled.
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
}

TEST_F(Mdec, DecodeWithCountZeroStaysIdleAndProducesNothing)
{
    mdec_write(MDEC_PORT_STATUS, 0x60000000);
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, 0));
    // Output empty, not busy, remaining 0xFFFF, depth 2, input DMA requested.
    EXPECT_EQ(mdec_status_now(), 0x9404FFFFu);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_get_decode_count(), 0u);
    // The next word is a command again, not a parameter.
    mdec_send(mdec_decode_cmd(MDEC_OUT_15BIT, 2));
    // A count of 2 shows as 1. If the word had been taken as a parameter, the field would still be
    // 0xFFFF.
    EXPECT_EQ(mdec_status_now() & 0xFFFF, 1u);
}

TEST_F(Mdec, StatusFollowsParametersAndOutputLeft)
{
    mdec_load_flat_tables();
    mdec_write(MDEC_PORT_STATUS, 0x60000000);   // both DMA directions enabled
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));
    ASSERT_EQ(mb.size(), 6u);
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, mb.size()));
    // Busy, six words to come: remaining = words - 1.
    EXPECT_EQ(mdec_status_now(), 0xB4040005u);
    // Each parameter lowers the low half by one, from 5 to 4 here; the last one starts the decode
    // and the field returns to 0xFFFF.
    mdec_send(mb[0]);
    EXPECT_EQ(mdec_status_now(), 0xB4040004u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    for (size_t i = 1; i < mb.size(); i++) mdec_send(mb[i]);

    // 768 bytes waiting: input full, output requested, busy while > 128 bytes remain.
    EXPECT_EQ(mdec_status_now(), 0x6C04FFFFu);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    uint32_t words[192];
    // 128 words are 512 bytes, which leaves 256 of 768 and keeps busy set. The next 32 words leave
    // exactly 128, which is no longer more than 128, so bit 29 drops and 0x6C becomes 0x4C.
    ASSERT_EQ(mdec_dma_read_words(words, 128), 128u);             // 256 bytes left
    EXPECT_EQ(mdec_status_now(), 0x6C04FFFFu);
    ASSERT_EQ(mdec_dma_read_words(words, 32), 32u);               // 128 bytes left
    EXPECT_EQ(mdec_status_now(), 0x4C04FFFFu);
    // Without bit 31 this write is no reset: it clears only the request, bit 27, and the 32
    // remaining words can still be read.
    mdec_write(MDEC_PORT_STATUS, 0x40000000);                     // output DMA off
    EXPECT_EQ(mdec_status_now(), 0x4404FFFFu);
    EXPECT_EQ(mdec_dma_read_words(words, 64), 32u);               // stops at the end
    EXPECT_EQ(mdec_status_now(), 0x9404FFFFu);

    PsxMdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.last_status, 0x9404FFFFu);
    EXPECT_EQ(st.dma_out_words, 192u);
    // A bulk read that stops short is not an underflow; only a word read from an empty output
    // counts as one.
    EXPECT_EQ(st.dma_read_underflows, 0u);
}

TEST_F(Mdec, TwentyFourBitMacroblockIsExactly192Words)
{
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));
    mdec_load_flat_tables();
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, mb.size()));
    mdec_send(mb);
    // 16 x 16 pixels of three bytes are 768 bytes, or 192 words. Readiness is checked before each
    // word so that it can neither drop early nor linger.
    for (int i = 0; i < 192; i++) {
        ASSERT_EQ(mdec_dma_read_ready(), 1) << "word " << i;
        ASSERT_EQ(mdec_read(MDEC_PORT_DATA), 0xFFFFFFFFu) << "word " << i;   // white
    }
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    // Reading past the end returns 0 and is still counted as a word out, hence 193 below, together
    // with one underflow.
    EXPECT_EQ(mdec_dma_read_word(), 0u);                                    // the 193rd
    PsxMdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_read_underflows, 1u);
    EXPECT_EQ(st.dma_out_words, 193u);
    EXPECT_EQ(st.decode_macroblocks, 1u);
    EXPECT_EQ(st.decode_blocks, 6u);
    EXPECT_EQ(st.decode_stop_reason, 1u);
    // Input positions count halfwords: six blocks of a DC and an end mark make 12.
    EXPECT_EQ(st.decode_input_pos, 12u);
    EXPECT_EQ(st.decode_input_end, 12u);
}

TEST_F(Mdec, FifteenBitWhiteWithAndWithoutBit15)
{
    // 0x4210 holds bits 4, 9 and 14, the top bit of each five-bit channel, so signed white is
    // 0x3DEF with 15 in every channel.
    const struct {
        const char* why;
        uint32_t format;
        uint16_t pixel;
    } cases[] = {
        {"unsigned white", MDEC_OUT_15BIT, 0x7FFF},
        {"unsigned white with bit 15", MDEC_OUT_15BIT | MDEC_OUT_BIT15, 0xFFFF},
        {"signed white flips each channel's top bit", MDEC_OUT_15BIT | MDEC_OUT_SIGNED, 0x7FFF ^ 0x4210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> out =
            decode_flat(c.format, mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));
        ASSERT_EQ(out.size(), 512u);
        // Pixels are stored low byte first, two bytes each, which gives 512 bytes for 256 pixels.
        for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i] | out[i + 1] << 8, c.pixel) << "byte " << i;
    }
}

TEST_F(Mdec, ColourClampsAndBlockPlacement)
{
    // Y = 127 with Cr = 127: R = 127 + 178 = 305 wraps to -207 through the
    // 9-bit sign extension and clamps to -128 (byte 0); G = 127 - 91; B = 127.
    std::vector<uint8_t> out =
        decode_flat(MDEC_OUT_24BIT, mdec_flat_macroblock(MDEC_DC_MAX, MDEC_DC_ZERO, MDEC_DC_MAX));
    ASSERT_EQ(out.size(), 768u);
    // Unsigned output adds 128 to each channel, in the order red, green, blue: -128 becomes 0, 127
    // - 91 = 36 becomes 164, and 127 becomes 255.
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 164);
    EXPECT_EQ(out[2], 0xFF);

    // Y blocks in the order top-left, top-right, bottom-left, bottom-right:
    // only Y3 dark, so only the bottom-left quarter is black.
    std::vector<uint16_t> hw;
    // The two chroma blocks come first in the stream, Cr and then Cb. Both are neutral here, so
    // brightness alone decides the pixel.
    mdec_add_block(&hw, MDEC_DC_ZERO);
    mdec_add_block(&hw, MDEC_DC_ZERO);
    for (uint16_t y : {MDEC_DC_MAX, MDEC_DC_MAX, MDEC_DC_MIN, MDEC_DC_MAX}) mdec_add_block(&hw, y);
    out = decode_flat(MDEC_OUT_24BIT | MDEC_OUT_SIGNED, hw);
    ASSERT_EQ(out.size(), 768u);
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++) {
            const bool dark = row >= 8 && col < 8;
            const uint8_t want = dark ? 0x80 : 0x7F;   // signed: -128 and 127
            // A row is 48 bytes and a pixel three; + 1 picks green, which is enough because grey
            // has equal channels. Row 8, column 0 is byte 385, the first dark one.
            ASSERT_EQ(out[row * 48 + col * 3 + 1], want) << "row " << row << " col " << col;
        }
}

TEST_F(Mdec, MonochromeBlocksAreSixtyFourBytes)
{
    // Format 0 selects 4-bit depth, yet it must yield one byte per pixel just as 8-bit does.
    const struct {
        const char* why;
        uint32_t format;
        uint8_t bright, dark;
    } cases[] = {
        {"8-bit unsigned", MDEC_OUT_8BIT, 0xFF, 0x00},
        {"8-bit signed", MDEC_OUT_8BIT | MDEC_OUT_SIGNED, 0x7F, 0x80},
        {"4-bit is produced like 8-bit", 0, 0xFF, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint16_t> hw;
        mdec_add_block(&hw, MDEC_DC_MAX);
        mdec_add_block(&hw, MDEC_DC_MIN);
        const std::vector<uint8_t> out = decode_flat(c.format, hw);
        ASSERT_EQ(out.size(), 128u);
        for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], c.bright) << i;
        for (int i = 64; i < 128; i++) ASSERT_EQ(out[i], c.dark) << i;
        PsxMdecDebugState st;
        mdec_debug_get_state(&st);
        // In monochrome each block counts as a macroblock of its own, so two blocks give two.
        EXPECT_EQ(st.decode_macroblocks, 2u);
        EXPECT_EQ(st.decode_stop_reason, 1u);
    }
}

TEST_F(Mdec, PartialMacroblockIsDiscardedAndRecorded)
{
    // In these rows k leftover blocks give stop reason k + 2: three give 5, five give 7 and one
    // gives 3. A stream that ends on a macroblock boundary gives 1.
    const struct {
        const char* why;
        size_t blocks_after_complete;   // whole blocks after one complete macroblock
        bool padding_tail;              // the stream ends in 0xFE00 padding
        uint32_t stop_reason, blocks, macroblocks;
    } cases[] = {
        {"three of six blocks", 3, false, 5, 9, 1},
        {"five of six blocks", 5, false, 7, 11, 1},
        {"padding at the end becomes one block", 0, true, 3, 7, 1},
        {"complete run", 0, false, 1, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint16_t> hw = mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX);
        for (size_t i = 0; i < c.blocks_after_complete; i++) mdec_add_block(&hw, MDEC_DC_MAX);
        // Two 0xFE00 words do not vanish as padding: the first is skipped and the last becomes the
        // DC of a seventh block.
        if (c.padding_tail) hw.insert(hw.end(), {MDEC_EOB, MDEC_EOB});
        const std::vector<uint8_t> out = decode_flat(MDEC_OUT_15BIT, hw);
        // Only complete macroblocks reach the output, so the leftover blocks add no bytes.
        EXPECT_EQ(out.size(), 512u * c.macroblocks);
        PsxMdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.decode_stop_reason, c.stop_reason);
        EXPECT_EQ(st.decode_blocks, c.blocks);
        EXPECT_EQ(st.decode_macroblocks, c.macroblocks);
        // The input is used up to its end even when its last blocks are thrown away, so the next
        // word is a command again.
        EXPECT_EQ(st.decode_input_pos, hw.size());
    }
}

TEST_F(Mdec, QuantTableWithoutColourBitCopiesLuminance)
{
    // The chroma table decides whether a Cr DC of 1 moves red at all: with
    // q[0] = 64 it does, with q[0] = 1 it is too small to show.
    uint8_t luma[64], chroma[64];
    // By the DC rule c x q[0] x 16 - 8, a Cr of 1 gives 1016 with 64 but only 8 with 1. That gap
    // makes red show which table was used for chroma.
    std::memset(luma, 64, sizeof luma);
    std::memset(chroma, 1, sizeof chroma);
    mdec_upload_quant(luma, chroma);
    mdec_upload_scale(mdec_flat_scale());
    const std::vector<uint32_t> words = mdec_pack(mdec_flat_macroblock(0x0001, MDEC_DC_ZERO, MDEC_DC_ZERO));
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, words.size()));
    mdec_send(words);
    const uint8_t red_separate = mdec_read_all()[0];

    std::vector<uint16_t> hw;
    // Table bytes travel two to a halfword, the lower index in the low byte, so 64 entries become
    // 32 halfwords.
    for (int i = 0; i < 64; i += 2) hw.push_back(uint16_t(luma[i] | luma[i + 1] << 8));
    mdec_send(MDEC_CMD_QUANT);                 // bit 0 clear: 32 halfwords, chroma = luma
    mdec_send(mdec_pack(hw));
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, words.size()));
    mdec_send(words);
    const uint8_t red_copied = mdec_read_all()[0];
    // 128 is neutral, zero in unsigned form. Anything above it proves that the chroma table now
    // holds the luminance value 64.
    EXPECT_EQ(red_separate, 128);
    EXPECT_GT(red_copied, 128);
}

//---- run-length block decode --------------------------------------------------------
TEST(MdecBlock, DcAndCoefficientValues)
{
    uint8_t q1[64], q16[64], q0[64], q255[64];
    std::memset(q1, 1, 64);
    std::memset(q16, 16, 64);
    std::memset(q0, 0, 64);
    std::memset(q255, 255, 64);
    // A word carries a scale or run in its top six bits and a signed ten-bit c below. Nonzero
    // products are moved 8 towards zero and zero stays zero. For the first AC row 2 x 16 x 1 = 32,
    // >> 3 gives 4, x 16 gives 64, less 8 is 56. Position 2 lands at index 1 and position 1 at
    // index 8, so the expected indices follow the decoder's own storage order.
    const struct {
        const char* why;
        std::vector<uint16_t> in;
        const uint8_t* q;
        int index;        // block index checked
        int16_t value;
        uint32_t consumed;
    } cases[] = {
        {"DC 0x0400: scale 1, c 0 gives 0", {0x0400, MDEC_EOB}, q1, 0, 0, 2},
        {"DC 0x0401 with q[0] = 1 gives 16 - 8", {0x0401, MDEC_EOB}, q1, 0, 8, 2},
        {"negative DC moves up by 8", {0x03FF, MDEC_EOB}, q1, 0, -8, 2},
        {"q[0] = 0 gives c x 32", {0x0003, MDEC_EOB}, q0, 0, 96, 2},
        {"DC clamps at 0x3FFF", {0x01FF, MDEC_EOB}, q255, 0, 0x3FFF, 2},
        {"DC clamps at -0x4000", {0x0200, MDEC_EOB}, q255, 0, -0x4000, 2},
        {"AC: ((c x q x scale) >> 3) x 16 - 8, at zig-zag position 2", {0x0400, 0x0402, MDEC_EOB}, q16, 1, 56, 3},
        {"AC with scale 0 gives c x 32", {0x0000, 0x0002, MDEC_EOB}, q16, 8, 64, 3},
        {"last position reached ends the block", {0x0400, (62u << 10) | 5}, q16, 63, 152, 2},
        {"padding before the block is skipped", {MDEC_EOB, MDEC_EOB, 0x0401, MDEC_EOB}, q1, 0, 8, 4},
        {"input ending inside padding: the last 0xFE00 is the DC", {MDEC_EOB, MDEC_EOB}, q1, 0, -512 * 16 + 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Left uninitialised on purpose of the check below: the zeros it expects must be written
        // by the decoder itself.
        int16_t coef[64];
        uint32_t pos = 0;
        mdec_rl_decode_block(c.in.data(), uint32_t(c.in.size()), &pos, c.q, coef);
        EXPECT_EQ(coef[c.index], c.value);
        // The cursor moves past skipped padding and the end mark too, but a block that ends at
        // position 63 takes no end mark, so 2 halfwords are enough there.
        EXPECT_EQ(pos, c.consumed);
        for (int i = 1; i < 64; i++) {
            if (i == c.index) continue;
            EXPECT_EQ(coef[i], 0) << "index " << i;
        }
    }
}

TEST(MdecBlock, RunPastTheLastPositionLosesTheCoefficient)
{
    uint8_t q[64];
    std::memset(q, 16, 64);
    // Run 63 from position 0 lands on 64: the word ends the block unstored;
    // the next word starts the following block.
    const std::vector<uint16_t> in = {0x0401, (63u << 10) | 5, 0x0402, MDEC_EOB};
    int16_t coef[64];
    // Both calls share this cursor, so the second block starts exactly where the first one
    // stopped.
    uint32_t pos = 0;
    EXPECT_EQ(mdec_rl_decode_block(in.data(), uint32_t(in.size()), &pos, q, coef), 0);
    EXPECT_EQ(pos, 2u);
    for (int i = 1; i < 64; i++) ASSERT_EQ(coef[i], 0) << i;
    // The same array is reused: the second block must overwrite the DC left by the first, giving 2
    // x 16 x 16 - 8 = 504.
    EXPECT_EQ(mdec_rl_decode_block(in.data(), uint32_t(in.size()), &pos, q, coef), 0);
    EXPECT_EQ(coef[0], 2 * 16 * 16 - 8);
    EXPECT_EQ(pos, 4u);
}

//---- vectorised kernels -------------------------------------------------------------------
TEST(MdecKernelsTest, VectorFormsEqualTheReferenceOverTheFullRange)
{
    // A fixed seed repeats the same inputs on every run, so a reported round and block can be
    // reproduced.
    std::mt19937 rng(12345);
    // The coefficient range is what the block decoder can produce after its clamp, and pixels span
    // the signed byte range.
    std::uniform_int_distribution<int> coef_d(-0x4000, 0x3FFF), m_d(-4096, 4095), pix_d(-128, 127);
    const MdecKernels* k = &k_mdec_kernels_sse2;
    for (int round = 0; round < 64; round++) {
        int16_t m[64];
        // Round 0 fills the matrix with -4096 and round 1 with 4095; the other 62 are random.
        // Blocks 0 and 1 of every round are likewise all maximum and all minimum, which drives the
        // sums to their largest size.
        for (auto& v : m) v = int16_t(round < 2 ? (round ? 4095 : -4096) : m_d(rng));   // extremes first
        MdecIdctPlan plan;
        mdec_idct_plan_build(&plan, m);
        for (int b = 0; b < 32; b++) {
            int16_t coef[64], want[64], got[64];
            for (auto& v : coef) v = int16_t(b == 0 ? 0x3FFF : b == 1 ? -0x4000 : coef_d(rng));
            mdec_idct_scalar(coef, &plan, want);
            k->idct(coef, &plan, got);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << "round " << round << " block " << b;
        }
    }
    // Colour, including 127, which the start-up test does not reach.
    for (int g = 0; g < 4096; g++) {
        int16_t y[8], cb[8], cr[8];
        for (int i = 0; i < 8; i++) {
            // The first eight groups use the bits of g to visit every corner: g = 5 gives y 127,
            // cb -128 and cr 127. Later groups are random.
            y[i] = int16_t(g < 8 ? (g & 1 ? 127 : -128) : pix_d(rng));
            cb[i] = int16_t(g < 8 ? (g & 2 ? 127 : -128) : pix_d(rng));
            cr[i] = int16_t(g < 8 ? (g & 4 ? 127 : -128) : pix_d(rng));
        }
        // Both output forms are compared: 0 leaves the bytes unsigned, 0x80 flips the top bit for
        // signed output.
        for (uint8_t x : {uint8_t(0), uint8_t(0x80)}) {
            uint8_t want[24], got[24];
            mdec_color_row8_scalar(y, cb, cr, x, want);
            k->color_row8(y, cb, cr, x, got);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << "group " << g;
        }
    }
}

TEST(MdecKernelsTest, ColourClampCase)
{
    uint8_t rgb[3];
    mdec_color_pixel(127, 0, 127, rgb);   // R = 305 -> -207 -> -128
    EXPECT_EQ(rgb[0], 0);
    // Nine signed bits hold -256 to 255, so -307 + 512 = 205, which clamps to 127 and comes out as
    // 255. The wrap has to happen before the clamp, or this dark input would give 0.
    mdec_color_pixel(-128, 0, -128, rgb); // R = -128 - 179 = -307 -> 205 -> 127
    EXPECT_EQ(rgb[0], 255);
    mdec_color_pixel(0, 0, 0, rgb);
    EXPECT_EQ(rgb[0], 128);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 128);
}

TEST(MdecSelfTest, PassesWithTheVectorKernels)
{
    mdec_kernels_install(nullptr);
    char err[256] = "";
    EXPECT_EQ(mdec_self_test(err, sizeof err), 1) << err;
    // The self-test must leave the active set in place, not the scalar one it compares against.
    EXPECT_STREQ(mdec_kernels_active()->name, k_mdec_kernels_sse2.name);
}

void broken_idct(const int16_t coef[64], const MdecIdctPlan* plan, int16_t out[64])
{
    mdec_idct_scalar(coef, plan, out);
    // The lowest bit is flipped only when coefficient 5 is present, so blocks without it pass. The
    // self-test has to reach block 8 before it can report index 17.
    if (coef[5] != 0) out[17] = int16_t(out[17] ^ 1);
}

void broken_color(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], uint8_t x, uint8_t rgb[24])
{
    mdec_color_row8_scalar(y, cb, cr, x, rgb);
    // Byte 4 is the green of pixel 1, which is the pixel the expected message names.
    if (x) rgb[4] ^= 2;   // only signed output is wrong
}

// Each set pairs one altered function with the scalar form of the other, so a failure can only
// come from the half under test.
const MdecKernels k_broken_idct = {"broken", broken_idct, mdec_color_row8_scalar};
const MdecKernels k_broken_color = {"broken", mdec_idct_scalar, broken_color};

TEST(MdecSelfTestDeathTest, MismatchStopsTheProcess)
{
    // In this style the child process starts the test program anew instead of continuing from a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child only, so the broken set is never installed for the tests that
    // follow. Installing comes first because mdec_init runs the self-test; the exit code and the
    // message must both match.
    EXPECT_EXIT(
        {
            mdec_kernels_install(&k_broken_idct);
            mdec_init();
        },
        ::testing::ExitedWithCode(1),
        "MDEC self-test: the broken IDCT differs from the scalar IDCT in block 8 at index 17");
    EXPECT_EXIT(
        {
            mdec_kernels_install(&k_broken_color);
            mdec_init();
        },
        ::testing::ExitedWithCode(1),
        "MDEC self-test: the broken colour conversion differs from the scalar one in group 256, pixel 1");
}

//---- DMA word interfaces, reset, activity --------------------------------------------------
TEST_F(Mdec, BulkInputStopsAtPendingOutputAndTakesSeveralCommands)
{
    // No tables are loaded beforehand: the stream carries its own, so a correct picture also
    // proves that commands following each other in one transfer are told apart.
    std::vector<uint32_t> stream;
    uint8_t q[64];
    std::memset(q, 1, 64);
    q[0] = 64;
    std::vector<uint16_t> qhw;
    for (int i = 0; i < 64; i += 2) qhw.push_back(uint16_t(q[i] | q[i + 1] << 8));
    stream.push_back(MDEC_CMD_QUANT);   // luminance, chroma copied
    for (uint32_t w : mdec_pack(qhw)) stream.push_back(w);
    stream.push_back(MDEC_CMD_SCALE);
    for (uint32_t w : mdec_pack(mdec_flat_scale())) stream.push_back(w);
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));
    for (int i = 0; i < 2; i++) {
        stream.push_back(mdec_decode_cmd(MDEC_OUT_15BIT, mb.size()));
        stream.insert(stream.end(), mb.begin(), mb.end());
    }
    // 16 words hold the 64 table bytes and 32 the 64 scale halfwords; with three command words and
    // six parameters that makes 57 of the 64 words.
    const uint32_t first = 1 + 16 + 1 + 32 + 1 + 6;
    ASSERT_EQ(stream.size(), first + 7);

    // The return value is the number of words taken. It stops at 57, where the first picture is
    // waiting, and the caller must offer the rest again.
    EXPECT_EQ(mdec_dma_write_words(stream.data(), uint32_t(stream.size())), first);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_write_words(stream.data() + first, 7), 0u);   // nothing overtakes the output
    const std::vector<uint8_t> a = mdec_read_all();
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // Once the output is drained, the same seven words that were refused are accepted whole.
    EXPECT_EQ(mdec_dma_write_words(stream.data() + first, 7), 7u);
    EXPECT_EQ(mdec_read_all(), a);
    ASSERT_EQ(a.size(), 512u);
    EXPECT_EQ(a[0] | a[1] << 8, 0x7FFF);
    EXPECT_EQ(mdec_get_decode_count(), 2u);

    // The word form is the port's: a parameter at a time.
    mdec_dma_write_word(mdec_decode_cmd(MDEC_OUT_15BIT, mb.size()));
    for (uint32_t w : mb) mdec_dma_write_word(w);
    EXPECT_EQ(mdec_read_all(), a);
}

TEST_F(Mdec, ResetKeepsTablesAndDiscardsOutput)
{
    // Taken before the reset as the reference; this call also loads the tables that the last
    // decode relies on.
    const std::vector<uint8_t> before =
        decode_flat(MDEC_OUT_15BIT, mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX));

    // Pending output and a waiting command are dropped; depth back to 15-bit.
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT | MDEC_OUT_SIGNED, mb.size()));
    mdec_send(mb);
    mdec_send(mdec_decode_cmd(MDEC_OUT_8BIT, 4));
    mdec_write(MDEC_PORT_STATUS, 0x80000000u | 0x40000000u);   // reset, input DMA on
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    // This is the power-on word 0x8604FFFF with bit 28, the input request, added.
    EXPECT_EQ(mdec_status_now(), 0x9604FFFFu);
    PsxMdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.busy, 0u);
    EXPECT_EQ(st.decode_macroblocks, 0u);
    EXPECT_EQ(st.dma_out_words, 0u);
    // The enable bits in the same write take effect after the reset; otherwise input DMA would end
    // up off.
    EXPECT_EQ(st.enable_dma_in, 1u);
    EXPECT_EQ(st.enable_dma_out, 0u);

    // Tables survive: the same stream decodes to the same bytes.
    mdec_send(mdec_decode_cmd(MDEC_OUT_15BIT, mb.size()));
    mdec_send(mb);
    EXPECT_EQ(mdec_read_all(), before);
}

TEST_F(Mdec, ColourActivityWindow)
{
    // With no colour decode so far, even the widest window must answer no.
    EXPECT_EQ(mdec_recently_active(0xFFFFFFFFu), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);

    psx_cycle_count = 5000;
    decode_flat(MDEC_OUT_8BIT, {MDEC_DC_MAX, MDEC_EOB});       // monochrome does not count
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    decode_flat(MDEC_OUT_15BIT, mdec_flat_macroblock(0, 0, 0));
    // Age 0 is a valid answer right after a decode, which is why having none needs a separate
    // value, -1.
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // The monochrome decode is counted here although it left the colour age alone.
    EXPECT_EQ(mdec_get_decode_count(), 2u);

    // For 2 units this is 846,720 cycles. The limit itself still counts as active, and one cycle
    // more does not, while 3 units reach to 1,185,408.
    const uint64_t window = 2 * 338688 + 169344;                 // two units plus 5 ms
    psx_cycle_count = 5000 + window;
    EXPECT_EQ(mdec_recently_active(2), 1);
    EXPECT_EQ(mdec_color_age_cycles(), int64_t(window));
    psx_cycle_count++;
    EXPECT_EQ(mdec_recently_active(2), 0);
    EXPECT_EQ(mdec_recently_active(3), 1);
    // 4999 - 5000 would wrap to a huge unsigned age, so a counter behind the decode is answered as
    // if there had been none.
    psx_cycle_count = 4999;                                      // the decode lies in the future
    EXPECT_EQ(mdec_recently_active(2), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

}  // namespace
