#include "platform/vcl/StrToNumber.h"

#include <charconv>
#include <cmath>
#include <string>

TFormatSettings FormatSettings;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TryStrToFloat(const AnsiString& text, double& value, const TFormatSettings& settings) {
  value = 0.0;
  const std::string& s = text.str();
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
