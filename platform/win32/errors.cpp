/*
 * Keeps the per-thread last error and a fixed table of English system texts. FormatMessageA looks
 * up a text with SystemErrorText and either copies it into the caller's buffer or hands back a
 * malloc block. LocalFree releases that block with free, so the two must be used as a pair.
 */
#include "platform/win32/errors.h"

#include <cstdlib>
#include <cstring>

namespace {
// Each thread has its own value, so an error set on one thread is never seen by GetLastError on
// another.
thread_local DWORD g_lastError = 0;

struct ErrorText {
  DWORD number;
  const char* text;
};

// The search is linear and stops at the first match, so a number listed twice would always yield
// its first text.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_CRC, "Data error (cyclic redundancy check).\r\n"},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk.\r\n"},
    {ERROR_SECTOR_NOT_FOUND, "The drive cannot find the sector requested.\r\n"},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, "The system cannot read from the specified device.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {ERROR_NOT_LOCKED, "The segment is already unlocked.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation.\r\n"},
};

// This is the last error when no text is found, either because FORMAT_MESSAGE_FROM_SYSTEM is
// absent or because the number is not in the table.
constexpr DWORD kErrorMessageNotFound = 317;
}  // namespace

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD error) { g_lastError = error; }

const char* SystemErrorText(DWORD error) {
  for (const auto& e : kErrorTexts)
    if (e.number == error) return e.text;
  return nullptr;
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? SystemErrorText(messageId) : nullptr;
  // A known text with a null buffer sets ERROR_INVALID_PARAMETER instead of the not-found number.
  if (!text || !buffer) {
    SetLastError(text ? ERROR_INVALID_PARAMETER : kErrorMessageNotFound);
    return 0;
  }
  const DWORD n = static_cast<DWORD>(std::strlen(text));
  // Here `buffer` receives a pointer to n + 1 bytes, zero included, which the caller must release
  // with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    char* block = static_cast<char*>(std::malloc(n + 1));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text, n + 1);
    *reinterpret_cast<char**>(buffer) = block;
    return n;
  }
  // The copy includes the terminating zero, so `size` must exceed the length; for example, the
  // 19-character access-denied text needs at least 20 bytes.
  if (size <= n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, n + 1);
  return n;
}

// The function returns nullptr, which callers read as success, because free reports no failure.
HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}
