/*
 * Converts device property texts through the class library's AnsiString for trimming, upper-casing
 * and integer parsing; PropertyOf bounds-checks the list index so that NumberOf never reads
 * outside the list.
 */
#include "discovery/TextHelpers.h"

#include "platform/vcl/Exception.h"
#include "platform/vcl/StrToNumber.h"

namespace discovery {

std::string Trimmed(const std::string& text) { return AnsiString(text).Trim().str(); }
// Upper-cases first, then trims.
std::string UpperTrimmed(const std::string& text) { return AnsiString(text).UpperCase().Trim().str(); }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }
bool ContainsUpper(const std::string& text, const char* word) {
  return Contains(AnsiString(text).UpperCase().str(), word);
}

const DEVICE_PROPERTIES& PropertyOf(const std::vector<DEVICE_PROPERTIES>& list, int index) {
  // One shared empty property, alive for the whole program, stands in for every index that is
  // negative or past the end.
  static const DEVICE_PROPERTIES kNone;
  return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : kNone;
}

bool TryNumberOf(const DEVICE_PROPERTIES& property, std::int32_t& value) {
  return TryStrToInt(AnsiString(property.value).Trim(), value);
}

std::int32_t NumberOf(const std::vector<DEVICE_PROPERTIES>& list, int index) {
  const DEVICE_PROPERTIES& property = PropertyOf(list, index);
  std::int32_t value = 0;
  if (!TryNumberOf(property, value))
    throw EConvertError("'" + property.value + "' is not a valid integer value");
  return value;
}

}  // namespace discovery
