// Logical drives and files on them: the drive list, drive types, free space, file deletion and the
// Windows directory, answered by the backend. Files themselves are opened with CreateFileA.
#pragma once
#include "platform/win32/types.h"

// GetDriveTypeA values.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD MAX_PATH = 260;

// Writes the roots ("C:\", each ending with a NUL, the list with one more NUL) when they fit in
// `bufferLength` characters and returns the characters written without the last NUL; otherwise
// returns the size needed, the last NUL included. 0 when the machine has no logical drive.
DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer);
// The type of the drive whose root is given ("C:\" or "C:"; null: the current directory's drive);
// DRIVE_NO_ROOT_DIR for anything else.
UINT GetDriveTypeA(LPCSTR rootPathName);
// Free bytes available to the caller, total bytes and total free bytes of the volume holding
// `directoryName` (null: the current directory; any of the three outputs may be null). FALSE
// after SetLastError:
// ERROR_PATH_NOT_FOUND for an unknown drive or folder, ERROR_NOT_READY for a drive without medium.
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);
// Deletes a file. FALSE after SetLastError: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (a folder, or a path leaving its volume), ERROR_SHARING_VIOLATION (open
// without FILE_SHARE_DELETE), ERROR_INVALID_NAME.
BOOL DeleteFileA(LPCSTR fileName);
// GetFileAttributesA values.
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// The attributes of a file or folder, of a link itself (never of what it leads to): a link has
// FILE_ATTRIBUTE_REPARSE_POINT. INVALID_FILE_ATTRIBUTES after SetLastError: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_NOT_READY, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME.
DWORD GetFileAttributesA(LPCSTR fileName);
// Renames a file within its volume; an existing entry of the new name (a link too) is never
// replaced. FALSE after SetLastError: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ALREADY_EXISTS (the new name exists), ERROR_ACCESS_DENIED (a folder, another volume, a path
// leaving its volume), ERROR_SHARING_VIOLATION (open without FILE_SHARE_DELETE), ERROR_INVALID_NAME.
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
// Copies the Windows directory ("C:\Windows") and returns its length without the NUL; when it does

