/*
 * Implements the registry calls over the backend's store. An open key is a number mapped to its
 * full textual path, so every call turns the handle into a path through KeyPath and hands that
 * path and the value name to the backend. The predefined roots resolve by table lookup: they need
 * no opening, are never stored, and closing them always succeeds. The base Backend holds no keys
 * and refuses every write.
 */
#include "platform/win32/registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace {

struct RootName {
  HKEY key;
  const char* name;
};
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

std::mutex g_mutex;
// Holds only the keys opened by RegOpenKeyExA, never the roots.
std::map<std::uintptr_t, std::string> g_keys;  // open key -> full path
// Handles start at 0x1000 and step by 4. The counter only grows, so a closed handle is not handed
// out again and keeps failing as ERROR_INVALID_HANDLE.
std::uintptr_t g_next = 0x1000;

// The full path of an open or predefined key; false when the handle is neither.
bool KeyPath(HKEY key, std::string* path) {
  // The roots are constant, so they are matched before the mutex is taken.
  for (const auto& r : kRoots)
    if (r.key == key) {
      *path = r.name;
      return true;
    }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == g_keys.end()) return false;
  *path = it->second;
  return true;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::string path;
  if (!KeyPath(key, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // A null or empty subKey opens a fresh handle to the same key.
  if (subKey && *subKey) {
    std::string sub = subKey;
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    path += "\\" + sub;
  }
  // Existence is checked before a handle is taken, so a missing key uses up no handle number.
  if (!win32::CurrentBackend().RegistryKeyExists(path)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uintptr_t h = g_next;
  g_next += 4;
  g_keys[h] = path;
  *result = reinterpret_cast<HKEY>(h);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // A null data pointer with a size pointer is a size query. Data without a size pointer has no
  // buffer length, so it is rejected.
  if (data && !dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::string path;
  if (!KeyPath(key, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  DWORD valueType = REG_NONE;
  std::string bytes;
  if (!win32::CurrentBackend().RegistryValue(path, valueName ? valueName : "", &valueType, &bytes))
    return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  if (type) *type = valueType;
  const DWORD size = static_cast<DWORD>(bytes.size());
  // With a 4-byte buffer and a 6-byte value, this sets *dataSize to 6, copies nothing and returns
  // ERROR_MORE_DATA. *type has already been set at this point.
  if (data && *dataSize < size) {
    *dataSize = size;
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  if (data) std::memcpy(data, bytes.data(), size);
  if (dataSize) *dataSize = size;
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size > 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::string path;
  if (!KeyPath(key, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // Null data with size 0 stores an empty value.
  const std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  return static_cast<LONG>(win32::CurrentBackend().SetRegistryValue(path, valueName ? valueName : "", type, bytes));
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::string path;
  if (!KeyPath(key, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  return static_cast<LONG>(win32::CurrentBackend().DeleteRegistryValue(path, valueName ? valueName : ""));
}

LONG RegCloseKey(HKEY key) {
  for (const auto& r : kRoots)
    if (r.key == key) return static_cast<LONG>(ERROR_SUCCESS);
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? static_cast<LONG>(ERROR_SUCCESS)
                                                             : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

namespace win32 {
// The base store: no key exists, no value is found, and writes and deletes are refused.
bool Backend::RegistryKeyExists(const std::string&) { return false; }
bool Backend::RegistryValue(const std::string&, const std::string&, DWORD*, std::string*) { return false; }
DWORD Backend::SetRegistryValue(const std::string&, const std::string&, DWORD, const std::string&) {
  return ERROR_ACCESS_DENIED;
}
DWORD Backend::DeleteRegistryValue(const std::string&, const std::string&) { return ERROR_ACCESS_DENIED; }
}  // namespace win32
