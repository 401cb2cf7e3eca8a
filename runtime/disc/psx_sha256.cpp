/*
** psx_sha256.cpp -- SHA-256 exactly as FIPS 180-4 gives it.
**
** On x86-64 processors with the SHA extensions the block function runs on
** them (chosen once, by CPUID); elsewhere, and as the reference, the plain
** C++ rounds below. Both give the same state for every block.
*/
#include "disc/psx_sha256.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define PSX_SHA256_X86 1
#endif

namespace {

// Turns a byte stream of any length into a 32-byte digest, 64 bytes at a time. Init sets the
// starting state, update folds whole blocks into it and keeps the remainder in the context, and
// final pads a copy of that remainder and writes the state out. Init must therefore come first,
// with any number of updates before final. Both block functions go through compress_blocks and
// share this table, read one word per round by the portable loop and four at a time by the SHA
// one.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay in 1..31, since 0 would shift by 32, which is undefined; the callers pass constants
// from 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress_portable(uint32_t st[8], const uint8_t* blk) {
  uint32_t w[64];
  // Words are built big-endian whatever the host order: bytes 61 62 63 80 give 0x61626380.
  for (int i = 0; i < 16; i++)
    w[i] = (static_cast<uint32_t>(blk[4 * i]) << 24) | (static_cast<uint32_t>(blk[4 * i + 1]) << 16) |
           (static_cast<uint32_t>(blk[4 * i + 2]) << 8) | blk[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  st[4] += e;
  st[5] += f;
  st[6] += g;
  st[7] += h;
}

#ifdef PSX_SHA256_X86
/* The SHA extensions keep the state as ABEF and CDGH halves; each rnds2
** does two rounds, msg1/msg2 the message schedule four words at a time. */
__attribute__((target("sha,sse4.1,ssse3"))) void compress_shani(uint32_t st[8], const uint8_t* p, uint64_t blocks) {
  // Reverses the bytes inside each 32-bit lane, giving the same big-endian words as the portable
  // loop.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  // From low lane to high, tmp is now b a d c and state1 is h g f e. This yields f e b a, and must
  // run before the blend turns state1 into h g d c.
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; blocks > 0; blocks--, p += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
    for (int i = 0; i < 4; i++)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), mask);
    for (int g = 0; g < 16; g++) {
      __m128i m = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
      // The result is the new ABEF, while the old ABEF serves as the new CDGH. The two variables
      // thus swap roles here and swap back in the second call.
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      // rnds2 reads only the low two lanes, so the upper two round words move down.
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
      // w is a ring of four vectors. Group g replaces words 4g..4g+3 with 4g+16..4g+19, so g = 11
      // makes the last ones, 60..63.
      if (g < 12) {
        const __m128i next = _mm_add_epi32(_mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]),
                                           _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(next, w[(g + 3) & 3]);
      }
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  // Undoes the lane order of the load, back to a b c d and e f g h.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st + 4), state1);
}

bool have_shani() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The block function also uses SSSE3 and SSE4.1 shuffles and blends, so the SHA bit alone is
    // not enough.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;   // SHA
  }();
  return have;
}
#endif

void compress_blocks(uint32_t st[8], const uint8_t* p, uint64_t blocks) {
#ifdef PSX_SHA256_X86
  if (have_shani()) {
    compress_shani(st, p, blocks);
    return;
  }
#endif
  for (; blocks > 0; blocks--, p += 64) compress_portable(st, p);
}

void compress(uint32_t st[8], const uint8_t* blk) { compress_blocks(st, blk, 1); }

}  // namespace

void psx_sha256_init(PsxSha256Ctx* ctx) {
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, iv, sizeof iv);
  ctx->total = 0;
  ctx->pending = 0;
}

void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->total += len;
  if (ctx->pending) {
    uint64_t take = 64 - ctx->pending;
    if (take > len) take = len;
    std::memcpy(ctx->block + ctx->pending, p, take);
    ctx->pending += take;
    p += take;
    len -= take;
    // Without this return the code below would set pending to the leftover len, 0, and lose the
    // bytes just stored.
    if (ctx->pending < 64) return;
    compress(ctx->state, ctx->block);
    ctx->pending = 0;
  }
  if (len >= 64) {
    // Whole blocks are hashed straight from the caller's memory: len 200 gives 3 blocks, moves p
    // by 192 and leaves 8 bytes.
    compress_blocks(ctx->state, p, len / 64);
    p += len & ~uint64_t{63};
    len &= 63;
  }
  if (len) std::memcpy(ctx->block, p, len);
  ctx->pending = len;
}

void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t digest[32]) {
  uint8_t tail[128];
  uint64_t n = ctx->pending;
  std::memcpy(tail, ctx->block, n);
  tail[n++] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes: 55 pending bytes just fill one block, 56
  // need a second.
  uint64_t padded = (ctx->pending <= 55) ? 64 : 128;
  std::memset(tail + n, 0, padded - n);
  uint64_t bits = ctx->total * 8;
  // The bit count goes big-endian into the last 8 bytes; a 3-byte message ends in 0x18.
  for (int i = 0; i < 8; i++) tail[padded - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  uint32_t st[8];
  // Padding is hashed into a copy, so the context can take further updates after a digest.
  std::memcpy(st, ctx->state, sizeof st);
  compress(st, tail);
  if (padded == 128) compress(st, tail + 64);
  for (int i = 0; i < 8; i++) {
    digest[4 * i] = static_cast<uint8_t>(st[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(st[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(st[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(st[i]);
  }
}

void psx_sha256_compute(const void* data, uint64_t len, uint8_t digest[32]) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, len);
  psx_sha256_final(&ctx, digest);
}

std::string psx_sha256_hex(const uint8_t digest[32]) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (int i = 0; i < 32; i++) {
    // High nibble first: 0xAF becomes "af".
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}
