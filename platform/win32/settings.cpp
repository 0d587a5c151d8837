/*
 * Reads a named setting in a fixed order. The backend's value is used unless it is absent or only
 * whitespace, then the built-in default for that name, then empty text.
 */
#include "platform/win32/settings.h"

#include <cctype>

#include "platform/win32/backend.h"

namespace win32 {
namespace {

struct SettingDefault {
  const char* name;
  const char* value;
};
constexpr SettingDefault kDefaults[] = {
    {kSecureErasePasswordSetting, "tamarind"},
    {kMakerHostSetting, "www.vantrel.example"},
};

// True for text made only of whitespace, including text with no characters.
bool Blank(const std::string& text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// The base backend keeps no settings, so every read falls through to the default table.
std::optional<std::string> Backend::Setting(const std::string&) { return std::nullopt; }

std::string ReadSetting(const std::string& name) {
  if (auto kept = CurrentBackend().Setting(name); kept && !Blank(*kept)) return *kept;
  for (const auto& d : kDefaults)
    if (name == d.name) return d.value;
  return "";
}

}  // namespace win32
