/*
 * Probes the running Windows version. GetVersionText reads the extended version structure, or the
 * basic one when the extended one is refused. It picks a name and version code from the 9x build,
 * the NT release table or the special cases for 3.x and 5.2. It then appends the edition from
 * Edition, the shortened service pack, the build and the architecture. Edition uses GetProductInfo
 * from 6.0 on, suite masks for 5.x and the registry's ProductType when only the basic structure
 * was read. Each architecture test loads kernel32.dll again, and modules and registry keys are
 * released through ScopeExit.
 */
#include "discovery/OS.h"
#include "discovery/ScopeExit.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/fileversion.h"
#include "platform/win32/modules.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

namespace {

// NT releases named by version; product type 1 (workstation) picks the first name.
struct NtRelease {
  // Matched exactly against the running major and minor version; 5.2 and 3.x have no entry and are
  // handled before this table is used.
  DWORD major, minor;
  // Used when wProductType is VER_NT_WORKSTATION; every other product type takes the server name
  // and code, so 6.2 on a server gets kWindowsLater rather than kWindows8.
  const char* workstation;
  std::int32_t workstationCode;
  const char* server;
  std::int32_t serverCode;
};
constexpr NtRelease kNtReleases[] = {
    {4, 0, "Windows NT4", OS::kWindowsNT, "Windows NT4", OS::kWindowsNT},
    {5, 0, "Windows 2000", OS::kWindows2000, "Windows 2000", OS::kWindows2000},
    {5, 1, "Windows XP", OS::kWindowsXP, "Windows XP", OS::kWindowsXP},
    {6, 0, "Windows Vista", OS::kWindowsVista, "Windows Server 2008", OS::kWindowsServer2008},
    {6, 1, "Windows 7", OS::kWindows7, "Windows Server 2008 R2", OS::kWindowsServer2008},
    {6, 2, "Windows 8", OS::kWindows8, "Windows Server 2012", OS::kWindowsLater},
};

// Editions by GetProductInfo type (index = type).
const char* const kProductEditions[] = {
    "",
    "Ultimate Edition",
    "Home Basic Edition",
    "Home Premium Edition",
    "Enterprise Edition",
    "Home Basic Edition N",
    "Business Edition",
    "Server Standard Edition (full installation)",
    "Datacenter Edition (Full installation)",
    "Small Business Server",
    "Enterprise Edition (Full installation)",
    "Starter Edition",
    "Datacenter Edition (Server Core installation)",
    "Server Standard Edition (core installation)",
    "Enterprise Edition (Server Core installation)",
    "Datacenter Enterprise Edition for Itanium-based Systems",
    "Business Edition N",
    "Web Server Edition",
    "Cluster Server Edition",
    "Home Server Edition",
    "Storage Server Express Edition",
    "Storage Server Standard Edition",
    "Storage Server Workgroup Edition",
    "Storage Server Enterprise Edition",
    "Server for Small Business Edition",
    "Small Business Server Premium Edition",
    "Home Premium Edition N",
    "Enterprise Edition N",
    "Ultimate Edition N",
};

// Editions of versions 5.1 and 5.2 by suite mask, first match wins.
struct SuiteEdition {
  // A single VER_SUITE_* bit, tested with a bitwise and against wSuiteMask.
  WORD suite;
  const char* edition;
};
// Order matters: a mask holding both the personal and the datacenter bit yields "Home Edition".
constexpr SuiteEdition kSuiteEditions[] = {
    {VER_SUITE_PERSONAL, "Home Edition"},
    {VER_SUITE_DATACENTER, "Datacenter Edition"},
    {VER_SUITE_ENTERPRISE, "Enterprise Edition"},
    {VER_SUITE_BLADE, "Web Edition"},
};

// Editions of NT before the extended version structure, by the registry's ProductType.
struct ProductTypeEdition {
  // Compared without regard to case; every entry is tested, so the last match would win.
  const char* productType;
  const char* edition;
};
constexpr ProductTypeEdition kProductTypeEditions[] = {
    {"WINNT", "Workstation"},
    {"LANMANNT", "Server"},
    {"SERVERNT", "Advanced Server"},
};

// Both numbers are passed as int, and a format with one conversion ignores the second; the result
// is cut to 31 characters.
std::string Format(const char* format, DWORD a, DWORD b) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
  return text;
}

