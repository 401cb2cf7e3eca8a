// The bounded little-endian snapshot cursors.
#include <gtest/gtest.h>

#include <cstring>

#include "pst_bytes.h"

// The four widths add up to 1 + 2 + 4 + 8 = 15 bytes, so they fill the buffer exactly, with no
// padding between them.
TEST(PstBytes, RoundTripIsLittleEndian) {
  uint8_t buf[15];
  PstWriter w = pst_writer(buf, sizeof buf);
  ASSERT_TRUE(pst_w_u8(&w, 0x11));
  ASSERT_TRUE(pst_w_u16(&w, 0x2233));
  ASSERT_TRUE(pst_w_u32(&w, 0x44556677));
  ASSERT_TRUE(pst_w_u64(&w, 0x8899AABBCCDDEEFFull));
  EXPECT_EQ(w.count, 15u);
  const uint8_t expect[15] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xFF,
                              0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88};
  EXPECT_EQ(std::memcmp(buf, expect, 15), 0);

  PstReader r = pst_reader(buf, sizeof buf);
  uint8_t a;
  uint16_t b;
  uint32_t c;
  uint64_t d;
  ASSERT_TRUE(pst_r_u8(&r, &a) && pst_r_u16(&r, &b) && pst_r_u32(&r, &c) && pst_r_u64(&r, &d));
  EXPECT_EQ(a, 0x11);
  EXPECT_EQ(b, 0x2233);
  EXPECT_EQ(c, 0x44556677u);
  EXPECT_EQ(d, 0x8899AABBCCDDEEFFull);
  EXPECT_EQ(pst_r_remaining(&r), 0u);
}

// The writer is told of 5 bytes in a buffer of 6, so the 0xEE bytes show any stray write. A
// refused write leaves the count at 4, and a smaller one that fits still succeeds afterwards.
TEST(PstBytes, WritePastEndFailsWithoutWriting) {
  uint8_t buf[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  PstWriter w = pst_writer(buf, 5);
  ASSERT_TRUE(pst_w_u32(&w, 0x01020304));
  EXPECT_FALSE(pst_w_u16(&w, 0xFFFF));  // one byte left, two needed
  EXPECT_EQ(w.count, 4u);
  EXPECT_EQ(buf[4], 0xEE);
  EXPECT_TRUE(pst_w_u8(&w, 0x05));
  EXPECT_FALSE(pst_w_bytes(&w, "x", 1));
}

// A failed read consumes nothing: after the refused 4-byte read, the 2-byte one still starts at
// the first byte and gives 0x0201, with one byte left.
TEST(PstBytes, ReadPastEndFailsAndLeavesOutput) {
  const uint8_t buf[3] = {1, 2, 3};
  PstReader r = pst_reader(buf, sizeof buf);
  uint32_t v = 0xDEADBEEF;
  EXPECT_FALSE(pst_r_u32(&r, &v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  uint16_t h = 0;
  EXPECT_TRUE(pst_r_u16(&r, &h));
  EXPECT_EQ(h, 0x0201);
  EXPECT_FALSE(pst_r_u16(&r, &h));
  EXPECT_EQ(pst_r_remaining(&r), 1u);
}

// Without a destination the capacity of 0 is no limit, and the count gives the size needed: 4 +
// 1000 + 8 = 1012.
TEST(PstBytes, WriterWithoutDestinationOnlyMeasures) {
  PstWriter w = pst_writer(nullptr, 0);
  EXPECT_TRUE(pst_w_u32(&w, 1));
  static const uint8_t block[1000] = {};
  EXPECT_TRUE(pst_w_bytes(&w, block, sizeof block));
  EXPECT_TRUE(pst_w_u64(&w, 2));
  EXPECT_EQ(w.count, 1012u);
}
