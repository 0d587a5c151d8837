/*
 * Byte helpers for raw drive data: a little-endian 16-bit load, swapping or reversing bytes in
 * place, a nonzero test and masking of unprintable text.
 */
#include "device/ByteHelpers.h"

#include <algorithm>

std::uint16_t LoadUInt16(const void* pointer, std::int32_t count) {
  if (count != 2 || !pointer) return 0;
  const auto* p = static_cast<const std::uint8_t*>(pointer);
  // p[0] is the low byte, so bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void SwapBytePairs(void* buffer, std::int32_t length) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  // With length 5 only pairs 0-1 and 2-3 swap, and a negative length swaps nothing.
  for (std::int32_t i = 0; i < length / 2; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

void ReverseBytes(void* buffer, std::int32_t length) {
  if (length <= 1) return;
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::reverse(p, p + length);
}

std::uint8_t IsAnyByteSet(const void* buffer, std::int32_t length) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  for (std::int32_t i = 0; i < length; ++i)
    if (p[i]) return 1;
  return 0;
}

void MaskUnprintable(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u > 0x7E) text[i] = '?';
  }
}