// Lengths are compared first, so no index runs past either text; characters go through unsigned
// char because toupper is undefined for negative values.
bool SameTextIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The leading decimal number of a text ("5.1.2700" gives 5.1); 0 when there is none. Independent
// of the process locale.
double LeadingNumber(const char* text) {
  // from_chars leaves value untouched when no number starts the text, which is what keeps the
  // result at 0.
  double value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// Name and code of a Windows 9x release (the build is the low word of dwBuildNumber).
void Windows9x(DWORD minor, DWORD build, std::string* name, std::int32_t* code) {
  // Thresholds are tested from the highest build down: minor 0 with build 1213 gives "Windows 95
  // OSR2.1", while 1111 must match exactly, so build 1112 gives plain "Windows 95".
  if (minor == 0) {
    *code = OS::kWindows95;
    *name = build >= 1214   ? "Windows 95 OSR2.5"
            : build >= 1212 ? "Windows 95 OSR2.1"
            : build == 1111 ? "Windows 95 OSR2"
                            : "Windows 95";
  } else if (minor == 10) {
    *code = OS::kWindows98;
    *name = build >= 2222 ? "Windows 98 SE" : build >= 2000 ? "Windows 98 SP1" : "Windows 98";
  } else if (minor == 90) {
    *code = OS::kWindowsMe;
    *name = "Windows Me";
  } else {
    *code = OS::kWindows98;
    *name = "Windows 9x";
  }
}

}  // namespace

int OS::NativeArchitecture() {
  // Returns -1 when kernel32.dll cannot be loaded, the same as when the export is absent.
  HMODULE kernel32 = LoadLibraryA("kernel32.dll");
  if (!kernel32) return -1;
  // The module is freed on every return after this point.
  ScopeExit unload([kernel32] { FreeLibrary(kernel32); });
  int architecture = -1;
  if (GetProcAddress(kernel32, "GetNativeSystemInfo")) {  // the export exists: call it
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    // Reads the architecture through the union members of SYSTEM_INFO.
    architecture = info.u.s.wProcessorArchitecture;
  }
  return architecture;
}

bool OS::Is64BitX64() { return NativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64; }

bool OS::IsItanium() { return NativeArchitecture() == PROCESSOR_ARCHITECTURE_IA64; }

int OS::GetFileVersionText(const char* path, char* buffer, std::size_t bufferSize) {
  // With no room for even the terminator nothing is written; every later failure leaves buffer as
  // an empty text.
  if (!buffer || bufferSize == 0) return 0;
  buffer[0] = '\0';
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return 0;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path, handle, size, block.data())) return 0;
  void* value = nullptr;
  UINT length = 0;
  // The translation entry must hold at least one language and code-page pair of WORDs; only the
  // first pair is used.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 2 * sizeof(WORD))
    return 0;
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);
  char query[64];
  // A pair of 0x0409 and 0x04B0 gives the query "\StringFileInfo\040904B0\FileVersion".
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\%s", translation[0], translation[1], "FileVersion");
  if (!VerQueryValueA(block.data(), query, &value, &length) || length == 0) return 0;
  // The value need not be terminated within its reported length, so strnlen is bounded by it, and
  // the copy is cut to leave room for the terminator.
  const std::size_t n = std::min<std::size_t>(strnlen(static_cast<const char*>(value), length), bufferSize - 1);
  std::memcpy(buffer, value, n);
  buffer[n] = '\0';
  // "6.0.6000" gives 6.0 and returns 600.
  return static_cast<int>(LeadingNumber(buffer) * 100);
}

