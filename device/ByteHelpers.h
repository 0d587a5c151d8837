// Free helpers on raw byte buffers; they allocate nothing and cannot fail.
#pragma once
#include <cstddef>
#include <cstdint>

// count 2: the two bytes little-endian; any other count: 0.
std::uint16_t LoadUInt16(const void* pointer, std::int32_t count);
// Swaps the bytes of each 16-bit word (ATA text fields into reading order); an odd last byte stays.
void SwapBytePairs(void* buffer, std::int32_t length);
void ReverseBytes(void* buffer, std::int32_t length);
// 1 when any of the first `length` bytes is not zero; 0 for length <= 0.
std::uint8_t IsAnyByteSet(const void* buffer, std::int32_t length);
// Bytes outside printable ASCII (0x20-0x7E) become '?': a text a drive reports, made safe for a
// line of a log or of the screen.
void MaskUnprintable(char* text, std::size_t length);
