// launcher_hashes_test.cpp - the launcher's CRC-32, SHA-256 and SHA-1
// against the published check values and the runtime's SHA-256.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launcher_hashes.h"
#include "disc/psx_sha256.h"

// Writes two lowercase digits per byte, high half first, so 0x5A becomes "5a". The lower case must
// match the expected digests, which are compared as text.
static std::string hex(const uint8_t* d, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += kHex[d[i] >> 4];
        s += kHex[d[i] & 15];
    }
    return s;
}

// The lengths sit around the padding edge. Both SHA functions add one marker byte and an 8-byte
// length to 64-byte blocks: 55 + 9 fills one block, 56 needs a second, and 64 leaves a block of
// padding alone.
TEST(LauncherHashes, CheckValuesAndPaddingLengths)
{
    EXPECT_EQ(morvexui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(morvexui_crc32_compute("", 0), 0u);
    const struct {
        std::string input, sha256, sha1;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
         "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
         "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
         "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // Traces the length, since one input is a million characters long.
        SCOPED_TRACE(c.input.size());
        uint8_t d256[32], d1[20];
        // Room for 40 digits and the terminator.
        char h1[41];
        morvexui_sha256_compute(c.input.data(), c.input.size(), d256);
        morvexui_sha1_compute(c.input.data(), c.input.size(), d1);
        morvexui_sha1_hex(d1, h1);
        EXPECT_EQ(hex(d256, 32), c.sha256);
        EXPECT_EQ(std::string(h1), c.sha1);
    }
}

TEST(LauncherHashes, Sha256AgreesWithTheRuntimeForEveryShortLength)
{
    std::vector<uint8_t> data(300);
    // The step of 7 is odd, so all 256 byte values occur before the pattern repeats.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // Runs from the empty input through 300 itself, crossing several block edges.
    for (size_t n = 0; n <= 300; n++) {
        uint8_t a[32], b[32];
        morvexui_sha256_compute(data.data(), n, a);
        psx_sha256_compute(data.data(), n, b);
        // Stops at the first mismatch, which is the shortest failing length.
        ASSERT_EQ(hex(a, 32), hex(b, 32)) << "length " << n;
    }
}
