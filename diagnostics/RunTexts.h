// Texts the drive tests build from times and numbers.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"

namespace diagnostics {

// The local time now as "yyyy-mm-dd hh:nn:ss" (hours 00-23).
AnsiString LocalDateText();
// The local time now as "mmddhhnnsszzz": month, day, hour, minutes, seconds, milliseconds.
AnsiString StampTimeText();
// An LBA as "%X" prints it: the low 32 bits in upper-case hexadecimal, no leading zeros.
AnsiString LbaText(std::uint64_t lba);
// A progress value with two decimals in fixed notation (33.333 gives "33.33").
AnsiString PercentText(double percent);
// A 64-bit counter as "%d" prints it: its low 32 bits, signed.
inline int Low32(std::uint64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }
// A line of one LBA: `text` holds one "%X", given the LBA's low 32 bits.
inline AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }
// A line part, or its fixed variant when building it raises.
template <class Build>
AnsiString Part(Build&& build, const char* fallback) {
  try {
    return build();
  } catch (...) {
    return fallback;
  }
}

}  // namespace diagnostics
