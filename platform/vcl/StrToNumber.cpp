/*
 * Parses decimal and integer text without exceptions and writes doubles as text, using the decimal
 * separator in TFormatSettings. Parsing checks characters by hand and passes a rebuilt string to
 * std::from_chars. Formatting turns the double into decimal digits and an exponent
 * (DecimalDigits), rounds those digits once, then lays them out in plain or scientific form.
 */
#include "platform/vcl/StrToNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TFormatSettings FormatSettings;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TryStrToFloat(const AnsiString& text, double& value, const TFormatSettings& settings) {
  value = 0.0;
  const std::string& s = text.str();
  // Only spaces are trimmed; a tab counts as a stray character and fails.
  std::size_t first = 0, last = s.size();
  while (first < last && s[first] == ' ') ++first;
  while (last > first && s[last - 1] == ' ') --last;

  // Rebuild the number in the one form the parser reads: sign, digits, '.', exponent.
  std::string number;
  std::size_t i = first;
  if (i < last && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') number += '-';
    ++i;
  }
  bool digits = false, separator = false;
  for (; i < last; ++i) {
    if (IsDigit(s[i])) {
      number += s[i];
      digits = true;
    } else if (s[i] == settings.DecimalSeparator && !separator) {
      number += '.';
      separator = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < last && (s[i] == 'E' || s[i] == 'e')) {
    number += 'e';
    ++i;
    if (i < last && (s[i] == '+' || s[i] == '-')) number += s[i++];
    bool exponentDigits = false;
    for (; i < last && IsDigit(s[i]); ++i) {
      number += s[i];
      exponentDigits = true;
    }
    if (!exponentDigits) return false;
  }
  if (i != last) return false;

  double parsed = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  // An overflowing exponent such as "1e999" fails here, leaving value 0.
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool TryStrToFloat(const AnsiString& text, double& value) { return TryStrToFloat(text, value, FormatSettings); }

bool TryStrToInt(const AnsiString& text, std::int32_t& value) {
  value = 0;
  const std::string& s = text.str();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it ("-", "$", "0x") fails.
  if (i == s.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    int digit;
    const char c = s[i];
    if (IsDigit(c)) digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Stopping just above 2^32 keeps the 64-bit accumulator from overflowing on long input while
    // still letting 0xFFFFFFFF and 2^31 reach the range check.
    if (magnitude > 0x100000000ull) return false;
  }
  const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) {
    // "$FFFFFFFF" reads as -1, as the class library reads hexadecimal into 32 bits
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
      return true;
    }
    return false;
  }
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

namespace {

// |value| = 0.d1d2d3... x 10^exponent; no digits stand for zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

DecimalDigits ToDecimal(double value) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  // Zero has no digits; signbit above still marks -0.0 as negative.
  if (value == 0.0) return d;
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", std::fabs(value));  // 17 significant digits: exact enough
  d.digits = text[0];
  const char* e = std::strchr(text, 'e');
  d.digits.append(text + 2, static_cast<std::size_t>(e - (text + 2)));
  // Example: 123 prints as "1.2300000000000000e+02", giving digits "12300000000000000" and
  // exponent 3 (0.123 x 10^3).
  d.exponent = std::atoi(e + 1) + 1;
  return d;
}

// Keeps `keep` significant digits, rounding half away from zero on the decimal digits; trailing
// zeros go.
void RoundDigits(DecimalDigits& d, int keep) {
  // Keeping fewer than zero digits means the value lies below the rounding position, so it becomes
  // zero.
  if (keep < 0) {
    d.digits.clear();
  } else if (static_cast<std::size_t>(keep) < d.digits.size()) {
    // Only the first dropped digit decides: "12349" kept to 3 becomes "123".
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++d.digits[static_cast<std::size_t>(i)];
      } else {
        // Every kept digit was 9: "996" kept to 2 becomes "1" with the exponent one higher.
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

char DigitAt(const DecimalDigits& d, int i) {
  // Positions outside the digits read as '0', which pads integer places and leading or trailing
  // decimals.
  return i >= 0 && static_cast<std::size_t>(i) < d.digits.size() ? d.digits[static_cast<std::size_t>(i)] : '0';
}

// The digits as "ddd[.ddd]" with `decimals` decimals (-1: as many as there are digits).
std::string PlainText(const DecimalDigits& d, int decimals, char separator) {
  std::string text;
  if (d.exponent <= 0) {
    text = "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) text += DigitAt(d, i);
  }
  if (decimals < 0) decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  if (decimals > 0) {
    text += separator;
    // Example: digits "15" with exponent -1 (0.015) and 3 decimals give "0" then ".015".
    for (int i = 0; i < decimals; ++i) text += DigitAt(d, d.exponent + i);
  }
  return text;
}

std::string ScientificText(const DecimalDigits& d, char separator) {
  std::string text(1, DigitAt(d, 0));
  if (d.digits.size() > 1) text += separator + d.digits.substr(1);
  // The exponent is one less because the digits stand for 0.d1d2...: "15" with exponent 21 writes
  // "1.5E20".
  return text + "E" + std::to_string(d.exponent - 1);
}

}  // namespace

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 18);
  digits = std::clamp(digits, 0, 18);
  DecimalDigits d = ToDecimal(value);
  const char separator = settings.DecimalSeparator;
  std::string text;
  if (format == ffFixed) {
    // Example: 0.006 with 2 decimals has digits "6" and exponent -2, so it keeps 0 digits, rounds
    // up to "1" with exponent -1, and prints "0.01".
    RoundDigits(d, std::min(precision, d.exponent + digits));
    if (d.digits.empty() || d.exponent <= precision) {
      text = PlainText(d, digits, separator);
    } else {
      text = ScientificText(d, separator);
    }
  } else {
    RoundDigits(d, precision);
    if (d.digits.empty()) {
      text = "0";
    } else if (d.exponent > precision || d.exponent < -4) {
      text = ScientificText(d, separator);
    } else {
      text = PlainText(d, -1, separator);
    }
  }
  // The sign goes only on non-zero results, so -0.0 and negatives rounded to zero print without
  // '-'.
  if (d.negative && !d.digits.empty()) text.insert(text.begin(), '-');
  return AnsiString(text);
}

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings);
}

AnsiString FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0); }
