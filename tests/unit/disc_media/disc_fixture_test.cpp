// The fixture's raw sectors are real CD-ROM sectors: EDC and P/Q parity are
// checked here against the definitions, not against the encoder's formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "disc_fixture.h"

namespace {

using disc_fixture::cd_edc;
using disc_fixture::encode_mode2_form1;

/* GF(2^8) product with x^8+x^4+x^3+x^2+1, bit by bit. */
uint8_t gf_mul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  for (int i = 0; i < 8; i++) {
    if (b & (1u << i)) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<uint8_t>(r);
}

uint8_t gf_pow2(int k) {
  uint8_t r = 1;
  for (int i = 0; i < k; i++) r = gf_mul(r, 2);
  return r;
}

uint32_t reflect(uint32_t v, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; i++)
    if (v & (1u << i)) r |= 1u << (bits - 1 - i);
  return r;
}

/* The EDC as polynomial division, most significant bit first, over the
** bit-reversed message; the remainder read back reversed. */
uint32_t edc_by_division(const uint8_t* p, size_t n) {
  uint32_t reg = 0;
  for (size_t i = 0; i < n; i++) {
    reg ^= reflect(p[i], 8) << 24;
    for (int b = 0; b < 8; b++) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x8001801Bu : reg << 1;
  }
  return reflect(reg, 32);
}

TEST(DiscFixture, EdcIsTheCdRomCrc) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(2056);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const uint32_t edc = cd_edc(buf.data(), buf.size());
  EXPECT_EQ(edc, edc_by_division(buf.data(), buf.size()));
  // Stored little-endian after its data, the whole run divides evenly.
  for (int i = 0; i < 4; i++) buf.push_back(static_cast<uint8_t>(edc >> (8 * i)));
  EXPECT_EQ(cd_edc(buf.data(), buf.size()), 0u);
}

TEST(DiscFixture, Mode2Form1SectorsCheck) {
  std::mt19937 rng(11);
  uint8_t user[2048];
  for (auto& b : user) b = static_cast<uint8_t>(rng());
  uint8_t s[2352];
  encode_mode2_form1(s, 4650 - 150, user);  // absolute 01:02:00

  const uint8_t head[16] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                            0x01, 0x02, 0x00, 0x02};
  EXPECT_EQ(0, std::memcmp(s, head, 16));
  EXPECT_EQ(0, std::memcmp(s + 16, s + 20, 4));
  EXPECT_EQ(s[18], 0x08);
  EXPECT_EQ(0, std::memcmp(s + 24, user, 2048));
  const uint32_t edc = cd_edc(s + 16, 2056);
  EXPECT_EQ(s[2072] | s[2073] << 8 | s[2074] << 16 | static_cast<uint32_t>(s[2075]) << 24, edc);

  // Every P and Q codeword, header counted as zero, has both syndromes zero.
  uint8_t c[2352];
  std::memcpy(c, s, sizeof c);
  std::memset(c + 12, 0, 4);
  const uint8_t* w = c + 12;  // bytes 12..2351 as (word, plane) pairs
  auto syndromes_zero = [](const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    const int n = static_cast<int>(v.size());
    for (int i = 0; i < n; i++) {
      s0 ^= v[i];
      s1 ^= gf_mul(gf_pow2(n - 1 - i), v[i]);
    }
    return s0 == 0 && s1 == 0;
  };
  for (int plane = 0; plane < 2; plane++) {
    for (int np = 0; np < 43; np++) {
      std::vector<uint8_t> v;
      for (int mp = 0; mp < 26; mp++) v.push_back(w[2 * (np + 43 * mp) + plane]);
      EXPECT_TRUE(syndromes_zero(v)) << "P vector " << np << " plane " << plane;
    }
    for (int nq = 0; nq < 26; nq++) {
      std::vector<uint8_t> v;
      for (int mq = 0; mq < 43; mq++) v.push_back(w[2 * ((43 * nq + 44 * mq) % 1118) + plane]);
      v.push_back(w[2 * (1118 + nq) + plane]);
      v.push_back(w[2 * (1118 + 26 + nq) + plane]);
      EXPECT_TRUE(syndromes_zero(v)) << "Q vector " << nq << " plane " << plane;
    }
  }
}

}  // namespace
