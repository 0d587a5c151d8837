// TfrmMainForm: the autostart value under the current user's Run key.
#include <vector>

#include "app/MainForm.h"
#include "platform/win32/errors.h"
#include "platform/win32/registry.h"

namespace {
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAutostartValue = "Sorvanta";
}  // namespace

AnsiString TfrmMainForm::ReadAutostartValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  AnsiString value;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, kAutostartValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::vector<BYTE> data(size + 1, 0);  // one more zero: the stored text may lack its own
    if (RegQueryValueExA(key, kAutostartValue, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
      value = AnsiString(reinterpret_cast<const char*>(data.data()));
  }
  RegCloseKey(key);
  return value;
}
