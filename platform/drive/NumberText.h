#pragma once
// Number texts of the machine description: decimal or 0x-prefixed hexadecimal digits, read
// exactly at any length.
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

namespace drive {

enum class NumberText { kNumber, kOver, kNotNumber };

// kNumber with `value`; kOver for digits past 2^64-1; kNotNumber for anything but digits (a
// non-digit anywhere wins over an overflow before it).
inline NumberText ReadNumberText(std::string_view text, std::uint64_t& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned base = hex ? 16 : 10;
  if (text.size() <= (hex ? 2u : 0u)) return NumberText::kNotNumber;
  std::uint64_t v = 0;
  bool over = false;
  for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned digit = 0;
    if (std::isdigit(c)) digit = c - '0';
    else if (hex && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else return NumberText::kNotNumber;
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / base) over = true;
    else v = v * base + digit;
  }
  if (over) return NumberText::kOver;
  value = v;
  return NumberText::kNumber;
}

}  // namespace drive
