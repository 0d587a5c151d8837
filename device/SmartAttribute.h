// One row of a drive's SMART attribute list, as the SMART details grid shows it.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"

struct SMART_ATTRIBUTE_DATA {
  std::int32_t status = 1;            // 1 listed; 2 normalized value below its threshold
  AnsiString idText;                  // the ID as two upper-case hexadecimal digits ("09", "C2")
  AnsiString description;             // the table's name blank-padded to 63 characters, or ""
  AnsiString flagsText;               // the flags word in decimal
  std::uint64_t normalizedValue = 0;  // as compared with the threshold
  AnsiString normalizedText;          // decimal, blank-padded on the right to 10 characters
  std::uint64_t worstValue = 0;
  AnsiString worstText;               // decimal
  std::uint64_t rawValue = 0;         // scaled to megabytes for 0xE1, 0xF1 and 0xF2
  AnsiString rawText;                 // blank-padded on the right to at least 12 characters
  std::uint64_t thresholdValue = 0;
  AnsiString thresholdText;           // " " + the threshold in decimal; "" without a threshold
  AnsiString reservedText;            // the entry's reserved byte in decimal
  AnsiString gcStatusText;            // 0xE9 only: the garbage-collection / wear-levelling state
};

// A failing attribute as the ATA standard judges it: its normalized value at or below a threshold
// other than 0 (status 2 marks only the values below it).
inline bool AtOrBelowThreshold(const SMART_ATTRIBUTE_DATA& row) {
  return row.status == 2 || (row.thresholdValue != 0 && row.normalizedValue <= row.thresholdValue);
}
