// SetupAPI: the device-class image list and the image index of a device class.
#pragma once
#include "platform/win32/errors.h"
#include "platform/win32/guid.h"
#include "platform/win32/types.h"

struct IMAGELIST_HANDLE;
using HIMAGELIST = IMAGELIST_HANDLE*;

// cbSize must be sizeof this structure (12 bytes in the 32-bit layout, where the handle is 4 bytes).
struct SP_CLASSIMAGELIST_DATA {
  DWORD cbSize;
  HIMAGELIST ImageList;
  ULONG_PTR Reserved;
};

// SetupAPI's own error (no system message text).
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000209;

// Builds the class image list into data->ImageList. FALSE after SetLastError: ERROR_INVALID_USER_BUFFER
// when cbSize is not sizeof(SP_CLASSIMAGELIST_DATA), or the failure the backend reports.
BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data);
// The list position of a class's image. FALSE after SetLastError: ERROR_INVALID_PARAMETER for a list
// that was not built (or already destroyed) or a null argument, ERROR_INVALID_CLASS for a class the
// list does not hold.
BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* classGuid, int* imageIndex);
// Releases the list. FALSE (ERROR_INVALID_PARAMETER) for a list that was not built or already released.
BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data);
