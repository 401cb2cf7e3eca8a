/*
** crc32.cpp -- slicing-by-8 CRC-32.
**
** The tables are computed at compile time, so concurrent first use from the
** emulation thread and the snapshot or shard workers needs no lock: they are
** only ever read.  s_table is the classic byte table; s_table8[k] holds, for
** each byte value, the register after that byte followed by k zero bytes.
*/
#include "disc/crc32.h"

#include <array>
#include <cstddef>

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table make_table() {
  Table t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<Table, 8> make_table8() {
  std::array<Table, 8> t{};
  t[0] = make_table();
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t prev = t[k - 1][i];
      t[k][i] = (prev >> 8) ^ t[0][prev & 0xFF];
    }
  return t;
}

constexpr std::array<Table, 8> s_table8 = make_table8();
constexpr const Table& s_table = s_table8[0];

}  // namespace

uint32_t crc32_update(uint32_t reg, const void* data, uint64_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (len >= 8) {
    uint32_t lo = reg ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    reg = s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF] ^ s_table8[5][(lo >> 16) & 0xFF] ^
          s_table8[4][lo >> 24] ^ s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^
          s_table8[0][p[7]];
    p += 8;
    len -= 8;
  }
  while (len--) reg = (reg >> 8) ^ s_table[(reg ^ *p++) & 0xFF];
  return reg;
}

uint32_t crc32_compute(const void* data, uint64_t len) {
  return ~crc32_update(0xFFFFFFFFu, data, len);
}