std::string OS::MediaCenterOrTabletEdition() {
  if (GetSystemMetrics(SM_MEDIACENTER) != 0) {
    char directory[260] = {};
    const UINT n = GetWindowsDirectoryA(directory, sizeof directory);
    // A directory that does not fit leaves an empty prefix, so the path becomes
    // "\ehome\ehshell.exe".
    if (n >= sizeof directory) directory[0] = '\0';
    const std::string shell = std::string(directory) + "\\ehome\\ehshell.exe";
    char version[256] = {};
    if (GetFileVersionText(shell.c_str(), version, sizeof version) != 0 && std::strncmp(version, "5.1", 3) == 0) {
      std::string rest = version;
      // Only the first "5.1." is removed: "5.1.2600.2180" becomes "2600.2180", read as 2600.218,
      // which is above 2600.12 and at most 2600.25, giving "Media Center 2004".
      if (const size_t at = rest.find("5.1."); at != std::string::npos) rest.erase(at, 4);
      const double x = LeadingNumber(rest.c_str());
      return std::string("Media Center ") + (x <= 2600.12 ? "2002" : x <= 2600.25 ? "2004" : "2005");
    }
    // A media center system without a matching shell version gets no edition, and the tablet test
    // is not reached.
    return "";
  }
  if (GetSystemMetrics(SM_TABLETPC) != 0) return "Tablet PC";
  return "";
}

std::string OS::Edition(const OSVERSIONINFOEXA& v, bool extended) {
  if (v.dwMajorVersion >= 6) {
    HMODULE kernel32 = LoadLibraryA("kernel32.dll");
    ScopeExit unload([kernel32] {
      if (kernel32) FreeLibrary(kernel32);
    });
    std::string edition;
    if (kernel32 && GetProcAddress(kernel32, "GetProductInfo")) {  // the export exists: call it
      DWORD type = 0;
      // GetProductInfo is called with service pack numbers 0.0, and type stays 0 if it writes
      // nothing.
      GetProductInfo(v.dwMajorVersion, v.dwMinorVersion, 0, 0, &type);
      // Type 0 maps to an empty edition; types beyond the table other than PRODUCT_UNLICENSED
      // leave the edition empty.
      if (type < std::size(kProductEditions))
        edition = kProductEditions[type];
      else if (type == PRODUCT_UNLICENSED)
        edition = "Unlicensed";
    }
    return edition;
  }
  if (extended) {
    // Version 5.0 decides on product type and suite mask alone; a domain controller or other
    // product type gets no edition.
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) {
      if (v.wProductType == VER_NT_WORKSTATION) return "Professional";
      if (v.wProductType == VER_NT_SERVER)
        return (v.wSuiteMask & VER_SUITE_DATACENTER)   ? "DataCenter Server"
               : (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? "Advanced Server"
                                                       : "Server";
      return "";
    }
    std::string edition;
    // Versions 5.1 and 5.2 take the first matching suite, fall back to "Professional" on a
    // workstation, and are overridden by a Media Center or Tablet PC edition; any other version
    // reaching here, such as 4.0 with the extended structure, gets none.
    if (v.dwMajorVersion == 5 && (v.dwMinorVersion == 1 || v.dwMinorVersion == 2)) {
      for (const auto& s : kSuiteEditions)
        if (v.wSuiteMask & s.suite) {
          edition = s.edition;
          break;
        }
      if (edition.empty() && v.wProductType == VER_NT_WORKSTATION) edition = "Professional";
      const std::string special = MediaCenterOrTabletEdition();
      if (!special.empty()) edition = special;
    }
    return edition;
  }
  // The basic structure has no product type, so NT versions before it read the registry; if the
  // key cannot be opened, the edition is empty.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                    &key) != 0)
    return "";
  ScopeExit close([key] { RegCloseKey(key); });
  char productType[80] = {};
  DWORD length = sizeof productType;
  std::string edition;
  if (RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(productType), &length) == 0) {
    // The registry length counts a terminator when one is stored, so strnlen cuts at the first
    // null within what was returned and within the buffer.
    const std::string value(productType, strnlen(productType, std::min<DWORD>(length, sizeof productType)));
    for (const auto& p : kProductTypeEditions)
      if (SameTextIgnoringCase(value, p.productType)) edition = p.edition;
  }
  return edition;
}

