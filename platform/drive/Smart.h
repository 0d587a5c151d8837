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
  std::uint64_t sectorsWritten = 0;  // shown in 0xE1 in 32 MB units, in 0xF1 in the drive's own
  std::uint64_t sectorsRead = 0;     // shown in 0xF2 in 32 MB units
  std::uint64_t powerCycles = 0;     // 0x0C
};

// READ DATA: version word, 30 entries of 12 bytes from byte 2 {id, flags (2), current, worst,
// raw (6), reserved}, off-line and self-test bytes, checksum in byte 511. Raw values are the
// described ones plus the counters (cut to 48 bits); 0xF1 counts `writtenUnit` sectors a unit.
SmartBlock BuildSmartData(const SmartDescription& smart, const SmartCounters& counters = {},
                          std::uint64_t writtenUnit = 65536);
// The sectors of one 0xF1 unit, as the program reads that attribute for the drive's type: a drive
// of the maker's lines whose board name holds "BRELLIX" (any letter case; the program's drive type
// 22) with hardware version "2.0" counts 32 KB units (64 sectors; 64 KB in the 128 GB capacity
// class, 256 KB in the 256 GB class); every other drive counts 32 MB (65536 sectors). A described
// raw value of 0xF1 is in the same unit.
std::uint64_t WrittenUnitSectors(const DriveDescription& d);
// READ ATTRIBUTE THRESHOLDS: version word, 30 entries of 12 bytes {id, threshold, reserved (10)}
// from byte 2, entry i for attribute i (left zero for an attribute without a threshold);
// checksum in byte 511.
SmartBlock BuildSmartThresholds(const SmartDescription& smart);
// True when a pre-failure attribute (flags bit 0) with a threshold other than 0 has its current
// value at or below it.
bool ThresholdExceeded(const SmartDescription& smart);

// Where a drive with this image keeps its counts, and the counts kept there (all 0 without the
// file; std::runtime_error naming the file when it cannot be read).
std::filesystem::path SmartCountersFile(const std::filesystem::path& image);
SmartCounters LoadSmartCounters(const std::filesystem::path& file);

}  // namespace drive
