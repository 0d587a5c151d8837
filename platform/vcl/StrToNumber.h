// The class library's text-to-number conversions that report failure instead of throwing, and the
// regional settings the floating-point one reads.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"

// The parts of the user's regional settings a conversion reads.
struct TFormatSettings {
  char DecimalSeparator = '.';
};

// The user's regional settings (this platform starts with a point). Tests set another separator to
// stand for a user whose numbers are written with a comma; nothing else writes it.
extern TFormatSettings FormatSettings;

// Settings that never change with the user: the decimal separator is a point.
inline TFormatSettings InvariantFormatSettings() { return TFormatSettings{'.'}; }

// A decimal number: optional blanks around it, an optional sign, digits with at most one decimal
// separator (`settings`' own; any other separator fails) and an optional exponent "E[+-]digits".
// True with `value` set; false with `value` 0 for anything else (empty, stray characters, out of
// range).
bool TryStrToFloat(const AnsiString& text, double& value, const TFormatSettings& settings);
// The same with the user's regional settings (FormatSettings).
bool TryStrToFloat(const AnsiString& text, double& value);

// A signed 32-bit integer: optional leading blanks and sign, then decimal digits, or hexadecimal
// digits after "$" or "0x". True with `value` set; false with `value` 0 for anything else
// (trailing characters, no digits, beyond 32 bits).
bool TryStrToInt(const AnsiString& text, std::int32_t& value);