void OS::GetVersionText(std::string& fullText, std::string& shortText, std::int32_t& code, std::string& architecture) {
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  // A system that rejects the extended size makes GetVersionExA fail; the retry uses the basic
  // size on a zeroed structure, so wProductType and wSuiteMask read as 0 and extended is false.
  bool extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)) != FALSE;
  if (!extended) {
    v = OSVERSIONINFOEXA{};
    v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
  }
  const std::string version = Format("%d.%d", v.dwMajorVersion, v.dwMinorVersion);

  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    std::string name;
    // On 9x the high word of dwBuildNumber holds the version, so only the low word is the build.
    Windows9x(v.dwMinorVersion, v.dwBuildNumber & 0xFFFF, &name, &code);
    fullText = name + " [" + version + " Build " + std::to_string(v.dwBuildNumber & 0xFFFF) + "]";
    return;
  }
  // Outputs are left as the caller passed them on any other platform.
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return;

  std::string name;
  std::int32_t nt = kWindowsNT;
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  const NtRelease* release = nullptr;
  for (const auto& r : kNtReleases)
    if (r.major == major && r.minor == minor) release = &r;
  if (major == 3) {
    // The minor number is appended to "3.", so minor 51 gives "Windows NT3.51".
    name = Format("Windows NT3.%d", minor, 0);
  } else if (major == 5 && minor == 2) {
    // The R2 metric is checked first; the storage server test needs the suite mask to equal that
    // bit alone; a 5.2 workstation counts as XP only on an x64 processor.
    if (GetSystemMetrics(SM_SERVERR2) != 0) {
      nt = kWindowsServer2003, name = "Windows Server 2003 R2";
    } else if (v.wSuiteMask == VER_SUITE_STORAGE_SERVER) {
      nt = kWindowsServer2003, name = "Windows Storage Server 2003";
    } else if (workstation && Is64BitX64()) {
      nt = kWindowsXP, name = "Windows XP";
    } else {
      nt = kWindowsServer2003, name = "Windows Server 2003";
    }
  } else if (release) {
    nt = workstation ? release->workstationCode : release->serverCode;
    name = workstation ? release->workstation : release->server;
  } else if ((major == 6 && minor >= 3) || major >= 7) {
    // Every release after 6.2 (6.3, 10.0, ...) is a later version, whatever its minor number.
    nt = kWindowsLater, name = Format("Windows %d.%d", major, minor);
  } else {
    // An unlisted NT version such as 4.1 keeps the code kWindowsNT.
    name = Format("Windows NT %d.%d", major, minor);
  }

  const std::string edition = Edition(v, extended);
  std::string servicePack = v.szCSDVersion;
  // "Service Pack 2" becomes "SP2"; only the first occurrence is shortened.
  if (const size_t at = servicePack.find("Service Pack "); at != std::string::npos) servicePack.replace(at, 13, "SP");
  // Only the XP code is refined, including the 5.2 x64 workstation; a '2' anywhere in the text
  // wins over a '3'.
  if (nt == kWindowsXP && !servicePack.empty()) {
    if (servicePack.find('2') != std::string::npos)
      nt = kWindowsXPSP2;
    else if (servicePack.find('3') != std::string::npos)
      nt = kWindowsXPSP3;
  }
  // On NT the whole dwBuildNumber is the build, unlike the masked 9x case.
  const std::string build = std::to_string(static_cast<int>(v.dwBuildNumber));
  architecture = Is64BitX64() ? "x64" : IsItanium() ? "IA64" : "x86";
  if (!servicePack.empty()) {
    shortText = name + " " + edition + " " + servicePack + " [" + version + " Build " + build + "]";
  } else {
    shortText = name + " " + edition + " [" + version + " Build " + build + "]";
  }
  fullText = shortText + " (" + architecture + ")";
  // The code is written last, after all the texts.
  code = nt;
}
