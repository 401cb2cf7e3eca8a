// sha1.cpp - the launcher's SHA-1 (FIPS 180-4) over one buffer, and its hex
// form. Used to name and check ROM images and patches, never as a secret.
#include <cstring>

#include "core/launcher_hashes.h"

// Hashes a whole buffer in one call. The compute function runs the block routine over each full
// 64-byte block, folding it into five 32-bit state words, then pads what is left in a local tail
// and runs that through too. The state is local to the call, so calls share nothing. The hex
// function is a separate step that takes the finished 20 bytes.
static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One 64-byte block into the running state.
static void sha1_block(uint32_t st[5], const uint8_t* b)
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = static_cast<uint32_t>(b[4 * i]) << 24 | static_cast<uint32_t>(b[4 * i + 1]) << 16 |
               static_cast<uint32_t>(b[4 * i + 2]) << 8 | b[4 * i + 3];
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st[0], bb = st[1], c = st[2], d = st[3], e = st[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) f = (bb & c) | (~bb & d), k = 0x5A827999;
        else if (i < 40) f = bb ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (bb & c) | (bb & d) | (c & d), k = 0x8F1BBCDC;
        else f = bb ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(bb, 30);
        bb = a;
        a = t;
    }
    // Unsigned addition wraps modulo 2^32, which the algorithm relies on.
    st[0] += a;
    st[1] += bb;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

void morvexui_sha1_compute(const void* data, uint64_t n, uint8_t out[20])
{
    uint32_t st[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Null data hashes as the empty message whatever n says; the bit count below follows the same
    // rule.
    uint64_t left = data != nullptr ? n : 0;
    for (; left >= 64; left -= 64, p += 64) sha1_block(st, p);
    uint8_t tail[128] = {};
    if (left > 0) std::memcpy(tail, p, static_cast<size_t>(left));
    tail[left] = 0x80;
    // Padding needs the 0x80 byte and 8 length bytes: 55 left over fill one block exactly (55 + 1
    // + 8 = 64), 56 need a second.
    const size_t blocks = left > 55 ? 2 : 1;
    const uint64_t bits = (data != nullptr ? n : 0) * 8;
    // The length goes in big-endian, lowest byte last.
    for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t i = 0; i < blocks; i++) sha1_block(st, tail + 64 * i);
    for (int i = 0; i < 5; i++) {
        out[4 * i] = static_cast<uint8_t>(st[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(st[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(st[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(st[i]);
    }
}

void morvexui_sha1_hex(const uint8_t digest[20], char out[41])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}
