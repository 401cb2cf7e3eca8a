// mdec_peer_test.cpp - the MDEC against recordings made on a console: the
// ps1-tests MDEC data (heart, symbols, sunset with the common tables).
//
// The recordings come from programs that fed the console's MDEC through
// its ports and DMA; each test feeds the same command and parameter words
// to the decoder directly. The suite is read in place (VANDROSEL_TESTSUITES,
// else ../shared/testsuites beside the source tree) and the tests skip when
// it is absent.
//
// Where the decoder's fixed arithmetic and the console differ, the tests
// hold the decoder to the recording within the difference measured once and
// hold the number of differing values to no more than was measured then
// (each test prints its count), so a change that moves the decoder away from
// the console fails here and one that brings it closer does not:
//  - the inverse DCT rounds some values one step differently from the
//    console (mono bytes by 1, 5-bit channels by 1, 24-bit bytes by up to 4
//    after the colour matrix);
//  - the console packs 4-bit output as nibbles; the decoder produces 4-bit
//    exactly like 8-bit;
//  - the step-by-step recording read the colour output through the data
//    port as four 8 x 8 blocks per macroblock, the decoder gives 16 x 16
//    rows (which the sunset frame, read by DMA, confirms);
//  - the console's FIFOs decode while input still arrives, the decoder at
//    the last parameter, so status words agree only while the console had
//    produced nothing yet, apart from the parameter count and format bits,
//    which agree at every step; once idle the console drops the input
//    request bit that the decoder keeps while input DMA is enabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "devices/mdec.h"
#include "mdec_test_util.h"

extern uint64_t psx_cycle_count;

namespace {

std::string suite_root()
{
    const char* env = std::getenv("VANDROSEL_TESTSUITES");
    const std::string base = env && *env ? env : std::string(VANDROSEL_SOURCE_DIR) + "/../shared/testsuites";
    return base + "/ps1-tests";
}

bool read_file(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::vector<uint32_t> as_words(const std::vector<uint8_t>& b)
{
    std::vector<uint32_t> w(b.size() / 4);
    for (size_t i = 0; i < w.size(); i++)
        w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
    return w;
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind("% ", 0) == 0) l.erase(0, 2);   // console prefix
        lines.push_back(l);
    }
    return lines;
}

// The bytes of the hex dump ("  1c: 41 34 33 11") that follows `after`.
std::vector<uint8_t> hex_dump(const std::vector<std::string>& lines, const std::string& after)
{
    std::vector<uint8_t> bytes;
    bool on = false;
    for (const std::string& l : lines) {
        if (!on) {
            on = l.rfind(after, 0) == 0;
            continue;
        }
        const size_t colon = l.find(':');
        if (colon == std::string::npos || l.find_first_not_of(" 0123456789abcdef") < colon) break;
        std::istringstream in(l.substr(colon + 1));
        for (unsigned v; in >> std::hex >> v;) bytes.push_back(uint8_t(v));
    }
    return bytes;
}

class MdecPeer : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        root = suite_root();
        std::vector<uint8_t> probe;
        if (!read_file(root + "/common/mdec/quant.bin", &probe))
            GTEST_SKIP() << "ps1-tests MDEC data not found under " << root << " (set VANDROSEL_TESTSUITES)";
        psx_cycle_count = 0;
        mdec_init();
    }

    // What each recorded program did first: reset, both tables, DMA enabled.
    void load_common_tables()
    {
        std::vector<uint8_t> quant, idct;
        ASSERT_TRUE(read_file(root + "/common/mdec/quant.bin", &quant));
        ASSERT_TRUE(read_file(root + "/common/mdec/idct.bin", &idct));
        ASSERT_EQ(quant.size(), 128u);
        ASSERT_EQ(idct.size(), 128u);
        mdec_write(MDEC_PORT_STATUS, 0x80000000);
        mdec_send(MDEC_CMD_QUANT | 1);
        mdec_send(as_words(quant));
        mdec_send(MDEC_CMD_SCALE);
        mdec_send(as_words(idct));
        mdec_write(MDEC_PORT_STATUS, 0x60000000);
    }

    std::vector<uint32_t> stimulus(const std::string& rel)
    {
        std::vector<uint8_t> b;
        EXPECT_TRUE(read_file(root + "/" + rel, &b)) << rel;
        return as_words(b);
    }

    // Decodes through the DMA word interfaces, the way the programs did.
    std::vector<uint8_t> decode(uint32_t format, const std::vector<uint32_t>& words)
    {
        mdec_send(mdec_decode_cmd(format, words.size()));
        EXPECT_EQ(mdec_dma_write_words(words.data(), uint32_t(words.size())), words.size());
        return mdec_read_all();
    }
};

// Differing values may fall below the count measured once, never rise above it.
void expect_no_more_differ(const char* what, int differ, int measured)
{
    std::printf("mdec peer: %s: %d differ from the recording (at most %d)\n", what, differ, measured);
    EXPECT_LE(differ, measured) << what << " differing from the recording";
}

