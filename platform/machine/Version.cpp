/*
 * Builds the Windows answers of a simulated machine from the description's "windows" and
 * "registry" sections, and passes the Machine backend's Windows queries through to that model. The
 * constructor parses each value once into optionals and upper-cased maps. Each query copies a
 * stored value out and reports whether one exists. A registry set or delete changes the in-memory
 * maps and is also recorded in a JSON record. Machine saves that record to registry.json after
 * each successful change, under its mutex, and LoadRegistryWrites replays it through ApplyWrites.
 */
#include "platform/machine/Version.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <stdexcept>

#include "platform/drive/Io.h"
#include "platform/machine/DescriptionValues.h"
#include "platform/machine/Machine.h"
#include "platform/win32/errors.h"
#include "platform/win32/internet.h"
#include "platform/win32/registry.h"

namespace machine {
namespace {

using nlohmann::json;

// Upper-cases byte by byte so paths, keys and value names compare without regard to case; the cast
// to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// An absent key yields fallback. A present one goes through DescriptionNumber, checked against T's
// maximum and reported at the pointer built from at and key, then is narrowed to T.
template <typename T>
T NumberOr(const json& section, const std::string& at, const char* key, T fallback) {
  return section.contains(key)
             ? static_cast<T>(DescriptionNumber(section[key], PointerTo(at, key), std::numeric_limits<T>::max()))
             : fallback;
}

// The values written since the machine was made, beside machine.json.
constexpr const char* kRegistryWritesFile = "registry.json";

}  // namespace

// Without a "windows" section, version_ stays empty so Version answers false, and the other fields
// keep their member defaults; the registry section is read either way.
WindowsModel::WindowsModel(const json& description) {
  if (description.contains("windows")) {
    const json& w = description["windows"];
    win32::Backend::WindowsVersion v;
    v.major = NumberOr<DWORD>(w, "/windows", "major", 0);
    v.minor = NumberOr<DWORD>(w, "/windows", "minor", 0);
    v.build = NumberOr<DWORD>(w, "/windows", "build", 0);
    v.platformId = NumberOr<DWORD>(w, "/windows", "platformId", 2);
    v.csd = w.value("csd", "");
    v.servicePackMajor = NumberOr<WORD>(w, "/windows", "servicePackMajor", 0);
    v.servicePackMinor = NumberOr<WORD>(w, "/windows", "servicePackMinor", 0);
    v.suiteMask = NumberOr<WORD>(w, "/windows", "suiteMask", 0);
    v.productType = NumberOr<BYTE>(w, "/windows", "productType", 1);
    v.extendedInfo = w.value("extendedVersionInfo", true);
    version_ = v;
    // Set only when present, so ProductInfo answers false otherwise; languageId below follows the
    // same rule.
    if (w.contains("productInfo")) productInfo_ = NumberOr<DWORD>(w, "/windows", "productInfo", 0);
    architecture_ = NumberOr<WORD>(w, "/windows", "processorArchitecture", 0);
    // JSON object keys are strings, so each metric index is parsed back to an int with stoi.
    for (const json metrics = w.value("metrics", json::object()); const auto& [index, value] : metrics.items())
      metrics_[std::stoi(index)] = value.get<int>();  // the schema holds the index to 4 digits, the value to 32 bits
    computerName_ = w.value("computerName", computerName_);
    if (w.contains("languageId")) languageId_ = NumberOr<WORD>(w, "/windows", "languageId", 0);
    if (w.contains("internet")) {
      internet_ = w["internet"].get<std::string>();
      DWORD flags = 0;
      // internet_ is assigned before this check because InternetConnection reads it. Unknown names
      // and "offline" both return false, so "none" and "offline" are excluded here and only an
      // unknown name throws.
      if (internet_ != "none" && internet_ != "offline" && !InternetConnection(&flags))
        throw DescriptionError("/windows/internet", "names no connection (lan, modem, proxy, configured, offline or none)");
    }
    // A null directory removes the default so Directory answers false; an absent one keeps
    // "C:\\Windows".
    if (w.contains("directory")) {
      if (w["directory"].is_null())
        directory_.reset();
      else
        directory_ = w["directory"].get<std::string>();
    }
    for (const json fileVersions = w.value("fileVersions", json::object());
         const auto& [path, entry] : fileVersions.items()) {
      win32::Backend::FileVersionResource r;
      const std::string entryAt = PointerTo("/windows/fileVersions", path);
      // The plain-text form keeps FileVersionResource's default language and code page.
      if (entry.is_string()) {
        r.fileVersion = entry.get<std::string>();
      } else {
        r.fileVersion = entry.at("version").get<std::string>();
        r.language = NumberOr<WORD>(entry, entryAt, "language", r.language);
        r.codePage = NumberOr<WORD>(entry, entryAt, "codePage", r.codePage);
      }
      // Paths differing only in case land on one entry, and the later one wins.
      files_[Upper(path)] = r;
    }
  }
  for (const json registry = description.value("registry", json::object());
       const auto& [key, values] : registry.items()) {
    // Keys differing only in case merge into one store.
    auto& store = registry_[Upper(key)];
    const std::string keyAt = PointerTo("/registry", key);
    for (const auto& [name, v] : values.items()) {
      const std::string valueAt = PointerTo(keyAt, name);
      RegistryValue value;
      if (v.is_string()) {
        // The stored bytes include the terminating NUL, so "WinNT" becomes 6 bytes.
        value = {REG_SZ, v.get<std::string>() + '\0'};
      } else if (v.is_number()) {
        const std::uint64_t n = DescriptionNumber(v, valueAt, 0xFFFFFFFF);
        value.type = REG_DWORD;
        // Little-endian, as REG_DWORD is stored: 256 becomes bytes 00 01 00 00.
        for (int i = 0; i < 4; ++i) value.bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
      } else if (v.is_array()) {
        value.type = REG_MULTI_SZ;
        // Each text ends with a NUL and the list ends with one more, so ["a", "b"] becomes
        // "a\0b\0\0".
        for (const auto& s : v) value.bytes += s.get<std::string>() + '\0';
        value.bytes += '\0';
      } else if (v.is_object() && v.contains("binary")) {
        value = {REG_BINARY, DescriptionBytes(v["binary"], PointerTo(valueAt, "binary"))};
      } else {
        throw DescriptionError(valueAt, "is no registry value (a text, a number, a list of texts or {\"binary\": ...})");
      }
      store[Upper(name)] = value;
    }
  }
}

bool WindowsModel::Version(win32::Backend::WindowsVersion* version) const {
  if (!version_) return false;
  *version = *version_;
  return true;
}

bool WindowsModel::ProductInfo(DWORD* type) const {
  if (!productInfo_) return false;
  *type = *productInfo_;
  return true;
}

// An index the description does not list answers 0.
int WindowsModel::Metric(int index) const {
  auto it = metrics_.find(index);
  return it == metrics_.end() ? 0 : it->second;
}

bool WindowsModel::Directory(std::string* directory) const {
  if (!directory_) return false;
  *directory = *directory_;
  return true;
}

bool WindowsModel::InternetConnection(DWORD* flags) const {
  struct Kind {
    const char* name;
    DWORD flags;
    bool connected;
  };
  // The connected kinds all carry INTERNET_CONNECTION_CONFIGURED. "offline" sets its flag yet
  // reports not connected, and "none" or any other name sets no flags.
  static constexpr Kind kKinds[] = {
      {"lan", INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED, true},
      {"modem", INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_CONFIGURED, true},
      {"proxy", INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_CONFIGURED, true},
      {"configured", INTERNET_CONNECTION_CONFIGURED, true},
      {"offline", INTERNET_CONNECTION_OFFLINE, false},
  };
  for (const auto& k : kKinds)
    if (internet_ == k.name) {
      *flags = k.flags;
      return k.connected;
    }
  *flags = 0;
  return false;
}

bool WindowsModel::LanguageId(WORD* languageId) const {
  if (!languageId_) return false;
  *languageId = *languageId_;
  return true;
}

bool WindowsModel::FileVersion(const std::string& path, win32::Backend::FileVersionResource* resource) const {
  auto it = files_.find(Upper(path));
  if (it == files_.end()) return false;
  *resource = it->second;
  return true;
}

// A key exists when it is stored or is a parent of a stored key. The match must end at a
// backslash, so "HKEY_LOCAL_MACHINE\\SYSTEM" matches a stored "...\\SYSTEM\\CONTROL" but
// "HKEY_LOCAL_MACHINE\\SYS" does not.
bool WindowsModel::KeyExists(const std::string& key) const {
  const std::string wanted = Upper(key);
  for (const auto& [k, values] : registry_)
    if (k == wanted ||
        (k.size() > wanted.size() && k.compare(0, wanted.size(), wanted) == 0 && k[wanted.size()] == '\\'))
      return true;
  return false;
}

bool WindowsModel::Value(const std::string& key, const std::string& name, DWORD* type, std::string* bytes) const {
  auto k = registry_.find(Upper(key));
  if (k == registry_.end()) return false;
  auto v = k->second.find(Upper(name));
  if (v == k->second.end()) return false;
  *type = v->second.type;
  *bytes = v->second.bytes;
  return true;
}

DWORD WindowsModel::SetValue(const std::string& key, const std::string& name, DWORD type, const std::string& bytes) {
  auto k = registry_.find(Upper(key));
  if (k == registry_.end()) {
    // New keys cannot be made. A key that exists only as a parent of described keys gets its own
    // empty store on its first value.
    if (!KeyExists(key)) return ERROR_FILE_NOT_FOUND;
    k = registry_.emplace(Upper(key), std::map<std::string, RegistryValue>{}).first;
  }
  k->second[Upper(name)] = RegistryValue{type, bytes};
  std::string hex;
  // Two upper-case hex digits per byte, so 0x0A becomes "0A"; ApplyWrites reads the text back
  // through DescriptionBytes.
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  // Only the latest change per value is kept, so a set after a delete replaces the null.
  writes_[Upper(key)][Upper(name)] = {{"type", type}, {"hex", hex}};
  return ERROR_SUCCESS;
}

DWORD WindowsModel::DeleteValue(const std::string& key, const std::string& name) {
  auto k = registry_.find(Upper(key));
  if (k == registry_.end()) return ERROR_FILE_NOT_FOUND;
  // A key known only as a parent has no store, so deleting from it reports ERROR_FILE_NOT_FOUND
  // like a missing value; a successful deletion is recorded as null.
  if (k->second.erase(Upper(name)) == 0) return ERROR_FILE_NOT_FOUND;
  writes_[Upper(key)][Upper(name)] = nullptr;
  return ERROR_SUCCESS;
}

// Replays a saved record through SetValue and DeleteValue. Their return codes are not checked, so
// an entry whose key no longer exists drops silently. Each applied entry is recorded again in
// writes_, so the next save keeps it.
void WindowsModel::ApplyWrites(const json& writes) {
  for (const auto& [key, values] : writes.items())
    for (const auto& [name, v] : values.items()) {
      if (v.is_null())
        DeleteValue(key, name);
      else
        SetValue(key, name, v.at("type").get<DWORD>(), DescriptionBytes(v.at("hex"), "/" + key + "/" + name + "/hex"));
    }
}

// --- Machine: the Windows part of the backend ---

bool Machine::QueryVersion(WindowsVersion* version) { return windows_.Version(version); }
bool Machine::QueryProductInfo(DWORD* productType) { return windows_.ProductInfo(productType); }
WORD Machine::ProcessorArchitecture() { return windows_.Architecture(); }
int Machine::SystemMetric(int index) { return windows_.Metric(index); }
// Always succeeds; the name falls back to the member default when the description gives none.
bool Machine::ComputerName(std::string* name) {
  *name = windows_.ComputerName();
  return true;
}
bool Machine::WindowsDirectory(std::string* directory) { return windows_.Directory(directory); }
bool Machine::FileVersion(const std::string& path, FileVersionResource* resource) {
  return windows_.FileVersion(path, resource);
}
DWORD Machine::SetRegistryValue(const std::string& key, const std::string& name, DWORD type,
                                const std::string& bytes) {
  // The lock covers both the change and the save. The file is rewritten only after a successful
  // change.
  std::lock_guard<std::mutex> lock(mutex_);
  const DWORD error = windows_.SetValue(key, name, type, bytes);
  if (error == ERROR_SUCCESS) SaveRegistryWrites();
  return error;
}

DWORD Machine::DeleteRegistryValue(const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DWORD error = windows_.DeleteValue(key, name);
  if (error == ERROR_SUCCESS) SaveRegistryWrites();
  return error;
}

void Machine::LoadRegistryWrites() {
  std::string text;
  // A missing file (ENOENT) means no writes were saved yet; any other failure to read throws.
  if (!drive::ReadStateFile(folder_ / kRegistryWritesFile, text)) {
    if (errno == ENOENT) return;
    throw std::runtime_error((folder_ / kRegistryWritesFile).string() + ": cannot be read (a link or unreadable)");
  }
  windows_.ApplyWrites(json::parse(text));
}

// Each save rewrites the whole record, indented by two spaces.
void Machine::SaveRegistryWrites() { drive::WriteStateFile(folder_ / kRegistryWritesFile, windows_.Writes().dump(2)); }

bool Machine::UserDefaultLanguage(WORD* languageId) { return windows_.LanguageId(languageId); }
bool Machine::InternetConnection(DWORD* flags) { return windows_.InternetConnection(flags); }
bool Machine::RegistryKeyExists(const std::string& key) { return windows_.KeyExists(key); }
bool Machine::RegistryValue(const std::string& key, const std::string& name, DWORD* type, std::string* bytes) {
  return windows_.Value(key, name, type, bytes);
}

}  // namespace machine
