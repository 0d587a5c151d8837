/*
 * Implements the Win32 drive and file calls over the current backend, with the backend's default
 * answers first. The exported functions reject null or empty paths themselves, or substitute a
 * default path where the call allows none. Everything else goes to win32::CurrentBackend(), whose
 * result and last error reach the caller unchanged. The defaults report no drives and fail each
 * file operation.
 */
#include "platform/win32/volumes.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace win32 {

std::vector<std::string> Backend::LogicalDriveRoots() { return {}; }

UINT Backend::DriveType(const std::string&) { return DRIVE_NO_ROOT_DIR; }

// Default answer: no volume, so GetDiskFreeSpaceExA fails with ERROR_PATH_NOT_FOUND.
BOOL Backend::DiskFreeSpace(const std::string&, ULONGLONG*, ULONGLONG*, ULONGLONG*) {
  SetLastError(ERROR_PATH_NOT_FOUND);
  return FALSE;
}

BOOL Backend::DeleteFile(const std::string&) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

DWORD Backend::FileAttributes(const std::string&) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_FILE_ATTRIBUTES;
}

BOOL Backend::MoveFile(const std::string&, const std::string&) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}


}  // namespace win32

DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer) {
  const auto roots = win32::CurrentBackend().LogicalDriveRoots();
  if (roots.empty()) return 0;
  std::string list;
  for (const auto& root : roots) {
    list += root;
    // Each root keeps its own NUL, so roots "C:\" and "D:\" build an eight-character list.
    list += '\0';
  }
  // For that eight-character list the caller needs 9. A buffer length of 9 receives the list plus
  // the final NUL, and the call returns 8.
  const DWORD needed = static_cast<DWORD>(list.size()) + 1;  // the closing NUL
  if (!buffer || bufferLength < needed) return needed;
  std::memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = '\0';
  return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeA(LPCSTR rootPathName) {
  // Without a root: the root of the current directory.
  return win32::CurrentBackend().DriveType(rootPathName ? rootPathName : "\\");
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
  ULONGLONG caller = 0, total = 0, free = 0;
  // An empty name is refused, while null means the current directory.
  if (directoryName && !*directoryName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Without a folder: the current directory.
  if (!win32::CurrentBackend().DiskFreeSpace(directoryName ? directoryName : ".", &caller, &total, &free))
    return FALSE;
  // Each output is optional and is filled only after the backend succeeds.
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = caller;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = total;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = free;
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return win32::CurrentBackend().FileAttributes(fileName);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  // Both names must be non-empty before the backend sees them.
  if (!existingFileName || !*existingFileName || !newFileName || !*newFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return win32::CurrentBackend().MoveFile(existingFileName, newFileName);
}

BOOL DeleteFileA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return win32::CurrentBackend().DeleteFile(fileName);
}

