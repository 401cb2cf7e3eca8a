// memory_test.cpp - zero-filled reservations and the clear that hands whole
// pages back instead of writing them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat_memory.h"

namespace {

constexpr size_t kPage = 4096;
alignas(4096) uint8_t s_static_area[64 * kPage];

// Pages of [p, p + n) that are resident, by mincore (n a multiple of the page size, p aligned).
size_t resident_pages(const void* p, size_t n) {
  std::vector<unsigned char> v(n / kPage);
  if (mincore(const_cast<void*>(p), n, v.data()) != 0) return SIZE_MAX;
  size_t r = 0;
  for (unsigned char c : v) r += c & 1;
  return r;
}

TEST(PlatMemory, ZeroFillClearsExactlyTheAreaAndLeavesItsWholePagesUnwritten) {
  ASSERT_EQ(static_cast<size_t>(sysconf(_SC_PAGESIZE)), kPage);
  void* heap = std::malloc(48 * kPage);
  void* reserved = plat_reserve_zeroed(48 * kPage);
  ASSERT_NE(heap, nullptr);
  ASSERT_NE(reserved, nullptr);
  struct Case {
    uint8_t* base;
    size_t size;
    size_t lo, len;   // the cleared part
  } cases[] = {
      {s_static_area, sizeof s_static_area, 37, 40 * kPage + 13},   // ragged both ends
      {s_static_area, sizeof s_static_area, kPage, 32 * kPage},     // whole pages only
      {s_static_area, sizeof s_static_area, 100, 3 * kPage},        // too short to remap
      {static_cast<uint8_t*>(heap), 48 * kPage, 5, 30 * kPage},
      {static_cast<uint8_t*>(reserved), 48 * kPage, 0, 48 * kPage},
  };
  for (const Case& c : cases) {
    std::memset(c.base, 0xAB, c.size);
    plat_zero_fill(c.base + c.lo, c.len);
    for (size_t i = 0; i < c.size; i++) {
      const bool in = i >= c.lo && i < c.lo + c.len;
      ASSERT_EQ(c.base[i], in ? 0 : 0xAB) << "byte " << i << " of a clear of " << c.len << " at " << c.lo;
    }
    c.base[c.lo + c.len / 2] = 7;   // still writable
    EXPECT_EQ(c.base[c.lo + c.len / 2], 7);
  }
  // The whole pages of a large clear are not resident afterwards (the
  // bytes read above faulted them in again, so clear once more).
  std::memset(s_static_area, 0xCD, sizeof s_static_area);
  plat_zero_fill(s_static_area + 1, sizeof s_static_area - 2);
  EXPECT_EQ(resident_pages(s_static_area + kPage, sizeof s_static_area - 2 * kPage), 0u);
  EXPECT_EQ(s_static_area[0], 0xCD);
  EXPECT_EQ(s_static_area[sizeof s_static_area - 1], 0xCD);
  plat_zero_fill(nullptr, 100);   // ignored
  plat_zero_fill(s_static_area, 0);
  EXPECT_EQ(s_static_area[0], 0xCD);
  std::free(heap);
  plat_release(reserved, 48 * kPage);
}

}  // namespace
