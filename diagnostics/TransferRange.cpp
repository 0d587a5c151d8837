/*
 * Sets up where random and sequential tests may transfer and draws their positions. Both set-ups
 * go through OrderedLbaRange, then turn the LBA range into byte offsets. SetUpRange counts the
 * start slots for a random transfer, and SetUpSequentialRange counts full transfers and a
 * remainder. DrawBelow picks a slot, and CutToEnd trims a transfer at the range's end.
 */
#include "diagnostics/TransferRange.h"

#include <utility>

namespace diagnostics {

std::uint64_t DrawBelow(DiskDevice& device, std::uint64_t count) {
  if (count == 0) return 0;
  constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
  if (count <= k32) {
    // The words at or above the last whole multiple of the count are drawn again.
    const std::uint64_t limit = k32 - k32 % count;
    for (;;) {
      const std::uint64_t word = device.NextRandom();
      if (word < limit) return word % count;
    }
  }
  // (UINT64_MAX % count + 1) % count is 2^64 mod count, computed without the unrepresentable 2^64.
  // What stays below the limit is a whole multiple of count values; for a count of 2^33 nothing is
  // redrawn.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % count + 1) % count;  // the last value kept
  for (;;) {
    const std::uint64_t high = device.NextRandom();
    // Each NextRandom result is taken as one 32-bit word, and the first drawn becomes the high
    // half.
    const std::uint64_t word = high << 32 | device.NextRandom();
    if (word <= limit) return word % count;
  }
}

const char* TransferSettingsRefusal(std::uint64_t askedBytes, bool zeroAllowed, bool randomLength,
                                    std::uint32_t maxRandomUnits) {
  if (askedBytes == 0 && !zeroAllowed) return "transfer length of 0 bytes";
  if (askedBytes > 0xFFFFFFFFu) return "transfer length beyond 4 GB";
  if (randomLength && LargestRandomBytes(maxRandomUnits) > 0xFFFFFFFFu) return "random length bound beyond 4 GB";
  return nullptr;
}

bool OrderedLbaRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t lastLba, std::uint64_t& first,
                     std::uint64_t& last) {
  if (startLba > endLba) std::swap(startLba, endLba);
  if (startLba > lastLba) return false;
  if (endLba == 0 || endLba > lastLba) endLba = lastLba;
  first = startLba;
  last = endLba;
  return true;
}

RangeCheck SetUpRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                      std::uint32_t bytesPerSector, std::uint32_t transferBytes, TRANSFER_RANGE& range) {
  // No sector size, or a target under one sector, leaves no LBA at all, so this is caught before
  // lastLba is computed.
  if (bytesPerSector == 0 || totalBytes < bytesPerSector) return RangeCheck::TooShort;
  const std::uint64_t lastLba = totalBytes / bytesPerSector - 1;
  if (!OrderedLbaRange(startLba, endLba, lastLba, startLba, endLba)) return RangeCheck::StartBeyondTarget;
  range.startLba = startLba;
  range.endLba = endLba;
  range.baseOffset = startLba * bytesPerSector;
  range.endOffset = (endLba + 1) * bytesPerSector;
  const std::uint64_t rangeBytes = range.endOffset - range.baseOffset;
  // A 1,048,576-byte range with 512-byte sectors and a 65,536-byte transfer passes (at least
  // 66,048 is needed). It gets (1,048,576 - 65,536) / 512 = 1,920 slots.
  if (rangeBytes < std::uint64_t{transferBytes} + bytesPerSector) return RangeCheck::TooShort;
  range.slotCount = (rangeBytes - transferBytes) / bytesPerSector;
  return RangeCheck::Ok;
}

const char* EndlessLoopReason(std::int32_t passCount, std::uint32_t commandsPerPass, std::uint32_t timeLimitSec,
                              std::uint32_t amountMb) {
  // With at least one pass but no command in each, neither a time limit nor an amount could ever
  // be reached.
  if (passCount >= 1 && commandsPerPass == 0 && (timeLimitSec != 0 || amountMb != 0))
    return "no command per cycle to reach the time limit or the amount";
  if (passCount < 1 && amountMb != 0) return "no pass to reach the amount";
  return nullptr;
}

std::uint32_t CutToEnd(std::uint64_t offset, std::uint32_t length, std::uint64_t end) {
  if (offset >= end) return 0;
  // The sum is taken in 64 bits. An offset of 1000, a length of 100 and an end of 1050 give 50.
  return offset + length > end ? static_cast<std::uint32_t>(end - offset) : length;
}

bool SetUpSequentialRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                          std::uint32_t bytesPerSector, std::uint32_t transferBytes, SEQUENTIAL_RANGE& range) {
  const std::uint64_t lastLba = totalBytes / bytesPerSector - 1;
  if (!OrderedLbaRange(startLba, endLba, lastLba, startLba, endLba)) return false;
  range.baseOffset = startLba * bytesPerSector;
  const std::uint64_t rangeBytes = (endLba - startLba + 1) * bytesPerSector;
  // A range of 1000 sectors of 512 bytes with 65,536-byte transfers gives 7 full transfers, a
  // 53,248-byte remainder and 8 transfers in all.
  range.fullTransfers = rangeBytes / transferBytes;
  range.remainderBytes = static_cast<std::uint32_t>(rangeBytes % transferBytes);
  range.transferCount = range.fullTransfers + (range.remainderBytes > 0 ? 1 : 0);
  return true;
}

}  // namespace diagnostics
