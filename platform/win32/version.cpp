/*
 * Implements the Win32 version and system-information calls on top of the current backend,
 * followed by the backend's default answers. Each call checks its arguments, asks
 * win32::CurrentBackend() for the figures, and copies them into the caller's structure or buffer.
 * Failures are reported through SetLastError. The defaults answer false or zero, so without an
 * overriding backend the version and name queries fail.
 */
#include "platform/win32/version.h"

#include <cstring>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // Only the two structure sizes are accepted, and the size field also chooses whether the
  // extended fields are written.
  if (!info ||
      (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  win32::Backend::WindowsVersion v;
  if (!win32::CurrentBackend().QueryVersion(&v)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
  // A caller asking for the extended structure is refused when the backend has no extended
  // figures, rather than getting zeros.
  if (extended && !v.extendedInfo) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  // Zeroing first and copying at most 127 characters keeps the string NUL-terminated; a longer
  // service-pack text is cut to fit.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  v.csd.copy(info->szCSDVersion, sizeof info->szCSDVersion - 1);
  if (extended) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    ex->wServicePackMajor = v.servicePackMajor;
    ex->wServicePackMinor = v.servicePackMinor;
    ex->wSuiteMask = v.suiteMask;
    ex->wProductType = v.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD* productType) {
  if (!productType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The four version arguments play no part, and a backend failure leaves PRODUCT_UNDEFINED in the
  // output.
  DWORD type = PRODUCT_UNDEFINED;
  if (!win32::CurrentBackend().QueryProductInfo(&type)) {
    *productType = PRODUCT_UNDEFINED;
    return FALSE;
  }
  *productType = type;
  return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  *info = SYSTEM_INFO{};
  info->u.s.wProcessorArchitecture = win32::CurrentBackend().ProcessorArchitecture();
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = 65536;
  info->dwNumberOfProcessors = 1;
  info->dwActiveProcessorMask = 1;
}

int GetSystemMetrics(int index) { return win32::CurrentBackend().SystemMetric(index); }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!size || (!buffer && *size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  if (!win32::CurrentBackend().ComputerName(&name)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The size compared and reported here counts the NUL, but the size set on success does not. For
  // "HOST", a size of 4 fails with *size set to 5, while a size of 5 copies five bytes and sets
  // *size to 4.
  if (name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  std::string directory;
  if (!win32::CurrentBackend().WindowsDirectory(&directory)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // A null or short buffer gets the needed size including the NUL, such as 11 for a 10-character
  // directory; success returns the length without it.
  if (!buffer || directory.size() + 1 > size) return static_cast<UINT>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<UINT>(directory.size());
}

namespace win32 {
bool Backend::QueryVersion(WindowsVersion*) { return false; }
bool Backend::QueryProductInfo(DWORD*) { return false; }
WORD Backend::ProcessorArchitecture() { return PROCESSOR_ARCHITECTURE_INTEL; }
int Backend::SystemMetric(int) { return 0; }
bool Backend::ComputerName(std::string*) { return false; }
bool Backend::WindowsDirectory(std::string*) { return false; }
bool Backend::UserDefaultLanguage(WORD*) { return false; }
bool Backend::InternetConnection(DWORD* flags) {
  *flags = 0;
  return false;
}
}  // namespace win32
