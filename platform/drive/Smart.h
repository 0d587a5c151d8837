// The SMART answers: READ DATA and READ ATTRIBUTE THRESHOLDS blocks from the described attribute
// table, and the threshold judgement of RETURN STATUS.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/drive/Description.h"

namespace drive {

using SmartBlock = std::array<std::uint8_t, 512>;

// What the drive counts itself and adds to the described raw values.
struct SmartCounters {
  std::uint64_t sectorsWritten = 0;  // 0xF1 and 0xE1, in units of 32 MB (65536 sectors)
  std::uint64_t sectorsRead = 0;     // 0xF2, likewise
  std::uint64_t powerCycles = 0;     // 0x0C
};

// READ DATA: version word, 30 entries of 12 bytes from byte 2 {id, flags (2), current, worst,
// raw (6), reserved}, off-line and self-test bytes, checksum in byte 511. Raw values are the
// described ones plus the counters (cut to 48 bits).
SmartBlock BuildSmartData(const SmartDescription& smart, const SmartCounters& counters = {});
// READ ATTRIBUTE THRESHOLDS: version word, 30 entries of 12 bytes {id, threshold, reserved (10)}
// from byte 2, entry i for attribute i (left zero for an attribute without a threshold);
// checksum in byte 511.
SmartBlock BuildSmartThresholds(const SmartDescription& smart);
// True when an attribute with a threshold other than 0 has its current value at or below it.
bool ThresholdExceeded(const SmartDescription& smart);

// Where a drive with this image keeps its counts, and the counts kept there (all 0 without the
// file; std::runtime_error naming the file when it cannot be read).
std::filesystem::path SmartCountersFile(const std::filesystem::path& image);
SmartCounters LoadSmartCounters(const std::filesystem::path& file);

}  // namespace drive