int channel_step(uint16_t a, uint16_t b, int shift) { return std::abs(int((a >> shift) & 31) - int((b >> shift) & 31)); }

//---- heart: one 8 x 8 block -------------------------------------------------------------------
TEST_F(MdecPeer, HeartEightBitMatchesTheRecording)
{
    load_common_tables();
    const std::vector<uint8_t> want = hex_dump(read_lines(root + "/mdec/8bit/psx.log"), "mdec_readDecodedDma");
    ASSERT_EQ(want.size(), 64u);
    const std::vector<uint8_t> got = decode(MDEC_OUT_8BIT, stimulus("mdec/8bit/heart.mdec"));
    ASSERT_EQ(got.size(), 64u);
    int differ = 0;
    for (int i = 0; i < 64; i++) {
        EXPECT_LE(std::abs(got[i] - want[i]), 1) << "byte " << i;
        differ += got[i] != want[i];
    }
    expect_no_more_differ("heart 8-bit bytes", differ, 10);
}

TEST_F(MdecPeer, HeartFourBitIsProducedLikeEightBit)
{
    load_common_tables();
    const std::vector<uint32_t> heart = stimulus("mdec/4bit/heart.mdec");
    const std::vector<uint8_t> eight = decode(MDEC_OUT_8BIT, heart);
    const std::vector<uint8_t> four = decode(0, heart);
    EXPECT_EQ(four, eight);

    // The console's 32 bytes are two pixels each, low nibble first, each
    // pixel min((byte + 8) >> 4, 15) of the 8-bit value.
    const std::vector<uint8_t> rec = hex_dump(read_lines(root + "/mdec/4bit/psx.log"), "mdec_readDecodedDma");
    ASSERT_EQ(rec.size(), 32u);
    int differ = 0;
    for (int i = 0; i < 64; i++) {
        const int nib = (rec[i / 2] >> (4 * (i & 1))) & 15;
        const int ours = std::min((eight[i] + 8) >> 4, 15);
        EXPECT_LE(std::abs(nib - ours), 1) << "pixel " << i;
        differ += nib != ours;
    }
    expect_no_more_differ("heart 4-bit nibbles", differ, 0);
}

//---- symbols: status after every step ------------------------------------------------------------
TEST_F(MdecPeer, StepByStepStatusAndOutput)
{
    const std::vector<std::string> lines = read_lines(root + "/mdec/step-by-step-log/psx.log");
    const std::vector<uint32_t> symbols = stimulus("mdec/step-by-step-log/symbols.mdec");
    ASSERT_EQ(symbols.size(), 256u);

    // The recorded steps: every word written with the status read before it,
    // every word read, and the last status.
    struct Write { uint32_t status_before, word; };
    std::vector<Write> writes;
    std::vector<uint32_t> reads;
    uint32_t status = 0, last_status = 0;
    for (const std::string& l : lines) {
        unsigned v = 0;
        if (std::sscanf(l.c_str(), "==== MDEC_STATUS: 0x%x", &v) == 1) status = last_status = v;
        else if (std::sscanf(l.c_str(), "MDEC_DATA <- 0x%x", &v) == 1) writes.push_back({status, v});
        else if (std::sscanf(l.c_str(), "MDEC_DATA -> 0x%x", &v) == 1) reads.push_back(v);
    }
    ASSERT_EQ(writes.size(), 256u);
    ASSERT_EQ(reads.size(), 512u);
    for (size_t i = 0; i < writes.size(); i++) ASSERT_EQ(writes[i].word, symbols[i]) << "word " << i;

    load_common_tables();
    mdec_send(mdec_decode_cmd(MDEC_OUT_15BIT, symbols.size()));   // "colorDepth=3, length=0x400"
    int same_state_steps = 0;
    for (size_t i = 0; i < writes.size(); i++) {
        const uint32_t ours = mdec_status_now(), rec = writes[i].status_before;
        EXPECT_EQ(ours & 0xFFFF, rec & 0xFFFF) << "parameter words left before write " << i;
        EXPECT_EQ(ours & 0x07800000, rec & 0x07800000) << "format bits before write " << i;
        // While the console reports output empty at block 4 it has decoded
        // nothing yet, and the whole word must agree.
        if ((rec & MDEC_STAT_OUT_EMPTY) && ((rec >> 16) & 7) == 4) {
            EXPECT_EQ(ours, rec) << "status before write " << i;
            same_state_steps++;
        }
        mdec_send(writes[i].word);
    }
    EXPECT_EQ(same_state_steps, 32);

    std::vector<uint16_t> got;
    while (mdec_dma_read_ready()) {
        const uint32_t w = mdec_read(MDEC_PORT_DATA);
        got.push_back(uint16_t(w));
        got.push_back(uint16_t(w >> 16));
    }
    ASSERT_EQ(got.size(), 1024u);
    const uint32_t idle = mdec_status_now();
    EXPECT_EQ(idle & ~MDEC_STAT_IN_REQ, last_status & ~MDEC_STAT_IN_REQ);
    EXPECT_EQ(idle & MDEC_STAT_IN_REQ, MDEC_STAT_IN_REQ);          // input DMA still enabled

    // The recording's order: per macroblock, blocks Y1..Y4 of 8 x 8 pixels.
    int differ = 0;
    for (int mb = 0; mb < 4; mb++)
        for (int i = 0; i < 256; i++) {
            const int blk = i / 64, r = (i % 64) / 8, c = i % 8;
            const uint16_t ours = got[mb * 256 + (8 * (blk >> 1) + r) * 16 + 8 * (blk & 1) + c];
            const uint16_t rec = uint16_t(reads[(mb * 256 + i) / 2] >> (16 * (i & 1)));
            for (int s : {0, 5, 10}) EXPECT_LE(channel_step(ours, rec, s), 1) << "macroblock " << mb << " pixel " << i;
            EXPECT_EQ(ours & 0x8000, rec & 0x8000);
            differ += ours != rec;
        }
    expect_no_more_differ("symbols 15-bit pixels", differ, 81);
}

