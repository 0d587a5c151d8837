// Small helpers the discovery steps share: trimmed texts, word tests and the numbers of device
// properties.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/DeviceNode.h"

namespace discovery {

std::string Trimmed(const std::string& text);
std::string UpperTrimmed(const std::string& text);

// True when `word` stands in `text` as it is written.
bool Contains(const std::string& text, const char* word);
// True when the upper-case `word` stands in `text` in any case.
bool ContainsUpper(const std::string& text, const char* word);

// The property at `index`, or an empty one that was not retrieved when the list has none there.
const DEVICE_PROPERTIES& PropertyOf(const std::vector<DEVICE_PROPERTIES>& list, int index);

// A property's "0x%08x" (or decimal) text as the class library converts it (TryStrToInt after a
// trim): hexadecimal fills all 32 bits ("0xffffffff" is -1), decimal is decimal ("010" is 10).
bool TryNumberOf(const DEVICE_PROPERTIES& property, std::int32_t& value);
// The same, throwing EConvertError for a text that is no number.
std::int32_t NumberOf(const std::vector<DEVICE_PROPERTIES>& list, int index);

}  // namespace discovery
