// Small readers for values of machine.json: numbers written as JSON numbers or as "0x..." texts, and
// byte strings written as hexadecimal text ("09 02 20 00" or "09022000").
#pragma once
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace machine {

// A JSON number or a text in C notation ("0x1F0", "496"). Throws std::runtime_error otherwise.
inline std::uint64_t DescriptionNumber(const nlohmann::json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) return static_cast<std::uint64_t>(j.get<std::int64_t>());
  if (j.is_string()) {
    const std::string text = j.get<std::string>();
    size_t used = 0;
    try {
      const std::uint64_t v = std::stoull(text, &used, 0);
      if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("machine.json: \"" + text + "\" is not a number");
  }
  throw std::runtime_error("machine.json: " + j.dump() + " is not a number");
}

// Hexadecimal digits in pairs; blanks between pairs are allowed. Throws std::runtime_error otherwise.
inline std::string DescriptionBytes(const std::string& hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw std::runtime_error("machine.json: \"" + hex + "\" is not hexadecimal bytes");
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      bytes += static_cast<char>((high << 4) | v);
      high = -1;
    }
  }
  if (high >= 0) throw std::runtime_error("machine.json: \"" + hex + "\" has an odd number of digits");
  return bytes;
}

}  // namespace machine
