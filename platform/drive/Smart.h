// The SMART answers: READ DATA and READ ATTRIBUTE THRESHOLDS blocks from the described attribute
// table, and the threshold judgement of RETURN STATUS.
#pragma once
#include <array>
#include <cstdint>

#include "platform/drive/Description.h"

namespace drive {

using SmartBlock = std::array<std::uint8_t, 512>;

// READ DATA: version word, 30 entries of 12 bytes from byte 2 {id, flags (2), current, worst,
// raw (6), reserved}, off-line and self-test bytes, checksum in byte 511.
SmartBlock BuildSmartData(const SmartDescription& smart);
// READ ATTRIBUTE THRESHOLDS: version word, 30 entries of 12 bytes {id, threshold, reserved (10)},
// checksum in byte 511.
SmartBlock BuildSmartThresholds(const SmartDescription& smart);
// True when an attribute with a threshold other than 0 has its current value at or below it.
bool ThresholdExceeded(const SmartDescription& smart);

}  // namespace drive
