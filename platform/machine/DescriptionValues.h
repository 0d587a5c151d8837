// Small readers for values of machine.json: numbers written as JSON numbers or as "0x..." texts,
// byte strings written as hexadecimal text ("09 02 20 00" or "09022000"), and the fault every
// reader throws: the JSON pointer of the key (RFC 6901, "/disks/0/number") and what is wrong with it.
#pragma once
#include <cctype>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/drive/NumberText.h"

namespace machine {

// A value of the description that cannot stand. what(): "<pointer>: <problem>".
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(std::string pointer, std::string problem)
      : std::runtime_error(pointer + ": " + problem), pointer_(std::move(pointer)), problem_(std::move(problem)) {}
  const std::string& Pointer() const { return pointer_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string pointer_;
  std::string problem_;
};

// The pointer of `key` inside the object at `parent` ("~" and "/" escaped as RFC 6901 asks).
inline std::string PointerTo(const std::string& parent, std::string_view key) {
  std::string out = parent + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}
inline std::string PointerTo(const std::string& parent, std::size_t index) {
  return parent + "/" + std::to_string(index);
}

// A JSON number or a text in C notation ("0x1F0", "496") of at most `max`. Throws DescriptionError
// naming `pointer` otherwise (negative numbers, floats and texts with anything else included).
inline std::uint64_t DescriptionNumber(const nlohmann::json& j, const std::string& pointer,
                                       std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  std::uint64_t v = 0;
  if (j.is_number_unsigned()) {
    v = j.get<std::uint64_t>();
  } else if (j.is_number_integer()) {
    if (j.get<std::int64_t>() < 0) throw DescriptionError(pointer, "must not be negative");
    v = static_cast<std::uint64_t>(j.get<std::int64_t>());
  } else if (j.is_string()) {
    // Read by hand: decimal or 0x-prefixed hexadecimal digits, exactly, any length.
    const std::string& text = j.get_ref<const std::string&>();
    const drive::NumberText read = drive::ReadNumberText(text, v);
    const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    if (read == drive::NumberText::kNotNumber) throw DescriptionError(pointer, "\"" + shown + "\" is not a number");
    if (read == drive::NumberText::kOver)
      throw DescriptionError(pointer, "is too large (at most " + std::to_string(max) + ")");
  } else {
    throw DescriptionError(pointer, "must be a whole number");
  }
  if (v > max) throw DescriptionError(pointer, "is out of range (at most " + std::to_string(max) + ")");
  return v;
}

// Hexadecimal digits in pairs; blanks between pairs are allowed. Throws DescriptionError otherwise.
inline std::string DescriptionBytes(const nlohmann::json& j, const std::string& pointer) {
  if (!j.is_string()) throw DescriptionError(pointer, "must be a text of hexadecimal bytes");
  std::string bytes;
  int high = -1;
  for (char c : j.get_ref<const std::string&>()) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw DescriptionError(pointer, "holds a character that is not a hexadecimal digit");
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      bytes += static_cast<char>((high << 4) | v);
      high = -1;
    }
  }
  if (high >= 0) throw DescriptionError(pointer, "has an odd number of hexadecimal digits");
  return bytes;
}

}  // namespace machine
