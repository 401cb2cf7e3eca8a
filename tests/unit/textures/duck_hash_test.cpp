// duck_hash_test.cpp - the texel hashes: known XXH3-64 vectors, the byte
// order, the edges of VRAM and of the word count, and the palette spans.
#include <gtest/gtest.h>

#include <vector>

#include "textures/duck_internal.h"

using namespace duckpack;

TEST(DuckHash, KnownVectorsAndByteOrder)
{
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), 0x2D06800538D394C2ull);   // XXH3-64 of nothing
    // A null pointer is accepted only with a count of zero, which hashes as empty input; with a
    // positive count the answer is 0, the failure value.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);
    const uint16_t w = 0x1234;   // hashed as the bytes 34 12
    EXPECT_EQ(duck_texture_hash_words_le(&w, 1), 0xB5FADA9396AFC87Bull);
    // One word more than VRAM holds, 1024 x 512 = 524288, so the limit can be tested from both
    // sides with a valid pointer.
    std::vector<uint16_t> all(524289, 0x5A5A);
    EXPECT_NE(duck_texture_hash_words_le(all.data(), 524288), 0u);
    EXPECT_EQ(duck_texture_hash_words_le(all.data(), 524289), 0u);
    // Chunks of 1,024 words feed one stream: 1,025 words equal the hash of their concatenation.
    std::vector<uint16_t> ramp(1025);
    // The odd multiplier makes all 1,025 words different, so a swapped, lost or repeated chunk
    // would change the hash.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(i * 7919);
    std::vector<uint16_t> vram(1024 * 512);
    std::copy(ramp.begin(), ramp.begin() + 1024, vram.begin());
    vram[1024] = ramp[1024];
    EXPECT_EQ(duck_texture_hash_words_le(ramp.data(), 1025), duck_texture_hash_words_le(vram.data(), 1025));
}

TEST(DuckHash, RectanglesAndVramEdges)
{
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 40503u + 17);
    const uint16_t* v = vram.data();
    EXPECT_EQ(duck_texture_hash_rect(v, 524288, 5, 7, 1, 1), duck_texture_hash_words_le(v + 7 * 1024 + 5, 1));
    // Rows are hashed one after another without the gap between them: two words of row 7, then two
    // of row 8.
    const uint16_t four[4] = {v[7 * 1024 + 5], v[7 * 1024 + 6], v[8 * 1024 + 5], v[8 * 1024 + 6]};
    EXPECT_EQ(duck_texture_hash_rect(v, 524288, 5, 7, 2, 2), duck_texture_hash_words_le(four, 4));
    // 1000 + 24 = 1024 just touches the right edge and 500 + 12 = 512 the bottom; one more word or
    // row is refused, not wrapped.
    EXPECT_NE(duck_texture_hash_rect(v, 524288, 1000, 0, 24, 3), 0u);
    EXPECT_NE(duck_texture_hash_rect(v, 524288, 0, 500, 3, 12), 0u);
    EXPECT_EQ(duck_texture_hash_rect(v, 524288, 1000, 0, 25, 3), 0u);
    EXPECT_EQ(duck_texture_hash_rect(v, 524288, 0, 500, 3, 13), 0u);
    // The word count must cover the whole of VRAM, even for a single word at the origin.
    EXPECT_EQ(duck_texture_hash_rect(v, 524287, 0, 0, 1, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(nullptr, 524288, 0, 0, 1, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(v, 524288, 0, 0, 0, 1), 0u);
    EXPECT_NE(duck_texture_hash_rect(v, 524288, 0, 0, 1024, 512), 0u);
}

TEST(DuckHash, PaletteSpans)
{
    // The span always starts at entry 0, so lo does not shorten it. Only a full range is cut at
    // the row end: from 896 there are 128 words left, so 0..255 gives 128, while 0..200 would need
    // 201 and gives 0.
    const struct {
        const char* why;
        uint32_t mode, x, lo, hi, span;
    } cases[] = {
        {"P4 2..5 hashes entries 0..3", 0, 16, 2, 5, 4},
        {"P4 full range", 0, 16, 0, 15, 16},
        {"P4 full range at the row end", 0, 1016, 0, 15, 8},
        {"P8 full range at 896 is cut at the row end", 1, 896, 0, 255, 128},
        {"P8 0..200 at 896 runs past the row", 1, 896, 0, 200, 0},
        {"P8 0..127 at 896 ends at the row end", 1, 896, 0, 127, 128},
        {"reduced 3..9", 0, 0, 3, 9, 7},
        {"x past the row", 0, 1024, 0, 15, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(palette_span(c.mode, c.x, c.lo, c.hi), c.span);
    }
}
