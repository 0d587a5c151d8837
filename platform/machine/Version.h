// The machine's Windows answers, from machine.json "windows" and "registry":
//   "windows": {"major": 6, "minor": 1, "build": 7601, "platformId": 2, "csd": "Service Pack 1",
//               "servicePackMajor": 1, "servicePackMinor": 0, "productType": 1, "suiteMask": 256,
//               "extendedVersionInfo": true,     false: GetVersionExA refuses OSVERSIONINFOEXA
//               "productInfo": 1,                GetProductInfo's type (none when absent)
//               "processorArchitecture": 9,      GetNativeSystemInfo (default 0, x86)
//               "metrics": {"87": 1},            GetSystemMetrics by index (default 0)
//               "computerName": "OFFICE-PC",     (default "SORVANTA-PC")
//               "directory": "C:\\Windows",      (default; null: GetWindowsDirectoryA fails)
//               "languageId": 1033,              GetUserDefaultLangID (none when absent)
//               "fileVersions": {"C:\\Windows\\ehome\\ehshell.exe": "5.1.2700.2180"}}
//               (a file version may be {"version": "...", "language": 1033, "codePage": 1200})
//   "registry": {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions":
//                  {"ProductType": "WinNT"}}
//               (a value is a text, a number (REG_DWORD), a list of texts or {"binary": "hex"})
// Without a "windows" section GetVersionExA has no answer.
// Values the programs write or delete are kept in registry.json in the machine's folder and laid
// over the description's values when the machine opens, as a real machine keeps its registry.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/win32/backend.h"

namespace machine {

class WindowsModel {
 public:
  // Throws std::runtime_error or a JSON error on a malformed section.
  explicit WindowsModel(const nlohmann::json& description);

  bool Version(win32::Backend::WindowsVersion* version) const;
  bool ProductInfo(DWORD* type) const;
  WORD Architecture() const { return architecture_; }
  int Metric(int index) const;
  const std::string& ComputerName() const { return computerName_; }
  bool Directory(std::string* directory) const;
  bool LanguageId(WORD* languageId) const;
  // "windows"."internet": "lan", "modem", "proxy" or "configured" (connected), "offline" or "none"
  // (the default: not connected).
  bool InternetConnection(DWORD* flags) const;
  bool FileVersion(const std::string& path, win32::Backend::FileVersionResource* resource) const;
  bool KeyExists(const std::string& key) const;
  bool Value(const std::string& key, const std::string& name, DWORD* type, std::string* bytes) const;
  // Writes / deletes a value of an existing key: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or,
  // deleting, no such value).
  DWORD SetValue(const std::string& key, const std::string& name, DWORD type, const std::string& bytes);
  DWORD DeleteValue(const std::string& key, const std::string& name);
  // The writes so far ({"KEY": {"NAME": {"type": n, "hex": "..."} or null for a deletion}}), and
  // applying such a record.
  const nlohmann::json& Writes() const { return writes_; }
  void ApplyWrites(const nlohmann::json& writes);

 private:
  struct RegistryValue {
    DWORD type = 0;
    std::string bytes;
  };
  std::optional<win32::Backend::WindowsVersion> version_;
  std::optional<DWORD> productInfo_;
  WORD architecture_ = 0;
  std::map<int, int> metrics_;
  std::string computerName_ = "SORVANTA-PC";
  std::optional<std::string> directory_ = "C:\\Windows";
  std::optional<WORD> languageId_;
  std::string internet_ = "none";
  std::map<std::string, win32::Backend::FileVersionResource> files_;      // upper-case path
  std::map<std::string, std::map<std::string, RegistryValue>> registry_;  // upper-case key, name
  nlohmann::json writes_ = nlohmann::json::object();
};

}  // namespace machine
