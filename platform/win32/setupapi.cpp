/*
 * Emulates the SetupAPI class image list with numbered handles kept in a set.
 * SetupDiGetClassImageList adds a handle when the backend reports no error.
 * SetupDiGetClassImageIndex asks the backend for a class's index by its GUID text.
 * SetupDiDestroyClassImageList removes the handle. Both later calls use IsLive to check the
 * structure's cbSize and that its handle is still in the set.
 */
#include "platform/win32/setupapi.h"

#include <mutex>
#include <set>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace {
std::mutex g_mutex;
std::set<std::uintptr_t> g_lists;
// Image list handles start at 0x3000, step by 4 and are not reused.
std::uintptr_t g_next = 0x3000;

bool IsLive(const SP_CLASSIMAGELIST_DATA* data) {
  if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lists.count(reinterpret_cast<std::uintptr_t>(data->ImageList)) != 0;
}
}  // namespace

BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data) {
  if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Zero means the list can be built. The base backend returns ERROR_NOT_SUPPORTED, so with it no
  // list is ever issued.
  if (const DWORD error = win32::CurrentBackend().ClassImageListError()) {
    SetLastError(error);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uintptr_t id = g_next;
  g_next += 4;
  g_lists.insert(id);
  data->ImageList = reinterpret_cast<HIMAGELIST>(id);
  data->Reserved = 0;
  return TRUE;
}

BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* classGuid, int* imageIndex) {
  // Covers a wrong cbSize, a list that was never built or was already destroyed, and null
  // pointers.
  if (!IsLive(data) || !classGuid || !imageIndex) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int index = 0;
  if (!win32::CurrentBackend().ClassImageIndex(win32::GuidText(*classGuid), &index)) {
    SetLastError(ERROR_INVALID_CLASS);
    return FALSE;
  }
  *imageIndex = index;
  return TRUE;
}

BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data) {
  if (!IsLive(data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // data->ImageList is left as it was. A second destroy still fails because the handle is gone
  // from the set.
  g_lists.erase(reinterpret_cast<std::uintptr_t>(data->ImageList));
  return TRUE;
}

namespace win32 {
DWORD Backend::ClassImageListError() { return ERROR_NOT_SUPPORTED; }
// The base backend knows no class, which yields ERROR_INVALID_CLASS.
bool Backend::ClassImageIndex(const std::string&, int*) { return false; }
}  // namespace win32
