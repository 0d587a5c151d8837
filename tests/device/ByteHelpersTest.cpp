/*
 * Checks the byte helpers on small buffers. Pair swapping leaves a trailing odd byte alone, and
 * reversal treats lengths 0 and 1 as no-ops. The any-byte test looks only within its given length
 * and returns 0 for a null buffer with a zero or negative length. The 16-bit little-endian load
 * yields 0 for any count but two.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/ByteHelpers.h"

using Bytes = std::vector<std::uint8_t>;

TEST(ByteHelpers, SwapBytePairsLeavesAnOddLastByte) {
  Bytes b = {0x42, 0x41, 0x44, 0x43};
  SwapBytePairs(b.data(), 4);
  EXPECT_EQ(b, (Bytes{0x41, 0x42, 0x43, 0x44}));
  b = {0x42, 0x41, 0x44};
  SwapBytePairs(b.data(), 3);
  EXPECT_EQ(b, (Bytes{0x41, 0x42, 0x44}));
}

TEST(ByteHelpers, ReverseBytes) {
  Bytes b = {1, 2, 3, 4, 5};
  ReverseBytes(b.data(), 5);
  EXPECT_EQ(b, (Bytes{5, 4, 3, 2, 1}));
  ReverseBytes(b.data(), 0);
  ReverseBytes(b.data(), 1);
  EXPECT_EQ(b, (Bytes{5, 4, 3, 2, 1}));
}

TEST(ByteHelpers, IsAnyByteSetReadsOnlyItsLength) {
  Bytes b(508, 0);
  EXPECT_EQ(IsAnyByteSet(b.data(), 508), 0);
  b[307] = 1;
  EXPECT_EQ(IsAnyByteSet(b.data(), 508), 1);
  // Byte 307 lies just past a length of 307, so it is not seen.
  EXPECT_EQ(IsAnyByteSet(b.data(), 307), 0);
  EXPECT_EQ(IsAnyByteSet(nullptr, 0), 0);
  EXPECT_EQ(IsAnyByteSet(nullptr, -4), 0);
}

TEST(ByteHelpers, LoadUInt16OnlyForCountTwo) {
  const std::uint8_t b[] = {0x34, 0x12, 0x56};
  EXPECT_EQ(LoadUInt16(b, 2), 0x1234);
  EXPECT_EQ(LoadUInt16(b, 3), 0);
}
