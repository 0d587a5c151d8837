/*
 * Keeps the process's handle table and routes file and device calls to the objects behind handles.
 * Each handle number maps to an owning shared pointer. LookupHandle returns a copy of that
 * pointer, so a call in progress keeps its object alive even if another thread closes the handle
 * meanwhile. KernelObject's defaults answer each operation with ERROR_INVALID_FUNCTION, so a
 * subclass overrides only the operations it supports. g_mutex guards both the table and the
 * counter.
 */
#include "platform/win32/handles.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace win32 {
namespace {
std::mutex g_mutex;
std::map<std::uintptr_t, std::shared_ptr<KernelObject>> g_handles;
// Numbers grow by 4 from 0x100 and are not handed out twice, so null and small values never name
// an open object.
std::uintptr_t g_next = 0x100;

BOOL Unsupported() {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
}  // namespace

BOOL KernelObject::DeviceIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) { return Unsupported(); }
BOOL KernelObject::ReadFile(void*, DWORD, DWORD*) { return Unsupported(); }
BOOL KernelObject::WriteFile(const void*, DWORD, DWORD*) { return Unsupported(); }
BOOL KernelObject::SetFilePointerEx(LONGLONG, LONGLONG*, DWORD) { return Unsupported(); }
BOOL KernelObject::SetEndOfFile() { return Unsupported(); }
BOOL KernelObject::FlushFileBuffers() { return Unsupported(); }
BOOL KernelObject::GetFileSizeEx(LONGLONG*) { return Unsupported(); }

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uintptr_t h = g_next;
  g_next += 4;
  g_handles[h] = std::move(object);
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_handles.size();
}

}  // namespace win32

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  // A null or empty name fails before the backend is asked.
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A backend may report ERROR_ALREADY_EXISTS on success (CREATE_ALWAYS, OPEN_ALWAYS on an
  // existing file), as Windows does; otherwise the last error is 0 after a successful open.
  SetLastError(ERROR_SUCCESS);
  auto object = win32::CurrentBackend().CreateFile(fileName, desiredAccess, shareMode,
                                                   creationDisposition, flagsAndAttributes);
  if (!object) return INVALID_HANDLE_VALUE;  // the backend has set the error
  // The backend's last error (0 or ERROR_ALREADY_EXISTS) is saved and put back around
  // registration, so the caller sees it unchanged.
  const DWORD error = GetLastError();
  HANDLE handle = win32::RegisterHandle(std::move(object));
  SetLastError(error);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<win32::KernelObject> object;
  {
    std::lock_guard<std::mutex> lock(win32::g_mutex);
    auto it = win32::g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == win32::g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The pointer leaves the table under the lock but is released only when the function returns,
    // after the lock is dropped. An object's destructor therefore never runs while g_mutex is
    // held.
    object = std::move(it->second);
    win32::g_handles.erase(it);
  }
  return TRUE;  // the object goes when its last user lets go of it
}

// Declares `object` in the calling function and returns FALSE from it for an unknown handle;
// LookupHandle has already set ERROR_INVALID_HANDLE.
#define WITH_OBJECT(handle)             \
  auto object = win32::LookupHandle(handle); \
  if (!object) return FALSE

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, OVERLAPPED*) {
  WITH_OBJECT(device);
  // The local count gives the object a valid pointer even when the caller passed none. It is
  // copied out even when the call fails.
  DWORD count = 0;
  const BOOL ok = object->DeviceIoControl(code, in, inSize, out, outSize, &count);
  if (returned) *returned = count;
  return ok;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED*) {
  WITH_OBJECT(file);
  DWORD count = 0;
  const BOOL ok = object->ReadFile(buffer, toRead, &count);
  if (read) *read = count;
  return ok;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED*) {
  WITH_OBJECT(file);
  DWORD count = 0;
  const BOOL ok = object->WriteFile(buffer, toWrite, &count);
  if (written) *written = count;
  return ok;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
  WITH_OBJECT(file);
  LONGLONG position = 0;
  const BOOL ok = object->SetFilePointerEx(distance.QuadPart, &position, moveMethod);
  // Unlike the byte counts, the new position is written only on success.
  if (ok && newPosition) newPosition->QuadPart = position;
  return ok;
}

BOOL SetEndOfFile(HANDLE file) {
  WITH_OBJECT(file);
  return object->SetEndOfFile();
}

BOOL FlushFileBuffers(HANDLE file) {
  WITH_OBJECT(file);
  return object->FlushFileBuffers();
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  WITH_OBJECT(file);
  LONGLONG s = 0;
  const BOOL ok = object->GetFileSizeEx(&s);
  if (ok && size) size->QuadPart = s;
  return ok;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  LARGE_INTEGER size{};
  // On failure the result is INVALID_FILE_SIZE and *fileSizeHigh is left untouched.
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  // A size of 0x140000000 gives a high part of 1 and a returned low part of 0x40000000.
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  return static_cast<DWORD>(size.QuadPart);
}
