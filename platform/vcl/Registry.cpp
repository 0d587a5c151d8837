/*
 * Wraps the Windows registry calls for one open key at a time. OpenKey closes any previous key and
 * stores the new handle in key_, which every other method needs; with no key open, reads report
 * nothing and writes raise.
 */
#include "platform/vcl/Registry.h"

#include <vector>

#include "platform/win32/errors.h"

bool TRegistry::OpenKey(const AnsiString& key, bool) {
  // Closing first means a failed open leaves no key open.
  CloseKey();
  std::string path = key.str();
  while (!path.empty() && path.front() == '\\') path.erase(path.begin());
  HKEY opened = nullptr;
  // The key is opened with full access; canCreate is never used, so a missing key simply fails.
  if (RegOpenKeyExA(RootKey, path.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return false;
  key_ = opened;
  return true;
}

void TRegistry::CloseKey() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

bool TRegistry::ValueExists(const AnsiString& name) {
  DWORD size = 0;
  return key_ && RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // This first query learns only the type and size; a missing value or no open key gives ""
  // without raising.
  if (!key_ || RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException("Invalid data type for '" + name + "'");
  std::vector<BYTE> data(size + 1, 0);  // one more zero: the stored text may lack its own
  if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return "";
  return AnsiString(reinterpret_cast<const char*>(data.data()));
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  const std::string text = value.str();
  // The length counts the terminating zero.
  if (!key_ || RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  return key_ && RegDeleteValueA(key_, name.c_str()) == ERROR_SUCCESS;
}
