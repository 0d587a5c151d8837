// The range a random test works in and the positions it draws there: the set-up of the LBA range
// (swap, last LBA, slot count), the loop settings that could never end a run, the uniform draw of
// a slot (over the whole range also on drives of more than 2^32 sectors), and the cut that keeps a
// transfer inside the range.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"

namespace diagnostics {

// The units and bounds of a random test's transfers.
constexpr std::uint32_t kRandomLengthUnit = 512;        // a random length counts units of 512 bytes
constexpr std::uint32_t kDefaultRandomUnits = 10240;    // the largest random length when none is set
constexpr std::uint32_t kSmallestSector = 512;          // the stamps and checks need whole 512-byte sectors
constexpr std::uint64_t kMB = 1048576;

// Targets above 128,000,000,000 bytes take 48-bit commands.
inline bool Uses48Bit(std::uint64_t totalBytes) { return totalBytes > 128000000000ULL; }
// A target of 250,067,790 sectors of 512 bytes is taken as its full 250,069,680 sectors.
inline std::uint64_t FullTargetBytes(std::uint64_t totalBytes) {
  return totalBytes == 128034708480ULL ? 128035676160ULL : totalBytes;
}
// The largest random length in bytes: `maxUnits` units of 512 bytes, or the default's.
inline std::uint32_t LargestRandomBytes(std::uint32_t maxUnits) {
  return (maxUnits != 0 ? maxUnits : kDefaultRandomUnits) * kRandomLengthUnit;
}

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

// The range a sequential test sweeps: full transfers from the start LBA on and what is left.
struct SEQUENTIAL_RANGE {
  std::uint64_t baseOffset = 0;      // byte offset of the start LBA
  std::uint64_t fullTransfers = 0;   // transfers of the full length in the range
  std::uint32_t remainderBytes = 0;  // what is left after them; 0 means no remainder transfer
  std::uint64_t transferCount = 0;   // the full transfers and the remainder, if any
};
// An end LBA of 0 means the last LBA and the ends are not ordered then (so "10 to 0" runs from 10
// to the end, never down to LBA 0); other ends are put in order (a negative end, taken unsigned,
// counts as past the last LBA) and an end past the last LBA is cut there. False when the start
// lies past the last LBA. `transferBytes` and `bytesPerSector` must not be 0.
bool SetUpSequentialRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                          std::uint32_t bytesPerSector, std::uint32_t transferBytes, SEQUENTIAL_RANGE& range);

// The length of a transfer at `offset` cut so that it ends at `end` at the latest.
std::uint32_t CutToEnd(std::uint64_t offset, std::uint32_t length, std::uint64_t end);

}  // namespace diagnostics
