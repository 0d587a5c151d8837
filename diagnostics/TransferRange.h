// The range a random test works in and the positions it draws there: the set-up of the LBA range
// (swap, last LBA, slot count), the loop settings that could never end a run, the uniform draw of
// a slot (over the whole range also on drives of more than 2^32 sectors), and the cut that keeps a
// transfer inside the range.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"

namespace diagnostics {

// A value in [0, count), every value equally likely: one 32-bit word of the generator for counts up
// to 2^32, two words above; a word that would favour the lower values is drawn again. 0 for a
// count of 0.
std::uint64_t DrawBelow(DiskDevice& device, std::uint64_t count);

struct TRANSFER_RANGE {
  std::uint64_t startLba = 0;
  std::uint64_t endLba = 0;      // inclusive
  std::uint64_t baseOffset = 0;  // byte offset of startLba
  std::uint64_t endOffset = 0;   // byte offset just after endLba
  std::uint64_t slotCount = 0;   // start positions at which a transfer of the set-up length fits
};
enum class RangeCheck { Ok, StartBeyondTarget, TooShort };
// Swaps the ends when the start is the greater (unsigned), refuses a start past the last LBA of the
// target, takes the last LBA for an end of 0 or past it, and counts the slots: (range bytes -
// transfer) / bytesPerSector. A range that does not hold one transfer and one sector more is too
// short (no slot to draw from).
RangeCheck SetUpRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                      std::uint32_t bytesPerSector, std::uint32_t transferBytes, TRANSFER_RANGE& range);

// Why these loop settings would never end a run (no pass to reach the amount, no command per cycle
// to reach the time limit or the amount); null when they end.
const char* EndlessLoopReason(std::int32_t passCount, std::uint32_t commandsPerPass, std::uint32_t timeLimitSec,
                              std::uint32_t amountMb);

// The length of a transfer at `offset` cut so that it ends at `end` at the latest.
std::uint32_t CutToEnd(std::uint64_t offset, std::uint32_t length, std::uint64_t end);

}  // namespace diagnostics
