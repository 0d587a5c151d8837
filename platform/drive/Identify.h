// The IDENTIFY DEVICE page: 256 little-endian words built from the description and the drive's
// current state.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/drive/Description.h"

namespace drive {

using IdentifyPage = std::array<std::uint8_t, 512>;

// What of the drive's state the page reports.
struct IdentifyState {
  bool smartEnabled = true;
  SecurityDescription security;  // the flags as they stand now (the description's at power-on)
  std::uint16_t masterIdentifier = 0xFFFE;  // word 92
};

// The page as the drive answers it: the description's "identifyRaw" unchanged when given; otherwise
// built word by word, "identifyWords" applied, then word 255 (signature 0xA5 in the low byte, the
// checksum that makes the 512 bytes sum to 0 in the high byte) unless the description asks for a
// malformed page.
IdentifyPage BuildIdentifyPage(const DriveDescription& description, const IdentifyState& state);

// Puts `text` into words [first, first + words) as ATA text: blank-padded, two characters per word,
// the first in the high byte.
void PutAtaString(IdentifyPage& page, int first, int words, const std::string& text);

// Sum of all bytes of a 512-byte block modulo 256 (0 for a block with a valid checksum).
std::uint8_t BlockSum(const std::uint8_t* block);

}  // namespace drive
