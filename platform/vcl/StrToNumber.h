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

// The number-to-text formats of FloatToStrF.
enum TFloatFormat { ffGeneral, ffFixed };

// A double as text, as the class library writes it. The value is rounded once, half away from zero,
// to `precision` significant digits (1 to 18) or, in ffFixed, to `digits` decimals (0 to 18) where
// that keeps fewer. ffFixed: "-ddd.dd" with exactly `digits` decimals, switching to ffGeneral's
// scientific form when the integer part has more than `precision` digits. ffGeneral: the shortest
// plain form without trailing zeros, or "d.dddE<exponent>" ("1.5E20", "1E-6") below 0.00001
// or with more than `precision` integer digits. The decimal separator is `settings`' own; "NAN", "INF" and "-INF" otherwise.
AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings);
// The same with the user's regional settings (FormatSettings).
AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// FloatToStrF(value, ffGeneral, 15, 0).
AnsiString FloatToStr(double value);