//---- sunset: a whole 320 x 240 frame -------------------------------------------------------------
struct Vram {
    int w = 0, h = 0;
    std::vector<uint16_t> px;   // bit 15 is not in the picture
};

bool load_vram_png(const std::string& path, Vram* v)
{
    int n = 0;
    unsigned char* rgb = stbi_load(path.c_str(), &v->w, &v->h, &n, 3);
    if (!rgb) return false;
    v->px.resize(size_t(v->w) * v->h);
    for (size_t i = 0; i < v->px.size(); i++)
        v->px[i] = uint16_t(rgb[3 * i] >> 3 | (rgb[3 * i + 1] >> 3) << 5 | (rgb[3 * i + 2] >> 3) << 10);
    stbi_image_free(rgb);
    return true;
}

TEST_F(MdecPeer, SunsetFrameMatchesTheRecordedVram)
{
    load_common_tables();
    const std::vector<uint32_t> sunset = stimulus("mdec/frame/sunset.mdec");
    ASSERT_EQ(sunset.size(), 14240u);
    constexpr int MB_COLUMNS = 20, MB_ROWS = 15;   // macroblocks run down each column first

    {
        SCOPED_TRACE("15-bit");
        Vram v;
        ASSERT_TRUE(load_vram_png(root + "/mdec/frame/vram-15bit.png", &v));
        ASSERT_EQ(v.w, 1024);
        const std::vector<uint8_t> out = decode(MDEC_OUT_15BIT, sunset);
        ASSERT_EQ(out.size(), size_t(MB_COLUMNS * MB_ROWS * 512));
        int differ = 0;
        for (int mb = 0; mb < MB_COLUMNS * MB_ROWS; mb++)
            for (int i = 0; i < 256; i++) {
                const int x = (mb / MB_ROWS) * 16 + i % 16, y = (mb % MB_ROWS) * 16 + i / 16;
                const uint16_t ours = uint16_t((out[mb * 512 + 2 * i] | out[mb * 512 + 2 * i + 1] << 8) & 0x7FFF);
                const uint16_t rec = v.px[size_t(y) * 1024 + x];
                for (int s : {0, 5, 10}) ASSERT_LE(channel_step(ours, rec, s), 1) << "x " << x << " y " << y;
                differ += ours != rec;
            }
        expect_no_more_differ("sunset 15-bit pixels", differ, 15133);
    }
    {
        SCOPED_TRACE("24-bit");
        Vram v;
        ASSERT_TRUE(load_vram_png(root + "/mdec/frame/vram-24bit.png", &v));
        ASSERT_EQ(v.w, 1024);
        const std::vector<uint8_t> out = decode(MDEC_OUT_24BIT, sunset);
        ASSERT_EQ(out.size(), size_t(MB_COLUMNS * MB_ROWS * 768));
        int differ = 0;
        for (int mb = 0; mb < MB_COLUMNS * MB_ROWS; mb++)
            for (int row = 0; row < 16; row++)
                for (int hw = 0; hw < 24; hw++) {   // 48 bytes a row = 24 VRAM halfwords
                    const int x = (mb / MB_ROWS) * 24 + hw, y = (mb % MB_ROWS) * 16 + row;
                    const uint8_t lo = out[mb * 768 + row * 48 + 2 * hw];
                    const uint8_t hi = out[mb * 768 + row * 48 + 2 * hw + 1] & 0x7F;
                    const uint16_t rec = v.px[size_t(y) * 1024 + x];
                    ASSERT_LE(std::abs(lo - (rec & 0xFF)), 4) << "x " << x << " y " << y;
                    const int dhi = std::abs(hi - (rec >> 8));   // modulo 128: bit 7 is not recorded
                    ASSERT_LE(std::min(dhi, 128 - dhi), 4) << "x " << x << " y " << y;
                    differ += (lo | hi << 8) != rec;
                }
        expect_no_more_differ("sunset 24-bit halfwords", differ, 37157);
    }
}

}  // namespace
