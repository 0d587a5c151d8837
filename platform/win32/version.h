// Windows version and system information: GetVersionExA, GetProductInfo, GetNativeSystemInfo,
// GetSystemMetrics, the computer name and the Windows directory, answered by the backend.
#pragma once
#include "platform/win32/types.h"

// dwPlatformId.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// wProductType.
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
// wSuiteMask.
constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
constexpr WORD VER_SUITE_DATACENTER = 0x0080;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;
constexpr WORD VER_SUITE_BLADE = 0x0400;
constexpr WORD VER_SUITE_STORAGE_SERVER = 0x2000;
// GetSystemMetrics indexes.
constexpr int SM_TABLETPC = 86;
constexpr int SM_MEDIACENTER = 87;
constexpr int SM_SERVERR2 = 89;
// wProcessorArchitecture.
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
// GetProductInfo product types.
constexpr DWORD PRODUCT_UNDEFINED = 0;
constexpr DWORD PRODUCT_UNLICENSED = 0xABCDABCD;

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// Fills an OSVERSIONINFOA (size 148) or OSVERSIONINFOEXA (size 156, when the machine knows the
// extended structure). FALSE after SetLastError: ERROR_INSUFFICIENT_BUFFER for any other size or an
// extended structure the machine refuses; ERROR_NOT_SUPPORTED when there are no version answers.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// The edition type of Windows 6.0 and later; FALSE with *productType PRODUCT_UNDEFINED when the
// machine gives none.
BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, DWORD* productType);
// The processor architecture and basic figures of the machine (not of an emulation layer).
void GetNativeSystemInfo(SYSTEM_INFO* info);
// A system metric by SM_* index; 0 for one the machine does not set.
int GetSystemMetrics(int index);
// The NetBIOS name. *size carries the buffer size in and the length (without the zero) out; FALSE
// with ERROR_BUFFER_OVERFLOW and the size needed when it does not fit.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
// The Windows directory such as "C:\Windows". Returns its length, the size needed (zero included)
// when the buffer is too small (nothing written), or 0 after SetLastError when there is none.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
